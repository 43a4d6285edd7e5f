// The query parser: every form of the language and every malformed query,
// as a table of texts and the trees (or errors) they give.
#include "search/query.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row is compared through the text that describe gives for the parsed tree, operator first,
// so a change to describe's format breaks these rows as surely as a change to the grammar.
TEST(QueryParser, TreesOfTheLanguage) {
    const struct {
        const char* text;
        const char* tree;
    } cases[] = {
        {"water", "water"},
        {"  water  ", "water"},
        {"fish belly", "(AND fish belly)"},
        {"fish AND belly", "(AND fish belly)"},
        {"a OR b", "(OR a b)"},
        {"a b OR c", "(OR (AND a b) c)"},          // AND binds tighter
        {"a (b OR c)", "(AND a (OR b c))"},
        {"a -b", "(AND a (NOT b))"},
        {"a NOT b", "(AND a (NOT b))"},
        {"a -(b OR c)", "(AND a (NOT (OR b c)))"},
        {"a -\"b c\"", "(AND a (NOT \"b c\"))"},
        {"a NOT NOT b", "(AND a (NOT (NOT b)))"},
        {"\"in the beginning\"", "\"in the beginning\""},
        {"\"  one  \"", "one"},                    // a phrase of one word is the word
        {"\"a OR b\"", "\"a OR b\""},              // operators in quotes are words
        {"a or b", "(AND a or b)"},                // only capitals are operators
        {"e-mail don't Saturn's", "(AND e-mail don't Saturn's)"},
        {"swarm* -swarming", "(AND swarm* (NOT swarming))"},
        {"((a))", "a"},
        {"(a OR b) (c OR d)", "(AND (OR a b) (OR c d))"},
        {"a OR (b -c)", "(OR a (AND b (NOT c)))"},
        {"a\tb\nc", "(AND a b c)"},
        {"(a)b", "(AND a b)"},
        {"-a b", "(AND (NOT a) b)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(search::describe(search::parse_query(c.text)), c.tree);
    }
}

TEST(QueryParser, MalformedQueriesSayWhatAndWhere) {
    const struct {
        // A std::string, unlike the table above, because the last two rows are built at run time
        // by repeating a character.
        std::string text;
        const char* what;  // the start of the error's text
        // Counted in bytes from 0. An operator lacking its right term is reported at the end of
        // the text ("a AND" gives 5), a doubled one where the second starts ("a OR OR b" gives 5),
        // and 70 open parentheses at the 66th, offset 65.
        size_t offset;
    } cases[] = {
        {"", "no word to search for", 0},
        {"   ", "no word to search for", 3},
        {"(water", "a \"(\" without its \")\"", 0},
        {"water)", "a \")\" without its \"(\"", 5},
        {")", "a \")\" without its \"(\"", 0},
        {"()", "empty parentheses", 0},
        {"\"fish belly", "a phrase has no closing \"", 0},
        {"a \"\"", "an empty phrase", 2},
        {"a OR", "OR needs a term on either side", 4},
        {"OR a", "OR needs a term on either side", 0},
        {"a OR OR b", "OR needs a term on either side", 5},
        {"a AND", "AND needs a term on either side", 5},
        {"a NOT", "NOT needs a term after it", 5},
        {"a - b", "a \"-\" stands right before", 2},
        {"-water", "every term is left out", 0},
        {"NOT a NOT b", "every term is left out", 0},
        {"a OR -b", "every term is left out", 0},
        {std::string(70, '(') + "a" + std::string(70, ')'), "terms nested too deeply", 65},
        {std::string(5000, 'a'), "a query of more than 4096 bytes", 4096},
    };
    for (const auto& c : cases) {
        // Cut to 40 bytes so that the row of 5000 letters does not flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        try {
            search::parse_query(c.text);
            // Reached only when parse_query returns. An exception of another type passes the
            // handler below and fails the test as well.
            ADD_FAILURE() << "parsed";
        } catch (const search::QueryError& e) {
            // rfind with position 0 can match only at the start, so this is a prefix test, and the
            // rest of the message may change freely.
            EXPECT_EQ(std::string(e.what()).rfind(c.what, 0), 0u) << e.what();
            EXPECT_EQ(e.offset, c.offset) << e.what();
        }
    }
    // Too many words: a limit, not a crash.
    std::string many;
    // Gives 65 different words, w0 to w64.
    for (int i = 0; i < 65; ++i) many += "w" + std::to_string(i) + " ";
    EXPECT_THROW(search::parse_query(many), search::QueryError);
    std::string nots;
    for (int i = 0; i < 100; ++i) nots += "NOT ";
    // The leading "a " leaves one term that is not negated, so the query cannot be refused merely
    // because every term is left out.
    EXPECT_THROW(search::parse_query("a " + nots + "b"), search::QueryError);
}

}  // namespace
