// What the whole-build targets do with the verdict on one input: a run that
// kept the rule is counted by its outcome; one that broke only the check
// between the book's reader and the index is kept as a difference (while
// there is room for more of its kind) and fuzzing goes on; any other broken
// rule stops the fuzzer with the run's output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "fuzzed_shelf.h"

namespace fuzzsupport {

inline void take_verdict(const fuzzshelf::Verdict& v, Outcomes& outcomes, const uint8_t* data,
                         size_t size) {
    if (v.broken.empty()) {
        outcomes.add(v.outcome);
    } else if (v.words_differ && keep_difference(v.broken, data, size)) {
        outcomes.add("words differ");
    } else {
        std::fprintf(stderr, "rule broken: %s\n--- output of the run:\n%s\n", v.broken.c_str(),
                     v.out.c_str());
        std::abort();
    }
}

}  // namespace fuzzsupport
