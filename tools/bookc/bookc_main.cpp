// KVTSCUTL (book file format), written by the book compiler.
// bookc (book compiler): command line.  bookc SOURCE OUT.BOO compiles a book
// source into a book file; bad source gives "SOURCE:LINE: message" on
// standard error and exit code 1; wrong arguments exit code 2; --help
// shows the usage.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "bookc/book_compiler.h"

namespace {

const char kHelp[] =
    "usage: bookc SOURCE OUT.BOO\n"
    "Compiles a plain-text book source (UTF-8) into a book file; the source format\n"
    "is in tools/bookc/README.md.  A source without .date/.time is stamped with\n"
    "SOURCE_DATE_EPOCH (seconds since 1970, UTC) when set, else with the time the\n"
    "source was last written.  Exit codes: 0 done, 1 bad source (reported as\n"
    "SOURCE:LINE: message) or unwritable output, 2 wrong arguments or a\n"
    "SOURCE_DATE_EPOCH that is no number of seconds.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (a.size() > 1 && a[0] == '-') {
            std::cerr << "bookc: unknown option " << a << " (bookc --help shows the usage)\n";
            return 2;
        }
    }
    if (argc != 3) {
        std::cerr << "bookc: give a source and an output file (bookc --help shows the usage)\n";
        return 2;
    }
    std::string source;
    if (!bookc::read_source_file(argv[1], source)) {
        std::cerr << argv[1] << ": cannot open the source\n";
        return 1;
    }
    std::string why;
    const std::optional<bookc::BookStamp> stamp = bookc::source_stamp(argv[1], why);
    if (!stamp) {
        std::cerr << "bookc: " << why << "\n";
        return 2;
    }
    std::string book;
    try {
        book = bookc::compile_book(source, *stamp);
    } catch (const bookc::CompileError& e) {
        std::cerr << argv[1] << ":" << e.line << ": " << e.message << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    if (!out.write(book.data(), static_cast<std::streamsize>(book.size())) || !out.flush()) {
        std::cerr << argv[2] << ": cannot write the book\n";
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
