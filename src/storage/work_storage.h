// KVTBIVSM — work storage: a bounded pool of 4096-byte working buffers with
// least-recently-used replacement, the paged block stores ST (one book) and
// SM (one per merge part) on top of it, and their spill files.
//
// Callers keep buffer numbers and block numbers, never addresses, across any
// call that may obtain a buffer: obtaining a buffer may spill the block that
// a replaceable buffer holds and hand the buffer to someone else.
//
// Buffer numbers run from 1 to MS.maxbuf (0 means none); the area of buffer n
// is MS.bufpool[n].bfa.  Block numbers of a store run from 1 in order of
// creation.
//
// A store holds up to 65535 blocks, as many as its 16-bit block numbers
// name, whatever the size of the pool: the blocks the pool cannot hold are
// in the store's spill file, each written once, in whole blocks, and read
// back when they are made resident.  The map pages a store needs (2047
// blocks to a page of its block map and of its record map) are pool
// buffers like any other; a pool too small for them, like one whose
// buffers are all pinned, ends the run with message 60.
//
// The memory of a build is this pool (at most KVTVBUFF / 4 buffers of 4096
// bytes, taken on demand, and 24 bytes a buffer of control table) and a
// fixed overhead.  Whatever grows with the bookshelf is in work storage:
// the word chain and the MXT with its duplicate look-up (class-1 buffers,
// pinned for the run, never spilled), the lemma phase's sort keys, a
// book's cross table, occurrence nodes and chains and the reversal stack,
// the location lists, and the section writers' blocks.  Outside the pool
// there are only tables that are small and bounded:
//   - the book word table, 256 KiB, and a book's look-up beside its cross
//     table: 512 KiB and 8 bytes per lemma pair of that book (a book names
//     at most 65535 words); the book's vocabulary as the merge walks it a
//     second time, 9 bytes and the text of each word (at most 4.7 MiB);
//   - the anchors beside the word chain: at most 65536 of 24 bytes and a
//     key of 8 bytes, with their texts (at most 63 characters each);
//   - per thread that reads books ahead (with KVTTHREADS above 1): its book
//     buffer pool (128 KiB), its book word table and look-up beside the
//     cross table (768 KiB); its work storage pool and the books it holds
//     are the loan below, counted in the pool;
//   - per store, the record of each spilled block in its spill file: 2
//     bytes a block, for at most 65535 blocks;
//   - per book of the bookshelf (at most 65534 in one index): its book
//     table entry, the cross-reference phase's book list entry and mask
//     bit, and its entry in the book buffer pool (128 KiB and the
//     bookshelf's entries) and the book list;
//   - the catalog builder's tables, bounded by the 61440 words of the
//     catalog vocabulary (the catalog text goes to work files).
// The word chain and the MXT stay in memory: a vocabulary too large for
// the pool ends the run with message 60 (about 1.3 million distinct words
// at the default KVTVBUFF).
//
// Books read ahead count against the pool.  A build that reads the next
// books on other threads (index/book_pipeline.h) borrows half of the
// pool's buffers (SX_lend): the pool takes that many fewer, and the readers'
// pools (which share half of the loan, SharedRoom) and the books they hold
// in flight (the other half) stay within the bytes lent.  The loan costs the pool only room it
// would fill with blocks it can spill: when every buffer the pool may
// still take is pinned, it takes the loan back (the borrower stops its
// readers, frees their pools and the books read ahead, and reads the rest
// of the shelf on the build's thread) before it ends the run with message
// 60.  A book read ahead pins fewer of the build's buffers than one the
// build extracts itself, so the threads never make a run fail that one
// thread builds.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

namespace platform {
class WorkFileRecord;
}

inline constexpr int kWorkBufferSize = 4096;
// Keys held by one map page: entry 0 links the next page, entries 1 to 2047
// hold values.
inline constexpr int kMapPageKeys = 2047;

// Buffer classes (BFRCTL::bclass).
inline constexpr int16_t kClassFree = 0;      // given back
inline constexpr int16_t kClassRun = 1;       // kept for the whole run (SM store)
inline constexpr int16_t kClassMapPage = 2;   // continuation page of a map
inline constexpr int16_t kClassReserved = 4;  // block just read back, pinned
inline constexpr int16_t kClassBook = 5;      // book-scoped, dropped by ST_close

// One per buffer.
struct BFRCTL {
    uint8_t* bfa;       // the 4096-byte area, none until first allocated
    uint16_t sfileNum;  // store of the held block: 0 none, 1 ST, p + 2 SM part p
    uint16_t block;     // block held, 0 none
    uint16_t bfn;       // next on the replacement ring, 0 when not on it
    uint16_t bfp;       // previous on the replacement ring
    uint16_t bclass;    // buffer class (kClass...)
    uint16_t bf4n;      // next on the reserve queue
};

// One per store: entry 0 the ST store, entry p + 1 the SM store of part p.
struct SHADOW {
    std::FILE* fileid;   // open spill file, or none
    uint16_t nextRec;    // records written to the spill file
    uint16_t nextBlock;  // blocks created, also the highest block number
    uint8_t* blkmap;     // first block map page: block -> resident buffer
    uint8_t* recmap;     // first record map page: record -> block; none before the first spill
};

