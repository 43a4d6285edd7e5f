// Fuzz target for the query parser of the search library.
//
// The input is a query text, as a user types it.  It must give a tree or a
// QueryError whose offset lies within the text; a tree must have words that
// are not empty and hold no blank, And and Or nodes of two or more children,
// Not nodes of one, at most the query's limit of words, and a depth the
// parser bounds.  Anything else (a crash, a hang, a sanitizer report, a leak)
// is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "search/query.h"

namespace {

size_t check(const search::QueryNode& n, size_t depth, size_t& words) {
    if (depth > 200) std::abort();
    switch (n.kind) {
        case search::NodeKind::Word:
        case search::NodeKind::Phrase:
            if (n.words.empty() || !n.children.empty()) std::abort();
            if ((n.kind == search::NodeKind::Word) != (n.words.size() == 1)) std::abort();
            for (const std::string& w : n.words)
                if (w.empty() || w.find_first_of(" \t\r\n") != std::string::npos) std::abort();
            words += n.words.size();
            return depth;
        case search::NodeKind::Not:
            if (n.children.size() != 1) std::abort();
            break;
        case search::NodeKind::And:
        case search::NodeKind::Or:
            if (n.children.size() < 2) std::abort();
            break;
    }
    size_t deepest = depth;
    for (const search::QueryNode& c : n.children)
        deepest = std::max(deepest, check(c, depth + 1, words));
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::count_input();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const search::QueryNode tree = search::parse_query(text);
        size_t words = 0;
        check(tree, 0, words);
        if (words > search::kMaxQueryWords) std::abort();
        search::describe(tree);
    } catch (const search::QueryError& e) {
        if (e.offset > size || std::string(e.what()).empty()) std::abort();
    }
    return 0;
}
