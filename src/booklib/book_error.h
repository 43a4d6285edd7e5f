// KVTSCMNG — the book access library's error routine.
#pragma once

#include <cstdint>
#include <cstdio>

// The bookshelf file while the bookshelf object reads it, else none; the
// error routine closes it.
extern std::FILE* SCbksfile;

// Ends the run for a failure inside the book access library: closes the
// library's open files, then calls SC_error with the negated code and the
// name of the operation in progress.  A failure while closing keeps the
// first code.
[[noreturn]] void SCerror(int32_t code);
