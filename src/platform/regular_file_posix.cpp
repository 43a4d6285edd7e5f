// POSIX: a file is opened without waiting
// (O_NONBLOCK, so that a named pipe without a writer does not hold the open
// up), checked to be a regular file on the open descriptor itself (no other
// file can take its place between the check and the read), then switched
// back to ordinary blocking reads and handed to stdio.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/file_faults.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

// The error a refused name leaves in errno.
int refusal_errno(mode_t mode) {
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

}  // namespace

std::FILE* open_regular_file_uncounted(const std::string& name, const char* mode) {
    // A quick look first: anything but a regular file is not even opened
    // (opening some devices has effects of its own).
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return nullptr;
    if (!S_ISREG(st.st_mode)) {
        errno = refusal_errno(st.st_mode);
        return nullptr;
    }
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // The name may have been given to another file in the meantime: what
    // counts is the file actually opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int e = refusal_errno(st.st_mode);
        ::close(fd);
        errno = e;
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd, mode);
    if (!file) {
        const int e = errno;
        ::close(fd);
        errno = e;
    }
    return file;
}

std::FILE* open_regular_file(const std::string& name, const char* mode) {
    if (faults::fails(faults::Op::open, name)) return nullptr;
    std::FILE* file = open_regular_file_uncounted(name, mode);
    if (file) faults::note_stream(file, name, false);
    return file;
}

}  // namespace platform
