// Reading large bookshelves: the time taken must grow with the
// size of the file, not with its square.  Two shapes: BKNAME= lines without
// any SH record and without BKFLAG= (each book's searches for its flag, its
// date and its qualifier would run to the end of the file or back to its
// start), and ordinary groups of four records.  The sizes double from one
// run to the next, so the times must roughly double too.
//
// Run by hand: bookshelf_list_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/messages.h"
#include "core/switches.h"
#include "bookshelf/bookshelf_list.h"

namespace {

// A folder of its own, removed at the end.
struct ShelfDir {
    ShelfDir() {
        const std::string name = "taviq-bench-" + std::to_string(std::random_device{}());
        path = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::create_directories(path);
    }
    ~ShelfDir() { std::filesystem::remove_all(path); }
    std::string path;
};

std::string write_shelf(const ShelfDir& dir, const std::string& content) {
    const std::string name = dir.path + "/bench.BKS";
    std::ofstream(name, std::ios::binary) << content;
    return name;
}

void read_shelf(benchmark::State& state, const std::string& content, int64_t books) {
    ShelfDir dir;
    const std::string name = write_shelf(dir, content);
    reset_switches();
    for (auto _ : state) {
        int32_t nfiles = 0, indexed = 0;
        std::string bksname = name, wq, outbki;
        const BookList list = booklist(nfiles, indexed, bksname, "", wq, outbki);
        if (nfiles != books + 2) state.SkipWithError("unexpected number of books");
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(content.size()));
    state.counters["books"] = static_cast<double>(books);
}

// BKNAME= lines only, and one date at the very end that every book takes.
void BM_NamesWithoutGroups(benchmark::State& state) {
    const int64_t books = state.range(0);
    std::string shelf = "BKSTITLE=Names only\n";
    for (int64_t i = 0; i < books; ++i) shelf += "BKNAME=BOOK" + std::to_string(i) + "\n";
    shelf += "BKDATETIME=01/02/03 04:05:06\n";
    read_shelf(state, shelf, books);
}

// Groups of SH, BKNAME=, BKDATETIME= and BKFLAG=; every second book selected.
void BM_Groups(benchmark::State& state) {
    const int64_t books = state.range(0);
    std::string shelf = "BKSTITLE=Groups\nBKSINDEX=BENCH\nBKSDEFQUAL=BOOKS\n";
    for (int64_t i = 0; i < books; ++i) {
        shelf += "SH " + std::to_string(i) + "\nBKNAME=BOOK" + std::to_string(i) +
                 "\nBKDATETIME=01/02/03 04:05:06\nBKFLAG=" + (i % 2 ? "I" : "N") + "\n";
    }
    read_shelf(state, shelf, books);
}

BENCHMARK(BM_NamesWithoutGroups)->RangeMultiplier(2)->Range(5000, 80000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Groups)->RangeMultiplier(2)->Range(5000, 80000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
