// Reading one book the ways the programs do:
// the index builder's walks (the vocabulary walk, then every sentence,
// title lines and text lines), and the line text that the inspectors and
// the search read (every line of every topic as text).  Every line read
// is checked on the way as a reader of its text would check it (word
// numbers of the vocabulary, text within 255 characters); the figures show
// what that costs on good books.
//
// Two generated books of about 1.5 MB of text each (deterministic: a Zipf
// law over a made-up vocabulary, capitals at sentence starts, commas and
// periods, topics with ST, SI and SR lines): "prose" with lines of about 90
// characters, and "long" with lines near the 255-character limit, where a
// line's words are laid out to measure it.
//
// Run by hand: book_reading_bench [--benchmark_filter=...]
//   MB/s  source text per second of CPU time
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/topic_location.h"
#include "core/book_list.h"
#include "index/book_text_reader.h"
#include "index/build_state.h"

namespace {

constexpr size_t kTextBytes = 1500000;
constexpr int kVocabulary = 12000;
constexpr int kLinesPerTopic = 60;

std::string make_word(std::mt19937& rng) {
    static const char letters[] = "etaoinshrdlucmfwypvbgkjqxz";
    const size_t len = 2 + rng() % 9;
    std::string w;
    for (size_t i = 0; i < len; ++i) {
        const size_t a = rng() % 26;
        const size_t b = rng() % 26;
        w += letters[std::min(a, b)];  // frequent letters more often
    }
    return w;
}

// A book source of about kTextBytes of text in lines of about `width`
// characters.
std::string make_source(size_t width, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int k = 0; k < kVocabulary; ++k) words.push_back(make_word(rng));
    std::vector<double> weights;
    for (int k = 0; k < kVocabulary; ++k) weights.push_back(1.0 / (k + 1));
    std::discrete_distribution<int> zipf(weights.begin(), weights.end());
    std::string src =
        ".date 01/02/26\n.time 03:04:05\nCDOCNUM=BENCH-1\nCTITLE=Reading bench\n"
        "CSUBJECT Benchmark\n";
    size_t text = 0;
    int line_no = 0;
    bool sentence_start = true;
    while (text < kTextBytes) {
        if (line_no % kLinesPerTopic == 0)
            src += ".topic\nST Part " + std::to_string(line_no) + "\n";
        if (line_no % 17 == 5) src += "SI " + words[static_cast<size_t>(zipf(rng))] + "\n";
        if (line_no % 29 == 7) src += "SR " + words[static_cast<size_t>(zipf(rng))] + "\n";
        std::string line = " ";
        while (line.size() + 12 < width) {
            std::string w = words[static_cast<size_t>(zipf(rng))];
            if (sentence_start) w[0] = static_cast<char>(w[0] - 'a' + 'A');
            line += w;
            const unsigned r = rng() % 12;
            sentence_start = r == 0;
            line += r == 0 ? ". " : r == 1 ? ", " : " ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text += line.size();
        src += line + "\n";
        ++line_no;
    }
    return src;
}

// A compiled book written to a temporary file, opened afresh by each run.
struct BenchBook {
    explicit BenchBook(size_t width, unsigned seed) {
        const std::string source = make_source(width, seed);
        text_bytes = source.size();
        compiled = bookc::compile_book_full(source);
        path =
            (std::filesystem::temp_directory_path() /
             ("taviq-reading-bench-" + std::to_string(width) + "-" + std::to_string(seed) + ".BOO"))
                .string();
        std::ofstream(path, std::ios::binary)
            .write(compiled.bytes.data(), static_cast<std::streamsize>(compiled.bytes.size()));
    }
    ~BenchBook() { std::filesystem::remove(path); }
    void open(void** pool) const {
        SC_sopen(128, pool);
        const char* pair[2] = {path.c_str(), compiled.stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(*pool, pair, 850, &book);
    }
    static void close(void* pool) {
        SC_close();
        SC_sclose(pool);
    }
    bookc::CompiledBook compiled;
    std::string path;
    size_t text_bytes = 0;
};

const BenchBook& book_of(int kind) {
    static const BenchBook prose(96, 1);
    static const BenchBook long_lines(250, 2);
    return kind == 0 ? prose : long_lines;
}

// The index builder's reading of a book: the vocabulary walk (with the
// book's open and close), ...
void BM_VocabularyWalk(benchmark::State& state) {
    const BenchBook& book = book_of(static_cast<int>(state.range(0)));
    uint64_t words = 0;
    for (auto _ : state) {
        auto st = std::make_unique<BuildState>();
        void* pool = nullptr;
        book.open(&pool);
        initNWord(*st);
        while (NextWord(*st) == 0) ++words;
        BenchBook::close(pool);
    }
    benchmark::DoNotOptimize(words);
    state.counters["words"] = static_cast<double>(book.compiled.words.size());
}

// ... then every sentence: title lines, SI, ST and text lines (timed alone).
void BM_SentenceWalk(benchmark::State& state) {
    const BenchBook& book = book_of(static_cast<int>(state.range(0)));
    uint64_t words = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto st = std::make_unique<BuildState>();
        void* pool = nullptr;
        book.open(&pool);
        initNWord(*st);
        while (NextWord(*st) == 0) {
        }
        state.ResumeTiming();
        BKSENT e{};
        initNSent(*st);
        while (NextSent(*st, e) == 0) words += static_cast<uint64_t>(SC0->wcount);
        state.PauseTiming();
        BenchBook::close(pool);
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(words);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * book.text_bytes));
}

// Every line of every topic as text, as the inspectors and the search
// read them.
void BM_LineText(benchmark::State& state) {
    const BenchBook& book = book_of(static_cast<int>(state.range(0)));
    uint64_t chars = 0;
    for (auto _ : state) {
        void* pool = nullptr;
        book.open(&pool);
        uint8_t line[256];
        for (int32_t t = 0; t <= SCtpmax; ++t) {
            if (SCloctopic(t) != 0) continue;
            while (SCgetxlin(line, 0) == 0) chars += line[0];
        }
        BenchBook::close(pool);
    }
    benchmark::DoNotOptimize(chars);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * book.text_bytes));
}

BENCHMARK(BM_VocabularyWalk)->Arg(0)->Arg(1)->ArgName("long_lines")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SentenceWalk)->Arg(0)->Arg(1)->ArgName("long_lines")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineText)->Arg(0)->Arg(1)->ArgName("long_lines")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
