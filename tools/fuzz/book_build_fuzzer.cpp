// KVTBIMAI — fuzzing a whole build: the fuzzer's bytes are one book of a
// bookshelf that also holds a good book (tests/driver/fuzzed_shelf.h).
// Every input must end either with return code 0 and an index that the
// inspector's reader verifies, or with return code 1 and a numbered
// message, the bookshelf and the earlier index unchanged and no file left
// beside them.  Anything else (and any crash, hang, leak or sanitizer
// report) stops the fuzzer.  Every 10000 inputs the outcomes so far are
// shown by message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "fuzzed_shelf.h"
#include "support/test_support.h"

namespace {

struct Outcomes {
    std::map<std::string, uint64_t> counts;
    uint64_t inputs = 0;
    void add(const std::string& outcome) {
        ++counts[outcome];
        if (++inputs % 10000 != 0) return;
        std::fprintf(stderr, "outcomes of %llu inputs:", static_cast<unsigned long long>(inputs));
        for (const auto& [m, n] : counts)
            std::fprintf(stderr, " %s %llu", m.c_str(), static_cast<unsigned long long>(n));
        std::fprintf(stderr, "\n");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static testsupport::TempDir dir;
    static Outcomes outcomes;
    std::string outcome, out;
    const std::string broken = fuzzshelf::run_checked(
        dir.path(), std::string(reinterpret_cast<const char*>(data), size), outcome, out);
    outcomes.add(outcome);
    if (!broken.empty()) {
        std::fprintf(stderr, "rule broken: %s\n--- output of the run:\n%s\n", broken.c_str(),
                     out.c_str());
        std::abort();
    }
    return 0;
}
