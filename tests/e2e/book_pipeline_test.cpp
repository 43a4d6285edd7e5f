// The books read ahead on other threads (KVTTHREADS) change nothing that a
// run shows or writes: the same index bytes for every number of threads
// and every work storage size, the same console output and timing log,
// and, for a damaged book in the middle of the shelf, the same message,
// return code and line on standard error, with every file as it was and
// no work file left.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

const int kThreadCounts[] = {1, 2, 3, 8};

// Sets KVTTHREADS for the runs started while it lives.
class Threads {
  public:
    explicit Threads(int n) { testsupport::set_env("KVTTHREADS", std::to_string(n).c_str()); }
    ~Threads() { testsupport::unset_env("KVTTHREADS"); }
    Threads(const Threads&) = delete;
    Threads& operator=(const Threads&) = delete;
};

// What a run in a fresh copy of a shelf leaves to compare: its return code,
// output (the run's folder written as "{dir}"), index, timing log without
// its times of day, and every file of the folder afterwards.
struct Outcome {
    int rc = -1;
    std::string out;
    std::string err;
    std::string index;
    std::vector<std::string> log;
    std::map<std::string, std::string> files;
};

std::string without_dir(std::string text, const std::string& dir) {
    for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "{dir}");
    return text;
}

Outcome run_in_copy(const std::string& shelf_dir, int threads, const std::vector<std::string>& options) {
    const testsupport::TempDir dir;
    for (const std::string& f : e2e::files_in(shelf_dir))
        std::filesystem::copy_file(shelf_dir + "/" + f, dir.file(f));
    std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI", "KVTBKSBACKUP=NO"};
    args.insert(args.end(), options.begin(), options.end());
    const Threads set(threads);
    const e2e::ProgramRun run = e2e::run_program(dir.path(), "Taviq32", args);
    Outcome o;
    o.rc = run.rc;
    o.out = without_dir(run.out, dir.path());
    o.err = without_dir(testsupport::comparable_path(run.err), testsupport::comparable_path(dir.path()));
    for (const std::string& f : e2e::files_in(dir.path())) {
        if (f == "exjtime.log") {
            for (const std::string& line : e2e::lines_of(testsupport::read_file(dir.file(f))))
                o.log.push_back(line.size() > 8 ? line.substr(8) : line);
        } else {
            o.files[f] = testsupport::read_file(dir.file(f));
        }
    }
    if (run.rc == 0) o.index = o.files["SHELF.BKI"];
    return o;
}

std::string options_text(int threads, const std::vector<std::string>& options) {
    return "KVTTHREADS=" + std::to_string(threads) + " " + testing::PrintToString(options);
}

// Every thread count gives the bytes, the output and the timing log of one
// thread, with every work storage size (the smallest pages the chains out
// to spill files and leaves the readers little room) and with the switches
// that print.
TEST(BookPipeline, EveryThreadCountGivesTheSingleThreadedRun) {
    const testsupport::TempDir shelf;
    e2e::write_shelf(shelf.path(), e2e::generated_shelf(29, 40));
    const std::vector<std::vector<std::string>> option_sets = {
        {},
        {"KVTVBUFF=400", "PART=3"},     // too small to lend: one thread's build
        {"KVTVBUFF=8000", "PART=8"},    // one reader
        {"KVTVBUFF=262140", "PART=1"},  // a reader for every thread
        {"DEBUG", "MSGS", "TIME"}};
    for (const auto& options : option_sets) {
        const Outcome want = run_in_copy(shelf.path(), 1, options);
        ASSERT_EQ(want.rc, 0) << want.out;
        ASSERT_GT(want.index.size(), 4 * 4096u);
        for (int threads : kThreadCounts) {
            if (threads == 1) continue;
            const Outcome got = run_in_copy(shelf.path(), threads, options);
            const std::string what = options_text(threads, options);
            ASSERT_EQ(got.rc, 0) << what << "\n" << got.out;
            EXPECT_TRUE(got.index == want.index) << what << ": the index differs from one thread's";
            EXPECT_EQ(got.out, want.out) << what;
            EXPECT_EQ(got.err, want.err) << what;
            EXPECT_EQ(got.log, want.log) << what;
            std::vector<std::string> names, want_names;
            for (const auto& [f, bytes] : got.files) names.push_back(f);
            for (const auto& [f, bytes] : want.files) want_names.push_back(f);
            EXPECT_EQ(names, want_names) << what << ": other files left";
        }
    }
}

