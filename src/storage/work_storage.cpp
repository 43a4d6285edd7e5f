// KVTBIVSM — work storage manager: buffer pool, replacement ring, reserve
// queue, ST/SM block stores, block and record maps, spill files.
//
// Spill file "<work dir>EXJTMPnn.SCM", one per store (nn = 01 for the ST
// store, p + 2 for SM part p), created on the store's first spill, no header:
//
//   offset               size   content
//   -------------------  -----  -------------------------------------------
//   0                    4096   record 1: image of the first block spilled
//   4096                 4096   record 2: image of the second block spilled
//   ...
//   (r - 1) * 4096       4096   record r
//
// A block is written once, on its first spill; which block a record holds
// is known only from the store's in-memory record map.
//
// Map pages (in memory only, never spilled): a buffer seen as 2048 16-bit
// entries in the machine's own byte order:
//
//   entry   content
//   ------  ---------------------------------------------------------
//   0       buffer number of the next page of the same map, 0 none
//   1-2047  value of key (page * 2047 + entry); 0 none
//
// Block map: key block number, value the buffer holding it.  Record map:
// key record number, value the block number stored in that record.
#include "storage/work_storage.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/error_codes.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "core/thread_state.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/work_files.h"

thread_local constinit SCS MS{};

namespace {

// Numbers io_error receives with a failed spill-file operation.
constexpr int32_t kIoFileError = 391;
constexpr int32_t kIoShortWrite = 393;
constexpr int32_t kIoSeek = 396;

constexpr uint16_t kMaxBuffers = std::numeric_limits<uint16_t>::max();
// A store holds as many blocks as its 16-bit block numbers name, whatever
// the size of the pool: the blocks the pool cannot hold live in the store's
// spill file.
constexpr uint16_t kMaxStoreBlocks = std::numeric_limits<uint16_t>::max();
// Pages a map can have: those that 16-bit keys need, and one more, as a
// record map may get its next page ahead of its records.  A longer chain is
// a damaged map.
constexpr int kMaxMapPages = kMaxBuffers / kMapPageKeys + 2;
constexpr unsigned kReleaseStep = 4;
constexpr unsigned kReleaseAll = std::numeric_limits<unsigned>::max();

// Everything of the module besides MS; SX_sopen starts it afresh.
struct Module {
    bool SXisopen = false;
    size_t bpSize = 0;        // byte size of MS.bufpool
    int numShadowFiles = 0;   // SM stores
    int16_t mergePart = 0;    // current SM store
    std::string work_qual;    // work directory prefix of spill file names
    bool spills = true;       // false: a pool of a reader thread, which has no spill files
    platform::WorkFileRecord* work_files = nullptr;  // the build's record, when given
    // Per store, block number -> its record in the spill file (0 none): the
    // same answers as a scan of the record map, without the scan.
    std::vector<std::vector<uint16_t>> block_records;
    // Buffers lent to memory held outside the pool (SX_lend), and what
    // gives them back.
    uint16_t lent = 0;
    std::function<void()> take_back;
    // The room shared with other pools that this pool's buffers come from
    // (SX_sopen), and how many it took.
    SharedRoom* room = nullptr;
    uint32_t taken_from_room = 0;
};

// This thread's: each thread has a work storage of its own (core/thread_state.h).
Module& vsm_state() {
    return kvt::thread_state<Module>();
}

uint16_t map_entry(const uint8_t* page, int entry) {
    uint16_t v;
    std::memcpy(&v, page + 2 * entry, sizeof v);
    return v;
}

void set_map_entry(uint8_t* page, int entry, uint16_t v) { std::memcpy(page + 2 * entry, &v, sizeof v); }

// A buffer number read from a map page must name an allocated buffer.
uint16_t checked_buffer(uint16_t bfno, const char* who) {
    if (bfno >= MS.nextfree) SC_error(err::WorkBadCall, who);
    return bfno;
}

uint8_t* page_of(uint16_t bfno, const char* who) { return MS.bufpool[checked_buffer(bfno, who)].bfa; }

void require_open(const char* who) {
    if (!vsm_state().SXisopen) SC_error(err::WorkBadCall, who);
}

SHADOW& store_of(uint16_t sfileNum) { return MS.shadow[sfileNum - 1]; }

uint16_t buffer_getbuf(int16_t bclass);
void purge(uint16_t bfno, bool unmap);

// The area of a buffer, zero-filled and tagged as a page of a store's map.
void make_map_page(uint16_t bfno, uint16_t sfileNum) {
    BFRCTL& b = MS.bufpool[bfno];
    b.bclass = sfileNum == 1 ? kClassBook : kClassRun;
    b.bf4n = 0;
    std::memset(b.bfa, 0, kWorkBufferSize);
}

// ---- replacement ring -------------------------------------------------

void SMdiscnct(uint16_t bfno) {
    if (bfno == 0) return;
    BFRCTL& b = MS.bufpool[bfno];
    if (b.bfn == 0) return;
    const bool was_head = MS.oldest == bfno;
    const bool only = b.bfn == bfno;
    if (was_head) MS.oldest = b.bfn;
    MS.bufpool[b.bfp].bfn = b.bfn;
    MS.bufpool[b.bfn].bfp = b.bfp;
    b.bfn = 0;
    b.bfp = 0;
    --MS.availbufs;
    if (MS.availbufs == 0 && !was_head) SC_error(err::WorkUnlinkNotHead, "SMdiscnct");
    if (only) {
        MS.oldest = 0;
        if (MS.availbufs != 0) SC_error(err::WorkUnlinkCount, "SMdiscnct");
    }
}

void SMmru(uint16_t bfno) {
    BFRCTL& b = MS.bufpool[bfno];
    if (b.bclass == kClassReserved) SC_error(err::WorkMruReserved, "SMmru");
    if (b.bfn != 0) SMdiscnct(bfno);
    if (MS.oldest == 0) {
        b.bfn = bfno;
        b.bfp = bfno;
        MS.oldest = bfno;
    } else {
        BFRCTL& head = MS.bufpool[MS.oldest];
        b.bfn = MS.oldest;
        b.bfp = head.bfp;
        MS.bufpool[head.bfp].bfn = bfno;
        head.bfp = bfno;
    }
    ++MS.availbufs;
}

// Reserve release: up to `n` reserved buffers, oldest first, become
// replaceable book storage at the most recently used end.  One that holds an
// SM block is given back at the end of the book like any other book buffer;
// ST_close then takes the block off its store's map, and the block, which
// has its record, is read back again when needed.
void SM43avail(unsigned n) {
    unsigned released = 0;
    while (released < n && MS.bf4qhead != 0) {
        const uint16_t bfno = MS.bf4qhead;
        BFRCTL& b = MS.bufpool[bfno];
        MS.bf4qhead = b.bf4n;
        if (MS.bf4qhead == 0) MS.bf4qtail = 0;
        b.bf4n = 0;
        b.bclass = kClassBook;
        SMmru(bfno);
        ++released;
    }
}

// ---- maps -------------------------------------------------------------

void SMsetmap(uint8_t* map, uint16_t block, uint16_t buf) {
    if (block == 0) SC_error(err::WorkSetMapZero, "SMsetmap");
    uint8_t* page = map;
    unsigned key = block;
    while (key > kMapPageKeys) {
        uint16_t next = map_entry(page, 0);
        if (next == 0) {
            if (buf == 0) return;  // nothing stored there to clear
            const uint16_t fresh = buffer_getbuf(kClassMapPage);
            // Obtaining the page may spill a block above 2047 of the same
            // store, whose spill links a next record map page itself: keep
            // that page, with the entry it holds, and give this buffer back.
            next = map_entry(page, 0);
            if (next == 0) {
                set_map_entry(page, 0, fresh);
                next = fresh;
            } else {
                purge(fresh, true);
            }
        }
        page = page_of(next, "SMsetmap");
        key -= kMapPageKeys;
    }
    set_map_entry(page, static_cast<int>(key), buf);
}

uint16_t map_lookup(const uint8_t* map, uint16_t block, const char* who) {
    const uint8_t* page = map;
    unsigned key = block;
    while (key > kMapPageKeys) {
        const uint16_t next = map_entry(page, 0);
        if (next == 0) return 0;
        page = page_of(next, who);
        key -= kMapPageKeys;
    }
    return map_entry(page, static_cast<int>(key));
}

// Resident buffer of a block; a value naming no allocated buffer ends the run.
uint16_t resident_buffer(const SHADOW& store, uint16_t block, const char* who) {
    return checked_buffer(SMgetmap(store.blkmap, block), who);
}

void note_record(int store, uint16_t block, uint16_t record) {
    std::vector<uint16_t>& of = vsm_state().block_records[store];
    if (of.size() <= block) of.resize(static_cast<size_t>(block) + 1, 0);
    of[block] = record;
}

uint16_t record_of(int store, uint16_t block) {
    if (block == 0) SC_error(err::WorkGetRecZero, "SMgetrec");
    const std::vector<uint16_t>& of = vsm_state().block_records[store];
    return block < of.size() ? of[block] : 0;
}

// ---- spill files ------------------------------------------------------

std::string spill_name(int fileno) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "EXJTMP%02d.SCM", fileno);
    // The work directory may end in either directory separator.
    return platform::native_path(vsm_state().work_qual) + suffix;
}

