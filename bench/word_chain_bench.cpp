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
//
// BM_ChainLookup holds the chain at a given size (166,000 and 282,000
// words, as the benchmark shelves reach) and merges books whose words are
// all in it already, spread over the whole chain: the cost of finding a
// book's words in the chain, per word (ns_per_word: the merge alone, its
// location lists included), should hardly grow with the chain.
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
#include "index/book_words.h"
#include "index/generated_books.h"  // tests/index
#include "index/word_chain.h"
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

// A word of the lookup benchmark: 5 to 11 letters from `k`.
std::string lookup_word(uint32_t k) {
    uint64_t x = (uint64_t{k} + 1) * 0x9E3779B97F4A7C15u;
    std::string w;
    const int len = 5 + static_cast<int>(x % 7);
    for (int i = 0; i < len; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        w.push_back(static_cast<char>('a' + (x >> 59) % 26));
    }
    return w + std::to_string(k % 10);  // distinct for distinct k below 10^6 in practice
}

// A book of the words `ks` (distinct), each once, 8 to a line.
genbook::GenBook lookup_book(std::vector<uint32_t> ks) {
    std::vector<std::string> words;
    for (uint32_t k : ks) words.push_back(lookup_word(k));
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    genbook::GenBook book;
    for (const auto& w : words) book.word(w);
    std::vector<std::string> shuffled = words;
    std::mt19937 rng(static_cast<uint32_t>(ks.size()));
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    for (size_t at = 0; at < shuffled.size(); at += 8) {
        std::vector<std::string> line(shuffled.begin() + static_cast<ptrdiff_t>(at),
                                      shuffled.begin() + static_cast<ptrdiff_t>(std::min(at + 8, shuffled.size())));
        book.line_of(genbook::Text, line);
    }
    return book;
}

void BM_ChainLookup(benchmark::State& state) {
    const auto chain = static_cast<uint32_t>(state.range(0));
    constexpr uint32_t kFillBook = 50000;
    constexpr uint32_t kProbeWords = 4000;
    constexpr int kProbes = 20;
    double merge_ns = 0;
    uint64_t words = 0;
    for (auto _ : state) {
        WorkDir dir;
        auto st = std::make_unique<BuildState>();
        reset_switches();
        const int fills = static_cast<int>((chain + kFillBook - 1) / kFillBook);
        genbook::start_build(*st, bki_part, 262140, fills + kProbes, dir.prefix);
        // The chain: the words 0 .. chain - 1 in a random order of books.
        std::vector<uint32_t> all(chain);
        for (uint32_t k = 0; k < chain; ++k) all[k] = k;
        std::mt19937 rng(1);
        std::shuffle(all.begin(), all.end(), rng);
        int b = 1;
        for (uint32_t at = 0; at < chain; at += kFillBook, ++b) {
            std::vector<uint32_t> ks(all.begin() + at, all.begin() + std::min(at + kFillBook, chain));
            genbook::GenBook book = lookup_book(ks);
            genbook::read_book(*st, b, book);
        }
        for (int p = 0; p < kProbes; ++p, ++b) {
            std::vector<uint32_t> ks;
            for (uint32_t i = 0; i < kProbeWords; ++i) ks.push_back(static_cast<uint32_t>(rng() % chain));
            genbook::GenBook book = lookup_book(ks);
            st->bki_cur_book = b;
            extract_occurrences(*st, book, 0, book.num2());
            const double t0 = cpu_nanoseconds();
            exjmwc(*st, 0, book.num2(), book);
            merge_ns += cpu_nanoseconds() - t0;
            words += book.num2() - 1;
            ST_close();
        }
        state.counters["chain_words"] = st->mwca.num;
        SX_sclose();
    }
    state.counters["ns_per_word"] = merge_ns / static_cast<double>(words);
}

BENCHMARK(BM_ChainLookup)->Arg(166000)->Arg(282000)->Iterations(1)->Unit(benchmark::kMillisecond);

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
