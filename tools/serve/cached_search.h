// A query that taviq-serve keeps between requests (site.h): its evaluation
// and its results, whose counts of the books it may be in grow request by
// request (search::Results keeps them).  Used on the site's book thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/evaluation.h"
#include "search/results.h"

namespace serve {

struct CachedSearch {
    std::string key;  // the query's tree, the lemma option and the order
    std::unique_ptr<search::Query> query;
    std::unique_ptr<search::Results> results;  // over *query
    bool complete = false;                     // every candidate book counted

    // Candidate books counted so far.
    size_t counted_books() const {
        size_t n = 0;
        for (const uint32_t b : query->candidate_books()) n += results->count_if_made(b) != nullptr;
        return n;
    }
    // The books counted so far, in book order or by their hits (most first).
    std::vector<uint32_t> order(bool by_hits) const {
        std::vector<uint32_t> out;
        for (const uint32_t b : query->candidate_books())
            if (results->count_if_made(b)) out.push_back(b);
        if (by_hits)
            std::stable_sort(out.begin(), out.end(), [this](uint32_t a, uint32_t b) {
                return results->count_if_made(a)->count > results->count_if_made(b)->count;
            });
        return out;
    }
};

}  // namespace serve
