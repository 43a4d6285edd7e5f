// The query language of the search tools, parsed into a tree.
//
//   query    := either ( "OR" either )*
//   either   := unary ( [ "AND" ] unary )*        terms side by side: all of them
//   unary    := ( "-" | "NOT" ) unary | primary
//   primary  := "(" query ")" | '"' word* '"' | word
//
// A word is a run of characters other than blanks, parentheses and double
// quotes; "word*" (a "*" after at least one other character) stands for
// every index word that begins with "word".  OR, AND and NOT are operators
// only in capitals and unquoted; "or" and "not" are words, and so is any
// operator written in quotes ("OR").  A "-" opens a negation only at the
// start of a term ("e-mail" is a word).  A phrase ("in the beginning")
// holds its words in that order, adjacent in one sentence; a phrase of one
// word is that word.
//
// Something must be found: a query whose every term is negated
// ("-water", "a OR -b") is malformed, as it would have to list every
// sentence that lacks a word.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace search {

// A malformed query: what is wrong and where (a byte offset in the text).
struct QueryError : std::runtime_error {
    QueryError(const std::string& what, size_t at) : std::runtime_error(what), offset(at) {}
    size_t offset;
};

enum class NodeKind { Word, Phrase, And, Or, Not };

struct QueryNode {
    NodeKind kind = NodeKind::Word;
    std::vector<std::string> words;   // Word: the word as typed; Phrase: its words
    std::vector<QueryNode> children;  // And, Or: two or more; Not: one
};

// Longest query text taken, and most terms in one query.
inline constexpr size_t kMaxQueryLength = 4096;
inline constexpr size_t kMaxQueryWords = 64;

// The tree of a query; throws QueryError when it is malformed.
QueryNode parse_query(std::string_view text);

// The tree as a canonical text, every operator in capitals and every group
// in parentheses: (AND a (OR b "c d") (NOT e)).  For tests and messages.
std::string describe(const QueryNode& node);

}  // namespace search
