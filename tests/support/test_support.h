// Helpers shared by the test programs: temporary folders, file contents,
// and running a piece of the tool to its end with its output captured.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace testsupport {

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path(), the platform's directory separator, then `name`
    std::string file(const std::string& name) const;

  private:
    std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
bool file_exists(const std::string& path);

struct RunResult {
    int rc;            // the return code (run_captured: 0 when `body` returned)
    std::string out;   // everything printed on standard output
    std::string err;   // run_captured: everything printed on standard error
    int32_t code = 0;  // run_captured: the error code that ended the run, 0 if none
    std::string text;  // run_captured: the text given with that code
};

// Runs `body` with standard output and standard error captured; a run
// ended through kvt::end_run (SC_error and friends) gives its return code.
RunResult run_captured(const std::function<void()>& body);

// Runs `command` through the system's command processor and gives its
// exit code (-1 when it could not be started or did not exit) and what it
// wrote on standard output.  The output is read as text (on Windows CR LF
// comes as "\n") unless `binary` is set.
RunResult run_command(const std::string& command, bool binary = false);

// Sets or removes an environment variable of this process.
void set_env(const char* name, const char* value);
void unset_env(const char* name);

// Special files for the tests that only a regular file is read.  POSIX: a
// named pipe, and a symbolic link to `device` (such as "/dev/zero", an
// endless source of zero bytes).  Windows cannot make either among ordinary
// files (named pipes live in a name space of their own, links need
// privileges), so a directory takes their place there: like them, a name
// that exists and is no regular file.  The tests of the Windows devices
// themselves ("NUL") are in tests/platform.
void make_named_pipe(const std::string& path);
void make_device_link(const std::string& path, const char* device);

// A file name in the form in which found file names are compared: on
// Windows, whose file system ignores letter case and takes "/" for "\", in
// capitals with "\" separators; elsewhere the name as it stands.
std::string comparable_path(const std::string& name);

// Puts the process-wide switches and the message state back to a fresh
// start, with the message library KVT.DLL found next to the test program.
void reset_run_state();

// A name for one instance of a parametrised test (INSTANTIATE_TEST_SUITE_P
// name generators), made from `text`: letters and digits are kept, every
// other run of characters becomes one underscore; "none" for an empty text.
std::string test_name(std::string_view text);

}  // namespace testsupport
