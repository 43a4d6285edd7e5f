// KVTBIMAI — whole runs over bookshelves of thousands of small books: every
// book's addendum entry is held in the book buffer pool for the whole
// build, and the catalog's vocabulary outgrows the root in the header.  The
// catalog is read back completely, by the tests' own decoder and by the
// index inspector: every book's records and document number; every catalog
// word through the book access library.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bkidump/index_reader.h"
#include "catalog/catalog_fixture.h"
#include "driver/run_sequence.h"
#include "generated_shelf.h"
#include "support/test_support.h"

namespace {

using cattest::cp500;

// The catalog records the build writes for `b`, in order.
std::vector<std::string> catalog_records(const genshelf::Book& b) {
    const std::string title = b.subtitle.empty() ? b.title : b.subtitle;
    std::vector<std::string> r = {
        "SH" + b.doc,
        "DOCNUM= " + b.doc,
        "ST  " + title,
        "BKNAME=" + b.name,
        std::string("BKDATETIME=") + genshelf::kDate + " " + genshelf::kTime,
        "CBASENUM=",
        "CDOCLEVEL=",
        "CSOURCE=",
        "CTITLE=" + b.title,
        "CSTITLE=" + b.subtitle,
        "CCOPYRIGHT=" + b.copyright,
        "CSECURITY=",
        "CRESMAT1=",
        "CRESMAT2=",
        "CRESMAT3=",
        "CVERSION=" + b.version,
        std::string("CDATE=") + genshelf::kDate,
        "CAUTHOR=" + b.author,
        "CALINE=" + (b.alines.empty() ? std::string() : b.alines[0]),
    };
    for (const std::string& a : b.alines) r.push_back("CALINE=" + a);
    return r;
}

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

TEST_F(LargeShelf, ThousandsOfSmallBooksBuildAndReadBack) {
    struct Case {
        int books;
        bool index_blocks;  // the catalog's root leads through index blocks
    };
    for (const Case& k : {Case{1000, false}, Case{5000, true}}) {
        SCOPED_TRACE(k.books);
        testsupport::TempDir dir;
        const std::vector<genshelf::Book> books = genshelf::make_books(k.books, 2026);
        genshelf::write_shelf(dir.path(), books);
        std::filesystem::current_path(dir.path());
        std::vector<std::string> args = {"Taviq32", "SHELF.BKS", "SHELF.BKI", "KVTWORK=.",
                                         "TESTBKI"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = -1;
        const auto run = testsupport::run_captured(
            [&] { rc = taviq_main(static_cast<int>(args.size()), argv.data()); });
        std::filesystem::current_path(saved_cwd_);
        ASSERT_EQ(rc, 0) << run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);

        cattest::Catalog c = cattest::read_catalog(testsupport::read_file(dir.file("SHELF.BKI")));
        EXPECT_EQ(!c.iblocks.empty(), k.index_blocks);
        // The index-level records as the catalog holds them, then every
        // book's records.
        cattest::Source expected;
        const std::vector<cattest::Bytes> texts = c.texts();
        ASSERT_GE(texts.size(), 4u);
        for (size_t i = 0; i < 4; ++i) expected.add(texts[i]);
        for (const genshelf::Book& b : books) {
            for (const std::string& r : catalog_records(b)) expected.add(cp500(r));
        }
        cattest::check_catalog(c, expected, c.hfblk - 1);
        EXPECT_EQ(c.tpmax, k.books);
        cattest::check_through_library(c, dir.file("CATALOG.BOO"));

        // The index inspector finds no fault anywhere in the index and reads
        // every book's records and document number back.
        const std::string bytes = testsupport::read_file(dir.file("SHELF.BKI"));
        const bkidump::Index ix =
            bkidump::read_index(std::vector<uint8_t>(bytes.begin(), bytes.end()));
        EXPECT_EQ(ix.faults, std::vector<std::string>{});
        cattest::check_with_inspector(c);
        ASSERT_EQ(ix.catalog.topics.size(), books.size() + 1);
        for (size_t t = 1; t <= books.size(); ++t) {
            const bkidump::CatalogTopic& topic = ix.catalog.topics[t];
            const std::vector<std::string> want = catalog_records(books[t - 1]);
            ASSERT_EQ(topic.lines.size(), want.size()) << "book " << t;
            for (size_t l = 0; l < want.size(); ++l) {
                EXPECT_EQ(topic.lines[l].text, cattest::expected_text(cp500(want[l])))
                    << "book " << t;
            }
            const bkidump::CatalogWord* doc = ix.catalog_word(topic.docnum_word);
            ASSERT_NE(doc, nullptr) << "book " << t;
            EXPECT_EQ(doc->text, cattest::lower500(cp500(books[t - 1].doc))) << "book " << t;
        }
    }
}

}  // namespace
