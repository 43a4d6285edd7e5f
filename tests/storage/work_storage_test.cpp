// Work storage: buffer hand-out, growth, spilling and read back,
// map continuation pages, store limits, failures and spill file removal.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/switches.h"
#include "platform/paths.h"
#include "storage/work_storage.h"
#include "support/test_support.h"

using testsupport::RunResult;
using testsupport::TempDir;

namespace {

const std::string kMsg41 = "KVT0041: Unable to open a temporary work file\n";
const std::string kMsg45 = "KVT0045: Unable to locate position in a temporary work file\n";
const std::string kMsg46 = "KVT0046: Unable to read a temporary work file\n";
const std::string kMsg51 =
    "KVT0051: 'KVTVBUFF=' parameter too small, invalid, or not a numeric value\n";
const std::string kMsg57 =
    "KVT0057: Unable to access or re-use needed space in a temporary work file\n";
const std::string kMsg60 =
    "KVT0060: Unable to continue processing. All virtual memory buffers are in use.\n";

std::string internal(int code, const std::string& text) {
    return "KVT0049: Internal processing error " + std::to_string(code) + ", " + text + "\n";
}

// Fills an area with a pattern that names `tag` in its first 4 bytes.
void fill(uint8_t* area, uint32_t tag) {
    std::memcpy(area, &tag, sizeof tag);
    for (int i = 4; i < kWorkBufferSize; ++i) area[i] = static_cast<uint8_t>(tag * 7 + i * 13);
}

std::string pattern(uint32_t tag) {
    std::string s(kWorkBufferSize, '\0');
    fill(reinterpret_cast<uint8_t*>(s.data()), tag);
    return s;
}

std::string area_text(const uint8_t* area) {
    return std::string(reinterpret_cast<const char*>(area), kWorkBufferSize);
}

bool is_zero(const uint8_t* area) {
    for (int i = 0; i < kWorkBufferSize; ++i) {
        if (area[i] != 0) return false;
    }
    return true;
}

// Work storage opened in a fresh work directory; closed when it goes.
class WorkStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::reset_run_state();
        wq_ = dir_.path() + "/";
    }
    void TearDown() override { SX_sclose(); }

    void open(long nm, long buffers) { SX_sopen(nm, buffers * 4, wq_.c_str()); }

    std::string spill(int fileno) const {
        return wq_ + "EXJTMP" + (fileno < 10 ? "0" : "") + std::to_string(fileno) + ".SCM";
    }
    // The records of a spill file, each 4096 bytes.
    std::vector<std::string> records(int fileno) const {
        const std::string all = testsupport::read_file(spill(fileno));
        std::vector<std::string> out;
        for (size_t at = 0; at + kWorkBufferSize <= all.size(); at += kWorkBufferSize) {
            out.push_back(all.substr(at, kWorkBufferSize));
        }
        EXPECT_EQ(all.size() % kWorkBufferSize, 0u);
        return out;
    }
    // A store block, created, filled with its tag and marked used.
    uint16_t add_sm(uint32_t tag, bool mark = true) {
        uint8_t* area = nullptr;
        const uint16_t block = SM_addblock(&area);
        fill(area, tag);
        if (mark) SM_markuse(block);
        return block;
    }
    uint16_t add_st(uint32_t tag, bool mark = true) {
        uint8_t* area = nullptr;
        const uint16_t block = ST_addblock(&area);
        fill(area, tag);
        if (mark) ST_markuse(block);
        return block;
    }
    size_t dir_entries() const {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) ++n;
        return n;
    }
    // Runs `body`, which must end the run with return code 1 printing `out`.
    static void expect_failure(const std::function<void()>& body, const std::string& out) {
        const RunResult r = testsupport::run_captured(body);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, out);
    }

    TempDir dir_;
    std::string wq_;
};

