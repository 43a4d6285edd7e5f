// KVTSCSCN / KVTSCLOC — what the readers keep about every word number of the
// active book.  Two tables of 65536 16-bit entries, by word number:
//
//   SCPwordshape  the shape of the word's text (line_layout.h), kShapeUnknown
//                 until the word scanner has decoded or passed over the word
//   SCPwordline   what decoding a line needs of the word, so that it looks
//                 each word up once, in a table no larger than the hits
//                 alone would need:
//                   bits 0-5   characters the word adds to a line (its
//                              shape's length); kLineLenUnknown (63) when
//                              the shape is not known, or is that long
//                   bits 6-15  the special-word entry it matches as a hit,
//                              plus 1; 0 for none (worked out by the line
//                              decoder from the special-word table)
//
// Each open book has its tables.  Only numbers of the book's vocabulary
// (code1 * 256 to SChfmax) ever get a shape, so that a number the header
// does not count stays unknown, and emptying the tables for another book
// goes no further.  Nothing here is read from or written to a file.
#pragma once

#include <cstdint>

#include "booklib/line_layout.h"

inline constexpr uint16_t kLineLenUnknown = 63;
inline constexpr uint16_t kLineLenMask = 63;
inline constexpr int kLineHitShift = 6;

// The active book's tables, or none.
extern thread_local constinit uint16_t* SCPwordshape;
extern thread_local constinit uint16_t* SCPwordline;
// Changes whenever the tables are emptied for another open, so that what
// was worked out for them before (the hits) is known to be gone.
extern thread_local constinit uint32_t SCwordsgen;

// Makes the active book's tables the ones in use, emptied when they
// belonged to another open; called whenever a book becomes active.
void SCusewords();

// One more than the highest word number of the active book (SChfmax),
// while its tables are in use; 0 when none are.
extern thread_local constinit uint32_t SCwordslimit;
// How many of the active book's word numbers have no shape yet (entering
// shapes stops at 0; a word that is then still without one is looked up).
extern thread_local constinit uint32_t SCwordsleft;
// The low byte of the active book's blank (packed_shape_of).
extern thread_local constinit uint8_t SCblanklow;

// Enters the shape of word `number`, whose text is `text`, when it has none
// yet (called for every word the scanner decodes or passes over).
inline void SCnoteshape(uint32_t number, const uint8_t* text) {
    // Once every word has its shape (a second walk of the vocabulary), the
    // tables are left alone, out of the way of the caches.
    if (SCwordsleft == 0 || number >= SCwordslimit || SCPwordshape[number] != kShapeUnknown) return;
    const uint16_t shape = packed_shape_of(text, SCblanklow);
    SCPwordshape[number] = shape;
    SCPwordline[number] =
        static_cast<uint16_t>((SCPwordline[number] & ~kLineLenMask) | shape_length(shape));
    --SCwordsleft;
}
