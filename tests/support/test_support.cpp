// Helpers shared by the test programs.
#include "support/test_support.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/messages.h"
#include "core/run_end.h"
#include "core/switches.h"
#include "platform/paths.h"

namespace testsupport {

TempDir::TempDir() {
    // create_directory fails on a name that exists, so the folder is ours
    // alone even when several test programs run at once.
    static std::mt19937_64 rng{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    // create_directory gives false both for a name already taken and for an error, since the
    // error_code form does not throw. Either way another name is drawn, and the bound of 100 makes
    // an unwritable temporary directory end in an exception, not an endless loop.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[32];
        // "taviq-" and 16 hexadecimal digits take 22 characters, 23 with the closing zero, so the
        // name fits the buffer.
        std::snprintf(name, sizeof name, "taviq-%016llx", static_cast<unsigned long long>(rng()));
        std::error_code ec;
        if (std::filesystem::create_directory(base / name, ec)) {
            path_ = (base / name).string();
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    // The error_code form keeps a failed removal from throwing, because an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string TempDir::file(const std::string& name) const {
    return path_ + platform::kDirSeparator + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened adds nothing here, so the caller gets an empty string and no
    // exception.
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open leaves the stream in the failed state too, so this one check covers both the
    // open and the write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

namespace {

RunResult run_command_once(const std::string& command, bool binary) {
    RunResult r{-1, {}, {}, 0, {}};
    std::fflush(nullptr);  // what this process printed comes first
#ifdef _WIN32
    std::FILE* p = _popen(command.c_str(), binary ? "rb" : "r");
#else
    (void)binary;
    std::FILE* p = popen(command.c_str(), "r");
#endif
    // Here rc is still -1 and out is empty, the pair that run_command takes on Windows for a start
    // that failed.
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
#ifdef _WIN32
    r.rc = _pclose(p);
#else
    const int status = pclose(p);
    // pclose gives a wait status, not the exit code: the code has to be taken out of it, and a
    // shell ended by a signal has none and leaves -1.
    r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return r;
}

}  // namespace

RunResult run_command(const std::string& command, bool binary) {
    RunResult r = run_command_once(command, binary);
#ifdef _WIN32
    // Wine's command processor now and then fails to start a program while
    // other tests start theirs: 9009 (with its "Can't recognize" line, or
    // nothing), or -1 with no output when the pipe to it could not be opened
    // or waited for.  Further starts tell that from a program really missing.
    auto not_started = [](const RunResult& run) {
        if (run.rc == -1) return run.out.empty();
        return run.rc == 9009 && (run.out.empty() || run.out.rfind("Can't recognize", 0) == 0);
    };
    // At most four starts in all. A run that got as far as printing output of its own does not
    // match not_started, so it is not repeated.
    for (int attempt = 0; attempt < 3 && not_started(r); ++attempt) r = run_command_once(command, binary);
#endif
    return r;
}

RunResult run_captured(const std::function<void()>& body) {
    RunResult r{0, {}, {}, 0, {}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    try {
        body();
    } catch (const kvt::RunEnd& end) {
        r.rc = end.rc;
        r.code = end.code;
        r.text = end.text;
    }
    // Text still held in the stdio buffers must reach the captured streams before the capture is
    // ended and read.
    std::fflush(stdout);
    std::fflush(stderr);
    r.err = testing::internal::GetCapturedStderr();
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

void set_env(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

void unset_env(const char* name) {
#ifdef _WIN32
    // The Windows runtime removes a variable that is given an empty value. So set_env with "" also
    // removes it there, while on POSIX it leaves the variable set and empty.
    _putenv_s(name, "");
#else
    unsetenv(name);
#endif
}

void make_named_pipe(const std::string& path) {
#ifdef _WIN32
    if (!std::filesystem::create_directory(path)) throw std::runtime_error("cannot make " + path);
#else
    if (mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("cannot make " + path);
#endif
}

void make_device_link(const std::string& path, [[maybe_unused]] const char* device) {
#ifdef _WIN32
    if (!std::filesystem::create_directory(path)) throw std::runtime_error("cannot make " + path);
#else
    std::filesystem::create_symlink(device, path);
#endif
}

std::string comparable_path(const std::string& name) {
#ifdef _WIN32
    std::string out = name;
    for (char& c : out) {
        if (c == '/') c = '\\';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
#else
    return name;
#endif
}

std::string test_name(std::string_view text) {
    std::string out;
    bool gap = false;
    for (const char c : text) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            // A gap is noted only after a first kept character and written only before the next
            // one, so separators at either end leave no underscore: " a--b." becomes "a_b".
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back('_');
        gap = false;
        out.push_back(c);
    }
    return out.empty() ? "none" : out;
}

void reset_run_state() {
    reset_switches();
    msg_use_library("KVT.DLL");
    msg_reset();
}

}  // namespace testsupport
