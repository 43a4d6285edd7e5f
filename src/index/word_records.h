// KVTBIMWC — records the index builder keeps in work storage buffers.
//
// These never leave the run: they are laid out in host byte order and read
// and written field by field through ld16/st16/ld32/st32 (any offset, no
// alignment needed).  Buffer numbers are work storage buffer numbers; the
// area of buffer b is work_area(b) (storage/work_storage.h).
//
// MWCEP, the address and status of a merged word chain entry (4 bytes):
//   0  offstat  u16   bits 0-12 offset in its buffer, bits 13-15 status
//   2  blk      u16   class-1 buffer, 0 none
//
// MWCE, a merged word chain entry, at an offset of a class-1 buffer:
//   0  nxt        MWCEP  next entry; its status bits are this entry's status
//   4  u          4      lem (MWCEP: the lemma's entry) or mloc (MLOCP: the
//                        newest location record header: offset u16, blk u16)
//   8  part       u8     merge part
//   9  delta_len  u8     leading characters shared with the previous entry
//   10 text       ...    the remaining characters, then a zero byte
//   an entry takes 12 + (text length) bytes.  From the vocabulary phase on,
//   bytes 9-11 hold the word's 3-byte word number, most significant first.
//
// MXT, a lemma relation node (16 bytes, 256 to a class-1 buffer):
//   0  lv     MWCEP   the variant's entry
//   4  lm     MWCEP   the lemma's entry, status bits cleared
//   8  left   MXTP    (offset u16, blk u16), (0, 0) none
//   12 right  MXTP
//
// Location record in a merge part's SM store (one continuous byte stream
// over the part's blocks 1, 2, ...): the encoded location list of one book
// (`len` bytes), then its header MLOC:
//   0  prv    MLOCP  (offset u16, blk u16): the word's previous record header
//   4  book   i16    book number
//   6  len    VARINT (1-3 bytes): length of the list before the header
#pragma once

#include <cstdint>
#include <cstring>

#include "sentences/sentence_counters.h"
#include "storage/work_storage.h"

inline uint16_t ld16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void st16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
inline uint32_t ld32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void st32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Address of a chain entry (MWCEP), of a location record header (MLOCP) or
// of an MXT node (MXTP).
struct MWCEP {
    uint16_t offstat = 0;
    uint16_t blk = 0;
};
using MLOCP = MWCEP;
using MXTP = MWCEP;

inline constexpr uint16_t kStatusMask = 0xE000;
inline constexpr uint16_t kOffsetMask = 0x1FFF;

// The chain entry (or MXT node, location record header) that an address
// points at, in its work buffer.
inline uint8_t* entry_at(MWCEP a) {
    return work_area(a.blk) + (a.offstat & kOffsetMask);
}

// Chain entry statuses (bits 13-15 of offstat).
inline constexpr uint16_t kMwcWord = 0x4000;           // own location list
inline constexpr uint16_t kMwcSingleVariant = 0x6000;  // u: the lemma's entry
inline constexpr uint16_t kMwcLemmaVariant = 0x8000;   // own list and MXT relations
inline constexpr uint16_t kMwcMultiVariant = 0xA000;   // MXT relations
inline constexpr uint16_t kMwcHead = 0xE000;

inline MWCEP ldp(const uint8_t* p) {
    return MWCEP{ld16(p), ld16(p + 2)};
}
inline void stp(uint8_t* p, MWCEP a) {
    st16(p, a.offstat);
    st16(p + 2, a.blk);
}

namespace mwce {
inline constexpr int nxt = 0;
inline constexpr int u = 4;
inline constexpr int part = 8;
inline constexpr int delta_len = 9;
inline constexpr int wordnum = 9;  // 3 bytes, from the vocabulary phase on
inline constexpr int text = 10;
inline constexpr int fixed = 12;  // size without the text's characters
}  // namespace mwce

namespace mxt {
inline constexpr int lv = 0;
inline constexpr int lm = 4;
inline constexpr int left = 8;
inline constexpr int right = 12;
inline constexpr int size = 16;
}  // namespace mxt

namespace mloc {
inline constexpr int prv = 0;
inline constexpr int book = 4;
inline constexpr int len = 6;
}  // namespace mloc

// Anchor of the merged word chain.
struct MWCA {
    uint32_t num = 0;     // entries inserted
    uint32_t numlem = 0;  // entries inserted with a location list
    uint16_t cur_blk = 0; // buffer entries are added to
    uint16_t free = 0;    // next free offset in it
    uint8_t frst[16] = {};  // the head entry (an MWCE with an empty text)
};

// Anchor of the lemma relation list.
struct MXTA {
    uint32_t num = 0;
    uint16_t cur_blk = 0;
    uint16_t free = 0;
    MXTP root;
};

// A merge part's current SM block.
struct MPTE {
    uint8_t* part_addr = nullptr;
    uint16_t current_offset = 0;
    uint16_t current_blk = 0;
};

