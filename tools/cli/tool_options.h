// The command line of a tool, described once in a table (tool_tables.h) and
// read from there by everything that shows or parses it: the --help text
// (help_text), the parsing through CLI11 (CommandLine), the bash completion
// script (completion_script.h) and the test that holds the man pages to the
// --help texts.  Every tool takes -h/--help and --version besides the
// options of its table.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace cli {

// What an option's value or an operand is: decides what the completion
// offers for it.
enum class Kind {
    text,       // any text: nothing to offer
    file,       // any file
    directory,  // a directory
    bookshelf,  // a bookshelf file, *.BKS
    index,      // an index file, *.BKI
    book,       // a book file, *.BOO
};

struct Option {
    std::string name;     // "--max"
    std::string value;    // the value's name in the help text ("N"); empty for a flag
    std::string help;     // its lines in the help text, "\n" between lines
    Kind kind = Kind::text;
};

struct Operand {
    std::string name;       // "INDEX.BKI", as the usage lines show it
    Kind kind = Kind::text;
    bool repeated = false;  // WORD...: any number from here on
};

struct Tool {
    std::string name;                 // the program's name
    std::vector<std::string> usage;   // the forms after the name ("[OPTIONS] INDEX.BKI WORD...")
    std::string about;                // what the tool does: lines, each ended by "\n"
    std::vector<Operand> operands;    // in their order on the command line
    std::vector<Option> options;      // in the order --help shows them
    std::string notes;                // after the options: lines, each ended by "\n"
};

// The options every tool takes beside those of its table, in the order
// --help shows them after the others.
const std::vector<Option>& common_options();

// "-h, --help" for the help option, else the name: how --help and the man
// pages write an option.
std::string shown_name(const Option& option);

// The --help text: the usage lines, `about`, one line per option (its
// shown name, its value name and its help, continuation lines indented),
// then `notes`.
std::string help_text(const Tool& tool);

// "NAME VERSION": the line --version prints, with the project's version.
std::string version_line(const Tool& tool);

// Parses a tool's command line with CLI11 as its table says.  Options may
// stand anywhere among the operands; "--" ends the options; an option's
// value follows it as the next argument or after "=".  A flag or an option
// given twice counts once, with the last value.
class CommandLine {
  public:
    explicit CommandLine(const Tool& tool);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // Nothing when the tool is to go on; else the exit code it ends with:
    // 0 after printing the help text or the version line (either wins over
    // unknown options and missing or extra operands, not over an option
    // left without its value), 2 after reporting a usage error.
    std::optional<int> parse(int argc, const char* const* argv);

    bool given(const std::string& option) const;
    std::string value(const std::string& option) const;              // empty when not given
    std::string operand(const std::string& name) const;              // empty when missing
    std::vector<std::string> operands(const std::string& name) const;  // of a repeated operand

    // Reports a usage error on standard error, in one line
    // ("TOOL: WHY (TOOL --help shows the usage)"), and gives the exit code 2.
    int wrong(const std::string& why) const;

  private:
    struct Values;
    const Tool& tool_;
    std::unique_ptr<CLI::App> app_;
    std::unique_ptr<Values> values_;
};

}  // namespace cli
