// Runs at the same time: a run holds locks on its work directory, its
// bookshelf and its index for its whole length, so that two runs never
// share work files or rewrite the same files.  A run that finds one of them
// in use ends at once with its message, its files as they were; runs that
// share nothing go side by side; a killed run leaves no lock that blocks
// the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_lock.h"
#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr const char* kWorkBusy = "KVT0041: Unable to open a temporary work file";
constexpr const char* kShelfBusy = "KVT0031: Unable to open BookShelf file";
constexpr const char* kIndexBusy = "KVT0030: Unable to open BookShelf Index file";
constexpr const char* kEarlierIndex = "an earlier index";

// Every file of `dir` and of its folders, by relative name ("/" between
// folders).
Files snapshot(const std::string& dir) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] =
                testsupport::read_file(e.path().string());
    return files;
}

void restore(const std::string& dir, const Files& files) {
    for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    for (const auto& [name, bytes] : files) {
        const fs::path p = fs::path(dir) / name;
        fs::create_directories(p.parent_path());
        testsupport::write_file(p.string(), bytes);
    }
}

// The bookshelf without its BKIDATETIME= line, which holds the time of
// its run.
std::string without_run_time(std::string shelf) {
    const size_t at = shelf.find("BKIDATETIME=");
    if (at != std::string::npos) shelf.erase(at, shelf.find('\n', at) + 1 - at);
    return shelf;
}

// The bytes of `name` in `files`, "" when it is not there.
std::string bytes_of(const Files& files, const std::string& name) {
    const auto it = files.find(name);
    return it == files.end() ? std::string() : it->second;
}

std::string last_line(const std::string& out) {
    const std::vector<std::string> lines = e2e::lines_of(out);
    return lines.empty() ? std::string() : lines.back();
}

struct Invocation {
    std::vector<std::string> args;
};

// Starts every run at once, each in a thread of its own, and waits for
// them all.
std::vector<e2e::ProgramRun> run_together(const std::string& dir,
                                          const std::vector<Invocation>& runs) {
    std::vector<e2e::ProgramRun> results(runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = e2e::run_program(dir, "Taviq32", runs[i].args); });
    for (std::thread& t : threads) t.join();
    return results;
}

class ConcurrentRuns : public testing::Test {
   protected:
    // A shelf of a few books, as bookshelves S1.BKS ... S<n>.BKS that
    // name the same books, each with an earlier index S<i>.BKI, and the
    // work folders w1 ... w<n>.
    static void SetUpTestSuite() {
        const testsupport::TempDir dir;
        e2e::write_shelf(dir.path(), e2e::generated_shelf(7, 200));
        start_ = new Files;
        for (const std::string& f : e2e::files_in(dir.path())) {
            const std::string bytes = testsupport::read_file(dir.file(f));
            if (f != "SHELF.BKS") {
                (*start_)[f] = bytes;
                continue;
            }
            for (int i = 1; i <= kShelves; ++i) {
                (*start_)["S" + std::to_string(i) + ".BKS"] = bytes;
                (*start_)["S" + std::to_string(i) + ".BKI"] = kEarlierIndex;
                (*start_)["w" + std::to_string(i) + "/keep"] = "kept";
            }
        }
        // What each run builds alone.
        alone_ = new Files;
        const testsupport::TempDir scratch;
        for (int i = 1; i <= kShelves; ++i) {
            restore(scratch.path(), *start_);
            const e2e::ProgramRun r = e2e::run_program(scratch.path(), "Taviq32", args_of(i));
            ASSERT_EQ(r.rc, 0) << r.out << r.err;
            const Files after = snapshot(scratch.path());
            (*alone_)[index_of(i)] = after.at(index_of(i));
            (*alone_)[shelf_of(i)] = without_run_time(after.at(shelf_of(i)));
        }
    }
    static void TearDownTestSuite() {
        delete start_;
        delete alone_;
    }

