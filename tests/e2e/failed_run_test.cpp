// Every failure a user can meet in a whole run, brought about from outside
// the program (files, bookshelf records, command line): the run ends with
// return code 1 and its message as the last line of its output, says on
// standard error which file failed and why where a file is to blame, and
// leaves the bookshelf, an earlier index and every other file as they were,
// with no file of its own (work files included) left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

using e2e::message;

const char kEarlierIndex[] = "an earlier index, left alone by a failed run";

// The run being set up: its shelf, the files written, its arguments.
struct Trial {
    e2e::Shelf shelf;
    std::string dir;
    std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI"};
    // Changes made to the files once the shelf is written.
    std::vector<std::function<void(Trial&)>> after;

    std::string file(const std::string& name) const { return dir + "/" + name; }
    void edit_shelf(const std::string& from, const std::string& to) {
        after.push_back([from, to](Trial& r) {
            std::string text = testsupport::read_file(r.file("SHELF.BKS"));
            const size_t at = text.find(from);
            if (at == std::string::npos) throw std::logic_error("no " + from + " in the bookshelf");
            text.replace(at, from.size(), to);
            testsupport::write_file(r.file("SHELF.BKS"), text);
        });
    }
};

std::string book_source(const std::string& docnum, const std::string& extra = "") {
    return ".date 02/03/26\n.time 04:05:06\nCDOCNUM=" + docnum + "\nCTITLE=Book " + docnum +
           "\n.topic\nST Start\n Some words, and more words.\nSI words\n" + extra;
}

e2e::Shelf base_shelf() {
    e2e::Shelf s;
    s.books = {{"B1", "FAIL-1", book_source("FAIL-1"), "I", "", true},
               {"B2", "FAIL-2", book_source("FAIL-2"), "I", "", true},
               {"B3", "FAIL-3", book_source("FAIL-3"), "N", "", true}};
    return s;
}

struct FailureCase {
    std::string name;
    std::function<void(Trial&)> set_up;
    // The last line of standard output; "{dir}/NAME" stands for the full
    // path of the file NAME of the run's folder.
    std::string message;
    // For a fault of a book: the line on standard error that names it, up to
    // its reason ("{dir}/B2.BOO: damaged book (error 20"); the line is
    // "Taviq32: " that ": reason)".  Empty: nothing on standard error.
    std::string book_line = "";
};

// The line on standard error naming book B2 with `what` and error `code`.
std::string b2(const std::string& what, int code) {
    return "{dir}/B2.BOO: " + what + " (error " + std::to_string(code);
}

