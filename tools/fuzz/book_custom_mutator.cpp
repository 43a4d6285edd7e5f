// The custom mutator of the book targets (book_fuzzer, book_build_fuzzer):
// libFuzzer asks it for every mutation, and it damages one block of the book
// (book_mutator.h), leaving byte-level mutations to libFuzzer's own
// mutator now and then.
#include <cstddef>
#include <cstdint>

#include "fuzz/book_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
    return bookmutator::mutate_book(data, size, max_size, seed, LLVMFuzzerMutate);
}
