// taviq-search over a large bookshelf: each benchmark is one
// whole query as the program runs it (the index opened, its header, book
// table and catalog read, the query answered), on a bookshelf of generated
// books that Taviq32 indexes first.  A query for a word in every book should
// answer in well under a second: only the location lists of the words asked
// for are decoded, and books are read only where the index alone cannot
// tell the sentences apart (its numbers of the word lie on several lines,
// which may be lines of one sentence), for phrases, and for the sentences
// shown.
//
// Run by hand: search_bench [--benchmark_filter=...]
//   TAVIQ_SEARCH_BENCH_BOOKS   books to generate (default 60; 570 make about
//                              160 MB of book files, 0.28 MB each; the index
//                              build is given work storage of KVTVBUFF=100000)
//   TAVIQ_SEARCH_BENCH_INDEX   an index to search instead (its books found as
//                              taviq-search finds them: KVTPATH or the
//                              current folder); TAVIQ_SEARCH_BENCH_WORD names
//                              a word in every book of it, TAVIQ_SEARCH_BENCH_RARE
//                              one in a few
//   TAVIQ_SEARCH_BENCH_KEEP    a folder to keep the generated shelf in (made
//                              there when it holds no BENCH.BKI, else taken
//                              as it is), so that several programs (today's
//                              and an earlier build's) are timed on one shelf
// Counters: hits found, index blocks read.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "platform/message_library.h"
#include "search/search_run.h"

namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
const char kNullDevice[] = "NUL";
#else
const char kNullDevice[] = "/dev/null";
#endif

int env_number(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

std::string env_text(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : fallback;
}

// The bookshelf: books of 14000 lines of ten words, a tenth of them from
// ten common words ("the" among them, so in every book), the rest from
// 4000 words of a pool of 60000 that each book draws; a sentence ends
// every second line, a chapter (ST line and topic) every 200 lines.
struct Bookshelf {
    Bookshelf() {
        if (const char* given = std::getenv("TAVIQ_SEARCH_BENCH_INDEX")) {
            index = given;
            word = env_text("TAVIQ_SEARCH_BENCH_WORD", "the");
            rare = env_text("TAVIQ_SEARCH_BENCH_RARE", word);
            return;
        }
        if (const char* keep = std::getenv("TAVIQ_SEARCH_BENCH_KEEP")) {
            kept = true;
            dir = keep;
            fs::create_directories(dir);
            index = dir + "/BENCH.BKI";
            word = "the";
            rare = own_word;
            fs::current_path(dir);
            if (fs::exists(index)) return;
        } else {
            dir = (fs::temp_directory_path() /
                   ("taviq-search-bench-" + std::to_string(std::random_device{}())))
                      .string();
            fs::create_directories(dir);
        }
        const int books = env_number("TAVIQ_SEARCH_BENCH_BOOKS", 60);
        std::mt19937 rng(7);
        const char* common[] = {"the", "and", "of", "to", "in", "is", "it", "that", "with", "for"};
        auto pool = [](unsigned k) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "w%05u", k);
            return std::string(buf);
        };
        std::string shelf = "BKSTITLE=Search bench\nBKSINDEX=BENCH\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
        for (int b = 1; b <= books; ++b) {
            std::vector<std::string> own;
            for (int k = 0; k < 4000; ++k) own.push_back(pool(rng() % 60000));
            std::string src = ".date 01/02/26\n.time 03:04:05\nCDOCNUM=BENCH-" + std::to_string(b) +
                              "\nCTITLE=Generated book " + std::to_string(b) +
                              "\nCSUBJECT Testing\n";
            for (int l = 0; l < 14000; ++l) {
                if (l % 200 == 0) src += ".topic\nST Chapter " + std::to_string(l / 200 + 1) + "\n";
                for (int w = 0; w < 10; ++w) {
                    src += ' ';
                    src +=
                        rng() % 10 < 3 ? std::string(common[rng() % 10]) : own[rng() % own.size()];
                }
                src += l % 2 ? ".\n" : "\n";
            }
            src += ".lemma " + own[0] + " " + own[1] + "\n";
            const std::string name = "B" + std::to_string(b);
            std::FILE* f = std::fopen((dir + "/" + name + ".BOO").c_str(), "wb");
            const std::string book = bookc::compile_book(src);
            std::fwrite(book.data(), 1, book.size(), f);
            std::fclose(f);
            shelf += "SH BENCH-" + std::to_string(b) + "\nBKNAME=" + name +
                     "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
        }
        std::FILE* f = std::fopen((dir + "/BENCH.BKS").c_str(), "wb");
        std::fwrite(shelf.data(), 1, shelf.size(), f);
        std::fclose(f);
        // The default work storage is too small for the larger shelves.
#ifdef _WIN32
        _putenv_s("KVTVBUFF", "100000");
#else
        setenv("KVTVBUFF", "100000", 1);
#endif
        const std::string taviq = platform::program_directory() + "/Taviq32";
        const std::string command =
            "cd \"" + dir + "\" && \"" + taviq + "\" BENCH.BKS BENCH.BKI TESTBKI > " + kNullDevice;
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "search_bench: the index build failed\n");
        index = dir + "/BENCH.BKI";
        word = "the";
        rare = own_word;
        fs::current_path(dir);  // the books are found in the current folder
    }
    ~Bookshelf() {
        if (!dir.empty() && !kept) {
            fs::current_path(fs::temp_directory_path());
            fs::remove_all(dir);
        }
    }
    std::string dir, index, word, rare;
    bool kept = false;
    std::string own_word = "w00017";
};

