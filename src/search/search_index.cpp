// An index opened for searching (see search_index.h).
#include "search/search_index.h"

#include "platform/file_search.h"

namespace search {

// Opens the blocks, reads the tables and refuses them on any fault before the look-ups are built
// on them. The book table is indexed by book number from 1 and so has one entry more than the
// catalog: 12 books need 13 entries.
SearchIndex::SearchIndex(const std::string& index_file, const BookSources& sources)
    : name_(index_file) {
    std::string why;
    blocks_ = indexread::FileBlocks::open(platform::find_existing_case(index_file), why);
    if (!blocks_) throw IndexError("cannot read " + index_file + ": " + why);
    try {
        tables_ = indexread::read_index_tables(*blocks_);
    } catch (const indexread::BlockReadError& e) {
        throw IndexError("cannot read " + index_file + ": " + e.what());
    }
    if (!tables_.faults.empty()) {
        std::string text = index_file + " is damaged: " + tables_.faults.front();
        if (tables_.faults.size() > 1)
            text += " (and " + std::to_string(tables_.faults.size() - 1) + " more)";
        throw IndexError(text);
    }
    lookup_ = std::make_unique<indexread::IndexLookup>(*blocks_, tables_);
    books_ = catalog_books(tables_);
    if (books_.size() + 1 != tables_.books.size())
        throw IndexError(index_file + " is damaged: its catalog and book table differ");
    finder_ = std::make_unique<BookFinder>(sources.shelf, sources.path);
}

SearchIndex::~SearchIndex() = default;

// A number beyond the table throws std::out_of_range.
Bounds SearchIndex::bounds(uint32_t book) const {
    const indexread::BookBounds& k = tables_.books.at(book);
    return {k.bttl, k.si, k.st, k.txt};
}

const LemmaRelations& SearchIndex::relations() {
    // The lemma pairs are fetched at the first request and kept for later queries.
    if (!relations_) relations_ = std::make_unique<LemmaRelations>(lookup_->lemma_pairs());
    return *relations_;
}

std::string SearchIndex::file_of(uint32_t number, std::string& why) const {
    return finder_->file_of(books_.at(number - 1), why);
}

BookLibrary& SearchIndex::library() {
    if (!library_) library_ = std::make_unique<BookLibrary>();
    return *library_;
}

// Answers from the kept spans if they reach far enough, otherwise walks the book again from its
// file. Spans kept up to 500 serve a request for 300, but not one for 0, which means all and is
// compared as UINT32_MAX.
bool SearchIndex::text_runs(uint32_t book, uint32_t until, const std::vector<Span>*& runs,
                            std::string& why) {
    const uint32_t wanted = until == 0 ? UINT32_MAX : until;
    const auto it = runs_.find(book);
    if (it != runs_.end() && it->second.until >= wanted) {
        runs = &it->second.spans;
        return true;
    }
    const std::string file = file_of(book, why);
    if (file.empty()) return false;
    Runs got;
    got.until = wanted;
    SentenceWalkRequest r;
    r.bounds = bounds(book);
    r.runs = &got.spans;
    r.runs_until = until;
    if (!library().with_book(file, books_.at(book - 1).datetime, [&] { walk_sentences(r); }, why))
        return false;
    // The shorter spans are dropped only after the new walk has succeeded, so a failed read leaves
    // them in place.
    if (it != runs_.end()) {
        runs_kept_ -= it->second.spans.size();
        runs_.erase(it);
    }
    // Spans over the limit go to `scratch_`, which the next such book overwrites; the caller must
    // be done with `runs` before it calls again.
    if (runs_kept_ + got.spans.size() > kRunsKept) {
        scratch_ = std::move(got);
        runs = &scratch_.spans;
        return true;
    }
    runs_kept_ += got.spans.size();
    runs = &runs_.emplace(book, std::move(got)).first->second.spans;
    return true;
}

void SearchIndex::damaged(const std::exception& e) const {
    // A failed read is told apart from damage by the exception's type; anything else counts as
    // damage.
    if (dynamic_cast<const indexread::BlockReadError*>(&e))
        throw IndexError("cannot read " + name_ + ": " + e.what());
    throw IndexError(name_ + " is damaged: " + e.what());
}

}  // namespace search
