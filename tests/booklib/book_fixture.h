// Test helpers for opening books made by the book compiler: a pool, a book
// written into a temporary folder and opened with its own stamp, and the
// cleanup after runs that end through the error exit.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "support/test_support.h"

namespace booktest {

class BookTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override {
        if (SC0 && SCispool(SC0->gslink)) SC_close();
        SC0 = nullptr;
        if (SCgtoken) SC_sclose(SCgtoken);
    }

    // Writes the book into the temporary folder and returns its path.
    std::string write(const std::string& bytes, const std::string& name = "BOOK.BOO") {
        const std::string path = dir.file(name);
        testsupport::write_file(path, bytes);
        return path;
    }

    void* pool() {
        if (!SCgtoken) SC_sopen(128, &pool_);
        return SCgtoken;
    }

    // Opens `path` as the active book, display code page 850.
    SC0S* open(const std::string& path, const std::string& stamp, int32_t display = 850) {
        const char* pair[2] = {path.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool(), pair, display, &book);
        return book;
    }

    SC0S* open(const bookc::CompiledBook& book) { return open(write(book.bytes), book.stamp); }

    testsupport::TempDir dir;
    void* pool_ = nullptr;
};

// `n` distinct small-letter words of `len` letters, in a fixed pseudo-random
// order, as ".words" lines.
inline std::string word_lines(size_t n, size_t len, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::set<std::string> seen;
    std::string out;
    while (seen.size() < n) {
        std::string w;
        for (size_t i = 0; i < len; ++i) w += static_cast<char>('a' + rng() % 26);
        if (seen.insert(w).second) out += ".words " + w + "\n";
    }
    return out;
}

}  // namespace booktest
