// The input count and private folders of the fuzz targets (fuzz_support.h).
#include "fuzz_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

namespace fuzzsupport {

namespace {

// The count of this process: in the mapped file, or in memory only.
uint64_t* open_counter() {
    static uint64_t in_memory = 0;
    const char* dir = std::getenv("TAVIQ_FUZZ_COUNT_DIR");
    // Without a folder the count still runs, but in a static that ends with the process.
    if (!dir || !*dir) return &in_memory;
    const std::string name = std::string(dir) + "/" + std::to_string(getpid()) + ".count";
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The file must have its 8 bytes before it is mapped: touching a page wholly past the end of a
    // file raises SIGBUS. The new bytes read as zero, so the count starts at 0.
    if (fd < 0 || ftruncate(fd, sizeof(uint64_t)) != 0) {
        std::fprintf(stderr, "cannot keep the input count in %s\n", name.c_str());
        std::abort();
    }
    void* p = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor, so closing it here does not end the count.
    close(fd);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "cannot map the input count %s\n", name.c_str());
        std::abort();
    }
    return static_cast<uint64_t*>(p);
}

std::vector<std::string>& private_dirs() {
    static std::vector<std::string> dirs;
    return dirs;
}

void remove_private_dirs() {
    for (const std::string& d : private_dirs()) {
        // With an error code, a folder that cannot be removed does not throw and the others still
        // get their turn.
        std::error_code ec;
        std::filesystem::remove_all(d, ec);
    }
}

}  // namespace

void count_input() {
    // The counter is opened on the first call only; later calls just increment through the
    // pointer.
    static uint64_t* const counter = open_counter();
    ++*counter;
}

std::string make_private_dir(const char* name) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + ".XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::fprintf(stderr, "cannot make a folder %s\n", templ.c_str());
        std::abort();
    }
    // Calling private_dirs() first constructs the vector before the handler is registered. Exit
    // runs these in reverse order, so the handler still finds the vector alive.
    if (private_dirs().empty()) std::atexit(remove_private_dirs);
    private_dirs().push_back(templ);
    return templ;
}

bool keep_difference(const std::string& what, const uint8_t* data, size_t size) {
    const char* dir = std::getenv("TAVIQ_FUZZ_DIFFERENCES");
    if (!dir || !*dir) return false;
    // The kind: the description without the quoted words it names.
    std::string kind;
    bool quoted = false;
    for (char c : what) {
        // Each quote flips the state and is dropped itself: both 'word "ab" lost' and 'word "cd"
        // lost' give the kind 'word  lost'.
        if (c == '"') quoted = !quoted;
        else if (!quoted) kind += c;
    }
    static std::map<std::string, int> kept;
    // The counts last as long as the process. From the fourth input of a kind on, nothing is
    // written, yet true lets fuzzing go on.
    if (kept[kind]++ >= 3) return true;
    char name[64];
    std::snprintf(name, sizeof name, "difference-%08zx-%016zx", std::hash<std::string>{}(kind) & 0xFFFFFFFFu,
                  std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)));
    const std::string base = std::string(dir) + "/" + name;
    if (std::FILE* f = std::fopen(base.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    if (std::FILE* f = std::fopen((base + ".txt").c_str(), "w")) {
        std::fprintf(f, "%s\n", what.c_str());
        std::fclose(f);
    }
    return true;
}

void Outcomes::add(const std::string& outcome) {
    ++counts_[outcome];
    // Totals are never reset, so the report at 20000 includes the first 10000.
    if (++inputs_ % 10000 != 0) return;
    std::fprintf(stderr, "outcomes of %llu inputs:", static_cast<unsigned long long>(inputs_));
    for (const auto& [m, n] : counts_)
        std::fprintf(stderr, " %s %llu", m.c_str(), static_cast<unsigned long long>(n));
    std::fprintf(stderr, "\n");
}

}  // namespace fuzzsupport