TEST_F(WorkStorageTest, SmallestStorageParameterPerPartCount) {
    for (long nm = 1; nm <= 8; ++nm) {
        SCOPED_TRACE(nm);
        const long smallest = 4 * (2 * nm + 1);
        for (long nk : {smallest - 4, smallest - 1}) {
            expect_failure([&] { SX_sopen(nm, nk, wq_.c_str()); }, kMsg51);
        }
        SX_sopen(nm, smallest, wq_.c_str());
        EXPECT_EQ(MS.maxbuf, 2 * nm + 1);
        EXPECT_EQ(MS.nextfree, static_cast<uint32_t>(nm + 2));  // only the map pages so far
        SX_sclose();
    }
}

TEST_F(WorkStorageTest, LargestParameterGrowsOnDemandOnly) {
    // More than 16-bit buffer numbers can name: the pool stops at 65535.
    for (long nk : {262140L, 262144L, 40000000L}) {
        SX_sopen(8, nk, wq_.c_str());
        EXPECT_EQ(MS.maxbuf, 65535);
        EXPECT_EQ(MS.nextfree, 10u);
        const uint16_t b = SX_getbuf(1);
        EXPECT_EQ(b, 10);
        EXPECT_EQ(MS.nextfree, 11u);
        SX_sclose();
    }
}

TEST_F(WorkStorageTest, HandsOutZeroedBuffersAndReusesGivenBackOnesFirst) {
    open(1, 10);  // map pages are buffers 1 and 2
    const uint16_t a = SX_getbuf(5);
    const uint16_t b = SX_getbuf(1);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(b, 4);
    EXPECT_EQ(MS.bufpool[a].bclass, 5);
    EXPECT_EQ(MS.bufpool[b].bclass, 1);
    fill(MS.bufpool[a].bfa, 11);
    fill(MS.bufpool[b].bfa, 12);

    SX_purgebuf(b);
    SX_purgebuf(a);
    EXPECT_EQ(MS.bufpool[a].bclass, 0);
    // The last one given back is handed out first, zero-filled, before any
    // new memory is taken.
    EXPECT_EQ(SX_getbuf(1), a);
    EXPECT_TRUE(is_zero(MS.bufpool[a].bfa));
    EXPECT_EQ(SX_getbuf(1), b);
    EXPECT_EQ(MS.nextfree, 5u);
    EXPECT_EQ(SX_getbuf(1), 5);
    EXPECT_EQ(MS.nextfree, 6u);
}

// Five buffers, one SM store: every step below is forced by the pool size.
TEST_F(WorkStorageTest, BlockIsSpilledOnceAndReadBackPinned) {
    open(1, 5);  // 1: ST map, 2: SM map
    SM_setpart(0);
    for (uint32_t tag = 1; tag <= 3; ++tag) EXPECT_EQ(add_sm(tag), tag);  // buffers 3, 4, 5
    EXPECT_FALSE(testsupport::file_exists(spill(2)));

    // Block 4: block 1 is spilled and its buffer becomes the first record
    // map page; block 2 is spilled next and its buffer takes block 4.
    EXPECT_EQ(add_sm(4), 4);
    EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 4), 4);
    EXPECT_EQ(MS.shadow[1].recmap, MS.bufpool[3].bfa);
    std::vector<std::string> recs = records(2);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], pattern(1));
    EXPECT_EQ(recs[1], pattern(2));

    // Read back block 1: block 3 (least recently used) is spilled for it.
    EXPECT_EQ(area_text(SM_makeres(1)), pattern(1));
    EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 1), 5);
    EXPECT_EQ(MS.bufpool[5].bclass, 4);
    EXPECT_EQ(MS.bf4qhead, 5);
    EXPECT_EQ(records(2).size(), 3u);
    // A resident block comes back as it is, without a read.
    EXPECT_EQ(SM_makeres(1), MS.bufpool[5].bfa);

    // Block 2: the ring holds one buffer, so the reserved block 1 is
    // released behind it; block 4 is spilled for block 2.
    EXPECT_EQ(area_text(SM_makeres(2)), pattern(2));
    EXPECT_EQ(MS.bufpool[5].bclass, 5);
    EXPECT_EQ(records(2).size(), 4u);

    // Block 3: block 1 is reclaimed again, which writes nothing.
    EXPECT_EQ(area_text(SM_makeres(3)), pattern(3));
    EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 1), 0);
    recs = records(2);
    ASSERT_EQ(recs.size(), 4u);
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(recs[r], pattern(r + 1));
    for (uint16_t blk = 1; blk <= 4; ++blk) EXPECT_EQ(SMgetrec(MS.shadow[1].recmap, blk), blk);
    EXPECT_EQ(area_text(SM_makeres(4)), pattern(4));
    EXPECT_EQ(area_text(SM_makeres(1)), pattern(1));
    EXPECT_EQ(records(2).size(), 4u);
}

