// KVTBIMAI platform binding: a new file under a unique name, created
// exclusively (no other file of that name can exist or be taken over), and
// forcing a written file out to the disk.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace platform {

struct TempFile {
    std::FILE* file = nullptr;  // open for binary writing
    std::string name;           // directory + the unique name
};

// Creates a new, empty file with a unique name in `directory` ("" for the
// current directory, otherwise a directory name, with or without a trailing
// separator) and opens it for binary writing.  Where the platform has file
// permissions, the new file gets those of `permissions_of` when that file
// exists.  Returns nothing when the file cannot be created; `attempted` then
// holds the name pattern that was tried.
std::optional<TempFile> create_temp_file(const std::string& directory,
                                         const std::string& permissions_of, std::string& attempted);

// Flushes `file` and asks the system to put its data on the disk.  Returns
// false when either fails.
bool sync_file(std::FILE* file);

}  // namespace platform
