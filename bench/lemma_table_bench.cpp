// The lemma tables of a vocabulary where many words have their
// lemma relations in the pair list (statuses 0x8000 and 0xA000).  Each such
// word finds its own pairs once the list is sorted, so the time per pair
// stays about the same as the words and pairs grow together (a walk of the
// whole pair tree per word would grow with their product).
//
// Run by hand: lemma_table_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/switches.h"
#include "index/build_state.h"
#include "index/lemma_table.h"
#include "index/vocabulary_blocks.h"
#include "storage/work_storage.h"

namespace {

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

uint8_t* at(MWCEP a) { return MS.bufpool[a.blk].bfa + (a.offstat & kOffsetMask); }

// A chain of `variants` words, each a variant of two of the `variants` / 4
// lemma words before them, with the pairs in the pair list in chain order.
struct Shelf {
    explicit Shelf(int variants) : st(std::make_unique<BuildState>()) {
        reset_switches();
        bki_part = 1;
        SX_sopen(1, 4L * (4000 + variants / 100), dir.prefix.c_str());
        st->bki.work_qual = dir.prefix;
        st->bki.name = dir.prefix + "B.BKI";
        st->bki.file = std::fopen(st->bki.name.c_str(), "w+b");
        st->bki.set_blocks(1);
        std::fwrite(st->bki.header, 1, 4096, st->bki.file);
        st->mwca.cur_blk = SX_getbuf(kClassRun);
        stp(st->mwca.frst, MWCEP{kMwcHead, 0});

        const int lemmas = variants / 4 + 2;
        std::vector<MWCEP> words;
        uint8_t* prev = st->mwca.frst;
        for (int i = 0; i < lemmas + variants; ++i) {
            char text[16];
            std::snprintf(text, sizeof text, "w%08d", i);
            MWCA& a = st->mwca;
            if (a.free + 22 > 4096) {
                a.cur_blk = SX_getbuf(kClassRun);
                a.free = 0;
            }
            const MWCEP e{a.free, a.cur_blk};
            const uint16_t status = i < lemmas ? kMwcWord : (i % 2 ? kMwcLemmaVariant : kMwcMultiVariant);
            stp(at(e), MWCEP{status, 0});
            std::memcpy(at(e) + mwce::text, text, std::strlen(text) + 1);
            stp(prev, MWCEP{static_cast<uint16_t>((ld16(prev) & kStatusMask) | e.offstat), e.blk});
            prev = at(e);
            a.free = static_cast<uint16_t>(a.free + 22);
            ++a.num;
            words.push_back(e);
        }
        std::mt19937 rng(1);
        uint8_t* last = nullptr;
        for (int v = lemmas; v < lemmas + variants; ++v) {
            for (int k = 0; k < 2; ++k) {
                MXTA& x = st->mxta;
                if (x.cur_blk == 0 || x.free + mxt::size > 4096) {
                    x.cur_blk = SX_getbuf(kClassRun);
                    x.free = 0;
                }
                const MXTP n{x.free, x.cur_blk};
                uint8_t* node = MS.bufpool[n.blk].bfa + n.offstat;
                stp(node + mxt::lv, words[v]);
                stp(node + mxt::lm, words[rng() % lemmas]);
                if (last) {
                    stp(last + mxt::right, n);
                } else {
                    x.root = n;
                }
                last = node;
                x.free = static_cast<uint16_t>(x.free + mxt::size);
                ++x.num;
            }
        }
        exjvcb(*st);
        std::fflush(st->bki.file);
        vocab_end = std::filesystem::file_size(st->bki.name);
        blocks = st->bki.blocks();
        hfree = st->bki.hfree;
    }
    ~Shelf() {
        std::fclose(st->bki.file);
        SX_sclose();
    }
    // Back to the state the vocabulary phase left.
    void rewind() {
        std::fflush(st->bki.file);
        std::filesystem::resize_file(st->bki.name, vocab_end);
        st->bki.set_blocks(blocks);
        st->bki.hfree = hfree;
        st->bki.hsave = 40;
    }

    WorkDir dir;
    std::unique_ptr<BuildState> st;
    uintmax_t vocab_end = 0;
    uint16_t blocks = 0;
    int32_t hfree = 0;
};

void BM_LemmaTable(benchmark::State& state) {
    const int variants = static_cast<int>(state.range(0));
    Shelf shelf(variants);
    for (auto _ : state) {
        state.PauseTiming();
        shelf.rewind();
        state.ResumeTiming();
        benchmark::DoNotOptimize(exjlemm(*shelf.st));
    }
    state.SetItemsProcessed(state.iterations() * 2 * variants);
}
BENCHMARK(BM_LemmaTable)->Arg(2000)->Arg(8000)->Arg(32000)->Arg(128000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
