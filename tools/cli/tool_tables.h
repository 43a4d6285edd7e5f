// The command-line tables: one per tool, and the keywords of Taviq32.
//
// A tool's table is the one place that says which options and operands it
// takes; its main reads the parsed values by the names used here, the help
// text and the bash completion are made from it, and a test holds the tool's
// man page (docs/man) to the help text.  A new option goes into the table,
// the man page and the main; a new tool gets a table here, a place in
// all_tools() and a man page.
#pragma once

#include <string>
#include <vector>

#include "cli/tool_options.h"

namespace cli {

const Tool& bookc_tool();
const Tool& bookdump_tool();
const Tool& bkidump_tool();
const Tool& search_tool();
const Tool& serve_tool();  // not on Windows, which builds no taviq-serve

// Where a tool that reads books through an index (taviq-search,
// taviq-serve) finds them: --shelf FILE and --path DIRS.
Option book_shelf_option();
Option book_path_option();

// Every tool of the table, in the order the completion script lists them.
const std::vector<const Tool*>& all_tools();

// A keyword of Taviq32's command line: a switch ("DEBUG") or a keyword
// whose value follows it ("KVTWORK=", ending in "=").  Taviq32 reads its own
// command line, whose rules are fixed (driver/command_line); this list is
// what the completion offers and what its man page documents.
struct Keyword {
    std::string word;
    Kind kind = Kind::text;           // what the value is
    std::vector<std::string> values;  // the values to offer, beside those of `kind`
};

struct KeywordCommand {
    std::string name;
    std::vector<Operand> operands;  // the file names in their places (bookshelf, index)
    std::vector<Keyword> keywords;
};

const KeywordCommand& taviq32_command();

}  // namespace cli