std::vector<FailureCase> failure_cases() {
    const std::string internal = message(49);
    return {
        // The bookshelf and its records.
        {"missing_bookshelf", [](Trial& r) { r.args[0] = "NOSHELF.BKS"; }, message(31)},
        {"index_file_as_bookshelf", [](Trial& r) { r.args[0] = "SHELF.BKI"; }, message(31)},
        {"no_title_record", [](Trial& r) { r.edit_shelf("BKSTITLE=", "BKSXTITLE="); }, message(37)},
        {"no_index_record", [](Trial& r) { r.edit_shelf("BKSINDEX=", "BKSXINDEX="); }, message(38)},
        {"no_lexis_record", [](Trial& r) { r.edit_shelf("BKSLEXIS=", "BKSXLEXIS="); }, message(39)},
        {"no_book_count_record", [](Trial& r) { r.edit_shelf("BKIBOOKS=", "BKIXBOOKS="); },
         message(40)},
        {"records_out_of_order",
         [](Trial& r) {
             r.edit_shelf("BKSTITLE=Test shelf\nBKSINDEX=SHELF\n",
                          "BKSINDEX=SHELF\nBKSTITLE=Test shelf\n");
         },
         message(38)},
        {"no_selected_book",
         [](Trial& r) {
             for (auto& b : r.shelf.books) b.flag = "N";
         },
         message(48)},
        {"book_without_date_record",
         [](Trial& r) { r.edit_shelf("BKNAME=B2\nBKDATETIME=02/03/26 04:05:06\n", "BKNAME=B2\n"); },
         message(62, "B2")},
        // The books.
        {"missing_book", [](Trial& r) { r.shelf.books[1].has_file = false; },
         message(29, "B2.BOO")},
        {"missing_book_along_the_search_path",
         [](Trial& r) {
             r.shelf.books[1].has_file = false;
             r.args.push_back("KVTPATH=.");
         },
         message(29, "B2.BOO")},
        // The book is read under the full path found for it.
        {"book_date_differs", [](Trial& r) { r.shelf.books[1].datetime = "02/03/26 04:05:07"; },
         message(63, "{dir}/B2.BOO"), b2("book does not match its bookshelf entry", 21)},
        {"document_number_differs", [](Trial& r) { r.shelf.books[1].docnum = "OTHER-2"; },
         message(33), b2("book does not match its bookshelf entry", 434)},
        {"book_of_zero_bytes",
         [](Trial& r) {
             r.after.push_back([](Trial& rr) { testsupport::write_file(rr.file("B2.BOO"), ""); });
         },
         message(34), b2("damaged book", 20)},
        {"book_of_garbage",
         [](Trial& r) {
             r.after.push_back([](Trial& rr) {
                 testsupport::write_file(rr.file("B2.BOO"), std::string(8192, '\x5A'));
             });
         },
         message(34), b2("damaged book", 20)},
        {"truncated_book",
         [](Trial& r) {
             std::string text;
             for (int i = 0; i < 400; ++i)
                 text += " line " + std::to_string(i) + " of many words.\n";
             r.shelf.books[1].source = book_source("FAIL-2", text);
             r.after.push_back([](Trial& rr) {
                 const std::string b = testsupport::read_file(rr.file("B2.BOO"));
                 testsupport::write_file(rr.file("B2.BOO"), b.substr(0, b.size() / 2));
             });
         },
         message(34), b2("damaged book", 20)},
        {"book_code_page_field_351",
         [](Trial& r) {
             r.shelf.books[1].source = ".codepage 351\n.version 1.2\n" + r.shelf.books[1].source;
         },
         message(34), b2("damaged book", 431)},
        {"text_line_begins_with_a_delimiter",
         [](Trial& r) { r.shelf.books[1].source += "? what\n"; }, message(34),
         b2("damaged book", 433)},
        {"lemma_pair_names_a_case_variant",
         [](Trial& r) { r.shelf.books[1].source += ".lemma Words word\n"; }, message(34),
         b2("damaged book", 242)},
        {"lemma_of_an_index_word_is_no_index_word",
         [](Trial& r) { r.shelf.books[1].source += ".lemma words ----\n"; }, message(34),
         b2("damaged book", 247)},
        // The command line and the work directory.
        {"work_storage_parameter_too_small", [](Trial& r) { r.args.push_back("KVTVBUFF=60"); },
         message(51)},
        {"work_storage_too_small_for_the_build",
         [](Trial& r) {
             r.args.push_back("KVTVBUFF=68");
             r.args.push_back("PART=8");
         },
         message(60)},
        {"missing_work_directory", [](Trial& r) { r.args.push_back("KVTWORK=nowork"); },
         message(41)},
        {"work_directory_is_a_file", [](Trial& r) { r.args.push_back("KVTWORK=B3.BOO"); },
         message(41)},
        {"missing_index_directory", [](Trial& r) { r.args[1] = "noindexdir/SHELF.BKI"; },
         message(30)},
        // The bookshelf update, after the index is built.
        {"ten_backups_exist",
         [](Trial& r) {
             r.after.push_back([](Trial& rr) {
                 for (char d = '0'; d <= '9'; ++d)
                     testsupport::write_file(rr.file(std::string("SHELF.BK") + d), "backup\n");
             });
         },
         message(56)},
        {"record_between_header_and_first_group",
         [](Trial& r) { r.edit_shelf("BKIBOOKS=0\n", "BKIBOOKS=0\nBKQUAL=BOOKS\n"); },
         internal + " 370, Did not get expected SH record..kvtUpdateBookshelf"},
    };
}

// What standard error says for the cases where a file (or the command
// line) is to blame: one line, the file's name and the reason.  Every other
// case says nothing there.
const std::map<std::string, std::string>& stderr_lines() {
    static const std::map<std::string, std::string> lines = {
        {"missing_bookshelf", "Taviq32: NOSHELF.BKS: No such file or directory\n"},
        {"index_file_as_bookshelf", "Taviq32: SHELF.BKI: an index, not a bookshelf\n"},
        {"missing_book", "Taviq32: B2.BOO: No such file or directory\n"},
        {"missing_book_along_the_search_path",
         "Taviq32: B2.BOO: not found along the book search path .\n"},
        {"work_storage_too_small_for_the_build",
         "Taviq32: work storage is full: a larger KVTVBUFF= (at most 262140) may help\n"},
        {"missing_work_directory", "Taviq32: nowork: No such file or directory\n"},
#ifdef _WIN32
        {"work_directory_is_a_file", "Taviq32: B3.BOO: No such file or directory\n"},
#else
        {"work_directory_is_a_file", "Taviq32: B3.BOO: Not a directory\n"},
#endif
        {"missing_index_directory",
         "Taviq32: noindexdir/SHELF.BKI: No such file or directory\n"},
        {"ten_backups_exist",
         "Taviq32: SHELF.BKS: its backup names SHELF.BK0 to SHELF.BK9 are all taken (remove one, "
         "or give KVTBKSBACKUP=NO)\n"},
    };
    return lines;
}

