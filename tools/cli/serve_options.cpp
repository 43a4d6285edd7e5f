// The command line of taviq-serve, the local search pages over an index.
#include "cli/tool_tables.h"

namespace cli {

// Describes a program with one operand and options that each take a value. The default address
// stands only in the help text: without --listen, value("--listen") is empty and the caller has to
// supply it. On Windows all_tools() leaves this table out, so the completion script does not name
// the program there.
const Tool& serve_tool() {
    // Shares --shelf and --path with taviq-search through the two option functions.
    static const Tool tool{
        "taviq-serve",
        {"[OPTIONS] INDEX.BKI"},
        "Serves search pages over an index to a web browser: a query box with the\n"
        "query language of taviq-search, the matching sentences grouped by book,\n"
        "each hit in its surrounding text, the catalog of the indexed books and\n"
        "word suggestions, and the same as JSON under /api/.  It only reads: the\n"
        "index and the books it names.\n",
        {{"INDEX.BKI", Kind::index}},
        {
            book_shelf_option(),
            book_path_option(),
            {"--listen", "ADDRESS:PORT",
             "where to take connections (default 127.0.0.1:8080; another\n"
             "address only when named here, e.g. 0.0.0.0:8080; port 0 takes\n"
             "a free port, which the first line on standard output names)"},
        },
        "A damaged index stops the program before it listens.  Exit codes: 0 stopped\n"
        "by a signal, 1 the index cannot be read or the address cannot be taken,\n"
        "2 wrong arguments.\n",
    };
    return tool;
}

}  // namespace cli
