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
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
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

extern SCS MS;

// Opens the pool: `nm` merge parts (1 to 8), at most `nk` / 4 buffers, spill
// files named `wq` + "EXJTMPnn.SCM" (`wq` is empty or ends with a directory
// separator).  Every spill file made is noted in `work_files`, the build's
// record of its work files, when one is given.  Opening an open pool closes
// it first.
void SX_sopen(long nm, long nk, const char* wq, platform::WorkFileRecord* work_files = nullptr);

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
