// KVTGLOBL — character tables of the catalog builder, indexed by a byte of
// the catalog source (code page 500).
//
//   chartype    2 letter (every letter of the code page but 9A, 9B, A0),
//               4 digit (F0-F9), 16 separator (04 24 25 40 4B 4D 4F 5D 5E
//               6B 6F 7A 7D 7F 9D AA AB C0 D0), 0 any other byte
//   lowercase   small-letter form; upcase: capital-letter form; bytes
//               without a case map to themselves, but 04 maps to 10 in both
//   tr_table    input filter: 01, 02, 03 become FF, 04 becomes 10, every
//               other byte stays.  The case tables make a token holding 04
//               a case variant of the same token holding 10, a variant the
//               catalog vocabulary cannot write (it keeps a variant as the
//               positions of its small letters, every other byte restored
//               through upcase, which gives 10); read back, it would be a
//               second word of its group's text.  Taken as 10 from the
//               start, such a token is that word itself.
//
// The tables derived from these (alpha, alphanum, digit, upper) are built
// by exjcat into the catalog build state.
#pragma once

#include <cstdint>

inline constexpr uint8_t kCatLetter = 2;
inline constexpr uint8_t kCatDigit = 4;
inline constexpr uint8_t kCatUpper = 8;
inline constexpr uint8_t kCatSeparator = 16;

extern const uint8_t chartype[256];
extern const uint8_t lowercase[256];
extern const uint8_t upcase[256];
extern const uint8_t tr_table[256];

struct CatalogBuild;
// Builds alpha, alphanum, digit and upper of `st` from chartype and upcase
// and selects the input filter of the index code page (500).
void cat_tables(CatalogBuild& st);
