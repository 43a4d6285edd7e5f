// Windows: finding book, index and bookshelf
// files with the system's own search, SearchPathA.  The file system ignores
// letter case, so a name is used as written, with its separators made "\".
// A directory that bears the name is no match: the search goes on to the
// next directory of a path list (SearchPathA alone would stop at it).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_search.h"
#include "platform/paths.h"

namespace platform {

namespace {

bool is_directory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// SearchPathA along `path` (nullptr: the system's standard order) for the
// native name `name`, with a result buffer that grows to whatever length the
// found path needs.
std::optional<std::string> search_with(const char* path, const std::string& name) {
    std::vector<char> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = SearchPathA(path, name.c_str(), nullptr, static_cast<DWORD>(buffer.size()),
                                    buffer.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) {
            std::string found(buffer.data(), n);
            if (is_directory(found)) return std::nullopt;
            return found;
        }
        buffer.resize(static_cast<size_t>(n) + 1);  // n: the size needed, terminator included
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> search_path_list(const std::string& path_list,
                                            const std::string& relative_name) {
    if (faults::fails(faults::Op::search, relative_name)) return std::nullopt;
    if (relative_name.empty()) return std::nullopt;
    const std::string name = native_path(relative_name);
    std::string::size_type begin = 0;
    while (begin <= path_list.size()) {
        std::string::size_type end = path_list.find(';', begin);
        if (end == std::string::npos) end = path_list.size();
        const std::string directory = path_list.substr(begin, end - begin);
        if (!directory.empty()) {
            if (auto found = search_with(native_path(directory).c_str(), name)) return found;
        }
        begin = end + 1;
    }
    return std::nullopt;
}

std::optional<std::string> search_standard_order(const std::string& name) {
    if (faults::fails(faults::Op::search, name)) return std::nullopt;
    if (name.empty()) return std::nullopt;
    return search_with(nullptr, native_path(name));
}

std::string find_existing_case(const std::string& name) {
    return native_path(name);
}

}  // namespace platform
