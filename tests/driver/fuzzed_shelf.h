// The bookshelves of the build fuzzers (tools/fuzz/) and of the
// test of the inputs they found: one book made of the fuzzer's bytes
// (FUZZ.BOO) among good books, all selected for indexing, with an earlier
// index beside them; and the rule every run over them must hold.  The seed
// maker writes books that fit them: document number FUZZ-1, dated 01/02/26
// 03:04:05.
//
// Which shelf a book is built in is chosen by the second spare byte of its
// header (block 1, offset 87; readers leave it alone), so that a finding
// replays in its own shelf:
//
//   byte % 3   books, in bookshelf order               work storage
//   0          GOOD, FUZZ                              KVTVBUFF=100 PART=2
//   1          FUZZ, GOOD, MORE                        KVTVBUFF=400 PART=1
//   2          GOOD, MORE, FUZZ, (UNSEL), LAST (351)   KVTVBUFF=2000 PART=8
//
// UNSEL is listed but not selected and has no file; LAST is a code page 351
// book.  A compiled book (zero there) is built beside GOOD alone, in the
// shelf the fuzzer used before the others came: a book it found replays in
// that shelf when the byte is a multiple of 3 (setting it to 0 changes
// nothing a reader reads).  The work
// storage grows with the shelf: a book of some 16000 words needs the
// largest (a smaller one ends the run with KVT0060), and the smallest makes
// every run of more than a tiny book spill to its work files.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "indexed_words.h"
#include "whole_run.h"

namespace fuzzshelf {

inline constexpr const char* kDocnum = "FUZZ-1";
inline constexpr const char* kDate = "01/02/26";
inline constexpr const char* kTime = "03:04:05";
inline constexpr int kShelfByte = 87;  // of the header block

// One bookshelf of the fuzzed book: its books by letter (G GOOD, F FUZZ,
// M MORE, U UNSEL, L LAST) in bookshelf order, and the work storage of the
// run.
struct ShelfPlan {
    const char* books;
    const char* vbuff;
    const char* part;
};
inline constexpr ShelfPlan kShelfPlans[] = {
    {"GF", "100", "2"},
    {"FGM", "400", "1"},
    {"GMFUL", "2000", "8"},
};
inline constexpr int kShelfPlanCount = sizeof kShelfPlans / sizeof kShelfPlans[0];

// The shelf plan that the book's header chooses (0 when it has no header).
inline int plan_of(const std::string& book) {
    if (book.size() < 2) return 0;
    const size_t header = (size_t{static_cast<uint8_t>(book[0])} << 8 | static_cast<uint8_t>(book[1])) * 4096;
    if (header + kShelfByte >= book.size()) return 0;
    return static_cast<uint8_t>(book[header + kShelfByte]) % kShelfPlanCount;
}

// `book` (compiled bytes) made to choose shelf plan `plan`.
inline std::string with_plan(std::string book, int plan) {
    const size_t header = (size_t{static_cast<uint8_t>(book[0])} << 8 | static_cast<uint8_t>(book[1])) * 4096;
    book[header + kShelfByte] = static_cast<char>(plan);
    return book;
}

// `source` with the date, time and document number of the fuzzed book in
// place of its own.
inline std::string as_fuzzed_book(const std::string& source) {
    std::istringstream in(source);
    std::string out = std::string(".date ") + kDate + "\n.time " + kTime + "\nCDOCNUM=" + kDocnum + "\n";
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(".date ", 0) == 0 || line.rfind(".time ", 0) == 0 ||
            line.rfind("CDOCNUM=", 0) == 0)
            continue;
        out += line + "\n";
    }
    return out;
}

// A good book of the shelves, by letter.
struct GoodBook {
    char letter;
    const char* name;
    const char* docnum;
};
inline constexpr GoodBook kGoodBooks[] = {
    {'G', "GOOD", "GOOD-1"}, {'M', "MORE", "MORE-2"}, {'U', "UNSEL", "UNSEL-4"}, {'L', "LAST", "LAST-3"}};

inline const std::string& good_book(char letter) {
    static const std::string good = bookc::compile_book(wholerun::book_source("GOOD-1", 1, 2, 3));
    static const std::string more = bookc::compile_book(wholerun::book_source("MORE-2", 20, 8, 12));
    static const std::string last =
        bookc::compile_book(".codepage 351\n" + wholerun::book_source("LAST-3", 40, 3, 2));
    return letter == 'G' ? good : letter == 'M' ? more : last;
}

