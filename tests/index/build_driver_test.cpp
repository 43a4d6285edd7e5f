// The index build driver over bookc books: the book loop over selected
// books with its progress messages and timing log, the catalog source file
// line by line, the document number check, DEBUG and the catalog work
// file, the final header, and failed builds that leave an earlier index as
// it was.  The phases after the book loop are stand-ins here that do what
// the driver relies on (append blocks, finish the header block).
#include "index/build_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/messages.h"
#include "core/switches.h"
#include "index/book_text_reader.h"
#include "index/build_state.h"
#include "index_fixture.h"
#include "indexfile/index_file.h"

using testsupport::run_captured;

namespace {

// ---- Stand-in phases ----

std::string g_catalog_source;  // the catalog source as the catalog phase found it
bool g_catalog_fails = false;

// Opens the book, writes its catalog records and closes it, as the book
// word extraction does around its own work.
int read_book(BuildState& st, BookListEntry& entry) {
    const char* pair[2] = {entry.file_name.c_str(), entry.date_time.c_str()};
    SC0S* book = nullptr;
    SC_bopen(st.Bsession, pair, st.bks_code_page, &book);
    catdata(st, st.catbook_filename, book);
    exjstat(st.bki_timelog, "EXJMWC  ", "", "", 0);
    SC_close();
    return 0;
}

// Appends one section block behind the header block.
void append_block(BuildState& st) {
    std::vector<uint8_t> block(kIndexBlockSize, 0x5A);
    std::fseek(st.bki.file, 0, SEEK_END);
    std::fwrite(block.data(), 1, block.size(), st.bki.file);
    st.bki.set_blocks(static_cast<uint16_t>(st.bki.blocks() + 1));
}
int no_section(BuildState&) {
    return 0;
}

void catalog(const std::string& catbook_file, IndexFile& bki) {
    g_catalog_source = testsupport::read_file(catbook_file);
    if (g_catalog_fails) SC_error(err::CatalogOpen, "EXJCAT");
    SCxPUTI(bki.header + sx1s::bkicdpg, 500);
}

constexpr BuildPhases kStandIns{read_book, append_block, no_section, no_section, catalog};

// The catalog source, one text line per record, back in UTF-8; a record
// without its 0D 0A ending shows as "<no line end>".
std::vector<std::string> catalog_lines(const std::string& bytes) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < bytes.size()) {
        const size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back("<no line end>");
            break;
        }
        out.push_back(bookc::decode_text(bytes.substr(at, end - at), 500));
        at = end + 2;
    }
    return out;
}

class DriverTest : public indextest::IndexTest {
   protected:
    void SetUp() override {
        IndexTest::SetUp();
        g_catalog_source.clear();
        g_catalog_fails = false;
        bki_test = 1;
        // exjtime.log goes to the current directory.
        saved_cwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        std::filesystem::current_path(saved_cwd_);
        IndexTest::TearDown();
    }

    testsupport::RunResult build(BookList& list, const BuildPhases& phases = kStandIns) {
        return run_captured([&] {
            exjindex(phases, static_cast<int32_t>(list.size()), list, 850, index(),
                     dir.path() + "/", 4096, date_time, "SHELF", "LEX");
        });
    }

    std::string index() const { return dir.file("SHELF.BKI"); }

    // Names in the folder other than the books, the bookshelf and the index.
    std::vector<std::string> others() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n.rfind("BOOK", 0) != 0 && n != "SHELF.BKS" && n != "SHELF.BKI") out.push_back(n);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string date_time;
    std::filesystem::path saved_cwd_;
};

std::string book(const std::string& docnum) {
    return (docnum.empty() ? "" : "CDOCNUM=" + docnum + "\n") + "CTITLE=Bees\n.topic\n Bees fly.\n";
}

