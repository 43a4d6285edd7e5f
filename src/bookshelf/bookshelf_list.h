// KVTBKLST — the bookshelf reader: reads a bookshelf (.BKS), resolves the
// file of every book selected for indexing, and decides the index file name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/book_list.h"
#include "core/text_compare.h"

// Reads the bookshelf `bksname` and returns the book list (see book_list.h).
//   nfiles         out: number of list entries (book groups + 2)
//   iIndexedBooks  out: number of books selected for indexing
//   bksname        in/out: the bookshelf name; replaced by the name of the
//                  file actually opened (extension and letter case)
//   qual           the book search path from the command line ("" for none:
//                  the environment variable KVTPATH is used then)
//   wq             in/out: the work directory; a directory separator is
//                  appended when it is not empty and does not end in one
//   outbki         in/out: the index name from the command line without
//                  extension ("" for none); replaced by the index file name
//   before_reading when given, called with the bookshelf's file name once
//                  the file is found and before anything is read from it (the
//                  run takes the bookshelf's lock there); the file is then
//                  read from a fresh open, so that what is read is the file
//                  as it stands once the call is over.
// A name that resolves to an index file (".BKI") gives a one-entry list and
// leaves `outbki` as it was.  Every failure ends the run through SC_error.
BookList booklist(int32_t& nfiles, int32_t& iIndexedBooks, std::string& bksname,
                  const std::string& qual, std::string& wq, std::string& outbki,
                  const std::function<void(const std::string&)>& before_reading = {});

// Finds the next record with key `ctrlwd` in the open bookshelf `fileid`,
// which is read in pieces of at most 79 characters (a longer line is read as
// several records), and returns its value, or nothing.
//   start    file position to start from, or -1 to go on from the current one
//   SHposn   when given, it is set to 0 first; the search may then pass one
//            "SH" record (its end position is stored here) and stops at a
//            second one.  When not given, the search stops at the first "SH".
//   hitposn  when given, receives the file position after the record found.
// The value is the rest of the record after the key and any blanks, with
// blanks, carriage returns, new lines and backslashes removed at its end.
std::optional<std::string> bksline(const char* ctrlwd, std::FILE* fileid, long start,
                                   long* SHposn = nullptr, long* hitposn = nullptr);

// The records of an open bookshelf, found once, so that any number of
// bksline searches cost no more than one reading of the file: the file is
// read from its start in the pieces bksline reads, and for every "SH"
// record and every record with one of the given keys its place in the file
// is kept, with the value for that key.  A search is then two binary
// searches; the file is not read again.
class BookshelfRecordIndex {
   public:
    // Reads `file` (open for binary reading) through once.  `keys` are the
    // record keys that searches will ask for.
    BookshelfRecordIndex(std::FILE* file, std::initializer_list<const char*> keys);

    // The same as bksline(ctrlwd, file, start, SHposn, hitposn): the same
    // value, SHposn and hitposn.  `start` is 0 or a position that a search
    // gave back (an SHposn or a hitposn); any other start, a start of -1 or
    // a key not given at construction is answered by bksline itself.
    std::optional<std::string> find(const char* ctrlwd, long start, long* SHposn = nullptr,
                                    long* hitposn = nullptr);

    // Pieces read by the reading through.  The searches this index answers
    // read none; those it hands to bksline are not counted.
    uint64_t pieces_read() const { return pieces_read_; }

   private:
    struct Record {
        long start;         // file position of the record's first character
        long end;           // file position after it
        size_t value_at;  // the value for the key: values_[value_at, + value_length)
        uint32_t value_length;
    };
    // The first record of `records` that starts at or after `from`.
    static const Record* first_from(const std::vector<Record>& records, long from);
    bool is_boundary(long position) const;

    std::FILE* file_;
    std::vector<std::string> keys_;
    std::vector<std::vector<Record>> by_key_;  // per key, in file order
    std::vector<Record> groups_;               // "SH" records, in file order
    std::vector<long> boundaries_;             // ends of every kept record, ascending
    std::string values_;                       // the values of the keyed records
    uint64_t pieces_read_ = 0;
};

// 2 for an extension beginning with "bks", 1 for one beginning with "bki"
// (any letter case), 3 for any other, no extension, or an empty name.  The
// extension is what follows the last period of the last name component.
int get_file_type(const std::string& shlfname);

