// KVTSCSRH — splitting a line of text into query terms, and the special-word
// list that the parser extends while it parses.
//
// Special-word entry (6 bytes, in the active book's special-word buffer,
// which holds at most 682 entries):
//
//   offset size  field
//   0      3     wnum: the word number as a key (2 bytes in books)
//   3      1     type: 1 marks a word that counts as a hit
//   4      1     qtn: number of the term that added it
//   5      1     flags
#pragma once

#include <cstdint>

// Flags of a query term.
inline constexpr uint8_t SC_QT_WILDCARD = 1;   // a wildcard follows the term
inline constexpr uint8_t SC_QT_LONEWILD = 4;   // the term is a lone wildcard
inline constexpr uint8_t SC_QT_PERIOD = 8;     // first term after a free-standing period
inline constexpr uint8_t SC_QT_TOUCHING = 32;  // joined to a neighbour without a separator
inline constexpr uint8_t SC_QT_RUNSTART = 64;  // the first term of such a joined run

// Position in the special-word list from which duplicates are looked for.
extern thread_local constinit int32_t Q_fs;
// Term number given to special words added by the parser.
extern thread_local constinit uint8_t Q_qtn;
// 2 once an addition found the special-word list full.
extern thread_local constinit int32_t SCQ_maxspcls;

// Splits the zero-terminated text in the active control block's `qry` into
// `qtm`/`nqt` (at most 63 terms).  `psep` and `wcard` are the phrase
// separator and the wildcard character (0xFF for none in practice).
// 1 when a wildcard is followed by something other than a separator (the
// parse stops there), else 0.
int32_t SCgetqt(uint8_t psep, uint8_t wcard);
// Adds a word to the special-word list, or ORs `flags` into its entry when
// the list already holds it from position Q_fs on.
void SCputspcl(uint32_t number, uint8_t flags);
// The word number of a delimiter word given in the display code page (a
// first byte below 4 is a joining mark, taken as it is); 0 when the
// vocabulary lacks it.
uint32_t SCdlm_wnum(const char* text);
