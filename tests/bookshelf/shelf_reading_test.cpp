// The bookshelf as the build will read it: the book list from the bookshelf
// reader, the bookshelf object over that list, and every selected book opened
// with its bookshelf date and walked topic by topic.  Checks that the reader
// and the object agree on which books are selected and where their files are.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/bookshelf_object.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "bookshelf/bookshelf_list.h"
#include "support/test_support.h"

namespace {

using testsupport::run_captured;
using testsupport::TempDir;
using testsupport::write_file;

struct Book {
    const char* doc;   // SH value and CDOCNUM=
    const char* name;  // BKNAME= (in capitals, as bookshelves name files)
    // The tests expect a book marked "I" to be selected and one marked "N" to stay on the list
    // with an empty file name.
    const char* flag;
    const char* source;  // bookc source after the catalog lines
};

// Order matters: shelf topic n is checked against kBooks[n - 1]. The unselected book sits in the
// middle, so an index that slips by one shows up, and the third has two topics, so the walk has to
// go past the first.
const Book kBooks[] = {
    {"TQ-1", "ALPHA", "I", ".date 01/02/26\n.time 10:00:00\n.topic\nST First\n one two three\n"},
    {"TQ-2", "BETA", "N", ".date 02/03/26\n.time 11:00:00\n.topic\n four\n"},
    {"TQ-3", "GAMMA", "I",
     ".codepage 351\n.date 03/04/26\n.time 12:00:00\n.topic\n five.\n.topic\nSI six\n seven\n"},
};

// Lower-case copy of a name: the files on disk are spelled in small letters.
std::string lower(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class ShelfReading : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::reset_run_state();
        // BKIBOOKS=0 disagrees with the three groups appended below, yet the tests expect all
        // three books to be listed.
        std::string shelf = "BKSTITLE=Three books\nBKSINDEX=THREE\nBKSLEXIS=\nBKIBOOKS=0\n"
                            "BKSDEFQUAL=BOOKS\n";
        std::filesystem::create_directory(dir_.file("books"));
        for (const Book& b : kBooks) {
            const bookc::CompiledBook book =
                bookc::compile_book_full(std::string("CDOCNUM=") + b.doc + "\n" + b.source);
            write_file(dir_.file("books/" + lower(b.name) + ".boo"), book.bytes);
            // The stamp comes from the compiled book itself, so each entry starts out matching its
            // file. The name stays in capitals while the file was written in small letters, so
            // finding it depends on a lookup that ignores case.
            shelf += std::string("SH ") + b.doc + "\nBKNAME=" + b.name +
                     "\nBKDATETIME=" + book.date + " " + book.time + "\nBKFLAG=" + b.flag + "\n";
            // Pushed in kBooks order, so lines_[n - 1] is the line count expected when shelf topic
            // n is opened and walked.
            lines_.push_back(book.book_lines.size());
        }
        write_file(dir_.file("THREE.BKS"), shelf);
    }
    void TearDown() override {
        // A run that ends early, as in the refused-book test, never reaches its own SC_sclose, so
        // a pool still open is closed here before the state is reset.
        if (SCgtoken) SC_sclose(SCgtoken);
        SCreset();
    }
    TempDir dir_;
    std::vector<size_t> lines_;
};

