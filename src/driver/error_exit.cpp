// KVTBIMAI — error exit: code-to-message table, printing forms, io_error.
#include "driver/error_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/messages.h"
#include "driver/run_end.h"
#include "driver/switches.h"

namespace {

// Several codes may share one message, so the message number alone does not tell which failure
// occurred.
struct CodeMessage {
    int32_t code;
    unsigned message;
};

// Each code appears once, so the order of the entries does not affect the lookup; they are grouped
// by message number for reading.
constexpr CodeMessage kCodeMessages[] = {
    {-202, 22},
    {-16, 29},  {-361, 29},
    {-228, 30}, {-362, 30},
    {-209, 31}, {-225, 31}, {-226, 31}, {-363, 31},
    {-364, 32},
    {-434, 33},
    {-19, 34},  {-20, 34},  {-24, 34},  {-242, 34}, {-243, 34}, {-244, 34}, {-245, 34},
    {-247, 34}, {-248, 34}, {-249, 34}, {-302, 34}, {-303, 34}, {-304, 34}, {-305, 34},
    {-307, 34}, {-308, 34}, {-309, 34}, {-310, 34}, {-311, 34}, {-312, 34}, {-431, 34},
    {-433, 34},
    {-263, 35}, {-269, 35},
    {-230, 37},
    {-231, 38},
    {-232, 39},
    {-233, 40},
    {-227, 41}, {-262, 41}, {-267, 41}, {-320, 41}, {-322, 41}, {-324, 41}, {-325, 41},
    {-326, 41}, {-351, 41}, {-353, 41}, {-355, 41}, {-356, 41}, {-357, 41}, {-387, 41},
    {-471, 41}, {-472, 41}, {-473, 41},
    {-38, 42},  {-265, 42}, {-393, 42},
    {-260, 43}, {-268, 43},
    {-264, 44},
    {-384, 45},
    {-382, 46},
    {-222, 47}, {-237, 47}, {-266, 47}, {-273, 47}, {-352, 47}, {-371, 47}, {-373, 47},
    {-221, 48},
    {-270, 50},
    {-372, 51},
    {-365, 53},
    {-366, 54},
    {-367, 55},
    {-368, 56},
    {-388, 57}, {-392, 57},
    {-17, 58},
    {-18, 59},
    {-40, 60},  {-374, 60}, {-375, 60}, {-394, 60}, {-395, 60},
    {-274, 61}, {-327, 61}, {-349, 61}, {-350, 61},
    {-369, 62},
    {-21, 63},
};

}  // namespace

// Scans the table from the top and falls back to 49 for a code it does not hold: -16 gives 29,
// while -223 has no entry and gives 49.
unsigned SC_message_for(int32_t errcode) {
    for (const CodeMessage& cm : kCodeMessages) {
        if (cm.code == errcode) return cm.message;
    }
    return 49;
}

void SC_error(int32_t errcode, const char* errtext) {
    // Must stay the first statement: the debug print and the message fetch below may change errno.
    const int failed_call_errno = errno;  // for message 42's description
    if (!errtext) errtext = "";
    if (bki_debug) std::printf("EXJMAIN( SC_error ) called, errcode=%d.\n", errcode);
    MsgNumber = SC_message_for(errcode);
    msg_fetch(MsgNumber, DataArea);
    switch (MsgNumber) {
        case 42:
            std::printf("%s: %s\n", DataArea, std::strerror(failed_call_errno));
            break;
        // The general message carries the code without its sign, so -223 prints as 223. Widening
        // to 64 bits first keeps the absolute value of the smallest int32_t representable.
        case 49:
            std::printf("%s %lld, %s\n", DataArea, std::llabs(static_cast<long long>(errcode)),
                        errtext);
            break;
        case 29:
        case 62:
        case 63:
            std::printf("%s\n", msg_fill(DataArea, errtext).c_str());
            break;
        // The remaining messages print as fetched, and errtext is dropped.
        default:
            std::printf("%s\n", DataArea);
            break;
    }
    std::fflush(stdout);
    // Control must not come back from here: callers such as Update::fail, declared [[noreturn]],
    // end with a call to SC_error.
    kvt::end_run(1);
}

// Ends the run through code -38, which the table maps to message 42. That message prints only the
// description of errnum, so en and s show up just in the debug line.
void io_error(int errnum, int en, const char* s) {
    char buffer[128];
    if (bki_debug) {
        std::printf("EXJINDEX(io_error): Prior to SC_error(-38) call to exit...\n");
        std::snprintf(buffer, sizeof buffer, "EXJINDEX(io_error): errnum=%3d,%3d,%-50s", errnum, en,
                      s ? s : "");
        std::printf("%s: %s\n", buffer, std::strerror(errnum));
    } else {
        // A text too long for the buffer is cut, not overrun.
        std::snprintf(buffer, sizeof buffer, "errnum=%3d,%3d,%-50s", errnum, en, s ? s : "");
    }
    errno = errnum;  // message 42 describes the failed call, not the prints above
    SC_error(-38, buffer);
}
