// Taviq32 as a program: what it prints on standard output, byte
// for byte (CR LF line ends on Windows), and the return code it ends with,
// for the usage text and the failures that end a run before any book is read.
// The message library is the real KVT.DLL next to the program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_library.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

struct ProgramRun {
    int rc;
    std::string out;  // standard output as the program wrote it
};

#ifdef _WIN32
const char* const kProgram = "Taviq32.exe";
#else
const char* const kProgram = "Taviq32";
#endif

// Runs `program` with `args` in the folder `cwd`; standard error is dropped.
ProgramRun run_program(const std::string& program, const std::string& args,
                       const std::string& cwd) {
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(cwd);
#ifdef _WIN32
    testsupport::RunResult run =
        testsupport::run_command("\"" + program + "\" " + args + " 2>NUL", /*binary=*/true);
#else
    testsupport::RunResult run = testsupport::run_command("'" + program + "' " + args + " 2>/dev/null");
#endif
    std::filesystem::current_path(old_cwd);
    return ProgramRun{run.rc, std::move(run.out)};
}

// `text` with the line ends the program writes on this platform.
std::string lines(const std::string& text) {
#ifdef _WIN32
    std::string out;
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

std::string message(unsigned id) {
    platform::MessageLibrary* lib = platform::open_message_library("KVT.DLL");
    char buf[255];
    platform::load_message(lib, id, buf, sizeof buf);
    platform::close_message_library(lib);
    return buf;
}

class Program : public testing::Test {
   protected:
    void SetUp() override {
        program_ = platform::program_directory() + platform::kDirSeparator + kProgram;
        ASSERT_TRUE(std::filesystem::exists(program_)) << program_;
        write_file(dir_.file("shelf.BKS"),
                   "BKSTITLE=Sample\nBKSINDEX=SAMPLE\nBKSLEXIS=\nBKIBOOKS=0\n"
                   "SH 1\nBKNAME=ONE\nBKDATETIME=01/02/03 04:05:06\nBKFLAG=N\n");
        write_file(dir_.file("old.BKI"), "");
    }
    TempDir dir_;
    std::string program_;
};

TEST_F(Program, UsageTextAndEarlyFailures) {
    std::string usage = "\n";
    for (unsigned id = 101; id <= 122; ++id) usage += message(id) + "\n";
    ASSERT_EQ(usage.rfind("\nQuirden BookShelf Index Utility use:\n", 0), 0u);
    const std::string banner =
        "Taviq32 BookShelf Index Utility, edition 1.0\n"
        "Use of this program is subject to its licence terms; it comes with no warranty.\n";
    const std::string started =
        banner + "Process started, with a virtual memory buffer (KVTVBUFF) size of ";
    struct Case {
        const char* what;
        std::string args;
        std::string out;
        int rc;
    } cases[] = {
        {"no argument", "", usage, 1},
        {"question mark", "?", usage, 1},
        {"help", "--help", usage, 1},
        {"bookshelf missing", "NONE.BKS",
         started + "24000\nKVT0031: Unable to open BookShelf file\n", 1},
        {"an index file and no index name", "old.BKI",
         started + "24000\nKVT0032: Unable to create BookShelf Index file name\n", 1},
        {"working storage too small", "shelf.BKS KVTVBUFF=67",
         started + "67\nIndexing the BookShelf\n"
                   "KVT0051: 'KVTVBUFF=' parameter too small, invalid, or not a numeric value\n",
         1},
        {"working storage not a number", "shelf kvtvbuff=abc",
         started + "0\nIndexing the BookShelf\n"
                   "KVT0051: 'KVTVBUFF=' parameter too small, invalid, or not a numeric value\n",
         1},
        {"no selected book", "shelf.BKS X.BKI",
         started + "24000\nIndexing the BookShelf\nKVT0048: No selected Books to update\n", 1},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run_program(program_, c.args, dir_.path());
        EXPECT_EQ(r.rc, c.rc) << c.what;
        EXPECT_EQ(r.out, lines(c.out)) << c.what;
    }
}

// A program copied without its message library: the usage text stops at its
// first line (empty) with return code 1; a run stops with return code 2 at
// the first progress message it cannot fetch.
TEST_F(Program, WithoutItsMessageLibrary) {
    TempDir alone;
    const std::string copy = alone.file(kProgram);
    std::filesystem::copy_file(program_, copy);
    const struct {
        std::string args;
        std::string out;
        int rc;
    } cases[] = {
        {"", "\n", 1},
        {"NONE.BKS", "\n\n\n", 2},
        {"shelf.BKS KVTPATH=QUIRDEN", "\n", 2},
    };
    for (const auto& c : cases) {
        const ProgramRun r = run_program(copy, c.args, dir_.path());
        EXPECT_EQ(r.rc, c.rc) << c.args;
        EXPECT_EQ(r.out, lines(c.out)) << c.args;
    }
}

}  // namespace
