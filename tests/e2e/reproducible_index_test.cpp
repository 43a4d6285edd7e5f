// With TESTBKI an index depends on its input alone: the same bookshelf
// gives the same bytes whatever the number of work storage parts (PART=)
// and however much work storage the run has (KVTVBUFF=), down to the
// smallest amount that works, where the build pages its tables out to
// spill files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

class ReproducibleIndex : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        // Books large enough that their tables outgrow the smallest work
        // storage; written once, copied for every build.
        shelf_dir_ = new testsupport::TempDir;
        e2e::write_shelf(shelf_dir_->path(), e2e::generated_shelf(31, 60));
    }
    static void TearDownTestSuite() {
        delete shelf_dir_;
        shelf_dir_ = nullptr;
    }

    // Builds the index in a fresh copy of the shelf with `options` added
    // to the command line; `index` gets its bytes (empty when the build
    // failed), `spill_files` the spill files it left that hold data.
    e2e::ProgramRun build(const std::vector<std::string>& options, std::string& index,
                          std::vector<std::string>* spill_files = nullptr) {
        const testsupport::TempDir dir;
        for (const std::string& f : e2e::files_in(shelf_dir_->path()))
            std::filesystem::copy_file(shelf_dir_->file(f), dir.file(f));
        std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI"};
        args.insert(args.end(), options.begin(), options.end());
        const e2e::ProgramRun run = e2e::run_program(dir.path(), "Taviq32", args);
        index = run.rc == 0 ? testsupport::read_file(dir.file("SHELF.BKI")) : "";
        if (spill_files)
            for (const std::string& f : e2e::files_in(dir.path()))
                if (f.size() > 4 && f.compare(f.size() - 4, 4, ".SCM") == 0 &&
                    !testsupport::read_file(dir.file(f)).empty())
                    spill_files->push_back(f);
        return run;
    }

    const std::string& reference() {
        if (reference_.empty()) {
            const e2e::ProgramRun run = build({}, reference_);
            EXPECT_EQ(run.rc, 0) << run.out;
            EXPECT_GT(reference_.size(), 4 * 4096u);
        }
        return reference_;
    }

    static testsupport::TempDir* shelf_dir_;
    std::string reference_;
};

testsupport::TempDir* ReproducibleIndex::shelf_dir_ = nullptr;

TEST_F(ReproducibleIndex, SameIndexForEveryPartCountAndStorageSize) {
    const std::string& want = reference();
    ASSERT_FALSE(want.empty());
    std::vector<std::vector<std::string>> option_sets;
    for (int part = 1; part <= 8; ++part) option_sets.push_back({"PART=" + std::to_string(part)});
    for (const char* size : {"400", "1000", "24000", "262140", "1000000"})
        for (const char* part : {"PART=1", "PART=3", "PART=8"})
            option_sets.push_back({std::string("KVTVBUFF=") + size, part});
    for (const auto& options : option_sets) {
        std::string index;
        const e2e::ProgramRun run = build(options, index);
        ASSERT_EQ(run.rc, 0) << testing::PrintToString(options) << "\n" << run.out;
        EXPECT_TRUE(index == want) << testing::PrintToString(options)
                                   << ": the index differs from the one built with the defaults";
    }
}

// Below the smallest size that works, a build ends with message 60 and no
// index; the smallest size that works pages tables out to spill files and
// still gives the same index.  The size is searched by halving, between
// the smallest size work storage accepts (four times twice the parts plus
// one) and one that works.
TEST_F(ReproducibleIndex, SmallestWorkingStorageSpillsAndGivesTheSameIndex) {
    const std::string& want = reference();
    ASSERT_FALSE(want.empty());
    for (int part : {1, 8}) {
        const std::string parts = "PART=" + std::to_string(part);
        auto works = [&](int size) {
            std::string index;
            const e2e::ProgramRun run = build({parts, "KVTVBUFF=" + std::to_string(size)}, index);
            if (run.rc == 0) {
                EXPECT_TRUE(index == want) << parts << " KVTVBUFF=" << size
                                           << ": the index differs from the one built with "
                                              "the defaults";
                return true;
            }
            const std::vector<std::string> lines = e2e::lines_of(run.out);
            EXPECT_EQ(run.rc, 1) << parts << " KVTVBUFF=" << size;
            EXPECT_EQ(lines.empty() ? "" : lines.back(),
                      "KVT0060: Unable to continue processing. All virtual memory buffers are in "
                      "use.")
                << parts << " KVTVBUFF=" << size;
            return false;
        };
        int fails = 4 * (2 * part + 1) - 4, ok = 1000;
        ASSERT_TRUE(works(ok)) << parts;
        while (ok - fails > 4) {
            const int mid = (fails + ok) / 8 * 4;
            if (works(mid))
                ok = mid;
            else
                fails = mid;
        }
        std::string index;
        std::vector<std::string> spills;
        const e2e::ProgramRun run =
            build({parts, "KVTVBUFF=" + std::to_string(ok), "DEBUG"}, index, &spills);
        EXPECT_EQ(run.rc, 0);
        EXPECT_FALSE(spills.empty()) << parts << " KVTVBUFF=" << ok << " spilled nothing";
        EXPECT_TRUE(index == want) << parts << " KVTVBUFF=" << ok << " DEBUG";
    }
}

// With one part all location lists go to one store: here more than three times
// the blocks of the whole pool.  The store keeps what the pool cannot hold
// in its spill file (kept with DEBUG), and the index is the same as with a
// pool that holds everything.
TEST(ReproducibleLargeIndex, OnePartsListsOutgrowTheWholePool) {
    const testsupport::TempDir shelf;
    e2e::write_shelf(shelf.path(), e2e::generated_shelf(31, 1000));
    auto build = [&](const std::vector<std::string>& options, std::string& index, size_t& sm_records) {
        const testsupport::TempDir dir;
        for (const std::string& f : e2e::files_in(shelf.path()))
            std::filesystem::copy_file(shelf.file(f), dir.file(f));
        std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI", "DEBUG"};
        args.insert(args.end(), options.begin(), options.end());
        const e2e::ProgramRun run = e2e::run_program(dir.path(), "Taviq32", args);
        index = run.rc == 0 ? testsupport::read_file(dir.file("SHELF.BKI")) : "";
        sm_records = testsupport::read_file(dir.file("EXJTMP02.SCM")).size() / 4096;
        return run.rc;
    };
    std::string want;
    size_t records = 0;
    ASSERT_EQ(build({"PART=1", "KVTVBUFF=262140"}, want, records), 0);
    EXPECT_EQ(records, 0u);
    EXPECT_GT(want.size(), 90u * 4096);

    const size_t buffers = 30;
    std::string index;
    ASSERT_EQ(build({"PART=1", "KVTVBUFF=" + std::to_string(4 * buffers)}, index, records), 0);
    EXPECT_GT(records, 3 * buffers);
    EXPECT_TRUE(index == want) << "the index differs from the one built with the largest pool";
}

}  // namespace
