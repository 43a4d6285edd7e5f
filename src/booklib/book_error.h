// KVTSCMNG — the book access library's error routine.
//
// The routine knows nothing of the library's files itself: the modules that
// own them set the clean-up hooks below when they first open one, so that
// every file is closed before the run ends.
#pragma once

#include <cstdint>

#include "core/error_codes.h"

// Name of the public operation in progress; shown with internal errors.
extern const char* SCopname;

// Clean-up steps run, in this order, before the error exit; none when null.
extern void (*SCerror_closeshelf)();   // the bookshelf file while the object reads it
extern void (*SCerror_closeactive)();  // the active file (and its buffers)

// Ends the run for a failure inside the book access library: runs the
// clean-up hooks, then calls SC_error with `code` (a code of the table,
// e.g. err::BookCorrupted) and the name of the operation in progress.  A
// failure while cleaning up keeps the first code.
[[noreturn]] void SCerror(int32_t code);
