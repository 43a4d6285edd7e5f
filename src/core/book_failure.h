// KVTBIMAI — naming the book a failed run was reading.
//
// While the index builder reads a book it holds a ReadingBook naming the
// book's file.  When the run ends then with a fault found in the book (a
// code of the error-code table that carries a reason, error_codes.inc), the
// error exit adds one line on standard error after its message, one of the
// run's lines for people (core/stderr_report.h):
//
//   Taviq32: books/KJVGENES.BOO: damaged book (error 545: a line runs past the end of its chunk)
//
// Standard output keeps exactly the message.
#pragma once

#include <cstdint>
#include <string>

namespace kvt {

// Names the book file being read for as long as it lives; one inside
// another names the inner one until it ends.
class ReadingBook {
   public:
    explicit ReadingBook(std::string file);
    ~ReadingBook();
    ReadingBook(const ReadingBook&) = delete;
    ReadingBook& operator=(const ReadingBook&) = delete;

   private:
    std::string file_;
    const ReadingBook* outer_;
    friend const std::string* book_being_read();
};

// The file of the book being read, or none.
const std::string* book_being_read();

// The reason the error-code table gives `errcode` as a fault of a book, or
// none.
const char* book_fault_reason(int32_t errcode);

// What the line naming the book says after "Taviq32: ", for a run ending
// with `errcode`, which shows message `message`: empty when no book is being
// read or the code is no fault of a book.
std::string book_failure_text(int32_t errcode, unsigned message);

// Writes that line, if any, on standard error (report_line).
void report_book_failure(int32_t errcode, unsigned message);

}  // namespace kvt
