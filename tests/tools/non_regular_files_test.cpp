// The developer tools given a named pipe, a device or a directory in place
// of a file: each ends at once with its own message and return code 1,
// without waiting for a writer or reading without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_library.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;

struct ProgramRun {
    int rc;
    std::string out;  // standard output and standard error
};

// Runs a program of the build folder; on POSIX one that has not ended
// after 20 seconds is stopped (and then shows return code 124).
ProgramRun run_program(const std::string& program, const std::string& args) {
#ifdef _WIN32
    const std::string command =
        "\"" + platform::program_directory() + "\\" + program + "\" " + args + " 2>&1";
#else
    const std::string command =
        "timeout 20 " + platform::program_directory() + "/" + program + " " + args + " 2>&1";
#endif
    // Read as text: CR LF comes as "\n".
    testsupport::RunResult run = testsupport::run_command(command);
    return ProgramRun{run.rc, std::move(run.out)};
}

TEST(NonRegularFiles, ToolsRefuseThemAtOnce) {
    TempDir dir;
#ifdef _WIN32
    const std::vector<std::string> names = {"NUL", dir.path()};
#else
    const std::string fifo = dir.file("fifo.src");
    testsupport::make_named_pipe(fifo);
    const std::string zero = dir.file("zero.src");
    testsupport::make_device_link(zero, "/dev/zero");
    const std::vector<std::string> names = {fifo, zero, dir.path()};
#endif
    const std::string out = dir.file("out.BOO");
    for (const std::string& name : names) {
        const ProgramRun bookc = run_program("bookc", name + " " + out);
        EXPECT_EQ(bookc.rc, 1) << name;
        EXPECT_EQ(bookc.out, name + ": cannot open the source\n") << name;
        EXPECT_FALSE(std::filesystem::exists(out)) << name;

        const ProgramRun bookdump = run_program("bookdump", "--json " + name);
        EXPECT_EQ(bookdump.rc, 1) << name;
        EXPECT_EQ(bookdump.out, "KVT0029: Unable to access the Book named " + name + "\n") << name;

        const ProgramRun bkidump = run_program("bkidump", "--verify " + name);
        EXPECT_EQ(bkidump.rc, 1) << name;
        EXPECT_EQ(bkidump.out, "bkidump: cannot read " + name + "\n") << name;

        const ProgramRun search = run_program("taviq-search", name + " word");
        EXPECT_EQ(search.rc, 1) << name;
        EXPECT_EQ(search.out.rfind("taviq-search: cannot read " + name + ": ", 0), 0u)
            << name << "\n" << search.out;
        EXPECT_EQ(std::count(search.out.begin(), search.out.end(), '\n'), 1) << search.out;
    }
}

}  // namespace
