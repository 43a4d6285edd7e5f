// Command line and run sequence.
#include "driver/command_line.h"
#include "driver/run_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/switches.h"
#include "core/version.h"
#include "platform/message_library.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

using testsupport::run_captured;
using testsupport::TempDir;
using testsupport::write_file;

// Clears the run's state and three environment variables around each test, so that neither the
// caller's environment nor an earlier test decides a result. The helpers enter the program at two
// depths: `run` goes through taviq_main and keeps output and return code, while `parse` stops
// after parse_command_line and keeps only the options.
class CommandLine : public testing::Test {
  protected:
    void SetUp() override {
        testsupport::reset_run_state();
        testsupport::unset_env("KVTVBUFF");
        testsupport::unset_env("KVTPATH");
        testsupport::unset_env("QUIRDEN");
    }
    // The qualified call matters: in the derived fixture Run, a plain SetUp() would dispatch to
    // Run::SetUp, which would write the bookshelf and change the directory again during teardown.
    void TearDown() override { CommandLine::SetUp(); }

    // Runs Taviq32 with `args` (without the program name).
    testsupport::RunResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "Taviq32");
        // The pointers lead into the strings of `args`, so the program name must be inserted
        // before they are taken, and `args` must not grow or shrink afterwards.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        // The closing null stands at argv[argc], as for a real main, and is not counted because
        // argc comes from `args`. `parse` adds none and so can count `argv` itself.
        argv.push_back(nullptr);
        int rc = -1;
        auto r = run_captured([&] { rc = taviq_main(static_cast<int>(args.size()), argv.data()); });
        // Replaces the capture's own return code with the value of taviq_main. The starting -1
        // matches none of the codes the tests expect (0, 1 and 2).
        r.rc = rc;
        return r;
    }

    RunOptions parse(std::vector<std::string> args) {
        args.insert(args.begin(), "Taviq32");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        RunOptions opt;
        run_captured([&] { opt = parse_command_line(static_cast<int>(argv.size()), argv.data()); });
        return opt;
    }

    // Expected texts come from the message library in use at the time of the call, so a test must
    // fetch them before it switches to a library that does not exist.
    static std::string text(unsigned id) {
        char buf[kMessageBufferSize];
        msg_fetch(id, buf);
        return buf;
    }

    // One empty line, then messages 101 to 122, each on its own line: 1 + 22 = 23 line ends, the
    // count that the usage test checks.
    static std::string usage_text() {
        std::string out = "\n";
        for (unsigned id = 101; id <= 122; ++id) out += text(id) + "\n";
        return out;
    }
};

TEST_F(CommandLine, UsageTextWithoutArgumentsOrWithQuestionMark) {
    const std::string usage = usage_text();
    EXPECT_EQ(std::count(usage.begin(), usage.end(), '\n'), 23);
    // The first element is spelled out as a vector because the loop deduces the list's type from
    // it; the bare braces after it are then converted to that type.
    for (const auto& args : {std::vector<std::string>{}, {"?"}, {"?", "out"}, {"--help"},
                             {"-h"}, {"/?"}, {"--HELP", "out"}}) {
        const auto r = run(args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, usage);
    }
    // With no library, usage still ends with code 1, and only the leading line end is left: the 22
    // message lines are not printed as empty ones.
    msg_use_library("NO-SUCH.DLL");
    const auto r = run({});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "\n");
}

