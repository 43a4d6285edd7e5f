// The error exit: which message each code shows, in which form.
#include "core/error_exit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/book_failure.h"
#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using testsupport::run_captured;

// Tests here send a code to SC_error or io_error inside run_captured and compare the return code
// and captured text with what the message library or a literal says. The debug switch, the chosen
// message library and the standard error report live outside the fixture object, so state is reset
// on both sides of a test and changes made by one test do not leak into the next.
class ErrorExit : public testing::Test {
  protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override {
        testsupport::reset_run_state();
        // Two tests below switch this report on. Turning it off here keeps the setting from
        // outliving them.
        report_to_stderr(false);
    }
};

// Pairs an error code with the message number that SC_message_for must give for it. Many codes
// share a number, so a lookup from message back to code is not possible.
struct CodeCase {
    int32_t code;
    unsigned message;
};

// Every code with a message of its own.
const CodeCase kTable[] = {
    {-202, 22}, {-16, 29},  {-361, 29}, {-228, 30}, {-362, 30}, {-209, 31}, {-225, 31},
    {-226, 31}, {-363, 31}, {-364, 32}, {-434, 33}, {-19, 34},  {-20, 34},  {-24, 34},
    {-242, 34}, {-243, 34}, {-244, 34}, {-245, 34}, {-247, 34}, {-248, 34}, {-249, 34},
    {-302, 34}, {-303, 34}, {-304, 34}, {-305, 34}, {-307, 34}, {-308, 34}, {-309, 34},
    {-310, 34}, {-311, 34}, {-312, 34}, {-431, 34}, {-433, 34}, {-263, 35}, {-269, 35},
    {-230, 37}, {-231, 38}, {-232, 39}, {-233, 40}, {-227, 41}, {-262, 41}, {-267, 41},
    {-320, 41}, {-322, 41}, {-324, 41}, {-325, 41}, {-326, 41}, {-351, 41}, {-353, 41},
    {-355, 41}, {-356, 41}, {-357, 41}, {-387, 41}, {-471, 41}, {-472, 41}, {-473, 41},
    {-38, 42},  {-265, 42}, {-393, 42}, {-260, 43}, {-268, 43}, {-264, 44}, {-384, 45},
    {-382, 46}, {-222, 47}, {-237, 47}, {-266, 47}, {-273, 47}, {-352, 47}, {-371, 47},
    {-373, 47}, {-221, 48}, {-270, 50}, {-372, 51}, {-365, 53}, {-366, 54}, {-367, 55},
    {-368, 56}, {-388, 57}, {-392, 57}, {-17, 58},  {-18, 59},  {-40, 60},  {-374, 60},
    {-375, 60}, {-394, 60}, {-395, 60}, {-274, 61}, {-327, 61}, {-349, 61}, {-350, 61},
    {-369, 62}, {-21, 63},
    // The faults of a book's bytes that the book access library finds.
    {-53, 34},  {-54, 34},  {-55, 34},  {-57, 34},  {-66, 34},  {-141, 34}, {-142, 34},
    {-143, 34}, {-144, 34}, {-146, 34}, {-147, 34}, {-148, 34}, {-541, 34}, {-545, 34},
    {-601, 34},
};

// Returns the message as stored, with its "%s" still unfilled. Expected lines are built from this,
// so the table test checks the form of the output and does not repeat the wording.
std::string message_text(unsigned id) {
    char buf[kMessageBufferSize];
    msg_fetch(id, buf);
    return buf;
}

