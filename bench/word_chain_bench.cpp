// Book word extraction, the word chain merge
// and the location lists over a bookshelf of generated books, with many
// lemma relations (single, multiple and lemma-and-variant words that occur
// often, relations differing from book to book so that the MXT keeps
// growing) and a vocabulary that grows with the books.  Time per
// occurrence should stay flat as the books and the chain grow: look-ups in
// the book cross table and the MXT duplicate check go through indexes.
//
// Run by hand: word_chain_bench [--benchmark_filter=...]
//   ns_per_occurrence       CPU time over the whole bookshelf
//   ns_per_occurrence_last  over its last tenth of books (largest chain and MXT)
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "core/switches.h"
#include "index/generated_books.h"  // tests/index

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

// CPU time of this thread: the machine may be shared.
double cpu_nanoseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

constexpr int kCore = 3000;     // words every book uses
constexpr int kPool = 200000;   // the rest of the bookshelf vocabulary
constexpr int kOwn = 3000;      // words of the pool in each book
constexpr int kRelations = 2000;

std::string word(int k) {
    return "w" + std::to_string(100000 + k);
}

// Book `b`: the core vocabulary and words of its own, lemma relations
// among them, `lines` lines of 8 words.
genbook::GenBook make_book(int b, int lines, uint64_t& occurrences) {
    std::mt19937 rng(static_cast<uint32_t>(b) * 7919u + 1);
    genbook::GenBook book;
    std::vector<std::string> own;
    for (int k = 0; k < kCore; ++k) book.word(word(k));
    for (int k = 0; k < kOwn; ++k) own.push_back(word(kCore + static_cast<int>(rng() % kPool)));
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    for (const auto& w : own) book.word(w);
    auto any_word = [&]() -> std::string {
        return rng() % 10 < 7 ? word(static_cast<int>(rng() % kCore)) : own[rng() % own.size()];
    };
    for (int k = 0; k < kRelations; ++k) {
        // Frequent words take part in relations too.
        const std::string v = rng() % 2 ? word(static_cast<int>(rng() % 300)) : any_word();
        book.lemma(v, any_word());
    }
    for (int n = 0; n < lines; ++n) {
        std::vector<uint16_t> nums;
        for (int k = 0; k < 8; ++k) nums.push_back(book.num(rng() % 3 == 0 ? word(static_cast<int>(rng() % 300)) : any_word()));
        const uint32_t kind = rng() % 40;
        book.line(kind == 0 ? genbook::SI : kind == 1 ? genbook::ST : genbook::Text, nums, {});
        occurrences += nums.size();
    }
    return book;
}

void BM_Bookshelf(benchmark::State& state) {
    const int books = static_cast<int>(state.range(0));
    const int lines = static_cast<int>(state.range(1));
    double total = 0, last = 0;
    uint64_t occurrences = 0, last_occurrences = 0;
    for (auto _ : state) {
        WorkDir dir;
        auto st = std::make_unique<BuildState>();
        reset_switches();
        genbook::start_build(*st, bki_part, 200000, books, dir.prefix);
        for (int b = 1; b <= books; ++b) {
            state.PauseTiming();
            uint64_t occ = 0;
            genbook::GenBook book = make_book(b, lines, occ);
            state.ResumeTiming();
            const double t0 = cpu_nanoseconds();
            genbook::read_book(*st, b, book);
            const double ns = cpu_nanoseconds() - t0;
            total += ns;
            occurrences += occ;
            if (b > books - books / 10 - 1) {
                last += ns;
                last_occurrences += occ;
            }
        }
        state.counters["chain_words"] = st->mwca.num;
        state.counters["mxt_pairs"] = st->mxta.num;
        SX_sclose();
    }
    state.counters["ns_per_occurrence"] = total / static_cast<double>(occurrences);
    state.counters["ns_per_occurrence_last"] = last / static_cast<double>(last_occurrences);
}

BENCHMARK(BM_Bookshelf)
    ->Args({10, 2000})
    ->Args({40, 2000})
    ->Args({160, 2000})
    ->Args({10, 8000})
    ->Args({40, 8000})
    ->Args({160, 8000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
