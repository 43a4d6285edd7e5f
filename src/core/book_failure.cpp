// KVTBIMAI — the line that names the book a failed run was reading.
#include "core/book_failure.h"

#include <cstdlib>
#include <utility>

#include "core/stderr_report.h"

namespace kvt {

namespace {

// Keeps a chain of the books being read on each thread and turns an error code into a line about
// the innermost one. A ReadingBook links itself in front of the previous one and its destructor
// restores that one, so they must end in reverse order of creation. The line needs both a book and
// a reason; without either nothing is reported.
struct CodeReason {
    int32_t code;
    const char* reason;
};

// Plain KVT_ERROR rows expand to nothing here, so a code missing from this table is no fault of a
// book.
constexpr CodeReason kReasons[] = {
#define KVT_ERROR(name, code, message)
#define KVT_BOOK_ERROR(name, code, message, reason) {code, reason},
#include "core/error_codes.inc"
#undef KVT_BOOK_ERROR
#undef KVT_ERROR
};

thread_local const ReadingBook* innermost = nullptr;  // each thread reads its own books

// What the message says of the book, in a few words.
const char* what_went_wrong(unsigned message) {
    switch (message) {
        case 34:
            return "damaged book";
        case 33:
        case 63:
            return "book does not match its bookshelf entry";
        default:
            return "error while reading the book";
    }
}

}  // namespace

ReadingBook::ReadingBook(std::string file) : file_(std::move(file)), outer_(innermost) {
    innermost = this;
}

ReadingBook::~ReadingBook() {
    innermost = outer_;
}

const std::string* book_being_read() {
    return innermost ? &innermost->file_ : nullptr;
}

const char* book_fault_reason(int32_t errcode) {
    for (const CodeReason& r : kReasons) {
        if (r.code == errcode) return r.reason;
    }
    return nullptr;
}

std::string book_failure_text(int32_t errcode, unsigned message) {
    const std::string* file = book_being_read();
    const char* reason = book_fault_reason(errcode);
    if (!file || !reason) return "";
    // The code is shown without its sign, -545 as 545; widening it first keeps the absolute value
    // in range.
    return *file + ": " + what_went_wrong(message) + " (error " +
           std::to_string(std::llabs(static_cast<long long>(errcode))) + ": " + reason + ")";
}

void report_book_failure(int32_t errcode, unsigned message) {
    const std::string text = book_failure_text(errcode, message);
    if (!text.empty()) report_line(text);
}

}  // namespace kvt
