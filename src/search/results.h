// The results of a query, book by book and a page at a time, without all
// hits in memory at once: only the count of each book evaluated is kept,
// and a page reads only the books it shows (a book's sentences are read up
// to the last one the page needs).
#pragma once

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

   private:
    const BookHits& counted(uint32_t book);
    std::vector<uint32_t> order();

    Query& query_;
    Order order_;
    std::vector<std::optional<BookHits>> counts_;  // per candidate book
    std::vector<uint32_t> sorted_;                 // Hits order, once known
};

}  // namespace search
