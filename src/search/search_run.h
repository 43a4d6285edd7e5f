// The searches of taviq-search over one index file, as the program runs
// them: a query's matching sentences (or their counts per book, or the
// books) printed as lines or JSON, notes on standard error.
//
// A catalog query: a book matches when its catalog records (document
// number, titles, author and every other field but the date and time of
// its indexing) hold every query word, or the word is its whole document
// number; letter case does not count.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "search/evaluation.h"
#include "search/query.h"
#include "search/results.h"
#include "search/search_index.h"

namespace search {

// Exit codes of a search.
inline constexpr int kFound = 0;
inline constexpr int kNothingFound = 1;  // also: the index cannot be read
inline constexpr int kIncomplete = 3;    // books that may hold matches could not be read

struct Options {
    bool lemma = false;  // a word stands also for its lemmas and their variants
    bool count = false;  // counts per book only
    bool books = false;  // the matching books with their counts and titles
    bool json = false;   // one JSON object per line
    Order sort = Order::Book;
    uint64_t max = 0;    // at most this many hits (books for the catalog); 0: no limit
    std::string shelf;   // the bookshelf the books are found through, or ""
    std::string path;    // the search path for books, or ""
};

class Searcher {
   public:
    // Opens the index and reads its header, book table and catalog.
    Searcher(const std::string& index_file, const Options& options, std::FILE* out, std::FILE* err);
    ~Searcher();

    // The searches: hits (or counts) on `out`, notes on `err`; an exit code
    // above.  `words` takes the query's arguments, joined by blanks, as one
    // query text (QueryError when it is malformed); both throw IndexError
    // for a damaged index.
    int words(const std::vector<std::string>& query);
    int catalog(const std::vector<std::string>& query);

    // Blocks of the index read so far.
    size_t blocks_read() const { return index_.blocks_read(); }

   private:
    void note(const std::string& text) const;
    void print(const std::string& line) const;
    std::string hit_line(uint32_t book, const Sentence& s) const;
    std::string book_line(const BookHits& h, bool with_title) const;
    int finish(const QueryNode& tree, uint64_t hits,
               const std::vector<BookHits>& unreadable) const;

    Options o_;
    std::FILE* out_;
    std::FILE* err_;
    SearchIndex index_;
};

}  // namespace search
