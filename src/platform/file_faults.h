// Failing file operations on purpose, for tests.
//
// Every file operation of this layer counts itself here and asks whether
// it is to fail.  Nothing fails unless a test has started a plan with
// start(): the program itself never does, and nothing outside a test (no
// environment variable, no argument) can make it.  A test runs the program
// once with an empty plan to count and list its operations, then again with
// operation n failing, for every n in turn:
//
//   faults::start({});              // count only
//   run();
//   const auto ops = faults::trace();
//   faults::start({.fail_at = n, .error = ENOSPC});
//   run();                          // operation n fails with ENOSPC
//   faults::stop();
//
// A failed operation does what the system does when a disk fails: it
// returns the failure result with errno set to the plan's error.  With
// `short_transfer` a read or write moves half of its bytes (a write that
// fills the disk) and reports the error.  A stream whose close fails loses
// what it had written since it was last flushed, as a full disk would.
// Reading character by character counts one read each time a stream's
// buffer of 4096 bytes would be refilled, as the system sees it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::faults {

enum class Op : uint8_t {
    open,    // opening an existing file for reading
    create,  // creating a file (also a unique temporary one)
    read,
    write,
    seek,
    tell,
    flush,   // flushing a stream, also forcing it out to the disk
    close,
    rename,
    remove,
    search,  // looking a name up in directories, probing whether it exists
};

const char* op_name(Op op);

struct Plan {
    uint64_t fail_at = 0;         // number of the operation to fail, from 1; 0: none
    int error = 5;                // errno of the failure (5 is EIO)
    bool short_transfer = false;  // a failing read or write moves half its bytes
    bool persistent = false;      // every operation from fail_at on fails
};

struct Operation {
    Op op;
    std::string name;  // the file it works on
};

// Starts counting (and listing) operations from 0 under `plan`.
void start(const Plan& plan);
// Stops counting; every operation works normally again.
void stop();

// Whether a plan runs.  Its operations are counted in the order one thread
// makes them, so the build then reads every book on its own thread.
bool active();

// Operations counted since start().
uint64_t operations();
// The operations since start(), in order.
const std::vector<Operation>& trace();
// How many operations failed on purpose since start().
uint64_t failures();

// For this layer: counts operation `op` on `name` and returns true, with
// errno set, when the plan fails it.
bool fails(Op op, const std::string& name);
// Whether a failing read or write is to move half its bytes.
bool short_transfers();
// For this layer: a stream just opened on `name`, for writing or not (its
// name is kept for stream_name() whether or not a plan runs).
void note_stream(std::FILE* file, const std::string& name, bool writes);
// For this layer: the name a stream was opened on, while a plan runs.
std::string name_of(std::FILE* file);

}  // namespace platform::faults
