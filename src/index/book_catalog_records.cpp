// KVTBIREA — the catalog records of a book being indexed, appended to the
// catalog source work file "EXJTMP00.CAT".
//
// Each record is a line of code page 500 text ended by the bytes 0D 0A.
// A book contributes, in this order (key, then value; a value not found is
// empty, the line is written all the same):
//
//   #   line                        value
//   1   SH<docnum>                  CDOCNUM= stripped of blanks, at most 58
//                                   characters; the book name when empty
//   2   DOCNUM= <docnum>            the same, not shortened
//   3   ST  <title>                 CSTITLE=, or CTITLE= when that is blank
//   4   BKNAME=<name>               the book name of the bookshelf entry
//   5   BKDATETIME=<stamp>          the book's date, a blank, its time
//   6   CBASENUM=  7 CDOCLEVEL=  8 CSOURCE=  9 CTITLE=  10 CSTITLE=
//   11  CCOPYRIGHT=  12 CSECURITY=  13 CRESMAT1=    control values
//   14  CRESMAT2=  15 CRESMAT3=                    next line of the profile
//                                                  topic with that key
//   16  CVERSION=  17 CDATE=  18 CAUTHOR=  19 CALINE=   control values
//   20+ CALINE=<value>              every further CALINE= line from the
//                                   reading position the searches left
//
// A failed write ends the run through io_error with the line's number
// (435 to 453) and "EXJREAD".
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "booklib/book_file.h"
#include "booklib/bookshelf_object.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/topic_location.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "index/book_text_reader.h"
#include "index/build_state.h"
#include "index/index_characters.h"
#include "platform/file_io.h"

namespace {

constexpr size_t kLineBuffer = 270;
constexpr size_t kValueBuffer = 256;
constexpr size_t kShelfDocnumMax = 58;
constexpr size_t kShLineMax = 60;

// Writes the catalog lines of one book.
class CatalogWriter {
   public:
    CatalogWriter(const BuildState& st, std::FILE* file) : st_(st), file_(file) {}

    // Writes `text` (host characters) converted to code page 500, with the
    // line end; `number` names the line to io_error.  Returns the converted
    // line, zero-terminated.
    const uint8_t* write(const std::string& text, int number) {
        std::string cut = text.substr(0, kLineBuffer - 1);
        const size_t n = xincpy(st_.xin, line_, cut.c_str());
        if (platform::file_write(line_, 1, n, file_) != n ||
            platform::file_write("\r\n", 1, 2, file_) != 2 || platform::file_flush(file_) != 0) {
            report_stream_failure(file_, errno);
            io_error(errno, number, "EXJREAD");
        }
        return line_;
    }

   private:
    const BuildState& st_;
    std::FILE* file_;
    uint8_t line_[kLineBuffer] = {};
};

// The control value of `key` in the profile topic (empty when absent).
std::string control(const char* key) {
    char value[kValueBuffer];
    if (SC_getctl(key, value) != 0) return {};
    return value;
}

// The value of the next line beginning with `key`, from the reading
// position on (empty when none).
bool prefix(const char* key, std::string& out) {
    char value[kValueBuffer];
    if (SC_getprfx(key, value, 0) != 0) {
        out.clear();
        return false;
    }
    out = value;
    return true;
}

bool blank_only(const std::string& s) {
    return s.find_first_not_of(' ') == std::string::npos;
}

std::string stripped(const std::string& s) {
    std::string out(s.size() + 1, '\0');
    strip(s.c_str(), out.data(), 'B', ' ');
    out.resize(std::strlen(out.c_str()));
    return out;
}

}  // namespace

void catdata(BuildState& st, const std::string& catbook_file, SC0S* booktoken) {
    // The bookshelf's entry of the book: its document number and book name.
    SC_checkpt(0);
    SC_setactive(st.BKStoken);
    char shelf_doc[kValueBuffer] = "";
    char bookname[16] = "";
    char filename[64] = "";
    SCgetadid(shelf_doc, bookname, filename, sizeof shelf_doc, sizeof bookname, sizeof filename);
    SC_checkpt(0);
    strip(shelf_doc, shelf_doc, 'B', ' ');
    if (std::strlen(shelf_doc) > kShelfDocnumMax) shelf_doc[kShelfDocnumMax] = '\0';

    SC_setactive(booktoken);
    SC_loctopic(0);
    UniqueFile file(platform::file_open(catbook_file, "ab"));
    if (!file) {
        report_file_failure(catbook_file, errno);
        SC_error(err::ReaderCatalogReopen, "EXJREAD");
    }
    CatalogWriter out(st, file.get());

    // Line 1 and the document number check.
    std::string docnum = stripped(control("CDOCNUM="));
    if (docnum.empty()) docnum = bookname;
    const uint8_t* sh = out.write(("SH" + docnum).substr(0, kShLineMax), 435);
    uint8_t shelf_index[kValueBuffer];
    xincpy(st.xin, shelf_index, shelf_doc);
    // Compared for the bookshelf value's length, without regard to case:
    // a book value that is shorter meets its terminator and differs.
    for (size_t i = 0; shelf_index[i] != 0; ++i) {
        if (SCxup500[shelf_index[i]] != SCxup500[sh[2 + i]]) {
            SC_error(err::ReaderDocnumMismatch, "catbook:  book/bkshelf docnum's mismatch");
        }
        if (sh[2 + i] == 0) break;
    }

    out.write("DOCNUM= " + docnum, 437);
    std::string title = control("CSTITLE=");
    if (blank_only(title)) title = control("CTITLE=");
    out.write("ST  " + title, 436);
    out.write(std::string("BKNAME=") + bookname, 437);
    char stamp[20] = "";
    SC_datetime(stamp);
    out.write(std::string("BKDATETIME=") + stamp, 438);

    struct Field {
        const char* key;
        bool search;  // the next line with the key, not the control value
        int number;
    };
    static constexpr Field kFields[] = {
        {"CBASENUM=", false, 439},  {"CDOCLEVEL=", false, 440}, {"CSOURCE=", false, 441},
        {"CTITLE=", false, 442},    {"CSTITLE=", false, 443},   {"CCOPYRIGHT=", false, 444},
        {"CSECURITY=", false, 445}, {"CRESMAT1=", false, 446},  {"CRESMAT2=", true, 447},
        {"CRESMAT3=", true, 448},   {"CVERSION=", false, 449},  {"CDATE=", false, 450},
        {"CAUTHOR=", false, 451},   {"CALINE=", false, 452},
    };
    std::string value;
    for (const Field& f : kFields) {
        if (f.search) {
            prefix(f.key, value);
        } else {
            value = control(f.key);
        }
        out.write(f.key + value, f.number);
    }
    while (prefix("CALINE=", value)) out.write("CALINE=" + value, 453);

    std::FILE* f = file.release();
    if (platform::file_close(f) != 0) {
        report_file_failure(catbook_file, errno);
        io_error(errno, 453, "EXJREAD");
    }
}
