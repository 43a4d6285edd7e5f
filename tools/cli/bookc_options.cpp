// The command line of bookc, the book compiler.
#include "cli/tool_tables.h"

namespace cli {

const Tool& bookc_tool() {
    static const Tool tool{
        "bookc",
        {"SOURCE OUT.BOO"},
        "Compiles a plain-text book source (UTF-8) into a book file; the source format\n"
        "is in bookc-source(5).\n",
        {{"SOURCE", Kind::file}, {"OUT.BOO", Kind::book}},
        {},
        "Bad source is reported on standard error as SOURCE:LINE: message.\n"
        "Exit codes: 0 done, 1 bad source or unwritable output, 2 wrong arguments.\n",
    };
    return tool;
}

}  // namespace cli
