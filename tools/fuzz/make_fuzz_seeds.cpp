// The seed corpora of the fuzzers that take books, indexes and
// book sources, all made with the book compiler:
//
//   make_fuzz_seeds DIR
//
//   DIR/books     books for book_build_fuzzer and book_fuzzer, with the
//                 fuzzed book's date and document number (fuzzed_shelf.h):
//                 the books of the tests, and deep books of many blocks
//                 (three and more text blocks; chunk, topic and lemma tables
//                 continued in later blocks; a vocabulary in leaf blocks
//                 under index nodes, one of two index levels; a book of more
//                 than 200 blocks; a catalog record of 20000 words, whose
//                 catalog vocabulary needs index blocks), some choosing the
//                 larger shelves
//   DIR/indexes   indexes for index_reader_fuzzer: built over the tests'
//                 shelves and over shelves of the deep books
//   DIR/sources   book sources for book_source_build_fuzzer and
//                 book_source_fuzzer: those of the books above but the
//                 largest
//
// Every deep book is built in its shelf once, and must build and keep the
// fuzzers' rule (one that does not is left in DIR/failed for a look): a seed
// maker that cannot make every seed fails (exit 1), so that no fuzzer starts
// from half a corpus.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "fuzzed_shelf.h"
#include "shelf_model.h"
#include "support/test_support.h"
#include "whole_run.h"

namespace {

int written = 0;
int failed = 0;

void write_seed(const std::string& dir, const std::string& name, const std::string& bytes) {
    testsupport::write_file(dir + "/" + name, bytes);
    ++written;
}

// Compiles a seed book; false (and a failure counted) when it does not compile.
bool compile(const std::string& name, const std::string& source, bookc::CompiledBook& book) {
    try {
        book = bookc::compile_book_full(source);
        return true;
    } catch (const bookc::CompileError& e) {
        std::fprintf(stderr, "%s: line %d: %s\n", name.c_str(), e.line, e.message.c_str());
        ++failed;
        return false;
    }
}

void book_seed(const std::string& dir, const std::string& name, const std::string& source) {
    bookc::CompiledBook book;
    if (compile(name, fuzzshelf::as_fuzzed_book(source), book)) write_seed(dir, name + ".BOO", book.bytes);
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
        ++failed;
        return;
    }
    write_seed(dir, name + ".BKI", testsupport::read_file(run.file("SHELF.BKI")));
}

// ---- Deep books ----

// The shape of a generated book of many blocks.
struct DeepBook {
    const char* name;
    int topics, lines, words_per_line;
    int vocabulary, letters;  // distinct small-letter words, each of this length
    int lemmas;               // lemma pairs
    int chunk_every;          // a .chunk after that many lines of a topic (0: none)
    int catalog_lines;        // CALINE= lines of 20 words each in the profile
    bool cp351;
    std::vector<int> plans;  // the shelves the book is a seed for
    bool as_source;          // also a seed of the source targets
};

// Word k of a generated vocabulary: four letters that number it, then
// letters of its own up to `letters`.
std::string deep_word(int k, int letters) {
    std::string w;
    for (int i = 0, n = k; i < 4; ++i, n /= 26) w += static_cast<char>('a' + n % 26);
    for (size_t i = w.size(); i < static_cast<size_t>(letters); ++i)
        w += static_cast<char>('a' + (k * 7 + static_cast<int>(i) * 13) % 26);
    return w;
}

