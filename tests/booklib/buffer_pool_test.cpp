// Block buffer pool: budget, buffer choice and reuse order, pinning, the
// reserve queue of transient buffers, overflow block maps, checkpoints and
// reopening, and the pool's failure codes.
#include "booklib/buffer_pool.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "booklib/book_file.h"
#include "pool_fixture.h"

using booktest::activate_block_file;
using booktest::PoolTest;
using booktest::write_block_file;
using testsupport::run_captured;

namespace {

uint16_t block_in(const uint8_t* buffer) {
    return SCxGETI(buffer);
}

// The replacement ring from the oldest buffer onward.
std::vector<uint16_t> ring() {
    std::vector<uint16_t> out;
    for (uint16_t i = SCg.oldest, n = 0; i && n < SCg.availbufs; i = SCg.wz[i].bfn, ++n)
        out.push_back(i);
    return out;
}

}  // namespace

TEST_F(PoolTest, BudgetGivesBuffersAfterControlAreaPages) {
    struct Case {
        int32_t nk;
        uint16_t maxbuf;
    };
    for (const Case& c : {Case{50, 11}, Case{128, 31}, Case{1024, 254}}) {
        void* token = nullptr;
        ASSERT_EQ(SC_sopen(c.nk, &token), 0);
        EXPECT_EQ(*static_cast<void**>(token), token) << "token word";
        EXPECT_EQ(SCg.maxbuf, c.maxbuf) << c.nk;
        SC_sclose(token);
    }
    void* token = reinterpret_cast<void*>(1);
    auto r = run_captured([&] { SC_sopen(49, &token); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 11, SC_sopen\n");
    EXPECT_EQ(token, nullptr);
}

TEST_F(PoolTest, FreeBufferBeforeNewStorageBeforeEviction) {
    void* token;
    SC_sopen(50, &token);  // 11 buffers
    write_block_file(dir.file("F"), 20, 20);
    activate_block_file(dir.file("F"), 20);  // buffer 1
    // Blocks 1..10 take new storage 2..11 in turn.
    for (uint16_t b = 1; b <= 10; ++b) {
        const uint8_t* p = SCmakeres(b, SC_CLS_BLOCK);
        EXPECT_EQ(block_in(p), b);
        EXPECT_EQ(SCgetmap(SC0, b), b + 1);
    }
    EXPECT_EQ(SCg.nextfree, 12);
    // Released in the order 3, 1, 2: that is the order of reuse.
    for (uint16_t b : {3, 1, 2}) SCmarkuse(b);
    EXPECT_EQ(ring(), (std::vector<uint16_t>{4, 2, 3}));
    // A purged buffer (caching nothing) is reused first, before the pool is full.
    SCpurgebuf(SCgetmap(SC0, 1));
    EXPECT_EQ(ring(), (std::vector<uint16_t>{2, 4, 3}));
    EXPECT_EQ(SCgetbuf(SC_CLS_GENERAL), 2);
    // The pool is full now: the least recently used cached block is evicted.
    EXPECT_EQ(SCmakeres(11, SC_CLS_BLOCK), SCbufadr(4));
    EXPECT_EQ(SCgetmap(SC0, 3), 0) << "block 3 forgotten";
    EXPECT_EQ(block_in(SCbufadr(4)), 11);
    // Re-pinning a cached block takes it off the ring without reading it.
    SCbufadr(3)[100] = 0x5A;
    EXPECT_EQ(SCmakeres(2, SC_CLS_BLOCK)[100], 0x5A);
    EXPECT_TRUE(ring().empty());
    // Every buffer pinned or held: the next request fails.
    auto r = run_captured([] { SCgetbuf(SC_CLS_HELD); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("Internal processing error 10"), std::string::npos) << r.out;
}

TEST_F(PoolTest, TransientBuffersRejoinTheRingInReadOrder) {
    void* token;
    SC_sopen(50, &token);
    write_block_file(dir.file("F"), 20, 20);
    activate_block_file(dir.file("F"), 20);
    for (uint16_t b = 1; b <= 4; ++b) SCmakeres(b, SC_CLS_TRANSIENT);
    EXPECT_EQ(SCg.bf4qhead, 2);
    EXPECT_EQ(SCg.bf4qtail, 5);
    EXPECT_TRUE(ring().empty()) << "transient buffers are not available";
    // A transient buffer already cached stays transient when pinned again.
    SCmakeres(2, SC_CLS_BLOCK);
    EXPECT_EQ(SCg.wz[3].cls, SC_CLS_TRANSIENT);
    for (uint16_t b = 5; b <= 10; ++b) SCmakeres(b, SC_CLS_BLOCK);
    // The pool is full: reuse converts up to four transient buffers, oldest first.
    EXPECT_EQ(SCgetbuf(SC_CLS_GENERAL), 2);
    EXPECT_EQ(ring(), (std::vector<uint16_t>{3, 4, 5}));
    EXPECT_EQ(SCg.bf4qhead, 0);
    EXPECT_EQ(SCgetmap(SC0, 1), 0);
    // Putting a transient buffer on the ring is an error.
    SCmakeres(1, SC_CLS_TRANSIENT);
    auto r = run_captured([] { SCmarkuse(1); });
    EXPECT_NE(r.out.find("Internal processing error 75"), std::string::npos) << r.out;
}

TEST_F(PoolTest, OverflowMapPagesForBlocksAbove200) {
    void* token;
    SC_sopen(128, &token);
    const uint16_t blocks = 200 + 2047 + 3;
    write_block_file(dir.file("BIG"), blocks, blocks);
    SC0S* cb = activate_block_file(dir.file("BIG"), blocks);
    EXPECT_EQ(block_in(SCmakeres(200, SC_CLS_BLOCK)), 200);
    EXPECT_EQ(cb->mapchain, 0) << "block 200 is in the direct map";
    EXPECT_EQ(block_in(SCmakeres(201, SC_CLS_BLOCK)), 201);
    ASSERT_NE(cb->mapchain, 0);
    const uint16_t page1 = cb->mapchain;
    EXPECT_EQ(SCg.wz[page1].cls, SC_CLS_HELD);
    auto* words = reinterpret_cast<uint16_t*>(SCbufadr(page1));
    EXPECT_EQ(words[1], SCgetmap(cb, 201));
    EXPECT_EQ(words[0], 0);
    EXPECT_EQ(block_in(SCmakeres(200 + 2047, SC_CLS_BLOCK)), 200 + 2047);
    EXPECT_EQ(words[0], 0) << "the last entry of the first page";
    EXPECT_EQ(block_in(SCmakeres(200 + 2047 + 1, SC_CLS_BLOCK)), 2248);
    ASSERT_NE(words[0], 0) << "a second page";
    EXPECT_EQ(reinterpret_cast<uint16_t*>(SCbufadr(words[0]))[1], SCgetmap(cb, 2248));
    EXPECT_EQ(block_in(SCmakeres(blocks, SC_CLS_BLOCK)), blocks);
    // Unpinning at a checkpoint reaches the blocks on the overflow pages.
    SCcheckpt(0);
    EXPECT_EQ(SC0, nullptr);
    EXPECT_EQ(SCg.availbufs, 5u);
}

TEST_F(PoolTest, CheckpointClosesTheFileAndReadsReopenIt) {
    void* token;
    SC_sopen(128, &token);
    write_block_file(dir.file("F"), 8, 8);
    SC0S* cb = activate_block_file(dir.file("F"), 8);
    SCmakeres(1, SC_CLS_BLOCK);
    ASSERT_NE(cb->bfileid, nullptr);
    SCcheckpt(0);
    EXPECT_EQ(cb->bfileid, nullptr);
    EXPECT_EQ(ring().size(), 1u) << "the pinned block was released";
    // Reactivate by hand (as an activation does) and read on.
    SCloadpool(token);
    SC0 = cb;
    EXPECT_EQ(block_in(SCmakeres(5, SC_CLS_BLOCK)), 5);
    EXPECT_NE(cb->bfileid, nullptr);
    // A cached block needs no file; an uncached one cannot be had once the
    // file is gone.
    SCcheckpt(0);
    std::filesystem::remove(dir.file("F"));
    SCloadpool(token);
    SC0 = cb;
    EXPECT_EQ(block_in(SCmakeres(5, SC_CLS_BLOCK)), 5);
    auto r = run_captured([] { SCmakeres(6, SC_CLS_BLOCK); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0058: Unable to open the Book currently being processed\n");
}

// A book is reopened only while its name gives a regular file: a named pipe
// or a device put in its place fails at once instead of blocking the read or
// handing out zero bytes.
TEST_F(PoolTest, ReopenRefusesAFileThatIsNoLongerRegular) {
    for (const bool fifo : {true, false}) {
        void* token;
        SC_sopen(128, &token);
        write_block_file(dir.file("F"), 8, 8);
        SC0S* cb = activate_block_file(dir.file("F"), 8);
        SCcheckpt(0);
        std::filesystem::remove(dir.file("F"));
        if (fifo) {
            testsupport::make_named_pipe(dir.file("F"));
        } else {
            testsupport::make_device_link(dir.file("F"), "/dev/zero");
        }
        SCloadpool(token);
        SC0 = cb;
        auto r = run_captured([] { SCmakeres(6, SC_CLS_BLOCK); });
        EXPECT_EQ(r.rc, 1) << fifo;
        EXPECT_EQ(r.out, "KVT0058: Unable to open the Book currently being processed\n") << fifo;
        std::filesystem::remove(dir.file("F"));
        SC_sclose(token);
    }
}

TEST_F(PoolTest, FailureCodes) {
    struct Case {
        const char* what;
        void (*body)();
        const char* expected;
    };
    const Case cases[] = {
        {"read block 0", [] { SCrdblk(0, 1); }, "KVT0049: Internal processing error 80, "},
        {"read past the end", [] { SCrdblk(9, 1); }, "KVT0049: Internal processing error 81, "},
        {"map block 0", [] { SCgetmap(SC0, 0); }, "KVT0049: Internal processing error 536, "},
        {"map past the end", [] { SCgetmap(SC0, 9); }, "KVT0049: Internal processing error 531, "},
        {"set block 0", [] { SCsetmap(SC0, 0, 1); }, "KVT0049: Internal processing error 532, "},
        {"set past the end", [] { SCsetmap(SC0, 9, 1); },
         "KVT0049: Internal processing error 533, "},
        {"short read", [] { SCmakeres(8, SC_CLS_BLOCK); },
         "KVT0059: Unable to read the Book currently being processed\n"},
        {"forget buffer 0", [] { SCflushbuf(0); }, "KVT0049: Internal processing error 90, "},
        {"no active file",
         [] {
             SC0 = nullptr;
             SC_markuse(1);
         },
         "KVT0049: Internal processing error 1, SC_markuse\n"},
        {"close a bad pool",
         [] {
             void* x[2] = {};
             SC_sclose(x);
         },
         "KVT0049: Internal processing error 9, SC_sclose\n"},
        {"close a pool twice",
         [] {
             void* extra = nullptr;
             SC_sopen(50, &extra);
             SC_sclose(extra);
             SC_sclose(extra);
         },
         "KVT0049: Internal processing error 9, SC_sclose\n"},
    };
    for (const Case& c : cases) {
        void* token;
        SC_sopen(128, &token);
        booktest::write_block_file(dir.file("F"), 8, 7);
        {
            // The file holds 7 whole blocks and a short eighth.
            std::filesystem::resize_file(dir.file("F"), 7 * SC_BLKSIZE + 100);
        }
        activate_block_file(dir.file("F"), 8);
        auto r = run_captured(c.body);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.out.rfind(c.expected, 0), 0u) << c.what << ": " << r.out;
        SC_sclose(token);
    }
}

TEST_F(PoolTest, ResetFreesAPoolLeftBehind) {
    // A run that ends early leaves its pool and open file; a reset lets go
    // of both (the leak checker of the sanitizer build watches the rest).
    void* token;
    SC_sopen(128, &token);
    write_block_file(dir.file("F"), 8, 8);
    SC0S* cb = activate_block_file(dir.file("F"), 8);
    SCmakeres(3, SC_CLS_BLOCK);
    ASSERT_NE(cb->bfileid, nullptr);
    auto r = run_captured([] { SCrdblk(9, 1); });
    EXPECT_EQ(r.rc, 1);
    SCreset();
    EXPECT_EQ(SCgtoken, nullptr);
    EXPECT_EQ(SC0, nullptr);
    ASSERT_EQ(SC_sopen(50, &token), 0);
    EXPECT_EQ(SCg.maxbuf, 11);
}

TEST_F(PoolTest, GeneralBuffersWithNoActiveFileUseTheSavedImage) {
    auto r = run_captured([] { SC_getbuf(); });
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 77, SC_getbuf\n");
    void* token;
    SC_sopen(50, &token);
    const auto* saved = static_cast<const GSA*>(token);
    EXPECT_EQ(SC_getbuf(), 1);
    EXPECT_EQ(SC_getbuf(), 2);
    EXPECT_EQ(saved->nextfree, 3) << "the image was saved";
    EXPECT_EQ(SCg.wz[1].cls, SC_CLS_GENERAL);
    // A purged buffer heads the ring and is the next one handed out.
    EXPECT_EQ(SC_purgebuf(2), 0);
    EXPECT_EQ(saved->oldest, 2);
    EXPECT_EQ(saved->availbufs, 1);
    EXPECT_EQ(SC_getbuf(), 2);
    EXPECT_EQ(saved->availbufs, 0);
    r = run_captured([] { SC_purgebuf(40); });
    EXPECT_EQ(r.out, "KVT0049: Internal processing error 90, SC_purgebuf\n");
}
