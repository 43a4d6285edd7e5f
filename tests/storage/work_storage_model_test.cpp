// Work storage against a plain in-memory model: long random call
// sequences on tiny pools must always read back exactly what was written,
// keep the ring and reserve queue consistent, and write each block to its
// spill file at most once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/work_storage.h"
#include "support/test_support.h"

namespace {

// Content of a block or buffer tagged `tag`: the tag in the first 4 bytes.
void fill(uint8_t* area, uint32_t tag) {
    std::memcpy(area, &tag, sizeof tag);
    // The i * 7 part repeats every 256 bytes, and i >> 8 shifts each such stretch by one so that
    // misplaced stretches show. With tag 1, byte 4 is 31 + 28 + 0 = 59 and byte 260 is 31 + 1820 +
    // 1 = 1852, stored as 60.
    for (int i = 4; i < kWorkBufferSize; ++i) area[i] = static_cast<uint8_t>(tag * 31 + i * 7 + (i >> 8));
}

// The expected content is made again from the tag, so the model keeps four bytes per block instead
// of a copy of it.
bool holds(const uint8_t* area, uint32_t tag) {
    uint8_t want[kWorkBufferSize];
    fill(want, tag);
    return std::memcmp(area, want, kWorkBufferSize) == 0;
}

uint32_t tag_of(const uint8_t* area) {
    uint32_t tag;
    std::memcpy(&tag, area, sizeof tag);
    return tag;
}

// Blocks a store of the model reaches: many times the pools below, which a
// store outgrows through its spill file.
constexpr size_t kStoreBlocks = 150;

struct Config {
    long parts;
    // Handed to SX_sopen multiplied by 4, so 17 here is passed as 68.
    long buffers;
    uint32_t seed;
    int steps;
};

// Store 0 is driven through the ST_ calls and store p + 1 through the SM_ calls while part p is
// current. The state under test is the global MS, so only one model can run at a time, and the
// caller resets that state before and calls SX_sclose after.
class Model {
  public:
    Model(const Config& cfg, const std::string& wq) : cfg_(cfg), wq_(wq), rng_(cfg.seed) {
        SX_sopen(cfg.parts, cfg.buffers * 4, wq.c_str());
        stores_.resize(static_cast<size_t>(cfg.parts) + 1);
    }

    // Checks the ring and the block maps after each step and stops at the first failure, so the
    // traced step is the one that broke them. The spill files are compared at the end, store 0's
    // also before each end of book.
    void run() {
        for (int step = 0; step < cfg_.steps; ++step) {
            SCOPED_TRACE(step);
            // The bounds are cumulative: 25 in 100 steps add a block, 25 read one back, 10 mark
            // one again, 8 finish a pending one, 10 take and 8 give back a private buffer, 10
            // change the part and 4 end the book.
            const int op = pick(100);
            if (op < 25) {
                add_block();
            } else if (op < 50) {
                make_resident();
            } else if (op < 60) {
                mark_use();
            } else if (op < 68) {
                finish_pending();
            } else if (op < 78) {
                take_private();
            } else if (op < 86) {
                give_back_private();
            } else if (op < 96) {
                // part_ is set in the same expression so that the model and the SM_ calls agree on
                // the current part.
                SM_setpart(static_cast<int16_t>(part_ = pick(static_cast<int>(cfg_.parts))));
            } else {
                close_book();
            }
            check_ring();
            check_block_maps();
            // A failed ASSERT only leaves the helper it stands in, so the loop has to ask for
            // failures itself.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) return;
        }
        for (size_t s = 0; s < stores_.size(); ++s) check_spill_file(static_cast<int>(s));
        for (int p = 0; p < cfg_.parts; ++p) {
            SM_setpart(static_cast<int16_t>(p));
            // A part that was never used has an empty vector, and the loop then does nothing.
            for (size_t blk = 1; blk < stores_[p + 1].size(); ++blk) {
                ASSERT_TRUE(holds(SM_makeres(static_cast<uint16_t>(blk)), stores_[p + 1][blk])) << p << " " << blk;
            }
        }
        for (const Private& pv : privates_) ASSERT_TRUE(holds(MS.bufpool[pv.bfno].bfa, pv.tag));
    }