    static constexpr int kShelves = 4;
    static std::string shelf_of(int i) { return "S" + std::to_string(i) + ".BKS"; }
    static std::string index_of(int i) { return "S" + std::to_string(i) + ".BKI"; }
    static std::string backup_of(int i) { return "S" + std::to_string(i) + ".BK0"; }
    // Run i over its own bookshelf and index, in the default work directory.
    static std::vector<std::string> args_of(int i, const std::string& extra = "") {
        std::vector<std::string> args = {shelf_of(i), index_of(i), "TESTBKI"};
        if (!extra.empty()) args.push_back(extra);
        return args;
    }

    // Run i ended either as it does alone, or with `busy_message` and its
    // files as they were; never with 0 over an index unlike its own.
    // Returns whether it ran to its end.
    bool check_outcome(int i, const e2e::ProgramRun& r, const Files& now,
                       const std::string& busy_message) {
        const std::string what = "run " + std::to_string(i);
        if (r.rc == 0) {
            EXPECT_TRUE(now.count(index_of(i)) && now.at(index_of(i)) == alone_->at(index_of(i)))
                << what << " ended with 0 but its index is not the one it builds alone";
            EXPECT_EQ(without_run_time(now.at(shelf_of(i))), alone_->at(shelf_of(i))) << what;
            EXPECT_EQ(now.count(backup_of(i)) ? now.at(backup_of(i)) : "", start_->at(shelf_of(i)))
                << what;
            EXPECT_EQ(r.err, "") << what;
            return true;
        }
        EXPECT_EQ(r.rc, 1) << what << "\n" << r.out << r.err;
        EXPECT_EQ(last_line(r.out), busy_message) << what << "\n" << r.out;
        EXPECT_EQ(r.out.find("Indexing the BookShelf"), std::string::npos)
            << what << " began its build";
        EXPECT_NE(r.err.find("another run is using this"), std::string::npos) << r.err;
        EXPECT_EQ(now.at(shelf_of(i)), start_->at(shelf_of(i))) << what;
        EXPECT_EQ(now.at(index_of(i)), kEarlierIndex) << what;
        EXPECT_FALSE(now.count(backup_of(i))) << what;
        return false;
    }

    // Nothing of a run is left beside the results: no work file, lock
    // file or temporary file.
    static void expect_no_litter(const Files& now) {
        for (const auto& [name, bytes] : now) {
            const std::string base = fs::path(name).filename().string();
            EXPECT_FALSE(base.rfind("EXJTMP", 0) == 0 || base.rfind("KVT", 0) == 0 ||
                         base.ends_with(".LCK"))
                << "left " << name;
        }
    }

    static Files* start_;
    static Files* alone_;
};

Files* ConcurrentRuns::start_ = nullptr;
Files* ConcurrentRuns::alone_ = nullptr;

// Runs over different bookshelves and indexes in one folder share its work
// directory: started together, each builds its index exactly as alone or
// ends at once with message 41.
TEST_F(ConcurrentRuns, RunsInOneWorkDirectoryNeverShareIt) {
    const testsupport::TempDir dir;
    int completed = 0, refused = 0;
    for (int round = 0; round < 6; ++round) {
        restore(dir.path(), *start_);
        std::vector<Invocation> runs;
        for (int i = 1; i <= kShelves; ++i) runs.push_back({args_of(i)});
        const std::vector<e2e::ProgramRun> results = run_together(dir.path(), runs);
        const Files now = snapshot(dir.path());
        for (int i = 1; i <= kShelves; ++i)
            (check_outcome(i, results[i - 1], now, kWorkBusy) ? completed : refused) += 1;
        expect_no_litter(now);
    }
    std::printf("%d runs built their index, %d found the work directory in use\n", completed,
                refused);
    EXPECT_GT(completed, 0);
}

