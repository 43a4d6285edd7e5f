// taviq-search: queries an index file (.BKI) from the shell and
// reads the matching sentences back from the books.
//
//   taviq-search [OPTIONS] INDEX.BKI WORD...             sentences holding every word
//   taviq-search [OPTIONS] INDEX.BKI --catalog WORD...   books whose catalog records match
//
// Exit codes: 0 something was found, 1 nothing was found or the index (or
// bookshelf) cannot be read, 2 wrong arguments.  The command line's table:
// cli/search_options.cpp.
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

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine line(cli::search_tool());
    if (const auto rc = line.parse(argc, argv)) return *rc;
    search::Options o;
    o.lemma = line.given("--lemma");
    o.count = line.given("--count");
    o.json = line.given("--json");
    const bool catalog = line.given("--catalog");
    if (line.given("--max") && !read_max(line.value("--max"), o.max))
        return line.wrong("--max needs a whole number from 1, not " + line.value("--max"));
    o.shelf = line.value("--shelf");
    o.path = line.value("--path");
    const std::string index = line.operand("INDEX.BKI");
    std::vector<std::string> words;
    for (const std::string& arg : line.operands("WORD")) add_words(arg, words);
    if (index.empty()) return line.wrong("no index file");
    if (words.empty()) return line.wrong("no word to search for");
    if (catalog && (o.lemma || o.count))
        return line.wrong("--catalog takes neither --lemma nor --count");
    if (!line.given("--path"))
        if (const char* env = std::getenv("KVTPATH")) o.path = env;

    try {
        search::Searcher s(index, o, stdout, stderr);
        return catalog ? s.catalog(words) : s.words(words);
    } catch (const search::IndexError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    } catch (const search::ShelfError& e) {
        std::fprintf(stderr, "taviq-search: %s\n", e.what());
    }
    return 1;
}