// Pins how arguments become options. A name without an extension gains .BKS, an index name loses
// just its last extension (a.b.c gives a.b), and a first argument that is a keyword counts as
// both: DEBUG gives DEBUG.BKS and sets the switch. PART falls back to 8 for 0, 9 or x, and
// KVTVBUFF=1000000 is cut to 262140 while abc gives 0.
TEST_F(CommandLine, NamesAndKeywords) {
    struct Case {
        std::vector<std::string> args;
        std::string filename, outbki, wq, path, lexis;
        int32_t nvbuff;
        int16_t remove_backup;
        int32_t debug, test, msgs, time, part;
    } cases[] = {
        {{"shelf"}, "shelf.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"shelf", "out.idx"}, "shelf.BKS", "out", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"dir.x\\shelf"}, "dir.x\\shelf.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"dir.x/shelf", "d.y/idx"}, "dir.x/shelf.BKS", "d.y/idx", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"shelf.txt", "a.b.c"}, "shelf.txt", "a.b", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"shelf", "DEBUG"}, "shelf.BKS", "", "", "", "", 24000, 0, 1, 0, 0, 0, 8},
        {{"shelf", "one", "two"}, "shelf.BKS", "one", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"DEBUG"}, "DEBUG.BKS", "", "", "", "", 24000, 0, 1, 0, 0, 0, 8},
        {{"s", "testbki", "Msgs", "tImE", "part=3"}, "s.BKS", "", "", "", "", 24000, 0, 0, 1, 1, 1, 3},
        {{"s", "PART=0"}, "s.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"s", "PART=9"}, "s.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"s", "PART=x"}, "s.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"s", "kvtvbuff=40"}, "s.BKS", "", "", "", "", 40, 0, 0, 0, 0, 0, 8},
        {{"s", "KVTVBUFF=1000000"}, "s.BKS", "", "", "", "", 262140, 0, 0, 0, 0, 0, 8},
        {{"s", "KVTVBUFF=abc"}, "s.BKS", "", "", "", "", 0, 0, 0, 0, 0, 0, 8},
        {{"s", "KVTBKSBACKUP=No"}, "s.BKS", "", "", "", "", 24000, 1, 0, 0, 0, 0, 8},
        {{"s", "kvtbksbackup=none"}, "s.BKS", "", "", "", "", 24000, 1, 0, 0, 0, 0, 8},
        {{"s", "KVTBKSBACKUP=yes"}, "s.BKS", "", "", "", "", 24000, 0, 0, 0, 0, 0, 8},
        {{"s", "KVTWORK=w", "KVTLEXIS=ENGUS", "KVTPATH=a;b"}, "s.BKS", "", "w", "a;b", "ENGUS", 24000, 0, 0, 0, 0, 0, 8},
        {{"s", "fm=c:\\books"}, "s.BKS", "", "", "c:\\books", "", 24000, 0, 0, 0, 0, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        // The switches are globals outside RunOptions, so without this a row with DEBUG or PART=3
        // would show through in the rows after it.
        reset_switches();
        const RunOptions o = parse(c.args);
        EXPECT_EQ(o.filename, c.filename);
        EXPECT_EQ(o.outbki, c.outbki);
        EXPECT_EQ(o.wq, c.wq);
        EXPECT_EQ(o.path, c.path);
        EXPECT_EQ(o.pszLexisName, c.lexis);
        EXPECT_EQ(o.nvbuff, c.nvbuff);
        EXPECT_EQ(o.sRemoveBackupBKS, c.remove_backup);
        EXPECT_EQ(bki_debug, c.debug);
        EXPECT_EQ(bki_test, c.test);
        EXPECT_EQ(bki_msgs, c.msgs);
        EXPECT_EQ(bki_time, c.time);
        EXPECT_EQ(bki_part, c.part);
    }
}

