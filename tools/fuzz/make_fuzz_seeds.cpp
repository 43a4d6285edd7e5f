// KVTBIMAI — the seed corpora of the fuzzers: the books of the tests (made
// with the book compiler, given the fuzzed book's date and document
// number) and indexes built over the tests' bookshelves.
//
//   make_fuzz_seeds BOOKS_DIR INDEXES_DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "fuzzed_shelf.h"
#include "shelf_model.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace {

int written = 0;

void write_seed(const std::string& dir, const std::string& name, const std::string& bytes) {
    testsupport::write_file(dir + "/" + name, bytes);
    ++written;
}

void book_seed(const std::string& dir, const std::string& name, const std::string& source) {
    try {
        write_seed(dir, name + ".BOO", bookc::compile_book(fuzzshelf::as_fuzzed_book(source)));
    } catch (const bookc::CompileError& e) {
        std::fprintf(stderr, "%s: line %d: %s\n", name.c_str(), e.line, e.message.c_str());
    }
}

// Builds the index of the shelf in `files` and keeps it as a seed.
void index_seed(const std::string& dir, const std::string& name, wholerun::Files files) {
    testsupport::TempDir run;
    files["work/keep"] = "";
    wholerun::restore(run.path(), files);
    const auto r = wholerun::run_in(run.path(), {"SHELF.BKS", "SHELF.BKI", "KVTWORK=work", "TESTBKI"});
    wholerun::reset_state();
    if (r.rc != 0) {
        std::fprintf(stderr, "%s: no index\n%s\n", name.c_str(), r.out.c_str());
        return;
    }
    write_seed(dir, name + ".BKI", testsupport::read_file(run.file("SHELF.BKI")));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fuzz_seeds BOOKS_DIR INDEXES_DIR\n");
        return 2;
    }
    const std::string books = argv[1], indexes = argv[2];
    std::filesystem::create_directories(books);
    std::filesystem::create_directories(indexes);
    testsupport::reset_run_state();

    // The books of the whole-run tests.
    book_seed(books, "small", wholerun::book_source("X", 1, 1, 0));
    book_seed(books, "medium", wholerun::book_source("X", 30, 4, 30));
    book_seed(books, "catalog", wholerun::book_source("X", 1, 6, 40));
    // The books of the generated end-to-end shelves, in both code pages.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const e2e::Shelf shelf = e2e::generated_shelf(seed);
        for (const e2e::ShelfBook& b : shelf.books)
            book_seed(books, "gen" + std::to_string(seed) + "-" + b.name, b.source);
    }

    // Indexes: the fuzzed shelf over a good book, the reliability shelf and
    // generated shelves.
    index_seed(indexes, "fuzz-shelf",
               fuzzshelf::files(bookc::compile_book(
                   fuzzshelf::as_fuzzed_book(wholerun::book_source("X", 1, 2, 3)))));
    index_seed(indexes, "small-shelf", wholerun::small_shelf());
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        testsupport::TempDir d;
        e2e::write_shelf(d.path(), e2e::generated_shelf(seed));
        index_seed(indexes, "gen" + std::to_string(seed), wholerun::snapshot(d.path()));
    }
    std::printf("%d seeds written\n", written);
    return 0;
}