TEST_F(ErrorExit, EveryListedCodeShowsItsMessageInItsForm) {
    for (const CodeCase& c : kTable) {
        EXPECT_EQ(SC_message_for(c.code), c.message) << c.code;
        const std::string text = message_text(c.message);
        // Message 42 ends with the description of the current errno, so errno gets a known value
        // after message_text has run and directly before the call under test.
        errno = ENOSPC;
        const auto r = run_captured([&] { SC_error(c.code, "BOOKNAME.BOO"); });
        EXPECT_EQ(r.rc, 1) << c.code;
        std::string expected;
        // Code -38 maps to 42, for example, and must print the message, a colon and the text for
        // ENOSPC. The book name passed in does not appear.
        if (c.message == 42) {
            expected = text + ": " + std::strerror(ENOSPC) + "\n";
        } else if (c.message == 29 || c.message == 62 || c.message == 63) {
            // The name replaces the two characters of "%s": "...the Book named %s" becomes "...the
            // Book named BOOKNAME.BOO". These three messages must hold a "%s", or the position
            // arithmetic below has no meaning.
            const size_t at = text.find("%s");
            expected = text.substr(0, at) + "BOOKNAME.BOO" + text.substr(at + 2) + "\n";
        } else {
            expected = text + "\n";
        }
        EXPECT_EQ(r.out, expected) << c.code;
    }
}

