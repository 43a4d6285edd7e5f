// The command line of bookc, the book compiler.
#include "cli/tool_tables.h"

namespace cli {

// Describes a program with two operands and no options of its own, so help and completion show
// just --help and --version. The operands are filled by position, SOURCE before OUT.BOO, and read
// back by these names.
const Tool& bookc_tool() {
    // Built on the first call, then shared.
    static const Tool tool{
        "bookc",
        {"SOURCE OUT.BOO"},
        "Compiles a plain-text book source (UTF-8) into a book file; the source format\n"
        "is in bookc-source(5).  A source without .date/.time is stamped with\n"
        "SOURCE_DATE_EPOCH (seconds since 1970, UTC) when set, else with the time the\n"
        "source was last written.\n",
        {{"SOURCE", Kind::file}, {"OUT.BOO", Kind::book}},
        {},
        "Bad source is reported on standard error as SOURCE:LINE: message.\n"
        "Exit codes: 0 done, 1 bad source or unwritable output, 2 wrong arguments or a\n"
        "SOURCE_DATE_EPOCH that is no number of seconds.\n",
    };
    return tool;
}

}  // namespace cli
