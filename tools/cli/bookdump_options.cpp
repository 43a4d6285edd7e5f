// The command line of bookdump, the book inspector.
#include "cli/tool_tables.h"

namespace cli {

// Describes a program with one operand and one option of its own. The empty value name makes
// --json a flag, and CommandLine accepts a line without it, so the caller has to test
// given("--json").
const Tool& bookdump_tool() {
    static const Tool tool{
        "bookdump",
        {"--json FILE.BOO"},
        "Opens a book through the book access library and prints what the library\n"
        "reads from it as one JSON object: header, one-byte codes, every word,\n"
        "line-class ranges, lemma pairs, the lines of every topic and the catalog\n"
        "control values.\n",
        {{"FILE.BOO", Kind::book}},
        {
            {"--json", "", "print the book as JSON (the one output there is; needed)"},
        },
        "Exit codes: 0 done, 1 the library rejects the book, 2 wrong arguments.\n",
    };
    return tool;
}

}  // namespace cli
