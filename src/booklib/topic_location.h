// KVTSCLOC / KVTSCLEM — the reading position in the active book: topics,
// chunks and lines; decoding a line into words, a line back into text, line
// classes, and the control lines of a topic.
//
// Text block (blocks chblk .. chblk + chcnt - 1):
//
//   offset size  field
//   0      2     not interpreted
//   2      2     used length, 5..4096, including these 4 bytes
//   4      ...   chunks up to the used length
//
//   chunk = [short length][lines]        line = [short length][word codes]
//   short length: b0 < 0xF0 is the value, else (b0 - 0xF0) * 256 + b1
//   word code: a byte c < code1 stands for entry c of the single-byte-code
//              table; a byte >= code1 starts a 2-byte big-endian word number
//
// Chunk table and topic table (indexed tables, first segment in block 1):
//
//   segment = [count: 2][next block: 2][count entries of 2 bytes]
//   chunk table entry i: first chunk held by text block i
//   topic table entry t: first chunk of topic t (topic 0 starts at chunk 1)
//
// Continuation segments start at offset 0 of the block named by next.
#pragma once

#include <cstdint>

#include "booklib/book_file.h"
#include "booklib/line_layout.h"

// Line classes given by the first word of a line.
inline constexpr int32_t SC_LINE_TEXT = 8;
inline constexpr int32_t SC_LINE_SI = 1;
inline constexpr int32_t SC_LINE_ST = 3;
inline constexpr int32_t SC_LINE_SR = 12;

// ---- Tables ----

// Entry n (from 1) of the indexed table whose first segment is at `table`
// in block 1.
uint16_t SCidxtbl(const uint8_t* table, uint32_t n);
// Index (from 1) of the last of `count` entries not greater than `value`
// (entries ascending); 0 when `value` is below the first entry.
uint16_t SCfndtbl(const uint8_t* table, uint16_t count, uint16_t value);
// Compares two word codes (1, 2 or 3 bytes as the active file keys them):
// -1, 0, 1.
int32_t SCcomp3(const uint8_t* a, const uint8_t* b);
// Halving search over entries 0..highest of `size` bytes each for `key`:
// index of the lowest matching entry, or -1.
int32_t SCbsrch3(const uint8_t* table, int32_t size, int32_t highest, const uint8_t* key);

// ---- Position ----

// Checks the active file, then SCloctopic.
int32_t SC_loctopic(int32_t topic);
// Moves to the first line of a topic: 0 positioned (an empty topic has no
// chunk), 1 no such topic (position unchanged).
int32_t SCloctopic(int32_t topic);
// First chunk of a topic.
uint32_t SCtfchunk(int32_t topic);
// Checks that every topic of the active book can be located, as a reader
// of each topic in turn would find it: every topic-table entry is reached
// (error 144) and no topic starts before the topic before it (error 20).
void SCchktopics();
// Positions on the first line of a chunk: 0, or 1 when there is no such
// chunk (the position then has no chunk).
int32_t SClocchunk(uint32_t chunk);
void SCsavpos(POSITION* area);
void SCrespos(const POSITION* area);

// ---- Lines ----

// Class of a line whose word codes start at `code` (`length` bytes of the
// line from there): 8 for a line without words, else the class its first
// word gives (a text, SI, ST or SR word range, a delimiter class of a
// one-byte code, or 0 for any other word).
int32_t SClineclass(const uint8_t* code, uint32_t length);

// Class of the next line of the current chunk whose class is not 0, passing
// over `skip` classified lines first; 0 at the end of the chunk.
int32_t SCnexttext(int32_t skip);
// Decodes the next line of the current chunk into `words` (at most
// maxidx + 1 of them); with `hitflag`, words after the first that are
// special words of type 1 are marked.  Number of words, -1 at the end of the
// chunk.
int32_t SCline_nums(WINNT_WORD* words, int32_t maxidx, int32_t hitflag);
// Decodes the next line of the topic into the control block's words/wcount,
// crossing chunks: 0, or 1 at the end of the topic.
int32_t SCgetlnums();
// The text of the first `n` words of a decoded line, in the book's code
// page, into `out` (kLineTextBuffer bytes, line_layout.h): its length.
// Sets each word's wpos.  A text longer than 255 characters ends the run
// (error 66).
uint32_t SClinetext(WINNT_WORD* words, int32_t n, uint8_t* out);
// The next line of the topic as text in the book's code page: buffer[0] the
// length, then up to 255 characters (the buffer holds 256 bytes).  With a
// non-zero `wlimit` only that many words are turned into text.  0, or 1 at
// the end of the topic.
int32_t SCgetxlin(uint8_t* buffer, int32_t wlimit);

// ---- Control lines ----

// The value of the control line `keyword` (display code page) among the
// heading lines of the current topic, in the display code page, into `out`
// (at least 255 bytes, zero-terminated): 0 found, 1 not.  The position is
// left where it was.
int32_t SC_getctl(const char* keyword, char* out);
int32_t SCgetctl(const char* keyword, char* out);
// The same, searching from the current position on: with `topicflag` 0 only
// up to the next text line, else to the end of the topic.  Found: the
// position is after the line found; not found: unchanged.
int32_t SC_getprfx(const char* keyword, char* out, int32_t topicflag);
int32_t SCgetprfx(const char* keyword, char* out, int32_t topicflag);