// The files of the shelf of plan `plan`, `book` being the fuzzed book's
// bytes and `datetime` its bookshelf entry's BKDATETIME.
inline wholerun::Files files(const std::string& book, const std::string& datetime, int plan) {
    wholerun::Files f;
    std::string bks = "BKSTITLE=Fuzzed shelf\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=2\n"
                      "BKIDATETIME=01/01/26 00:00:00\n";
    for (const char* c = kShelfPlans[plan].books; *c; ++c) {
        if (*c == 'F') {
            bks += std::string("SH ") + kDocnum + "\nBKNAME=FUZZ\nBKDATETIME=" + datetime + "\nBKFLAG=I\n";
            f["FUZZ.BOO"] = book;
            continue;
        }
        for (const GoodBook& g : kGoodBooks) {
            if (g.letter != *c) continue;
            bks += std::string("SH ") + g.docnum + "\nBKNAME=" + g.name +
                   "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=" + (g.letter == 'U' ? "N" : "I") + "\n";
            if (g.letter != 'U') f[std::string(g.name) + ".BOO"] = good_book(g.letter);
        }
    }
    f["SHELF.BKS"] = bks;
    f["SHELF.BKI"] = "an earlier index";
    f["work/keep"] = "kept";
    return f;
}

// The files of the shelf the fuzzed book `book` chooses.
inline wholerun::Files files(const std::string& book) {
    return files(book, std::string(kDate) + " " + kTime, plan_of(book));
}

// The run's arguments: a small work storage in parts, so that the spill
// files are part of every run.
inline std::vector<std::string> run_args(int plan) {
    return {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work",
            std::string("KVTVBUFF=") + kShelfPlans[plan].vbuff,
            std::string("PART=") + kShelfPlans[plan].part, "TESTBKI"};
}

// The number of the fuzzed book in the index's book table (1 for the first
// selected book).
inline uint32_t fuzzed_book_number(int plan) {
    uint32_t n = 0;
    for (const char* c = kShelfPlans[plan].books; *c; ++c) {
        if (*c != 'U') ++n;
        if (*c == 'F') break;
    }
    return n;
}

// What a run over a fuzzed shelf came to.
struct Verdict {
    std::string outcome;  // "built", or the message's number ("KVTnnnn")
    std::string broken;   // the part of the rule the run breaks, "" none
    bool words_differ = false;  // broken by the check between the two readers
    std::string out;      // the run's output
};

// What breaks the rule for a run that ended with return code 1.
inline std::string failed_run_fault(const testsupport::RunResult& r, const wholerun::Files& before,
                                    const wholerun::Files& now) {
    const std::string last = wholerun::last_line(r.out);
    if (r.rc != 1 || !wholerun::is_numbered_message(last))
        return "return code " + std::to_string(r.rc) + " without a numbered message";
    for (const auto& [name, bytes] : now) {
        if (name.rfind("work/", 0) == 0) continue;
        const auto it = before.find(name);
        if (it == before.end()) return "failed run left " + name;
        if (it->second != bytes) return "failed run changed " + name;
    }
    for (const auto& [name, bytes] : before)
        if (!now.count(name)) return "failed run lost " + name;
    return "";
}

// Runs the build over the shelf of plan `plan` in `dir`, the fuzzed book's
// bytes being `book` and its bookshelf entry's date and time `datetime`.
// The rule every run must keep:
// - return code 0 with an index that the index reader verifies, the
//   bookshelf's backup, and every text word that the book access library
//   reads from the fuzzed book in the index with that book (indexed_words.h;
//   `words_differ` when only this last part fails);
// - or return code 1 with a numbered message, the bookshelf and the earlier
//   index unchanged and no file left beside them (work files stay).
inline Verdict run_checked(const std::string& dir, const std::string& book, const std::string& datetime,
                           int plan) {
    Verdict v;
    const wholerun::Files before = files(book, datetime, plan);
    wholerun::restore(dir, before);
    const testsupport::RunResult r = wholerun::run_in(dir, run_args(plan));
    wholerun::reset_state();
    v.out = r.out;
    const wholerun::Files now = wholerun::snapshot(dir);
    if (r.rc != 0) {
        v.outcome = wholerun::last_line(r.out).substr(0, 7);
        v.broken = failed_run_fault(r, before, now);
        return v;
    }
    v.outcome = "built";
    const auto it = now.find("SHELF.BKI");
    if (it == now.end()) {
        v.broken = "return code 0 without an index";
        return v;
    }
    const auto ix = indexread::read_index(std::vector<uint8_t>(it->second.begin(), it->second.end()));
    if (!ix.faults.empty()) {
        v.broken = "index does not verify: " + ix.faults.front();
    } else if (!now.count("SHELF.BK0")) {
        v.broken = "return code 0 without a backup of the bookshelf";
    } else {
        v.broken = indexedwords::missing_words(dir + "/FUZZ.BOO", datetime, ix, fuzzed_book_number(plan));
        v.words_differ = !v.broken.empty();
    }
    return v;
}

// The same for a fuzzed book with the fuzzed date and time, in the shelf
// its header chooses.
inline Verdict run_checked(const std::string& dir, const std::string& book) {
    return run_checked(dir, book, std::string(kDate) + " " + kTime, plan_of(book));
}

}  // namespace fuzzshelf
