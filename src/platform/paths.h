// Directory separators and file names as the platform sees them.
//
// Names taken from bookshelves and command lines use "\" between
// directories, as written on the system the bookshelves come from.  On
// POSIX both "\" and "/" separate directories, and the separator this
// system appends is "/"; on Windows it appends "\".
#pragma once

#include <string>

namespace platform {

#ifdef _WIN32
inline constexpr char kDirSeparator = '\\';
#else
inline constexpr char kDirSeparator = '/';
#endif

inline bool is_dir_separator(char c) { return c == '\\' || c == '/'; }

// Position of the last directory separator in `name`, or npos.
inline std::string::size_type last_separator(const std::string& name) {
    return name.find_last_of("\\/");
}

// `name` with every directory separator written the platform's way.
inline std::string native_path(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        if (is_dir_separator(c)) c = kDirSeparator;
    }
    return out;
}

}  // namespace platform
