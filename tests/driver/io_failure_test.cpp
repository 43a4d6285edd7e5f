// A whole run of Taviq32 with each of its file operations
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
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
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

// One sweep: the reference run of `args` and the checks of every run made
// with one of its operations failing.
class Sweep {
  public:
    explicit Sweep(std::vector<std::string> args) : args_(std::move(args)) {
        before_ = wholerun::small_shelf();
        testsupport::TempDir dir;
        wholerun::restore(dir.path(), before_);
        const auto r = wholerun::run_in(dir.path(), args_, [] { faults::start({}); });
        trace_ = faults::trace();
        faults::stop();
        EXPECT_EQ(r.rc, 0) << r.out;
        after_ = wholerun::snapshot(dir.path());
        wholerun::reset_state();
    }

    const std::vector<faults::Operation>& trace() const { return trace_; }
    const Files& after() const { return after_; }

    // Runs the build with `plan`; checks the outcome against the rules
    // above and returns false (after reporting why) when it breaks one.
    bool run_failing(const testsupport::TempDir& dir, const faults::Plan& plan, int& rc) const {
        const faults::Operation& failed = trace_[plan.fail_at - 1];
        const std::string what = std::string(faults::op_name(failed.op)) + " " + failed.name +
                                 " (operation " + std::to_string(plan.fail_at) + ", errno " +
                                 std::to_string(plan.error) +
                                 (plan.short_transfer ? ", half moved" : "") + ")";
        wholerun::restore(dir.path(), before_);
        const auto r = wholerun::run_in(dir.path(), args_, [&] { faults::start(plan); });
        rc = r.rc;
        const uint64_t failures = faults::failures();
        faults::stop();
        const Files now = wholerun::snapshot(dir.path());
        // A failed run ends with the files it had open still open (the
        // process would end there); close them before the folder is
        // restored, which Windows refuses for an open file.
        wholerun::reset_state();
        const bool ok = r.rc == 0 ? succeeded(now, failed, what)
                                  : failed_cleanly(r, now, what) && says_why(r, plan, failed, what);
        EXPECT_EQ(failures, 1u) << what << ": the run did not reach the failing operation";
        return ok && failures == 1;
    }

  private:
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
    Files backup_as_one(Files files) const {
        for (char digit = '0'; digit <= '9'; ++digit) {
            const std::string name = std::string("SHELF.BK") + digit;
            const auto it = files.find(name);
            if (it == files.end() || before_.count(name)) continue;
            files["SHELF.BK?"] = std::move(it->second);
            files.erase(it);
        }
        return files;
    }

    bool succeeded(const Files& run, const faults::Operation& failed, const std::string& what) const {
        bool ok = true;
        const Files now = backup_as_one(run);
        const Files after = backup_as_one(after_);
        for (const auto& [name, bytes] : after) {
            const auto it = now.find(name);
            if (it == now.end() || without_run_time(name, it->second) != without_run_time(name, bytes)) {
                ADD_FAILURE() << what << ": ended with 0, but " << name
                              << (it == now.end() ? " is missing" : " differs from a good run's");
                ok = false;
            }
        }
        for (const auto& [name, bytes] : now) {
            // A work file (or the previous bookshelf kept aside without a
            // backup) whose removal failed may stay.  (The run names it
            // with the platform's separators.)
            std::string failed_name = failed.name;
            std::replace(failed_name.begin(), failed_name.end(), '\\', '/');
            if (failed_name.rfind("./", 0) == 0) failed_name.erase(0, 2);
            // The file aside has a name of its own in every run.
            const auto temporary = [](const std::string& n) {
                return n.rfind("KVT", 0) == 0 && n.find('/') == std::string::npos;
            };
            const bool kept_work_file =
                failed.op == Op::remove &&
                (failed_name == name || (temporary(failed_name) && temporary(name)));
            if (!after.count(name) && !kept_work_file) {
                ADD_FAILURE() << what << ": ended with 0, but left " << name;
                ok = false;
            }
        }
        if (ok) {
            const std::string& index = now.at("SHELF.BKI");
            const auto read = indexread::read_index(std::vector<uint8_t>(index.begin(), index.end()));
            if (!read.faults.empty()) {
                ADD_FAILURE() << what << ": index does not verify: " << read.faults.front();
                ok = false;
            }
        }
        return ok;
    }

    bool failed_cleanly(const testsupport::RunResult& r, const Files& now,
                        const std::string& what) const {
        bool ok = true;
        if (r.rc != 1 || !wholerun::is_numbered_message(wholerun::last_line(r.out))) {
            ADD_FAILURE() << what << ": ended with " << r.rc << " and\n" << r.out;
            ok = false;
        }
        for (const auto& [name, bytes] : now) {
            const auto it = before_.find(name);
            if (it == before_.end()) {
                ADD_FAILURE() << what << ": failed run left " << name;
                ok = false;
            } else if (it->second != bytes) {
                ADD_FAILURE() << what << ": failed run changed " << name;
                ok = false;
            }
        }
        for (const auto& [name, bytes] : before_) {
            if (!now.count(name)) {
                ADD_FAILURE() << what << ": failed run lost " << name;
                ok = false;
            }
        }
        return ok;
    }

