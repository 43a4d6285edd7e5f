// POSIX: finding book, index and bookshelf files.
//
// Bookshelves are written on systems where "\" separates directories and
// letter case does not matter.  Here both "\" and "/" separate directories,
// "/" is what gets appended, and a name component that does not exist with
// its exact spelling is matched without regard to (ASCII) letter case
// against the entries of its directory.  When several entries match, the
// one that sorts first by byte value wins, so the choice never depends on
// the order in which the directory happens to list them.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_search.h"
#include "platform/message_library.h"
#include "platform/paths.h"

namespace platform {

namespace {

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == '\0' || ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return b[i] == '\0';
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// The entry of `directory` ("" for the current one) whose name equals
// `component` without regard to letter case, or nothing.
std::optional<std::string> match_entry(const std::string& directory, const std::string& component) {
    DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        if (equal_ignoring_case(component, entry->d_name)) {
            if (!best || *best > entry->d_name) best = entry->d_name;
        }
    }
    closedir(dir);
    return best;
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (is_dir_separator(directory.back())) return directory + name;
    return directory + kDirSeparator + name;
}

// find_existing_case without counting a search of its own (file_faults.h).
std::string resolve_case(const std::string& name);

// The full path of an existing file: absolute, with "." and ".." steps and
// doubled separators taken out.
std::string full_path(const std::string& found) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(found, ec);
    if (ec) p = found;
    return p.lexically_normal().string();
}

// First directory of `directories` that holds `name` (any letter case).
std::optional<std::string> search_directories(const std::vector<std::string>& directories,
                                              const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (is_dir_separator(name.front())) {
        const std::string resolved = resolve_case(name);
        if (is_regular_file(resolved)) return full_path(resolved);
        return std::nullopt;
    }
    for (const std::string& dir : directories) {
        const std::string resolved = resolve_case(join(native_path(dir), name));
        if (is_regular_file(resolved)) return full_path(resolved);
    }
    return std::nullopt;
}

std::vector<std::string> split(const std::string& list, char separator, bool keep_empty) {
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;) {
        const std::string::size_type end = list.find(separator, begin);
        std::string part =
            list.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        if (!part.empty() || keep_empty) parts.push_back(std::move(part));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    return parts;
}

std::string resolve_case(const std::string& name) {
    const std::string native = native_path(name);
    if (native.empty() || exists(native)) return native;

    std::string built;  // the part resolved so far, ending in "/" when not empty
    std::string::size_type begin = 0;
    if (native.front() == '/') {
        built = "/";
        begin = 1;
    }
    while (begin <= native.size()) {
        std::string::size_type end = native.find('/', begin);
        const bool last = end == std::string::npos;
        if (last) end = native.size();
        const std::string component = native.substr(begin, end - begin);
        if (component.empty() || component == "." || component == ".." ||
            exists(built + component)) {
            built += component;
        } else {
            const std::optional<std::string> match = match_entry(built, component);
            if (!match) return native;
            built += *match;
        }
        if (last) break;
        built += '/';
        begin = end + 1;
    }
    return built;
}

}  // namespace

// A failing look-up finds nothing: the name is used as it was given.
std::string find_existing_case(const std::string& name) {
    if (faults::fails(faults::Op::search, name)) return native_path(name);
    return resolve_case(name);
}

std::optional<std::string> search_path_list(const std::string& path_list,
                                            const std::string& relative_name) {
    if (faults::fails(faults::Op::search, relative_name)) return std::nullopt;
    return search_directories(split(path_list, ';', false), relative_name);
}

std::optional<std::string> search_standard_order(const std::string& name) {
    if (faults::fails(faults::Op::search, name)) return std::nullopt;
    std::vector<std::string> order;
    const std::string program_dir = program_directory();
    if (!program_dir.empty()) order.push_back(program_dir);
    order.push_back(".");
    if (const char* path = std::getenv("PATH")) {
        for (std::string& dir : split(path, ':', true)) {
            order.push_back(dir.empty() ? std::string(".") : std::move(dir));
        }
    }
    return search_directories(order, name);
}

}  // namespace platform
