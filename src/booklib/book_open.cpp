// KVTSCUTL — opening a book: the file's length and stamp are checked, its
// control block is made in the pool, block 1 is read and described, and the
// line classes of its words are set up.
//
//   file bytes 0-1   frstb: file block holding the header
//   block 1          header SC1S at file offset frstb * 4096 (layout in book_file.h)
//   file length      exactly (frstb + pagblks) * 4096
//   stamp            curdate, a blank, curtime (17 EBCDIC bytes), compared
//                    with the bookshelf's date and time of the book
#include "booklib/book_open.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "booklib/line_classes.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"

namespace {

constexpr uint8_t kEbcdicBlank = 0x40;
constexpr size_t kStampLen = 17;

std::atomic<uint32_t> open_serial{0};  // numbers the opens of the process, whatever thread opens

}  // namespace

int32_t SC_bopen(void* pool, const char* const filepair[2], int32_t dispcdpg, SC0S** book) {
    const SCoperation operation("SC_bopen");
    *book = nullptr;
    if (!SCispool(pool)) SCerror(err::BookNotAPool);
    if (SC0) SCcheckpt(0);  // a file left active is checkpointed, not overwritten
    SCloadpool(pool);

    const char* given = filepair[0] ? filepair[0] : "";
    const std::string name = platform::find_existing_case(given);
    // The name is kept for reopening; one that does not fit is refused rather
    // than cut (a cut name could reopen another file).  Only a regular file
    // is a book: a directory, a pipe or a device is a book that cannot be
    // opened.
    std::FILE* fp =
        name.size() < sizeof(SV0S::bfile) ? platform::open_regular_file(name, "rb") : nullptr;
    if (!fp) {
        if (name.size() < sizeof(SV0S::bfile)) {
            report_open_failure(name, errno);
        } else {
            report_line(name + ": name too long for a book file");
        }
        SC_error(err::BookNameTooLong, given);
    }

    uint8_t two[2];
    uint8_t hdr[sc1s::size];
    uint16_t frstb = 0;
    long expected = 0;
    // A seek the system failed is no sign of a damaged book either.
    bool seek_failed = false;
    const auto seek = [&](long offset) {
        if (platform::file_seek(fp, offset, SEEK_SET) == 0) return true;
        seek_failed = true;
        return false;
    };
    if (platform::file_read(two, 1, 2, fp) == 2) {
        frstb = SCxGETI(two);
        if (seek(static_cast<long>(frstb) * SC_BLKSIZE) &&
            platform::file_read(hdr, 1, sizeof hdr, fp) == sizeof hdr) {
            expected = (static_cast<long>(frstb) + SCxGETI(hdr + sc1s::pagblks)) * SC_BLKSIZE;
        }
    }
    if (expected <= 0 || !seek(expected - 1) || platform::file_read(two, 1, 2, fp) != 1 ||
        platform::file_error(fp)) {
        // A read the system failed is no sign of a damaged book.
        const bool failed = seek_failed || platform::file_error(fp);
        if (failed) report_file_failure(name, errno);
        platform::file_close(fp);
        SCerror(failed ? err::BookRead : err::BookCorrupted);
    }

    uint8_t stamp[kStampLen];
    std::memcpy(stamp, hdr + sc1s::curdate, 8);
    stamp[8] = kEbcdicBlank;
    std::memcpy(stamp + 9, hdr + sc1s::curtime, 8);
    uint8_t given_stamp[kStampLen] = {};
    const bool ebcdic_display = dispcdpg == 500 || dispcdpg == 351;
    const char* dt = filepair[1] ? filepair[1] : "";
    for (size_t i = 0; i < kStampLen && dt[i]; ++i) {
        const auto c = static_cast<uint8_t>(dt[i]);
        given_stamp[i] = ebcdic_display ? c : SCdtxin[c];
    }
    if (std::memcmp(stamp, given_stamp, kStampLen) != 0) {
        platform::file_close(fp);
        SC_error(err::BookDateMismatch, given);
    }

    const uint16_t cbook = SCgetbuf(SC_CLS_CTL);
    SC0S* cb = new (SCbufadr(cbook)) SC0S{};
    SC0 = cb;
    cb->gslink = pool;
    cb->cbook = cbook;
    std::memcpy(cb->bfile, name.c_str(), name.size() + 1);
    cb->bfileid = fp;
    cb->frstb = frstb;
    cb->file_len = static_cast<uint32_t>(expected);
    cb->pagblks = 1;  // block 1 only, until the header has been checked
    cb->basemap = SC_BASEMAP;
    cb->bkshelf = SC_KIND_BOOK;
    cb->openid = ++open_serial;
    cb->bkstpmax = 0;
    cb->dispcdpg = static_cast<uint16_t>(dispcdpg);
    cb->uhfbuf = SCgetbuf(SC_CLS_HELD);
    reinterpret_cast<uint16_t*>(SCbufadr(cb->uhfbuf))[0] = 514;
    cb->p.curtopic = cb->p0.curtopic = cb->p1.curtopic = 0xFFFF;
    cb->qopt = 3;
    cb->spcls = SCgetbuf(SC_CLS_HELD);
    cb->nspcls = 0;

    SCbookvars();
    cb->pagblks = SCxGETI(SC1 + sc1s::pagblks);
    SCinitprfx();
    *book = cb;
    return 0;
}
