// Opening books for taviq-search (see book_access.h).
#include "search/book_access.h"

#include <cstdio>
#include <cstring>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "core/run_end.h"
#include "platform/file_search.h"
#include "platform/output_to_errors.h"
#include "platform/regular_file.h"
#include "search/book_sentences.h"

namespace search {

namespace {

// Passed to SC_sopen both when the library object is built and when the pool is renewed after a
// failed book, so the two pools are set up alike.
constexpr int32_t kPoolKilobytes = 1024;
constexpr int32_t kDisplayCodePage = 850;  // the code page the index build opens books with


// The stamp of a book's header (date, blank, time) in display characters;
// empty with `why` when the file is not a whole book.
std::string header_stamp(const std::string& file, std::string& why) {
    // Opening through the regular-file check means a directory or a pipe is reported here as
    // missing, just as an absent file is.
    std::FILE* f = platform::open_regular_file(file, "rb");
    if (!f) {
        why = file + " is missing";
        return "";
    }
    uint8_t two[2];
    uint8_t hdr[sc1s::size];
    long length = -1;
    // Each step runs only if the one before it succeeded, because the seek needs the two bytes
    // just read. With frstb 1 the header is read from offset 4096.
    bool read = std::fread(two, 1, 2, f) == 2 &&
                std::fseek(f, static_cast<long>(SCxGETI(two)) * SC_BLKSIZE, SEEK_SET) == 0 &&
                std::fread(hdr, 1, sizeof hdr, f) == sizeof hdr;
    if (read && std::fseek(f, 0, SEEK_END) == 0) length = std::ftell(f);
    std::fclose(f);
    // With frstb 1 and pagblks 9 the file must be exactly 10 * 4096 = 40960 bytes, so a file cut
    // short or with bytes added is refused. A failed seek to the end leaves length at -1, which
    // cannot match.
    if (!read || length != (long{SCxGETI(two)} + SCxGETI(hdr + sc1s::pagblks)) * long{SC_BLKSIZE}) {
        why = file + " is not a whole book file";
        return "";
    }
    // Inverts SCdtxin for the printable ASCII characters; a byte that none of them maps to stays
    // NUL.
    char from_ebcdic[256] = {};
    for (int c = 0x20; c < 0x7F; ++c) from_ebcdic[SCdtxin[c]] = static_cast<char>(c);
    std::string stamp;
    for (int i = 0; i < 8; ++i) stamp += from_ebcdic[hdr[sc1s::curdate + i]];
    stamp += ' ';
    for (int i = 0; i < 8; ++i) stamp += from_ebcdic[hdr[sc1s::curtime + i]];
    return stamp;
}

}  // namespace

BookLibrary::BookLibrary() {
    try {
        // A failure is not passed on from the constructor: the null pool makes with_book refuse
        // each book with a reason.
        SC_sopen(kPoolKilobytes, &pool_);
    } catch (const kvt::RunEnd&) {
        pool_ = nullptr;
    }
}

BookLibrary::~BookLibrary() {
    if (!pool_) return;
    // A RunEnd must not leave a destructor, so it is caught here and the library is reset instead.
    try {
        SC_sclose(pool_);
    } catch (const kvt::RunEnd&) {
        SCreset();
    }
}

bool BookLibrary::with_book(const std::string& file, const std::string& datetime,
                            const std::function<void()>& body, std::string& why) {
    why.clear();
    // The stamp is read and the book opened under this same resolved name.
    const std::string name = platform::find_existing_case(file);
    const std::string stamp = header_stamp(name, why);
    if (stamp.empty()) return false;
    if (!pool_) {
        why = "the book access library has no buffer pool";
        return false;
    }
    // The book access library prints its messages: they go to standard error.
    const platform::OutputToErrors redirect;
    // Set only once SC_bopen has returned, so that the BookMismatch handler closes a book only
    // when there is one.
    bool open = false;
    try {
        const char* pair[2] = {name.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool_, pair, kDisplayCodePage, &book);
        open = true;
        char now[19] = {};
        SC_datetime(now);
        const uint16_t field = SCxGETI(SC1 + sc1s::bookcdpg);
        // An empty datetime skips this comparison. A refusal only fills `why`; body is then not
        // run, but control still reaches SC_close, and the empty or filled `why` becomes the
        // result.
        if (!datetime.empty() && datetime != now) {
            why = std::string("its date and time ") + now + " are not those it was indexed with (" +
                  datetime + ")";
        } else if (field != 0 && field != 500) {
            why = "its code page field is " + std::to_string(field) +
                  ", which the index build does not read";
        } else {
            body();
        }
        SC_close();
        return why.empty();
    } catch (const BookMismatch& e) {
        why = std::string("it does not match the index: ") + e.what();
        // A mismatch concerns this book alone, so the book is closed and the pool kept for the
        // next one.
        if (open) SC_close();
        return false;
    } catch (const kvt::RunEnd&) {
        why = "the book access library cannot read it";
        // The pool is given up and made afresh for the next book.
        try {
            SC_sclose(pool_);
        } catch (const kvt::RunEnd&) {
            SCreset();
        }
        // Cleared before the new SC_sopen, so the old pointer cannot be used again. If that fails
        // too, later calls stop at the pool check.
        pool_ = nullptr;
        try {
            SC_sopen(kPoolKilobytes, &pool_);
        } catch (const kvt::RunEnd&) {
            pool_ = nullptr;
        }
        return false;
    }
}

}  // namespace search
