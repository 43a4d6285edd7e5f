// A new file under a unique name, created
// exclusively (no other file of that name can exist or be taken over),
// forcing a written file out to the disk, and putting a finished file in
// place of another.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace platform {

struct TempFile {
    std::FILE* file = nullptr;  // open in binary mode, as asked
    std::string name;           // directory + the unique name
};

// Creates a new, empty file with a unique name in `directory` ("" for the
// current directory, otherwise a directory name, with or without a trailing
// separator) and opens it with `mode` ("wb" for writing, "w+b" for reading
// and writing).  Where the platform has file permissions, the new file gets
// those of `permissions_of` when that file exists.  Returns nothing when the
// file cannot be created; `attempted` then holds the name pattern that was
// tried.
std::optional<TempFile> create_temp_file(const std::string& directory,
                                         const std::string& permissions_of, std::string& attempted,
                                         const char* mode = "wb");

// Flushes `file` and asks the system to put its data on the disk.  Returns
// false when either fails.
bool sync_file(std::FILE* file);

// Renames the closed file `from` to `to`, replacing a file `to` that
// exists; `to` is never left missing or half written.  False (errno set)
// when the rename fails: both files are then as they were.
bool replace_file(const std::string& from, const std::string& to);

}  // namespace platform
