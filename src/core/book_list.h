// KVTBKLST — the book list handed from the bookshelf reader to the build
// and the bookshelf update.
//
//   entry 0       the bookshelf file name, empty date
//   entry 1       reserved, always empty
//   entry 2 ...   one per book group with a BKNAME= record, in shelf order:
//                 a selected book's file name and its BKDATETIME= value;
//                 both empty for a book that is not selected
#pragma once

#include <string>
#include <vector>

struct BookListEntry {
    std::string file_name;
    std::string date_time;
};

using BookList = std::vector<BookListEntry>;
