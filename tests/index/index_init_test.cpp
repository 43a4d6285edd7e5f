// Beginning an index build: every bookshelf check with its message, the
// provisional header block, the catalog source's first records and the
// shared state after bki_init, and the build's date and time.
#include "index/index_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "core/byte_order.h"
#include "core/switches.h"
#include "index/build_state.h"
#include "index_fixture.h"
#include "storage/work_storage.h"

using testsupport::run_captured;

namespace {

// The bookshelf checks and header records don't depend on book text, so one small topic serves
// each shelf entry of these tests.
const std::string kBook = "CDOCNUM=D1\nCTITLE=Bees\n.topic\n Bees fly.\n";

// Calls begin() only after write_shelf(), since the build needs the bookshelf on disk and its book
// list; the fixture's reset_library() then releases the pools that begin() opens.
class InitTest : public indextest::IndexTest {
   protected:
    // Opens the two pools as the build driver does, then begins the build.
    void begin(BuildState& st, BookList& list) {
        // bki_part is read here, so a test that wants a given number of parts must set it before
        // calling begin().
        SX_sopen(bki_part, 4096, "");
        SC_sopen(128, &st.Bsession);
        // list.size() counts the two entries write_shelf() puts ahead of the books (the bookshelf
        // and an empty pair), so a shelf of one book passes 3.
        bki_init(st, static_cast<int32_t>(list.size()), list, dir.path() + "/",
                 dir.file("SHELF.BKI"), date_time, "SHELF", "LEX");
    }

    // Files of the folder whose names the build did not choose: a
    // temporary index left behind.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            if (n.rfind("KVT", 0) == 0) out.push_back(n);
        }
        return out;
    }

    // Filled by bki_init; 17 characters such as "03/05/26 07:08:09", with the date at 0 and the
    // time at 9.
    std::string date_time;
};