const Bookshelf& shelf() {
    static const Bookshelf s;
    return s;
}

void query(benchmark::State& state, const search::Options& o, const std::vector<std::string>& words,
           bool catalog = false) {
    const Bookshelf& s = shelf();
    std::FILE* null = std::fopen(kNullDevice, "w");
    size_t blocks = 0;
    int rc = 0;
    for (auto _ : state) {
        search::Searcher searcher(s.index, o, null, null);
        rc = catalog ? searcher.catalog(words) : searcher.words(words);
        blocks = searcher.blocks_read();
    }
    std::fclose(null);
    state.counters["found"] = rc == 0;
    state.counters["index_blocks_read"] = static_cast<double>(blocks);
}

search::Options counting() {
    search::Options o;
    o.count = true;
    return o;
}

search::Options first(uint64_t n) {
    search::Options o;
    o.max = n;
    return o;
}

void BM_CountWordInEveryBook(benchmark::State& state) {
    query(state, counting(), {shelf().word});
}
void BM_FirstTenSentencesOfWordInEveryBook(benchmark::State& state) {
    query(state, first(10), {shelf().word});
}
void BM_CountTwoWordsInEveryBook(benchmark::State& state) {
    query(state, counting(), {shelf().word, "and"});
}
void BM_CountPrefix(benchmark::State& state) {
    query(state, counting(), {"w0001*"});
}
void BM_EverySentenceOfRareWord(benchmark::State& state) {
    query(state, search::Options{}, {shelf().rare});
}
void BM_CatalogSubject(benchmark::State& state) {
    query(state, first(10), {"testing"}, true);
}
// The queries of the query language (no earlier build answers them).
void BM_FirstTenOfTwoWordsOnOneLine(benchmark::State& state) {
    query(state, first(10), {shelf().word, "and"});
}
void BM_FirstTenOfAPhrase(benchmark::State& state) {
    query(state, first(10), {"\"the and\""});
}
void BM_CountPhrase(benchmark::State& state) {
    query(state, counting(), {"\"the and\""});
}
void BM_CountOrOfTwoCommonWords(benchmark::State& state) {
    query(state, counting(), {shelf().word, "OR", "and"});
}
void BM_CountNot(benchmark::State& state) {
    query(state, counting(), {shelf().word, "-and"});
}
void BM_EverySentenceOfRareWordOrAnother(benchmark::State& state) {
    query(state, search::Options{}, {shelf().rare, "OR", "w00018"});
}

BENCHMARK(BM_CountWordInEveryBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstTenSentencesOfWordInEveryBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountTwoWordsInEveryBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountPrefix)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EverySentenceOfRareWord)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CatalogSubject)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstTenOfTwoWordsOnOneLine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstTenOfAPhrase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountPhrase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountOrOfTwoCommonWords)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountNot)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EverySentenceOfRareWordOrAnother)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
