// KVTSCBKS — the bookshelf object: the bookshelf opened as one more file of
// the book buffer pool, whose topics stand for books (topic 0 the bookshelf,
// topics 1..bkstpmax the books of the book list, in order).
//
// Held buffer bksbuf:
//
//   offset            size      field
//   bksmask (0)       bksmskln  selection mask: bit 0x80 >> (t % 8) of byte
//                               t / 8 set when topic t is selected
//   bksadnda          ...       first segment of the addendum table
//
// Addendum table segment (first one at bksadnda, continuation segments at
// offset 0 of their own held buffers):
//
//   offset size  field
//   0      2     count (big-endian)
//   2      2     buffer index of the next segment (big-endian), 0 in the last
//   4      ...   count entries: document number, book name, file name, each
//                zero-terminated; entry k of the table is topic 1 + k
//
// The bookshelf file is a text file of "KEY=value" lines; every book group
// starts with an "SH" line whose rest is the book's document number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "booklib/book_file.h"
#include "core/book_list.h"

// The bookshelf file while SC_xopen reads it, else none; the error routine
// closes it.
extern thread_local constinit std::FILE* SCbksfile;

// Opens the bookshelf object over the book list `files` (entry 0 the
// bookshelf file, entry 1 empty, then one entry per book group) of `nfiles`
// entries.  The object is active on return, positioned on topic 0.
int32_t SC_xopen(void* pool, int32_t nfiles, const BookList& files, int32_t dispcdpg, SC0S** token);
// The held buffers that SC_xopen can need at most for the book list `files`
// of `nfiles` entries: the selection mask and the addendum table with every
// entry at its longest (document number and book name as long as a line of
// the bookshelf can give them, the longest file name of the list).
uint32_t SCbksbufs(int32_t nfiles, const BookList& files);
// Makes a control block of kind `kind` in `pool` the active file.
SC0S* SCixopen(void* pool, int16_t kind, int32_t dispcdpg);
// The object's variables when it becomes active.
void SCixvars();
// Closing the active object (part of SC_close): releases the held buffers
// of its addendum table.
void SCixclose();
// The error routine's clean-up: closes the bookshelf file while SC_xopen
// reads it.
void SCerror_closeshelf();
// 1 when the topic is selected for indexing (every topic of a book), else 0.
int32_t SC_selected(int32_t topic);
int32_t SCselected(int32_t topic);
// The addendum entry of the current topic: 0, or 1 when the active file is
// not the bookshelf object or the current topic is not a book's.  Each text
// is cut to fit its buffer (of the given size) and zero-terminated.
int32_t SCgetadid(char* docnum, char* bookname, char* filename, size_t docsize = 256,
                  size_t namesize = 16, size_t filesize = 64);
// Reads lines of `file` (at most buflen - 1 characters each) into `line`
// until one begins with `key`: its value (the rest, without trailing blanks,
// line feeds and carriage returns), or nullptr at the end of the file.
const char* SCbksline(char* line, int buflen, const char* key, std::FILE* file);
// Copies `source` to `dest` without the `pad` characters at its left ('L'),
// right ('T') or both ('B') ends; either letter case.  `dest` needs room for
// `source`; the two may be the same.
void strip(const char* source, char* dest, char what, char pad);
