// KVTSCSWP — big-endian numbers of book and index files.
//
// Every multi-byte number stored in a book or an index file is unsigned and
// big-endian (most significant byte first).  Files are read into byte
// buffers and numbers are taken from them, and put into them, only through
// these helpers, never by overlaying C++ structures on file bytes.
//
//   stored 16-bit value v at p:   p[0] = v >> 8   p[1] = v & 0xFF
//   stored 24-bit value v at p:   p[0] = v >> 16  p[1] = (v >> 8) & 0xFF  p[2] = v & 0xFF
//   stored 32-bit value v at p:   p[0] = v >> 24  ...                     p[3] = v & 0xFF
#pragma once

#include <cstdint>

// The 16-bit big-endian number stored at `p`.
inline uint16_t SCxGETI(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

// Stores `v` at `p` as a 16-bit big-endian number.
inline void SCxPUTI(void* p, uint16_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

// `v` with its two bytes swapped.
inline uint16_t SCxIFIX(uint16_t v) {
    return static_cast<uint16_t>((v << 8) | (v >> 8));
}

// `v` with its four bytes reversed.
inline uint32_t SCxLFIX(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// The 24-bit and 32-bit big-endian numbers stored at `p`.
inline uint32_t SCxGET3(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t{b[0]} << 16) | (uint32_t{b[1]} << 8) | b[2];
}
inline uint32_t SCxGETL(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Stores `v` (below 2^24) at `p` as a 24-bit, and `v` as a 32-bit,
// big-endian number.
inline void SCxPUT3(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 16);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v);
}
inline void SCxPUTL(void* p, uint32_t v) {
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}
