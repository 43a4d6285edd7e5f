// `cmake --install` of this build into a fresh prefix: every program in
// bin/, the message library in share/taviq32/ where the installed programs
// find it with nothing beside them, the manual pages, the documents, the
// sample bookshelf and the bash completion; and the change log the package
// carries names the project's version.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/tool_tables.h"
#include "core/version.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

class Installed : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new testsupport::TempDir;
        const testsupport::RunResult r = testsupport::run_command(
            std::string("\"") + TAVIQ_CMAKE_COMMAND + "\" --install \"" + TAVIQ_BUILD_DIR +
            "\" --prefix \"" + prefix_->path() + "\" 2>&1");
        ASSERT_EQ(r.rc, 0) << r.out;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    static std::string at(const std::string& relative) { return prefix_->path() + "/" + relative; }

    static testsupport::TempDir* prefix_;
};

testsupport::TempDir* Installed::prefix_ = nullptr;

TEST_F(Installed, EveryFileInItsPlace) {
    // Every program: the program, its manual page, its completion.
    std::vector<std::string> programs = {"Taviq32"};
    for (const cli::Tool* tool : cli::all_tools()) programs.push_back(tool->name);
    for (const std::string& p : programs) {
        EXPECT_TRUE(fs::exists(at("bin/" + p))) << p;
        EXPECT_TRUE(fs::exists(at("share/man/man1/" + p + ".1.gz"))) << p;
        EXPECT_TRUE(fs::exists(at("share/bash-completion/completions/" + p))) << p;
    }
    for (const char* file :
         {"share/taviq32/KVT.DLL", "share/man/man5/taviq32-bookshelf.5.gz",
          "share/man/man5/bookc-source.5.gz", "share/doc/taviq32/README.md",
          "share/doc/taviq32/bookshelf-format.md", "share/doc/taviq32/book-source.md",
          "share/doc/taviq32/index-layout.md", "share/doc/taviq32/copyright",
          "share/doc/taviq32/changelog.gz", "share/doc/taviq32/examples/sample.BKS",
          "share/doc/taviq32/examples/bees.boo", "share/doc/taviq32/examples/books/beekeeping.txt"})
        EXPECT_TRUE(fs::exists(at(file))) << file;
    EXPECT_FALSE(fs::exists(at("bin/KVT.DLL")));
    EXPECT_TRUE(fs::is_symlink(at("share/bash-completion/completions/bkidump")));
}

// Run from a folder of its own, the installed Taviq32 finds its messages in
// share/taviq32/: its usage text is there, not empty lines.
TEST_F(Installed, ProgramsFindTheirMessageLibrary) {
    testsupport::TempDir elsewhere;
    const testsupport::RunResult usage =
        testsupport::run_command("cd \"" + elsewhere.path() + "\" && \"" + at("bin/Taviq32") + "\" ? 2>&1");
    EXPECT_EQ(usage.rc, 1);
    EXPECT_NE(usage.out.find("Taviq32 <file>.BKS <file>.BKI"), std::string::npos) << usage.out;
    const testsupport::RunResult version = testsupport::run_command("\"" + at("bin/bkidump") + "\" --version");
    EXPECT_EQ(version.out, std::string("bkidump ") + kvt::kVersion + "\n");
}

TEST_F(Installed, ChangeLogNamesTheProjectVersion) {
    const testsupport::RunResult log =
        testsupport::run_command("gzip -dc \"" + at("share/doc/taviq32/changelog.gz") + "\" | head -n 1");
    EXPECT_EQ(log.out.rfind(std::string("taviq32 (") + kvt::kVersion + ") ", 0), 0u)
        << "packaging/debian/changelog.in begins with an entry for every new version: " << log.out;
}

}  // namespace
