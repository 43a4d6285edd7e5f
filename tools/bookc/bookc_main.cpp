// The book file format, written by the book compiler.
// bookc (book compiler): command line (its table: cli/bookc_options.cpp).
// bookc SOURCE OUT.BOO compiles a book source into a book file; bad source
// gives "SOURCE:LINE: message" on standard error and exit code 1; wrong
// arguments exit code 2; --help shows the usage, --version the version.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "bookc/book_compiler.h"
#include "cli/tool_tables.h"

int main(int argc, char** argv) {
    cli::CommandLine line(cli::bookc_tool());
    if (const auto rc = line.parse(argc, argv)) return *rc;
    const std::string source_name = line.operand("SOURCE");
    const std::string out_name = line.operand("OUT.BOO");
    if (out_name.empty()) return line.wrong("give a source and an output file");
    std::string source;
    if (!bookc::read_source_file(source_name, source)) {
        std::cerr << source_name << ": cannot open the source\n";
        return 1;
    }
    std::string why;
    const std::optional<bookc::BookStamp> stamp = bookc::source_stamp(source_name, why);
    if (!stamp) {
        std::cerr << "bookc: " << why << "\n";
        return 2;
    }
    std::string book;
    try {
        book = bookc::compile_book(source, *stamp);
    } catch (const bookc::CompileError& e) {
        std::cerr << source_name << ":" << e.line << ": " << e.message << "\n";
        return 1;
    }
    std::ofstream out(out_name, std::ios::binary | std::ios::trunc);
    if (!out.write(book.data(), static_cast<std::streamsize>(book.size())) || !out.flush()) {
        std::cerr << out_name << ": cannot write the book\n";
        std::remove(out_name.c_str());
        return 1;
    }
    return 0;
}