TEST_F(DriverTest, TimedRunOverFiveBooksOfWhichThreeAreSelected) {
    bki_time = 1;
    testsupport::write_file(index(), "an earlier index");
    BookList list = write_shelf({{"D1", "ONE", book("D1")},
                                 {"D2", "TWO", book("D2"), false},
                                 {"D3", "THREE", book("D3")},
                                 {"D4", "FOUR", book("D4"), false},
                                 {"D5", "FIVE", book("D5")}});
    const auto r = build(list);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(r.out,
              "Indexing the BookShelf\n"
              "Indexing the Book " +
                  dir.file("BOOK1.BOO") +
                  "\n"
                  "Indexing the Book " +
                  dir.file("BOOK3.BOO") +
                  "\n"
                  "Indexing the Book " +
                  dir.file("BOOK5.BOO") +
                  "\n"
                  "Writing the Index " +
                  index() +
                  "\n"
                  "Index processing complete\n");

    std::ifstream log(dir.file("exjtime.log"));
    std::vector<std::string> phases;
    const std::regex line("(\\d\\d:\\d\\d:\\d\\d)    (.{8}):  ");
    for (std::string l; std::getline(log, l);) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        phases.push_back(m[2]);
    }
    EXPECT_EQ(phases, (std::vector<std::string>{"EXJMWC  ", "EXJMWC  ", "EXJMWC  ", "EXJVCB  ",
                                                "EXJLEMM ", "EXJXREF ", "EXJINDEX", "EXJCAT  "}));

    // The finished index replaced the earlier one: the final header block
    // and the section block, bkiblks counting both.
    const std::string bki = testsupport::read_file(index());
    ASSERT_EQ(bki.size(), 2 * 4096u);
    EXPECT_EQ(bki.substr(0, 4), std::string(4, '\0'));
    EXPECT_EQ(bki.substr(4, 4), "\xF1\x4B\xF2\x40");  // relver "1.2 "
    EXPECT_EQ(SCxGETI(bki.data() + sx1s::bkiblks), 2);
    EXPECT_EQ(SCxGETI(bki.data() + sx1s::bkicdpg), 500);
    EXPECT_EQ(bki.substr(128, 4), "\xBA\xBE\xFA\xCE");
    EXPECT_TRUE(
        std::regex_match(date_time, std::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d")));
    // Neither the catalog source nor a temporary index is left.
    EXPECT_EQ(others(), std::vector<std::string>{"exjtime.log"});
}

TEST_F(DriverTest, DebugKeepsTheCatalogSourceFile) {
    bki_debug = 1;
    BookList list = write_shelf({{"D1", "ONE", book("D1")}});
    const auto r = build(list);
    ASSERT_EQ(r.rc, 0) << r.out;
    EXPECT_EQ(others(), std::vector<std::string>{"EXJTMP00.CAT"});
    EXPECT_EQ(testsupport::read_file(dir.file("EXJTMP00.CAT")), g_catalog_source);
    EXPECT_EQ(testsupport::read_file(index()).size(), 2 * 4096u);
}

TEST_F(DriverTest, CatalogSourceRecordsOfEachBook) {
    const std::string doc70(70, 'X');
    const std::string full =
        "CDOCNUM=  TQ-1  \nCTITLE=Keeping Bees\nCSTITLE=   qqq\nCBASENUM=B1\nCDOCLEVEL=L2\n"
        "CSOURCE=Src\nCCOPYRIGHT=(c) Hive\nCSECURITY=Open\nCRESMAT1=R1\nCALINE=Before\n"
        "CRESMAT2=Kit\nCRESMAT3=Veil\nCALINE=After one\nCVERSION=V3\nCDATE=2026\n"
        "CAUTHOR=A. Beekeeper\nCALINE=After two\n.topic\n Bees fly.\n";
    BookList list = write_shelf({{"tq-1", "FULL", full},
                                 {"NODOC", "NODOC", "CTITLE=Plain\nCALINE=Only\n.topic\n x\n"},
                                 {doc70, "LONG", book(doc70)}});
    // The blank CSTITLE= value: the word "qqq" after the blanks becomes a
    // second run of blanks in the book file.
    {
        const bookc::CompiledBook c = bookc::compile_book_full(full);
        std::string bytes = c.bytes;
        // Both words have one-byte codes in a book this small.
        auto code_of = [&](const char* word) {
            for (unsigned k = 0; k < c.uhf.size(); ++k) {
                if (c.uhf[k] == c.number_of(word)) return static_cast<int>(k);
            }
            return -1;
        };
        ASSERT_GE(code_of("qqq"), 0);
        ASSERT_GE(code_of("  "), 0);
        const std::string run{static_cast<char>(code_of("  ")), static_cast<char>(code_of("qqq"))};
        const size_t at = bytes.find(run);
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(bytes.find(run, at + 1), std::string::npos);
        bytes[at + 1] = static_cast<char>(code_of("  "));
        testsupport::write_file(dir.file("BOOK1.BOO"), bytes);
    }
    const auto r = build(list);
    ASSERT_EQ(r.rc, 0) << r.out;
    const std::string stamp = "01/01/26 00:00:00";
    const std::string doc58 = doc70.substr(0, 58);
    const std::vector<std::string> expected = {
        "BKINDEX=SHELF", "BKITITLE=Test shelf", "BKIDATETIME=00/00/00 00:00:00", "BKILEXIS=LEX",
        // A book with every field; the blank CSTITLE= gives way to CTITLE=
        // on the ST line only; CALINE= lines after the CRESMAT searches
        // follow the control value.
        "SHTQ-1", "DOCNUM= TQ-1", "ST  Keeping Bees", "BKNAME=FULL", "BKDATETIME=" + stamp,
        "CBASENUM=B1", "CDOCLEVEL=L2", "CSOURCE=Src", "CTITLE=Keeping Bees",
        "CSTITLE=     ", "CCOPYRIGHT=(c) Hive", "CSECURITY=Open", "CRESMAT1=R1", "CRESMAT2=Kit",
        "CRESMAT3=Veil", "CVERSION=V3", "CDATE=2026", "CAUTHOR=A. Beekeeper", "CALINE=Before",
        "CALINE=After one", "CALINE=After two",
        // No CDOCNUM=: the book name stands in; with no CRESMAT lines the
        // CALINE= search starts at the top and finds the first line again.
        "SHNODOC", "DOCNUM= NODOC", "ST  Plain", "BKNAME=NODOC", "BKDATETIME=" + stamp,
        "CBASENUM=", "CDOCLEVEL=", "CSOURCE=", "CTITLE=Plain",
        "CSTITLE=", "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=", "CRESMAT2=", "CRESMAT3=", "CVERSION=",
        "CDATE=", "CAUTHOR=", "CALINE=Only", "CALINE=Only",
        // A document number of 70 characters: cut to 58 on the SH line only.
        "SH" + doc58, "DOCNUM= " + doc70, "ST  Bees", "BKNAME=LONG", "BKDATETIME=" + stamp,
        "CBASENUM=", "CDOCLEVEL=", "CSOURCE=", "CTITLE=Bees",
        "CSTITLE=", "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=", "CRESMAT2=", "CRESMAT3=", "CVERSION=",
        "CDATE=", "CAUTHOR=", "CALINE="};
    EXPECT_EQ(catalog_lines(g_catalog_source), expected);
}

TEST_F(DriverTest, BookAndBookshelfDocumentNumbersMustAgree) {
    const struct {
        const char* shelf;
        const char* book;
        bool agree;
    } cases[] = {
        {"TQ-1", "TQ-1", true}, {"tq-1", "TQ-1", true},  {"TQ", "TQ-1", true},
        {"TQ-1", "TQ", false},  {"TQ-1", "TQ-2", false}, {"  TQ-1  ", "TQ-1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.shelf) + " / " + c.book);
        BookList list = write_shelf({{c.shelf, "B", book(c.book)}});
        const auto r = build(list);
        EXPECT_EQ(r.rc, c.agree ? 0 : 1);
        if (!c.agree) {
            EXPECT_NE(r.out.find("KVT0033: BookShelf and Book document numbers do not match\n"),
                      std::string::npos)
                << r.out;
        }
        reset_library();
        std::filesystem::remove(index());
    }
}

TEST_F(DriverTest, FailedBuildLeavesAnEarlierIndexAsItWas) {
    std::string earlier(3 * 4096, '\0');
    for (size_t i = 0; i < earlier.size(); ++i) earlier[i] = static_cast<char>(i * 7);
    const struct {
        const char* what;
        bool real_phases;
        bool catalog_fails;
        bool debug;
        const char* library;
        int rc;
        const char* last_line;
        bool temporary_left;
    } cases[] = {
        {"a book fails while it is read", true, false, false, "KVT.DLL", 1,
         "KVT0033: BookShelf and Book document numbers do not match", false},
        {"catalog fails after the sections", false, true, false, "KVT.DLL", 1,
         "KVT0041: Unable to open a temporary work file", false},
        {"with DEBUG the file being written stays", false, true, true, "KVT.DLL", 1,
         "KVT0041: Unable to open a temporary work file", true},
        {"progress message missing", false, false, false, "NONE.DLL", 2, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_file(index(), earlier);
        // The real book's own document number differs from the shelf's.
        BookList list = write_shelf({{"D1", "ONE", book(c.real_phases ? "D9" : "D1")}});
        g_catalog_fails = c.catalog_fails;
        bki_debug = c.debug;
        msg_use_library(c.library);
        msg_reset();
        const auto r = build(list, c.real_phases ? index_phases() : kStandIns);
        EXPECT_EQ(r.rc, c.rc);
        const std::string out = r.out.substr(0, r.out.size() - 1);
        EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.last_line) << r.out;
        EXPECT_TRUE(testsupport::read_file(index()) == earlier);
        size_t temporary = 0;
        for (const std::string& n : others()) temporary += n.rfind("KVT", 0) == 0;
        EXPECT_EQ(temporary, c.temporary_left ? 1u : 0u);
        reset_library();
        for (const std::string& n : others()) std::filesystem::remove(dir.file(n));
    }
    bki_debug = 0;
}

}  // namespace
