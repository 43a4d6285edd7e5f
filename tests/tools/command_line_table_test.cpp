// cli::CommandLine and cli::help_text over a small table: what the tools'
// command lines have in common, whichever tool it is.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/tool_options.h"

namespace {

// Runs one small option table through cli::CommandLine and cli::help_text and compares what comes
// back. The command-line cases go through parse(), which builds an argv, captures both output
// streams and returns a Parsed for the table-driven tests to check; the help text is compared
// whole. All of them share this one static table, and its labels, usage line and help texts are
// repeated in the expected strings, so a change here must be made there too.
const cli::Tool& demo_tool() {
    static const cli::Tool tool{
        "demo",
        {"[--flag] [--max N] FILE.BKI WORD..."},
        "Does nothing.\n",
        {{"FILE.BKI", cli::Kind::index}, {"WORD", cli::Kind::text, true}},
        {
            {"--flag", "", "a flag"},
            {"--max", "N", "a value\non two lines"},
            {"--a-very-long-option", "VALUE", "help below the label"},
        },
        "Exit codes: none.\n",
    };
    return tool;
}

struct Parsed {
    // Empty when parsing lets the program go on; otherwise the code to end with, as 0 after --help
    // or 2 after an unknown option.
    std::optional<int> rc;
    std::string out, err;
    bool flag = false;
    std::string max, file;
    std::vector<std::string> words;
};

Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "demo");
    std::vector<const char*> argv;
    // The pointers lead into the strings of args, so the program name has to be inserted before
    // this loop: a later insert could move the strings.
    for (const std::string& a : args) argv.push_back(a.c_str());
    cli::CommandLine line(demo_tool());
    Parsed p;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    p.rc = line.parse(static_cast<int>(argv.size()), argv.data());
    p.out = testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    // The options are read back only when the command line was accepted. After help or an error
    // the fields below keep their defaults.
    if (!p.rc) {
        p.flag = line.given("--flag");
        p.max = line.value("--max");
        p.file = line.operand("FILE.BKI");
        p.words = line.operands("WORD");
    }
    return p;
}

using Words = std::vector<std::string>;

TEST(CommandLineTable, OptionsAnywhereValuesAndOperands) {
    const struct {
        Words args;
        bool flag;
        std::string max, file;
        Words words;
    } cases[] = {
        {{"F.BKI", "a", "b"}, false, "", "F.BKI", {"a", "b"}},
        {{"F.BKI", "a", "--flag", "b", "--max", "3"}, true, "3", "F.BKI", {"a", "b"}},
        {{"--max=4", "F.BKI"}, false, "4", "F.BKI", {}},
        {{"--max", "1", "--max", "2", "F.BKI", "w"}, false, "2", "F.BKI", {"w"}},  // the last counts
        {{"F.BKI", "--", "--flag", "-x"}, false, "", "F.BKI", {"--flag", "-x"}},    // "--" ends options
        {{"/data/F.BKI", "/w"}, false, "", "/data/F.BKI", {"/w"}},                // never an option
        {{"-", "w"}, false, "", "-", {"w"}},
        {{}, false, "", "", {}},
    };
    // The row without arguments shows that absent operands are no error to parse(): rc stays empty
    // and the file reads as "".
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_FALSE(p.rc.has_value()) << testing::PrintToString(c.args) << "\n" << p.err;
        EXPECT_EQ(p.flag, c.flag) << testing::PrintToString(c.args);
        EXPECT_EQ(p.max, c.max) << testing::PrintToString(c.args);
        EXPECT_EQ(p.file, c.file) << testing::PrintToString(c.args);
        EXPECT_EQ(p.words, c.words) << testing::PrintToString(c.args);
    }
}

TEST(CommandLineTable, HelpVersionAndUsageErrors) {
    const struct {
        Words args;
        int rc;
        std::string out, err;  // the start of standard output; all of standard error
    } cases[] = {
        {{"--help"}, 0, "usage: demo [--flag] [--max N] FILE.BKI WORD...\n", ""},
        {{"F.BKI", "--bogus", "-h"}, 0, "usage: demo", ""},  // help wins over a wrong option
        {{"--version", "--bogus"}, 0, "demo ", ""},
        {{"--bogus", "F.BKI"}, 2, "", "demo: unknown option --bogus (demo --help shows the usage)\n"},
        {{"F.BKI", "--max"}, 2, "", "demo: --max needs its value N (demo --help shows the usage)\n"},
    };
    for (const auto& c : cases) {
        const Parsed p = parse(c.args);
        ASSERT_TRUE(p.rc.has_value()) << testing::PrintToString(c.args);
        EXPECT_EQ(*p.rc, c.rc) << testing::PrintToString(c.args);
        // A match at position 0 means "begins with". For the error rows the expected start is "",
        // which fits whatever was printed, so they check standard error only.
        EXPECT_EQ(p.out.rfind(c.out, 0), 0u) << testing::PrintToString(c.args) << "\n" << p.out;
        EXPECT_EQ(p.err, c.err) << testing::PrintToString(c.args);
    }
}

// Help starts at column 18: "  --flag" takes 8 characters and gets 10 blanks. A label too long for
// that moves its help to the next line. The -h and --version rows are not in the table but come
// from help_text itself.
TEST(CommandLineTable, HelpTextLaysOutTheTable) {
    EXPECT_EQ(cli::help_text(demo_tool()),
              "usage: demo [--flag] [--max N] FILE.BKI WORD...\n"
              "Does nothing.\n"
              "  --flag          a flag\n"
              "  --max N         a value\n"
              "                  on two lines\n"
              "  --a-very-long-option VALUE\n"
              "                  help below the label\n"
              "  -h, --help      this text\n"
              "  --version       the program's name and version\n"
              "Exit codes: none.\n");
}

}  // namespace
