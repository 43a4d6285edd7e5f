// The books of an index: their catalog records and their files
// (see book_finder.h).
#include "search/book_finder.h"

#include <cstdio>
#include <optional>

#include "indexread/code_page_500.h"
#include "bookshelf/bookshelf_format.h"
#include "core/text_compare.h"
#include "bookshelf/bookshelf_list.h"
#include "platform/file_search.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace search {

namespace {

// Matches `key` as an exact prefix and gives the rest without its outer blanks: "DOCNUM= AB1 "
// with key "DOCNUM=" gives "AB1". On no match `value` is left as it was; a matching record with
// nothing but blanks after the key still returns true, with an empty value.
bool take(const std::string& record, const char* key, std::string& value) {
    const std::string k(key);
    if (record.compare(0, k.size(), k) != 0) return false;
    value = record.substr(k.size());
    const size_t first = value.find_first_not_of(' ');
    const size_t last = value.find_last_not_of(' ');
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    return true;
}

// An absent and an empty qualifier both give "", without a separator, which lets the constructor
// test for empty and fall back to the shelf's default. On POSIX "BOOKS" becomes "BOOKS/".
std::string as_qualifier(const std::optional<std::string>& value) {
    if (!value || value->empty()) return {};
    return *value + platform::kDirSeparator;
}

}  // namespace

std::vector<IndexedBook> catalog_books(const indexread::Index& tables) {
    std::vector<IndexedBook> out;
    const auto& topics = tables.catalog.topics;
    // Topic 0 is passed over. A topic without lines still gives an entry, which keeps book numbers
    // and positions in step.
    for (size_t t = 1; t < topics.size(); ++t) {
        IndexedBook b;
        b.number = static_cast<uint32_t>(t);
        std::string sh, ctitle;
        for (const indexread::CatalogLine& l : topics[t].lines) {
            const std::string r = indexread::cp500_to_utf8(l.text);
            b.records.push_back(r);
            std::string v;
            if (take(r, "DOCNUM=", v)) {
                b.docnum = v;
            } else if (take(r, "BKNAME=", v)) {
                b.name = v;
            } else if (take(r, "BKDATETIME=", v)) {
                b.datetime = v;
            } else if (take(r, "CTITLE=", v)) {
                ctitle = v;
            } else if (take(r, "CSTITLE=", v)) {
                b.subtitle = v;
            } else if (take(r, "CAUTHOR=", v)) {
                b.author = v;
            } else if (b.records.size() == 1 && take(r, "SH", v)) {
                sh = v;
            }
        }
        // DOCNUM= is preferred because the SH record may hold a shortened number.
        if (b.docnum.empty()) b.docnum = sh;
        b.title = ctitle.empty() ? b.subtitle : ctitle;
        out.push_back(std::move(b));
    }
    return out;
}

// Reads the whole shelf once into groups_, in shelf order, since file_of counts through them. With
// an empty shelf name nothing is read and file_of works from the catalog's names.
BookFinder::BookFinder(const std::string& shelf, const std::string& path) : path_(path) {
    if (shelf.empty()) return;
    have_shelf_ = true;
    shelf_ = shelf;
    std::FILE* f = platform::open_regular_file(platform::find_existing_case(shelf), "rb");
    if (!f) throw ShelfError("cannot read the bookshelf " + shelf);
    // The book groups as the bookshelf reader of the index build finds them:
    // each BKNAME= record starts a book, its flag is searched forward from
    // the name, its qualifier within its own group.
    BookshelfRecordIndex records(
        f, {bks::kDefaultQualifier, bks::kBookName, bks::kFlag, bks::kBookQualifier});
    const std::string default_qualifier = as_qualifier(records.find(bks::kDefaultQualifier, 0));
    long next = 0, group_start = 0;
    for (;;) {
        long sh = 0, after = 0;
        std::optional<std::string> name = records.find(bks::kBookName, next, &sh, &after);
        if (!name) break;
        // When find reports no start for this name, the previous group's start is kept for the
        // qualifier search.
        if (sh != 0) group_start = sh;
        ShelfBook b;
        b.name = *name;
        long passed = 0;
        const std::optional<std::string> flag = records.find(bks::kFlag, after, &passed, nullptr);
        b.selected = flag && strcmpI(*flag, "I") == 0;
        b.qualifier = as_qualifier(records.find(bks::kBookQualifier, group_start));
        // Settled here, so that file_of need not know where a qualifier came from.
        if (b.qualifier.empty()) b.qualifier = default_qualifier;
        groups_.push_back(std::move(b));
        // Continues behind the name just found; searching from the old position would find the
        // same book again.
        next = after;
    }
    std::fclose(f);
}

std::string BookFinder::file_of(const IndexedBook& book, std::string& why) const {
    std::string relative = book.name + ".BOO";
    if (have_shelf_) {
        const ShelfBook* found = nullptr;
        uint32_t selected = 0;
        for (const ShelfBook& g : groups_) {
            // The count goes up only for selected groups: with flags I, none, I, book 2 is the
            // third group. The loop ends at that group even when its name differs, leaving `found`
            // null for the search by name.
            if (g.selected && ++selected == book.number) {
                if (strcmpI(g.name, book.name) == 0) found = &g;
                break;
            }
        }
        // Here the selected flag is not looked at, so a book since taken out of indexing can still
        // be found.
        for (size_t i = 0; !found && i < groups_.size(); ++i)
            if (strcmpI(groups_[i].name, book.name) == 0) found = &groups_[i];
        if (!found) {
            why = "the bookshelf " + shelf_ + " does not name it";
            return "";
        }
        // The name is written as the shelf has it, which may differ from the catalog's in ways
        // strcmpI passes over.
        relative = found->qualifier + found->name + ".BOO";
    }
    if (!path_.empty()) {
        const std::optional<std::string> file = platform::search_path_list(path_, relative);
        if (!file) {
            why = relative + " is not found along the search path " + path_;
            return "";
        }
        return *file;
    }
    // This branch never sets `why`; a file that is not there comes to light when the book is
    // opened.
    return platform::find_existing_case(relative);
}

}  // namespace search
