// bookc (book compiler) — fuzz target for book sources.
//
// The input is a book source as the compiler takes it (UTF-8 text: catalog
// lines, dot commands such as .codepage, .date, .topic, .chunk, and the
// book's lines; see docs/book-source.md).  The compiler must either give
// the bytes of a book file, a whole number of 4096-byte blocks, or throw
// bookc::CompileError; any other exception, a crash, a sanitizer report or a
// leak is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bookc/book_compiler.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    const std::string source(reinterpret_cast<const char*>(data), size);
    try {
        const bookc::CompiledBook book = bookc::compile_book_full(source);
        if (book.bytes.empty() || book.bytes.size() % 4096 != 0) std::abort();
        if (bookc::compile_book(source) != book.bytes) std::abort();
    } catch (const bookc::CompileError&) {
    }
    return 0;
}
