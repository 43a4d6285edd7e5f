// KVTBIGEN — characters of the index.  All text stored in an index is in
// code page 500; text from the bookshelf and the command line (code page
// 850) is converted byte by byte on the way in:
//
//   xin        the host-to-index table: the book access library's input
//              table of the bookshelf, copied when the index is begun
//              (BuildState::xin)
//   c850_500   the fixed table for the build's date and time: every
//              printable code page 850 character to its code page 500
//              byte (digits F0-F9, blank 40, "/" 61, ":" 7A), 3F for the
//              characters code page 500 lacks
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

extern const std::array<uint8_t, 256> c850_500;

// Copies `from` into `to` converted through `xin`, up to and including the
// terminating zero (a byte that converts to 0 ends the text as well).
// Returns the number of bytes before the terminator; `to` needs room for
// them and the terminator.
size_t xincpy(const uint8_t* xin, uint8_t* to, const char* from);