TEST_F(WorkStorageTest, StCloseEmptiesTheStoreAndTruncatesItsSpillFile) {
    open(1, 6);
    for (uint32_t tag = 1; tag <= 5; ++tag) add_st(tag);
    EXPECT_EQ(records(1).size(), 2u);  // blocks 1 and 2 made room
    const uint16_t private_book = SX_getbuf(5);
    fill(MS.bufpool[private_book].bfa, 99);

    ST_close();
    EXPECT_EQ(MS.shadow[0].nextBlock, 0);
    EXPECT_EQ(MS.shadow[0].fileid, nullptr);
    // Every book buffer was given back; the last one (6) is the new map page.
    EXPECT_EQ(MS.shadow[0].blkmap, MS.bufpool[6].bfa);
    for (uint16_t bfno : {1, 3, 4, 5}) EXPECT_EQ(MS.bufpool[bfno].bclass, 0) << bfno;
    EXPECT_EQ(add_st(21), 1);
    EXPECT_EQ(add_st(22), 2);
    // Fill the pool again until the ST store spills: the file starts anew.
    uint16_t blk = 2;
    while (!MS.shadow[0].fileid) blk = add_st(20 + blk + 1);
    EXPECT_EQ(blk, 5);
    const std::vector<std::string> recs = records(1);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0], pattern(21));
    EXPECT_EQ(recs[1], pattern(22));
    for (uint16_t b = 1; b <= blk; ++b) EXPECT_EQ(area_text(ST_makeres(b)), pattern(20 + b));
}

// An SM block read back during a book is book storage once released: the
// end of the book gives its buffer back, and the block is read back again
// instead of being found in a buffer that now serves someone else.
TEST_F(WorkStorageTest, SmBlockReadBackDuringABookSurvivesItsEnd) {
    open(1, 6);  // 1: ST map, 2: SM map
    SM_setpart(0);
    for (uint32_t tag = 1; tag <= 5; ++tag) add_sm(tag);  // block 1 -> record map page, block 2 spilled
    EXPECT_EQ(area_text(SM_makeres(2)), pattern(2));       // block 3 spilled, its buffer 5 reserved
    ASSERT_EQ(SMgetmap(MS.shadow[1].blkmap, 2), 5);

    ST_close();  // releases buffer 5 as book storage and gives it back
    EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 2), 0);
    EXPECT_EQ(MS.shadow[0].blkmap, MS.bufpool[5].bfa);  // the last one given back comes first
    const uint16_t other = SX_getbuf(1);
    EXPECT_EQ(other, 1);
    fill(MS.bufpool[other].bfa, 77);

    for (uint32_t blk = 1; blk <= 5; ++blk) EXPECT_EQ(area_text(SM_makeres(blk)), pattern(blk)) << blk;
    EXPECT_EQ(area_text(MS.bufpool[other].bfa), pattern(77));
    const std::vector<std::string> recs = records(2);  // each block once
    ASSERT_EQ(recs.size(), 5u);
    for (uint16_t blk = 1; blk <= 5; ++blk) EXPECT_EQ(recs[SMgetrec(MS.shadow[1].recmap, blk) - 1], pattern(blk));
}

