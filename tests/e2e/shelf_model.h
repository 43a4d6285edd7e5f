// Bookshelves of bookc books for whole runs, and what the index of such a
// bookshelf must hold, worked out from the book sources alone.
//
// The expectation is this test's own small model of how an index describes
// its books: which words a book contributes (word forms whose characters
// make them index words), how its lemma pairs relate them, how its lines
// are counted as title, "SI", "ST" and text sentences, and which catalog
// records it gets.  It reads the books through what bookc reports of them
// (word numbers and texts, lines, lemma pairs, special words), never
// through the program that builds indexes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// One book record group of a bookshelf.
struct ShelfBook {
    std::string name;        // BKNAME=; the book file is NAME.BOO
    std::string docnum;      // the "SH" record's value
    std::string source;      // bookc source of the book
    std::string flag = "I";  // BKFLAG=
    std::string datetime;    // BKDATETIME=; empty: the book's own date and time
    bool has_file = true;    // false: no book file is written
};

struct Shelf {
    std::string title = "Test shelf";  // BKSTITLE=
    std::string index = "SHELF";       // BKSINDEX=
    std::string lexis;                 // KVTLEXIS= of the command line
    std::vector<ShelfBook> books;
};

// The bookshelf file's text: the four header records, then the groups.
std::string shelf_text(const Shelf& shelf);

// Writes SHELF.BKS and the book files into `dir`.
void write_shelf(const std::string& dir, const Shelf& shelf);

// What the index of a shelf holds, as bkidump shows it (texts as UTF-8).
struct ExpectedIndex {
    std::vector<std::string> words;                           // word k has the number 2^23 + k
    std::vector<std::pair<std::string, std::string>> lemmas;  // (variant, lemma), table order
    std::vector<std::array<uint32_t, 4>> books;  // bttl, si, st, txt bounds; entry 0 first
    // word -> book -> book-wide sentence numbers
    std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> locations;
    std::vector<std::vector<std::string>> catalog;  // records of topic 0, then of each book
    std::vector<std::string> docnums;               // document number words of the books
};

// The index that Taviq32 builds over `shelf` with TESTBKI, named
// `shelf.index`.BKI.  Throws std::logic_error for a shelf whose build would
// fail (a test fixture fault).
ExpectedIndex expected_index(const Shelf& shelf);

// A numbered part of a sentence: a title, an SI or ST line, or a text
// line's part between sentence delimiters (category 0 title, 1 SI, 2 ST,
// 3 text; its number within its category), with its indexed words (code
// page 500 texts as the index holds them) in order.
struct SentencePart {
    int category = 3;
    uint32_t number = 0;
    std::vector<std::string> words;
};

// A sentence as a reader sees it: a title, an SI or ST line, or the text
// parts whose numbers follow each other without a gap (book-wide numbers
// first..last), with the indexed words of its parts in order.
struct ModelSentence {
    uint32_t first = 0, last = 0;
    int category = 3;
    std::vector<std::string> words;
};

// Per selected book (entry k is book k + 1), its sentences in the order of
// their numbers.
std::vector<std::vector<ModelSentence>> expected_sentences(const Shelf& shelf);

// A varied shelf made from `seed`: several books sharing words in every
// capitalisation, lemma pairs of every kind, title lines, "SI", "ST", "SR"
// and text lines with sentence delimiters, one-byte and two-byte codes,
// some books in code page 351 and some not selected.  `size` scales the
// number of lines.
Shelf generated_shelf(uint32_t seed, int size = 1);

}  // namespace e2e