TEST_F(InitTest, BookshelfChecksEndTheRunWithTheirMessages) {
    const std::string title = "BKSTITLE=T\n", index = "BKSINDEX=I\n", lexis = "BKSLEXIS=L\n",
                      books = "BKIBOOKS=1\n";
    // An empty `out` means the run must succeed, and an empty `header` means the bookshelf file
    // must not exist. In the swapped case BKSINDEX= is present but stands ahead of BKSTITLE=, and
    // is still reported missing: the order of the records matters, not just their presence.
    const struct {
        const char* what;
        std::string header;
        bool selected;
        std::string out;
    } cases[] = {
        {"all records present", title + index + lexis + books, true, ""},
        {"BKSTITLE= missing", index + lexis + books, true,
         "KVT0037: Missing 'BKSTITLE=' record in BookShelf\n"},
        {"BKSINDEX= missing", title + lexis + books, true,
         "KVT0038: Missing 'BKSINDEX=' record in BookShelf\n"},
        {"BKSLEXIS= missing", title + index + books, true,
         "KVT0039: Missing 'BKSLEXIS=' record in BookShelf\n"},
        {"BKIBOOKS= missing", title + index + lexis, true,
         "KVT0040: Missing 'BKIBOOKS=' record in BookShelf\n"},
        {"BKSINDEX= before BKSTITLE= is passed", index + title + lexis + books, true,
         "KVT0038: Missing 'BKSINDEX=' record in BookShelf\n"},
        {"no book selected", title + index + lexis + books, false,
         "KVT0048: No selected Books to update\n"},
        {"no bookshelf file", "", true, "KVT0031: Unable to open BookShelf file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BookList list = write_shelf({{"D1", "BOOK1", kBook, c.selected}}, c.header);
        // write_shelf() creates the file even for an empty header, so it has to be removed
        // afterwards; list[0] names the bookshelf.
        if (c.header.empty()) std::filesystem::remove(list[0].file_name);
        {
            // This scope destroys the state before the folder is checked. It matters most for the
            // case that succeeds, where the build has begun but is never finished.
            BuildState st;
            const auto r = run_captured([&] { begin(st, list); });
            EXPECT_EQ(r.rc, c.out.empty() ? 0 : 1);
            EXPECT_EQ(r.out, c.out);
        }
        // A build that ends leaves no index file of its own behind.
        EXPECT_EQ(strays(), std::vector<std::string>{});
        EXPECT_FALSE(testsupport::file_exists(dir.file("SHELF.BKI")));
        // TearDown runs once per test, not per case, so the pools must be released here before the
        // next begin() opens them again.
        reset_library();
    }
}

// Code page 500 bytes of a host text, as the index stores it.
std::string cp500(const std::string& text) {
    return bookc::encode_text(text, 500);
}

TEST_F(InitTest, HeaderBlockCatalogRecordsAndSharedState) {
    // TESTBKI zeroes both date and time and overrides BKINEWDATE=, which replaces the date alone.
    // A date shorter than eight characters is padded with blanks: "1/2/03" becomes "1/2/03  ".
    const struct {
        const char* what;
        int32_t part;
        bool testbki;
        std::string extra;       // a further bookshelf header record
        std::string date, time;  // the index's, "" for the clock's
    } cases[] = {
        {"TESTBKI, one part", 1, true, "", "00/00/00", "00:00:00"},
        {"TESTBKI wins over BKINEWDATE=, eight parts", 8, true, "BKINEWDATE=12/31/99\n", "00/00/00",
         "00:00:00"},
        {"BKINEWDATE=", 8, false, "BKINEWDATE=12/31/99\n", "12/31/99", ""},
        {"a short BKINEWDATE=", 2, false, "BKINEWDATE=1/2/03\n", "1/2/03  ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bki_part = c.part;
        bki_test = c.testbki;
        // D2 is left unselected so that the counts differ: bks_slct must be 2, while pBKSENT has 3
        // entries, one per book on the shelf.
        BookList list = write_shelf(
            {{"D1", "BOOK1", kBook}, {"D2", "BOOK2", kBook, false}, {"D3", "BOOK3", kBook}},
            "BKSTITLE=Test shelf\nBKSINDEX=SHELF\nBKSLEXIS=LX\nBKIBOOKS=2\n" + c.extra);
        auto st = std::make_unique<BuildState>();
        begin(*st, list);

        // Block 1 on disk: the provisional header block, and nothing else.
        const std::string file = testsupport::read_file(st->bki.temp_name);
        // Fatal on a mismatch, because the comparisons below read up to byte 4095.
        ASSERT_EQ(file.size(), 4096u);
        EXPECT_EQ(std::memcmp(file.data(), st->bki.header, 4096), 0);
        for (int i = 0; i < 128; ++i) {
            EXPECT_EQ(static_cast<uint8_t>(file[i]), i == 27 ? 1 : 0) << i;
        }
        // The pattern appears where hfree points, at 128, and again in the last eight bytes, 4088
        // to 4095.
        EXPECT_EQ(file.substr(128, 8), "\xBA\xBE\xFA\xCE\xBA\xBE\xFA\xCE");
        EXPECT_EQ(file.substr(4088), "\xBA\xBE\xFA\xCE\xBA\xBE\xFA\xCE");
        EXPECT_EQ(st->bki.hfree, 128);
        EXPECT_EQ(st->bki.hsave, 40);
        EXPECT_FALSE(testsupport::file_exists(dir.file("SHELF.BKI")));

        // The build's date and time.
        const std::string cdate(reinterpret_cast<const char*>(st->bki.cdate), 8);
        const std::string ctime(reinterpret_cast<const char*>(st->bki.ctime), 8);
        // The clock's value is taken from date_time of the same run, so a second ticking over
        // cannot fail the test; substr(9) skips the blank at index 8.
        EXPECT_EQ(cdate, cp500(c.date.empty() ? date_time.substr(0, 8) : c.date));
        EXPECT_EQ(ctime, cp500(c.time.empty() ? date_time.substr(9) : c.time));
        EXPECT_EQ(date_time.size(), 17u);

        // The catalog source's index records, each ended by 0D 0A.
        EXPECT_EQ(st->catbook_filename, dir.file("EXJTMP00.CAT"));
        // Only the text is in code page 500; the line ends stay 0D 0A, and cdate and ctime are
        // already encoded. BKILEXIS= shows the LEX passed by begin(), not the shelf's BKSLEXIS=LX,
        // whereas the title comes from the shelf.
        EXPECT_EQ(testsupport::read_file(st->catbook_filename),
                  cp500("BKINDEX=SHELF") + "\r\n" + cp500("BKITITLE=Test shelf") + "\r\n" +
                      cp500("BKIDATETIME=") + cdate + cp500(" ") + ctime + "\r\n" +
                      cp500("BKILEXIS=LEX") + "\r\n");

        // Shared state.
        EXPECT_EQ(st->bks_slct, 2);
        EXPECT_EQ(st->bki_books, 2);
        ASSERT_EQ(st->pBKSENT.size(), 3u);
        for (const BKSENT& e : st->pBKSENT) EXPECT_EQ(e.bttl + e.si + e.st + e.txt, 0u);
        EXPECT_EQ(std::memcmp(st->xin, SCmapin, 256), 0);
        EXPECT_EQ(st->xin[static_cast<uint8_t>('A')], 0xC1);
        EXPECT_NE(st->mwca.cur_blk, 0);
        EXPECT_EQ(st->mwca.num + st->mwca.numlem + st->mwca.free, 0u);
        // No word has been added yet, so the chain's first pointer carries the head mark and block
        // 0.
        EXPECT_EQ(ldp(st->mwca.frst).offstat, kMwcHead);
        EXPECT_EQ(ldp(st->mwca.frst).blk, 0);
        // Goes through the whole table, not just the parts in use: with 2 parts, entries 0 and 1
        // have a block and an address, and the rest stay zero and null.
        for (size_t p = 0; p < st->MPT.size(); ++p) {
            const bool used = static_cast<int32_t>(p) < c.part;
            EXPECT_EQ(st->MPT[p].current_blk, used ? 1 : 0) << p;
            EXPECT_EQ(st->MPT[p].part_addr != nullptr, used) << p;
            EXPECT_EQ(st->MPT[p].current_offset, 0) << p;
        }
        // The state goes before the library and storage it was built on are reset.
        st.reset();
        reset_library();
    }
}

TEST(BuildDate, DateAndTimeForTheIndexAndTheBookshelf) {
    testsupport::reset_run_state();
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so 126 and 2 give March 2026, printed as
    // 03 and 26.
    t.tm_year = 126;
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    std::tm y2001 = t;
    // 101 is 2001, which checks that the year keeps its leading zero: "01".
    y2001.tm_year = 101;
    // date_time follows the clock in each case, even where BKINEWDATE= or TESTBKI changes the
    // index's own date. `now` is a reference, so t and y2001 must outlive the table.
    const struct {
        const char* what;
        const std::tm& now;
        bool testbki;
        const char* newdate;
        const char* date;
        const char* time;
        const char* date_time;
    } cases[] = {
        {"clock", t, false, nullptr, "03/05/26", "07:08:09", "03/05/26 07:08:09"},
        {"2001", y2001, false, nullptr, "03/05/01", "07:08:09", "03/05/01 07:08:09"},
        {"BKINEWDATE=", t, false, "12/31/99", "12/31/99", "07:08:09", "03/05/26 07:08:09"},
        {"TESTBKI", t, true, "12/31/99", "00/00/00", "00:00:00", "03/05/26 07:08:09"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bki_test = c.testbki;
        BuildState st;
        st.bki_nwdt = c.newdate != nullptr;
        // Nine bytes: eight characters and the terminating zero.
        if (c.newdate) std::memcpy(st.bki_date, c.newdate, 9);
        // These hold exactly eight code page 500 bytes with no terminator, hence the explicit
        // lengths below.
        uint8_t ldate[8], ltime[8];
        std::string date_time;
        bksdate(st, ldate, ltime, date_time, &c.now);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ldate), 8), cp500(c.date));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(ltime), 8), cp500(c.time));
        EXPECT_EQ(date_time, c.date_time);
    }
    // The last case leaves this global set, and a plain TEST has no fixture to clear it for the
    // tests that follow.
    bki_test = 0;
}

}  // namespace