  private:
    struct Private {
        uint16_t bfno;
        uint32_t tag;
        // Decides whether the buffer outlives a book: close_book forgets those of kClassBook and
        // keeps the others.
        int16_t bclass;
    };
    struct Pending {
        int store;
        uint16_t block;
    };

    // Gives 0 to n - 1, so n must be at least 1. The distribution's results depend on the standard
    // library, so a seed repeats the same steps only with the same one.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    // One pick in three is the ST store, otherwise the store of the current part. Other parts are
    // never chosen, because the SM_ calls take no part number.
    int random_store() { return pick(3) == 0 ? 0 : part_ + 1; }
    SHADOW& shadow(int store) { return MS.shadow[store]; }

    uint8_t* makeres(int store, uint16_t block) { return store == 0 ? ST_makeres(block) : SM_makeres(block); }

    void add_block() {
        if (pending_.size() >= 2) return;
        const int store = random_store();
        std::vector<uint32_t>& blocks = blocks_of(store);
        if (blocks.size() - 1 >= kStoreBlocks) return;
        uint8_t* area = nullptr;
        const uint16_t block = store == 0 ? ST_addblock(&area) : SM_addblock(&area);
        // Entry 0 is a filler, so the size is the next block number: with blocks 1 to 3 the vector
        // has 4 entries and the new block must be 4.
        ASSERT_EQ(block, blocks.size());
        // A new block must read as zeros even when its buffer held another block before.
        ASSERT_TRUE(std::all_of(area, area + kWorkBufferSize, [](uint8_t c) { return c == 0; }));
        blocks.push_back(++tags_);
        fill(area, tags_);
        // One block in four stays pending, so that later steps run while it must keep its buffer.
        if (pick(4) == 0) {
            pending_.push_back({store, block});
        } else {
            mark(store, block);
        }
    }

    // A pending block may still be rewritten before it is marked used.
    void finish_pending() {
        if (pending_.empty()) return;
        const Pending p = pending_.front();
        pending_.erase(pending_.begin());
        // The pending block may belong to a part that is no longer current, so that part is
        // selected for the mark and the model's own part is restored at the end.
        if (p.store > 0) SM_setpart(static_cast<int16_t>(p.store - 1));
        // Looked up in the block map without a makeres call: a pending block must still be in its
        // buffer, with its content unchanged.
        uint8_t* area = MS.bufpool[SMgetmap(shadow(p.store).blkmap, p.block)].bfa;
        ASSERT_TRUE(holds(area, blocks_of(p.store)[p.block]));
        // The new tag replaces the old one, so a record written before the rewrite would carry a
        // tag that check_spill_file no longer knows.
        blocks_of(p.store)[p.block] = ++tags_;
        fill(area, tags_);
        mark(p.store, p.block);
        if (p.store > 0) SM_setpart(static_cast<int16_t>(part_));
    }

    void mark(int store, uint16_t block) { store == 0 ? ST_markuse(block) : SM_markuse(block); }

    bool is_pending(int store, uint16_t block) const {
        for (const Pending& p : pending_) {
            if (p.store == store && p.block == block) return true;
        }
        return false;
    }

    void make_resident() {
        const int store = random_store();
        const std::vector<uint32_t>& blocks = blocks_of(store);
        if (blocks.size() <= 1) return;
        // Picks from 1 to size - 1, skipping the filler entry. Pending blocks can be picked too
        // and must read back as well.
        const uint16_t block = static_cast<uint16_t>(1 + pick(static_cast<int>(blocks.size() - 1)));
        ASSERT_TRUE(holds(makeres(store, block), blocks[block])) << store << " " << block;
    }

    // Marks a resident, replaceable or finished block used again.
    void mark_use() {
        const int store = random_store();
        const std::vector<uint32_t>& blocks = blocks_of(store);
        if (blocks.size() <= 1) return;
        const uint16_t block = static_cast<uint16_t>(1 + pick(static_cast<int>(blocks.size() - 1)));
        // Marking a pending block here would end its pending state while the model still plans to
        // rewrite it.
        if (is_pending(store, block)) return;
        const uint16_t bfno = SMgetmap(shadow(store).blkmap, block);
        // A map entry of 0 means that the block is in no buffer at present.
        if (bfno == 0 || MS.bufpool[bfno].bclass == kClassReserved) return;
        mark(store, block);
    }