// Runs over one bookshelf (each with its own work directory and index)
// never rewrite it together; runs that install one index never both do.
TEST_F(ConcurrentRuns, OneBookshelfOrOneIndexIsNeverShared) {
    const testsupport::TempDir dir;
    for (int round = 0; round < 4; ++round) {
        restore(dir.path(), *start_);
        // Two runs over S1.BKS (indexes S1 and S2), two runs installing
        // S3.BKI (over S3 and S4, which hold the same as S1).
        const std::vector<e2e::ProgramRun> r =
            run_together(dir.path(), {{{"S1.BKS", "S1.BKI", "TESTBKI", "KVTWORK=w1"}},
                                      {{"S1.BKS", "S2.BKI", "TESTBKI", "KVTWORK=w2"}},
                                      {{"S3.BKS", "S3.BKI", "TESTBKI", "KVTWORK=w3"}},
                                      {{"S4.BKS", "S3.BKI", "TESTBKI", "KVTWORK=w4"}}});
        const Files now = snapshot(dir.path());
        for (int k = 0; k < 4; ++k) {
            const char* busy = k < 2 ? kShelfBusy : kIndexBusy;
            EXPECT_TRUE(r[k].rc == 0 || (r[k].rc == 1 && last_line(r[k].out) == busy))
                << "run " << k + 1 << "\n"
                << r[k].out << r[k].err;
        }
        EXPECT_TRUE(r[0].rc == 0 || r[1].rc == 0);
        EXPECT_TRUE(r[2].rc == 0 || r[3].rc == 0);

        // S1.BKS: rewritten once by each run that completed, one after the
        // other: the first backup is the bookshelf as it was.
        EXPECT_EQ(bytes_of(now, "S1.BK0"), start_->at("S1.BKS"));
        EXPECT_EQ(now.count("S1.BK1"), r[0].rc == 0 && r[1].rc == 0 ? 1u : 0u);
        for (const int k : {0, 1}) {
            const std::string index = index_of(k + 1);
            if (r[k].rc != 0) {
                EXPECT_EQ(bytes_of(now, index), kEarlierIndex);
            } else if (r[1 - k].rc != 0) {
                EXPECT_TRUE(bytes_of(now, index) == alone_->at(index)) << index;
            }
        }
        // S3.BKI: whichever run installed it last, it is the index both
        // build alone; a run that did not complete left its bookshelf.
        EXPECT_TRUE(bytes_of(now, "S3.BKI") == alone_->at("S3.BKI"));
        for (const int k : {2, 3}) {
            const std::string shelf = shelf_of(k + 1);
            if (r[k].rc != 0) {
                EXPECT_EQ(bytes_of(now, shelf), start_->at(shelf));
                EXPECT_FALSE(now.count(backup_of(k + 1)));
            }
        }
        expect_no_litter(now);
    }
}