// Spills the block of buffer `bfno`.  Returns 1 when the buffer is free for
// reuse, 0 when it became a record map page.
int SMflushbuf(uint16_t bfno) {
    if (bfno == 0) SC_error(err::WorkFlushBufZero, "SMflushbuf");
    BFRCTL& b = MS.bufpool[bfno];
    if (b.block == 0) SC_error(err::WorkFlushNoBlock, "SMflushbuf");
    const uint16_t sfileNum = b.sfileNum;
    if (sfileNum == 0 || sfileNum > vsm_state().numShadowFiles + 1) SC_error(err::WorkFlushNoBlock, "SMflushbuf");
    const uint16_t block = b.block;
    const int store_ix = sfileNum - 1;
    SHADOW& store = store_of(sfileNum);
    if (SMgetmap(store.blkmap, block) != bfno) SC_error(err::WorkFlushNotMapped, "SMflushbuf");
    // A pool without spill files is full when it would have to spill.
    if (!vsm_state().spills) SC_error(err::WorkAllPinned, "SMflushbuf");

    SMsetmap(store.blkmap, block, 0);
    b.sfileNum = 0;
    b.block = 0;
    // Written once only: a block that already has a record is not saved again.
    if (store.recmap && record_of(store_ix, block) != 0) return 1;

    if (!store.fileid) {
        const std::string name = spill_name(sfileNum);
        store.fileid = platform::create_work_file(vsm_state().work_files, name, "w+b");
        if (!store.fileid) {
            report_file_failure(name, errno);
            SC_error(err::WorkSpillCreate, "SMflushbuf");
        }
        // Whole records only: no stream buffering, so a failing write is
        // seen at once.
        platform::file_unbuffered(store.fileid);
    } else {
        const long offset = static_cast<long>(store.nextRec) * kWorkBufferSize;
        if (platform::file_seek(store.fileid, offset, SEEK_SET) != 0 || platform::file_eof(store.fileid)) {
            report_stream_failure(store.fileid, errno);
            io_error(errno, kIoSeek, "SMflushbuf, SEEK");
        }
    }
    errno = 0;
    if (platform::file_write(b.bfa, 1, kWorkBufferSize, store.fileid) != static_cast<size_t>(kWorkBufferSize)) {
        report_stream_failure(store.fileid, errno);
        io_error(errno, kIoShortWrite, "SMflushbuf");
    }
    if (platform::file_error(store.fileid)) {
        report_stream_failure(store.fileid, errno);
        io_error(errno, kIoFileError, "SMflushbuf");
    }

    // Make sure the record map can take the new record.
    int result = 1;
    if (!store.recmap) {
        make_map_page(bfno, sfileNum);
        store.recmap = b.bfa;
        result = 0;
    } else if (block > kMapPageKeys) {
        uint8_t* page = store.recmap;
        unsigned key = block;
        for (;;) {
            const uint16_t next = map_entry(page, 0);
            if (next == 0) {
                make_map_page(bfno, sfileNum);
                set_map_entry(page, 0, bfno);
                result = 0;
                break;
            }
            if (key <= kMapPageKeys) break;
            page = page_of(next, "SMflushbuf");
            key -= kMapPageKeys;
        }
    }
    ++store.nextRec;
    note_record(store_ix, block, store.nextRec);
    SMsetmap(store.recmap, store.nextRec, block);
    return result;
}

