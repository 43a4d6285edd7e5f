// KVTBKEXT — book word extraction: the book word table, the book cross table and the occurrence chains of one book.
#pragma once

#include <cstdint>

#include "core/book_list.h"

struct BuildState;

// Working state kept in the BuildState between calls.
struct BookWordsState {};

// Reads one selected book (its book list entry `bookfile`) into the book
// word table and occurrence chains and merges it into the word chain.
int exjbook(BuildState& st, BookListEntry& bookfile);
