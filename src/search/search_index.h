// An index opened for searching: its header, book table and catalog read
// once, the word look-ups, the books' files found as the index builder
// found them, and the book access library that reads them.  Queries
// (evaluation.h) are evaluated against it.
//
// Not thread-safe: the book access library keeps its state in process
// globals, so a process evaluates one query at a time (a server serialises
// its requests on the index, e.g. with one mutex).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexread/block_source.h"
#include "indexread/index_lookup.h"
#include "indexread/index_reader.h"
#include "search/book_access.h"
#include "search/book_finder.h"
#include "search/book_sentences.h"
#include "search/query_words.h"

namespace search {

// The index cannot be read, or breaks the format; the text says why.
struct IndexError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the books are found.
struct BookSources {
    std::string shelf;  // the bookshelf the books are found through, or ""
    std::string path;   // the search path for books (";"-separated), or "" for the current folder
};

class SearchIndex {
   public:
    // Opens the index and reads its header, book table and catalog; throws
    // IndexError, and ShelfError for a bookshelf that cannot be read.
    SearchIndex(const std::string& index_file, const BookSources& sources);
    ~SearchIndex();

    const std::string& name() const { return name_; }
    // The books of the index; book n (from 1) is books()[n - 1].
    const std::vector<IndexedBook>& books() const { return books_; }
    const IndexedBook* book(uint32_t number) const {
        return number >= 1 && number <= books_.size() ? &books_[number - 1] : nullptr;
    }
    Bounds bounds(uint32_t book) const;
    const indexread::Index& tables() const { return tables_; }
    const indexread::IndexLookup& lookup() const { return *lookup_; }
    const LemmaRelations& relations();
    // The file of a book; "" with `why` when it is not found.
    std::string file_of(uint32_t book, std::string& why) const;
    BookLibrary& library();
    // Blocks of the index read so far.
    size_t blocks_read() const { return blocks_->blocks_read(); }
    // Where the text sentences of a book begin and end, up to number
    // `until` at least (0: all), as a count needs them; kept for the next
    // query (up to kRunsKept spans in all).  False with `why` when the book
    // cannot be read.
    bool text_runs(uint32_t book, uint32_t until, const std::vector<Span>*& runs, std::string& why);
    static constexpr size_t kRunsKept = 4'000'000;
    // Turns the index reader's exceptions into IndexError.
    [[noreturn]] void damaged(const std::exception& e) const;

   private:
    std::string name_;
    std::unique_ptr<indexread::FileBlocks> blocks_;
    indexread::Index tables_;
    std::unique_ptr<indexread::IndexLookup> lookup_;
    std::vector<IndexedBook> books_;
    std::unique_ptr<LemmaRelations> relations_;
    std::unique_ptr<BookFinder> finder_;
    std::unique_ptr<BookLibrary> library_;
    struct Runs {
        uint32_t until = 0;  // complete up to this number (UINT32_MAX: the whole book)
        std::vector<Span> spans;
    };
    std::map<uint32_t, Runs> runs_;  // per book
    size_t runs_kept_ = 0;
    Runs scratch_;
};

}  // namespace search
