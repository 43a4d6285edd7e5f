// taviq-search's word and catalog searches (see search_run.h).
#include "search/search_run.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "indexread/code_page_500.h"
#include "booklib/code_pages.h"
#include "platform/file_search.h"
#include "search/book_access.h"
#include "search/book_sentences.h"
#include "search/query_words.h"

namespace search {

namespace {

using Json = nlohmann::ordered_json;

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The unit follows the number: 1 takes the `one` form, and 0 takes `many` like any larger count,
// so an empty result reads "0 sentences in 0 books".
std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Characters (code points) of a UTF-8 text before byte `at`.
size_t characters_before(const std::string& s, size_t at) {
    // Continuation bytes of UTF-8 have the top bits 10, so counting only the other bytes counts
    // characters. In "aéb" the b is at byte 3 but the result is 2. A place past the end of the
    // text gives the length of the whole text.
    size_t n = 0;
    for (size_t i = 0; i < at && i < s.size(); ++i)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// The sorted union of several sorted lists.
std::vector<uint32_t> united(std::vector<std::vector<uint32_t>> lists) {
    // A single list is handed back as it is, so each input must already be ascending and free of
    // duplicates; only the path below sorts and removes repeats. No lists at all give an empty
    // result.
    if (lists.size() == 1) return std::move(lists.front());
    std::vector<uint32_t> out;
    for (const auto& l : lists) out.insert(out.end(), l.begin(), l.end());
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Both inputs must be ascending, as set_intersection needs, and the result is ascending too: {3,
// 8, 9} and {8, 9, 12} give {8, 9}.
std::vector<uint32_t> common(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The numbers of a that b lacks. Both must be ascending; {8, 9} without {3, 8} is {9}.
std::vector<uint32_t> without(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

// The tokens of a catalog value (code page 500): runs of letters and
// digits, and runs of one other character, in small letters.
std::vector<std::string> tokens_of(const std::string& cp500) {
    std::vector<std::string> out;
    for (size_t i = 0; i < cp500.size();) {
        const uint8_t c = static_cast<uint8_t>(cp500[i]);
        const uint8_t cls = SCchar500[c];
        size_t j = i + 1;
        // Letters and digits form one run together, so "AB12" stays the single token "ab12". Any
        // other run repeats exactly the same byte: "**" is one token, while two different signs
        // side by side make two.
        if (cls & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) {
            while (j < cp500.size() &&
                   (SCchar500[static_cast<uint8_t>(cp500[j])] & (SC_CLASS_LETTER | SC_CLASS_DIGIT)))
                ++j;
        } else {
            while (j < cp500.size() && cp500[j] == cp500[i]) ++j;
        }
        // Separators and the blank (0x40 in code page 500) end a token but are none themselves.
        // The class tested is that of the run's first byte, which is enough because a run outside
        // letters and digits holds one byte value only.
        if (!(cls & SC_CLASS_SEPARATOR) && c != 0x40) {
            std::string t = cp500.substr(i, j - i);
            for (char& ch : t) ch = static_cast<char>(SCxlow500[static_cast<uint8_t>(ch)]);
            out.push_back(std::move(t));
        }
        i = j;
    }
    return out;
}

// Small letters in code page 500, the form in which catalog values, document numbers and typed
// words are compared. A text that does not convert gives an empty string, from which tokens_of
// makes no tokens.
std::string lower_cp500(const std::string& utf8) {
    std::string cp500;
    if (!indexread::utf8_to_cp500(utf8, cp500)) return {};
    for (char& c : cp500) c = static_cast<char>(SCxlow500[static_cast<uint8_t>(c)]);
    return cp500;
}

// A catalog record's key ("SH", "DOCNUM", "ST", "CTITLE", ...) and value.
void split_record(const std::string& r, std::string& key, std::string& value) {
    const size_t eq = r.find('=');
    // The place of the equals sign tells a shelf-style "SH" record from a key that merely begins
    // with SH. "SHAB=1" has it at 4 and falls through to key "SHAB", value "1"; "SHABCDEF=1" has
    // it at 8 and becomes key "SH", value "ABCDEF=1". This test must come before the general one
    // for '='.
    if (r.compare(0, 2, "SH") == 0 && (eq == std::string::npos || eq > 6)) {
        key = "SH";
        value = r.substr(2);
    } else if (r.compare(0, 4, "ST  ") == 0) {
        key = "ST";
        value = r.substr(4);
    } else if (eq != std::string::npos) {
        key = r.substr(0, eq);
        value = r.substr(eq + 1);
    } else {
        // A record of no known shape keeps its whole text as the value under an empty key, so its
        // words can still be matched.
        key.clear();
        value = r;
    }
}

}  // namespace

// Opens the index, reads its tables and refuses a damaged one before the first query. The steps
// depend on each other: the tables are read from the blocks, and the lookup and the book list are
// made from the tables, so they come only after the fault check. Failures handled here leave as
// IndexError with the file name as it was typed.
Searcher::Searcher(const std::string& index_file, const Options& options, std::FILE* out,
                   std::FILE* err)
    : index_name_(index_file), o_(options), out_(out), err_(err) {
    std::string why;
    blocks_ = indexread::FileBlocks::open(platform::find_existing_case(index_file), why);
    if (!blocks_) throw IndexError("cannot read " + index_file + ": " + why);
    try {
        tables_ = indexread::read_index_tables(*blocks_);
    } catch (const indexread::BlockReadError& e) {
        throw IndexError("cannot read " + index_file + ": " + e.what());
    }
    // One fault is enough to give up, as later code indexes these tables by book number. The
    // message quotes the first fault and only counts the others: three faults end in "(and 2
    // more)".
    if (!tables_.faults.empty()) {
        std::string text = index_file + " is damaged: " + tables_.faults.front();
        if (tables_.faults.size() > 1)
            text += " (and " + std::to_string(tables_.faults.size() - 1) + " more)";
        throw IndexError(text);
    }
    lookup_ = std::make_unique<indexread::IndexLookup>(*blocks_, tables_);
    books_ = catalog_books(tables_);
    // Book numbers start at 1. The book table is indexed by the number itself and so has an extra
    // entry 0, while books_ is indexed by number - 1. Three catalog books therefore need four
    // table entries; without this check the two could disagree on which book a number means.
    if (books_.size() + 1 != tables_.books.size())
        throw IndexError(index_file + " is damaged: its catalog and book table differ");
}

Searcher::~Searcher() = default;

void Searcher::note(const std::string& text) const {
    // Messages go to err_, so that out_ carries nothing but results and its JSON lines stay
    // readable by a program.
    std::fprintf(err_, "taviq-search: %s\n", text.c_str());
}

// Null for 0 and for numbers beyond the catalog. hit_line, count_line and left_out index books_
// without this check, so a number taken from the index must pass here first.
const IndexedBook* Searcher::book(uint32_t number) const {
    return number >= 1 && number <= books_.size() ? &books_[number - 1] : nullptr;
}

const LemmaRelations& Searcher::relations() {
    // Built from the index's lemma pairs at the first call and then kept, so the words of a query
    // share one table.
    if (!relations_) relations_ = std::make_unique<LemmaRelations>(lookup_->lemma_pairs());
    return *relations_;
}

// One book of a word query: the sentence numbers that every query word's
// lists name, and per query word those its lists name for sure.
struct Searcher::Candidates {
    std::vector<uint32_t> numbers;
    std::vector<std::vector<uint32_t>> sure;
    bool sure_for(size_t term, uint32_t n) const {
        return std::binary_search(sure[term].begin(), sure[term].end(), n);
    }
    bool all_sure() const {
        // True when no candidate needs its text checked. One number that is unsure for one word
        // makes the whole book count as unsure.
        for (uint32_t n : numbers)
            for (size_t i = 0; i < sure.size(); ++i)
                if (!sure_for(i, n)) return false;
        return true;
    }
};

// Works out a book's candidates from the index alone. Per word, the exact lists give the sure
// numbers and the checked lists add the possible ones; the words' totals are then intersected.
// With exact {3, 8} and checked {8, 9}, sure is {3, 8} and the total {3, 8, 9}; a second word with
// {8, 9, 12} leaves {8, 9}, where 9 is still unsure for the first word. Every word must have an
// entry for the book, or at() throws.
Searcher::Candidates Searcher::candidates(uint32_t book,
                                          const std::vector<TermLists>& lists) const {
    Candidates c;
    c.sure.resize(lists.size());
    for (size_t i = 0; i < lists.size(); ++i) {
        const BookLists& l = lists[i].at(book);
        std::vector<std::vector<uint32_t>> exact, checked;
        for (const auto& p : l.exact) exact.push_back(lookup_->sentences(p));
        for (const auto& p : l.checked) checked.push_back(lookup_->sentences(p));
        c.sure[i] = united(std::move(exact));
        const std::vector<uint32_t> maybe = without(united(std::move(checked)), c.sure[i]);
        const std::vector<uint32_t> all = maybe.empty() ? c.sure[i] : united({c.sure[i], maybe});
        // The first word sets the list, since intersecting with the empty start value would leave
        // nothing.
        c.numbers = i == 0 ? all : common(c.numbers, all);
    }
    return c;
}

std::string Searcher::hit_line(uint32_t book, const Sentence& s,
                               const std::vector<const SentenceWord*>& marks) const {
    const IndexedBook& ib = books_[book - 1];
    if (o_.json) {
        Json m = Json::array();
        // SentenceWord places are byte offsets, which fit substr; the JSON output gives character
        // offsets instead, with the end exclusive.
        for (const SentenceWord* w : marks)
            m.push_back({{"word", s.text.substr(w->begin, w->end - w->begin)},
                         {"start", characters_before(s.text, w->begin)},
                         {"end", characters_before(s.text, w->end)}});
        return Json{{"book", book},
                    {"file", ib.file_name()},
                    {"docnum", ib.docnum},
                    {"sentence", s.number},
                    {"kind", category_name(s.category)},
                    {"text", s.text},
                    {"marked", m}}
                   .dump() +
               "\n";
    }
    std::string text;
    size_t at = 0;
    for (const SentenceWord* w : marks) {
        // A mark that begins inside the one before is skipped: its text is already out, and begin
        // - at would wrap around, being unsigned. For "red fox" with a mark from 4 to 7 the result
        // is "red [fox]".
        if (w->begin < at) continue;
        text += s.text.substr(at, w->begin - at) + "[" +
                s.text.substr(w->begin, w->end - w->begin) + "]";
        at = w->end;
    }
    text += s.text.substr(at);
    return ib.file_name() + " (" + ib.docnum + ") sentence " + std::to_string(s.number) + ": " +
           text + "\n";
}

std::string Searcher::count_line(uint32_t book, uint64_t n) const {
    const IndexedBook& ib = books_[book - 1];
    if (o_.json)
        return Json{{"book", book}, {"file", ib.file_name()}, {"docnum", ib.docnum}, {"count", n}}
                   .dump() +
               "\n";
    return ib.file_name() + " (" + ib.docnum + "): " + plural(n, "sentence", "sentences") + "\n";
}

void Searcher::left_out(uint32_t book, const std::string& why) const {
    const IndexedBook& ib = books_[book - 1];
    note("book " + std::to_string(book) + " " + ib.file_name() + " (" + ib.docnum + "): " + why +
         "; its sentences are left out");
}

// Resolves the typed words, narrows the books and then the sentences through the index, and opens
// a book only where the index cannot answer. Results are written book by book, in ascending book
// number, so output of earlier books stands when a later one turns out to be damaged. Returns 0
// with at least one hit and 1 with none; index failures caught here leave as IndexError.
int Searcher::words(const std::vector<std::string>& query) try {
    std::vector<Term> terms;
    bool hopeless = false;
    for (const std::string& typed : query) {
        for (const QueryWord& q : parse_query_word(typed)) {
            if (!q.problem.empty()) {
                note(quoted(q.typed) + " " + q.problem);
                // The loop goes on after a bad word so that one run reports all of them.
                hopeless = true;
                continue;
            }
            Term t = resolve_term(*lookup_, relations(), q, o_.lemma);
            if (t.words.empty()) {
                note(q.prefix ? "the index holds no word beginning with " +
                                    quoted(q.typed.substr(0, q.typed.size() - 1))
                              : "the index holds no word " + quoted(q.typed));
                hopeless = true;
                continue;
            }
            terms.push_back(std::move(t));
        }
    }
    // Every word must match, so one impossible word empties the query. Without terms the book list
    // stays empty and the loop below does nothing, but --count still prints its total of 0.
    if (hopeless) terms.clear();
    std::set<std::string> all_forms;
    for (const Term& t : terms) all_forms.insert(t.forms.begin(), t.forms.end());

    // Per query word and book, the places of the lists that hold its
    // sentences; the books that every query word has.
    std::vector<TermLists> lists(terms.size());
    for (size_t i = 0; i < terms.size(); ++i) {
        for (uint32_t w : terms[i].exact)
            for (const indexread::ListPlace& p : lookup_->lists_of(w))
                lists[i][p.book].exact.push_back(p);
        for (uint32_t w : terms[i].checked)
            for (const indexread::ListPlace& p : lookup_->lists_of(w))
                lists[i][p.book].checked.push_back(p);
    }
    std::vector<uint32_t> books;
    for (size_t i = 0; i < terms.size(); ++i) {
        std::vector<uint32_t> have;
        // The binary search needs books in ascending order, which holds because each list is
        // filled in the order in which TermLists yields its book numbers. The first word takes all
        // its books, later words only those still left.
        for (const auto& [b, l] : lists[i])
            if (i == 0 || std::binary_search(books.begin(), books.end(), b)) have.push_back(b);
        books = std::move(have);
    }

    const BookFinder finder(o_.shelf, o_.path);
    std::unique_ptr<BookLibrary> library;
    uint64_t hits = 0, books_with_hits = 0;
    // A max of 0 means no limit. As this is tested before each book, o_.max - hits below is at
    // least 1 whenever a limit is set.
    const auto limit_reached = [&] { return o_.max != 0 && hits >= o_.max; };
    for (const uint32_t b : books) {
        if (limit_reached()) break;
        // Guards the unchecked uses of b below, in books_ and in tables_.books.
        if (!book(b))
            throw indexread::DamagedIndex("book " + std::to_string(b) + " has no catalog entry");
        const Candidates c = candidates(b, lists);
        if (c.numbers.empty()) continue;
        const bool all_sure = c.all_sure();
        if (o_.count && all_sure) {
            // Counted from the index alone: the book is not read.
            uint64_t n = c.numbers.size();
            if (o_.max) n = std::min<uint64_t>(n, o_.max - hits);
            hits += n;
            ++books_with_hits;
            const std::string line = count_line(b, n);
            std::fwrite(line.data(), 1, line.size(), out_);
            continue;
        }
        std::vector<uint32_t> wanted = c.numbers;
        // Cutting the list short is right only when every candidate is a sure hit: with a limit of
        // 10 and 7 hits so far, 3 of 5 numbers are kept. With unsure ones the first 3 might fail
        // the check and later ones be needed, so all are passed on and the callback stops the
        // walk.
        if (all_sure && o_.max) wanted.resize(std::min<uint64_t>(wanted.size(), o_.max - hits));

        std::string why;
        const std::string path = finder.file_of(*book(b), why);
        if (path.empty()) {
            left_out(b, why);
            continue;
        }
        // Made for the first book that has to be read, and then used for the rest; a count
        // answered by the index alone never needs it.
        if (!library) library = std::make_unique<BookLibrary>();
        const indexread::BookBounds& k = tables_.books[b];
        const Bounds bounds{k.bttl, k.si, k.st, k.txt};
        // The book's lines are held back until with_book has succeeded, so that a book failing
        // midway leaves no partial output.
        std::string shown;
        uint64_t found = 0;
        // A sentence a query word's lists name only perhaps must hold one
        // of its words.
        const auto holds_every_word = [&](const Sentence& s) {
            for (size_t i = 0; i < terms.size(); ++i) {
                // The lists already vouch for this word. For the others only words of the numbered
                // part count (in_hit), not those of the context lines shown around it.
                if (c.sure_for(i, s.number)) continue;
                bool holds = false;
                for (const SentenceWord& w : s.words)
                    holds = holds || (w.in_hit && terms[i].forms.count(w.form));
                if (!holds) return false;
            }
            return true;
        };
        const bool read = library->with_book(
            path, book(b)->datetime,
            [&] {
                read_sentences(bounds, wanted, [&](const Sentence& s) {
                    // True asks read_sentences for the next sentence; a rejected candidate does
                    // not count towards the limit.
                    if (!holds_every_word(s)) return true;
                    ++found;
                    ++hits;
                    if (!o_.count) {
                        std::vector<const SentenceWord*> marks;
                        for (const SentenceWord& w : s.words)
                            if (w.in_hit && all_forms.count(w.form)) marks.push_back(&w);
                        shown += hit_line(b, s, marks);
                    }
                    return !limit_reached();
                });
            },
            why);
        if (!read) {
            // Takes back the hits counted before the failure, as their lines are dropped;
            // otherwise the total and the limit would include sentences nobody sees.
            hits -= found;
            left_out(b, why);
            continue;
        }
        if (found == 0) continue;
        ++books_with_hits;
        if (o_.count) shown = count_line(b, found);
        std::fwrite(shown.data(), 1, shown.size(), out_);
    }

    if (o_.count) {
        const std::string total =
            o_.json ? Json{{"total", hits}, {"books", books_with_hits}}.dump() + "\n"
                    : plural(hits, "sentence", "sentences") + " in " +
                          plural(books_with_hits, "book", "books") + "\n";
        std::fwrite(total.data(), 1, total.size(), out_);
    }
    if (hits == 0) {
        note("no sentence holds every word of the query");
        return 1;
    }
    return 0;
} catch (const indexread::DamagedIndex& e) {
    throw IndexError(index_name_ + " is damaged: " + e.what());
} catch (const indexread::BlockReadError& e) {
    throw IndexError("cannot read " + index_name_ + ": " + e.what());
}

// Matches typed words against the catalog records and title lines without opening a book. The
// title lines are looked up once per word, before the loop over the books. A book matches when
// each typed word is its whole document number or has all its parts found, each in any field or
// title line; different parts may come from different fields.
int Searcher::catalog(const std::vector<std::string>& query) try {
    // Per typed word: the whole word (a document number is one), and the
    // words it stands for, each with the books whose title lines (titles
    // and subjects, sentences up to the book's title bound) hold it.
    struct Wanted {
        std::string whole;
        std::vector<QueryWord> parts;
        std::vector<std::set<uint32_t>> titled;
    };
    std::vector<Wanted> wanted;
    bool hopeless = false;
    for (const std::string& typed : query) {
        Wanted w;
        w.whole = lower_cp500(typed);
        w.parts = parse_query_word(typed);
        for (const QueryWord& q : w.parts) {
            std::set<uint32_t> titled;
            if (!q.problem.empty()) {
                note(quoted(q.typed) + " " + q.problem);
                hopeless = true;
            } else {
                const Term t = resolve_term(*lookup_, relations(), q, false);
                for (uint32_t word : t.exact)
                    for (const indexread::ListPlace& p : lookup_->lists_of(word)) {
                        const std::vector<uint32_t> s = lookup_->sentences(p);
                        // The numbers ascend and titles come first in a book's numbering, so the
                        // smallest one alone tells whether the word occurs in a title line. With a
                        // bound of 5, a list starting at 4 counts and one starting at 6 does not.
                        if (!s.empty() && s.front() <= tables_.books[p.book].bttl)
                            titled.insert(p.book);
                    }
            }
            // Added even for a part with a problem, so that titled[k] keeps belonging to parts[k].
            w.titled.push_back(std::move(titled));
        }
        wanted.push_back(std::move(w));
    }
    uint64_t found = 0;
    for (const IndexedBook& ib : books_) {
        // --max counts books here, not sentences.
        if (hopeless || (o_.max && found >= o_.max)) break;
        std::vector<std::pair<std::string, std::vector<std::string>>> fields;
        for (const std::string& r : ib.records) {
            std::string key, value;
            split_record(r, key, value);
            // The date stamp is left out so that a typed number cannot match a book through it.
            if (key == "BKDATETIME") continue;
            fields.push_back({key, tokens_of(lower_cp500(value))});
        }
        const std::string docnum = lower_cp500(ib.docnum);
        std::set<std::string> matched;
        bool all = true;
        for (const Wanted& w : wanted) {
            if (w.whole == docnum) {
                matched.insert("DOCNUM");
                continue;
            }
            for (size_t k = 0; k < w.parts.size(); ++k) {
                const QueryWord& q = w.parts[k];
                bool any = false;
                if (w.titled[k].count(ib.number)) {
                    any = true;
                    matched.insert("title lines");
                }
                for (const auto& [key, tokens] : fields) {
                    for (const std::string& t : tokens) {
                        // A prefix needs a token at least as long as its key: "cat" matches
                        // "catalog" but not "ca". Otherwise the token must be equal.
                        if (q.prefix ? t.compare(0, q.key.size(), q.key) == 0 : t == q.key) {
                            any = true;
                            matched.insert(key);
                            // Leaves only this field's tokens; the remaining fields are still
                            // tried, because the JSON output names every field that matched.
                            break;
                        }
                    }
                }
                all = all && any;
            }
        }
        if (!all) continue;
        ++found;
        std::string line;
        if (o_.json) {
            line = Json{{"book", ib.number},
                        {"file", ib.file_name()},
                        {"docnum", ib.docnum},
                        {"title", ib.title},
                        {"subtitle", ib.subtitle},
                        {"author", ib.author},
                        {"fields", std::vector<std::string>(matched.begin(), matched.end())}}
                       .dump() +
                   "\n";
        } else {
            line = ib.file_name() + " (" + ib.docnum + "): " + ib.title;
            if (!ib.author.empty()) line += ", by " + ib.author;
            line += "\n";
        }
        std::fwrite(line.data(), 1, line.size(), out_);
    }
    if (found == 0) {
        note("no book of the catalog matches the query");
        return 1;
    }
    return 0;
} catch (const indexread::DamagedIndex& e) {
    throw IndexError(index_name_ + " is damaged: " + e.what());
} catch (const indexread::BlockReadError& e) {
    throw IndexError("cannot read " + index_name_ + ": " + e.what());
}

}  // namespace search
