// The books of an index as taviq-search finds them: what the
// catalog book records of each (book name, document number, date and time,
// titles, author), and where its file is, found the way the index builder
// found it.
//
// Catalog topic n (n from 1) holds the records of book n of the index:
//   "SH" + document number (cut to 58 characters)
//   "DOCNUM= " + document number
//   "ST  " + subtitle, or the title when the book has none
//   "BKNAME=" + the bookshelf's book name (base name of the file)
//   "BKDATETIME=" + the book's date and time when it was indexed
//   "CTITLE=", "CSTITLE=", "CAUTHOR=", ... the book's catalog fields
//
// The file of a book: with a bookshelf, the qualifier of its group (its
// "BKQUAL=", else the shelf's "BKSDEFQUAL=") + book name + ".BOO"; without
// one, book name + ".BOO".  That name is looked up along the search path
// (";"-separated directories: the path given, else the environment
// variable KVTPATH) or, without a path, taken relative to the current
// directory.  Book n of the index is the n-th book the bookshelf selects for
// indexing ("BKFLAG=I"); when that one has another name (the shelf was
// changed since), the first group with the book's name is taken.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "indexread/index_reader.h"

namespace search {

struct IndexedBook {
    uint32_t number = 0;
    std::string name;      // book name, as the bookshelf gave it
    std::string docnum;    // document number
    std::string datetime;  // date and time of the book when it was indexed
    std::string title, subtitle, author;
    // Every record of its catalog topic, as text (UTF-8).
    std::vector<std::string> records;
    std::string file_name() const { return name + ".BOO"; }
};

// The books of the index, from its catalog (entry k is book k + 1).
std::vector<IndexedBook> catalog_books(const indexread::Index& tables);

// A bookshelf that cannot be read.
struct ShelfError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class BookFinder {
   public:
    // `shelf`: the bookshelf, or "" to take the catalog's book names alone.
    // `path`: the search path, or "" for the current directory.
    BookFinder(const std::string& shelf, const std::string& path);
    // The file of a book; "" with `why` when it is not found.
    std::string file_of(const IndexedBook& book, std::string& why) const;

   private:
    struct ShelfBook {
        std::string name, qualifier;
        bool selected = false;
    };
    bool have_shelf_ = false;
    std::string shelf_;
    std::string path_;
    std::vector<ShelfBook> groups_;
};

}  // namespace search
