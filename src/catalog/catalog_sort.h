// KVTCTSRT — the sorts of the catalog vocabulary.
//
// catsortn, catsortf, catsortu and the sort of a group's other members are
// the same diminishing-increment insertion sort: for gap = n/2, n/4, ... 1,
// for i = gap .. n-1, for j = i - gap going down by gap while j >= 0 and
// entry j must come after entry j + gap: swap the two.  Where two entries
// tie, the order it leaves them in is part of the result (the one-byte
// codes, and so every line of the catalog text, depend on it).
//
// Group flags (one byte at a group's first position):
//   0x80  the capitalised member is present
//   0x40  the all-capitals member is present
//   0x3F  the number of other members
#pragma once

#include <cstdint>

struct CatalogBuild;

inline constexpr uint8_t kGroupAllCaps = 0x40;
inline constexpr uint8_t kGroupCapitalised = 0x80;
inline constexpr uint8_t kGroupOthers = 0x3F;

// Sorts the whole vocabulary (cat_vhfl, its counts moving along) into byte
// order; the caller then counts every entry as sorted.
void catsorta(CatalogBuild& st);

// Fills axptr with the normalised order of the n texts v: groups of texts
// equal through `lowercase`, ordered by that comparison; in each group the
// small-letter member, the all-capitals member, the capitalised member,
// then the others in byte order.  Sets each group's flags in normflgs at
// its first position.  A group with more than 63 other members ends the
// run with code -272 ("CATVHFL").
void catsortn(const CatalogBuild& st, const uint8_t* const* v, int32_t n, uint16_t* axptr,
              uint8_t* normflgs);

// Fills axptr with 0 .. n-1 ordered by descending count; equal counts are
// not swapped.
void catsortf(const int32_t* counts, int32_t n, uint16_t* axptr);

// Sorts n texts into byte order.
void catsortu(const uint8_t** v, int32_t n);
