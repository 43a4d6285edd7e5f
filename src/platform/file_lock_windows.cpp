// Windows: run locks as lock files opened
// without sharing and with delete-on-close (file_lock.h).
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/file_lock.h"
#include "platform/paths.h"

namespace platform {

namespace {

// The errno for a failed CreateFileA, so that the failure is described
// as the system describes any other failed file call.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            return EIO;
    }
}

bool is_file(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

FileLock::Outcome FileLock::take(const std::string& name) {
    release();
    const std::string path = native_path(name);
    const HANDLE h =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A lock file whose holder is just closing it (its removal pending)
        // refuses access rather than sharing.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            (error == ERROR_ACCESS_DENIED && is_file(path)))
            return Outcome::busy;
        errno = errno_of(error);
        return Outcome::failed;
    }
    name_ = path;
    handle_ = reinterpret_cast<intptr_t>(h);
    return Outcome::taken;
}

void FileLock::release() {
    if (handle_ == kNone) return;
    CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the file goes with it
    handle_ = kNone;
    name_.clear();
}

}  // namespace platform
