// Opening a file for reading only when it is a
// regular file.
//
// Bookshelves, books, index files named by a bookshelf, the message library
// and book sources are read as files of known length.  A name that leads to
// anything else (a directory, a named pipe, a terminal or another device,
// also through a symbolic link) is treated as a file that cannot be opened:
// reading a pipe could block for ever, and a device such as an endless
// source of zero bytes would be read without end.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

// Opens `name` for reading when it names a regular file.  `mode` is "r" or
// "rb" as for std::fopen.  Returns nullptr when the file does not exist,
// cannot be opened, or is not a regular file (errno: the system's reason;
// EISDIR for a folder, EINVAL for any other file that is not regular).
// Opening never waits: a named pipe without a writer is refused at once.
std::FILE* open_regular_file(const std::string& name, const char* mode);

// The same, for a file that is not one of a run's files (the message
// library): it is left out of the counted file operations (file_faults.h),
// since a library that cannot be read has an outcome of its own.
std::FILE* open_regular_file_uncounted(const std::string& name, const char* mode);

}  // namespace platform
