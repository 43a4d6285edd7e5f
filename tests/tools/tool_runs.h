// The tools' tests: a program of the test program's folder run in another
// folder, and the sample bookshelf indexed in a folder of its own.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bookc/book_compiler.h"
#include "support/test_support.h"

namespace toolruns {

#ifdef _WIN32
inline constexpr char kOutputOnly[] = "2>NUL";
#else
inline constexpr char kOutputOnly[] = "2>/dev/null";
#endif

// Runs `tool` of the test program's folder in `dir`; `streams` picks what is
// captured ("2>&1": both, kOutputOnly: standard output only, "": as the
// command line `args` says).
inline testsupport::RunResult run_in(const std::string& dir, const std::string& tool,
                                     const std::string& args, const std::string& streams = "2>&1") {
    const std::string exe = (std::filesystem::current_path() / tool).string();
#ifdef _WIN32
    const std::string cd = "cd /d \"";  // /d: the folder may lie on another drive
#else
    const std::string cd = "cd \"";
#endif
    return testsupport::run_command(cd + dir + "\" && \"" + exe + "\" " + args +
                                    (streams.empty() ? "" : " " + streams));
}

struct SampleShelf {
    testsupport::TempDir dir;
    std::string index;  // SAMPLE.BKI in `dir`
};

// The sample bookshelf and its books (from the build's examples folder) and
// an index built over them with TESTBKI, in a folder of their own; `extra`
// adds books (name, book source) to the shelf.
inline std::unique_ptr<SampleShelf> make_sample_shelf(
    const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    namespace fs = std::filesystem;
    auto s = std::make_unique<SampleShelf>();
    for (const auto& f : fs::directory_iterator(fs::current_path() / ".." / "examples"))
        if (f.is_regular_file()) fs::copy_file(f.path(), s->dir.path() / f.path().filename());
    std::string shelf = testsupport::read_file(s->dir.file("sample.BKS"));
    for (const auto& [name, source] : extra) {
        testsupport::write_file(s->dir.file(name + ".BOO"), bookc::compile_book(source));
        shelf += "SH " + name + "-1\nBKNAME=" + name + "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
    }
    testsupport::write_file(s->dir.file("sample.BKS"), shelf);
    const testsupport::RunResult built = run_in(s->dir.path(), "Taviq32", "sample.BKS SAMPLE.BKI TESTBKI");
    EXPECT_EQ(built.rc, 0) << built.out;
    s->index = s->dir.file("SAMPLE.BKI");
    return s;
}

}  // namespace toolruns