// A store outgrows the pool many times over: what the pool cannot hold is
// in the spill file, each block once, and reads back in any order.
TEST_F(WorkStorageTest, StoreHoldsFarMoreBlocksThanThePool) {
    const uint32_t n = 2600;  // past the first map page, 260 times the pool
    for (const bool st : {true, false}) {
        SCOPED_TRACE(st);
        open(1, 10);
        SM_setpart(0);
        for (uint32_t tag = 1; tag <= n; ++tag) ASSERT_EQ(st ? add_st(tag) : add_sm(tag), tag);
        auto read_back = [&](uint32_t blk) {
            const auto b = static_cast<uint16_t>(blk);
            return area_text(st ? ST_makeres(b) : SM_makeres(b));
        };
        for (uint32_t k = 0; k < n; k += 7) ASSERT_EQ(read_back(n - k), pattern(n - k)) << n - k;
        for (uint32_t blk = 1; blk <= n; ++blk) ASSERT_EQ(read_back(blk), pattern(blk)) << blk;
        const std::vector<std::string> recs = records(st ? 1 : 2);
        EXPECT_GT(recs.size(), n - 10);
        EXPECT_LE(recs.size(), n);
        SX_sclose();
    }
}

// With DEBUG the error exit shows the code before the message.
std::string with_code(int code, const std::string& msg) {
    return "EXJMAIN( SC_error ) called, errcode=" + std::to_string(code) + ".\n" + msg;
}

#ifndef _WIN32  // the spill files go to /dev/null, which Windows does not have
// A store ends at 65535 blocks, the most its block numbers name, with
// message 60.  The map pages that so many blocks need are pool buffers:
// a pool too small for them ends with message 60 before.
TEST_F(WorkStorageTest, StoreEndsAtTheLastBlockNumber) {
    struct Case {
        bool st;
        long buffers;
        uint32_t blocks;  // added before the failure
        std::string out;
    };
    bki_debug = 1;
    const Case cases[] = {
        {true, 80, 65535, with_code(-395, kMsg60)},
        {false, 80, 65535, with_code(-394, kMsg60)},
        {false, 40, 0, with_code(-40, kMsg60)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffers);
        open(1, c.buffers);
        SM_setpart(0);
        testsupport::make_device_link(spill(c.st ? 1 : 2), "/dev/null");
        uint32_t added = 0;
        expect_failure(
            [&] {
                for (;;) {
                    uint8_t* area = nullptr;
                    const uint16_t block = c.st ? ST_addblock(&area) : SM_addblock(&area);
                    ++added;
                    c.st ? ST_markuse(block) : SM_markuse(block);
                }
            },
            c.out);
        if (c.blocks != 0) {
            EXPECT_EQ(added, c.blocks);
        } else {
            EXPECT_GT(added, 15u * 2047);  // far beyond the pool, short of the end
            EXPECT_LT(added, 65535u);
        }
        SX_sclose();
        std::filesystem::remove(spill(c.st ? 1 : 2));
    }
}
#endif

TEST_F(WorkStorageTest, AllPinnedFailsUnlessAReservedBufferCanBeReleased) {
    open(1, 6);  // buffers 3 to 6 for use
    SM_setpart(0);
    add_sm(1);
    add_sm(2);
    EXPECT_EQ(SX_getbuf(1), 5);
    EXPECT_EQ(SX_getbuf(1), 6);
    // Block 1 becomes the record map page, block 2's buffer is handed out.
    const uint16_t third = SX_getbuf(1);
    EXPECT_EQ(third, 4);
    SX_purgebuf(third);
    EXPECT_EQ(area_text(SM_makeres(1)), pattern(1));  // read into buffer 4, reserved
    EXPECT_EQ(MS.availbufs, 0);

    // Nothing is replaceable: the reserved buffer is released and reused.
    EXPECT_EQ(SX_getbuf(1), 4);
    EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 1), 0);
    EXPECT_EQ(MS.bf4qhead, 0);
    EXPECT_EQ(records(2).size(), 2u);
    bki_debug = 1;
    expect_failure([] { SX_getbuf(1); }, with_code(-40, kMsg60));
}

