// KVTBIMAI — the locks one run holds.
#include "driver/run_locks.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "platform/paths.h"

namespace {

constexpr const char* kLockSuffix = ".LCK";

// Takes `lock` on `lock_file`, which protects `what` (a `kind`); ends the
// run with `busy_code` when another run holds it, with `failed_code` when it
// cannot be made.
void take(platform::FileLock& lock, const std::string& lock_file, const std::string& what,
          const char* kind, int32_t busy_code, int32_t failed_code) {
    switch (lock.take(lock_file)) {
        case platform::FileLock::Outcome::taken:
            return;
        case platform::FileLock::Outcome::busy:
            report_file_busy(what, kind);
            SC_error(busy_code, what.c_str());
        case platform::FileLock::Outcome::failed:
            // Said of what the lock protects: its folder is what the system
            // refused (missing, read-only, full, ...).
            report_file_failure(what, errno);
            SC_error(failed_code, lock_file.c_str());
    }
}

}  // namespace

std::string work_directory_lock_name(const std::string& wq) {
    std::string dir = platform::native_path(wq);
    if (!dir.empty() && !platform::is_dir_separator(dir.back())) dir += platform::kDirSeparator;
    return dir + "EXJTMP" + kLockSuffix;
}

void RunLocks::lock_work_directory(const std::string& wq) {
    take(work_, work_directory_lock_name(wq), wq.empty() ? std::string(".") : wq, "work directory",
         err::RunWorkLock, err::RunWorkLock);
}

void RunLocks::lock_bookshelf(const std::string& shelf) {
    take(shelf_, shelf + kLockSuffix, shelf, "bookshelf", err::RunBookshelfBusy,
         err::RunBookshelfFolder);
}

void RunLocks::lock_index(const std::string& index) {
    take(index_, index + kLockSuffix, index, "index", err::RunIndexLock, err::RunIndexLock);
}
