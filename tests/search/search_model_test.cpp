// Queries on the sample shelf and on generated shelves, each answer held
// against the sentences that the book sources say the books hold (the e2e
// shelf model, which numbers sentences from the sources, never through the
// search library): random queries of two or three words, phrases, OR and
// NOT give the model's matching sentences, across the line breaks inside
// sentences, each once, and the counts per book (from the index alone
// where it can) are the model's too.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "indexread/code_page_500.h"
#include "programs.h"
#include "search/evaluation.h"
#include "search/query.h"
#include "search/results.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

using Hit = std::tuple<uint32_t, uint32_t, uint32_t>;  // book, first, last

// The sample bookshelf as the model knows it.
e2e::Shelf sample_shelf() {
    e2e::Shelf s;
    s.index = "SAMPLE";
    s.title = "Taviq32 sample bookshelf";
    s.lexis = "ENGUS";
    const std::string dir = TAVIQ_EXAMPLE_BOOKS;
    const struct {
        const char *name, *docnum, *file, *flag;
    } books[] = {{"BEES", "TQ-BEES-01", "beekeeping.txt", "I"},
                 {"BREAD", "TQ-BREAD-02", "bread.txt", "I"},
                 {"STARS", "TQ-STARS-03", "stars.txt", "I"},
                 {"TEA", "TQ-TEA-04", "tea.txt", "I"},
                 {"GARDEN", "TQ-GARDEN-05", "garden.txt", "N"}};
    for (const auto& b : books) {
        e2e::ShelfBook book;
        book.name = b.name;
        book.docnum = b.docnum;
        book.source = testsupport::read_file(dir + "/" + b.file);
        book.flag = b.flag;
        s.books.push_back(std::move(book));
    }
    return s;
}

// A shelf written and indexed in a folder of its own.
struct Built {
    explicit Built(const e2e::Shelf& s) : shelf(s), sentences(e2e::expected_sentences(s)) {
        e2e::write_shelf(dir.path(), shelf);
        std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI"};
        if (!shelf.lexis.empty()) args.push_back("KVTLEXIS=" + shelf.lexis);
        const e2e::ProgramRun run = e2e::run_program(dir.path(), "Taviq32", args);
        EXPECT_EQ(run.rc, 0) << run.out << run.err;
    }
    std::string index() const { return dir.file("SHELF.BKI"); }
    testsupport::TempDir dir;
    e2e::Shelf shelf;
    std::vector<std::vector<e2e::ModelSentence>> sentences;
};

std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// ---- The model's answer: the query tree evaluated on the model's words ----

// A typed word as the books cut text: runs of letters and digits, runs of
// one other character.
std::vector<std::string> cut(const std::string& w) {
    std::vector<std::string> out;
    for (size_t i = 0; i < w.size();) {
        size_t j = i + 1;
        const bool alnum = std::isalnum(static_cast<unsigned char>(w[i])) != 0;
        while (j < w.size() && (alnum ? std::isalnum(static_cast<unsigned char>(w[j])) != 0
                                      : w[j] == w[i]))
            ++j;
        out.push_back(w.substr(i, j - i));
        i = j;
    }
    return out;
}

bool holds(const e2e::ModelSentence& s, const search::QueryNode& q) {
    using K = search::NodeKind;
    switch (q.kind) {
        case K::Word:
        case K::Phrase: {
            std::vector<std::string> have;
            for (const std::string& w : s.words) have.push_back(indexread::cp500_to_utf8(w));
            const auto in_order = [&](const std::vector<std::string>& want) {
                return std::search(have.begin(), have.end(), want.begin(), want.end()) !=
                       have.end();
            };
            std::vector<std::string> parts;
            for (const std::string& w : q.words)
                for (const std::string& p : cut(lower_ascii(w))) parts.push_back(p);
            // A word the book holds whole matches too.
            if (q.kind == K::Word && in_order({lower_ascii(q.words[0])})) return true;
            return in_order(parts);
        }
        case K::Not:
            return !holds(s, q.children[0]);
        case K::And:
            return std::all_of(q.children.begin(), q.children.end(),
                               [&](const search::QueryNode& c) { return holds(s, c); });
        case K::Or:
            return std::any_of(q.children.begin(), q.children.end(),
                               [&](const search::QueryNode& c) { return holds(s, c); });
    }
    return false;
}