std::string book_source(int n, const std::string& extra = "") {
    std::string text = ".date 02/03/26\n.time 04:05:06\nCDOCNUM=PIPE-" + std::to_string(n) +
                       "\nCTITLE=Book number " + std::to_string(n) + "\n.topic\nST Start\n";
    for (int i = 0; i < 150; ++i)
        text += " Line " + std::to_string(i) + " of book " + std::to_string(n) + " holds words, and more words.\n";
    return text + extra;
}

struct Damage {
    const char* name;
    std::string source_extra;              // added to book 5's source
    bool truncate;                         // book 5's file cut to half its size
    int code;                              // the error its line on standard error names
};

// Book 5 of 9 is damaged: as a file the readers cannot read, as a book
// whose lines cannot be numbered (the readers fail while the build merges
// book 4), and as a book the readers read whole whose lemma pairs the
// build rejects.  Whatever the threads, the run ends at book 5 as one
// thread ends it: the same output up to book 5's message, the same line
// naming book 5, every file as it was and none left.
TEST(BookPipeline, ADamagedBookInTheMiddleEndsTheRunAsOneThreadDoes) {
    const Damage damages[] = {
        {"truncated", "", true, 20},
        {"line opening with a delimiter", "? what\n", false, 433},
        {"lemma pair naming a case variant", ".lemma Words word\n", false, 242},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        const testsupport::TempDir shelf;
        e2e::Shelf s;
        for (int n = 1; n <= 9; ++n)
            s.books.push_back({"B" + std::to_string(n), "PIPE-" + std::to_string(n),
                               book_source(n, n == 5 ? damage.source_extra : ""), "I", "", true});
        e2e::write_shelf(shelf.path(), s);
        if (damage.truncate) {
            const std::string b = testsupport::read_file(shelf.file("B5.BOO"));
            testsupport::write_file(shelf.file("B5.BOO"), b.substr(0, b.size() / 2));
        }
        testsupport::write_file(shelf.file("SHELF.BKI"), "an earlier index");
        std::map<std::string, std::string> before;
        for (const std::string& f : e2e::files_in(shelf.path()))
            before[f] = testsupport::read_file(shelf.file(f));

        const Outcome want = run_in_copy(shelf.path(), 1, {});
        EXPECT_EQ(want.rc, 1);
        const std::vector<std::string> lines = e2e::lines_of(want.out);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines.back(), e2e::message(34));
        EXPECT_NE(lines[lines.size() - 2].find("B5.BOO"), std::string::npos) << want.out;
        // (want.err is compared as paths are: in one letter case on Windows)
        const std::string line = "B5.BOO: damaged book (error " + std::to_string(damage.code) + ":";
        EXPECT_NE(want.err.find(testsupport::comparable_path(line)), std::string::npos) << want.err;
        EXPECT_EQ(want.files, before) << "one thread changed or left a file";
        for (int threads : kThreadCounts) {
            const Outcome got = run_in_copy(shelf.path(), threads, {});
            const std::string what = options_text(threads, {});
            EXPECT_EQ(got.rc, want.rc) << what;
            EXPECT_EQ(got.out, want.out) << what;
            EXPECT_EQ(got.err, want.err) << what;
            EXPECT_EQ(got.files, before) << what << ": a file was changed, or left";
        }
    }
}

}  // namespace
