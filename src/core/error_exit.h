// KVTBIMAI — the single error exit.
//
// `SC_error` maps an internal error code to a numbered message, prints it
// (with a line on standard error when there is something that may help,
// core/stderr_report.h) and ends the run with return code 1 (by throwing
// kvt::RunEnd).  The exit itself cleans nothing up; what goes on the way
// out is said in core/run_end.h.
#pragma once

#include <cstdint>

#include "core/error_codes.h"

// Ends the run: `errcode` is a negative internal code, `errtext` a file
// name, book name or the failing routine's name (shown only by messages 29,
// 62, 63 and the internal-error message 49).
[[noreturn]] void SC_error(int32_t errcode, const char* errtext);

// Ends the run after a failed read or write of a work file: `errnum` is the
// errno of the failed call, `en` the caller's own code, `s` its routine name.
// The user sees message 42 followed by the system's description of `errnum`.
[[noreturn]] void io_error(int errnum, int en, const char* s);

// The message that `SC_error` shows for `errcode` (49 for any code without a
// message of its own).
unsigned SC_message_for(int32_t errcode);
