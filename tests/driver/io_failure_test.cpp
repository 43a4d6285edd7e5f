// KVTBIMAI — a whole run of Taviq32 with each of its file operations
// failing in turn, the way a disk fails: no room left, an I/O error,
// permission denied, a write or read that moves only half its bytes.
//
// A reference run counts the operations of a build of a small bookshelf
// (spill files forced by a small KVTVBUFF=); then the same run is made once
// for every operation n, with operation n failing.  Each run must either
// succeed completely (return code 0, the same index and updated bookshelf
// as the reference run, the backup made, no other file left but work files
// whose removal failed) or fail cleanly (return code 1 and a numbered
// message; the bookshelf, its backups and the earlier index byte for byte
// as before, no new file beside them, and none of its work files left in
// the work folder, whose own file stays).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bkidump/index_reader.h"
#include "platform/file_faults.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace {

namespace faults = platform::faults;
using faults::Op;
using wholerun::Files;

// Two parts in the smallest work storage this shelf builds in: spill files
// for both.
const std::vector<std::string> kArgs = {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work",
                                        "KVTVBUFF=60", "PART=2",    "TESTBKI"};

// The error a disk gives for a failing operation of this kind.
int disk_error(Op op, uint64_t n) {
    switch (op) {
    case Op::write:
    case Op::flush:
    case Op::create: return n % 2 ? ENOSPC : EACCES;
    case Op::close: return n % 2 ? ENOSPC : EIO;
    case Op::open:
    case Op::rename:
    case Op::remove:
    case Op::search: return n % 2 ? EACCES : EIO;
    default: return EIO;
    }
}

class IoFailure : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        before_ = new Files(wholerun::small_shelf());
        testsupport::TempDir dir;
        wholerun::restore(dir.path(), *before_);
        const auto r = wholerun::run_in(dir.path(), kArgs, [] { faults::start({}); });
        trace_ = new std::vector<faults::Operation>(faults::trace());
        faults::stop();
        ASSERT_EQ(r.rc, 0) << r.out;
        after_ = new Files(wholerun::snapshot(dir.path()));
        wholerun::reset_state();
    }
    static void TearDownTestSuite() {
        delete before_;
        delete after_;
        delete trace_;
    }

    // Runs the build with `plan`; checks the outcome against the rules
    // above and returns false (after reporting why) when it breaks one.
    bool run_failing(const testsupport::TempDir& dir, const faults::Plan& plan, int& rc) {
        const faults::Operation& failed = (*trace_)[plan.fail_at - 1];
        const std::string what = std::string(faults::op_name(failed.op)) + " " + failed.name +
                                 " (operation " + std::to_string(plan.fail_at) + ", errno " +
                                 std::to_string(plan.error) +
                                 (plan.short_transfer ? ", half moved" : "") + ")";
        wholerun::restore(dir.path(), *before_);
        const auto r = wholerun::run_in(dir.path(), kArgs, [&] { faults::start(plan); });
        rc = r.rc;
        const uint64_t failures = faults::failures();
        faults::stop();
        const Files now = wholerun::snapshot(dir.path());
        // A failed run ends with the files it had open still open (the
        // process would end there); close them before the folder is
        // restored, which Windows refuses for an open file.
        wholerun::reset_state();
        const bool ok = r.rc == 0 ? succeeded(now, failed, what) : failed_cleanly(r, now, what);
        EXPECT_EQ(failures, 1u) << what << ": the run did not reach the failing operation";
        return ok && failures == 1;
    }

    // The updated bookshelf records the date and time of its run: runs are
    // compared without them.
    static std::string without_run_time(const std::string& name, std::string bytes) {
        if (name != "SHELF.BKS") return bytes;
        const size_t at = bytes.find("BKIDATETIME=");
        if (at != std::string::npos) bytes.erase(at, bytes.find('\n', at) - at);
        return bytes;
    }

    // The new backup of the bookshelf under one name whatever digit it
    // took: a name the system could not tell about is passed over.
    static Files backup_as_one(Files files) {
        for (char digit = '0'; digit <= '9'; ++digit) {
            const std::string name = std::string("SHELF.BK") + digit;
            const auto it = files.find(name);
            if (it == files.end() || before_->count(name)) continue;
            files["SHELF.BK?"] = std::move(it->second);
            files.erase(it);
        }
        return files;
    }

    static bool succeeded(const Files& run, const faults::Operation& failed, const std::string& what) {
        bool ok = true;
        const Files now = backup_as_one(run);
        const Files after = backup_as_one(*after_);
        for (const auto& [name, bytes] : after) {
            const auto it = now.find(name);
            if (it == now.end() || without_run_time(name, it->second) != without_run_time(name, bytes)) {
                ADD_FAILURE() << what << ": ended with 0, but " << name
                              << (it == now.end() ? " is missing" : " differs from a good run's");
                ok = false;
            }
        }
        for (const auto& [name, bytes] : now) {
            // A work file whose removal failed may stay.
            // (The run names it with the platform's separators.)
            std::string failed_name = failed.name;
            std::replace(failed_name.begin(), failed_name.end(), '\\', '/');
            const bool kept_work_file = failed.op == Op::remove && failed_name == name;
            if (!after.count(name) && !kept_work_file) {
                ADD_FAILURE() << what << ": ended with 0, but left " << name;
                ok = false;
            }
        }
        if (ok) {
            const std::string& index = now.at("SHELF.BKI");
            const auto read = bkidump::read_index(std::vector<uint8_t>(index.begin(), index.end()));
            if (!read.faults.empty()) {
                ADD_FAILURE() << what << ": index does not verify: " << read.faults.front();
                ok = false;
            }
        }
        return ok;
    }

    static bool failed_cleanly(const testsupport::RunResult& r, const Files& now,
                               const std::string& what) {
        bool ok = true;
        if (r.rc != 1 || !wholerun::is_numbered_message(wholerun::last_line(r.out))) {
            ADD_FAILURE() << what << ": ended with " << r.rc << " and\n" << r.out;
            ok = false;
        }
        for (const auto& [name, bytes] : now) {
            const auto it = before_->find(name);
            if (it == before_->end()) {
                ADD_FAILURE() << what << ": failed run left " << name;
                ok = false;
            } else if (it->second != bytes) {
                ADD_FAILURE() << what << ": failed run changed " << name;
                ok = false;
            }
        }
        for (const auto& [name, bytes] : *before_) {
            if (!now.count(name)) {
                ADD_FAILURE() << what << ": failed run lost " << name;
                ok = false;
            }
        }
        return ok;
    }

    static Files* before_;
    static Files* after_;
    static std::vector<faults::Operation>* trace_;
};

