// taviq-search's word and catalog searches (see search_run.h).
#include "search/search_run.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "indexread/code_page_500.h"
#include "booklib/code_pages.h"
#include "search/book_sentences.h"
#include "search/result_json.h"
#include "search/query_words.h"

namespace search {

namespace {

using Json = nlohmann::ordered_json;

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// Only 1 takes the singular: "0 sentences", "1 sentence".
std::string plural(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The tokens of a catalog value (code page 500): runs of letters and
// digits, and runs of one other character, in small letters.
std::vector<std::string> tokens_of(const std::string& cp500) {
    // Letters and digits share a run, so "GC26 42" gives "gc26" and "42". Any other character runs
    // on only while it repeats itself.
    std::vector<std::string> out;
    for (size_t i = 0; i < cp500.size();) {
        const uint8_t c = static_cast<uint8_t>(cp500[i]);
        const uint8_t cls = SCchar500[c];
        size_t j = i + 1;
        if (cls & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) {
            while (j < cp500.size() &&
                   (SCchar500[static_cast<uint8_t>(cp500[j])] & (SC_CLASS_LETTER | SC_CLASS_DIGIT)))
                ++j;
        } else {
            while (j < cp500.size() && cp500[j] == cp500[i]) ++j;
        }
        // Separators and the blank (0x40 in code page 500) divide tokens but are none themselves.
        if (!(cls & SC_CLASS_SEPARATOR) && c != 0x40) {
            std::string t = cp500.substr(i, j - i);
            for (char& ch : t) ch = static_cast<char>(SCxlow500[static_cast<uint8_t>(ch)]);
            out.push_back(std::move(t));
        }
        i = j;
    }
    return out;
}

std::string lower_cp500(const std::string& utf8) {
    std::string cp500;
    // Text that cannot be converted gives an empty string, and a catalog value then has no tokens.
    if (!indexread::utf8_to_cp500(utf8, cp500)) return {};
    for (char& c : cp500) c = static_cast<char>(SCxlow500[static_cast<uint8_t>(c)]);
    return cp500;
}

// A catalog record's key ("SH", "DOCNUM", "ST", "CTITLE", ...) and value.
void split_record(const std::string& r, std::string& key, std::string& value) {
    const size_t eq = r.find('=');
    // An "=" among the first seven characters makes the record an ordinary one whose key happens
    // to begin with "SH". "SHELF=A" has it at 5 and gets the key "SHELF", while "SHABC" gets the
    // key "SH" and the value "ABC".
    if (r.compare(0, 2, "SH") == 0 && (eq == std::string::npos || eq > 6)) {
        key = "SH";
        value = r.substr(2);
    } else if (r.compare(0, 4, "ST  ") == 0) {
        key = "ST";
        value = r.substr(4);
    } else if (eq != std::string::npos) {
        // Only the first "=" divides, so "CTITLE=A=B" keeps "A=B" as its value.
        key = r.substr(0, eq);
        value = r.substr(eq + 1);
    } else {
        // A record without a key is still searched, under an empty field name.
        key.clear();
        value = r;
    }
}

// True when the query asks only for words side by side.
bool all_words(const QueryNode& q) {
    // Decides only the wording of the message when nothing is found. A phrase counts as words side
    // by side; one OR or NOT at any depth makes the answer false.
    if (q.kind == NodeKind::Or || q.kind == NodeKind::Not) return false;
    for (const QueryNode& c : q.children)
        if (!all_words(c)) return false;
    return true;
}

std::string query_text(const std::vector<std::string>& args) {
    std::string text;
    // The arguments are joined with blanks and parsed as one text, so an argument that itself
    // holds blanks but no double quotes becomes several terms.
    for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
    return text;
}

}  // namespace

Searcher::Searcher(const std::string& index_file, const Options& options, std::FILE* out,
                   std::FILE* err)
    : o_(options), out_(out), err_(err), index_(index_file, BookSources{options.shelf, options.path}) {}

Searcher::~Searcher() = default;

void Searcher::note(const std::string& text) const {
    // Notes go to the error stream, which keeps the result stream free for lines that programs
    // read.
    std::fprintf(err_, "taviq-search: %s\n", text.c_str());
}

void Searcher::print(const std::string& line) const {
    // Written by length and not as a format, so a "%" in a book's text comes out unchanged.
    std::fwrite(line.data(), 1, line.size(), out_);
}

// Copies the text piece by piece and puts marked words in brackets: with bytes 4 to 7 marked, "the
// red fox" becomes "the [red] fox". `at` is the end of what has been copied; a marked word that
// begins before it is passed over, as copying it would repeat text.
std::string Searcher::hit_line(uint32_t book, const Sentence& s) const {
    const IndexedBook& ib = *index_.book(book);
    if (o_.json) return hit_json(index_, book, s).dump() + "\n";
    std::string text;
    size_t at = 0;
    for (const SentenceWord& w : s.words) {
        if (!w.marked || w.begin < at) continue;
        text += s.text.substr(at, w.begin - at) + "[" + s.text.substr(w.begin, w.end - w.begin) +
                "]";
        at = w.end;
    }
    text += s.text.substr(at);
    return ib.file_name() + " (" + ib.docnum + ") sentence " + std::to_string(s.span.first) + ": " +
           text + "\n";
}

std::string Searcher::book_line(const BookHits& h, bool with_title) const {
    const IndexedBook& ib = *index_.book(h.book);
    if (o_.json) return book_json(index_, h, with_title).dump() + "\n";
    std::string line =
        ib.file_name() + " (" + ib.docnum + "): " + plural(h.count, "sentence", "sentences");
    if (with_title && !ib.title.empty()) line += ": " + ib.title;
    return line + "\n";
}

// Notes on books that could not be read, the line when nothing was found,
// and the exit code.
int Searcher::finish(const QueryNode& tree, uint64_t hits,
                     const std::vector<BookHits>& unreadable) const {
    // Unreadable books decide the exit code before the hits do: the answer is kIncomplete even
    // when sentences were printed. The counts added up here are those the books carried when
    // reading them failed.
    uint64_t missed = 0;
    std::string names;
    for (const BookHits& h : unreadable) {
        const IndexedBook& ib = *index_.book(h.book);
        note("book " + std::to_string(h.book) + " " + ib.file_name() + " (" + ib.docnum +
             "): " + h.why + "; its sentences are left out");
        missed += h.count;
        names += (names.empty() ? "" : ", ") + ib.file_name();
    }
    // Printed after the hits as a JSON object of its own, so a program that sees only the result
    // stream also learns what is left out.
    if (!unreadable.empty() && o_.json) {
        // The incomplete part of the answer, for programs too.
        Json books = Json::array();
        for (const BookHits& h : unreadable) {
            Json j = book_json(index_, h, false);
            j["why"] = h.why;
            books.push_back(std::move(j));
        }
        print(Json{{"unread_sentences", missed}, {"unread_books", books}}.dump() + "\n");
    }
    if (!unreadable.empty()) {
        note(plural(missed, "matching sentence", "matching sentences") + " in " +
             plural(unreadable.size(), "book", "books") + " that could not be read: " + names);
        if (hits == 0) note("no sentence of the books read matches the query");
        return kIncomplete;
    }
    if (hits == 0) {
        note(all_words(tree) ? "no sentence holds every word of the query"
                             : "no sentence matches the query");
        return kNothingFound;
    }
    return kFound;
}

// Parses the query and takes one of three ways: counts per book, one page sorted by hits, or a
// walk through the candidates in book order. All of them collect the unreadable books and end in
// finish, which reports them and picks the exit code.
int Searcher::words(const std::vector<std::string>& args) {
    const QueryNode tree = parse_query(query_text(args));
    Query q(index_, tree, QueryOptions{o_.lemma});
    for (const std::string& n : q.notes()) note(n);
    Results results(q, o_.sort);
    std::vector<BookHits> unreadable;
    uint64_t hits = 0;
    if (o_.count || o_.books) {
        uint64_t books = 0;
        for (BookHits& h : results.books()) {
            // Tested before the maximum, so an unreadable book adds nothing to the total and uses
            // up none of the maximum.
            if (h.state == BookState::Unreadable) {
                unreadable.push_back(std::move(h));
                continue;
            }
            if (o_.max && hits >= o_.max) break;
            // Cuts the last book to what is left: with a maximum of 10 and 7 hits so far, a book
            // with 5 shows 3.
            if (o_.max) h.count = std::min<uint64_t>(h.count, o_.max - hits);
            hits += h.count;
            ++books;
            print(book_line(h, o_.books));
        }
        if (o_.count)
            print(o_.json ? Json{{"total", hits}, {"books", books}}.dump() + "\n"
                          : plural(hits, "sentence", "sentences") + " in " +
                                plural(books, "book", "books") + "\n");
        return finish(tree, hits, unreadable);
    }
    if (o_.sort == Order::Hits) {
        // The order by hits is known only after all candidates are counted, so this case is left
        // to Results.
        const Page p = results.page(0, o_.max);
        for (const Hit& h : p.hits) print(hit_line(h.book, h.sentence));
        return finish(tree, p.hits.size(), p.unreadable);
    }
    // Book order: each book read once, for its sentences and their texts.
    for (const uint32_t b : q.candidate_books()) {
        if (o_.max && hits >= o_.max) break;
        // The test above stops at the maximum, so what remains is at least 1, and 0 is passed only
        // when no maximum was given.
        BookHits h = q.evaluate(b, Detail::Texts, o_.max ? o_.max - hits : 0);
        if (h.state == BookState::Unreadable) {
            unreadable.push_back(std::move(h));
            continue;
        }
        std::string shown;
        for (const Sentence& s : h.sentences) shown += hit_line(b, s);
        hits += h.sentences.size();
        print(shown);
    }
    return finish(tree, hits, unreadable);
}

// First resolves each typed word against the index, then goes through the books and prints those
// that match every word. A word matches by being the whole document number, or by having each of
// its parts found in a catalog field or a title line. The try block covers the whole body, so
// damage met in any look-up ends as an IndexError.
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
    // Set when some part can match no index word. The loop still runs on, so that each such part
    // gets its note, and the book loop then stops at once.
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
                const Term t = resolve_term(index_.lookup(), index_.relations(), q, false);
                // Only the exact lists are used: a sentence in a checked list may belong to
                // another word, and no book is read here to find out.
                for (uint32_t word : t.exact)
                    for (const indexread::ListPlace& p : index_.lookup().lists_of(word)) {
                        const std::vector<uint32_t> s = index_.lookup().sentences(p);
                        // The first sentence number is taken as the lowest in the list. With a
                        // title bound of 3, a list that begins at 2 counts as a title hit and one
                        // that begins at 5 does not.
                        if (!s.empty() && s.front() <= index_.tables().books[p.book].bttl)
                            titled.insert(p.book);
                    }
            }
            // Added for a part with a problem too, as `titled[k]` must belong to `parts[k]`.
            w.titled.push_back(std::move(titled));
        }
        wanted.push_back(std::move(w));
    }
    uint64_t found = 0;
    for (const IndexedBook& ib : index_.books()) {
        if (hopeless || (o_.max && found >= o_.max)) break;
        std::vector<std::pair<std::string, std::vector<std::string>>> fields;
        for (const std::string& r : ib.records) {
            std::string key, value;
            split_record(r, key, value);
            // Left out so that a typed number cannot match the digits of this record.
            if (key == "BKDATETIME") continue;
            fields.push_back({key, tokens_of(lower_cp500(value))});
        }
        const std::string docnum = lower_cp500(ib.docnum);
        std::set<std::string> matched;
        bool all = true;
        for (const Wanted& w : wanted) {
            // Compared in small letters and with its punctuation. A match settles this typed word
            // without looking at its parts, so they need not occur anywhere else.
            if (w.whole == docnum) {
                matched.insert("DOCNUM");
                continue;
            }
            for (size_t k = 0; k < w.parts.size(); ++k) {
                const QueryWord& q = w.parts[k];
                // Each part is looked for on its own, so the parts of one typed word may be found
                // in different fields.
                bool any = false;
                if (w.titled[k].count(ib.number)) {
                    any = true;
                    matched.insert("title lines");
                }
                for (const auto& [key, tokens] : fields) {
                    for (const std::string& t : tokens) {
                        // A prefix compares only the first characters: key "sat" accepts the token
                        // "saturn", while the token "sa" is too short and fails.
                        if (q.prefix ? t.compare(0, q.key.size(), q.key) == 0 : t == q.key) {
                            any = true;
                            matched.insert(key);
                            // Ends the search of this field only; the other fields are still
                            // tried, so that `matched` names every field that holds the part.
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
            // The matched fields are given only in the JSON form; the plain line shows title and
            // author.
            line = ib.file_name() + " (" + ib.docnum + "): " + ib.title;
            if (!ib.author.empty()) line += ", by " + ib.author;
            line += "\n";
        }
        print(line);
    }
    if (found == 0) {
        note("no book of the catalog matches the query");
        return 1;
    }
    return 0;
} catch (const indexread::DamagedIndex& e) {
    // This call does not return, so the handler needs no exit code.
    index_.damaged(e);
} catch (const indexread::BlockReadError& e) {
    index_.damaged(e);
}

}  // namespace search
