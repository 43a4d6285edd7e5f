// Windows: the file is opened with CreateFileA
// (which never waits: a pipe that is busy or has no server fails at once),
// and kept only when the handle is a disk file that is not a directory;
// consoles, printers, NUL and the other character devices, as well as
// pipes, are refused.  The handle is then handed to the C runtime and to
// stdio in the mode asked for.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_faults.h"
#include "platform/regular_file.h"

namespace platform {

namespace {

// The errno for a failed CreateFileA of `name`, as regular_file.h gives it.
int open_errno(const std::string& name, DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED: {
        // A folder cannot be opened as a file at all.
        const DWORD attributes = GetFileAttributesA(name.c_str());
        const bool folder =
            attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        return folder ? EISDIR : EACCES;
    }
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_PIPE_BUSY: return EINVAL;  // a pipe: no regular file
    default: return EIO;
    }
}

}  // namespace

std::FILE* open_regular_file_uncounted(const std::string& name, const char* mode) {
    const bool binary = std::strchr(mode, 'b') != nullptr;
    // Sharing as a plain fopen for reading would (others may read and
    // write), and deletion too: a reader never stops a run from renaming or
    // replacing the file (a bookshelf being updated, an index being
    // installed); it goes on reading what it opened.
    const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = open_errno(name, GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(h);
        errno = EINVAL;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h),
                                   _O_RDONLY | (binary ? _O_BINARY : _O_TEXT));
    if (fd == -1) {
        CloseHandle(h);
        return nullptr;
    }
    // From here on the descriptor owns the handle: closing it closes both.
    std::FILE* file = _fdopen(fd, binary ? "rb" : "r");
    if (!file) _close(fd);
    return file;
}

std::FILE* open_regular_file(const std::string& name, const char* mode) {
    if (faults::fails(faults::Op::open, name)) return nullptr;
    std::FILE* file = open_regular_file_uncounted(name, mode);
    if (file) faults::note_stream(file, name, false);
    return file;
}

}  // namespace platform