// Reserved buffers are released four at a time, in the order they were read,
// and only once fewer than four buffers are replaceable.
TEST_F(WorkStorageTest, ReserveReleaseTakesTheFourOldestReadBacks) {
    open(1, 22);  // 1: ST map, 2: SM map, 20 for blocks
    for (uint32_t tag = 1; tag <= 20; ++tag) add_st(tag);
    SM_setpart(0);
    for (uint32_t tag = 101; tag <= 120; ++tag) add_sm(tag);  // every ST block is spilled
    std::vector<uint16_t> read_into;
    for (uint16_t blk = 1; blk <= 6; ++blk) {
        EXPECT_EQ(area_text(ST_makeres(blk)), pattern(blk));
        read_into.push_back(SMgetmap(MS.shadow[0].blkmap, blk));
    }
    while (MS.availbufs > 3) SX_getbuf(5);
    EXPECT_EQ(MS.bf4qhead, read_into[0]);
    const uint16_t head = MS.oldest;

    const uint16_t got = SX_getbuf(5);
    EXPECT_EQ(got, head);  // the least recently used, not a released one
    EXPECT_EQ(MS.bf4qhead, read_into[4]);
    EXPECT_EQ(MS.bufpool[read_into[4]].bf4n, read_into[5]);
    EXPECT_EQ(MS.bf4qtail, read_into[5]);
    // The released four sit at the most recently used end in read order.
    uint16_t b = MS.bufpool[MS.oldest].bfp;
    for (int i = 3; i >= 0; --i, b = MS.bufpool[b].bfp) {
        EXPECT_EQ(b, read_into[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(MS.bufpool[b].bclass, 5);
    }
    EXPECT_EQ(MS.availbufs, 6);
}

// Blocks 1 to 2049 fill the pool exactly; 2049 and 2048 are the least
// recently used.
TEST_F(WorkStorageTest, MapsContinueOnFurtherPages) {
    open(1, 2052);
    SM_setpart(0);
    std::vector<uint8_t*> areas(2050);
    for (uint32_t blk = 1; blk <= 2049; ++blk) {
        ASSERT_EQ(SM_addblock(&areas[blk]), blk);
        fill(areas[blk], blk);
    }
    const uint8_t* blkmap = MS.shadow[1].blkmap;
    uint16_t cont = 0;
    std::memcpy(&cont, blkmap, 2);
    EXPECT_EQ(cont, 2051);  // obtained right after block 2048's buffer
    EXPECT_EQ(MS.bufpool[cont].bclass, 2);
    EXPECT_EQ(SMgetmap(blkmap, 2048), 2050);
    EXPECT_EQ(SMgetmap(blkmap, 2049), 2052);
    EXPECT_EQ(MS.nextfree, 2053u);

    SM_markuse(2049);
    SM_markuse(2048);
    for (uint16_t blk = 1; blk <= 2047; ++blk) SM_markuse(blk);
    // Block 2049 becomes the record map's first page; block 2048, the first
    // block above 2047 spilled, becomes its continuation page; block 1's
    // buffer goes to the caller.
    add_st(90000);
    EXPECT_EQ(SMgetmap(MS.shadow[0].blkmap, 1), 3);
    const uint8_t* recmap = MS.shadow[1].recmap;
    EXPECT_EQ(recmap, MS.bufpool[2052].bfa);
    uint16_t rec_cont = 0;
    std::memcpy(&rec_cont, recmap, 2);
    EXPECT_EQ(rec_cont, 2050);
    EXPECT_EQ(MS.bufpool[2050].bclass, 1);
    EXPECT_EQ(SMgetrec(recmap, 2049), 1);
    EXPECT_EQ(SMgetrec(recmap, 2048), 2);
    EXPECT_EQ(SMgetrec(recmap, 1), 3);
    for (uint16_t blk : {2049, 2048, 1, 2047}) EXPECT_EQ(area_text(SM_makeres(blk)), pattern(blk));
}

// Record 2048 needs the record map's second page; obtaining it spills block
// 2048, whose own spill adds that page first.  Both records must stay known.
TEST_F(WorkStorageTest, RecordPageAddedWhileAnotherRecordWaitsForIt) {
    open(1, 2052);
    SM_setpart(0);
    for (uint32_t blk = 1; blk <= 2049; ++blk) add_sm(blk, false);
    SM_markuse(2049);
    for (uint16_t blk = 1; blk <= 2048; ++blk) SM_markuse(blk);
    // 2049 becomes the first record map page, then blocks 1 to 2047 go to
    // records 2 to 2048 as the ST store takes their buffers.
    for (uint32_t tag = 1; tag <= 2047; ++tag) add_st(100000 + tag);
    const uint8_t* recmap = MS.shadow[1].recmap;
    EXPECT_EQ(SMgetrec(recmap, 2047), 2048);
    EXPECT_EQ(SMgetrec(recmap, 2048), 2049);
    EXPECT_EQ(records(2).size(), 2049u);
    for (uint16_t blk : {2048, 2047, 2049, 1}) EXPECT_EQ(area_text(SM_makeres(blk)), pattern(blk));
    EXPECT_EQ(records(2).size(), 2049u);
}

// Enough blocks to spill more than 2047 records from one store; everything
// reads back and each block is in its spill file once.
TEST_F(WorkStorageTest, MoreThan2047RecordsReadBack) {
    const uint16_t n = 2200;
    open(1, n);
    SM_setpart(0);
    for (uint32_t blk = 1; blk <= n; ++blk) add_sm(blk);
    for (int round = 0; round < 2; ++round) {
        for (uint16_t blk = 1; blk <= n; ++blk) {
            ASSERT_EQ(area_text(SM_makeres(blk)), pattern(blk)) << blk;
        }
    }
    const std::vector<std::string> recs = records(2);
    EXPECT_GT(recs.size(), 2047u);
    EXPECT_EQ(recs.size(), MS.shadow[1].nextRec);
    std::vector<int> seen(n + 1, 0);
    for (size_t r = 0; r < recs.size(); ++r) {
        uint32_t tag = 0;
        std::memcpy(&tag, recs[r].data(), 4);
        ASSERT_TRUE(tag >= 1 && tag <= n);
        EXPECT_EQ(++seen[tag], 1);
        EXPECT_EQ(recs[r], pattern(tag));
        EXPECT_EQ(SMgetrec(MS.shadow[1].recmap, static_cast<uint16_t>(tag)), r + 1);
    }
}

// Books of more than 2047 ST blocks: their continuation map pages go with
// the book, so the pool does not shrink from book to book.
TEST_F(WorkStorageTest, StCloseGivesBackContinuationPages) {
    open(1, 2200);
    for (int book = 0; book < 3; ++book) {
        for (uint32_t blk = 1; blk <= 2150; ++blk) add_st(blk);
        for (uint16_t blk : {1, 2048, 2150}) EXPECT_EQ(area_text(ST_makeres(blk)), pattern(blk));
        ST_close();
        size_t pinned_or_kept = 0;
        for (uint32_t b = 1; b < MS.nextfree; ++b) {
            if (MS.bufpool[b].bfn == 0) ++pinned_or_kept;
        }
        EXPECT_EQ(pinned_or_kept, 2u) << book;  // the two first block map pages
    }
}

TEST_F(WorkStorageTest, CloseRemovesSpillFilesUnlessDebugging) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        bki_debug = debug;
        open(8, 17 + 8);
        for (int16_t p = 0; p < 2; ++p) {
            SM_setpart(p);
            for (uint32_t tag = 1; tag <= 12; ++tag) add_sm(tag);
        }
        for (uint32_t tag = 1; tag <= 20; ++tag) add_st(tag);
        for (int f : {1, 2, 3}) EXPECT_TRUE(testsupport::file_exists(spill(f))) << f;
        SX_sclose();
        EXPECT_EQ(dir_entries(), debug ? 3u : 0u);
        for (int f : {1, 2, 3}) std::filesystem::remove(spill(f));
    }
    // A pool that never spills removes nothing and does not fail.
    bki_debug = 0;
    open(8, 100);
    SM_setpart(7);
    add_sm(1);
    SX_sclose();
    EXPECT_EQ(dir_entries(), 0u);
    SX_sclose();  // closing a closed pool does nothing
}

