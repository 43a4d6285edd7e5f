// Fuzzing whole builds over valid books of any size and shape:
// the fuzzer's bytes are a book source, compiled with the book compiler
// (tools/bookc); a source it refuses is passed over.  The book is built in
// the bookshelf of tests/driver/fuzzed_shelf.h beside the good book GOOD,
// its bookshelf entry carrying the date and time the source gives it, and
// every run must keep that rule: a verified index holding every text word
// of the book with it, or a numbered message with nothing changed.  Any
// other end (and any crash, hang, leak or sanitizer report) stops the
// fuzzer.  Every 10000 inputs the outcomes so far are shown.
#include <cstdint>
#include <map>
#include <string>

#include "bookc/book_compiler.h"
#include "build_verdict.h"
#include "fuzz_support.h"
#include "fuzzed_shelf.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    static testsupport::TempDir dir;
    static fuzzsupport::Outcomes outcomes;
    bookc::CompiledBook book;
    try {
        book = bookc::compile_book_full(std::string(reinterpret_cast<const char*>(data), size));
    } catch (const bookc::CompileError&) {
        outcomes.add("not compiled");
        return 0;
    }
    const fuzzshelf::Verdict v = fuzzshelf::run_checked(
        dir.path(), book.bytes, bookc::decode_text(book.stamp, book.codepage), 0);
    fuzzsupport::take_verdict(v, outcomes, data, size);
    return 0;
}
