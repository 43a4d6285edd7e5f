// Whole runs of Taviq32 inside the test process: a small
// bookshelf made from book sources, a run in its folder, and the folder's
// files before and after.
#pragma once

#include <cctype>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "booklib/buffer_pool.h"
#include "bookc/book_compiler.h"
#include "driver/run_sequence.h"
#include "storage/work_storage.h"
#include "support/test_support.h"

namespace wholerun {

namespace fs = std::filesystem;

// Every regular file under `dir`, by its name relative to `dir` ("/"
// between folders), with its bytes.
using Files = std::map<std::string, std::string>;

inline Files snapshot(const std::string& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        files[fs::relative(e.path(), dir).generic_string()] = testsupport::read_file(e.path().string());
    }
    return files;
}

// Makes `dir` hold exactly `files` (and the folders they name): everything
// else under it goes.
inline void restore(const std::string& dir, const Files& files) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    for (const auto& [name, bytes] : files) {
        const fs::path p = fs::path(dir) / name;
        fs::create_directories(p.parent_path());
        testsupport::write_file(p.string(), bytes);
    }
}

// Source of a book: its catalog fields, `topics` topics of text whose
// words are numbered from `first`, lemma pairs and special words.
inline std::string book_source(const std::string& docnum, int first, int topics, int catalog_lines) {
    auto word = [](int i) { return "word" + std::to_string(i); };
    std::string s = ".date 01/02/26\n.time 03:04:05\nCDOCNUM=" + docnum + "\nCTITLE=The book " +
                    docnum + "\nCSTITLE=Book " + docnum +
                    "\nCAUTHOR=A. Writer\nCCOPYRIGHT=(c) 2026\nCVERSION=2\nCDATE=01/02/26\n"
                    "CSUBJECT Testing\n";
    for (int i = 0; i < catalog_lines; ++i)
        s += "CALINE=Catalog line " + std::to_string(i) + " of " + docnum + ", " + word(first + i) +
             "\n";
    for (int t = 0; t < topics; ++t) {
        s += ".topic\nST Chapter " + std::to_string(t + 1) + " of " + docnum + "\n";
        s += "SI " + word(first + t) + "\n";
        for (int l = 0; l < 6; ++l) {
            s += " The " + word(first + t * 7 + l) + " and " + word(first + t * 7 + l + 1) +
                 " meet Words. Then " + word(first + 3 * l) + "s go, " + word(first + l * l) +
                 " stays.\n";
        }
        s += "SR See also " + word(first + t + 2) + ".\n";
    }
    for (int i = 0; i < 10; ++i)
        s += ".lemma " + word(first + 3 * i) + "s " + word(first + 3 * i) + "\n";
    s += ".special Note 1 0 0\n";
    return s;
}

// A small bookshelf "SHELF.BKS" naming four books in capitals, three
// selected for indexing, stored under small-letter file names (so that
// finding them searches their folder); groups before and after them are
// marked to be dropped by the update.  The books hold lemma pairs, special words, every
// kind of line and enough catalog fields for a catalog of several blocks.
// Also: an earlier index "SHELF.BKI" and an older backup "SHELF.BK0" (any
// bytes: a run only looks at whether the earlier index exists), and a work
// folder "work" with a file of its own, "work/keep".
inline Files small_shelf() {
    Files files;
    std::string bks = "BKSTITLE=Reliability shelf\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=3\n"
                      "BKIDATETIME=01/01/26 00:00:00\n";
    // Groups to drop, enough for the bookshelf to fill several buffers of
    // the reads that go through it.
    for (int i = 0; i < 150; ++i)
        bks += "SH TQ-GONE-" + std::to_string(i) + "\nBKNAME=GONE" + std::to_string(i) +
               "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=X\n";
    const struct {
        const char* name;
        const char* docnum;
        const char* flag;
        int first, topics, catalog_lines;
    } books[] = {
        {"ALPHA", "TQ-A-1", "I", 1, 6, 40},
        {"BETA", "TQ-B-2", "I", 30, 4, 30},
        {"GAMMA", "TQ-G-3", "N", 60, 1, 1},
        {"DELTA", "TQ-D-4", "I", 45, 5, 30},
    };
    for (const auto& b : books) {
        std::string lower = b.name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        files[lower + ".boo"] = bookc::compile_book(book_source(b.docnum, b.first, b.topics, b.catalog_lines));
        bks += std::string("SH ") + b.docnum + "\nBKNAME=" + b.name +
               "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=" + b.flag + "\n";
    }
    bks += "SH TQ-OLD-9\nBKNAME=OLD\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=X\n";
    files["SHELF.BKS"] = bks;
    files["SHELF.BKI"] = std::string(8192, '\x5A');
    files["SHELF.BK0"] = "BKSTITLE=An older bookshelf\n";
    files["work/keep"] = "kept";
    return files;
}

// Puts what earlier runs left in the book access library, work storage,
// switches and messages back to a fresh start.
inline void reset_state() {
    SCreset();
    SX_sclose();
    testsupport::reset_run_state();
}

// Runs Taviq32 in-process with `args` (without the program name), in the
// folder `dir`, from a fresh start (reset_state); `before` is called last
// before the run.
inline testsupport::RunResult run_in(const std::string& dir, std::vector<std::string> args,
                                     const std::function<void()>& before = {}) {
    args.insert(args.begin(), "Taviq32");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const fs::path cwd = fs::current_path();
    fs::current_path(dir);
    reset_state();
    if (before) before();
    int rc = -1;
    testsupport::RunResult r =
        testsupport::run_captured([&] { rc = taviq_main(static_cast<int>(args.size()), argv.data()); });
    fs::current_path(cwd);
    r.rc = rc;
    return r;
}

// The exit code of the book inspector, "bookdump --json" (next to the test
// program), on the book `path`, its output dropped: 0 when the book access
// library reads the book whole (every word, lemma pair and line).
inline int bookdump_rc(const std::string& path) {
#ifdef _WIN32
    const std::string command = "\"\"bookdump.exe\" --json \"" + path + "\" >NUL 2>NUL\"";
#else
    const std::string command = "./bookdump --json '" + path + "' >/dev/null 2>&1";
#endif
    return testsupport::run_command(command).rc;
}

// The last line of `out` that is not empty.
inline std::string last_line(const std::string& out) {
    size_t end = out.find_last_not_of("\r\n");
    if (end == std::string::npos) return {};
    const size_t begin = out.find_last_of('\n', end);
    return out.substr(begin == std::string::npos ? 0 : begin + 1, end + 1 - (begin == std::string::npos ? 0 : begin + 1));
}

// True when `line` is a numbered message: "KVT" and four digits, then ":".
inline bool is_numbered_message(const std::string& line) {
    if (line.size() < 8 || line.compare(0, 3, "KVT") != 0 || line[7] != ':') return false;
    for (int i = 3; i < 7; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return false;
    return true;
}

}  // namespace wholerun
