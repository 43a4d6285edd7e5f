// KVTBIMAI — how a run ends early.
//
// A run that cannot go on ends through `end_run`, which throws `RunEnd`
// carrying the process return code.  Only `main` (and tests) catch it.  On
// the way out the files of the run are closed, and what the run made and
// no longer needs goes (unless DEBUG keeps it): the temporary index and
// bookshelf, and the work files the build made (exjindex removes them from
// its record of them).  Nothing else is undone or removed; the run's locks
// are given up last.
#pragma once

namespace kvt {

struct RunEnd {
    int rc;
};

[[noreturn]] inline void end_run(int rc) { throw RunEnd{rc}; }

}  // namespace kvt
