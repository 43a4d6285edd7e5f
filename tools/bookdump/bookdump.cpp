// bookdump, the book inspector: opens a book through the book
// access library and prints what the library reads from it, as one JSON
// object (`bookdump --json FILE.BOO`), written with the JSON library.  Its
// command line: cli/bookdump_options.cpp.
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
#include <nlohmann/json.hpp>
#include <string>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "cli/tool_tables.h"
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

using Json = nlohmann::ordered_json;

std::string hex(const uint8_t* word) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 1; i <= word[0]; ++i) {
        out += digits[word[i] >> 4];
        out += digits[word[i] & 15];
    }
    return out;
}

// A display-code-page text as a JSON string: each byte stands for the
// character of the same number (bytes above 7F as U+0080 to U+00FF).
Json text(const std::string& bytes) {
    std::string utf8;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

Json range(uint16_t lo, uint16_t hi) { return Json::array({lo, hi}); }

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
Json topic_lines(int32_t t) {
    Json out = Json::array();
    if (SCloctopic(t) != 0) return out;
    uint8_t line[256];
    while (SCgetxlin(line, 0) == 0) {
        const SC0S* cb = SC0;
        if (cb->wcount < 0) continue;  // an empty chunk holds no line
        const WINNT_WORD& w0 = cb->words[0];
        const int32_t cls =
            cb->wcount == 0 ? SClineclass(nullptr, 0) : SClineclass(w0.wnum, w0.wnum[0] < SCcode1 ? 1 : 2);
        Json codes = Json::array();
        for (int i = 0; i < cb->wcount; ++i) codes.push_back(word_number(cb->words[i]));
        out.push_back({{"class", cls}, {"codes", codes}, {"hex", hex(line)}});
    }
    return out;
}

// The whole JSON object for the active book.
Json dump_json() {
    char datetime[19];
    SC_datetime(datetime);
    const std::string dt(datetime);
    const uint8_t* h = SC1;
    const std::string version =
        std::string("1.") + static_cast<char>('0' + (h[sc1s::cbver + 3] - 0xF0));
    const unsigned code1 = SCcode1;
    Json out;
    out["header"] = {{"frstb", SC0->frstb},
                     {"version", version},
                     {"code1", code1},
                     {"pagblks", SC0->pagblks},
                     {"hfwrds", SCxGETI(h + sc1s::hfwrds)},
                     {"chmax", SCchmax},
                     {"chcnt", SCchcnt},
                     {"tpmax", SCtpmax},
                     {"codepage", SCbookcdpg},
                     {"date", text(dt.substr(0, 8))},
                     {"time", text(dt.size() > 9 ? dt.substr(9) : "")}};

    Json uhf = Json::array();
    for (unsigned c = 0; c < code1; ++c) uhf.push_back(SCxGETI(SCPuhf + 2 * c));
    out["uhf"] = uhf;

    Json words = Json::array();
    const unsigned highest = SCxGETI(SChfmax);
    for (unsigned n = code1 * 256; n <= highest; ++n) {
        uint8_t code[2];
        SCxPUTI(code, static_cast<uint16_t>(n));
        const uint8_t* word = SCnum_to_char(code);
        words.push_back({{"num", n}, {"normal", SC0->s_nnum}, {"hex", hex(word)}});
    }
    out["words"] = words;

    out["ranges"] = {{"blank", range(SC0->lo_prfxblnk, SC0->hi_prfxblnk)},
                     {"SI", range(SC0->lo_prfxSI, SC0->hi_prfxSI)},
                     {"ST", range(SC0->lo_prfxST, SC0->hi_prfxST)},
                     {"SR", range(SC0->lo_prfxSR, SC0->hi_prfxSR)}};

    Json lemmas = Json::array();
    LEMP pos;
    SClemfirst(&pos);
    uint16_t variant, lemma;
    while (SClemnext(&pos, &variant, &lemma) == 0) lemmas.push_back(Json::array({variant, lemma}));
    out["lemmas"] = lemmas;

    Json topics = Json::array();
    for (int32_t t = 0; t <= SCtpmax; ++t) topics.push_back(topic_lines(t));
    out["topics"] = topics;

    Json controls = Json::object();
    SCloctopic(0);
    for (const char* key : kControlKeys) {
        char value[256];
        controls[key] = SC_getctl(key, value) == 0 ? text(value) : Json(nullptr);
    }
    out["controls"] = controls;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(cli::bookdump_tool());
    if (const auto rc = line.parse(argc, argv)) return *rc;
    if (!line.given("--json")) return line.wrong("--json is needed");
    const std::string name = line.operand("FILE.BOO");
    if (name.empty()) return line.wrong("give one book file");
    try {
        void* pool = nullptr;
        SC_sopen(128, &pool);
        const std::string stamp = header_stamp(name);
        const char* pair[2] = {name.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool, pair, kDisplayCodePage, &book);
        const std::string json = dump_json().dump(2) + "\n";
        SC_close();
        SC_sclose(pool);
        std::fwrite(json.data(), 1, json.size(), stdout);
        return 0;
    } catch (const kvt::RunEnd& end) {
        return end.rc;
    }
}
