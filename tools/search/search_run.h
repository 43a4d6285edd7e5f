// The searches of taviq-search over one index file.
//
// A word query: a sentence matches when it holds every query word.  Per
// query word the location lists of its index words are read book by book;
// the books that every word has are taken in increasing book number, and
// in each the sentence numbers that every word's lists name.  A sentence
// that a word's lists name only perhaps (query_words.h) is read from the
// book and kept when one of the word's index words is among its own.  Only
// the lists of the books met are decoded, and books are read only for the
// sentences that are shown or must be looked at.
//
// A catalog query: a book matches when its catalog records (document
// number, titles, author and every other field but the date and time of
// its indexing) hold every query word, or the word is its whole document
// number; letter case does not count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexread/block_source.h"
#include "indexread/index_lookup.h"
#include "indexread/index_reader.h"
#include "search/book_finder.h"
#include "search/book_sentences.h"
#include "search/query_words.h"

namespace search {

struct Options {
    bool lemma = false;  // a word stands also for its lemmas and their variants
    bool count = false;  // counts per book only
    bool json = false;   // one JSON object per line
    uint64_t max = 0;    // at most this many hits (books for the catalog); 0: no limit
    std::string shelf;   // the bookshelf the books are found through, or ""
    std::string path;    // the search path for books, or ""
};

// The index cannot be read, or breaks the format; the text says why.
struct IndexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Searcher {
   public:
    // Opens the index and reads its header, book table and catalog.
    Searcher(const std::string& index_file, const Options& options, std::FILE* out, std::FILE* err);
    ~Searcher();

    // The searches: hits (or counts) on `out`, notes on `err`.  0 when
    // something was found, else 1.  Throw IndexError for a damaged index.
    int words(const std::vector<std::string>& query);
    int catalog(const std::vector<std::string>& query);

    // Blocks of the index read so far.
    size_t blocks_read() const { return blocks_->blocks_read(); }

   private:
    // The lists of one query word in one book: those that hold only its
    // sentences, and those whose sentences must be checked.
    struct BookLists {
        std::vector<indexread::ListPlace> exact, checked;
    };
    using TermLists = std::map<uint32_t, BookLists>;  // per book
    struct Candidates;

    void note(const std::string& text) const;
    const IndexedBook* book(uint32_t number) const;
    const LemmaRelations& relations();
    Candidates candidates(uint32_t book, const std::vector<TermLists>& lists) const;
    std::string hit_line(uint32_t book, const Sentence& s,
                         const std::vector<const SentenceWord*>& marks) const;
    std::string count_line(uint32_t book, uint64_t n) const;
    void left_out(uint32_t book, const std::string& why) const;

    std::string index_name_;
    Options o_;
    std::FILE* out_;
    std::FILE* err_;
    std::unique_ptr<indexread::FileBlocks> blocks_;
    indexread::Index tables_;
    std::unique_ptr<indexread::IndexLookup> lookup_;
    std::vector<IndexedBook> books_;
    std::unique_ptr<LemmaRelations> relations_;  // read on first use
};

}  // namespace search
