// KVTBIGEN — VARINT, the variable-length unsigned integer of index files
// (location lists, cross-reference records) for values up to 4194303:
//
//   value < 128      1 byte    0vvvvvvv
//   value < 16384    2 bytes   10vvvvvv vvvvvvvv             (value | 0x8000)
//   otherwise        3 bytes   11vvvvvv vvvvvvvv vvvvvvvv    (bits 16-21 | 0xC0, bits 0-15)
//
// Bytes most significant first.  Bits above 21 do not survive packing.
#pragma once

#include <cstdint>

inline constexpr uint32_t kVarintMax = 4194303;

// Packs `num` at `vnum`; returns the number of bytes written (1 to 3).
int varint_pack(uint32_t num, uint8_t* vnum);
// Unpacks the value at `vnum` into `num`; returns the number of bytes read.
int varint_unpack(const uint8_t* vnum, uint32_t* num);
// Length of the value whose first byte is at `vnum`.
int varint_len(const uint8_t* vnum);
