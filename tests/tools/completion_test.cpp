// The bash completion script, run by bash as it completes a command line:
// the options of the tools' tables, the files their operands and values
// want, and Taviq32's keywords and values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/completion_script.h"
#include "cli/tool_tables.h"
#include "support/test_support.h"

namespace {

#ifndef _WIN32

class Completion : public testing::Test {
  protected:
    void SetUp() override {
        if (testsupport::run_command("command -v bash >/dev/null").rc != 0) GTEST_SKIP() << "no bash";
        testsupport::write_file(dir_.file("completion.bash"),
                                cli::bash_completion_script(cli::all_tools(), cli::taviq32_command()));
        for (const char* f : {"shelf.BKS", "old.bks", "SAMPLE.BKI", "notes.txt", "bees.boo"})
            testsupport::write_file(dir_.file(f), "");
        std::filesystem::create_directory(dir_.file("books"));
    }

    // The candidates bash gets for the command line `line` (the cursor at
    // its end), sorted; with `wordbreaks` as COMP_WORDBREAKS.
    std::vector<std::string> complete(const std::string& line,
                                      const std::string& wordbreaks = "\"><=;|&(:") {
        const std::string program = line.substr(0, line.find(' '));
        const std::string script = dir_.file("run.bash");
        testsupport::write_file(
            script, ". ./completion.bash\n"
                    "COMP_LINE='" + line + "'\nCOMP_POINT=${#COMP_LINE}\n"
                    "COMP_WORDBREAKS='" + wordbreaks + "'\n"
                    "$(complete -p " + program + " | sed 's/^complete -F \\([^ ]*\\).*/\\1/')\n"
                    "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
        const testsupport::RunResult r =
            testsupport::run_command("cd \"" + dir_.path() + "\" && bash run.bash 2>&1");
        EXPECT_EQ(r.rc, 0) << line << "\n" << r.out;
        std::vector<std::string> words;
        std::istringstream in(r.out);
        for (std::string w; std::getline(in, w);)
            if (!w.empty()) words.push_back(w);
        std::sort(words.begin(), words.end());
        return words;
    }

    testsupport::TempDir dir_;
};

using Words = std::vector<std::string>;

TEST_F(Completion, ToolsOptionsAndTheFilesTheyWant) {
    const struct {
        std::string line;
        Words expected;
    } cases[] = {
        {"bkidump --wo", {"--word", "--words"}},
        {"bkidump --v", {"--verify", "--version"}},
        {"bkidump -", {"--books", "--catalog", "--help", "--json", "--verify", "--version",
                       "--word", "--words", "-h"}},
        {"bkidump ", {"SAMPLE.BKI", "books"}},
        {"bkidump --word ", {}},                      // a word of the index: nothing to offer
        {"bkidump --word bee ", {"SAMPLE.BKI", "books"}},
        {"taviq-search --shelf ", {"books", "old.bks", "shelf.BKS"}},
        {"taviq-search --shelf=s", {"shelf.BKS"}},
        {"taviq-search --path b", {"books"}},
        {"taviq-search --max ", {}},
        {"taviq-search SAMPLE.BKI ", {}},             // the words to search for
        {"taviq-search --json S", {"SAMPLE.BKI"}},
        {"taviq-search SAMPLE.BKI water --c", {"--catalog", "--count"}},
        {"taviq-search SAMPLE.BKI -- --c", {}},       // after "--" only words
#ifndef _WIN32
        {"taviq-serve --l", {"--listen"}},
        {"taviq-serve --listen ", {}},                // an address: nothing to offer
        {"taviq-serve --listen 127.0.0.1:9000 S", {"SAMPLE.BKI"}},
        {"taviq-serve SAMPLE.BKI ", {}},              // one operand only
#endif
        {"bookc n", {"notes.txt"}},
        {"bookc notes.txt ", {"bees.boo", "books"}},
        {"bookc notes.txt out.boo ", {}},             // no third operand
        {"bookdump --json b", {"bees.boo", "books"}},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.line), c.expected) << c.line;
}

TEST_F(Completion, Taviq32KeywordsAndTheirValues) {
    const struct {
        std::string line;
        Words expected;
        std::string wordbreaks = "\"><=;|&(:";
    } cases[] = {
        {"Taviq32 ", {"books", "old.bks", "shelf.BKS"}},   // the bookshelf, always first
        {"Taviq32 DEB", {}},                               // ... even a keyword's name
        {"Taviq32 shelf.BKS S", {"SAMPLE.BKI"}},           // the index, second
        {"Taviq32 shelf.BKS KVTB", {"KVTBKSBACKUP="}},
        {"Taviq32 shelf.BKS SAMPLE.BKI kvtl", {"KVTLEXIS="}},
        {"Taviq32 shelf.BKS SAMPLE.BKI T", {"TESTBKI", "TIME"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTBKSBACKUP=", {"NO", "YES"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI kvtbksbackup=n", {"NO"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTLEXIS=ENGU", {"ENGUK", "ENGUS"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTWORK=b", {"books"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTPATH=", {"QUIRDEN", "books"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI PART=", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTVBUFF=", {}},
        // Where "=" does not break words, bash replaces the whole word.
        {"Taviq32 shelf.BKS SAMPLE.BKI KVTWORK=b", {"KVTWORK=books"}, "\"><;|&(:"},
    };
    for (const auto& c : cases) EXPECT_EQ(complete(c.line, c.wordbreaks), c.expected) << c.line;
}

#endif

}  // namespace
