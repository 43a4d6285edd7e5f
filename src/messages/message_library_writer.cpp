// KVTBMSGS — builds the message library file KVT.DLL from message_table.inc.
//
// Windows: writes a resource script (--rc FILE) with one STRINGTABLE; the
// build links it into a resource-only DLL named KVT.DLL.
//
// Elsewhere: writes the data file itself (--data FILE).  All numbers are
// big-endian:
//
//   offset  size  field
//   0       8     magic "KVTMSG01"
//   8       2     entry count n
//   10      ...   n entries, ids ascending:
//                   id      2
//                   length  2
//                   text    length bytes (no terminator)
//
// The reader (src/platform/message_library_posix.cpp) treats any file that
// does not follow this layout exactly as a missing library.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Message {
    uint16_t id;
    const char* text;
};

const Message kMessages[] = {
#define KVT_MSG(id, text) {id, text},
#include "messages/message_table.inc"
#undef KVT_MSG
};

void put16(std::string& out, unsigned v) {
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
    out.push_back(static_cast<char>(v & 0xFF));
}

std::string data_file() {
    std::string out = "KVTMSG01";
    put16(out, sizeof kMessages / sizeof kMessages[0]);
    for (const Message& m : kMessages) {
        put16(out, m.id);
        put16(out, static_cast<unsigned>(std::strlen(m.text)));
        out += m.text;
    }
    return out;
}

std::string resource_script() {
    std::string out = "LANGUAGE 0, 0\nSTRINGTABLE\nBEGIN\n";
    for (const Message& m : kMessages) {
        out += "    " + std::to_string(m.id) + ", \"";
        for (const char* p = m.text; *p; ++p) {
            if (*p == '"') out += "\"\"";
            else out.push_back(*p);
        }
        out += "\"\n";
    }
    out += "END\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "--data") != 0 && std::strcmp(argv[1], "--rc") != 0)) {
        std::fprintf(stderr, "usage: %s --data|--rc OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string body = std::strcmp(argv[1], "--rc") == 0 ? resource_script() : data_file();
    std::FILE* f = std::fopen(argv[2], "wb");
    if (!f) {
        std::perror(argv[2]);
        return 1;
    }
    const bool ok = std::fwrite(body.data(), 1, body.size(), f) == body.size();
    if (std::fclose(f) != 0 || !ok) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}