// A buffer size from the environment is held to a lower limit that the argument is not: 40 is
// ignored here and leaves 24000, though KVTVBUFF=40 as an argument is accepted. 50 is taken from
// the environment, and an argument overrides it.
TEST_F(CommandLine, EnvironmentBufferSizeAndQuirdenPath) {
    testsupport::set_env("KVTVBUFF", "40");
    EXPECT_EQ(parse({"s"}).nvbuff, 24000);
    testsupport::set_env("KVTVBUFF", "50");
    EXPECT_EQ(parse({"s"}).nvbuff, 50);
    EXPECT_EQ(parse({"s", "KVTVBUFF=70"}).nvbuff, 70);

    testsupport::set_env("QUIRDEN", "q1;q2");
    RunOptions o;
    // Calls the parser directly because `parse` drops the output, and the message printed for this
    // keyword is part of what is checked. The arrays are writable, as argv requires.
    auto r = run_captured([&] {
        char a0[] = "Taviq32", a1[] = "s", a2[] = "KVTPATH=quirden";
        char* argv[] = {a0, a1, a2};
        o = parse_command_line(3, argv);
    });
    EXPECT_EQ(o.path, "q1;q2");
    EXPECT_EQ(r.out, text(9) + "\n");
    testsupport::unset_env("QUIRDEN");
    // A value that merely begins with QUIRDEN is not taken as a literal path, as a;b is: with the
    // variable unset the path stays empty.
    EXPECT_EQ(parse({"s", "KVTPATH=QUIRDENX"}).path, "");

    msg_use_library("NO-SUCH.DLL");
    msg_reset();
    r = run_captured([&] {
        char a0[] = "Taviq32", a1[] = "s", a2[] = "KVTPATH=QUIRDEN";
        char* argv[] = {a0, a1, a2};
        parse_command_line(3, argv);
    });
    // This code comes from the capture itself, as the parser's result is discarded. The missing
    // message leaves its line end behind.
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "\n");
}

// Runs in a folder of their own, which is also their work directory: test
// programs that run at the same time never share one.
class Run : public CommandLine {
  protected:
    void SetUp() override {
        CommandLine::SetUp();
        shelf_ = dir_.file("shelf.BKS");
        // The one book has BKFLAG=N, so it is not selected: a run that gets as far as the build
        // ends with KVT0048 and code 1.
        write_file(shelf_,
                   "BKSTITLE=Sample\nBKSINDEX=SAMPLE\nBKSLEXIS=\nBKIBOOKS=0\n"
                   "SH 1\nBKNAME=ONE\nBKDATETIME=01/02/03 04:05:06\nBKFLAG=N\n");
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        // Leaves the folder before `dir_` is destroyed with the fixture; some platforms refuse to
        // remove a current directory.
        std::filesystem::current_path(cwd_);
        CommandLine::TearDown();
    }
    // Initialized when the fixture is constructed, before SetUp changes directory, so it holds the
    // directory to return to.
    const std::filesystem::path cwd_ = std::filesystem::current_path();
    TempDir dir_;
    std::string shelf_;
};