std::string deep_source(const DeepBook& d) {
    std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(d.name)));
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto written_word = [&](int k) {
        std::string w = deep_word(k, d.letters);
        const int r = pick(100);
        if (r < 8) w[0] = static_cast<char>(w[0] - 'a' + 'A');
        if (r >= 8 && r < 11)
            for (char& c : w) c = static_cast<char>(c - 'a' + 'A');
        return w;
    };
    std::string s = d.cp351 ? ".codepage 351\n" : "";
    s += std::string("CTITLE=Deep book ") + d.name + " " + deep_word(1, d.letters) +
         "\nCSTITLE=" + d.name + "\nCAUTHOR=A. Generator\nCSUBJECT Fuzzing " + deep_word(2, d.letters) +
         "\nCALINE=Seed of the fuzzers: case variants Mixed mixed MIXED mIxed miXed mixEd\n";
    for (int c = 0; c < d.catalog_lines; ++c) {
        s += "CALINE=";
        for (int w = 0; w < 20; ++w) s += (w ? " " : "") + deep_word((c * 20 + w) % d.vocabulary, d.letters);
        s += "\n";
    }
    static const char* const kPrefixes[] = {" ", " ", " ", " ", " ", "SI ", "ST ", "SR "};
    for (int t = 0; t < d.topics; ++t) {
        s += ".topic\nST Part " + std::to_string(t + 1) + "\n";
        for (int l = 0; l < d.lines; ++l) {
            if (d.chunk_every && l && l % d.chunk_every == 0) s += ".chunk\n";
            std::string line = kPrefixes[pick(8)];
            for (int w = 0; w < d.words_per_line; ++w) {
                if (w) line += pick(12) == 0 ? ", " : " ";
                line += written_word(pick(d.vocabulary));
            }
            if (line.size() > 240) line.resize(240);
            while (line.back() == ' ' || line.back() == ',') line.pop_back();
            s += line + (pick(3) ? ".\n" : "\n");
        }
    }
    // Every word in the vocabulary, used or not.
    for (int k = 0; k < d.vocabulary; k += 8) {
        s += ".words";
        for (int i = k; i < k + 8 && i < d.vocabulary; ++i) s += " " + deep_word(i, d.letters);
        s += "\n";
    }
    // Variants of one lemma and of several, lemmas that are variants too.
    for (int i = 0; i < d.lemmas; ++i) {
        const int v = i % d.vocabulary, l = (v + 1 + i / d.vocabulary) % d.vocabulary;
        s += ".lemma " + deep_word(v, d.letters) + " " + deep_word(l, d.letters) + "\n";
    }
    s += ".special " + deep_word(3, d.letters) + "\n";
    return s;
}

const std::vector<DeepBook>& deep_books() {
    static const std::vector<DeepBook> books = {
        {"text_blocks", 10, 40, 14, 400, 7, 20, 7, 0, false, {0, 1, 2}, true},
        {"text_blocks_351", 10, 50, 14, 300, 6, 10, 0, 0, true, {2}, true},
        {"tables_continued", 2200, 1, 3, 300, 5, 1500, 0, 0, false, {1, 2}, true},
        {"index_nodes", 20, 20, 8, 1500, 12, 40, 5, 0, false, {1, 2}, true},
        {"two_levels", 3000, 1, 6, 16000, 60, 200, 0, 0, false, {2}, false},
        {"large_catalog", 2, 5, 8, 20000, 10, 0, 0, 1000, false, {2}, false},
    };
    return books;
}

// What a deep book must be to serve as its seed.
std::string shape_fault(const DeepBook& d, const bookc::CompiledBook& b) {
    const std::string name = d.name;
    if (name.rfind("text_blocks", 0) == 0 && b.chcnt < 3) return "fewer than three text blocks";
    if (name == "tables_continued" &&
        (b.chunk_table_in_header >= b.chmax || b.topic_table_in_header >= b.tpmax ||
         b.lemma_table_in_header >= b.lemmas.size()))
        return "a table that is not continued";
    if (name == "index_nodes" && b.vocabulary_levels < 1) return "no index node";
    if (name == "two_levels" && (b.vocabulary_levels < 2 || b.pagblks <= 200))
        return "not two index levels over 200 blocks";
    return "";
}