void SMrdblk(SHADOW* shadowPtr, uint16_t block, uint16_t bfno) {
    if (block == 0) SC_error(err::WorkReadBlockZero, "SMrdblk");
    if (!shadowPtr->fileid) SC_error(err::WorkReadNoFile, "SMrdblk");
    const uint16_t record = record_of(static_cast<int>(shadowPtr - MS.shadow), block);
    if (record == 0) SC_error(err::WorkReadSeek, "SMrdblk");
    const long offset = static_cast<long>(record - 1) * kWorkBufferSize;
    if (platform::file_seek(shadowPtr->fileid, offset, SEEK_SET) != 0) {
        report_stream_failure(shadowPtr->fileid, errno);
        SC_error(err::WorkReadSeek, "SMrdblk");
    }
    errno = 0;
    if (platform::file_read(MS.bufpool[bfno].bfa, 1, kWorkBufferSize, shadowPtr->fileid) !=
        static_cast<size_t>(kWorkBufferSize)) {
        report_stream_failure(shadowPtr->fileid, errno);
        SC_error(err::WorkReadShort, "SMrdblk");
    }
}

// ---- buffers ----------------------------------------------------------

// The lent buffers are the pool's again; with `ask`, the borrower is told
// to give up what it holds first.
void repay_loan(bool ask) {
    std::function<void()> take_back = std::move(vsm_state().take_back);
    vsm_state().take_back = nullptr;
    MS.maxbuf = static_cast<uint16_t>(MS.maxbuf + vsm_state().lent);
    vsm_state().lent = 0;
    if (ask && take_back) take_back();
}

