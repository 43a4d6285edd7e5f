// KVTSCCDP / KVTCDPAG — code pages and character classes of book text.
//
// Book text is stored in the book's own code page (351 or 500, both EBCDIC,
// or the double-byte PC code page 942); text is shown in a display code page.
// `SCcdpg` selects, for a (book, display) pair, the active character class
// table, the case tables, the book-to-display and display-to-book maps and
// the special characters that control lines use.  The active tables are
// per-thread globals rebuilt at every activation of a book or of the bookshelf.
//
// A word is a length byte followed by that many characters.
#pragma once

#include <cstdint>

#include "booklib/code_page_tables.h"

// ---- Active tables (256 bytes each, indexed by a byte value) ----

extern thread_local constinit uint8_t SCattrtbl[256];  // character class (SC_CLASS_*) of each book byte
extern thread_local constinit uint8_t SCxlatlow[256];  // small-letter form of each book byte
extern thread_local constinit uint8_t SCxlatup[256];   // capital-letter form of each book byte
extern thread_local constinit uint8_t SCmapout[256];   // book byte -> display byte (0xB0 where none)
extern thread_local constinit uint8_t SCmapin[256];    // display byte -> book byte (0xFF where none)

// ---- Active values ----

extern thread_local constinit int32_t SCbookcdpg;  // book code page in force
extern thread_local constinit int32_t SCdispcdpg;  // display code page in force
extern thread_local constinit uint8_t SCdbcsbook;  // 1 for a double-byte book code page (942), else 0
// The blank, the equals sign and the letters S, I and T in the book code page
// (one byte for 351/500 books, a double-byte character for 942 books).
extern thread_local constinit uint16_t SCspace;
extern thread_local constinit uint16_t SCeqchar;
extern thread_local constinit uint16_t SCschar;
extern thread_local constinit uint16_t SCichar;
extern thread_local constinit uint16_t SCtchar;

// ---- Operations (KVTSCCDP) ----

// Selects and builds the active tables and values for the pair
// (book code page, display code page).  Ends the run through SCerror with
// 22 for a book code page other than 351, 500, 942 and with 23 for a display
// code page not supported for the book code page.  For the pair (942, 939)
// the output map in force is kept.
void SCcdpg(int32_t bookcdpg, int32_t dispcdpg);

// The same as a public operation; returns 0.
int32_t SC_cdpg(int32_t bookcdpg, int32_t dispcdpg);

// Copies the word `from` (length byte, characters) into `to` in small
// letters (SClowcopy) or capitals (SCupcopy).  `to` needs room for the
// length byte plus the characters; `to` and `from` may be the same buffer.
// In a 942 book a double-byte character is copied unchanged; one cut off at
// the end of the word ends the run with error 601.
void SClowcopy(uint8_t* to, const uint8_t* from);
void SCupcopy(uint8_t* to, const uint8_t* from);

// Reset: clears SCdbcsbook and makes SCmapin the inverse of SC351to437.
void SCtblsinit();
