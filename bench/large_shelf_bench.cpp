// Whole builds of bookshelves of thousands of small books (the
// generated libraries of manuals of tests/driver/generated_shelf.h: document
// numbers, titles, authors, subjects, books in deep directories), each run
// as its own Taviq32 process so that its wall time and peak resident memory
// are its own.
//
// The catalog of every shelf is read back completely by the index
// inspector's reader (every book's records and document number) after its
// first build.
//
// Goals: the time per book stays about the same from 1000 to 5000 books (no
// step that grows with the square of the shelf), and the peak memory stays
// within a few megabytes of the work storage size (KVTVBUFF, 24000 KB by
// default): the book buffer pool grows with the addendum table only.
//
// Run by hand: large_shelf_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "driver/generated_shelf.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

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

struct Run {
    int rc = -1;
    double seconds = 0;
    long peak_kb = 0;
};

#ifndef _WIN32
// Runs `work` in a child process and returns its exit code.  Generating and
// reading back run there, so that this process stays small: a child's peak
// memory counts what it had from its parent when it started.
int in_child(const std::function<bool()>& work) {
    const pid_t pid = fork();
    if (pid == 0) _exit(work() ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the Taviq32 next to this program in `dir` over SHELF.BKS.
Run run_build(const std::string& dir) {
    const std::string program =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "Taviq32").string();
    timeval start{}, end{};
    gettimeofday(&start, nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execl(program.c_str(), "Taviq32", "SHELF.BKS", "SHELF.BKI", "KVTWORK=.", "TESTBKI",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    Run r;
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        gettimeofday(&end, nullptr);
        r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.seconds = static_cast<double>(end.tv_sec - start.tv_sec) +
                    static_cast<double>(end.tv_usec - start.tv_usec) / 1e6;
        r.peak_kb = usage.ru_maxrss;
    }
    return r;
}
#endif

void BM_WholeBuild(benchmark::State& state) {
#ifdef _WIN32
    state.SkipWithError("runs Taviq32 as a POSIX child process");
#else
    const int books = static_cast<int>(state.range(0));
    ShelfDir dir;
    const std::string shelf = dir.path + "/SHELF.BKS";
    const std::string original = dir.path + "/SHELF.ORIGINAL";
    if (in_child([&] {
            genshelf::write_shelf(dir.path, genshelf::make_books(books, 2026));
            std::filesystem::copy_file(shelf, original);
            return true;
        }) != 0) {
        state.SkipWithError("the shelf could not be written");
        return;
    }
    long peak = 0;
    double seconds = 0;
    bool checked = false;
    for (auto _ : state) {
        // Every run starts from the bookshelf as written: a run rewrites it.
        std::filesystem::copy_file(original, shelf,
                                   std::filesystem::copy_options::overwrite_existing);
        const Run r = run_build(dir.path);
        if (r.rc != 0) {
            state.SkipWithError("the build failed");
            break;
        }
        state.SetIterationTime(r.seconds);
        seconds += r.seconds;
        peak = std::max(peak, r.peak_kb);
        if (!checked) {
            // The whole catalog read back: every book's records and
            // document number.
            const int wrong = in_child([&] {
                const std::vector<std::string> problems =
                    genshelf::read_back(dir.path + "/SHELF.BKI", genshelf::make_books(books, 2026));
                for (const std::string& p : problems) std::fprintf(stderr, "%s\n", p.c_str());
                return problems.empty();
            });
            if (wrong != 0) {
                state.SkipWithError("the index does not read back");
                break;
            }
            checked = true;
        }
    }
    state.counters["books"] = books;
    state.counters["peak_rss_kb"] = static_cast<double>(peak);
    if (state.iterations() > 0) {
        state.counters["ms_per_book"] =
            seconds * 1000.0 / static_cast<double>(state.iterations()) / books;
    }
#endif
}
BENCHMARK(BM_WholeBuild)
    ->Arg(1000)
    ->Arg(5000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
