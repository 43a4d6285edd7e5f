// KVTBMSGS — builds the message library file KVT.DLL from message_table.inc
// where the system has no string-table resources: the data file itself
// (--data FILE).  (On Windows the resource compiler makes the string table
// from the same rows: kvt_messages.rc.)  All numbers are big-endian:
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--data") != 0) {
        std::fprintf(stderr, "usage: %s --data OUTPUT\n", argv[0]);
        return 2;
    }
    const std::string body = data_file();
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