// One buffer more from the shared room, when the pool has one; false when
// the room is used up.
bool take_from_room() {
    Module& m = vsm_state();
    if (!m.room) return true;
    uint32_t left = m.room->load(std::memory_order_relaxed);
    do {
        if (left == 0) return false;
    } while (!m.room->compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
    ++m.taken_from_room;
    return true;
}

void give_back_to_room(uint32_t buffers) {
    Module& m = vsm_state();
    if (!m.room) return;
    m.room->fetch_add(buffers, std::memory_order_relaxed);
    m.taken_from_room -= buffers;
}

uint16_t buffer_getbuf(int16_t bclass) {
    for (;;) {
        if (MS.availbufs == 0 && MS.oldest != 0) SC_error(err::WorkRingCountNoHead, "SX_getbuf");
        if (MS.availbufs != 0 && MS.oldest == 0) SC_error(err::WorkRingHeadNoCount, "SX_getbuf");
        uint16_t bfno = 0;
        if (MS.oldest == 0 || MS.bufpool[MS.oldest].sfileNum != 0) {
            // Areas are never freed while the pool is open and a failed
            // allocation stops all growth, so no number below nextfree lacks
            // an area: the new buffer is always nextfree.
            if (MS.nextfree <= MS.maxbuf && take_from_room()) {
                uint8_t* area = new (std::nothrow) uint8_t[kWorkBufferSize];
                if (area) {
                    bfno = static_cast<uint16_t>(MS.nextfree);
                    MS.bufpool[bfno].bfa = area;
                    ++MS.nextfree;
                } else {
                    give_back_to_room(1);
                    MS.maxbuf = static_cast<uint16_t>(MS.nextfree - 1);
                }
            }
        }
        if (bfno == 0) {
            if (MS.availbufs < kReleaseStep) SM43avail(kReleaseStep);
            if (MS.oldest != 0) {
                bfno = MS.oldest;
                SMdiscnct(bfno);
            }
        }
        if (bfno == 0 && vsm_state().lent != 0) {
            // Every buffer the pool may have is pinned: the loan comes back
            // before the pool gives up.
            repay_loan(true);
            continue;
        }
        if (bfno == 0) SC_error(err::WorkAllPinned, "SX_getbuf");
        if (MS.bufpool[bfno].sfileNum != 0 && SMflushbuf(bfno) == 0) continue;
        BFRCTL& b = MS.bufpool[bfno];
        b.bclass = static_cast<uint16_t>(bclass);
        b.bf4n = 0;
        std::memset(b.bfa, 0, kWorkBufferSize);
        return bfno;
    }
}

// Puts a buffer at the head of the ring as free.  `unmap` clears the block
// map entry of a block the buffer still holds, so that the store does not
// go on naming a buffer that someone else will get.
void purge(uint16_t bfno, bool unmap) {
    BFRCTL& b = MS.bufpool[bfno];
    SMmru(bfno);
    if (unmap && b.sfileNum != 0 && b.block != 0 && b.sfileNum <= vsm_state().numShadowFiles + 1) {
        SHADOW& store = store_of(b.sfileNum);
        if (store.blkmap && SMgetmap(store.blkmap, b.block) == bfno) SMsetmap(store.blkmap, b.block, 0);
    }
    b.sfileNum = 0;
    b.block = 0;
    MS.oldest = bfno;
    b.bclass = kClassFree;
}

// ---- stores -----------------------------------------------------------

uint16_t addblock(uint16_t sfileNum, int16_t bclass, uint8_t** bufa, int32_t full_code,
                  const char* who) {
    const uint16_t bfno = buffer_getbuf(bclass);
    SHADOW& store = store_of(sfileNum);
    if (store.nextBlock >= kMaxStoreBlocks) SC_error(full_code, who);
    const uint16_t block = ++store.nextBlock;
    SMsetmap(store.blkmap, block, bfno);
    BFRCTL& b = MS.bufpool[bfno];
    b.sfileNum = sfileNum;
    b.block = block;
    if (bufa) *bufa = b.bfa;
    return block;
}

void markuse(SHADOW* shadowPtr, uint16_t block, const char* who) {
    const uint16_t bfno = resident_buffer(*shadowPtr, block, who);
    if (bfno == 0) SC_error(err::WorkBadCall, who);  // not resident
    SMmru(bfno);
}

uint8_t* makeres(uint16_t fileno, uint16_t block) {
    SHADOW& store = store_of(fileno);
    if (store.nextBlock == 0) SC_error(err::WorkMakeresStore, "makeres");
    uint16_t bfno = resident_buffer(store, block, "makeres");
    if (bfno == 0) {
        bfno = buffer_getbuf(kClassReserved);
        SMrdblk(&store, block, bfno);
        SMsetmap(store.blkmap, block, bfno);
        BFRCTL& b = MS.bufpool[bfno];
        b.sfileNum = fileno;
        b.block = block;
        b.bf4n = 0;
        if (MS.bf4qtail != 0) {
            MS.bufpool[MS.bf4qtail].bf4n = bfno;
        } else {
            MS.bf4qhead = bfno;
        }
        MS.bf4qtail = bfno;
    }
    if (!MS.bufpool[bfno].bfa) SC_error(err::WorkNoArea, "makeres");
    return MS.bufpool[bfno].bfa;
}

uint16_t current_sm_store() { return static_cast<uint16_t>(vsm_state().mergePart + 2); }

}  // namespace