struct SCS {
    BFRCTL* bufpool;     // maxbuf + 2 entries, entry 0 unused
    SHADOW* shadow;      // number of merge parts + 1 entries
    uint16_t oldest;     // head of the ring: least recently used replaceable buffer
    uint32_t nextfree;   // lowest buffer number never allocated (may reach maxbuf + 1)
    uint16_t maxbuf;     // largest buffer number that may be allocated
    uint16_t availbufs;  // buffers on the ring
    uint16_t bf4qhead;   // reserve queue, first in first out
    uint16_t bf4qtail;
};

extern thread_local constinit SCS MS;

// The 4096-byte area of work buffer `bfno` (it stays where it is while the
// buffer is held).
inline uint8_t* work_area(uint16_t bfno) {
    return MS.bufpool[bfno].bfa;
}

// Buffers that several pools take between them: the pools of the threads
// that read books ahead share what the build lent them, so that one large
// book may take what the readers of small books leave.  A pool opened with
// it takes each buffer it allocates from it (and allocates none when it is
// used up) and gives them all back when it is closed.
using SharedRoom = std::atomic<uint32_t>;

// Opens the pool: `nm` merge parts (1 to 8), at most `nk` / 4 buffers, spill
// files named `wq` + "EXJTMPnn.SCM" (`wq` is empty or ends with a directory
// separator; none: a pool with no spill files, which ends with message 60
// where it would spill).  Each thread has a pool of its own: the build's,
// and one for each thread that reads books ahead for it.  Every spill file made is noted in `work_files`, the build's
// record of its work files, when one is given.  With `room` the pool's
// buffers come from that shared room as well.  Opening an open pool closes
// it first.
void SX_sopen(long nm, long nk, const char* wq, platform::WorkFileRecord* work_files = nullptr,
              SharedRoom* room = nullptr);

// A pinned, zero-filled buffer tagged with `bclass`.
uint16_t SX_getbuf(int16_t bclass);

// Gives a buffer back: it becomes free and is the next one handed out.
void SX_purgebuf(uint16_t bfno);

// A new block of the ST store, pinned until ST_markuse; its zero-filled area
// is stored where `bufa` points.
uint16_t ST_addblock(uint8_t** bufa);
// The caller has finished with a resident block: it becomes replaceable, as
// the most recently used buffer.
void ST_markuse(uint16_t block);
// The area of a block, read back from the spill file when it is not
// resident.  A block read back stays pinned until a reserve release; a block
// found resident is not pinned, so its address is good only until the next
// call that may obtain a buffer.
uint8_t* ST_makeres(uint16_t block);
// The area of a resident ST block found straight in the first page of the
// store's block map (blocks 1 to 2047), or none: then ST_makeres.  Changes
// nothing, as ST_makeres changes nothing for a resident block; for the
// readers that visit many blocks in a row.
inline uint8_t* ST_resident(uint16_t block) {
    if (block == 0 || block > kMapPageKeys || !MS.shadow) return nullptr;
    uint16_t bfno;
    std::memcpy(&bfno, MS.shadow[0].blkmap + 2 * block, sizeof bfno);
    if (bfno == 0 || bfno >= MS.nextfree) return nullptr;
    return MS.bufpool[bfno].bfa;
}
// End of a book: releases reserved buffers, gives back every book-scoped
// buffer and empties the ST store (its next block is 1 again).
void ST_close();

// Makes SM store `part` (0 to nm - 1) the current one.
void SM_setpart(int16_t part);
uint16_t SM_addblock(uint8_t** bufa);
void SM_markuse(uint16_t block);
uint8_t* SM_makeres(uint16_t block);

// Lends up to `buffers` buffers of the pool's room to memory held outside
// it: the pool takes that many fewer, leaving it at least the buffers it
// has taken and two a store.  Returns the buffers lent.  When the pool
// needs them back (every buffer it may take is pinned), it calls
// `take_back` once and has its full room again.  A new loan replaces the
// old one.
uint16_t SX_lend(uint16_t buffers, std::function<void()> take_back);
// Ends the loan without calling its take_back.
void SX_repay();

// Frees every buffer, closes the spill files and, unless DEBUG is on, removes
// them.  Does nothing when the pool is not open.
void SX_sclose();

// After a failed build: frees every buffer and closes the spill files, but
// removes none (the build removes the work files it made).  Does nothing
// when the pool is not open.
void SX_abandon();

// Block map look-up: the buffer that holds `block`, 0 when it is not
// resident.  `map` is a store's SHADOW::blkmap.
uint16_t SMgetmap(const uint8_t* map, uint16_t block);
// Record of `block` in a store's spill file (`recmap` its SHADOW::recmap),
// 0 when it has none.
uint16_t SMgetrec(const uint8_t* recmap, uint16_t block);

// The spill file name of store number `fileno` (1 the ST store, p + 2 SM
// part p) under the work directory prefix of the open pool.
std::string SX_spillname(int fileno);
