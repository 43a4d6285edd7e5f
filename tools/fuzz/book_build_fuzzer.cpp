// Fuzzing a whole build: the fuzzer's bytes are one book of a
// bookshelf that also holds good books (tests/driver/fuzzed_shelf.h; a
// header byte of the book chooses the shelf).  Every input must end either
// with return code 0, an index that the index reader verifies and
// every text word of the book in it with the book, or with return code 1
// and a numbered message, the bookshelf and the earlier index unchanged and
// no file left beside them.  Anything else (and any crash, hang, leak or
// sanitizer report) stops the fuzzer.  Mutations damage one block of the
// book at a time (book_custom_mutator.cpp).  Every 10000 inputs the
// outcomes so far are shown by message.
#include <cstdint>
#include <string>

#include "build_verdict.h"
#include "fuzz_support.h"
#include "fuzzed_shelf.h"
#include "support/test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    static testsupport::TempDir dir;
    static fuzzsupport::Outcomes outcomes;
    const fuzzshelf::Verdict v =
        fuzzshelf::run_checked(dir.path(), std::string(reinterpret_cast<const char*>(data), size));
    fuzzsupport::take_verdict(v, outcomes, data, size);
    return 0;
}