// ---- public operations --------------------------------------------------

void SX_sopen(long nm, long nk, const char* wq, platform::WorkFileRecord* work_files, SharedRoom* room) {
    if (vsm_state().SXisopen) SX_sclose();
    vsm_state() = Module{};
    MS = SCS{};

    if (nm < 1) SC_error(err::WorkBadCall, "SX_open");
    long n = nk / 4;
    // Buffer numbers are 16-bit: a larger parameter gives the largest pool.
    if (n > kMaxBuffers) n = kMaxBuffers;
    if (nm > kMaxBuffers / 2 || n < 2 * nm + 1) SC_error(err::WorkPoolTooSmall, "SX_open");

    const size_t entries = static_cast<size_t>(n) + 2;
    MS.bufpool = static_cast<BFRCTL*>(std::calloc(entries, sizeof(BFRCTL)));
    if (!MS.bufpool) SC_error(err::WorkNoPoolMemory, "SX_open");
    vsm_state().bpSize = entries * sizeof(BFRCTL);
    MS.maxbuf = static_cast<uint16_t>(n);
    MS.nextfree = 1;
    MS.availbufs = 0;
    vsm_state().work_qual = wq ? wq : "";
    vsm_state().spills = wq != nullptr;
    vsm_state().work_files = work_files;
    vsm_state().room = room;

    MS.shadow = static_cast<SHADOW*>(std::calloc(static_cast<size_t>(nm) + 1, sizeof(SHADOW)));
    if (!MS.shadow) {
        std::free(MS.bufpool);
        MS.bufpool = nullptr;
        SC_error(err::WorkNoShadowMemory, "Shadow");
    }
    vsm_state().numShadowFiles = static_cast<int>(nm);
    vsm_state().block_records.assign(static_cast<size_t>(nm) + 1, {});
    vsm_state().SXisopen = true;

    MS.shadow[0].blkmap = MS.bufpool[buffer_getbuf(kClassBook)].bfa;
    for (long s = 1; s <= nm; ++s) MS.shadow[s].blkmap = MS.bufpool[buffer_getbuf(kClassRun)].bfa;
}

