// KVTBKLST platform binding (Windows): finding book, index and bookshelf
// files with the system's own search.  The file system ignores letter case,
// so a name is used as written, with its separators made "\".
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file_search.h"
#include "platform/paths.h"

namespace platform {

namespace {

// SearchPathA along `path` (nullptr: the system's standard order), with a
// result buffer that grows to whatever length the found path needs.
std::optional<std::string> search_with(const char* path, const std::string& name) {
    if (name.empty()) return std::nullopt;
    const std::string native = native_path(name);
    std::vector<char> buffer(MAX_PATH + 1);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n = SearchPathA(path, native.c_str(), nullptr,
                                    static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
        if (n == 0) return std::nullopt;
        if (n < buffer.size()) return std::string(buffer.data(), n);
        buffer.resize(static_cast<size_t>(n) + 1);  // n: the size needed, terminator included
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> search_path_list(const std::string& path_list,
                                            const std::string& relative_name) {
    if (path_list.empty()) return std::nullopt;
    return search_with(path_list.c_str(), relative_name);
}

std::optional<std::string> search_standard_order(const std::string& name) {
    return search_with(nullptr, name);
}

std::string find_existing_case(const std::string& name) {
    return native_path(name);
}

}  // namespace platform
