// The results of a query, book by book and a page at a time, without all
// hits in memory at once: only the count of each book evaluated is kept,
// and a page reads only the books it shows (a book's sentences are read up
// to the last one the page needs).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "search/evaluation.h"

namespace search {

enum class Order {
    Book,  // in book number order
    Hits,  // the books with the most matching sentences first (then by book number)
};

struct Hit {
    uint32_t book = 0;
    Sentence sentence;
};

struct Page {
    std::vector<Hit> hits;
    bool more = false;  // further hits follow the page
    // Books met on the way that could not be read (counted from the index).
    std::vector<BookHits> unreadable;
};

class Results {
   public:
    Results(Query& query, Order order);

    // The books that hold matching sentences, in the order asked, with their
    // counts; books that could not be read are among them (BookState says).
    // Counts every candidate book, reading those the index alone cannot
    // answer for.
    std::vector<BookHits> books();
    // Matching sentences offset .. offset + limit - 1 in the order asked
    // (within a book, by sentence number), made text with `context` line
    // parts around each.
    Page page(uint64_t offset, uint64_t limit, size_t context = 0);

    // One candidate book's count, made once and kept (a book that is no
    // candidate counts 0).
    const BookHits& count(uint32_t book) { return counted(book); }
    // The count kept for a book, or null when it is not made yet.
    const BookHits* count_if_made(uint32_t book) const;
    // Counts further candidate books, in book order, until `budget` is
    // spent (at least one book is counted); true when every candidate book
    // is counted.
    bool count_more(std::chrono::milliseconds budget);

   private:
    const BookHits& counted(uint32_t book);
    std::vector<uint32_t> order();

    Query& query_;
    Order order_;
    std::vector<std::optional<BookHits>> counts_;  // per candidate book
    std::vector<uint32_t> sorted_;                 // Hits order, once known
    size_t next_uncounted_ = 0;                    // count_more's place
    BookHits none_;                                // the count of a book that is no candidate
};

}  // namespace search
