// KVTBIGEN — the timing log of a build (layout in build_timing.h).
#include "index/build_timing.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "core/messages.h"
#include "core/stderr_report.h"
#include "core/switches.h"

namespace {

constexpr const char* kLogName = "exjtime.log";

// The time of day as HH:MM:SS.
std::string time_of_day() {
    const std::time_t clock = std::time(nullptr);
    // Stays as the result when localtime returns null, so the time column keeps its eight
    // characters.
    char text[16] = "00:00:00";
    if (const std::tm* t = std::localtime(&clock)) std::strftime(text, sizeof text, "%H:%M:%S", t);
    return text;
}

}  // namespace

void open_timing_log(TimingLog& log) {
    if (!bki_time) return;
    // Mode "w" empties a log left by an earlier build.
    log.file.reset(platform::file_open(kLogName, "w"));
    if (!log.file) report_file_failure(kLogName, errno);
}

void exjstat(TimingLog& log, const char* program, const char* message, const char* filename,
             int f_statmsg) {
    const bool has_message = message && *message;
    const std::string text = has_message ? msg_fill(message, filename ? filename : "") : "";
    // Taken once, so the log line and the printed line of one call show the same time.
    const std::string now = bki_time ? time_of_day() : std::string();
    // The file is also empty when opening it failed; the message below is still printed then.
    if (bki_time && log.file) {
        const std::string line = now + "    " + program + ":  " + text + "\n";
        platform::file_write(line.data(), 1, line.size(), log.file.get());
        // Flushed at each phase start, so the last line names the phase reached even if the
        // process dies in it.
        platform::file_flush(log.file.get());
    }
    if (has_message && f_statmsg) {
        if (bki_time) std::printf("%s    ", now.c_str());
        std::printf("%s\n", text.c_str());
    }
}