    void take_private() {
        // The limit of two, like the one on pending blocks, is what the pool sizes in the test
        // below are reckoned for.
        if (privates_.size() >= 2) return;
        const int16_t bclass = pick(2) ? kClassBook : kClassRun;
        const uint16_t bfno = SX_getbuf(bclass);
        ASSERT_EQ(MS.bufpool[bfno].bclass, bclass);
        // A bfn of 0 means off the ring, so the buffer is not up for replacement while it is held.
        ASSERT_EQ(MS.bufpool[bfno].bfn, 0);
        for (const Private& pv : privates_) ASSERT_NE(pv.bfno, bfno);
        privates_.push_back({bfno, ++tags_, bclass});
        fill(MS.bufpool[bfno].bfa, tags_);
    }

    void give_back_private() {
        if (privates_.empty()) return;
        const size_t i = static_cast<size_t>(pick(static_cast<int>(privates_.size())));
        const Private pv = privates_[i];
        ASSERT_TRUE(holds(MS.bufpool[pv.bfno].bfa, pv.tag));
        privates_.erase(privates_.begin() + static_cast<long>(i));
        SX_purgebuf(pv.bfno);
        // A purged buffer goes to the oldest end of the ring. The second purge below puts it back
        // after the trial SX_getbuf.
        ASSERT_EQ(MS.oldest, pv.bfno);
        ASSERT_EQ(SX_getbuf(1), pv.bfno);  // the buffer given back comes next
        SX_purgebuf(pv.bfno);
    }

