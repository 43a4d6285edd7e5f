// KVTGLOBL — state that a module keeps for each thread.
//
// A module whose state must be per thread (the book access library and work
// storage, for the threads that read books ahead of the build) keeps what
// needs a destructor on the heap, reached through a plain thread-local
// pointer: no thread-local object of the program has a destructor of its
// own to run when its thread ends, which not every platform's thread-local
// storage runs reliably (MinGW's frees the storage first).  A thread that
// ends before the process gives its state back with release_thread_state();
// the program's own thread keeps its state to the end, still reachable.
#pragma once

namespace kvt {

using ThreadRelease = void (*)();

// Notes `release` to be called by this thread's release_thread_state().
void on_thread_release(ThreadRelease release);

// Calls what this thread noted, the latest first, and forgets it.
void release_thread_state();

// This thread's `T`, made on first use.  `Tag` tells apart two states of one
// type.
template <class T, class Tag = T>
struct ThreadStateOf {
    static inline thread_local constinit T* state = nullptr;

    [[gnu::noinline]] static T& make() {
        state = new T();
        on_thread_release([] {
            delete state;
            state = nullptr;
        });
        return *state;
    }
};

template <class T, class Tag = T>
inline T& thread_state() {
    T* state = ThreadStateOf<T, Tag>::state;
    return state ? *state : ThreadStateOf<T, Tag>::make();
}

}  // namespace kvt
