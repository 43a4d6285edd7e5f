// KVTSCSRH — taviq-search: queries an index file (.BKI) from the shell and
// reads the matching sentences back from the books.
//
//   taviq-search [OPTIONS] INDEX.BKI WORD...             sentences holding every word
//   taviq-search [OPTIONS] INDEX.BKI --catalog WORD...   books whose catalog records match
//
// Exit codes: 0 something was found, 1 nothing was found or the index (or
// bookshelf) cannot be read, 2 wrong arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "search/search_run.h"

namespace {

// Turns the command line into search options, an index name and a list of words, and lets one
// Searcher call decide the exit code. main first scans for a help request, then parses from left
// to right, and last makes the checks that need the whole command line. The Searcher is built only
// after these, so wrong arguments return 2 before any search starts. Index and bookshelf errors
// come back as exceptions and end in a message and exit code 1.
const char kHelp[] =
    "usage: taviq-search [OPTIONS] INDEX.BKI WORD...\n"
    "       taviq-search [OPTIONS] INDEX.BKI --catalog WORD...\n"
    "Finds the sentences of the indexed books that hold every WORD, and shows\n"
    "each with its book's file name and document number, its sentence number and\n"
    "its text read back from the book, the matched words marked [like this].\n"
    "A word matches whatever its letter case; WORD* matches every word that\n"
    "begins with WORD.\n"
    "  --lemma         each word stands also for its lemmas and all their variants\n"
    "  --count         only the number of matching sentences per book, counted from\n"
    "                  the index (books are read only to check a word that some\n"
    "                  book records under its lemma)\n"
    "  --json          one JSON object per line (per sentence, or per book)\n"
    "  --max N         at most N sentences (with --catalog: books)\n"
    "  --catalog       search the catalog instead: titles, subjects, authors,\n"
    "                  document numbers and the other catalog fields of each book\n"
    "  --shelf FILE    find the books through this bookshelf (its qualifiers)\n"
    "  --path DIRS     look for the books along these directories, separated\n"
    "                  by \";\" (default: the environment variable KVTPATH;\n"
    "                  without either, the current directory)\n"
    "  --help          this text\n"
    "A book that is missing, or has changed since it was indexed, is reported on\n"
    "standard error and left out.  Exit codes: 0 found, 1 nothing found or the\n"
    "index cannot be read, 2 wrong arguments.\n";

// Returns the exit code for wrong arguments, so that a caller can report and leave main in one
// statement.
int wrong(const std::string& why) {
    std::fprintf(stderr, "taviq-search: %s (taviq-search --help shows the usage)\n", why.c_str());
    return 2;
}

// The words of a query argument: a quoted argument may hold several.
void add_words(const std::string& arg, std::vector<std::string>& words) {
    // Only blanks separate words, and runs of them yield no empty word: " red  moon " adds "red"
    // and "moon", while a blank argument adds nothing.
    size_t i = 0;
    while (i < arg.size()) {
        const size_t start = arg.find_first_not_of(' ', i);
        if (start == std::string::npos) break;
        size_t end = arg.find(' ', start);
        if (end == std::string::npos) end = arg.size();
        words.push_back(arg.substr(start, end - start));
        i = end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Help is looked for before anything is parsed, so it is shown even when other arguments are
    // wrong. After "--" the text "--help" is an ordinary word.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
    }
    search::Options o;
    bool catalog = false, path_given = false, options_over = false;
    std::string index;
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Only the first "--" is dropped; from then on every argument is the index name or words,
        // which allows a word that starts with "-".
        if (!options_over && a == "--") {
            options_over = true;
        } else if (!options_over &&
                   (a == "--lemma" || a == "--count" || a == "--json" || a == "--catalog")) {
            (a == "--lemma"   ? o.lemma
             : a == "--count" ? o.count
             : a == "--json"  ? o.json
                              : catalog) = true;
        } else if (!options_over && (a == "--max" || a == "--shelf" || a == "--path")) {
            if (i + 1 >= argc) return wrong(a + " needs a value");
            const std::string v = argv[++i];
            if (a == "--max") {
                char* end = nullptr;
                const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
                // strtoull takes "-5" and wraps it to a huge value, hence the sign test. Text
                // after the digits, as in "12x", leaves end short of the terminator, and a number
                // too large for the type comes back as its maximum, which the upper limit refuses.
                if (v.empty() || *end != '\0' || v[0] == '-' || n == 0 || n > 1000000000000ULL)
                    return wrong("--max needs a whole number from 1, not " + v);
                o.max = n;
            } else if (a == "--shelf") {
                o.shelf = v;
            } else {
                o.path = v;
                path_given = true;
            }
        } else if (!options_over && a.size() > 1 && a[0] == '-') {
            // A single "-" is too short to count as an option and falls through to the index name
            // or the words.
            return wrong("unknown option " + a);
        } else if (index.empty()) {
            // The first argument that is no option names the index, wherever it stands; options
            // may also follow it or stand between words.
            index = a;
        } else {
            add_words(a, words);
        }
    }
    // These checks wait for the end of the loop because options and words may come in any order.
    if (index.empty()) return wrong("no index file");
    if (words.empty()) return wrong("no word to search for");
    if (catalog && (o.lemma || o.count))
        return wrong("--catalog takes neither --lemma nor --count");
    // The flag, not an empty o.path, decides here, so that --path "" still overrides the
    // environment variable.
    if (!path_given)
        if (const char* env = std::getenv("KVTPATH")) o.path = env;

    try {
        search::Searcher s(index, o, stdout, stderr);
        // Both searches return the process's exit code directly; results and messages have
        // separate streams, so standard output can be piped.
        return catalog ? s.catalog(words) : s.words(words);
    } catch (const search::IndexError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    } catch (const search::ShelfError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    }
    // Reached only after one of the handlers above has printed its message.
    return 1;
}
