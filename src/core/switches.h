// KVTGLOBL — process-wide diagnostic switches, set once from the command
// line and read everywhere.
#pragma once

#include <cstdint>

extern int32_t bki_debug;  // DEBUG: trace lines; work files are kept
extern int32_t bki_test;   // TESTBKI: fixed zero date and time in the index
extern int32_t bki_msgs;   // MSGS: catalog builder progress lines
extern int32_t bki_time;   // TIME: timing log exjtime.log
extern int32_t bki_part;   // PART=: parts of work storage, 1 to 8

// Puts every switch back to its default (all off, 8 parts), so that several
// runs can take place in one process.
void reset_switches();
