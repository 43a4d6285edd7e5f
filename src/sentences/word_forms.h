// KVTBKEXT — a book's word forms as the index holds them: which forms are
// not indexed at all, and how a code page 351 book's characters stand in
// the index, once for the builder and for the readers that find its words
// again in a book (taviq-search).
//
// A word form here is a length byte followed by its characters in code
// page 500 (a code page 351 book's characters already marked, below).
#pragma once

#include <cstddef>
#include <cstdint>

// True when the word form is not indexed: an empty form, a form starting
// with a letter or digit that holds a character of class other, a form of
// class other longer than 3 characters or holding 0xFF, or a form starting
// with a blank or zero byte.
bool ignored_word(const uint8_t* word);

// In the characters of a code page 351 book, every character that code
// page 500 encodes differently becomes 0xFF, so that it never meets a code
// page 500 character in the index.
void mark_351(uint8_t* chars, size_t n);
