// KVTBIMAI — the bookshelf of the build fuzzer (tools/fuzz/) and of the test of
// the inputs it found: one book made of the fuzzer's bytes (FUZZ.BOO) and
// one good book (GOOD.BOO), both selected for indexing, with an earlier
// index beside them; and the rule every run over it must hold.  The seed
// maker writes books that fit it: document number FUZZ-1, dated 01/02/26
// 03:04:05.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "bkidump/index_reader.h"
#include "whole_run.h"

namespace fuzzshelf {

inline constexpr const char* kDocnum = "FUZZ-1";
inline constexpr const char* kDate = "01/02/26";
inline constexpr const char* kTime = "03:04:05";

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

// The files of the shelf, `book` being the fuzzed book's bytes.
inline wholerun::Files files(const std::string& book) {
    static const std::string good =
        bookc::compile_book(wholerun::book_source("GOOD-1", 1, 2, 3));
    wholerun::Files f;
    f["SHELF.BKS"] = std::string("BKSTITLE=Fuzzed shelf\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=2\n") +
                     "BKIDATETIME=01/01/26 00:00:00\n"
                     "SH GOOD-1\nBKNAME=GOOD\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n" +
                     "SH " + kDocnum + "\nBKNAME=FUZZ\nBKDATETIME=" + kDate + " " + kTime +
                     "\nBKFLAG=I\n";
    f["GOOD.BOO"] = good;
    f["FUZZ.BOO"] = book;
    f["SHELF.BKI"] = "an earlier index";
    f["work/keep"] = "kept";
    return f;
}

// The run's arguments: a small work storage in two parts, so that the
// spill files are part of every run.
inline std::vector<std::string> run_args() {
    return {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work", "KVTVBUFF=100", "PART=2", "TESTBKI"};
}

// Runs the build over the shelf of `book` in `dir`.  Returns what breaks the
// rule ("" when nothing does): return code 0 with an index that the
// inspector's reader verifies and the bookshelf's backup, or return code 1
// with a numbered message, the bookshelf and the earlier index unchanged
// and no file left beside them (work files stay).  `outcome` is "built" or
// the message's number ("KVTnnnn"); `out` the run's output.
inline std::string run_checked(const std::string& dir, const std::string& book,
                               std::string& outcome, std::string& out) {
    const wholerun::Files before = files(book);
    wholerun::restore(dir, before);
    const testsupport::RunResult r = wholerun::run_in(dir, run_args());
    wholerun::reset_state();
    out = r.out;
    const wholerun::Files now = wholerun::snapshot(dir);
    if (r.rc == 0) {
        outcome = "built";
        const auto it = now.find("SHELF.BKI");
        if (it == now.end()) return "return code 0 without an index";
        const auto ix = bkidump::read_index(std::vector<uint8_t>(it->second.begin(), it->second.end()));
        if (!ix.faults.empty()) return "index does not verify: " + ix.faults.front();
        if (!now.count("SHELF.BK0")) return "return code 0 without a backup of the bookshelf";
        return "";
    }
    const std::string last = wholerun::last_line(r.out);
    outcome = last.substr(0, 7);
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

}  // namespace fuzzshelf