    void close_book() {
        // Pending ST blocks are finished before the end of the book.
        for (size_t i = 0; i < pending_.size();) {
            if (pending_[i].store == 0) {
                // Marked without a rewrite, so the tags from add_block still describe these
                // blocks.
                ST_markuse(pending_[i].block);
                pending_.erase(pending_.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
        for (const Private& pv : privates_) ASSERT_TRUE(holds(MS.bufpool[pv.bfno].bfa, pv.tag));
        // Must come before ST_close and the reset below, while the model still knows the tags of
        // this book's blocks.
        check_spill_file(0);
        ST_close();
        // Only the filler stays, so the next ST_addblock has to start again at block 1.
        blocks_of(0).assign(1, 0);
        std::erase_if(privates_, [](const Private& pv) { return pv.bclass == kClassBook; });
    }

    // Every record holds a block of the store as it was marked used, each
    // block at most once, and the record map knows which.
    void check_spill_file(int store) {
        const SHADOW& sh = shadow(store);
        if (!sh.fileid) return;
        // The file is read by name through another stream, so what is still buffered has to reach
        // it first.
        std::fflush(sh.fileid);
        char name[32];
        // The number in the name is the store index plus one: store 0 has EXJTMP01.SCM.
        std::snprintf(name, sizeof name, "EXJTMP%02d.SCM", store + 1);
        const std::string all = testsupport::read_file(wq_ + name);
        ASSERT_EQ(all.size(), static_cast<size_t>(sh.nextRec) * kWorkBufferSize);
        // Tags are never used twice, so a record's tag alone tells which block it holds.
        std::map<uint32_t, uint16_t> block_of_tag;
        const std::vector<uint32_t>& blocks = blocks_of(store);
        for (size_t b = 1; b < blocks.size(); ++b) block_of_tag[blocks[b]] = static_cast<uint16_t>(b);
        std::vector<int> seen(blocks.size(), 0);
        for (uint16_t r = 1; r <= sh.nextRec; ++r) {
            // Records count from 1, so record r starts at (r - 1) * kWorkBufferSize.
            const auto* rec = reinterpret_cast<const uint8_t*>(all.data()) + (r - 1) * kWorkBufferSize;
            const uint32_t tag = tag_of(rec);
            ASSERT_TRUE(block_of_tag.count(tag)) << "record " << r << " of store " << store;
            ASSERT_TRUE(holds(rec, tag));
            const uint16_t block = block_of_tag[tag];
            ASSERT_EQ(++seen[block], 1) << "block " << block << " written twice";
            ASSERT_EQ(SMgetrec(sh.recmap, block), r);
        }
    }

    // The ring is a closed loop of availbufs replaceable buffers; reserved
    // buffers are exactly those on the reserve queue.
    void check_ring() {
        size_t n = 0;
        if (MS.oldest != 0) {
            uint16_t b = MS.oldest;
            do {
                ASSERT_NE(MS.bufpool[b].bclass, kClassReserved);
                // The next buffer must point back to this one, which checks both directions of the
                // links in one walk.
                ASSERT_EQ(MS.bufpool[MS.bufpool[b].bfn].bfp, b);
                b = MS.bufpool[b].bfn;
                // Bounds the walk, so that a ring that never returns to its start fails instead of
                // looping forever.
                ASSERT_LE(++n, MS.maxbuf);
            } while (b != MS.oldest);
        }
        ASSERT_EQ(n, MS.availbufs);
        size_t queued = 0;
        for (uint16_t b = MS.bf4qhead; b != 0; b = MS.bufpool[b].bf4n) {
            ASSERT_EQ(MS.bufpool[b].bclass, kClassReserved);
            ASSERT_EQ(MS.bufpool[b].bfn, 0);
            ++queued;
        }
        size_t reserved = 0;
        for (uint32_t b = 1; b < MS.nextfree; ++b) reserved += MS.bufpool[b].bclass == kClassReserved;
        // The queued buffers were all seen to be reserved, so equal counts mean that no reserved
        // buffer is missing from the queue.
        ASSERT_EQ(queued, reserved);
    }

    // A block map entry names a buffer that holds that very block.
    void check_block_maps() {
        for (size_t s = 0; s < stores_.size(); ++s) {
            const SHADOW& sh = shadow(static_cast<int>(s));
            for (uint16_t blk = 1; blk <= sh.nextBlock; ++blk) {
                const uint16_t bfno = SMgetmap(sh.blkmap, blk);
                if (bfno == 0) continue;
                // sfileNum counts stores from 1, as the spill file names do.
                ASSERT_EQ(MS.bufpool[bfno].sfileNum, s + 1) << "store " << s << " block " << blk;
                ASSERT_EQ(MS.bufpool[bfno].block, blk) << "store " << s;
            }
        }
    }

    std::vector<uint32_t>& blocks_of(int store) {
        std::vector<uint32_t>& v = stores_[static_cast<size_t>(store)];
        if (v.empty()) v.push_back(0);  // block numbers start at 1
        return v;
    }

    Config cfg_;
    std::string wq_;
    std::mt19937 rng_;
    std::vector<std::vector<uint32_t>> stores_;  // per store: block -> tag written
    std::vector<Pending> pending_;                // created, not yet marked used
    std::vector<Private> privates_;               // held private buffers
    // Starts at 0 without a call to SM_setpart, so the model relies on part 0 being current after
    // SX_sopen.
    int part_ = 0;
    // Raised before each use, so the first tag is 1 and 0 stays with the filler entries. It runs
    // on across books, which keeps tags unique.
    uint32_t tags_ = 0;
};

TEST(WorkStorageModelTest, RandomSequencesReadBackWhatWasWritten) {
    // Pools just large enough that the pinned map pages, two pending blocks
    // and two private buffers can never take every buffer.
    const Config configs[] = {
        {4, 17, 1, 20000}, {8, 24, 2, 20000}, {1, 9, 3, 20000}, {2, 64, 4, 20000}, {8, 40, 5, 20000},
    };
    for (const Config& cfg : configs) {
        SCOPED_TRACE(cfg.seed);
        testsupport::reset_run_state();
        testsupport::TempDir dir;
        {
            // The slash is needed because check_spill_file appends the file name directly to this
            // prefix.
            Model model(cfg, dir.path() + "/");
            model.run();
        }
        SX_sclose();
        // After SX_sclose no spill file may remain in the folder.
        EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
        if (HasFailure()) return;
    }
}

}  // namespace
