// Test helpers for the buffer pool: a pool per test, a plain file of
// numbered blocks opened as the active file, and cleanup after runs that end
// through the error exit.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "support/test_support.h"

namespace booktest {

// A file of `blocks` blocks of 4096 bytes; block k starts with the 16-bit
// number k (only the first `written` blocks are written, the rest is a hole).
inline void write_block_file(const std::string& path, uint32_t blocks, uint32_t written) {
    std::string data(static_cast<size_t>(written) * SC_BLKSIZE, '\0');
    for (uint32_t k = 1; k <= written; ++k)
        SCxPUTI(&data[(k - 1) * SC_BLKSIZE], static_cast<uint16_t>(k));
    testsupport::write_file(path, data);
    std::filesystem::resize_file(path, static_cast<uintmax_t>(blocks) * SC_BLKSIZE);
}

// Makes a control block for `path` (frstb 0) the active file of the pool.
inline SC0S* activate_block_file(const std::string& path, uint16_t pagblks) {
    const uint16_t i = SCgetbuf(SC_CLS_CTL);
    SC0S* cb = new (SCbufadr(i)) SC0S{};
    cb->gslink = SCg.gsaddr;
    cb->cbook = i;
    std::strcpy(cb->bfile, path.c_str());
    cb->pagblks = pagblks;
    cb->basemap = SC_BASEMAP;
    SC0 = cb;
    return cb;
}

class PoolTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override {
        if (SCgtoken) SC_sclose(SCgtoken);
    }
    testsupport::TempDir dir;
};

}  // namespace booktest
