// A word-number table that starts in the header room
// and continues in whole blocks chained to 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "index/chained_word_index.h"
#include "indexfile/index_file.h"
#include "support/test_support.h"

namespace {

const ChainedIndexErrors kErrors = {
    err::LemmaIndexCreate, err::LemmaIndexCreateLast, "newFLIndex", 475, "EXJLEMM", 477, "EXJLEMM",
    err::LemmaIndexReopen, "EXJLEMM -- fli temp file", 478, "EXJLEMM",
};

// Blocks 1 to 9 already exist in the index file, so the first block a table chains to is 10. The
// destructor closes the file before the folder is removed, since members are destroyed after the
// destructor body.
struct Table {
    testsupport::TempDir dir;
    IndexFile bki;
    std::vector<uint8_t> area = std::vector<uint8_t>(4096, 0);
    Table() {
        testsupport::reset_run_state();
        bki.file = std::fopen(dir.file("I.BKI").c_str(), "w+b");
        std::vector<uint8_t> block(4096, 0x11);
        for (int i = 0; i < 9; ++i) std::fwrite(block.data(), 1, 4096, bki.file);  // blocks 1 to 9
    }
    ~Table() { std::fclose(bki.file); }
    // Block numbers count from 1. The flush comes first because the file is read back by name,
    // which would miss bytes still buffered in the open stream.
    std::string block(int n) {
        std::fflush(bki.file);
        return testsupport::read_file(dir.file("I.BKI")).substr((n - 1) * 4096, 4096);
    }
};

void put3(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 16);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v);
}

TEST(ChainedWordIndex, HeaderPartThenChainedBlocks) {
    Table t;
    t.bki.hfree = 4048;  // room 8: the head and one entry
    ChainedWordIndex idx(t.bki, kErrors, t.dir.file("EXJTMP00.LEM"), t.area.data());
    for (uint32_t k = 0; k < 3000; ++k) {
        uint8_t wn[3];
        put3(wn, 0x800000 + k);
        idx.add(wn);
    }
    uint32_t next = 10;
    idx.finish(t.bki.file, next);
    idx.remove_file();
    // One of the 3000 entries sits in the header. A block holds (4096 - 4) / 3 = 1364, so the
    // other 2999 split into 1364, 1364 and 271 over blocks 10, 11 and 12.
    EXPECT_EQ(next, 13u);
    EXPECT_EQ(idx.parts(), 4);
    EXPECT_EQ(t.bki.hfree, 4048 + 8);
    EXPECT_FALSE(testsupport::file_exists(t.dir.file("EXJTMP00.LEM")));

    // Each part starts with a two-byte entry count and a two-byte next block number, 0 ending the
    // chain; three-byte word numbers follow.
    const uint8_t* head = t.bki.header + 4048;
    EXPECT_EQ(SCxGETI(head), 1);
    EXPECT_EQ(SCxGETI(head + 2), 10);
    EXPECT_EQ(SCxGET3(head + 4), 0x800000u);
    // Runs on across the blocks, starting at 1 because entry 0 was checked in the header.
    uint32_t k = 1;
    const int counts[] = {1364, 1364, 271};
    const int nexts[] = {11, 12, 0};
    for (int b = 0; b < 3; ++b) {
        SCOPED_TRACE(b);
        const std::string blk = t.block(10 + b);
        const auto* p = reinterpret_cast<const uint8_t*>(blk.data());
        EXPECT_EQ(SCxGETI(p), counts[b]);
        EXPECT_EQ(SCxGETI(p + 2), nexts[b]);
        for (int i = 0; i < counts[b]; ++i, ++k) ASSERT_EQ(SCxGET3(p + 4 + 3 * i), 0x800000u + k);
        if (b == 2) {
            EXPECT_EQ(blk.substr(4 + 3 * 271), std::string(4096 - 4 - 3 * 271, '\0'));
        }
    }
}

TEST(ChainedWordIndex, OnlyTheHeaderPart) {
    Table t;
    t.bki.hfree = 2000;
    ChainedWordIndex idx(t.bki, kErrors, t.dir.file("EXJTMP00.LEM"), t.area.data());
    uint8_t wn[3] = {0x80, 0, 7};
    idx.add(wn);
    // A repeated word number is kept as a second entry, hence the count of 2 below.
    idx.add(wn);
    uint32_t next = 10;
    idx.finish(t.bki.file, next);
    EXPECT_EQ(next, 10u);
    // The head and two entries take 4 + 2 * 3 = 10 bytes, rounded up to a multiple of 4.
    EXPECT_EQ(t.bki.hfree, 2000 + 12);
    EXPECT_EQ(SCxGETI(t.bki.header + 2000), 2);
    EXPECT_EQ(SCxGETI(t.bki.header + 2002), 0);
    EXPECT_FALSE(testsupport::file_exists(t.dir.file("EXJTMP00.LEM")));
}

TEST(ChainedWordIndex, WorkFileNotCreatedForAFullBlock) {
    Table t;
    t.bki.hfree = 4048;
    ChainedWordIndex idx(t.bki, kErrors, "/no/such/dir/EXJTMP00.LEM", t.area.data());
    const auto r = testsupport::run_captured([&] {
        uint8_t wn[3] = {0x80, 0, 0};
        // One entry for the header, 1364 to fill a block, and one more that no longer fits in
        // memory.
        for (int k = 0; k < 1 + 1364 + 1; ++k) idx.add(wn);
    });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0041: Unable to open a temporary work file\n");
}

}  // namespace