uint16_t SX_getbuf(int16_t bclass) {
    require_open("SX_getbuf");
    return buffer_getbuf(bclass);
}

void SX_purgebuf(uint16_t bfno) {
    require_open("SX_purgebuf");
    if (bfno == 0 || bfno >= MS.nextfree) SC_error(err::WorkBadCall, "SX_purgebuf");
    purge(bfno, true);
}

uint16_t ST_addblock(uint8_t** bufa) {
    require_open("ST_addblock");
    return addblock(1, kClassBook, bufa, err::WorkStStoreFull, "ST_addblock");
}

void ST_markuse(uint16_t block) {
    require_open("ST_markuse");
    markuse(&MS.shadow[0], block, "ST_markuse");
}

uint8_t* ST_makeres(uint16_t block) {
    require_open("makeres");
    return makeres(1, block);
}

void ST_close() {
    require_open("ST_close");
    SM43avail(kReleaseAll);
    // The continuation pages of the ST maps go with the book as well.
    SHADOW& st = MS.shadow[0];
    for (const uint8_t* map : {static_cast<const uint8_t*>(st.blkmap), static_cast<const uint8_t*>(st.recmap)}) {
        int pages = 1;
        for (uint16_t next = map ? map_entry(map, 0) : 0; next != 0; next = map_entry(map, 0)) {
            if (++pages > kMaxMapPages) SC_error(err::WorkBadCall, "ST_close");
            map = page_of(next, "ST_close");
            MS.bufpool[next].bclass = kClassBook;
        }
    }
    // A released SM block goes too: its store must stop naming the buffer.
    for (uint32_t bfno = 1; bfno < MS.nextfree; ++bfno) {
        const BFRCTL& b = MS.bufpool[bfno];
        if (b.bclass == kClassBook) purge(static_cast<uint16_t>(bfno), b.sfileNum >= 2);
    }
    if (st.fileid) platform::file_close(st.fileid);
    st = SHADOW{};
    vsm_state().block_records[0].clear();
    st.blkmap = MS.bufpool[buffer_getbuf(kClassBook)].bfa;
}

