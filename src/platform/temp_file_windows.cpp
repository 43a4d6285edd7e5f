// Windows: unique files through
// GetTempFileNameA, which creates the file itself under a name no other
// file has; MoveFileExA replaces a file that exists.
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace platform {

std::optional<TempFile> create_temp_file(const std::string& directory, const std::string&,
                                         std::string& attempted, const char* mode) {
    const std::string dir = directory.empty() ? std::string(".") : native_path(directory);
    attempted = dir + (is_dir_separator(dir.back()) ? "" : "\\") + "KVT????.TMP";

    if (faults::fails(faults::Op::create, attempted)) return std::nullopt;
    char name[MAX_PATH + 1] = {};
    if (GetTempFileNameA(dir.c_str(), "KVT", 0, name) == 0) return std::nullopt;
    std::FILE* file = std::fopen(name, mode);
    if (!file) {
        DeleteFileA(name);
        return std::nullopt;
    }
    faults::note_stream(file, name, true);
    return TempFile{file, name};
}

bool sync_file(std::FILE* file) {
    // Two steps that fail apart: the stream's buffer, then the system's.
    if (file_flush(file) != 0) return false;
    if (faults::fails(faults::Op::flush, faults::name_of(file))) return false;
    return _commit(_fileno(file)) == 0;
}

bool replace_file(const std::string& from, const std::string& to) {
    if (faults::fails(faults::Op::rename, from)) return false;
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    errno = EACCES;
    return false;
}

}  // namespace platform
