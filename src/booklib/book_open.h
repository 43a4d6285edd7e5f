// KVTSCUTL — opening a book.
#pragma once

#include <cstdint>

#include "booklib/control_block.h"

// Opens the book filepair[0] in `pool`, comparing its stamp with the
// bookshelf's date and time filepair[1] (in the display code page
// `dispcdpg`), and makes it the active file; its token goes to `book`.
// Returns 0; every failure ends the run.
int32_t SC_bopen(void* pool, const char* const filepair[2], int32_t dispcdpg, SC0S** book);