TEST_F(WorkStorageTest, WorkDirectoryMayEndInEitherSeparator) {
    wq_ = dir_.path() + "\\";
    open(1, 4);
    for (uint32_t tag = 1; tag <= 4; ++tag) add_st(tag);
    const std::string name = platform::native_path(dir_.path() + "/EXJTMP01.SCM");
    EXPECT_EQ(SX_spillname(1), name);
    EXPECT_TRUE(testsupport::file_exists(name));
    EXPECT_EQ(area_text(ST_makeres(1)), pattern(1));
    SX_sclose();
    EXPECT_EQ(dir_entries(), 0u);
}

// Calls that do not fit the pool's state end the run with their own code.
TEST_F(WorkStorageTest, InconsistentCallsEndTheRun) {
    struct Case {
        const char* name;
        std::function<void()> body;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"getbuf before open", [] { SX_getbuf(1); }, internal(376, "SX_getbuf")},
        {"no parts", [this] { SX_sopen(0, 400, wq_.c_str()); }, internal(376, "SX_open")},
        {"part out of range", [this] { open(2, 10); SM_setpart(2); }, internal(376, "SM_setpart")},
        {"negative part", [this] { open(2, 10); SM_setpart(-1); }, internal(376, "SM_setpart")},
        {"purge buffer 0", [this] { open(1, 10); SX_purgebuf(0); }, internal(376, "SX_purgebuf")},
        {"purge unallocated", [this] { open(1, 10); SX_purgebuf(7); }, internal(376, "SX_purgebuf")},
        {"makeres empty store", [this] { open(1, 10); SM_setpart(0); SM_makeres(1); },
         internal(538, "makeres")},
        {"markuse block 0", [this] { open(1, 10); add_st(1, false); ST_markuse(0); }, kMsg57},
        {"markuse unknown block", [this] { open(1, 10); add_st(1); ST_markuse(2); },
         internal(376, "ST_markuse")},
        {"makeres unknown block, no spill file", [this] { open(1, 10); add_st(1); ST_makeres(2); },
         internal(381, "SMrdblk")},
        {"makeres unknown block with spill file",
         [this] {
             open(1, 4);
             for (uint32_t t = 1; t <= 4; ++t) add_st(t);
             ST_makeres(4000);
         },
         kMsg45},
        {"markuse reserved block",
         [this] {
             open(1, 5);
             for (uint32_t t = 1; t <= 5; ++t) add_st(t);
             ST_makeres(1);
             ST_markuse(1);
         },
         internal(377, "SMmru")},
        {"block read after its buffer was given back",
         [this] {
             open(1, 10);
             SM_setpart(0);
             add_sm(1);
             const uint16_t bfno = SMgetmap(MS.shadow[1].blkmap, 1);
             SX_purgebuf(bfno);
             EXPECT_EQ(SMgetmap(MS.shadow[1].blkmap, 1), 0);
             EXPECT_EQ(SX_getbuf(1), bfno);
             SM_makeres(1);  // not someone else's buffer: the block has no record
         },
         internal(381, "SMrdblk")},
        {"purge reserved buffer",
         [this] {
             open(1, 5);
             for (uint32_t t = 1; t <= 5; ++t) add_st(t);
             ST_makeres(1);
             SX_purgebuf(static_cast<uint16_t>(SMgetmap(MS.shadow[0].blkmap, 1)));
         },
         internal(377, "SMmru")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_failure(c.body, c.out);
        SX_sclose();
        testsupport::reset_run_state();
    }
}

