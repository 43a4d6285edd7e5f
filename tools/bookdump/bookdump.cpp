// KVTSCUTL — bookdump, the book inspector: opens a book through the book
// access library and prints what the library reads from it, as one JSON
// object (`bookdump --json FILE.BOO`).
//
// The book is opened with the stamp of its own header, so that the
// inspector works without a bookshelf.  Read for that from the file itself:
//
//   file bytes 0-1                      frstb
//   frstb * 4096 + 68, 8 bytes          curdate (EBCDIC)
//   frstb * 4096 + 78, 8 bytes          curtime (EBCDIC)
//
// A book the library rejects ends with the library's message and return
// code 1, as in the indexing run.
#include <cstdio>
#include <cstring>
#include <string>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "core/run_end.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"

namespace {

constexpr int32_t kDisplayCodePage = 850;

// The stamp of the book's header (date, blank, time) as display text; empty
// when the header cannot be read (the library then reports the book).
std::string header_stamp(const std::string& name) {
    std::FILE* f = platform::open_regular_file(platform::find_existing_case(name), "rb");
    if (!f) return "";
    uint8_t two[2];
    uint8_t hdr[sc1s::size];
    std::string stamp;
    if (std::fread(two, 1, 2, f) == 2 &&
        std::fseek(f, static_cast<long>(SCxGETI(two)) * SC_BLKSIZE, SEEK_SET) == 0 &&
        std::fread(hdr, 1, sizeof hdr, f) == sizeof hdr) {
        // Display characters back from the EBCDIC bytes of a stamp.
        char from_ebcdic[256] = {};
        for (int c = 0x20; c < 0x7F; ++c) from_ebcdic[SCdtxin[c]] = static_cast<char>(c);
        for (int i = 0; i < 8; ++i) stamp += from_ebcdic[hdr[sc1s::curdate + i]];
        stamp += ' ';
        for (int i = 0; i < 8; ++i) stamp += from_ebcdic[hdr[sc1s::curtime + i]];
    }
    std::fclose(f);
    return stamp;
}

std::string hex(const uint8_t* word) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 1; i <= word[0]; ++i) {
        out += digits[word[i] >> 4];
        out += digits[word[i] & 15];
    }
    return out;
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string range(uint16_t lo, uint16_t hi) {
    return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
}

// Keys of a book's catalog record, looked up among topic 0's control lines.
const char* const kControlKeys[] = {"CDOCNUM=",  "CSTITLE=",    "CTITLE=",    "CBASENUM=", "CDOCLEVEL=",
                                    "CSOURCE=",  "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=", "CVERSION=",
                                    "CDATE=",    "CAUTHOR=",    "CALINE="};

// Word number of a decoded word code: a one-byte code stands for its entry
// of the single-byte-code table.
unsigned word_number(const WINNT_WORD& w) {
    if (w.wnum[0] < SCcode1) return SCxGETI(SCPuhf + 2 * w.wnum[0]);
    return SCxGETI(w.wnum);
}

// The lines of topic `t`, each as {"class", "codes", "hex"}.
std::string topic_lines(int32_t t) {
    std::string out;
    if (SCloctopic(t) != 0) return out;
    uint8_t text[256];
    bool first = true;
    while (SCgetxlin(text, 0) == 0) {
        const SC0S* cb = SC0;
        if (cb->wcount < 0) continue;  // an empty chunk holds no line
        const WINNT_WORD& w0 = cb->words[0];
        const int32_t cls =
            cb->wcount == 0 ? SClineclass(nullptr, 0) : SClineclass(w0.wnum, w0.wnum[0] < SCcode1 ? 1 : 2);
        out += first ? "\n      " : ",\n      ";
        first = false;
        out += "{\"class\": " + std::to_string(cls) + ", \"codes\": [";
        for (int i = 0; i < cb->wcount; ++i) {
            if (i) out += ", ";
            out += std::to_string(word_number(cb->words[i]));
        }
        out += "], \"hex\": \"" + hex(text) + "\"}";
    }
    if (!first) out += "\n    ";
    return out;
}

