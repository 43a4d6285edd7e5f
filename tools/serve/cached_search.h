// A query that taviq-serve keeps between requests (site.h): its
// evaluation, its pages, and the counts of the books it may be in, made in
// book order as far as they have come.  Used under the site's lock only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "search/evaluation.h"
#include "search/results.h"

namespace serve {

struct CachedSearch {
    std::string key;
    std::unique_ptr<search::Query> query;
    std::unique_ptr<search::Results> results;
    std::vector<std::optional<search::BookHits>> counts;  // per candidate book
    size_t next = 0;                                      // candidates before it are counted
    size_t known = 0;                                     // counts made

    // The place of a candidate book, or counts.size() for another book.
    size_t at(uint32_t book) const {
        const auto& c = query->candidate_books();
        const auto it = std::lower_bound(c.begin(), c.end(), book);
        return it != c.end() && *it == book ? static_cast<size_t>(it - c.begin()) : c.size();
    }
    const search::BookHits* counted(uint32_t book) const {
        const size_t i = at(book);
        return i < counts.size() && counts[i] ? &*counts[i] : nullptr;
    }
    void count(uint32_t book) {
        const size_t i = at(book);
        if (i >= counts.size() || counts[i]) return;
        counts[i] = query->evaluate(book, search::Detail::Count);
        ++known;
    }
    void count_next() {
        while (next < counts.size() && counts[next]) ++next;
        if (next < counts.size()) count(query->candidate_books()[next]);
    }
    // The counts of Results::books(): every book, those without a hit left out.
    void count_all_from(const std::vector<search::BookHits>& books) {
        for (const search::BookHits& h : books) {
            const size_t i = at(h.book);
            if (i < counts.size() && !counts[i]) counts[i] = h, ++known;
        }
        for (auto& c : counts)
            if (!c) c = search::BookHits{}, ++known;
        next = counts.size();
    }
    bool complete() const { return known == counts.size(); }
    size_t counted_books() const { return known; }
    // The books counted so far, in book order or by their hits.
    std::vector<uint32_t> order(bool by_hits) const {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < counts.size(); ++i)
            if (counts[i]) out.push_back(query->candidate_books()[i]);
        if (by_hits)
            std::stable_sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) {
                return counted(a)->count > counted(b)->count;
            });
        return out;
    }
};

}  // namespace serve