Files* IoFailure::before_ = nullptr;
Files* IoFailure::after_ = nullptr;
std::vector<faults::Operation>* IoFailure::trace_ = nullptr;

// The reference run is the one the sweeps compare with: it must itself be
// a complete build that reads, writes, spills and cleans up.
TEST_F(IoFailure, ReferenceRunUsesEveryKindOfOperation) {
    ASSERT_NE(trace_, nullptr);
    std::map<Op, int> kinds;
    for (const auto& op : *trace_) ++kinds[op.op];
    for (Op op : {Op::open, Op::create, Op::read, Op::write, Op::seek, Op::flush, Op::close,
                  Op::rename, Op::remove, Op::search})
        EXPECT_GT(kinds[op], 0) << faults::op_name(op);
    EXPECT_TRUE(after_->count("SHELF.BK1"));
    bool spilled = false;
    for (const auto& op : *trace_) spilled |= op.name.find(".SCM") != std::string::npos;
    EXPECT_TRUE(spilled) << "no spill file: KVTVBUFF= too large for the shelf";
    std::printf("reference run: %zu file operations\n", trace_->size());
}

TEST_F(IoFailure, EachOperationFailingInTurn) {
    testsupport::TempDir dir;
    uint64_t good = 0, failed = 0, broken = 0;
    for (uint64_t n = 1; n <= trace_->size(); ++n) {
        const faults::Plan plan{n, disk_error((*trace_)[n - 1].op, n), false, false};
        int rc = 0;
        if (!run_failing(dir, plan, rc)) ++broken;
        (rc == 0 ? good : failed) += 1;
    }
    wholerun::reset_state();
    std::printf("%zu runs: %llu completed, %llu failed cleanly, %llu broke a rule\n", trace_->size(),
                static_cast<unsigned long long>(good), static_cast<unsigned long long>(failed),
                static_cast<unsigned long long>(broken));
    EXPECT_EQ(broken, 0u);
}

// Reads and writes that move half their bytes before the error.
TEST_F(IoFailure, EachReadOrWriteCutShort) {
    testsupport::TempDir dir;
    uint64_t runs = 0, broken = 0;
    for (uint64_t n = 1; n <= trace_->size(); ++n) {
        const Op op = (*trace_)[n - 1].op;
        if (op != Op::read && op != Op::write) continue;
        ++runs;
        int rc = 0;
        if (!run_failing(dir, faults::Plan{n, op == Op::write ? ENOSPC : EIO, true, false}, rc))
            ++broken;
    }
    wholerun::reset_state();
    std::printf("%llu short transfers, %llu broke a rule\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(broken));
    EXPECT_EQ(broken, 0u);
}

}  // namespace
