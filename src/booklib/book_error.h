// KVTSCMNG — the book access library's error routine.
#pragma once

#include <cstdint>

// Ends the run for a failure inside the book access library: closes the
// library's open files, then calls SC_error with the negated code and the
// name of the operation in progress.
[[noreturn]] void SCerror(int32_t code);
