// KVTBIMAI — lines on standard error for the person who runs the program.
#include "core/stderr_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/file_io.h"

namespace {
bool reporting = false;  // set by the program for its run, like the switches
thread_local int quiet_scopes = 0;  // QuietThread scopes alive on this thread
}  // namespace

QuietThread::QuietThread() {
    ++quiet_scopes;
}

QuietThread::~QuietThread() {
    --quiet_scopes;
}

bool thread_is_quiet() {
    return quiet_scopes > 0;
}

void report_to_stderr(bool on) {
    reporting = on;
}

void report_line(const std::string& text) {
    if (!reporting || thread_is_quiet()) return;
    const int saved = errno;
    std::fprintf(stderr, "%s%s\n", kReportPrefix, text.c_str());
    std::fflush(stderr);
    errno = saved;
}

std::string failure_reason(int errnum) {
    return errnum == 0 ? std::string("unexpected end of file") : std::string(std::strerror(errnum));
}

void report_file_failure(const std::string& name, int errnum) {
    const int saved = errno;
    report_line(name + ": " + failure_reason(errnum));
    errno = saved;
}

void report_open_failure(const std::string& name, int errnum) {
    const int saved = errno;
    // The platform's regular-file open refuses anything else with EINVAL
    // (EISDIR for a folder, which the system's text describes well).
    report_line(name + ": " +
                (errnum == EINVAL ? std::string("not a regular file") : failure_reason(errnum)));
    errno = saved;
}

void report_stream_failure(std::FILE* file, int errnum) {
    const int saved = errno;
    const std::string name = platform::stream_name(file);
    report_file_failure(name.empty() ? std::string("(a file of the run)") : name, errnum);
    errno = saved;
}

void report_file_busy(const std::string& name, const std::string& kind) {
    report_line(name + ": another run is using this " + kind);
}

void report_rename_failure(const std::string& from, const std::string& to, int errnum) {
    const int saved = errno;
    report_line(from + ": cannot take the name " + to + ": " + failure_reason(errnum));
    errno = saved;
}

void report_removal_failure(const std::string& name, int errnum) {
    const int saved = errno;
    report_line(name + ": cannot be removed: " + failure_reason(errnum));
    errno = saved;
}

void report_message_hint(unsigned message) {
    if (message == 60)
        report_line("work storage is full: a larger KVTVBUFF= (at most 262140) may help");
}
