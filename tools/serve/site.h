// The pages and the JSON answers of taviq-serve over one index (the
// addresses are listed in serve_main.cpp).  Every request is answered from
// the index and the books it names, through the search library that
// taviq-search uses (search/evaluation.h); no text of a request ever
// reaches the file system.
//
// Threads: requests come from several workers at once.  The catalog, the
// book list and the suggestions read the index through a block source of
// their own that is safe to share (LockedBlocks) and take no other lock.
// The book access library keeps its state per thread and the search library
// reads its index through one unshared block cache, so every call into the
// search library (the search index's making and end, a query's making, its
// evaluation and pages, the reading of a sentence, the cache of queries)
// runs on the site's one book thread (book_thread.h), a search for as long
// as its page and kCountBudget take, while the other workers wait their
// turn.  With a search index per thread (its own books and block cache),
// requests could read books side by side, and a query's books could be
// counted so too.
//
// Counting: the count of a common word needs most books read (20 ms a book
// of 600 KB), so a page shows the counts of the books counted so far, says
// so while some are still to count, and the next request of the same query
// counts on (sort=hits counts every book at once: the order needs them).
//
// Bounds: a query of more than search::kMaxQueryLength bytes is refused
// (400) before it is parsed; a result page holds kHitsPerPage sentences and
// no page starts beyond kMaxHitOffset (a page's place comes from counts,
// without building the sentences before it); a context page shows kContextParts line parts on
// each side; at most kMaxSuggestions suggestions; kCachedSearches queries
// kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "indexread/block_source.h"
#include "indexread/index_lookup.h"
#include "indexread/index_reader.h"
#include "search/query.h"
#include "search/search_index.h"
#include "serve/book_thread.h"
#include "serve/request.h"

namespace serve {

struct CachedSearch;

inline constexpr uint64_t kHitsPerPage = 20;
inline constexpr uint64_t kMaxHitOffset = 10000;
inline constexpr size_t kContextParts = 6;
inline constexpr size_t kMaxSuggestions = 12;
// A search counts further books only while its request has taken less than
// this; the counts of the last kCachedSearches queries are kept, so that
// every request of a query (a page, the same page again) counts on.
inline constexpr std::chrono::milliseconds kCountBudget{60};
inline constexpr size_t kCachedSearches = 16;

// An index file's blocks for several threads: a FileBlocks behind a mutex.
// The addresses it gives stay valid for its life, so a lock is needed only
// while a block is looked up or read.
class LockedBlocks : public indexread::BlockSource {
   public:
    explicit LockedBlocks(std::unique_ptr<indexread::FileBlocks> file) : file_(std::move(file)) {}
    size_t size() const override { return file_->size(); }
    const uint8_t* block(uint32_t n) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return file_->block(n);
    }

   private:
    std::unique_ptr<indexread::FileBlocks> file_;
    mutable std::mutex mutex_;
};

class Site {
   public:
    // Opens the index as taviq-search does; throws search::IndexError (a
    // damaged or unreadable index, with taviq-search's text) and
    // search::ShelfError.
    // `count_budget`: how long a search request counts further books
    // (tests give one long enough for their shelf to be counted at once).
    Site(const std::string& index_file, const search::BookSources& sources,
         std::chrono::milliseconds count_budget = kCountBudget);
    ~Site();

    // The answer to a GET (or HEAD) request.  Never throws: a fault met on
    // the way is an error page.
    Reply handle(const Request& request);

    size_t books() const { return index_->books().size(); }

   private:
    struct Search;
    CachedSearch& cached_search(const search::QueryNode& tree, bool lemma, bool by_hits);
    Reply route(const Request& r);
    Reply home_page(const Request& r);
    Reply search_answer(const Request& r, bool json);
    Reply context_answer(const Request& r, bool json);
    Reply catalog_page();
    Reply books_json();
    Reply suggest_json(const Request& r);

    // The subjects of every book (its title sentences but its title and
    // subtitle: the catalog records hold none), read from the books on the
    // first request that shows them; a book that cannot be read has none.
    const std::vector<std::vector<std::string>>& subjects();
    const std::vector<std::vector<std::string>>& read_subjects();  // on books_
    // The index's blocks again, for the reads that need no book (blocks_,
    // tables_, lookup_).
    void open_shared_reads(const std::string& index_file);

    BookThread books_;  // first: made before and ended after what runs on it
    std::unique_ptr<search::SearchIndex> index_;  // made, used and ended on books_
    const std::chrono::milliseconds count_budget_;
    std::list<std::unique_ptr<CachedSearch>> searches_;  // on books_ only, most recent first
    bool subjects_read_ = false;                         // on books_ only
    std::vector<std::vector<std::string>> subjects_;     // entry k: book k + 1
    // The index again, for the reads that need no lock.
    std::unique_ptr<LockedBlocks> blocks_;
    indexread::Index tables_;
    std::unique_ptr<indexread::IndexLookup> lookup_;
};

}  // namespace serve
