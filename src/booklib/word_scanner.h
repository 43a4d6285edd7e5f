// KVTSCSCN / KVTSCSPL — the word scanner: the two-way dictionary between the
// word texts of a book and their numbers.
//
// Words are length-prefixed (a length byte, then at most 63 characters in
// the book's code page).  Vocabulary nodes and records are described with
// the scanner's sources; the scan state lives in the active control block
// (`s_block`, `s_dptr`, `s_eptr`, `s_wnum`, `s_nnum`, `s_word`).
#pragma once

#include <cstdint>

// Key kinds of SCscan.
inline constexpr int32_t SC_KEY_NUMBER = 1;
inline constexpr int32_t SC_KEY_TEXT = 2;

// Finds the vocabulary record of a word number (kind 1: the 2- or 3-byte key
// at `key`) or of a small-letter text (kind 2: `keylen` bytes at `key`): the
// last record whose key is not greater.  0 found (the scan state addresses
// it), 1 not found.
int32_t SCscan(int32_t kind, const uint8_t* key, int32_t keylen);
// Copies the found record's text into s_word and moves past it.
void SCfirstword();
// Decodes the next variant entry into s_word: 1 decoded, 0 none.  With
// all = 0 only case variants of the current word form are decoded.
int32_t SCgenvar(int32_t all);
// Skips n variant entries (n = -1: the remaining case variants of the
// current word form): 1 done, 0 the record ended first.
int32_t SCskipvars(int32_t n);
// After a search by number and SCfirstword: the text of word number `key`.
uint8_t* SCwdstr(uint32_t key);
// Word text (length-prefixed) to numbers: out[0] the normal number of its
// form, out[1] the number of exactly this capitalisation (0 if none), out[2]
// how many numbers the form has.  0 found, 1 not found.
int32_t SCwtonum(const uint8_t* text, uint32_t out[3]);
// The length-prefixed text of a one-byte or two-byte word code.
const uint8_t* SCnum_to_char(const uint8_t* code);
// Word number keys: 2 bytes in books, else 3 bytes.
uint32_t SCkeynum(const uint8_t* p);
void SCnumkey(uint8_t* p, uint32_t number);
// 0 when the two length-prefixed words are identical, else 1.
int32_t SCstrlcmp(const uint8_t* a, const uint8_t* b);
// Compares the common length of p and q: -1, 1, or when equal there 1 if p
// is longer, else 0 (0 means q begins with p).
int32_t SCstr1cmp(const uint8_t* p, const uint8_t* q);
// Enumerates the word forms that begin with `pattern` (length-prefixed), in
// vocabulary order; a null pattern continues the enumeration.  0 a match
// (out as SCwtonum; with `exact` out[1] is the first text of the form that
// begins with the pattern as written, 0 if none), 1 no more.
int32_t SCptrnget(const uint8_t* pattern, uint32_t out[3], int32_t exact);

// The packed shape (line_layout.h) of two-byte word number `number` of the
// active book (within SChfmax): from the book's word table (word_table.h),
// where every word the scanner decodes or passes over enters its shape,
// else found by a search and entered.
uint16_t SCwordshape(uint32_t number);

extern thread_local constinit uint8_t SP_p1[68];  // pattern with the caller's capitalisation
extern thread_local constinit uint8_t SP_p0[68];  // pattern in small letters
