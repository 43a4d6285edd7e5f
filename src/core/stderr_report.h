// KVTBIMAI — lines on standard error for the person who runs the program.
//
// Standard output carries the numbered messages and nothing else.  What a
// person needs to act on a failure (which file, the system's reason, what
// may help) goes to standard error, one line each, after the program's
// name:
//
//   Taviq32: /data/LIBRARY.BKI: Read-only file system
//   Taviq32: SHELF.BKS: another run is using this bookshelf
//   Taviq32: KVTPAHT=books: ignored (no keyword, and not the bookshelf or the index)
//
// The lines are Taviq32's: the program turns them on for its run
// (report_to_stderr).  The tools that share the libraries below it keep
// their own ways of telling what went wrong, and print none of these.
//
// Every function leaves errno as it found it: the error exit describes the
// failed call after these lines.
#pragma once

#include <cstdio>
#include <string>

// What every line begins with.
inline constexpr const char* kReportPrefix = "Taviq32: ";

// Turns the lines on or off (off until turned on).
void report_to_stderr(bool on);

// A thread that works ahead for the build (reading the next books while the
// build merges an earlier one) says nothing while a QuietThread lives on
// it: neither these lines nor the error exit's message.  A failure there
// still ends its work through the error exit's exception; the build then
// does that work again on its own thread, in order, where the failure is
// said as it always is.
class QuietThread {
   public:
    QuietThread();
    ~QuietThread();
    QuietThread(const QuietThread&) = delete;
    QuietThread& operator=(const QuietThread&) = delete;
};
bool thread_is_quiet();

// "Taviq32: " and `text`, on a line of its own.
void report_line(const std::string& text);

// The system's description of `errnum`; for 0 (a read that found the file
// shorter than it must be, with no failure of the system) "unexpected end
// of file".
std::string failure_reason(int errnum);

// "Taviq32: NAME: REASON" for a failed call of the system on the file `name`.
void report_file_failure(const std::string& name, int errnum);

// The same for a file opened for reading only when it is a regular file
// (platform/regular_file.h): a refused pipe or device is "not a regular
// file".
void report_open_failure(const std::string& name, int errnum);

// The same for a stream opened through the platform file layer, named as
// it was opened.
void report_stream_failure(std::FILE* file, int errnum);

// "Taviq32: NAME: another run is using this KIND" for a file or folder
// (KIND: "bookshelf", "index", "work directory") that the lock of another
// run protects.
void report_file_busy(const std::string& name, const std::string& kind);

// "Taviq32: FROM: cannot take the name TO: REASON" for a failed rename.
void report_rename_failure(const std::string& from, const std::string& to, int errnum);

// "Taviq32: NAME: cannot be removed: REASON" for a failed removal.
void report_removal_failure(const std::string& name, int errnum);

// What may help after the error exit's message `message`, when there is
// something to say: for message 60 (work storage full), a larger KVTVBUFF=.
void report_message_hint(unsigned message);