TEST_F(ShelfReading, ListObjectAndBooksAgree) {
    int32_t nfiles = 0, indexed = 0;
    // Given in small letters and without an extension, although the file on disk is THREE.BKS.
    std::string bks = dir_.file("three"), wq, outbki;
    BookList list;
    auto r = run_captured([&] { list = booklist(nfiles, indexed, bks, dir_.path(), wq, outbki); });
    ASSERT_EQ(r.rc, 0) << r.out;
    // Two entries come before the books, so three books give 5 and the book of shelf topic t is at
    // list[t + 1]: ALPHA at 2, BETA at 3, GAMMA at 4.
    ASSERT_EQ(nfiles, 5);
    EXPECT_EQ(indexed, 2);
    using testsupport::comparable_path;
    EXPECT_EQ(comparable_path(list[2].file_name), comparable_path(dir_.file("books/alpha.boo")));
    EXPECT_EQ(list[3].file_name, "");
    EXPECT_EQ(comparable_path(list[4].file_name), comparable_path(dir_.file("books/gamma.boo")));

    r = run_captured([&] {
        void* pool = nullptr;
        ASSERT_EQ(SC_sopen(2048, &pool), 0);
        SC0S* shelf = nullptr;
        ASSERT_EQ(SC_xopen(pool, nfiles, list, 850, &shelf), 0);
        EXPECT_EQ(shelf->bks_slct, 2);
        for (int32_t topic = 1; topic <= 3; ++topic) {
            // SC_loctopic takes no object and works on the active one. The previous pass may have
            // opened and closed a book, so the shelf must be made active again.
            SC_setactive(shelf);
            ASSERT_EQ(SC_loctopic(topic), 0);
            char doc[256], name[16], file[64];
            ASSERT_EQ(SCgetadid(doc, name, file), 0);
            // The document number comes back with a blank in front, for example " TQ-1".
            EXPECT_EQ(std::string(doc), std::string(" ") + kBooks[topic - 1].doc);
            EXPECT_EQ(std::string(name), kBooks[topic - 1].name);
            const bool selected = SC_selected(topic) == 1;
            EXPECT_EQ(selected, !list[topic + 1].file_name.empty()) << topic;
            if (!selected) continue;

            const char* pair[2] = {list[topic + 1].file_name.c_str(),
                                   list[topic + 1].date_time.c_str()};
            SC0S* book = nullptr;
            ASSERT_EQ(SC_bopen(pool, pair, 850, &book), 0);
            ASSERT_EQ(SC_loctopic(0), 0);
            char value[256];
            ASSERT_EQ(SC_getctl("CDOCNUM=", value), 0);
            EXPECT_EQ(std::string(value), kBooks[topic - 1].doc);
            size_t lines = 0;
            uint8_t text[256];
            // Topic 0 is walked too, and SCtpmax is included, because the expected count covers
            // every line of the book. A nonzero return from SCgetxlin ends a topic.
            for (int32_t t = 0; t <= SCtpmax; ++t) {
                ASSERT_EQ(SC_loctopic(t), 0);
                while (SCgetxlin(text, 0) == 0) ++lines;
            }
            EXPECT_EQ(lines, lines_[topic - 1]) << topic;
            SC_close();
        }
        // SC_close takes no argument, so the shelf has to be active before it is closed; the pool
        // goes last, after everything opened from it.
        SC_setactive(shelf);
        SC_close();
        SC_sclose(pool);
    });
    EXPECT_EQ(r.rc, 0) << r.out;
}

TEST_F(ShelfReading, ABookWhoseStampDiffersFromItsShelfEntryIsRefused) {
    int32_t nfiles = 0, indexed = 0;
    std::string bks = dir_.file("THREE.BKS"), wq, outbki;
    BookList list;
    run_captured([&] { list = booklist(nfiles, indexed, bks, dir_.path(), wq, outbki); });
    // One second later than the 10:00:00 compiled into ALPHA; only the list in memory changes, not
    // the shelf file.
    list[2].date_time = "01/02/26 10:00:01";
    const auto r = run_captured([&] {
        void* pool = nullptr;
        SC_sopen(2048, &pool);
        const char* pair[2] = {list[2].file_name.c_str(), list[2].date_time.c_str()};
        SC0S* book = nullptr;
        // The mismatch ends the run here with return code 1, which run_captured hands back; the
        // pool stays open until TearDown.
        SC_bopen(pool, pair, 850, &book);
    });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0063: The date and time of " + list[2].file_name +
                         " does not match its BookShelf entry (BKDATETIME).\n");
}

}  // namespace
