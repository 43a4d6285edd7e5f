// Work storage under heavy spilling: every store (the eight SM
// parts and the ST store) filled with as many blocks as the pool has, so
// the working set is nine times the pool, then blocks are made resident and
// marked used again; and one store many times the pool written and read
// back in order, as the location lists and the cross-references use it.
//
// Run by hand: work_storage_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "storage/work_storage.h"

namespace {

constexpr long kParts = 8;

// A work directory of its own, removed at the end.
struct WorkDir {
    WorkDir() {
        const std::string name = "taviq-bench-" + std::to_string(std::random_device{}());
        path = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::create_directories(path);
        prefix = path + "/";
    }
    ~WorkDir() { std::filesystem::remove_all(path); }
    std::string path;
    std::string prefix;
};

void fill(uint8_t* area, uint32_t tag) {
    std::memcpy(area, &tag, sizeof tag);
    std::memset(area + 4, static_cast<int>(tag & 0xFF), kWorkBufferSize - 4);
}

// Opens a pool of `buffers` buffers and fills every store with as many
// blocks.
uint16_t open_full_pool(const WorkDir& dir, long buffers) {
    SX_sopen(kParts, buffers * 4, dir.prefix.c_str());
    const uint16_t per_store = MS.maxbuf;
    for (int16_t p = 0; p < kParts; ++p) {
        SM_setpart(p);
        for (uint32_t b = 1; b <= per_store; ++b) {
            uint8_t* area = nullptr;
            const uint16_t blk = SM_addblock(&area);
            fill(area, (static_cast<uint32_t>(p) << 16) | blk);
            SM_markuse(blk);
        }
    }
    for (uint32_t b = 1; b <= per_store; ++b) {
        uint8_t* area = nullptr;
        const uint16_t blk = ST_addblock(&area);
        fill(area, 0xFFFF0000u | blk);
        ST_markuse(blk);
    }
    return per_store;
}

// Make-resident of random blocks of random stores; a block found resident
// (not reserved) is marked used again, as a reader that keeps it would.
void BM_MakeresRandom(benchmark::State& state) {
    WorkDir dir;
    const uint16_t per_store = open_full_pool(dir, state.range(0));
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> part(-1, kParts - 1);
    std::uniform_int_distribution<int> block(1, per_store);
    uint64_t sum = 0;
    for (auto _ : state) {
        const int p = part(rng);
        const uint16_t blk = static_cast<uint16_t>(block(rng));
        uint8_t* area;
        if (p < 0) {
            area = ST_makeres(blk);
        } else {
            SM_setpart(static_cast<int16_t>(p));
            area = SM_makeres(blk);
        }
        sum += area[4];
        const uint16_t bfno = SMgetmap(MS.shadow[p + 1].blkmap, blk);
        if (MS.bufpool[bfno].bclass != kClassReserved) p < 0 ? ST_markuse(blk) : SM_markuse(blk);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    state.counters["spilled"] = 0;
    for (int s = 0; s <= kParts; ++s) state.counters["spilled"] += MS.shadow[s].nextRec;
    SX_sclose();
}

// Every block of every store in turn: each make-resident is a read back.
void BM_MakeresSequential(benchmark::State& state) {
    WorkDir dir;
    const uint16_t per_store = open_full_pool(dir, state.range(0));
    uint64_t sum = 0;
    int p = 0;
    uint16_t blk = 1;
    for (auto _ : state) {
        SM_setpart(static_cast<int16_t>(p));
        sum += SM_makeres(blk)[4];
        if (++blk > per_store) {
            blk = 1;
            p = (p + 1) % kParts;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    SX_sclose();
}

// Writing: new ST blocks created, filled and marked used while the SM stores
// occupy nine pools' worth of blocks; the book ends whenever the ST store
// holds a pool's worth.
void BM_AddblockMarkuse(benchmark::State& state) {
    WorkDir dir;
    open_full_pool(dir, state.range(0));
    ST_close();
    uint32_t tag = 0;
    for (auto _ : state) {
        if (MS.shadow[0].nextBlock == MS.maxbuf) ST_close();
        uint8_t* area = nullptr;
        const uint16_t blk = ST_addblock(&area);
        fill(area, ++tag);
        ST_markuse(blk);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kWorkBufferSize);
    SX_sclose();
}

// One SM store of 16 times the pool: its blocks written, marked used and
// spilled in order, then read back in order.  Bytes: those written and
// those read back.
void BM_StoreOfSixteenPools(benchmark::State& state) {
    WorkDir dir;
    const long buffers = state.range(0);
    const uint32_t blocks = static_cast<uint32_t>(16 * buffers);
    uint64_t sum = 0;
    for (auto _ : state) {
        SX_sopen(1, buffers * 4, dir.prefix.c_str());
        SM_setpart(0);
        for (uint32_t b = 1; b <= blocks; ++b) {
            uint8_t* area = nullptr;
            const uint16_t blk = SM_addblock(&area);
            fill(area, b);
            SM_markuse(blk);
        }
        for (uint32_t b = 1; b <= blocks; ++b) sum += SM_makeres(static_cast<uint16_t>(b))[4];
        SX_sclose();
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(state.iterations() * 2 * int64_t{blocks} * kWorkBufferSize);
}

BENCHMARK(BM_MakeresRandom)->Arg(256)->Arg(4096);
BENCHMARK(BM_StoreOfSixteenPools)->Arg(256)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeresSequential)->Arg(256)->Arg(4096);
BENCHMARK(BM_AddblockMarkuse)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
