// The manual pages (docs/man) against the programs: each tool's page lists
// exactly the options its --help shows, Taviq32's page exactly the keywords
// of its table (those of its usage text among them), and every page renders
// without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_tables.h"
#include "support/test_support.h"

namespace {

using Labels = std::multiset<std::string>;

std::string source_dir() {
    const char* dir = std::getenv("TAVIQ_SOURCE_DIR");
    return dir ? dir : "";
}

std::string man_page(const std::string& name) {
    return testsupport::read_file(source_dir() + "/docs/man/" + name);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The arguments of a macro line: words, or texts in double quotes.
std::vector<std::string> macro_arguments(const std::string& rest) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < rest.size()) {
        if (rest[i] == ' ') {
            ++i;
        } else if (rest[i] == '"') {
            const size_t end = rest.find('"', i + 1);
            args.push_back(rest.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1));
            i = end == std::string::npos ? rest.size() : end + 1;
        } else {
            const size_t end = std::min(rest.find(' ', i), rest.size());
            args.push_back(rest.substr(i, end - i));
            i = end;
        }
    }
    return args;
}

// A roff line as the reader sees its text: font macros and escapes gone.
// The alternating macros (.BR, .BI, .IR, ...) join their arguments without
// a blank, .B and .I with one.
std::string plain_text(const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '.') {
        const size_t blank = line.find(' ');
        const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
        const std::vector<std::string> args =
            macro_arguments(blank == std::string::npos ? "" : line.substr(blank + 1));
        const bool alternating = macro.size() == 2;
        text.clear();
        for (const std::string& a : args) text += (text.empty() || alternating ? "" : " ") + a;
    }
    text = std::regex_replace(text, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\&)"), "");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\e)"), "\\");
}

// The tags of the .TP paragraphs of the page's OPTIONS section.
Labels man_options(const std::string& page) {
    Labels tags;
    const std::vector<std::string> lines = lines_of(page);
    bool in_options = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind(".SH", 0) == 0) in_options = lines[i] == ".SH OPTIONS";
        if (in_options && lines[i] == ".TP" && i + 1 < lines.size()) tags.insert(plain_text(lines[i + 1]));
    }
    return tags;
}

// The option labels of a --help text: "--max N" of "  --max N   at most ...".
Labels help_options(const std::string& help) {
    Labels labels;
    for (const std::string& line : lines_of(help)) {
        if (line.rfind("  -", 0) != 0) continue;
        const size_t gap = line.find("  ", 2);
        labels.insert(line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2));
    }
    return labels;
}

testsupport::RunResult run_program(const std::string& name, const std::string& args) {
    const std::string exe = (std::filesystem::current_path() / name).string();
    return testsupport::run_command("\"" + exe + "\" " + args);
}

std::string joined(const Labels& labels) {
    std::string out;
    for (const std::string& l : labels) out += "[" + l + "] ";
    return out;
}

TEST(ManPages, EachToolsPageListsTheOptionsOfItsHelp) {
    ASSERT_FALSE(source_dir().empty()) << "TAVIQ_SOURCE_DIR names the source tree";
    for (const cli::Tool* tool : cli::all_tools()) {
        const testsupport::RunResult help = run_program(tool->name, "--help");
        ASSERT_EQ(help.rc, 0) << tool->name;
        const Labels from_help = help_options(help.out);
        EXPECT_EQ(from_help.size(), tool->options.size() + cli::common_options().size()) << help.out;
        const Labels from_page = man_options(man_page(tool->name + ".1"));
        EXPECT_EQ(from_page, from_help) << tool->name << ".1 lists " << joined(from_page)
                                        << "\n--help shows " << joined(from_help);
    }
}

TEST(ManPages, Taviq32PageListsTheKeywordsOfItsTable) {
    Labels from_page;
    for (const std::string& tag : man_options(man_page("Taviq32.1"))) {
        const size_t eq = tag.find('=');
        from_page.insert(eq == std::string::npos ? tag : tag.substr(0, eq + 1));
    }
    Labels from_table;
    for (const cli::Keyword& k : cli::taviq32_command().keywords) from_table.insert(k.word);
    EXPECT_EQ(from_page, from_table) << "Taviq32.1 lists " << joined(from_page) << "\nthe table holds "
                                     << joined(from_table);

    // The keywords of the usage text (from the message library) are among them.
    const testsupport::RunResult usage = run_program("Taviq32", "?");
    EXPECT_EQ(usage.rc, 1);
    const std::regex keyword(R"([A-Z]+=)");
    size_t shown = 0;
    for (auto it = std::sregex_iterator(usage.out.begin(), usage.out.end(), keyword);
         it != std::sregex_iterator(); ++it, ++shown)
        EXPECT_EQ(from_table.count(it->str()), 1u) << it->str() << " of the usage text";
    EXPECT_GE(shown, 5u) << usage.out;
}

#ifndef _WIN32
// Every page names itself in its NAME section and renders without a
// warning from groff (when groff is there: Debian's groff-base).
TEST(ManPages, RenderWithoutWarnings) {
    const std::string pages = source_dir() + "/docs/man";
    if (testsupport::run_command("command -v groff >/dev/null").rc != 0) GTEST_SKIP() << "no groff";
    size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pages)) {
        const std::string file = entry.path().filename().string();
        const std::string name = file.substr(0, file.rfind('.'));
        const std::vector<std::string> lines = lines_of(testsupport::read_file(entry.path().string()));
        const auto at = std::find(lines.begin(), lines.end(), ".SH NAME");
        ASSERT_NE(at, lines.end()) << file;
        ASSERT_NE(at + 1, lines.end()) << file;
        EXPECT_EQ(plain_text(*(at + 1)).rfind(name + " - ", 0), 0u) << file << ": " << *(at + 1);
        const testsupport::RunResult r =
            testsupport::run_command("groff -man -Tutf8 -ww -z \"" + entry.path().string() + "\" 2>&1");
        EXPECT_EQ(r.rc, 0) << file;
        EXPECT_EQ(r.out, "") << file;
        ++seen;
    }
    EXPECT_EQ(seen, cli::all_tools().size() + 3) << "a page for every tool, Taviq32 and the two formats";
}
#endif

}  // namespace