// The whole JSON object for the active book.
std::string dump_json() {
    std::string out = "{\n";
    char datetime[19];
    SC_datetime(datetime);
    const std::string dt(datetime);
    const uint8_t* h = SC1;
    const std::string version =
        std::string("1.") + static_cast<char>('0' + (h[sc1s::cbver + 3] - 0xF0));
    const unsigned code1 = SCcode1;
    const unsigned hfwrds = SCxGETI(h + sc1s::hfwrds);
    out += "  \"header\": {\"frstb\": " + std::to_string(SC0->frstb) + ", \"version\": \"" +
           version + "\", \"code1\": " + std::to_string(code1) +
           ", \"pagblks\": " + std::to_string(SC0->pagblks) +
           ", \"hfwrds\": " + std::to_string(hfwrds) + ", \"chmax\": " + std::to_string(SCchmax) +
           ", \"chcnt\": " + std::to_string(SCchcnt) + ", \"tpmax\": " + std::to_string(SCtpmax) +
           ", \"codepage\": " + std::to_string(SCbookcdpg) +
           ", \"date\": " + json_string(dt.substr(0, 8)) +
           ", \"time\": " + json_string(dt.size() > 9 ? dt.substr(9) : "") + "},\n";

    out += "  \"uhf\": [";
    for (unsigned c = 0; c < code1; ++c) {
        if (c) out += ", ";
        out += std::to_string(SCxGETI(SCPuhf + 2 * c));
    }
    out += "],\n";

    out += "  \"words\": [";
    const unsigned highest = SCxGETI(SChfmax);
    for (unsigned n = code1 * 256; n <= highest; ++n) {
        uint8_t code[2];
        SCxPUTI(code, static_cast<uint16_t>(n));
        const uint8_t* text = SCnum_to_char(code);
        out += n == code1 * 256 ? "\n" : ",\n";
        out += "    {\"num\": " + std::to_string(n) +
               ", \"normal\": " + std::to_string(SC0->s_nnum) + ", \"hex\": \"" + hex(text) + "\"}";
    }
    out += "\n  ],\n";

    out += "  \"ranges\": {\"blank\": " + range(SC0->lo_prfxblnk, SC0->hi_prfxblnk) +
           ", \"SI\": " + range(SC0->lo_prfxSI, SC0->hi_prfxSI) +
           ", \"ST\": " + range(SC0->lo_prfxST, SC0->hi_prfxST) +
           ", \"SR\": " + range(SC0->lo_prfxSR, SC0->hi_prfxSR) + "},\n";

    out += "  \"lemmas\": [";
    LEMP pos;
    SClemfirst(&pos);
    uint16_t variant, lemma;
    for (bool first = true; SClemnext(&pos, &variant, &lemma) == 0; first = false) {
        if (!first) out += ", ";
        out += "[" + std::to_string(variant) + ", " + std::to_string(lemma) + "]";
    }
    out += "],\n";

    out += "  \"topics\": [";
    for (int32_t t = 0; t <= SCtpmax; ++t) {
        out += t == 0 ? "\n    [" : ",\n    [";
        out += topic_lines(t);
        out += "]";
    }
    out += "\n  ],\n";

    out += "  \"controls\": {";
    SCloctopic(0);
    bool first_key = true;
    for (const char* key : kControlKeys) {
        char value[256];
        out += first_key ? "\n    " : ",\n    ";
        first_key = false;
        out += json_string(key) + ": ";
        out += SC_getctl(key, value) == 0 ? json_string(value) : "null";
    }
    out += "\n  }\n}\n";
    return out;
}

int usage() {
    std::fprintf(stderr, "usage: bookdump --json FILE.BOO\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--json") != 0) return usage();
    const std::string name = argv[2];
    try {
        void* pool = nullptr;
        SC_sopen(128, &pool);
        const std::string stamp = header_stamp(name);
        const char* pair[2] = {name.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool, pair, kDisplayCodePage, &book);
        const std::string json = dump_json();
        SC_close();
        SC_sclose(pool);
        std::fwrite(json.data(), 1, json.size(), stdout);
        return 0;
    } catch (const kvt::RunEnd& end) {
        return end.rc;
    }
}
