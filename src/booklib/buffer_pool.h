// KVTSCMNG — the block buffer pool of the book access library.
//
// Every read of a book file goes through one pool of 4096-byte buffers shared
// by all files that the library has open.  The pool caches file blocks, keeps
// a per-file map from block number to buffer, pins blocks while a caller
// works on them, recycles unpinned buffers least recently used first, and
// holds the library's own control blocks and work tables in the same buffers.
// Files are only read: evicting a block only forgets it.
//
// Between calls the pool state lives in a saved image at the start of the
// pool's control area (whose address is the pool token); while a file is
// active the working copy `SCg` is used and written back at every
// checkpoint, close or switch of the active file.
//
// Block map of a file: blocks 1..200 in `blkmap`; further blocks in a chain of
// overflow pages (held buffers of 2048 native 16-bit words):
//
//   word 0       buffer index of the next overflow page, 0 in the last
//   word 1..2047 buffer index caching block 200 + (page - 1) * 2047 + word
#pragma once

#include <cstdint>
#include <cstdio>

#include "booklib/control_block.h"

inline constexpr uint32_t SC_BLKSIZE = 4096;
inline constexpr uint16_t SC_BASEMAP = 200;   // direct map entries
inline constexpr uint16_t SC_MAPPAGE = 2047;  // entries of an overflow map page

// Buffer classes.
inline constexpr uint16_t SC_CLS_CTL = 0;        // control block of an open file
inline constexpr uint16_t SC_CLS_GENERAL = 1;    // general buffer handed to a caller
inline constexpr uint16_t SC_CLS_HELD = 2;       // held work buffer
inline constexpr uint16_t SC_CLS_BLOCK = 3;      // cached file block
inline constexpr uint16_t SC_CLS_TRANSIENT = 4;  // transient file block

// One entry of the buffer control table.
struct bfctl {
    uint8_t* bfa;    // the 4096-byte buffer, or none yet
    uint16_t book;   // buffer index of the owning file's control block, 0 if no block
    uint16_t block;  // cached block number, 0 if none
    uint16_t bfn;    // next on the replacement ring, 0 when off the ring
    uint16_t bfp;    // previous on the replacement ring
    uint16_t cls;    // buffer class
    uint16_t bf4n;   // next in the reserve queue of transient buffers
};

// Pool state: the working copy `SCg` and the saved image at the start of the
// control area.
struct GSA {
    void* gsaddr;        // address of the control area; also the pool token
    uint32_t gssize;     // size of the control area in bytes
    bfctl* wz;           // buffer control table, index 0 stands for none
    uint16_t oldest;     // head of the replacement ring (least recently used)
    uint16_t nextfree;   // one more than the highest index that got storage
    uint16_t maxbuf;     // highest index that may receive storage
    uint16_t availbufs;  // entries on the replacement ring
    uint16_t bf4qhead;   // reserve queue of transient buffers
    uint16_t bf4qtail;
};


extern thread_local constinit GSA SCg;               // working pool state
extern thread_local constinit void* SCgtoken;        // the pool created last (for operations with no active file)

// ---- Public operations (each returns 0) ----
int32_t SC_sopen(int32_t nk, void** token);
// The buffers a pool of `nk` kilobytes can hold (maxbuf): nk / 4, less the
// pages of its control area.
uint32_t SCpoolbufs(int32_t nk);
int32_t SC_sclose(void* token);
int32_t SC_checkpt(int32_t freestor);
int32_t SC_markuse(uint16_t block);
uint8_t* SC_makeres(uint16_t block);
int32_t SC_purgebuf(uint16_t index);
uint16_t SC_getbuf();
int32_t SC_bufadr(uint16_t index, uint8_t** address);
int32_t SC_prnbuf();

// ---- Library-internal operations ----
uint16_t SCgetbuf(uint16_t cls);
uint8_t* SCmakeres(uint16_t block, uint16_t cls);
void SCmarkuse(uint16_t block);
uint16_t SCgetmap(const SV0S* ctl, uint16_t block);
void SCsetmap(SV0S* ctl, uint16_t block, uint16_t index);
void SCrdblk(uint16_t block, uint16_t index);
void SCmru(uint16_t index);
void SCdiscnct(uint16_t index);
void SC43avail(int32_t n);
void SCflushbuf(uint16_t index);
void SCpurgebuf(uint16_t index);
void SCcheckpt(int32_t freestor);
void SCcheckZ();

// Address of buffer `index` of the working pool.
inline uint8_t* SCbufadr(uint16_t index) {
    return SCg.wz[index].bfa;
}

// True when `token` is a pool token: the control area of a pool that exists,
// whose first word holds its own value.  Only the addresses of existing pools
// are read, so a stale or garbage pointer (say, a closed book's control block
// whose buffer now holds file data) is refused without being followed.
bool SCispool(const void* token);

// Puts the library back to where it was before any pool was created: pools
// left behind by a run that ended through the error exit are freed with
// their buffers (files still open are closed).  For several runs in one
// process.
void SCreset();

// Loads the working pool state from the saved image of `token`, and saves it.
void SCloadpool(void* token);
void SCsavepool();