std::set<Hit> model_hits(const Built& b, const std::string& query) {
    const search::QueryNode q = search::parse_query(query);
    std::set<Hit> out;
    for (size_t k = 0; k < b.sentences.size(); ++k)
        for (const e2e::ModelSentence& s : b.sentences[k])
            if (holds(s, q)) out.insert({static_cast<uint32_t>(k + 1), s.first, s.last});
    return out;
}

// ---- The library's answer ----

struct Answer {
    std::vector<Hit> hits;                // every hit, in the order given
    std::map<uint32_t, uint64_t> counts;  // per book, as Results::books counts
    std::map<uint32_t, uint64_t> paged;   // per book, hits of a page of everything
};

Answer library_answer(search::SearchIndex& ix, const std::string& query) {
    search::Query q(ix, search::parse_query(query), {});
    search::Results r(q, search::Order::Book);
    Answer a;
    // Counted a little at a time first: the same counts.
    while (!r.count_more(std::chrono::milliseconds(0))) {
    }
    for (uint32_t book : q.candidate_books()) EXPECT_NE(r.count_if_made(book), nullptr);
    for (const search::BookHits& h : r.books()) {
        EXPECT_NE(h.state, search::BookState::Unreadable) << h.why;
        a.counts[h.book] = h.count;
    }
    const search::Page page = r.page(0, 0);
    EXPECT_FALSE(page.more);
    // Pages of three give the same hits, in the same order.
    std::vector<Hit> paged;
    for (uint64_t at = 0;; at += 3) {
        const search::Page p = r.page(at, 3);
        for (const search::Hit& h : p.hits)
            paged.push_back({h.book, h.sentence.span.first, h.sentence.span.last});
        EXPECT_LE(p.hits.size(), 3u);
        if (!p.more) break;
    }
    for (const search::Hit& h : page.hits) {
        a.hits.push_back({h.book, h.sentence.span.first, h.sentence.span.last});
        ++a.paged[h.book];
        // Every marked word is a word of the query's terms met.
        for (const search::SentenceWord& w : h.sentence.words)
            if (w.marked) {
                EXPECT_FALSE(w.form.empty()) << h.sentence.text;
            }
    }
    EXPECT_EQ(paged, a.hits);
    return a;
}

// What the queries met: hits, and hits in sentences over several lines
// whose words stand on different lines.
struct Met {
    size_t hits = 0, over_lines = 0;
};

// `ix`: the index opened once for several queries (what it keeps of the
// books between them must not change an answer), or none.
void expect_same(const Built& b, const std::string& query, Met* met = nullptr,
                 search::SearchIndex* ix = nullptr) {
    SCOPED_TRACE(query);
    const std::set<Hit> want = model_hits(b, query);
    if (met) {
        met->hits += want.size();
        for (const Hit& h : want) met->over_lines += std::get<1>(h) != std::get<2>(h);
    }
    std::unique_ptr<search::SearchIndex> own;
    if (!ix) {
        own = std::make_unique<search::SearchIndex>(b.index(), search::BookSources{"", b.dir.path()});
        ix = own.get();
    }
    const Answer got = library_answer(*ix, query);
    const std::set<Hit> got_set(got.hits.begin(), got.hits.end());
    EXPECT_EQ(got_set.size(), got.hits.size()) << "a sentence shown twice";
    EXPECT_EQ(got_set, want);
    std::map<uint32_t, uint64_t> want_counts;
    for (const Hit& h : want) ++want_counts[std::get<0>(h)];
    EXPECT_EQ(got.counts, want_counts);
    EXPECT_EQ(got.paged, want_counts);
}

// ---- Random queries from the model's sentences ----

class Queries {
   public:
    Queries(const Built& b, uint32_t seed) : rng_(seed) {
        for (const auto& book : b.sentences)
            for (const e2e::ModelSentence& s : book) {
                std::vector<std::string> words;
                for (const std::string& w : s.words) words.push_back(indexread::cp500_to_utf8(w));
                if (!words.empty()) sentences_.push_back(std::move(words));
            }
    }

    std::string next() {
        // One sentence the words come from (so that they meet), and others.
        const std::vector<std::string>& s = sentence();
        const std::string a = word_of(s), b = word_of(s), c = word_of(s);
        switch (pick(6)) {
            case 0:
                return a + " " + b;
            case 1:
                return a + " " + b + " " + c;
            case 2:
                return phrase();
            case 3:
                return a + " OR " + word_of(sentence());
            case 4:
                return a + " -" + (pick(2) ? b : word_of(sentence()));
            default:
                return "(" + a + " OR " + word_of(sentence()) + ") " + b;
        }
    }

