// A libFuzzer target for book files (.BOO): every input is written
// to a file in a private temporary folder, opened as a book and walked the
// way an index build walks it.
//
// The book is opened with the stamp of its own header (so that inputs are
// not all refused at the stamp check), and with a display code page chosen
// by a header byte that readers leave alone:
//
//   file bytes 0-1                      frstb
//   frstb * 4096 + 68, 8 bytes          curdate (EBCDIC)
//   frstb * 4096 + 78, 8 bytes          curtime (EBCDIC)
//   frstb * 4096 + 86, 1 byte           first spare byte: display code page
//                                       kDisplayCodePages[byte % 8]
//
// A bad book must end through the error exit (kvt::RunEnd); anything else
// (a crash, a sanitizer report, a hang, a leak) is a finding.  After each
// input every piece of library state is put back, so that runs are
// independent.
//
// Build and run: see tools/fuzz/README.md.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "booklib/query_terms.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "core/messages.h"
#include "core/run_end.h"
#include "core/switches.h"
#include "fuzz_support.h"

namespace {

// 850 for the zero byte of a compiled book; 942 reads double-byte books.
constexpr int32_t kDisplayCodePages[8] = {850, 437, 500, 351, 942, 860, 863, 865};
constexpr int kSpareByte = 86;

// Upper bounds on the walk, so that one input stays fast even when its
// header claims the largest tables.
constexpr unsigned kMaxWords = 70000;
constexpr int kMaxPatternHits = 300;
constexpr int32_t kMaxTopics = 70000;
constexpr int kMaxLinesPerTopic = 20000;
constexpr int kMaxLemmas = 70000;

std::string g_file;  // FUZZ.BOO in the private folder

bool write_input(const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

constexpr size_t kNoHeader = SIZE_MAX;

// Offset of the header in the input, or kNoHeader when the input has none.
size_t header_at(const uint8_t* data, size_t size) {
    if (size < 2) return kNoHeader;
    const size_t hdr = static_cast<size_t>(SCxGETI(data)) * SC_BLKSIZE;
    return hdr + sc1s::size <= size ? hdr : kNoHeader;
}

int32_t display_code_page(const uint8_t* data, size_t size) {
    const size_t hdr = header_at(data, size);
    return kDisplayCodePages[hdr != kNoHeader ? data[hdr + kSpareByte] % 8 : 0];
}

// The display text whose conversion gives the header's stamp bytes (date,
// blank, time): the bytes as they are for an EBCDIC display code page, else
// through the inverse of SCdtxin.  A byte without a display character is
// given as a blank, and the open then refuses the stamp.
std::string header_stamp(const uint8_t* data, size_t size, int32_t display) {
    const size_t hdr = header_at(data, size);
    if (hdr == kNoHeader) return "";
    if (display == 500 || display == 351) {
        std::string stamp(reinterpret_cast<const char*>(data + hdr + sc1s::curdate), 8);
        stamp += '\x40';
        stamp.append(reinterpret_cast<const char*>(data + hdr + sc1s::curtime), 8);
        return stamp;
    }
    char from_book[256] = {};
    for (int c = 255; c >= 1; --c) from_book[SCdtxin[c]] = static_cast<char>(c);
    std::string stamp;
    for (int i = 0; i < 8; ++i) {
        const char c = from_book[data[hdr + sc1s::curdate + i]];
        stamp += c ? c : ' ';
    }
    stamp += ' ';
    for (int i = 0; i < 8; ++i) {
        const char c = from_book[data[hdr + sc1s::curtime + i]];
        stamp += c ? c : ' ';
    }
    return stamp;
}

// The text of a word code looked up again.  The text is copied first: it
// may be the scanner's own word buffer, which the look-up overwrites.
void text_and_back(const uint8_t* code) {
    const uint8_t* text = SCnum_to_char(code);
    uint8_t copy[256];
    std::memcpy(copy, text, text[0] + 1u);
    uint32_t out[3];
    SCwtonum(copy, out);
}

// Every word number to its text and back, and the one-byte codes.
void walk_words() {
    const unsigned code1 = SCcode1;
    for (unsigned c = 0; c < code1; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        text_and_back(&code);
    }
    const unsigned highest = SCxGETI(SChfmax);
    unsigned n = code1 * 256;
    for (unsigned k = 0; n <= highest && k < kMaxWords; ++n, ++k) {
        uint8_t code[2];
        SCxPUTI(code, static_cast<uint16_t>(n));
        text_and_back(code);
    }
}

// A few prefix enumerations, exact and not.
void walk_prefixes() {
    static const char* const kPatterns[] = {"", "a", "s", "co", "bee", "zz"};
    for (const char* p : kPatterns) {
        for (int32_t exact = 0; exact <= 1; ++exact) {
            uint8_t pattern[68] = {static_cast<uint8_t>(std::strlen(p))};
            for (size_t i = 0; p[i]; ++i) pattern[i + 1] = SCmapin[static_cast<uint8_t>(p[i])];
            uint32_t out[3];
            int hits = 0;
            for (int32_t rc = SCptrnget(pattern, out, exact); rc == 0 && hits < kMaxPatternHits;
                 rc = SCptrnget(nullptr, out, exact)) {
                ++hits;
            }
        }
    }
}

// Every topic's lines: as text, then classified and decoded with hits.
void walk_topics() {
    for (int32_t t = 0; t <= SCtpmax && t < kMaxTopics; ++t) {
        if (SC_loctopic(t) != 0) continue;
        uint8_t text[256];
        for (int k = 0; k < kMaxLinesPerTopic && SCgetxlin(text, 0) == 0; ++k) {
        }
        SC_loctopic(t);
        SCgetxlin(text, 3);
        SC_loctopic(t);
        for (int k = 0; k < kMaxLinesPerTopic && SCnexttext(k & 1) != 0; ++k) {
            SCline_nums(SC0->words, 254, 1);
        }
    }
}

// Every chunk on its own, its lines decoded with hits.
void walk_chunks() {
    for (uint32_t c = 1; c <= SCchmax && c <= kMaxTopics; ++c) {
        if (SClocchunk(c) != 0) continue;
        for (int k = 0; k < kMaxLinesPerTopic && SCline_nums(SC0->words, 254, 1) >= 0; ++k) {
        }
    }
}

void walk_controls() {
    static const char* const kKeys[] = {"CDOCNUM=", "CSTITLE=",  "CTITLE=",   "CBASENUM=",
                                        "CDOCLEVEL=", "CSOURCE=", "CCOPYRIGHT=", "CSECURITY=",
                                        "CRESMAT1=", "CVERSION=", "CDATE=",    "CAUTHOR=",
                                        "CALINE="};
    if (SC_loctopic(0) != 0) return;
    char value[512];
    for (const char* key : kKeys) SC_getctl(key, value);
    for (int k = 0; k < kMaxLinesPerTopic && SC_getprfx("CALINE=", value, 1) == 0; ++k) {
    }
    SC_loctopic(0);
    for (int k = 0; k < kMaxLinesPerTopic && SC_getprfx("CSUBJECT", value, 0) == 0; ++k) {
    }
}

void walk_lemmas() {
    LEMP pos;
    SClemfirst(&pos);
    uint16_t variant = 0, lemma = 0;
    for (int k = 0; k < kMaxLemmas && SClemnext(&pos, &variant, &lemma) == 0; ++k) {
    }
}

// The first line of topic 1 (or of the profile topic) split into query
// terms, as a title is.
void parse_title() {
    if (SC_loctopic(SCtpmax >= 1 ? 1 : 0) != 0) return;
    uint8_t text[256];
    if (SCgetxlin(text, 0) != 0) return;
    for (int round = 0; round < 2; ++round) {
        std::memset(SC0->qry, 0, sizeof SC0->qry);
        std::memcpy(SC0->qry, text + 1, text[0]);  // at most 255: qry keeps its zero end
        if (round == 0) {
            SCgetqt(0xFF, 0xFF);
        } else {
            SCgetqt(SCmapin[static_cast<uint8_t>(',')], SCmapin[static_cast<uint8_t>('*')]);
        }
    }
}

void run_one(const uint8_t* data, size_t size) {
    void* pool = nullptr;
    SC_sopen(128, &pool);
    const int32_t display = display_code_page(data, size);
    const std::string stamp = header_stamp(data, size, display);
    const char* pair[2] = {g_file.c_str(), stamp.c_str()};
    SC0S* book = nullptr;
    SC_bopen(pool, pair, display, &book);
    SCinitspcl();
    char datetime[19];
    SC_datetime(datetime);
    for (const char* delimiter : {".", "?", "!", "\x01", "\x01,"}) SCdlm_wnum(delimiter);
    walk_words();
    walk_prefixes();
    walk_topics();
    walk_chunks();
    walk_controls();
    walk_lemmas();
    parse_title();
    SC_close();
    SC_sclose(pool);
}

void reset_state() {
    SCreset();
    SCtblsinit();
    Q_fs = 0;
    Q_qtn = 0;
    SCQ_maxspcls = 0;
    reset_switches();
    msg_reset();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = fuzzsupport::make_private_dir("book_fuzzer") + "/FUZZ.BOO";
    msg_use_library("KVT.DLL");
    reset_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    if (!write_input(data, size)) return 0;
    try {
        run_one(data, size);
        if (std::getenv("BOOK_FUZZER_VERBOSE")) std::fprintf(stderr, "book read to its end\n");
    } catch (const kvt::RunEnd& end) {
        // The normal end of a bad book.
        if (std::getenv("BOOK_FUZZER_VERBOSE")) std::fprintf(stderr, "run ended, rc %d\n", end.rc);
    }
    reset_state();
    return 0;
}
