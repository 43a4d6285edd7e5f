// The command line of taviq-search, which queries an index.
#include "cli/tool_tables.h"

namespace cli {

// Describes the command line of the query program. The first operand is the index; QUERY is marked
// as repeated, so it collects the arguments after it and is read with operands(), not operand().
// The WORD... of the second usage form arrives under the name QUERY too, and --catalog tells the
// caller which form is meant. Values are kept as plain text: the parser checks neither that --max
// is a number nor that --sort is "book" or "hits". An argument such as -a is taken for an option
// unless it stands after "--" or inside a longer quoted argument.
const Tool& search_tool() {
    // The --shelf and --path entries are copied from functions that taviq-serve's table calls as
    // well, so their names and help stay alike in both programs. Change them there, not here.
    static const Tool tool{
        "taviq-search",
        {"[OPTIONS] INDEX.BKI QUERY...", "[OPTIONS] INDEX.BKI --catalog WORD..."},
        "Finds the sentences of the indexed books that match QUERY, and shows each\n"
        "with its book's file name and document number, its sentence number and its\n"
        "text read back from the book, the matched words marked [like this].  A\n"
        "sentence is one as the reader sees it, whatever lines it runs over; each is\n"
        "shown once.\n"
        "\n"
        "The query (its arguments joined by blanks):\n"
        "  word              a sentence holding the word, whatever its letter case;\n"
        "                    a word the books hold in parts (Saturn's, e-mail) needs\n"
        "                    the parts side by side\n"
        "  word*             any word that begins with \"word\"\n"
        "  \"two words\"       a phrase: the words side by side, in this order\n"
        "  a b, a AND b      both\n"
        "  a OR b            either\n"
        "  NOT a, -a         sentences without it (beside a term they must hold)\n"
        "  ( ... )           a group\n"
        "OR, AND and NOT are operators in capitals only.  Quote what the shell would\n"
        "take for its own: '\"two words\"', '(a OR b)'.\n",
        {{"INDEX.BKI", Kind::index}, {"QUERY", Kind::text, true}},
        {
            {"--lemma", "", "each word stands also for its lemmas and all their variants"},
            {"--count", "",
             "only the number of matching sentences per book and in all;\n"
             "counted from the index alone where it can tell the sentences\n"
             "apart, else (phrases, words met in several lines of a book,\n"
             "words some book records under a lemma) by reading the book"},
            {"--books", "", "the matching books, each with its count and title"},
            {"--sort", "ORDER",
             "book (the default: in book order) or hits (the books with the\n"
             "most matching sentences first)"},
            {"--json", "", "one JSON object per line (per sentence, or per book)"},
            {"--max", "N", "at most N sentences (with --catalog: books)"},
            {"--catalog", "",
             "search the catalog instead: titles, subjects, authors,\n"
             "document numbers and the other catalog fields of each book"},
            book_shelf_option(),
            book_path_option(),
        },
        "A book that is missing, or has changed since it was indexed, is reported on\n"
        "standard error with the matching sentences the index names in it, and the\n"
        "others are still searched.  A word of more than 63 characters is matched by\n"
        "its first 63, as the index stores it.  Exit codes: 0 found, 1 nothing found\n"
        "(in every indexed book) or the index cannot be read, 2 wrong arguments or a\n"
        "malformed query, 3 an incomplete answer: books that may hold matches could\n"
        "not be read.\n",
    };
    // Gives the same object on each call; CommandLine and all_tools() keep referring to it after
    // this function has returned.
    return tool;
}

}  // namespace cli