// What another run holds ends a run before it writes anything, with the
// message for what is in use and one line on standard error naming it.
TEST_F(ConcurrentRuns, WhatAnotherRunHoldsEndsTheRunAtOnce) {
    const testsupport::TempDir dir;
    const struct {
        const char* lock_file;  // held by "another run" (this test)
        std::vector<std::string> args;
        const char* message;
        const char* err;
    } cases[] = {
        {"w1/EXJTMP.LCK",
         {"S1.BKS", "S1.BKI", "TESTBKI", "KVTWORK=w1"},
         kWorkBusy,
         "Taviq32: w1: another run is using this work directory\n"},
        {"EXJTMP.LCK",
         {"S1.BKS", "S1.BKI", "TESTBKI"},
         kWorkBusy,
         "Taviq32: .: another run is using this work directory\n"},
        {"S1.BKS.LCK",
         {"S1.BKS", "S1.BKI", "TESTBKI", "KVTWORK=w1"},
         kShelfBusy,
         "Taviq32: S1.BKS: another run is using this bookshelf\n"},
        {"S1.BKI.LCK",
         {"S1.BKS", "S1.BKI", "TESTBKI", "KVTWORK=w1"},
         kIndexBusy,
         "Taviq32: S1.BKI: another run is using this index\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lock_file);
        restore(dir.path(), *start_);
        platform::FileLock other;
        ASSERT_EQ(other.take(dir.file(c.lock_file)), platform::FileLock::Outcome::taken);
        const e2e::ProgramRun r = e2e::run_program(dir.path(), "Taviq32", c.args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(last_line(r.out), c.message) << r.out;
        EXPECT_EQ(r.out.find("Indexing the BookShelf"), std::string::npos) << r.out;
        EXPECT_EQ(testsupport::comparable_path(r.err), testsupport::comparable_path(c.err));
        Files now = snapshot(dir.path());
        now.erase(fs::path(c.lock_file).generic_string());
        EXPECT_TRUE(now == *start_) << "the run changed its folder";
    }
}

// Runs that share no work directory, bookshelf or index run side by side:
// with the locks of one held, the other goes through, and started together
// both always do.
TEST_F(ConcurrentRuns, RunsSharingNothingGoSideBySide) {
    const testsupport::TempDir dir;
    restore(dir.path(), *start_);
    {
        platform::FileLock work, shelf, index;
        ASSERT_EQ(work.take(dir.file("w1/EXJTMP.LCK")), platform::FileLock::Outcome::taken);
        ASSERT_EQ(shelf.take(dir.file("S1.BKS.LCK")), platform::FileLock::Outcome::taken);
        ASSERT_EQ(index.take(dir.file("S1.BKI.LCK")), platform::FileLock::Outcome::taken);
        const e2e::ProgramRun r = e2e::run_program(dir.path(), "Taviq32", args_of(2, "KVTWORK=w2"));
        EXPECT_EQ(r.rc, 0) << r.out << r.err;
        EXPECT_TRUE(snapshot(dir.path()).at("S2.BKI") == alone_->at("S2.BKI"));
    }
    for (int round = 0; round < 4; ++round) {
        restore(dir.path(), *start_);
        std::vector<Invocation> runs;
        for (int i = 1; i <= kShelves; ++i)
            runs.push_back({args_of(i, "KVTWORK=w" + std::to_string(i))});
        const std::vector<e2e::ProgramRun> results = run_together(dir.path(), runs);
        const Files now = snapshot(dir.path());
        for (int i = 1; i <= kShelves; ++i) {
            EXPECT_EQ(results[i - 1].rc, 0) << results[i - 1].out << results[i - 1].err;
            check_outcome(i, results[i - 1], now, "");
        }
        expect_no_litter(now);
    }
}

#ifndef _WIN32
// A run killed while it holds its locks (SIGKILL: no clean-up at all)
// leaves lock files behind, but no lock: the next run goes through, takes
// the files over and removes them.
TEST_F(ConcurrentRuns, AKilledRunDoesNotBlockTheNext) {
    const testsupport::TempDir dir;
    const std::string exe = (fs::current_path() / "Taviq32").string();
    bool killed = false;
    for (int attempt = 0; attempt < 20 && !killed; ++attempt) {
        restore(dir.path(), *start_);
        std::vector<std::string> args = {exe, "S1.BKS", "S1.BKI", "TESTBKI"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string cwd = dir.path();
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            if (chdir(cwd.c_str()) != 0 || null < 0) _exit(127);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        // Stopped in its build (its catalog work file is made after all its
        // locks are taken), then killed.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(dir.file("EXJTMP00.CAT")) && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        kill(child, SIGSTOP);
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) continue;  // it had ended already
        // While it is stopped, its locks hold.
        const e2e::ProgramRun blocked = e2e::run_program(dir.path(), "Taviq32", args_of(1));
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        // A run stopped after it gave its locks up is no test: once more.
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL || blocked.rc == 0) continue;
        killed = true;
        EXPECT_EQ(last_line(blocked.out), kWorkBusy) << blocked.out;
    }
    ASSERT_TRUE(killed) << "the run always ended before it could be killed";
    EXPECT_TRUE(fs::exists(dir.file("EXJTMP.LCK")));

    const e2e::ProgramRun next = e2e::run_program(dir.path(), "Taviq32", args_of(1));
    ASSERT_EQ(next.rc, 0) << next.out << next.err;
    const Files now = snapshot(dir.path());
    EXPECT_TRUE(now.at("S1.BKI") == alone_->at("S1.BKI"));
    for (const char* lock : {"EXJTMP.LCK", "S1.BKS.LCK", "S1.BKI.LCK"})
        EXPECT_FALSE(now.count(lock)) << lock;
}
#endif

}  // namespace
