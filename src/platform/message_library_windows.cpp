// Windows: KVT.DLL is a resource-only DLL opened
// as a data file; texts come from its string table.
#include <windows.h>

#include <string>

#include "platform/message_library.h"

namespace platform {

MessageLibrary* open_message_library(const char* file_name) {
    // The pointer is the module handle itself under another type; no MessageLibrary object exists
    // here, so it may only be cast back, never dereferenced or deleted.
    return reinterpret_cast<MessageLibrary*>(
        LoadLibraryExA(file_name, nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

int load_message(MessageLibrary* lib, unsigned id, char* buf, int buf_size) {
    if (buf_size <= 0) return 0;
    buf[0] = '\0';
    if (!lib) return 0;
    // A text longer than the buffer is cut to buf_size - 1 characters; an id without a text gives
    // 0.
    const int n = LoadStringA(reinterpret_cast<HMODULE>(lib), id, buf, buf_size);
    if (n <= 0) buf[0] = '\0';
    return n > 0 ? n : 0;
}

void close_message_library(MessageLibrary* lib) {
    if (lib) FreeLibrary(reinterpret_cast<HMODULE>(lib));
}

std::string message_library_search_text(const char* file_name) {
    const std::string name = file_name;
    if (name.find_first_of("\\/:") != std::string::npos) return name;
    const std::string dir = program_directory();
    // For KVT.DLL and a program in C:\bin this begins "C:\bin\KVT.DLL, then ".
    std::string text = dir.empty() ? std::string() : dir + "\\" + name + ", then ";
    return text + name + " along the system's search order for libraries";
}

std::string program_directory() {
    char buf[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
    // A path too long for the buffer comes back cut, with n equal to MAX_PATH, so it counts as
    // unknown.
    if (n == 0 || n >= MAX_PATH) return {};
    std::string path(buf, n);
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : path.substr(0, sep);
}

}  // namespace platform
