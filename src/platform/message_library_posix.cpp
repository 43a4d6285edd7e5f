// POSIX: reads the message library data file.
//
// Layout of KVT.DLL, all numbers big-endian:
//
//   offset  size  field
//   0       8     magic "KVTMSG01"
//   8       2     entry count n
//   10      ...   n entries: id (2), length (2), text (length bytes)
//
// A file that deviates in any way (wrong magic, an entry running past the
// end, bytes left over) is treated as a missing library: every fetch from it
// stores nothing.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/message_library.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace platform {

struct MessageLibrary {
    std::map<unsigned, std::string> texts;
};

namespace {

bool read_whole_file(const std::string& name, std::string& out) {
    std::FILE* f = open_regular_file_uncounted(name, "rb");
    if (!f) return false;
    char chunk[4096];
    size_t n;
    out.clear();
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        out.append(chunk, n);
        if (out.size() > (1u << 20)) break;  // far larger than any real library
    }
    const bool ok = !std::ferror(f) && out.size() <= (1u << 20);
    std::fclose(f);
    return ok;
}

unsigned get16(const std::string& s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
}

MessageLibrary* parse(const std::string& data) {
    static const char kMagic[] = "KVTMSG01";
    if (data.size() < 10 || data.compare(0, 8, kMagic) != 0) return nullptr;
    const unsigned count = get16(data, 8);
    auto* lib = new MessageLibrary;
    size_t at = 10;
    for (unsigned i = 0; i < count; ++i) {
        if (data.size() - at < 4) {
            delete lib;
            return nullptr;
        }
        const unsigned id = get16(data, at);
        const unsigned len = get16(data, at + 2);
        at += 4;
        if (data.size() - at < len) {
            delete lib;
            return nullptr;
        }
        lib->texts[id] = data.substr(at, len);
        at += len;
    }
    if (at != data.size()) {
        delete lib;
        return nullptr;
    }
    return lib;
}

}  // namespace

std::string program_directory() {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

namespace {

// Where the installed programs find the installed library, relative to
// their own folder ("../share/taviq32" under any prefix); set by the build.
#ifndef TAVIQ_MESSAGE_LIBRARY_FROM_PROGRAMS
#define TAVIQ_MESSAGE_LIBRARY_FROM_PROGRAMS "../share/taviq32"
#endif

// The names tried in turn: the first that can be read is the library.  A
// bare name: the program's own folder (a build folder, or a program with
// its library beside it), the folder where an installation puts it, then
// the current directory.
std::vector<std::string> candidates(const char* file_name) {
    const std::string name = native_path(file_name);
    if (name.find('/') != std::string::npos) return {name};
    std::vector<std::string> out;
    const std::string dir = program_directory();
    if (!dir.empty()) {
        out.push_back(dir + "/" + name);
        out.push_back(dir + "/" + TAVIQ_MESSAGE_LIBRARY_FROM_PROGRAMS + "/" + name);
    }
    out.push_back(name);
    return out;
}

}  // namespace

MessageLibrary* open_message_library(const char* file_name) {
    std::string data;
    for (const std::string& name : candidates(file_name)) {
        if (read_whole_file(name, data)) return parse(data);
    }
    return nullptr;
}

std::string message_library_search_text(const char* file_name) {
    std::vector<std::string> shown;
    for (const std::string& name : candidates(file_name)) {
        std::error_code ec;
        const std::filesystem::path full = std::filesystem::absolute(name, ec);
        const std::string text = ec ? name : full.lexically_normal().string();
        // The current directory may be the program's own.
        if (std::find(shown.begin(), shown.end(), text) == shown.end()) shown.push_back(text);
    }
    std::string out;
    for (const std::string& text : shown) out += (out.empty() ? "" : ", then ") + text;
    return out;
}

int load_message(MessageLibrary* lib, unsigned id, char* buf, int buf_size) {
    if (buf_size <= 0) return 0;
    buf[0] = '\0';
    if (!lib) return 0;
    const auto it = lib->texts.find(id);
    if (it == lib->texts.end()) return 0;
    const size_t n = std::min(it->second.size(), static_cast<size_t>(buf_size - 1));
    std::memcpy(buf, it->second.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

void close_message_library(MessageLibrary* lib) { delete lib; }

}  // namespace platform
