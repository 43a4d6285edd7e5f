// POSIX: run locks through flock() on a lock
// file that the holder removes before it lets go (file_lock.h).
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_lock.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Tries to get a lock that is being handed from one holder to the next.
constexpr int kAttempts = 100;

// True when `fd` is the file that `path` names now.
bool still_named(int fd, const std::string& path) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

FileLock::Outcome FileLock::take(const std::string& name) {
    release();
    const std::string path = native_path(name);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Read access is all flock() needs, so a lock file left by another
        // user's killed run can still be taken over.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0) return Outcome::failed;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            ::close(fd);
            errno = e;
            return e == EWOULDBLOCK ? Outcome::busy : Outcome::failed;
        }
        // The run that held it may have removed the file between our open
        // and our lock; a lock on a file without a name protects nothing.
        if (still_named(fd, path)) {
            name_ = path;
            handle_ = fd;
            return Outcome::taken;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return Outcome::failed;
}

void FileLock::release() {
    if (handle_ == kNone) return;
    // Removed while still locked: a run that opened it meanwhile finds it
    // nameless once it gets the lock, and makes a new one.
    ::unlink(name_.c_str());
    ::close(static_cast<int>(handle_));
    handle_ = kNone;
    name_.clear();
}

}  // namespace platform
