// KVTBIMAI — how a run ends early.
//
// A run that cannot go on ends through `end_run`, which throws `RunEnd`
// carrying the process return code and, when the error exit ended it, the
// error code and text that the exit was given (what tests look at; the
// user has seen the message).  Only `main` (and tests) catch it.  No
// destructor on the way out removes a work file or undoes anything: what a
// failed run leaves behind stays as it was when the failure was found.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace kvt {

struct RunEnd {
    int rc;
    int32_t code = 0;  // the error code, 0 when no error code ended the run
    std::string text;  // the text given with it (a routine's or a file's name)
};

[[noreturn]] inline void end_run(int rc, int32_t code = 0, std::string text = {}) {
    throw RunEnd{rc, code, std::move(text)};
}

}  // namespace kvt