    // A run ended by a failed call says on standard error which file it
    // was and the system's reason.
    // (A temporary file is named for the file it is written for.)
    static bool says_why(const testsupport::RunResult& r, const faults::Plan& plan,
                         const faults::Operation& failed, const std::string& what) {
        const std::string reason = std::strerror(plan.error);
        std::string file = failed.name.substr(failed.name.find_last_of("\\/") + 1);
        if (file.rfind("KVT", 0) == 0) file = "SHELF.BK";
        if (r.err.rfind("Taviq32: ", 0) != 0 || r.err.find(": " + reason) == std::string::npos ||
            r.err.find(file) == std::string::npos) {
            ADD_FAILURE() << what << ": standard error does not say why:\n" << r.err;
            return false;
        }
        return true;
    }

    std::vector<std::string> args_;
    Files before_;
    Files after_;
    std::vector<faults::Operation> trace_;
};

class IoFailure : public testing::Test {
  protected:
    static void SetUpTestSuite() { sweep_ = new Sweep(kArgs); }
    static void TearDownTestSuite() {
        delete sweep_;
        sweep_ = nullptr;
    }
    static Sweep* sweep_;
};

Sweep* IoFailure::sweep_ = nullptr;

// The reference run is the one the sweeps compare with: it must itself be
// a complete build that reads, writes, spills and cleans up.
TEST_F(IoFailure, ReferenceRunUsesEveryKindOfOperation) {
    ASSERT_NE(sweep_, nullptr);
    const std::vector<faults::Operation>* trace_ = &sweep_->trace();
    std::map<Op, int> kinds;
    for (const auto& op : *trace_) ++kinds[op.op];
    for (Op op : {Op::open, Op::create, Op::read, Op::write, Op::seek, Op::flush, Op::close,
                  Op::rename, Op::remove, Op::search})
        EXPECT_GT(kinds[op], 0) << faults::op_name(op);
    EXPECT_TRUE(sweep_->after().count("SHELF.BK1"));
    bool spilled = false;
    for (const auto& op : *trace_) spilled |= op.name.find(".SCM") != std::string::npos;
    EXPECT_TRUE(spilled) << "no spill file: KVTVBUFF= too large for the shelf";
    std::printf("reference run: %zu file operations\n", trace_->size());
}

TEST_F(IoFailure, EachOperationFailingInTurn) {
    const std::vector<faults::Operation>* trace_ = &sweep_->trace();
    testsupport::TempDir dir;
    uint64_t good = 0, failed = 0, broken = 0;
    for (uint64_t n = 1; n <= trace_->size(); ++n) {
        const faults::Plan plan{n, disk_error((*trace_)[n - 1].op, n), false, false};
        int rc = 0;
        if (!sweep_->run_failing(dir, plan, rc)) ++broken;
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
    const std::vector<faults::Operation>* trace_ = &sweep_->trace();
    testsupport::TempDir dir;
    uint64_t runs = 0, broken = 0;
    for (uint64_t n = 1; n <= trace_->size(); ++n) {
        const Op op = (*trace_)[n - 1].op;
        if (op != Op::read && op != Op::write) continue;
        ++runs;
        int rc = 0;
        if (!sweep_->run_failing(dir, faults::Plan{n, op == Op::write ? ENOSPC : EIO, true, false}, rc))
            ++broken;
    }
    wholerun::reset_state();
    std::printf("%llu short transfers, %llu broke a rule\n", static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(broken));
    EXPECT_EQ(broken, 0u);
}

// Without a backup the previous bookshelf is kept aside under a name of
// its own until the new one and the index are in place: every failing
// operation from the end of the build on leaves both as they were.
TEST(IoFailureWithoutBackup, EachUpdateOperationFailingInTurn) {
    std::vector<std::string> args = kArgs;
    args.push_back("KVTBKSBACKUP=NO");
    const Sweep sweep(args);
    const auto& trace = sweep.trace();
    EXPECT_FALSE(sweep.after().count("SHELF.BK1"));
    // The update's operations: those after the last one on a work file.
    size_t first = 0;
    for (size_t n = 0; n < trace.size(); ++n)
        if (trace[n].name.find("EXJTMP") != std::string::npos) first = n + 1;
    ASSERT_GT(first, 0u);
    ASSERT_LT(first, trace.size());
    testsupport::TempDir dir;
    uint64_t runs = 0, broken = 0;
    for (uint64_t n = first + 1; n <= trace.size(); ++n) {
        ++runs;
        int rc = 0;
        if (!sweep.run_failing(dir, faults::Plan{n, disk_error(trace[n - 1].op, n), false, false}, rc))
            ++broken;
    }
    wholerun::reset_state();
    std::printf("%llu update operations failed in turn, %llu broke a rule\n",
                static_cast<unsigned long long>(runs), static_cast<unsigned long long>(broken));
    EXPECT_EQ(broken, 0u);
}

}  // namespace
