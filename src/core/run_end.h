// KVTBIMAI — how a run ends early.
//
// A run that cannot go on ends through `end_run`, which throws `RunEnd`
// carrying the process return code and, when the error exit ended it, the
// error code and text that the exit was given (what tests look at; the
// user has seen the message).  Only `main` (and tests) catch it.  On the
// way out the files of the run are closed, and what the run made and no
// longer needs goes (unless DEBUG keeps it): the temporary index and
// bookshelf, and the work files the build made (exjindex removes them from
// its record of them).  Nothing else is undone or removed; the run's locks
// are given up last.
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
