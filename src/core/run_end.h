// KVTBIMAI — how a run ends early.
//
// A run that cannot go on ends through `end_run`, which throws `RunEnd`
// carrying the process return code.  Only `main` (and tests) catch it.  No
// destructor on the way out removes a work file or undoes anything: what a
// failed run leaves behind stays as it was when the failure was found.
#pragma once

namespace kvt {

struct RunEnd {
    int rc;
};

[[noreturn]] inline void end_run(int rc) { throw RunEnd{rc}; }

}  // namespace kvt
