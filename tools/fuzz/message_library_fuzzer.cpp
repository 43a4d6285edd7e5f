// Fuzz target for the message library file KVT.DLL.
//
// The input is a whole library file:
//
//   offset  size  field
//   0       8     magic "KVTMSG01"
//   8       2     entry count n (big-endian)
//   10      ...   n entries: id (2), length (2), text (length bytes)
//
// It is written to a file in a private folder under $TMPDIR (removed when the
// process ends) and opened by its full name;
// every id from 0 to 130 (and the largest) is fetched into buffers of several
// sizes, and each text goes through the printing patterns, which take it as
// data.  A malformed file must read as a missing library; anything else (a
// crash, a sanitizer report, a leak) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/run_end.h"
#include "fuzz_support.h"
#include "platform/message_library.h"

namespace {

std::string g_file;  // the library file written for each input

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_file = fuzzsupport::make_private_dir("message_library_fuzzer") + "/KVT.DLL";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    platform::MessageLibrary* lib = platform::open_message_library(g_file.c_str());
    char big[kMessageBufferSize], small[8], one[1];
    for (unsigned id = 0; id <= 131; ++id) {
        const unsigned key = id == 131 ? 0xFFFF : id;
        const int n = platform::load_message(lib, key, big, sizeof big);
        if (n < 0 || n >= static_cast<int>(sizeof big) || std::strlen(big) > static_cast<size_t>(n))
            std::abort();
        if (platform::load_message(lib, key, small, sizeof small) >= static_cast<int>(sizeof small))
            std::abort();
        if (platform::load_message(lib, key, one, sizeof one) != 0 || one[0] != '\0') std::abort();
        platform::load_message(lib, key, big, 0);
        msg_fill(big, "12345");
    }
    platform::close_message_library(lib);

    // The same file through the message state the tool prints with.
    msg_use_library(g_file.c_str());
    msg_reset();
    try {
        msg_print_plain(7);
        msg_print_number(8, -42);
        msg_print_name(29, "SHELF.BKS");
        msg_fetch_kept(1, DataArea);
        msg_end_if_failed();
    } catch (const kvt::RunEnd&) {
    }
    msg_reset();
    msg_use_library("KVT.DLL");
    return 0;
}
