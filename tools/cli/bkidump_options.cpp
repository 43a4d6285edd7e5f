// The command line of bkidump, the index inspector.
#include "cli/tool_tables.h"

namespace cli {

// Describes a command line as data: one operand, an index file, and a set of options of which only
// --word takes a value. Help text, parsing and completion read this one object, so a change here
// reaches them together. The usage line shows the options as alternatives, but the table itself
// does not make the parser refuse two at once.
const Tool& bkidump_tool() {
    // Static because CommandLine keeps a reference to the table and all_tools() a pointer.
    static const Tool tool{
        "bkidump",
        {"[--words | --word TEXT | --books | --catalog | --json | --verify] FILE.BKI"},
        "Shows an index file (.BKI), read without the program that writes it.\n"
        "Without an option: header fields, block map and counts.\n",
        {{"FILE.BKI", Kind::index}},
        {
            {"--words", "", "every vocabulary word with its number"},
            {"--word", "TEXT",
             "the word's number, lemma relations and, per book, the sentences\n"
             "in which it occurs"},
            {"--books", "", "the book table: sentence bounds and document number of each book"},
            {"--catalog", "", "the catalog records of every topic, as text"},
            {"--json", "", "the whole decoded index as one JSON object"},
            {"--verify", "",
             "checks every structural rule: exit code 0, or 1 with one line\n"
             "per fault"},
        },
        "Index text is shown as UTF-8.  Exit codes: 0 sound index, 1 faults or no such\n"
        "word or unreadable file, 2 wrong arguments.\n",
    };
    return tool;
}

}  // namespace cli
