// KVTBIGEN — the timing log of a build (TIME) and its progress lines.
//
// Timing log "exjtime.log" (current directory, with TIME only), one text
// line at the start of every phase:
//
//   HH:MM:SS    NAME    :  [message]
//
// where NAME is padded to eight characters: "EXJMWC  " once per book (from
// the book word extraction), then "EXJVCB  ", "EXJLEMM ", "EXJXREF ",
// "EXJINDEX" and "EXJCAT  ".
#pragma once

#include "platform/file_io.h"

// The log of one build: open from the build's start (with TIME) to its end.
struct TimingLog {
    platform::OwnedFile file;
};

// With TIME, opens the log; a log that cannot be made is said on standard
// error and the build goes on without it.
void open_timing_log(TimingLog& log);

// With TIME, writes the log line of phase `program` (eight characters):
// the time of day, four blanks, the name, a colon and two blanks; a
// non-empty `message` follows as a text whose "%s" takes `filename`,
// printed on standard output as well when `f_statmsg` is not 0.
void exjstat(TimingLog& log, const char* program, const char* message, const char* filename,
             int f_statmsg);
