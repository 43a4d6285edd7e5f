// POSIX: unique files through mkstemp; rename
// replaces a file in one step.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace platform {

std::optional<TempFile> create_temp_file(const std::string& directory,
                                         const std::string& permissions_of, std::string& attempted,
                                         const char* mode) {
    std::string pattern = native_path(directory);
    if (!pattern.empty() && pattern.back() != '/') pattern.push_back('/');
    pattern += "KVTXXXXXX";
    attempted = pattern;
    if (faults::fails(faults::Op::create, pattern)) return std::nullopt;

    const int fd = mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;

    // mkstemp makes the file readable by its owner only; the file is to
    // replace `permissions_of`, so it takes that file's permissions, or
    // else those a plain create would have given.
    struct stat st;
    if (!permissions_of.empty() && stat(native_path(permissions_of).c_str(), &st) == 0) {
        fchmod(fd, st.st_mode & 07777);
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }

    std::FILE* file = fdopen(fd, mode);
    if (!file) {
        close(fd);
        unlink(pattern.c_str());
        return std::nullopt;
    }
    faults::note_stream(file, pattern, true);
    return TempFile{file, pattern};
}

bool sync_file(std::FILE* file) {
    // Two steps that fail apart: the stream's buffer, then the system's.
    if (file_flush(file) != 0) return false;
    if (faults::fails(faults::Op::flush, faults::name_of(file))) return false;
    return fsync(fileno(file)) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    if (faults::fails(faults::Op::rename, from)) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace platform