   private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    static bool typable(const std::string& w) {
        return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0;
        });
    }
    // A sentence with a word that can be typed.
    const std::vector<std::string>& sentence() {
        for (;;) {
            const auto& s = sentences_[static_cast<size_t>(pick(static_cast<int>(sentences_.size())))];
            if (std::any_of(s.begin(), s.end(), typable)) return s;
        }
    }
    std::string word_of(const std::vector<std::string>& s) {
        for (;;) {
            std::string w = s[static_cast<size_t>(pick(static_cast<int>(s.size())))];
            if (!typable(w)) continue;
            // Any letter case.
            if (pick(3) == 0)
                for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Operators are written in capitals: the word in small letters.
            if (w == "OR" || w == "AND" || w == "NOT") w = lower_ascii(w);
            return w;
        }
    }
    std::string phrase() {
        for (int tries = 0; tries < 1000; ++tries) {
            const auto& s = sentence();
            const size_t n = 2 + static_cast<size_t>(pick(2));
            if (s.size() < n) continue;
            const size_t at = static_cast<size_t>(pick(static_cast<int>(s.size() - n + 1)));
            if (!std::all_of(s.begin() + static_cast<long>(at),
                             s.begin() + static_cast<long>(at + n), typable))
                continue;
            std::string p = "\"";
            for (size_t i = 0; i < n; ++i) p += (i ? " " : "") + s[at + i];
            return p + "\"";
        }
        return word_of(sentence());
    }

    std::mt19937 rng_;
    std::vector<std::vector<std::string>> sentences_;
};

void random_queries(const Built& b, uint32_t seed, int n) {
    Queries q(b, seed);
    Met met;
    search::SearchIndex ix(b.index(), {"", b.dir.path()});
    for (int i = 0; i < n; ++i) expect_same(b, q.next(), &met, i % 2 ? &ix : nullptr);
    // The queries reach sentences, many of them over several lines.
    EXPECT_GT(met.hits, static_cast<size_t>(n));
    EXPECT_GT(met.over_lines, met.hits / 10);
    std::printf("%d queries: %zu hits, %zu in sentences over several lines\n", n, met.hits,
                met.over_lines);
}

TEST(SearchModel, SampleShelfQueriesGiveTheModelsSentences) {
    const Built b(sample_shelf());
    // Words on different lines of one sentence meet; a sentence over three
    // lines that holds the word twice counts once.
    for (const char* q : {"the", "water", "hour week", "\"Saturn's rings\"",
                          "Saturn's", "tea -green", "\"green tea\" OR honey", "(bees OR honey) hive",
                          "jupiter OR saturn", "bread -yeast -flour"})
        expect_same(b, q);
    random_queries(b, 1, 150);
}

