// KVTSCUTL (book file format), written by the book compiler.
// bookc (book compiler): command line.  bookc SOURCE OUT.BOO compiles a book
// source into a book file; bad source gives "SOURCE:LINE: message" on
// standard error and exit code 1.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bookc/book_compiler.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bookc SOURCE OUT.BOO\n";
        return 1;
    }
    std::string source;
    if (!bookc::read_source_file(argv[1], source)) {
        std::cerr << argv[1] << ": cannot open the source\n";
        return 1;
    }
    std::string book;
    try {
        book = bookc::compile_book(source);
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
