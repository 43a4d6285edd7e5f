// Results of a query a page at a time (see results.h).
#include "search/results.h"

#include <algorithm>

namespace search {

// Slot i of `counts_` belongs to candidate i, so the candidate list must not change while this
// object lives.
Results::Results(Query& query, Order order)
    : query_(query), order_(order), counts_(query.candidate_books().size()) {}

// The binary search needs the candidates in ascending order. A reference to a candidate's count
// stays valid, as `counts_` is never resized, but the one to `none_` is overwritten by the next
// call for a book that is no candidate.
const BookHits& Results::counted(uint32_t book) {
    const std::vector<uint32_t>& c = query_.candidate_books();
    const size_t i = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), book) - c.begin());
    if (i == c.size() || c[i] != book) {
        none_ = BookHits{};
        none_.book = book;
        return none_;
    }
    if (!counts_[i]) counts_[i] = query_.evaluate(book, Detail::Count);
    return *counts_[i];
}

// Looks only at what is kept and never evaluates, so it costs no reading of books.
const BookHits* Results::count_if_made(uint32_t book) const {
    const std::vector<uint32_t>& c = query_.candidate_books();
    const size_t i = static_cast<size_t>(std::lower_bound(c.begin(), c.end(), book) - c.begin());
    if (i == c.size() || c[i] != book || !counts_[i]) return nullptr;
    return &*counts_[i];
}

bool Results::count_more(std::chrono::milliseconds budget) {
    const auto end = std::chrono::steady_clock::now() + budget;
    const std::vector<uint32_t>& c = query_.candidate_books();
    bool first = true;
    for (; next_uncounted_ < c.size(); ++next_uncounted_) {
        if (counts_[next_uncounted_]) continue;
        // The clock is tested only after one book has been counted, so repeated calls with a
        // budget of zero still get to the end. `next_uncounted_` stays on the book not yet
        // counted, where the next call resumes.
        if (!first && std::chrono::steady_clock::now() >= end) return false;
        counted(c[next_uncounted_]);
        first = false;
    }
    return true;
}

std::vector<uint32_t> Results::order() {
    if (order_ == Order::Book) return query_.candidate_books();
    // Sorting by hits needs the count of every candidate, so the first call may read many books;
    // later calls reuse the order. Counts 3, 9, 3 for books 1, 2, 5 give 2, 1, 5, the stable sort
    // keeping equal books in number order.
    if (sorted_.empty()) {
        sorted_ = query_.candidate_books();
        std::vector<uint64_t> n;
        for (uint32_t b : sorted_) n.push_back(counted(b).count);
        std::vector<size_t> at(sorted_.size());
        for (size_t i = 0; i < at.size(); ++i) at[i] = i;
        std::stable_sort(at.begin(), at.end(), [&](size_t a, size_t b) { return n[a] > n[b]; });
        std::vector<uint32_t> books;
        for (size_t i : at) books.push_back(sorted_[i]);
        sorted_ = std::move(books);
    }
    return sorted_;
}

std::vector<BookHits> Results::books() {
    std::vector<BookHits> out;
    for (uint32_t b : order()) {
        const BookHits& h = counted(b);
        // An unreadable book is kept even with count 0, so that the caller can report it.
        if (h.count > 0 || h.state == BookState::Unreadable) out.push_back(h);
    }
    return out;
}

// Uses up `offset` by whole book counts, then reads spans and texts only where the page lies. With
// counts 5 and 4, offset 6 and limit 2, the first book leaves offset 1, and the second supplies
// its spans 1 and 2, while span 3 sets `more`.
Page Results::page(uint64_t offset, uint64_t limit, size_t context) {
    Page p;
    for (uint32_t b : order()) {
        if (limit > 0 && p.hits.size() >= limit) {
            // Is there more?  Only a book with a hit says so.
            if (counted(b).count > 0 && counted(b).state != BookState::Unreadable) {
                p.more = true;
                break;
            }
            continue;
        }
        const BookHits& c = counted(b);
        if (c.state == BookState::Unreadable) {
            p.unreadable.push_back(c);
            continue;
        }
        if (offset >= c.count) {
            offset -= c.count;
            continue;
        }
        // The sentences of the page: which they are, then their texts only.
        const uint64_t want = limit == 0 ? 0 : offset + (limit - p.hits.size()) + 1;
        // `want` is one span more than the page can show, which is how the loop below learns that
        // more hits follow.
        BookHits h = query_.evaluate(b, Detail::Spans, want);
        std::vector<Span> shown;
        for (size_t i = static_cast<size_t>(offset); i < h.spans.size(); ++i) {
            if (limit > 0 && p.hits.size() + shown.size() >= limit) {
                p.more = true;
                break;
            }
            shown.push_back(h.spans[i]);
        }
        std::vector<Sentence> texts;
        std::string why;
        if (h.state == BookState::Unreadable ||
            (!shown.empty() && !query_.read_sentences(b, shown, context, texts, why))) {
            if (h.state != BookState::Unreadable) {
                h.state = BookState::Unreadable;
                h.why = why;
            }
            p.unreadable.push_back(std::move(h));
            // `more` was set by spans of this very book, which are now dropped; the books after it
            // decide afresh.
            p.more = false;
            continue;
        }
        for (Sentence& s : texts) p.hits.push_back({b, std::move(s)});
        offset = 0;
        if (p.more) break;
    }
    return p;
}

}  // namespace search
