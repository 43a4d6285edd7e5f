// The one thread on which taviq-serve calls the search library.  The book
// access library keeps its state (its buffer pools, the open book) per
// thread, so a pool made on one worker is unknown to the next: every call
// that may read a book -- making the search index, a query's making,
// evaluation, pages and destruction, the reading of a sentence -- runs here,
// one at a time, and the worker that asked waits for its answer.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "core/thread_state.h"

namespace serve {

class BookThread {
   public:
    BookThread() : thread_([this] { loop(); }) {}
    ~BookThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    BookThread(const BookThread&) = delete;
    BookThread& operator=(const BookThread&) = delete;

    // Runs `f` on the book thread and gives back what it returns or throws.
    template <class F>
    std::invoke_result_t<F&> run(F&& f) {
        std::packaged_task<std::invoke_result_t<F&>()> task(std::ref(f));
        auto answer = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.emplace_back([&task] { task(); });
        }
        wake_.notify_one();
        return answer.get();  // `task` lives until its answer is here
    }

   private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {  // stopping, nothing left to run
                lock.unlock();
                kvt::release_thread_state();  // the book access library's state of this thread
                return;
            }
            std::function<void()> next = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            next();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

}  // namespace serve
