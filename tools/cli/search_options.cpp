// The command line of taviq-search, which queries an index.
#include "cli/tool_tables.h"

namespace cli {

const Tool& search_tool() {
    static const Tool tool{
        "taviq-search",
        {"[OPTIONS] INDEX.BKI WORD...", "[OPTIONS] INDEX.BKI --catalog WORD..."},
        "Finds the sentences of the indexed books that hold every WORD, and shows\n"
        "each with its book's file name and document number, its sentence number and\n"
        "its text read back from the book, the matched words marked [like this].\n"
        "A word matches whatever its letter case; WORD* matches every word that\n"
        "begins with WORD.\n",
        {{"INDEX.BKI", Kind::index}, {"WORD", Kind::text, true}},
        {
            {"--lemma", "", "each word stands also for its lemmas and all their variants"},
            {"--count", "",
             "only the number of matching sentences per book, counted from\n"
             "the index (books are read only to check a word that some\n"
             "book records under its lemma)"},
            {"--json", "", "one JSON object per line (per sentence, or per book)"},
            {"--max", "N", "at most N sentences (with --catalog: books)"},
            {"--catalog", "",
             "search the catalog instead: titles, subjects, authors,\n"
             "document numbers and the other catalog fields of each book"},
            {"--shelf", "FILE", "find the books through this bookshelf (its qualifiers)",
             Kind::bookshelf},
            {"--path", "DIRS",
             "look for the books along these directories, separated\n"
             "by \";\" (default: the environment variable KVTPATH;\n"
             "without either, the current directory)",
             Kind::directory},
        },
        "A book that is missing, or has changed since it was indexed, is reported on\n"
        "standard error and left out.  Exit codes: 0 found, 1 nothing found or the\n"
        "index cannot be read, 2 wrong arguments.\n",
    };
    return tool;
}

}  // namespace cli
