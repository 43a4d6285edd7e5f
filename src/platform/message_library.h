// The message library file KVT.DLL: open it by name as
// data and fetch numbered texts from it.
#pragma once

#include <string>

namespace platform {

struct MessageLibrary;  // opaque: a loaded library

// Opens the library file `file_name` as data.  A bare name is looked for
// in the program's own directory first, then (POSIX) where an installation
// puts it relative to the program (../share/taviq32 beside the program's
// bin folder) and in the current directory, or (Windows) along the
// system's search order for libraries; a name with a directory part is
// opened as given.  Returns nullptr when the
// file is missing, is no regular file, or is not a well-formed message
// library.
MessageLibrary* open_message_library(const char* file_name);

// Copies text `id` into `buf` (at most buf_size - 1 characters and a
// terminator) and returns the number of characters stored: 0, with an empty
// text in `buf`, when `lib` is null or holds no text under `id`.
int load_message(MessageLibrary* lib, unsigned id, char* buf, int buf_size);

void close_message_library(MessageLibrary* lib);

// Where open_message_library looks for `file_name`, in its order, as text
// for a person: full names separated by ", then ".
std::string message_library_search_text(const char* file_name);

// Directory holding the running program, without a trailing separator;
// empty when it cannot be determined.
std::string program_directory();

}  // namespace platform