void deep_seeds(const std::string& books, const std::string& sources, const std::string& indexes,
                const std::string& failures) {
    testsupport::TempDir dir;
    for (const DeepBook& d : deep_books()) {
        const std::string source = fuzzshelf::as_fuzzed_book(deep_source(d));
        bookc::CompiledBook b;
        if (!compile(d.name, source, b)) continue;
        const std::string fault = shape_fault(d, b);
        if (!fault.empty()) {
            std::fprintf(stderr, "%s: %s\n", d.name, fault.c_str());
            ++failed;
            continue;
        }
        std::printf("%s: %u blocks, %u text blocks, %u chunks, %u topics, %zu lemma pairs, "
                    "vocabulary levels %d\n",
                    d.name, b.pagblks, b.chcnt, b.chmax, b.tpmax, b.lemmas.size(), b.vocabulary_levels);
        for (int plan : d.plans) {
            const std::string book = fuzzshelf::with_plan(b.bytes, plan);
            const fuzzshelf::Verdict v = fuzzshelf::run_checked(dir.path(), book);
            if (v.outcome != "built" || !v.broken.empty()) {
                std::fprintf(stderr, "%s in shelf %d: %s %s\n%s\n", d.name, plan, v.outcome.c_str(),
                             v.broken.c_str(), v.out.c_str());
                std::filesystem::create_directories(failures);
                testsupport::write_file(failures + "/" + d.name + "-shelf" + std::to_string(plan) + ".BOO",
                                        book);
                ++failed;
                continue;
            }
            write_seed(books, std::string(d.name) + "-shelf" + std::to_string(plan) + ".BOO", book);
        }
        if (d.as_source) write_seed(sources, std::string(d.name) + ".txt", source);
    }
    // An index over a shelf of deep books.
    e2e::Shelf shelf;
    for (int k : {0, 2, 3}) {
        const DeepBook& d = deep_books()[static_cast<size_t>(k)];
        const std::string docnum = "DEEP-" + std::to_string(k);
        shelf.books.push_back({d.name, docnum, "CDOCNUM=" + docnum + "\n" + deep_source(d), "I", "", true});
    }
    testsupport::TempDir shelf_dir;
    e2e::write_shelf(shelf_dir.path(), shelf);
    index_seed(indexes, "deep-shelf", wholerun::snapshot(shelf_dir.path()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string books = dir + "/books", indexes = dir + "/indexes", sources = dir + "/sources";
    for (const std::string& d : {books, indexes, sources}) std::filesystem::create_directories(d);
    testsupport::reset_run_state();

    // The books of the whole-run tests, the second also in the other shelves.
    book_seed(books, "small", wholerun::book_source("X", 1, 1, 0));
    book_seed(books, "medium", wholerun::book_source("X", 30, 4, 30));
    book_seed(books, "catalog", wholerun::book_source("X", 1, 6, 40));
    for (int plan = 1; plan < fuzzshelf::kShelfPlanCount; ++plan) {
        const std::string b =
            bookc::compile_book(fuzzshelf::as_fuzzed_book(wholerun::book_source("X", 30, 4, 30)));
        write_seed(books, "medium-shelf" + std::to_string(plan) + ".BOO", fuzzshelf::with_plan(b, plan));
    }
    for (const auto& [name, source] :
         {std::pair<std::string, std::string>{"small", wholerun::book_source("X", 1, 1, 0)},
          {"medium", wholerun::book_source("X", 30, 4, 30)}})
        write_seed(sources, name + ".txt", fuzzshelf::as_fuzzed_book(source));
    // The books of the generated end-to-end shelves, in both code pages, and
    // larger ones.
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        const e2e::Shelf shelf = e2e::generated_shelf(seed);
        for (const e2e::ShelfBook& b : shelf.books) {
            book_seed(books, "gen" + std::to_string(seed) + "-" + b.name, b.source);
            if (seed <= 4)
                write_seed(sources, "gen" + std::to_string(seed) + "-" + b.name + ".txt",
                           fuzzshelf::as_fuzzed_book(b.source));
        }
    }
    for (uint32_t seed = 101; seed <= 103; ++seed) {
        const e2e::Shelf shelf = e2e::generated_shelf(seed, 6);
        for (const e2e::ShelfBook& b : shelf.books)
            book_seed(books, "large" + std::to_string(seed) + "-" + b.name, b.source);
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

    deep_seeds(books, sources, indexes, dir + "/failed");
    std::printf("%d seeds written\n", written);
    if (failed) {
        std::fprintf(stderr, "make_fuzz_seeds: %d seeds could not be made\n", failed);
        return 1;
    }
    return 0;
}