// A hit read again by its span, with the line parts around it: those
// before and after it, never its own.
TEST(SearchModel, AHitsSentenceAndTheLinesAroundIt) {
    const Built b(sample_shelf());
    search::SearchIndex ix(b.index(), {"", b.dir.path()});
    search::Query q(ix, search::parse_query("sourdough"), {});
    std::string why;
    // BREAD.BOO: "A sourdough starter is flour and water in which wild
    // yeasts and bacteria live." over two lines, 73 and 74.
    const std::optional<search::Sentence> s = q.read_sentence(2, {73, 74}, 2, why);
    ASSERT_TRUE(s) << why;
    EXPECT_EQ(s->text, "A sourdough starter is flour and water in which wild yeasts and bacteria live.");
    ASSERT_EQ(s->before.size(), 2u);
    ASSERT_EQ(s->after.size(), 2u);
    for (const std::string& t : s->before) EXPECT_EQ(s->text.find(t), std::string::npos) << t;
    // In the order of the book: the SI line and the ST line before it; the
    // rest of its last line and the next line (the SI line after them comes
    // later).
    EXPECT_EQ(s->before, std::vector<std::string>({"proving", "Sourdough"}));
    EXPECT_EQ(s->after, std::vector<std::string>({"Feed it every day; after a week it is strong enough",
                                                  "to raise a loaf on its own."}));
    for (const std::string& t : s->after) EXPECT_EQ(s->text.find(t), std::string::npos) << t;
    // No such sentence: a reason, no text.
    EXPECT_FALSE(q.read_sentence(2, {74, 74}, 0, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(q.read_sentence(9, {1, 1}, 0, why));
}

TEST(SearchModel, GeneratedShelvesQueriesGiveTheModelsSentences) {
    for (uint32_t seed : {3u, 29u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Built b(e2e::generated_shelf(seed, 2));
        random_queries(b, seed, 100);
    }
}

}  // namespace

namespace {

// The texts of a query's hits, and the notes on its words.
std::pair<std::vector<std::string>, std::vector<std::string>> texts(const Built& b,
                                                                    const std::string& query) {
    search::SearchIndex ix(b.index(), {"", b.dir.path()});
    search::Query q(ix, search::parse_query(query), {});
    search::Results r(q, search::Order::Book);
    std::vector<std::string> out;
    for (const search::Hit& h : r.page(0, 0).hits) {
        // The text with the matched words marked.
        std::string t;
        size_t at = 0;
        for (const search::SentenceWord& w : h.sentence.words) {
            if (!w.marked || w.begin < at) continue;
            t += h.sentence.text.substr(at, w.begin - at) + "[" +
                 h.sentence.text.substr(w.begin, w.end - w.begin) + "]";
            at = w.end;
        }
        out.push_back(t + h.sentence.text.substr(at));
    }
    return {out, q.notes()};
}

// Words as the books hold them: a word with an apostrophe or a hyphen is
// held as its parts, which must stand side by side (never parts met
// anywhere in the sentence); a word of 70 letters is held as 63 and 7 and
// found by its first 63; letter case and accents count as the index's case
// rules say.
TEST(SearchModel, WordsAsTheBooksHoldThem) {
    const std::string long_word(70, 'q');
    e2e::Shelf shelf;
    e2e::ShelfBook book;
    book.name = "WORDS";
    book.docnum = "WORDS-1";
    book.source = ".date 01/02/26\n.time 03:04:05\nCDOCNUM=WORDS-1\nCTITLE=Words\n.topic\n"
                  " I don't know.\n Don t go there, the t is silent.\n"
                  " Send an e-mail today.\n The e is a letter, mail comes daily.\n"
                  " Saturn's rings shine.\n Saturn has an s.\n"
                  " A " + long_word + " word.\n"
                  " Un \xC3\xA9t\xC3\xA9 tr\xC3\xA8s chaud.\n L'\xC3\x89T\xC3\x89 revient.\n";
    shelf.books.push_back(book);
    const Built b(shelf);
    const struct {
        std::string query;
        std::vector<std::string> hits;
    } cases[] = {
        {"don't", {"I [don]['][t] know."}},
        {"DON'T", {"I [don]['][t] know."}},
        {"e-mail", {"Send an [e][-][mail] today."}},
        {"Saturn's", {"[Saturn]['][s] rings shine."}},
        {"saturn s", {"[Saturn]'[s] rings shine.", "[Saturn] has an [s]."}},
        {"\"don't know\"", {"I [don]['][t] [know]."}},
        {"don't -know", {}},
        {long_word, {"A [" + long_word.substr(0, 63) + "]" + long_word.substr(63) + " word."}},
        {long_word.substr(0, 63), {"A [" + long_word.substr(0, 63) + "]" + long_word.substr(63) +
                                   " word."}},
        // "ÉTÉ" and "été" are one word to the index.
        {"\xC3\x89T\xC3\x89",
         {"Un [\xC3\xA9t\xC3\xA9] tr\xC3\xA8s chaud.", "L'[\xC3\x89T\xC3\x89] revient."}},
        {"\xC3\xA9t\xC3\xA9*", {"Un [\xC3\xA9t\xC3\xA9] tr\xC3\xA8s chaud.",
                                "L'[\xC3\x89T\xC3\x89] revient."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto [hits, notes] = texts(b, c.query);
        EXPECT_EQ(hits, c.hits);
        // The note of the long word, and no other.
        EXPECT_EQ(notes.size(), c.query.size() == 70 ? 1u : 0u);
        if (c.query.size() == 70) {
            EXPECT_NE(notes.front().find("is matched by its first 63"), std::string::npos);
        }
    }
    // The same through the model, for those it can cut.
    for (const char* q : {"don't", "e-mail", "Saturn's", "saturn s", "\"don't know\""})
        expect_same(b, q);
}

}  // namespace
