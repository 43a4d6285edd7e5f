// KVTCDPAG (code pages), the book compiler's own tables.
// bookc (book compiler): code-page tables of its own (the book compiler shares
// no code with the book access library that reads its output).
#pragma once

#include <cstdint>

namespace bookc::tables {

extern const std::uint16_t kCp500ToUnicode[256];  // code page 500 byte to code point
extern const std::uint8_t kLower500[256];         // small-letter form
extern const std::uint8_t kUpper500[256];         // capital-letter form
extern const std::uint8_t kClass500[256];         // 1 letter, 2 digit, 0 other
extern const std::uint8_t kCp351To500[256];       // 351 byte to 500 byte, 0xFF none

}  // namespace bookc::tables