TEST_F(Run, StartUpMessagesThenTheBuild) {
    const auto r = run({shelf_, "KVTVBUFF=1000000"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, text(10) + "\n" + text(11) + "\n" +
                         "Process started, with a virtual memory buffer (KVTVBUFF) size of 262140\n"
                         "Indexing the BookShelf\n"
                         "KVT0048: No selected Books to update\n");
}

TEST_F(Run, DebugTraces) {
    // The build ends for want of a selected book; with DEBUG the index file
    // it had begun stays, in the current directory of the index name "out".
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
    const auto r = run({shelf_, "out", "DEBUG", "KVTPATH="});
    std::filesystem::current_path(cwd);
    // The two blocks are searched for separately, so other output may stand before, between or
    // after them. Even with no indexed book the second lists three files, of which just the first
    // has a name.
    EXPECT_NE(r.out.find(" EXJMAIN: KVTPATH = \n EXJMAIN: Buffer size = 24000.\n"
                         " EXJMAIN: outbki = out prior to BOOKLIST\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("EXJMAIN: Number of files is 3\nEXJMAIN: Number of Indexed Books is 0\n"
                         "File #0: " + shelf_ + " \nFile #1:  \nFile #2:  \n"
                         "EXJMAIN: BKI out file is: out.BKI\nEXJMAIN: Work qualifier is: \n"),
              std::string::npos)
        << r.out;
}

// Without its library the run prints empty lines and ends with return code
// 2, and says once, on standard error, where the library was looked for.
TEST_F(Run, MissingMessageLibraryEndsWithCode2) {
    msg_use_library("NO-SUCH.DLL");
    const auto r = run({shelf_});
    const std::string& err = r.err;
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "\n\n\n");
    // A search from the end limited to position 0 succeeds only when the text starts with the
    // message.
    EXPECT_EQ(err.rfind("Message library NO-SUCH.DLL not found or not readable (looked for ", 0), 0u)
        << err;
    EXPECT_NE(err.find(platform::program_directory() + platform::kDirSeparator + "NO-SUCH.DLL"),
              std::string::npos)
        << err;
    // Several messages are wanted during the run, but one line end shows that the missing library
    // is reported once.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// A named pipe, a device or a directory given as the bookshelf ends the run
// at once with the message for a bookshelf that cannot be opened, and
// standard error says what the name leads to.
TEST_F(Run, OnlyARegularFileIsABookshelf) {
    testsupport::make_named_pipe(dir_.file("fifo.BKS"));
    testsupport::make_device_link(dir_.file("zero.BKS"), "/dev/zero");
    std::filesystem::create_directory(dir_.file("folder.BKS"));
    // Taken from the C library rather than written out, since the wording of this error differs
    // between platforms.
    const std::string folder = std::strerror(EISDIR);
#ifdef _WIN32
    const std::string special = folder;  // made as folders here
#else
    const std::string special = "not a regular file";
#endif
    for (const auto& [name, reason] : {std::pair<const char*, std::string>{"fifo.BKS", special},
                                       {"zero.BKS", special},
                                       {"folder.BKS", folder}}) {
        const auto r = run({dir_.file(name), "X"});
        EXPECT_EQ(r.rc, 1) << name;
        const std::string last = "KVT0031: Unable to open BookShelf file\n";
        // Only the end is compared because the start-up messages come first; standard error is
        // compared whole.
        EXPECT_TRUE(r.out.ends_with(last)) << name << ": " << r.out;
        EXPECT_EQ(r.err, "Taviq32: " + dir_.file(name) + ": " + reason + "\n");
    }
}

// An argument that is neither a keyword nor one of the two file names is
// ignored, as ever, and said to be on standard error; standard output is as
// without it.
TEST_F(Run, IgnoredArgumentsAreSaid) {
    // X fills the place of the index name, so both arguments after it are left over. The misspelt
    // keyword shows that an equals sign alone does not make a keyword.
    const auto r = run({shelf_, "X", "KVTPAHT=books", "third.BKI"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, text(10) + "\n" + text(11) + "\n" +
                         "Process started, with a virtual memory buffer (KVTVBUFF) size of 24000\n"
                         "Indexing the BookShelf\n"
                         "KVT0048: No selected Books to update\n");
    EXPECT_EQ(r.err,
              "Taviq32: KVTPAHT=books: ignored (neither a keyword nor the bookshelf or index name)\n"
              "Taviq32: third.BKI: ignored (neither a keyword nor the bookshelf or index name)\n");
}

TEST_F(Run, VersionIsTheProgramsNameAndVersion) {
    // No bookshelf is named, and the code is 0, unlike usage, which ends with 1. The spelling in
    // capitals is accepted too.
    for (const char* arg : {"--version", "--VERSION"}) {
        const auto r = run({arg});
        EXPECT_EQ(r.rc, 0);
        EXPECT_EQ(r.out, std::string("Taviq32 ") + kvt::kVersion + "\n");
        EXPECT_EQ(r.err, "");
    }
}


TEST_F(Run, AnIndexFileIsNoBookshelf) {
    const std::string bki = dir_.file("old.BKI");
    write_file(bki, "");
    auto r = run({bki});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("KVT0032: Unable to create BookShelf Index file name\n"), std::string::npos);
    // Giving an index name gets past the failure to form one (KVT0032), so the run now ends at
    // opening the bookshelf (KVT0031).
    r = run({bki, "new"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("KVT0031: Unable to open BookShelf file\n"), std::string::npos);
}

}  // namespace