TEST_F(WorkStorageTest, SpillFileFailures) {
    struct Case {
        const char* name;
        std::function<void()> prepare;  // before the pool spills
        std::function<void()> after;    // after block 1 has been spilled
        std::string out;
    };
    const std::string missing_dir = dir_.path() + "/none/";
    const std::vector<Case> cases = {
        {"work directory missing", [&] { wq_ = missing_dir; }, nullptr, kMsg41},
        {"spill file truncated", nullptr,
         [this] { std::filesystem::resize_file(spill(1), 100); }, kMsg46},
#ifndef _WIN32  // no file name leads to a device that is always full there
        {"device full",
         [this] { testsupport::make_device_link(spill(1), "/dev/full"); }, nullptr,
         "KVT0042: Unable to update a temporary work file: No space left on device\n"},
#endif
    };
    const std::string wq = wq_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wq_ = wq;
        if (c.prepare) c.prepare();
        open(1, 4);
        expect_failure(
            [&] {
                for (uint32_t t = 1; t <= 4; ++t) add_st(t);  // spills blocks 1 to 3
                // A private buffer given back: the read back below reuses it
                // without spilling (and so without writing) anything.
                const uint16_t p = SX_getbuf(5);
                if (c.after) c.after();
                SX_purgebuf(p);
                ST_makeres(1);
            },
            c.out);
        SX_sclose();
        std::filesystem::remove(wq + "EXJTMP01.SCM");
        testsupport::reset_run_state();
    }
}

