// The file operations of a run.
//
// Every file the program reads or writes during a run (bookshelf, books,
// index, work files, timing log) goes through these functions, which do what
// the standard library's functions of the same purpose do (same arguments,
// same results, errno set on failure).  Together with the other file
// functions of this layer (regular_file.h, temp_file.h, file_search.h) they
// are the only place where the program touches the file system, so that a
// test can make any one of them fail the way a disk does (file_faults.h).
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace platform {

// std::fopen.  A mode beginning with "w" or "a" creates the file.
std::FILE* file_open(const std::string& name, const char* mode);

// std::fread and std::fwrite: the number of whole items moved.
size_t file_read(void* buffer, size_t size, size_t count, std::FILE* file);
size_t file_write(const void* data, size_t size, size_t count, std::FILE* file);

// std::getc and std::fgets.
int file_getc(std::FILE* file);
char* file_gets(char* buffer, int size, std::FILE* file);

// std::fseek, std::ftell, std::fflush.
int file_seek(std::FILE* file, long offset, int origin);
long file_tell(std::FILE* file);
int file_flush(std::FILE* file);

// std::fclose: the stream is gone whatever the result; EOF when what was
// written may not have reached the file.
int file_close(std::FILE* file);

// A stream closed with file_close when it goes, also when a run ends early.
struct FileCloser {
    void operator()(std::FILE* file) const;
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// The name a stream of this layer was opened under, for telling the user
// which file failed; "" for a stream this layer did not open.
std::string stream_name(std::FILE* file);
// Makes stream_name give `name` for `file` from now on (a file written
// under a temporary name is reported under the name it is written for).
void set_stream_name(std::FILE* file, const std::string& name);

// std::ferror, std::feof, std::clearerr.
bool file_error(std::FILE* file);
bool file_eof(std::FILE* file);
void file_clear_error(std::FILE* file);

// Turns the stream's buffering off, so that every write goes to the file
// at once (std::setvbuf with _IONBF).
void file_unbuffered(std::FILE* file);

// std::rename and std::remove: 0, or -1 with errno set.
int file_rename(const std::string& from, const std::string& to);
int file_remove(const std::string& name);

// True when `name` names nothing at all (not even a dangling link or a
// directory), so that a file may be created or renamed to it.  False when
// something exists under it, and also when the system cannot tell: a name
// whose state is unknown is never taken as free.
bool name_is_free(const std::string& name);

}  // namespace platform