void SM_setpart(int16_t part) {
    require_open("SM_setpart");
    if (part < 0 || part >= vsm_state().numShadowFiles) SC_error(err::WorkBadCall, "SM_setpart");
    vsm_state().mergePart = part;
}

uint16_t SM_addblock(uint8_t** bufa) {
    require_open("SM_addblock");
    return addblock(current_sm_store(), kClassRun, bufa, err::WorkSmStoreFull, "SM_addblock");
}

void SM_markuse(uint16_t block) {
    require_open("SM_markuse");
    markuse(&MS.shadow[vsm_state().mergePart + 1], block, "SM_markuse");
}

uint8_t* SM_makeres(uint16_t block) {
    require_open("makeres");
    return makeres(current_sm_store(), block);
}

namespace {

// Frees the pool and closes the spill files; with `remove_files` every
// spill file name of the pool is removed, made or not.
void close_pool(bool remove_files) {
    if (!vsm_state().SXisopen) return;
    for (uint32_t bfno = 1; bfno < MS.nextfree; ++bfno) {
        delete[] MS.bufpool[bfno].bfa;
        MS.bufpool[bfno] = BFRCTL{};
    }
    for (int s = 0; s <= vsm_state().numShadowFiles; ++s) {
        if (MS.shadow[s].fileid) {
            platform::file_close(MS.shadow[s].fileid);
            MS.shadow[s].fileid = nullptr;
        }
        if (!remove_files) continue;
        // A spill file never made is not there to remove: nothing to say.
        const std::string name = spill_name(s + 1);
        if (platform::remove_work_file(vsm_state().work_files, name) != 0 && errno != ENOENT)
            report_removal_failure(name, errno);
    }
    give_back_to_room(vsm_state().taken_from_room);
    std::free(MS.bufpool);
    std::free(MS.shadow);
    MS = SCS{};
    vsm_state() = Module{};
}

}  // namespace

uint16_t SX_lend(uint16_t buffers, std::function<void()> take_back) {
    require_open("SX_lend");
    if (vsm_state().lent != 0) repay_loan(false);
    // The pool keeps what it has taken already, and room for a block of
    // every store besides.
    const uint32_t keep = std::max<uint32_t>(MS.nextfree - 1, static_cast<uint32_t>(2 * vsm_state().numShadowFiles + 2));
    const uint32_t spare = MS.maxbuf > keep ? MS.maxbuf - keep : 0;
    vsm_state().lent = static_cast<uint16_t>(std::min<uint32_t>(buffers, spare));
    MS.maxbuf = static_cast<uint16_t>(MS.maxbuf - vsm_state().lent);
    vsm_state().take_back = vsm_state().lent != 0 ? std::move(take_back) : nullptr;
    return vsm_state().lent;
}

void SX_repay() {
    if (vsm_state().SXisopen && vsm_state().lent != 0) repay_loan(false);
}

void SX_sclose() { close_pool(!bki_debug); }

void SX_abandon() { close_pool(false); }

uint16_t SMgetmap(const uint8_t* map, uint16_t block) {
    if (block == 0) SC_error(err::WorkGetMapZero, "SMgetbufmap");
    if (!map) SC_error(err::WorkGetMapNone, "SMgetbufmap");
    return map_lookup(map, block, "SMgetbufmap");
}

uint16_t SMgetrec(const uint8_t* recmap, uint16_t block) {
    if (block == 0) SC_error(err::WorkGetRecZero, "SMgetrec");
    const uint8_t* page = recmap;
    for (unsigned first = 0; page; first += kMapPageKeys) {
        if (first >= static_cast<unsigned>(kMaxMapPages) * kMapPageKeys) SC_error(err::WorkBadCall, "SMgetrec");
        for (int e = 1; e <= kMapPageKeys; ++e) {
            if (map_entry(page, e) == block) return static_cast<uint16_t>(first + e);
        }
        const uint16_t next = map_entry(page, 0);
        page = next ? page_of(next, "SMgetrec") : nullptr;
    }
    return 0;
}

std::string SX_spillname(int fileno) { return spill_name(fileno); }
