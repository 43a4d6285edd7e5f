// KVTBIMAI — message library state, fetch and the printing patterns.
#include "core/messages.h"

#include <cstdio>
#include <string>

#include "core/run_end.h"
#include "platform/message_library.h"

const char* msgFname_WinNT = "KVT.DLL";
platform::MessageLibrary* msgInstance = nullptr;
char DataArea[kMessageBufferSize];
char DataArea2[kMessageBufferSize];
int32_t loadstr_rc = 0;
int32_t DGMrc = 0;
uint32_t MsgNumber = 0;

namespace {
std::string g_library_name = "KVT.DLL";
// Set once the missing library has been reported in this run.
bool g_missing_reported = false;

// Without its library every message of the run is an empty line; one line
// on standard error says which files were looked for, so that a user who
// copied the program alone knows what is missing.
void report_missing_library() {
    if (g_missing_reported) return;
    g_missing_reported = true;
    std::fflush(stdout);
    std::fprintf(stderr, "Message library %s not found or not readable (looked for %s)\n",
                 msgFname_WinNT, platform::message_library_search_text(msgFname_WinNT).c_str());
    std::fflush(stderr);
}
}  // namespace

int msg_fetch_kept(unsigned id, char* buf) {
    loadstr_rc = platform::load_message(msgInstance, id, buf, kMessageBufferSize);
    if (loadstr_rc == 0) DGMrc = 1;
    return loadstr_rc;
}

int msg_fetch(unsigned id, char* buf) {
    // The previous handle is released here rather than kept for the life of
    // the process: the text it gave has already been copied out.
    platform::MessageLibrary* lib = platform::open_message_library(msgFname_WinNT);
    if (!lib) report_missing_library();
    platform::close_message_library(msgInstance);
    msgInstance = lib;
    return msg_fetch_kept(id, buf);
}

std::string msg_fill(const char* text, const std::string& value) {
    std::string out;
    bool filled = false;
    for (const char* p = text; *p; ++p) {
        if (!filled && p[0] == '%' && (p[1] == 'd' || p[1] == 's')) {
            out += value;
            filled = true;
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

void msg_print_plain(unsigned id) {
    msg_fetch(id, DataArea);
    std::printf("%s\n", DataArea);
}

void msg_print_number(unsigned id, long number) {
    msg_fetch(id, DataArea2);
    std::printf("%s\n", msg_fill(DataArea2, std::to_string(number)).c_str());
}

void msg_print_name(unsigned id, const char* name) {
    msg_fetch(id, DataArea);
    std::string line = DataArea;
    if (loadstr_rc > 0) line.push_back(' ');
    line += name;
    std::printf("%s\n", line.c_str());
}

void msg_end_if_failed() {
    if (DGMrc) {
        std::fflush(stdout);
        kvt::end_run(2);
    }
}

void msg_use_library(const char* file_name) {
    g_library_name = file_name;
    msgFname_WinNT = g_library_name.c_str();
}

void msg_reset() {
    platform::close_message_library(msgInstance);
    msgInstance = nullptr;
    loadstr_rc = 0;
    DGMrc = 0;
    MsgNumber = 0;
    DataArea[0] = DataArea2[0] = '\0';
    g_missing_reported = false;
}
