// A query evaluated on the per-book sentence sets of an index.
//
// The words of a query stand for index words as the books hold them: a
// typed word is cut the way the book compiler and the index cut text (runs
// of letters and digits, runs of one other character, runs stopping at 63
// characters), so "Saturn's" stands for "saturn" "'" "s", which must stand
// side by side in a sentence, as a phrase; where a book holds the whole
// typed word as one word ("don't"), that word matches too.  A word of more
// than 63 characters is matched by its first 63, as the index stores it.
// Letter case counts as the index's case rules say: a word is looked up in
// the small letters of code page 500 ("ÉTÉ" finds "été").
//
// A book is evaluated on its sentences as the reader sees them
// (book_sentences.h).  Per query word the location lists of its index words
// give the numbers of the line parts that hold it; the index alone counts
// a book's matches when no phrase and no list of uncertain sentences is
// involved and the numbers met form at most one run of text numbers (so
// they cannot belong to several sentences that the index cannot tell
// apart).  Else, and for the spans and texts of the sentences, the
// book is read, the sentences that hold a number of some word not left out
// are looked at, and the query is decided on their words.  A book that
// cannot be read (missing, changed since it was indexed, damaged) is
// counted from the index alone, taking every run of consecutive numbers for
// one sentence, and marked so.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/book_sentences.h"
#include "search/query.h"
#include "search/search_index.h"

namespace search {

struct QueryOptions {
    bool lemma = false;  // a word stands also for its lemmas and all their variants
};

// How much of a book's result is wanted.
enum class Detail {
    Count,  // the number of matching sentences
    Spans,  // and which they are
    Texts,  // and their texts, with the matched words marked
};

enum class BookState {
    FromIndex,   // answered from the index alone
    Read,        // the book was read
    Unreadable,  // the book could not be read: counted from the index alone
};

struct BookHits {
    uint32_t book = 0;
    BookState state = BookState::FromIndex;
    uint64_t count = 0;               // matching sentences
    std::vector<Span> spans;          // Spans and Texts: ascending, at most the limit
    std::vector<Sentence> sentences;  // Texts: the same sentences made text
    std::string why;                  // Unreadable: why
};

// Several Query objects may live over one SearchIndex (a server makes one
// per request; making one reads only the places of its words' lists), but
// only one may be in use at a time (search_index.h).
class Query {
   public:
    // Resolves the words of `tree` in the index; throws IndexError for a
    // damaged index and QueryError for more words than a query takes.
    Query(SearchIndex& index, const QueryNode& tree, const QueryOptions& options);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Notes on the words for the user (a long word cut, a word no index
    // word matches).
    const std::vector<std::string>& notes() const;
    // The books that may hold a matching sentence, by the index alone,
    // ascending.
    const std::vector<uint32_t>& candidate_books() const;

    // One book's matching sentences.  `limit` (0: none) bounds the spans and
    // texts (the count is then at least as many as given, and exact only
    // when smaller than the limit); `context` asks for that many line parts
    // before and after each text.  Throws IndexError for a damaged index.
    BookHits evaluate(uint32_t book, Detail detail, uint64_t limit = 0, size_t context = 0);

    // The sentence `span` of a book made text, with the query's words
    // marked and `context` line parts around it; nothing with `why` when
    // the book cannot be read or holds no such sentence.
    std::optional<Sentence> read_sentence(uint32_t book, const Span& span, size_t context,
                                          std::string& why);
    // The same for several sentences of one book, read in one walk, in the
    // order of `spans` (which must be ascending); those the book does not
    // hold are left out.  False with `why` when the book cannot be read.
    bool read_sentences(uint32_t book, const std::vector<Span>& spans, size_t context,
                        std::vector<Sentence>& out, std::string& why);

   private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace search
