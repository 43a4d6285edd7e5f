// taviq-search: queries an index file (.BKI) from the shell and
// reads the matching sentences back from the books.
//
//   taviq-search [OPTIONS] INDEX.BKI QUERY...            sentences that match the query
//   taviq-search [OPTIONS] INDEX.BKI --catalog WORD...   books whose catalog records match
//
// Exit codes: 0 something was found, 1 nothing was found or the index (or
// bookshelf) cannot be read, 2 wrong arguments or a malformed query, 3 an
// incomplete answer (books that may hold matches could not be read).  The
// command line's table: cli/search_options.cpp; the search itself is the
// search library's (src/search).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/tool_tables.h"
#include "search/search_run.h"

namespace {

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

// The value of --max: a whole number from 1 to 10^12.
bool read_max(const std::string& v, uint64_t& max) {
    char* end = nullptr;
    const unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    if (v.empty() || *end != '\0' || v[0] == '-' || n == 0 || n > 1000000000000ULL) return false;
    max = n;
    return true;
}

// A query term "-word" is no option: such an argument (one that is not an
// option of the table, nor an option's value) is passed on as "NOT word".
std::vector<std::string> negations_as_words(int argc, char** argv) {
    std::vector<std::string> out(argv, argv + argc);
    const cli::Tool& tool = cli::search_tool();
    const auto option = [&](const std::string& a) -> const cli::Option* {
        const std::string name = a.substr(0, a.find('='));
        for (const cli::Option& o : tool.options)
            if (o.name == name) return &o;
        for (const cli::Option& o : cli::common_options())
            if (o.name == name || (name == "-h" && o.name == "--help")) return &o;
        return nullptr;
    };
    for (size_t i = 1; i < out.size(); ++i) {
        const std::string& a = out[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        if (const cli::Option* o = option(a)) {
            if (!o->value.empty() && a.find('=') == std::string::npos) ++i;
            continue;
        }
        if (a[1] == '-') continue;  // an unknown long option stays wrong
        out[i] = "NOT " + a.substr(1);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(cli::search_tool());
    std::vector<std::string> args = negations_as_words(argc, argv);
    std::vector<char*> arg_pointers;
    for (std::string& a : args) arg_pointers.push_back(a.data());
    if (const auto rc = line.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data()))
        return *rc;
    search::Options o;
    o.lemma = line.given("--lemma");
    o.count = line.given("--count");
    o.json = line.given("--json");
    o.books = line.given("--books");
    if (line.given("--sort")) {
        const std::string v = line.value("--sort");
        if (v == "hits")
            o.sort = search::Order::Hits;
        else if (v != "book")
            return line.wrong("--sort takes book or hits, not " + v);
    }
    const bool catalog = line.given("--catalog");
    if (line.given("--max") && !read_max(line.value("--max"), o.max))
        return line.wrong("--max needs a whole number from 1, not " + line.value("--max"));
    o.shelf = line.value("--shelf");
    o.path = line.value("--path");
    const std::string index = line.operand("INDEX.BKI");
    const std::vector<std::string> query = line.operands("QUERY");
    std::vector<std::string> words;
    for (const std::string& arg : query) add_words(arg, words);
    if (index.empty()) return line.wrong("no index file");
    if (query.empty()) return line.wrong("no word to search for");
    if (catalog && (o.lemma || o.count || o.books || line.given("--sort")))
        return line.wrong("--catalog takes none of --lemma, --count, --books and --sort");
    if (o.count && o.books) return line.wrong("--count and --books do not go together");
    if (!line.given("--path"))
        if (const char* env = std::getenv("KVTPATH")) o.path = env;

    try {
        search::Searcher s(index, o, stdout, stderr);
        return catalog ? s.catalog(words) : s.words(query);
    } catch (const search::QueryError& e) {
        return line.wrong("malformed query: " + std::string(e.what()) + " (at character " +
                          std::to_string(e.offset + 1) + ")");
    } catch (const search::IndexError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    } catch (const search::ShelfError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    }
    return 1;
}
