// The short length of the book format, as the index writers store it (the
// vocabulary blocks of the index and the text and vocabulary of the
// catalog book):
//
//   n <= 239   1 byte    n
//   n >  239   2 bytes   0xF000 + n, big-endian (the first byte 0xF0 + n / 256)
//
// A record whose length is known only once it is written keeps 2 bytes for
// it and closes it with close_short_length.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/byte_order.h"

// The largest length held in one byte.
inline constexpr int kShortMax = 239;

// Bytes the short length of `n` takes.
inline int short_length_size(int n) {
    return n <= kShortMax ? 1 : 2;
}

// Stores the short length of `n` at `p`; the bytes it took.
inline int put_short_length(uint8_t* p, int n) {
    if (n <= kShortMax) {
        p[0] = static_cast<uint8_t>(n);
        return 1;
    }
    SCxPUTI(p, static_cast<uint16_t>(0xF000 + n));
    return 2;
}

// Closes a record of `n` bytes that follows the 2 bytes kept at `p` for its
// length: a length that takes one byte moves the record one byte to the
// front.  The bytes given back at the record's end: 1 or 0.
inline int close_short_length(uint8_t* p, int n) {
    if (put_short_length(p, n) == 2) return 0;
    std::memmove(p + 1, p + 2, static_cast<size_t>(n));
    return 1;
}