// A code without a message of its own falls to message 49, which prints the code without its sign
// and then the text: -370 gives "370, Did not get...". INT32_MIN must give 2147483648, which does
// not fit in int32_t. The -21 case checks that percent signs inside a name are printed as they
// stand and not taken as format directives.
TEST_F(ErrorExit, ExactLinesForTheSpecialForms) {
    struct Case {
        int32_t code;
        const char* text;
        const char* out;
    } cases[] = {
        {-230, "x", "KVT0037: Missing 'BKSTITLE=' record in BookShelf\n"},
        {-233, "x", "KVT0040: Missing 'BKIBOOKS=' record in BookShelf\n"},
        {-370, "Did not get expected SH record..kvtUpdateBookshelf",
         "KVT0049: Internal processing error 370, Did not get expected SH "
         "record..kvtUpdateBookshelf\n"},
        {-1, "", "KVT0049: Internal processing error 1, \n"},
        {INT32_MIN, "min", "KVT0049: Internal processing error 2147483648, min\n"},
        {-361, "BOOKS\\MYBOOK.BOO", "KVT0029: Unable to access the Book named BOOKS\\MYBOOK.BOO\n"},
        {-363, "shelf.BKS", "KVT0031: Unable to open BookShelf file\n"},
        {-21, "A%sB%d", "KVT0063: The date and time of A%sB%d does not match its BookShelf entry "
                        "(BKDATETIME).\n"},
    };
    for (const Case& c : cases) {
        const auto r = run_captured([&] { SC_error(c.code, c.text); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, c.out) << c.code;
    }
}

// A name of 400 characters must come out uncut, followed directly by the rest of message 62.
TEST_F(ErrorExit, LongNamesAreShownWhole) {
    const std::string name(400, 'n');
    const auto r = run_captured([&] { SC_error(-369, name.c_str()); });
    EXPECT_NE(r.out.find(name + " does not have"), std::string::npos);
}

TEST_F(ErrorExit, DebugTraceComesFirst) {
    bki_debug = 1;
    const auto r = run_captured([] { SC_error(-230, "x"); });
    EXPECT_EQ(r.out,
              "EXJMAIN( SC_error ) called, errcode=-230.\n"
              "KVT0037: Missing 'BKSTITLE=' record in BookShelf\n");
}

TEST_F(ErrorExit, IoErrorShowsMessage42WithTheFailedCallsDescription) {
    const std::string desc = std::strerror(EIO);
    // The description must come from the error number passed in, EIO, since the test leaves errno
    // itself unset.
    auto r = run_captured([] { io_error(EIO, 7, "bksfrite"); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0042: Unable to update a temporary work file: " + desc + "\n");

    bki_debug = 1;
    r = run_captured([] { io_error(EIO, 7, "bksfrite"); });
    char line[256];
    // The format pads the name to 50 columns, so "bksfrite" is followed by 42 blanks before the
    // colon. A change to these widths in io_error has to be repeated here.
    std::snprintf(line, sizeof line, "EXJINDEX(io_error): errnum=%3d,%3d,%-50s: %s\n", EIO, 7,
                  "bksfrite", desc.c_str());
    // The order is fixed: io_error's two trace lines, then the trace of SC_error, then the
    // message.
    EXPECT_EQ(r.out, std::string("EXJINDEX(io_error): Prior to SC_error(-38) call to exit...\n") +
                         line + "EXJMAIN( SC_error ) called, errcode=-38.\n" +
                         "KVT0042: Unable to update a temporary work file: " + desc + "\n");
}

TEST_F(ErrorExit, MissingLibraryPrintsEmptyLinesOrTheBareInternalError) {
    // With no library the message text is empty, but the run still has to end with return code 1.
    // Ordinary messages shrink to a line end, while the internal error keeps the part added to its
    // text, " 370, text".
    msg_use_library("NO-SUCH-LIBRARY.DLL");
    auto r = run_captured([] { SC_error(-363, "shelf.BKS"); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "\n");
    r = run_captured([] { SC_error(-370, "text"); });
    EXPECT_EQ(r.out, " 370, text\n");
    // The name disappears too, because an empty text has no "%s" to put it in.
    r = run_captured([] { SC_error(-361, "B.BOO"); });
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(DGMrc, 1);
}

// While a book is read, a fault of the book adds one line naming it on
// standard error; standard output keeps the message alone.
TEST_F(ErrorExit, AFaultOfTheBookBeingReadNamesTheBookOnStandardError) {
    struct Case {
        int32_t code;
        const char* err;  // after "Taviq32: books/KJVGENES.BOO: "
    } cases[] = {
        {-545, "damaged book (error 545: a line runs past the end of its chunk)"},
        {-20, "damaged book (error 20: a field holds an impossible value)"},
        {-242, "damaged book (error 242: a lemma pair names a case variant as its variant)"},
        {-21, "book does not match its bookshelf entry (error 21: its date and time differ from "
              "its BKDATETIME= in the bookshelf)"},
        {-73, "error while reading the book (error 73: the pool's buffer ring emptied while still "
              "counted)"},
        // Faults that are not the book's: nothing on standard error.
        {-376, nullptr},  // work storage
        {-202, nullptr},  // the bookshelf
        {-38, nullptr},   // a work file
        {-18, nullptr},   // a failed read of the book, which names it with the system's reason
    };
    report_to_stderr(true);  // as Taviq32 does for its run
    // The book counts as being read for as long as this object lives, so it must stay in scope
    // across the loop.
    const kvt::ReadingBook reading("books/KJVGENES.BOO");
    for (const Case& c : cases) {
        const auto r = run_captured([&] { SC_error(c.code, "SCline_nums"); });
        const std::string& err = r.err;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
        // The first eight characters are the message identifier with its colon, such as
        // "KVT0034:", and rfind with position 0 tests that the output starts with them.
        EXPECT_EQ(r.out.rfind(message_text(SC_message_for(c.code)).substr(0, 8), 0), 0u) << r.out;
        EXPECT_EQ(r.out.find("KJVGENES"), std::string::npos) << r.out;
        // A null err stands for an empty standard error, so the same check also proves that the
        // last four codes add no line.
        EXPECT_EQ(err, c.err ? std::string("Taviq32: books/KJVGENES.BOO: ") + c.err + "\n" : "")
            << c.code;
    }
}

// Readings nest: the inner book hides the outer one, and the outer name returns when the inner
// object is destroyed. Before the first object and after the last, the same code leaves standard
// error empty.
TEST_F(ErrorExit, OnlyTheBookBeingReadIsNamed) {
    report_to_stderr(true);
    const auto err_of = [](int32_t code) { return run_captured([&] { SC_error(code, "x"); }).err; };
    EXPECT_EQ(err_of(-545), "") << "no book is being read";
    {
        const kvt::ReadingBook outer("A.BOO");
        {
            const kvt::ReadingBook inner("B.BOO");
            EXPECT_EQ(err_of(-545).rfind("Taviq32: B.BOO: ", 0), 0u);
        }
        EXPECT_EQ(err_of(-545).rfind("Taviq32: A.BOO: ", 0), 0u);
    }
    EXPECT_EQ(err_of(-545), "");
}

}  // namespace
