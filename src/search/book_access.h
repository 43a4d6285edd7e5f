// Books opened for taviq-search through the book access library:
// one buffer pool, one book at a time.
//
// Before a book is handed to the library its file is checked from its own
// bytes, so that the usual faults are told plainly:
//
//   file bytes 0-1                 frstb: file block holding the header
//   frstb * 4096 + 22, 2 bytes     pagblks: the file is (frstb + pagblks) * 4096 bytes
//   frstb * 4096 + 68, 8 bytes     curdate (EBCDIC)
//   frstb * 4096 + 78, 8 bytes     curtime (EBCDIC)
//
// The book is opened with the stamp of its own header; the date and time
// that the library then gives for it must equal those the index recorded,
// or the book has changed since it was indexed.  A book the library rejects
// ends its reading (the library's message goes to standard error, as every
// output of the library does while a book is read); the pool is set up
// afresh and the next book is read.
#pragma once

#include <functional>
#include <string>

namespace search {

class BookLibrary {
   public:
    BookLibrary();
    ~BookLibrary();
    BookLibrary(const BookLibrary&) = delete;
    BookLibrary& operator=(const BookLibrary&) = delete;

    // Opens the book `file`, checks that its date and time are `datetime`
    // (when that is not empty) and that the index builder reads its code
    // page, runs `body` with the book active and closes it.  False with
    // `why` when the book cannot be read so, or `body` throws BookMismatch.
    bool with_book(const std::string& file, const std::string& datetime,
                   const std::function<void()>& body, std::string& why);

   private:
    void* pool_ = nullptr;
};

}  // namespace search
