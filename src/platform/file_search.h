// Finding files: along a ";"-separated list of directories, along the
// platform's standard search order, and (on POSIX) despite differences in
// letter case between a name written in a bookshelf and the file on disk.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Looks `relative_name` (which may begin with a qualifier directory, written
// with "\" or "/") up in each directory of `path_list` in turn and returns
// the full path of the first match, or nothing.
std::optional<std::string> search_path_list(const std::string& path_list,
                                            const std::string& relative_name);

// Looks `name` up along the platform's standard search order (the
// program's directory, the current directory, then the system's own
// directories and PATH) and returns the full path of the first match.
std::optional<std::string> search_standard_order(const std::string& name);

// The name under which the file `name` exists: `name` with its directory
// separators written the platform's way and, on POSIX, each component
// matched without regard to letter case when the exact spelling does not
// exist.  Returns the converted name unchanged when nothing matches.
std::string find_existing_case(const std::string& name);

}  // namespace platform