// Whether `line` is the message `want`, in which "{dir}/NAME" (NAME ends
// at a blank) stands for the full path of NAME in `dir`, in the form the
// platform gives found file names.
bool same_message(const std::string& line, const std::string& want, const std::string& dir) {
    const size_t at = want.find("{dir}/");
    if (at == std::string::npos) return line == want;
    const size_t end = want.find_first_of(" :", at + 6);
    const std::string prefix = want.substr(0, at), suffix = want.substr(end);
    if (line.size() < prefix.size() + suffix.size() || line.compare(0, at, prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return false;
    const std::string path = line.substr(at, line.size() - prefix.size() - suffix.size());
    return testsupport::comparable_path(path) ==
           testsupport::comparable_path(dir + want.substr(at + 5, end - at - 5));
}

class FailedRun : public testing::TestWithParam<FailureCase> {};

TEST_P(FailedRun, EndsWithItsMessageAndChangesNoFile) {
    const FailureCase& c = GetParam();
    const testsupport::TempDir dir;
    Trial run;
    run.dir = dir.path();
    run.shelf = base_shelf();
    c.set_up(run);
    e2e::write_shelf(run.dir, run.shelf);
    testsupport::write_file(run.file("SHELF.BKI"), kEarlierIndex);
    for (const auto& change : run.after) change(run);

    std::map<std::string, std::string> before;
    for (const std::string& f : e2e::files_in(run.dir))
        before[f] = testsupport::read_file(run.file(f));

    const e2e::ProgramRun r = e2e::run_program(run.dir, "Taviq32", run.args);
    EXPECT_EQ(r.rc, 1) << r.out;
    const std::vector<std::string> lines = e2e::lines_of(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(same_message(lines.back(), c.message, run.dir))
        << lines.back() << "\nexpected: " << c.message;
    if (c.book_line.empty()) {
        const auto said = stderr_lines().find(c.name);
        EXPECT_EQ(testsupport::comparable_path(r.err),
                  testsupport::comparable_path(said == stderr_lines().end() ? "" : said->second));
    } else {
        // One line: "Taviq32: " the book, what was wrong, "(error N: " a
        // reason ")" (line ends as written on the platform).
        std::string err = r.err;
        std::erase(err, '\r');
        const std::string prefix = "Taviq32: ";
        const size_t reason = err.find(": ", err.find(" (error "));
        ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
        ASSERT_NE(reason, std::string::npos) << err;
        EXPECT_TRUE(
            same_message(err.substr(prefix.size(), reason - prefix.size()), c.book_line, run.dir))
            << err << "expected: " << c.book_line;
        EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
        EXPECT_GT(err.size(), reason + 4) << "a reason follows the error code: " << err;
        EXPECT_EQ(err.substr(err.size() - 2), ")\n") << err;
    }

    for (const std::string& f : e2e::files_in(run.dir)) {
        const auto was = before.find(f);
        if (was == before.end()) {
            ADD_FAILURE() << "the run left the file " << f;
            continue;
        }
        EXPECT_TRUE(testsupport::read_file(run.file(f)) == was->second) << f << " was changed";
        before.erase(was);
    }
    for (const auto& [f, bytes] : before) ADD_FAILURE() << f << " is gone";
}

// A failed run removes the work files it made, and only those: work files
// of the same names that it did not make (left by an earlier run with
// DEBUG) stay as they were.  With DEBUG the failed run keeps its own.
TEST(FailedRunWorkFiles, OnlyThoseTheRunMadeGoAndDebugKeepsThem) {
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "DEBUG" : "no DEBUG");
        const testsupport::TempDir dir;
        e2e::Shelf shelf = base_shelf();
        // The second book's date differs from its bookshelf entry: the run
        // ends once the first book is read.
        shelf.books[1].datetime = "02/03/26 04:05:07";
        e2e::write_shelf(dir.path(), shelf);
        std::filesystem::create_directory(dir.file("work"));
        const std::map<std::string, std::string> earlier = {
            {"work/EXJTMP.TPC", "an earlier run's topic table"},
            {"work/EXJTMP01.XRF", "an earlier run's cross-reference root"},
        };
        for (const auto& [name, bytes] : earlier) testsupport::write_file(dir.file(name), bytes);
        std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work"};
        if (debug) args.push_back("DEBUG");
        const e2e::ProgramRun r = e2e::run_program(dir.path(), "Taviq32", args);
        EXPECT_EQ(r.rc, 1) << r.out;
        EXPECT_EQ(e2e::lines_of(r.out).back().rfind("KVT0063:", 0), 0u) << r.out;
        std::vector<std::string> want = {"EXJTMP.TPC", "EXJTMP01.XRF"};
        if (debug) want.push_back("EXJTMP00.CAT");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(e2e::files_in(dir.file("work")), want);
        for (const auto& [name, bytes] : earlier)
            EXPECT_EQ(testsupport::read_file(dir.file(name)), bytes) << name;
    }
}

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedRun, testing::ValuesIn(failure_cases()),
                         [](const testing::TestParamInfo<FailureCase>& i) { return i.param.name; });

}  // namespace
