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
inline int varint_pack(uint32_t num, uint8_t* vnum) {
    if (num < 0x80) {
        vnum[0] = static_cast<uint8_t>(num);
        return 1;
    }
    if (num < 0x4000) {
        vnum[0] = static_cast<uint8_t>(0x80 | (num >> 8));
        vnum[1] = static_cast<uint8_t>(num);
        return 2;
    }
    vnum[0] = static_cast<uint8_t>(0xC0 | ((num >> 16) & 0x3F));
    vnum[1] = static_cast<uint8_t>(num >> 8);
    vnum[2] = static_cast<uint8_t>(num);
    return 3;
}

// Unpacks the value at `vnum` into `num`; returns the number of bytes read.
inline int varint_unpack(const uint8_t* vnum, uint32_t* num) {
    const uint8_t b = vnum[0];
    if (b < 0x80) {
        *num = b;
        return 1;
    }
    if (b >= 0xC0) {
        *num = (uint32_t{b & 0x3Fu} << 16) | (uint32_t{vnum[1]} << 8) | vnum[2];
        return 3;
    }
    *num = ((uint32_t{b} << 8) | vnum[1]) & 0x3FFF;
    return 2;
}

// Length of the value whose first byte is at `vnum`.
inline int varint_len(const uint8_t* vnum) {
    return vnum[0] < 0x80 ? 1 : (vnum[0] >= 0xC0 ? 3 : 2);
}
