// KVTGLOBL — state kept for each thread: what a thread gives back when it ends.
#include "core/thread_state.h"

#include <cstdlib>

namespace kvt {

namespace {

constexpr int kMostReleases = 32;
thread_local constinit ThreadRelease releases[kMostReleases] = {};
thread_local constinit int noted = 0;

}  // namespace

void on_thread_release(ThreadRelease release) {
    if (noted == kMostReleases) std::abort();  // more modules than the program has
    releases[noted++] = release;
}

void release_thread_state() {
    while (noted > 0) releases[--noted]();
}

}  // namespace kvt
