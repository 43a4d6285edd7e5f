// KVTBIMAI — error exit: code-to-message mapping (from the table of error
// codes), printing forms, io_error.
#include "core/error_exit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/book_failure.h"
#include "core/error_codes.h"
#include "core/messages.h"
#include "core/run_end.h"
#include "core/stderr_report.h"
#include "core/switches.h"

namespace {

// Ends a failed run: the code is looked up in a table built from the error-code list, its message
// is fetched into DataArea and printed in the form that message needs, and end_run then leaves by
// throwing. io_error packs a failed call's details into a text and takes the same way out.
struct CodeMessage {
    int32_t code;
    unsigned message;
};

constexpr CodeMessage kCodeMessages[] = {
#define KVT_ERROR(name, code, message) {code, message},
#include "core/error_codes.inc"
#undef KVT_ERROR
};

// Every code stands in the table once.
constexpr bool codes_unique() {
    for (const CodeMessage& a : kCodeMessages) {
        // A code also meets itself in the inner loop, so a unique one counts 1 and a duplicate 2,
        // which stops the build.
        int seen = 0;
        for (const CodeMessage& b : kCodeMessages) seen += a.code == b.code;
        if (seen != 1 || a.code >= 0) return false;
    }
    return true;
}
static_assert(codes_unique(), "an error code is listed twice, or is not negative");

}  // namespace

unsigned SC_message_for(int32_t errcode) {
    for (const CodeMessage& cm : kCodeMessages) {
        if (cm.code == errcode) return cm.message;
    }
    return 49;
}

void SC_error(int32_t errcode, const char* errtext) {
    // Taken before anything else, because the printing and message fetching below may change
    // errno.
    const int failed_call_errno = errno;  // for message 42's description
    if (!errtext) errtext = "";
    // A quiet thread leaves here, before anything is printed and before MsgNumber and DataArea are
    // written.
    if (thread_is_quiet()) kvt::end_run(1, errcode, errtext);
    if (bki_debug) std::printf("EXJMAIN( SC_error ) called, errcode=%d.\n", errcode);
    MsgNumber = SC_message_for(errcode);
    msg_fetch(MsgNumber, DataArea);
    switch (MsgNumber) {
        case 42:
            std::printf("%s: %s\n", DataArea, std::strerror(failed_call_errno));
            break;
        case 49:
            std::printf("%s %lld, %s\n", DataArea, std::llabs(static_cast<long long>(errcode)),
                        errtext);
            break;
        case 29:
        case 62:
        case 63:
            std::printf("%s\n", msg_fill(DataArea, errtext).c_str());
            break;
        default:
            std::printf("%s\n", DataArea);
            break;
    }
    // Pushes the message out before the lines on standard error, so the two streams keep their
    // order.
    std::fflush(stdout);
    report_message_hint(MsgNumber);
    // Has to come before end_run: its exception unwinds the stack and destroys the ReadingBook
    // that names the file.
    kvt::report_book_failure(errcode, MsgNumber);
    kvt::end_run(1, errcode, errtext);
}

void io_error(int errnum, int en, const char* s) {
    char buffer[128];
    if (bki_debug) {
        std::printf("EXJINDEX(io_error): Prior to SC_error(-38) call to exit...\n");
        std::snprintf(buffer, sizeof buffer, "EXJINDEX(io_error): errnum=%3d,%3d,%-50s", errnum, en,
                      s ? s : "");
        std::printf("%s: %s\n", buffer, std::strerror(errnum));
    } else {
        // Message 42 does not print this text; it only travels on to end_run as the error text,
        // cut to 127 characters if longer.
        std::snprintf(buffer, sizeof buffer, "errnum=%3d,%3d,%-50s", errnum, en, s ? s : "");
    }
    errno = errnum;  // message 42 describes the failed call, not the prints above
    SC_error(err::IoFailure, buffer);
}
