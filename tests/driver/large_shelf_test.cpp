// Whole runs over bookshelves of a thousand small books: every
// book's addendum entry is held in the book buffer pool for the whole
// build, and with many distinct words the catalog's vocabulary outgrows the
// root in the header.  The catalog is read back completely, by the tests'
// own decoder and by the index inspector: every book's records and document
// number; every catalog word through the book access library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "catalog/catalog_fixture.h"
#include "driver/run_sequence.h"
#include "generated_shelf.h"
#include "support/test_support.h"

namespace {

class LargeShelf : public testing::Test {
   protected:
    void SetUp() override {
        testsupport::reset_run_state();
        saved_cwd_ = std::filesystem::current_path();
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd_);
        testsupport::reset_run_state();
    }
    std::filesystem::path saved_cwd_;
};

// Builds the index of `count` generated books, each naming `part_numbers`
// numbers of its own, and reads it back completely.
void build_and_read_back(const std::filesystem::path& cwd, int count, int part_numbers,
                         bool index_blocks) {
    testsupport::TempDir dir;
    const std::vector<genshelf::Book> books = genshelf::make_books(count, 2026, part_numbers);
    genshelf::write_shelf(dir.path(), books);
    std::filesystem::current_path(dir.path());
    std::vector<std::string> args = {"Taviq32", "SHELF.BKS", "SHELF.BKI", "KVTWORK=.", "TESTBKI"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = -1;
    const auto run = testsupport::run_captured(
        [&] { rc = taviq_main(static_cast<int>(args.size()), argv.data()); });
    std::filesystem::current_path(cwd);
    ASSERT_EQ(rc, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);

    const std::string index = dir.file("SHELF.BKI");
    EXPECT_EQ(genshelf::read_back(index, books), std::vector<std::string>{});

    cattest::Catalog c = cattest::read_catalog(testsupport::read_file(index));
    EXPECT_EQ(!c.iblocks.empty(), index_blocks);
    // The index-level records as the catalog holds them, then every book's
    // records.
    cattest::Source expected;
    const std::vector<cattest::Bytes> texts = c.texts();
    ASSERT_GE(texts.size(), 4u);
    for (size_t i = 0; i < 4; ++i) expected.add(texts[i]);
    for (const genshelf::Book& b : books) {
        for (const std::string& r : genshelf::catalog_records(b)) expected.add(cattest::cp500(r));
    }
    cattest::check_catalog(c, expected, c.hfblk - 1);
    EXPECT_EQ(c.tpmax, count);
    cattest::check_through_library(c, dir.file("CATALOG.BOO"));
    cattest::check_with_inspector(c);
}

TEST_F(LargeShelf, AThousandSmallBooksBuildAndReadBack) {
    struct Case {
        int part_numbers;   // distinct words each book adds to the catalog
        bool index_blocks;  // the catalog's root leads through index blocks
    };
    for (const Case& k : {Case{0, false}, Case{16, true}}) {
        SCOPED_TRACE(k.part_numbers);
        build_and_read_back(saved_cwd_, 1000, k.part_numbers, k.index_blocks);
    }
}

// A few seconds natively, about half a minute under the sanitizers.
TEST_F(LargeShelf, FiveThousandSmallBooksBuildAndReadBack) {
    build_and_read_back(saved_cwd_, 5000, 0, true);
}

}  // namespace