// Buffers lent to memory outside the pool: the pool takes that many fewer,
// and when every buffer it may still take is pinned, it takes the loan
// back (calling the borrower once) before it ends the run with message 60.
TEST_F(WorkStorageTest, LentBuffersComeBackBeforeThePoolGivesUp) {
    open(1, 40);  // two buffers already hold the stores' block maps
    int asked = 0;
    EXPECT_EQ(SX_lend(20, [&] { ++asked; }), 20);
    for (int k = 0; k < 18; ++k) SX_getbuf(kClassBook);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(MS.nextfree, 21u);
    for (int k = 0; k < 20; ++k) SX_getbuf(kClassBook);  // the loan comes back on the first
    EXPECT_EQ(asked, 1);
    bki_debug = 1;
    expect_failure([] { SX_getbuf(kClassBook); }, with_code(-40, kMsg60));
    EXPECT_EQ(asked, 1);
}

// A loan never takes what the pool holds already, nor the room of a block
// of every store; SX_repay ends it without asking the borrower.
TEST_F(WorkStorageTest, ALoanLeavesThePoolWhatItHasAndEndsWithoutAsking) {
    open(2, 12);
    for (int k = 0; k < 5; ++k) SX_getbuf(kClassBook);  // 8 of 12 taken with the three maps
    int asked = 0;
    EXPECT_EQ(SX_lend(100, [&] { ++asked; }), 4);
    SX_repay();
    for (int k = 0; k < 4; ++k) SX_getbuf(kClassBook);
    EXPECT_EQ(asked, 0);
}

// A pool opened without a work directory has no spill files: where it
// would spill a block it ends with message 60, and it makes no file.
TEST_F(WorkStorageTest, APoolWithoutSpillFilesEndsWhereItWouldSpill) {
    SX_sopen(1, 4 * 8, nullptr);
    uint8_t* area = nullptr;
    for (int k = 0; k < 6; ++k) ST_markuse(ST_addblock(&area));  // 6 blocks and 2 maps fill the pool
    bki_debug = 1;
    expect_failure([] { ST_addblock(nullptr); }, with_code(-40, kMsg60));
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
    EXPECT_FALSE(std::filesystem::exists("EXJTMP01.SCM"));  // nor in the current folder
}

// Pools that share a room take every buffer they allocate from it: one
// stops growing when the room is used up, whatever its own size, and one
// closed gives back all it took, for the next pool to take.
TEST_F(WorkStorageTest, PoolsSharingARoomTakeTheirBuffersFromIt) {
    SharedRoom room{10};
    SX_sopen(1, 4 * 64, nullptr, nullptr, &room);
    EXPECT_EQ(room.load(), 8u);  // the two stores' block maps
    uint8_t* area = nullptr;
    for (int k = 0; k < 8; ++k) ST_markuse(ST_addblock(&area));
    EXPECT_EQ(room.load(), 0u);
    EXPECT_EQ(MS.nextfree, 11u);
    bki_debug = 1;
    expect_failure([] { ST_addblock(nullptr); }, with_code(-40, kMsg60));
    SX_abandon();
    EXPECT_EQ(room.load(), 10u);

    // Given back buffers are taken again; a pool of its own takes none.
    SX_sopen(1, 4 * 64, nullptr, nullptr, &room);
    ST_addblock(&area);
    EXPECT_EQ(room.load(), 7u);
    SX_sopen(1, 4 * 64, nullptr);
    for (int k = 0; k < 20; ++k) ST_markuse(ST_addblock(&area));
    EXPECT_EQ(room.load(), 10u);
}

}  // namespace
