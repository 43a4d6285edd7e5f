// What the fuzz targets of this folder share: an exact count of the inputs
// they run, a private working folder under $TMPDIR, and a tally of the
// outcomes of whole builds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace fuzzsupport {

// Counts one input.  When the environment names a folder in
// TAVIQ_FUZZ_COUNT_DIR (run_fuzzers.sh does), the process keeps its count in
// a file of its own there, "<pid>.count" (8 bytes, a native 64-bit number),
// mapped into memory: the count is exact even when the process ends by a
// crash, a time-out or a kill, and costs no system call per input.
void count_input();

// A fresh folder "<name>.XXXXXX" under $TMPDIR (/tmp when TMPDIR is unset
// or empty), removed with everything in it when the process exits normally.
// Ends the process when no folder can be made.
std::string make_private_dir(const char* name);

// A difference between the book's reader and the index (the last part of
// the rule of tests/driver/fuzzed_shelf.h) that `what` describes: when
// TAVIQ_FUZZ_DIFFERENCES names a folder, the input is kept there as
// "difference-KIND-INPUT" with the description in "difference-KIND-INPUT.txt"
// (the first three inputs of each kind of difference, words left out of the
// kind) and true is returned, so that fuzzing goes on; false otherwise.
bool keep_difference(const std::string& what, const uint8_t* data, size_t size);

// The outcomes of the inputs ("built", "KVT0034", ...), shown on standard
// error after every 10000 inputs.
class Outcomes {
  public:
    void add(const std::string& outcome);

  private:
    std::map<std::string, uint64_t> counts_;
    uint64_t inputs_ = 0;
};

}  // namespace fuzzsupport
