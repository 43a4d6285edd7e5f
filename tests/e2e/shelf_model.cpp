// What the index of a bookshelf of bookc books must hold, from the book
// sources alone (see shelf_model.h), and a generator of varied shelves.
#include "shelf_model.h"

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>

#include "bookc/book_compiler.h"
#include "booklib/code_page_tables.h"
#include "support/test_support.h"

namespace e2e {

namespace {

using bookc::CompiledBook;
using bookc::WordInfo;
const uint8_t* const kCp351To500 = SC351to500;
const uint8_t* const kLower500 = SCxlow500;
// Letters and digits of code page 500.
bool letter_or_digit(uint8_t b) {
    return (SCchar500[b] & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) != 0;
}

constexpr uint8_t kBlank = 0x40;
constexpr uint8_t kMarked = 0xFF;  // a code page 351 character that code page 500 lacks

enum Category { kTitle, kSI, kST, kText };
enum class Status { Word, Lemma, LemmaVariant, SingleVariant, MultiVariant };

std::string rstrip(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string strip(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Code page 500 bytes of UTF-8 text, and back.
std::string to500(const std::string& utf8) {
    return bookc::encode_text(utf8, 500);
}
std::string from500(const std::string& bytes) {
    return bookc::decode_text(bytes, 500);
}

// ---------------------------------------------------------------------------
// One book as the index sees it.

class BookModel {
   public:
    explicit BookModel(const std::string& source) : cb_(bookc::compile_book_full(source)) {
        wn_bs_ = cb_.code1 * 256;
        for (const WordInfo& w : cb_.words) {
            by_number_[w.number] = &w;
            if (w.normal == w.number) forms_.push_back(w.number);
            variants_[w.normal].push_back(w.number);
        }
        one_byte_.insert(cb_.uhf.begin(), cb_.uhf.end());
        classify_lemmas();
        line_ranges();
    }

    // The tables point into the compiled book.
    BookModel(const BookModel&) = delete;
    BookModel& operator=(const BookModel&) = delete;

    // The book's date and time as its header holds them.
    std::string stamp() const { return bookc::decode_text(cb_.stamp, cb_.codepage); }

    // Walks the book's sentences: fills `bounds` (the cumulative book table
    // entry), `own` (index text of a word -> its book-wide sentences),
    // `takes_part` (every index text the book contributes to the
    // vocabulary) and `relations` (variant text, lemma text).
    // `pieces`, when given, gets every numbered part of a sentence in the
    // order of the book: its category, number and indexed words.
    void index_facts(std::array<uint32_t, 4>& bounds,
                     std::map<std::string, std::vector<uint32_t>>& own,
                     std::set<std::string>& takes_part,
                     std::set<std::pair<std::string, std::string>>& relations,
                     std::vector<SentencePart>* pieces = nullptr) const;

    // The catalog records of the book (UTF-8), given its bookshelf entry.
    std::vector<std::string> catalog(const std::string& book_name) const;
    // The document number that the catalog's "SH" record carries.
    std::string catalog_docnum(const std::string& book_name) const;

   private:
    // ---- characters of the book's code page ----
    bool is351() const { return cb_.codepage == 351; }
    // The code page 500 byte of a book byte (0xFF when there is none).
    uint8_t as500(uint8_t b) const { return is351() ? kCp351To500[b] : b; }
    uint8_t lower(uint8_t b) const {
        if (!is351()) return kLower500[b];
        return kCp351To500[b] == b ? kLower500[b] : b;
    }
    std::string lower(const std::string& s) const {
        std::string out = s;
        for (char& c : out) c = static_cast<char>(lower(static_cast<uint8_t>(c)));
        return out;
    }
    bool word_char(uint8_t b) const {
        const uint8_t c = as500(b);
        return c != 0xFF && letter_or_digit(c);
    }
    std::string book_text(const std::string& utf8) const {
        return bookc::encode_text(utf8, cb_.codepage);
    }

    // ---- words ----
    const WordInfo& word(unsigned n) const { return *by_number_.at(n); }
    unsigned form_of(unsigned n) const { return word(n).normal; }
    // The text of a word form as the index keeps it: in a code page 351
    // book every character that code page 500 encodes otherwise is marked.
    std::string index_text(unsigned form) const {
        std::string t = word(form).text;
        if (is351())
            for (char& c : t)
                if (kCp351To500[static_cast<uint8_t>(c)] != static_cast<uint8_t>(c))
                    c = static_cast<char>(kMarked);
        return t;
    }
    // Index words: letters and digits (from the first character on), or up
    // to three characters of punctuation; never a word that begins with a
    // blank or holds a marked character.
    bool indexed(unsigned form) const {
        const std::string t = index_text(form);
        if (form == wn_bs_ || t.empty()) return false;
        const uint8_t c0 = static_cast<uint8_t>(t[0]);
        auto other = [](uint8_t b) { return b != kBlank && b != 0 && !letter_or_digit(b); };
        if (c0 == kBlank || c0 == 0) return false;
        if (!other(c0)) {
            for (size_t i = 1; i < t.size(); ++i)
                if (other(static_cast<uint8_t>(t[i]))) return false;
            return true;
        }
        if (t.size() > 3) return false;
        return t.find(static_cast<char>(kMarked)) == std::string::npos;
    }

    // ---- lemma relations ----
    void classify_lemmas() {
        for (const auto& [v, l] : cb_.lemmas) {
            if (form_of(v) != v || form_of(l) != l || v == wn_bs_ || l == wn_bs_)
                throw std::logic_error("a lemma pair names a case variant");
            if (!indexed(v)) {
                // The pair still makes its lemma a lemma.
                if (indexed(l)) is_lemma_.insert(l);
                continue;
            }
            if (!indexed(l)) throw std::logic_error("an index word's lemma is no index word");
            lemmas_of_[v].push_back(l);
            is_lemma_.insert(l);
        }
    }
    Status status(unsigned form) const {
        const auto it = lemmas_of_.find(form);
        const bool variant = it != lemmas_of_.end();
        const bool lemma = is_lemma_.count(form) != 0;
        if (!variant) return lemma ? Status::Lemma : Status::Word;
        if (lemma) return Status::LemmaVariant;
        return it->second.size() == 1 ? Status::SingleVariant : Status::MultiVariant;
    }
    const std::vector<unsigned>& lemmas_of(unsigned form) const {
        static const std::vector<unsigned> none;
        const auto it = lemmas_of_.find(form);
        return it == lemmas_of_.end() ? none : it->second;
    }
    // The words for which an occurrence of `form` counts: itself, its
    // lemmas, or the lemma of a single variant together with that lemma's
    // own lemmas.
    std::vector<unsigned> targets(unsigned form) const {
        std::vector<unsigned> t;
        switch (status(form)) {
            case Status::Word:
            case Status::Lemma:
                t = {form};
                break;
            case Status::LemmaVariant:
                t = {form};
                t.insert(t.end(), lemmas_of(form).begin(), lemmas_of(form).end());
                break;
            case Status::SingleVariant: {
                const unsigned l = lemmas_of(form)[0];
                t = {l};
                if (status(l) == Status::LemmaVariant)
                    t.insert(t.end(), lemmas_of(l).begin(), lemmas_of(l).end());
                break;
            }
            case Status::MultiVariant:
                t = lemmas_of(form);
                break;
        }
        return t;
    }

    // ---- lines ----
    // Word-number ranges of the lines that begin with a blank, "SI", "ST"
    // and "SR": each word form beginning with the prefix in small letters
    // stands for its first text beginning with the prefix exactly as
    // written (its own number when none does).
    void line_ranges() {
        const char* prefixes[] = {" ", "SI", "ST", "SR"};
        for (int k = 0; k < 4; ++k) {
            const std::string p = book_text(prefixes[k]);
            const std::string lp = lower(p);
            bool first = true;
            for (unsigned f : forms_) {
                if (word(f).text.compare(0, lp.size(), lp) != 0) continue;
                unsigned rep = f;
                for (unsigned v : variants_.at(f))
                    if (word(v).text.compare(0, p.size(), p) == 0) {
                        rep = v;
                        break;
                    }
                if (first) range_lo_[k] = rep;
                first = false;
                range_hi_[k] = rep;
            }
        }
        period_ = cb_.number_of(".");
        qmark_ = cb_.number_of("?");
        exclm_ = cb_.number_of("!");
    }
    int range_class(unsigned n) const {
        static const int classes[] = {8, 1, 3, 12};
        for (int k = 0; k < 4; ++k)
            if (range_lo_[k] != 0 && n >= range_lo_[k] && n <= range_hi_[k]) return classes[k];
        return 0;
    }
    // The class of a line from its first word: 8 text, 1 "SI", 3 "ST",
    // 12 "SR", 0 a line the text walk passes over; a one-byte code may
    // also be a delimiter (a line the book may not begin with).
    int line_class(const bookc::BookLine& line) const {
        if (line.words.empty()) return 8;
        const unsigned w = line.words[0];
        if (one_byte_.count(w)) {
            if (w == wn_bs_ || w == wn_bs_ + 1 || w == wn_bs_ + 2) return 0xFF;
            if (w != 0 && (w == period_ || w == qmark_ || w == exclm_)) return 0xFC;
        }
        return range_class(w);
    }
    bool special(unsigned n) const {
        if (n == wn_bs_ + 1 || (n != 0 && (n == period_ || n == qmark_ || n == exclm_)))
            return true;
        for (const auto& s : cb_.specials)
            if (s.number == n && s.type == 1) return true;
        return false;
    }
    std::vector<const bookc::BookLine*> topic0() const {
        std::vector<const bookc::BookLine*> lines;
        for (const auto& l : cb_.book_lines)
            if (l.topic == 0) lines.push_back(&l);
        return lines;
    }
    bool is_text_line(const bookc::BookLine& l) const {
        return l.words.empty() || static_cast<uint8_t>(word(l.words[0]).text[0]) == kBlank;
    }
    // Whether the line's first word begins with `key` in small letters.
    bool keyed(const bookc::BookLine& l, const std::string& key) const {
        if (l.words.empty()) return false;
        const std::string k = lower(book_text(key));
        return lower(word(l.words[0]).text).compare(0, k.size(), k) == 0;
    }
    // The next profile line beginning with `key`, from line `pos` on, as
    // far as the first text line; `pos` moves behind the line found.
    std::optional<size_t> prefix_search(const std::vector<const bookc::BookLine*>& lines,
                                        size_t& pos, const std::string& key) const {
        for (size_t i = pos; i < lines.size(); ++i) {
            if (keyed(*lines[i], key)) {
                pos = i + 1;
                return i;
            }
            if (is_text_line(*lines[i])) return std::nullopt;
        }
        return std::nullopt;
    }
    // The value of the first control line with `key` before the first text
    // line of the profile topic, as UTF-8 (empty when there is none).
    std::string control(const std::string& key) const {
        for (const bookc::BookLine* l : topic0()) {
            if (is_text_line(*l)) break;
            if (keyed(*l, key)) return l->utf8.substr(key.size());
        }
        return "";
    }
    // The vocabulary words of a title value (book bytes): its terms (runs
    // of letters and digits, runs of one other character, at most 60
    // characters) that the vocabulary holds in any capitalisation.
    std::vector<unsigned> title_words(const std::string& value) const {
        std::vector<unsigned> found;
        size_t i = 0, terms = 0;
        while (terms < 63) {
            while (i < value.size() && (static_cast<uint8_t>(value[i]) == kBlank || value[i] == 0))
                ++i;
            if (i >= value.size()) break;
            const size_t start = i;
            const uint8_t c = static_cast<uint8_t>(value[i]);
            if (word_char(c)) {
                while (i < value.size() && word_char(static_cast<uint8_t>(value[i]))) ++i;
            } else {
                while (i < value.size() && static_cast<uint8_t>(value[i]) == c) ++i;
            }
            ++terms;
            const std::string term = lower(value.substr(start, std::min<size_t>(i - start, 60)));
            for (unsigned f : forms_)
                if (word(f).text == term) {
                    found.push_back(f);
                    break;
                }
        }
        return found;
    }

    CompiledBook cb_;
    unsigned wn_bs_ = 0, period_ = 0, qmark_ = 0, exclm_ = 0;
    std::map<unsigned, const WordInfo*> by_number_;
    std::vector<unsigned> forms_;
    std::map<unsigned, std::vector<unsigned>> variants_;
    std::set<unsigned> one_byte_;
    std::map<unsigned, std::vector<unsigned>> lemmas_of_;
    std::set<unsigned> is_lemma_;
    unsigned range_lo_[4] = {}, range_hi_[4] = {};
};

void BookModel::index_facts(std::array<uint32_t, 4>& bounds,
                            std::map<std::string, std::vector<uint32_t>>& own,
                            std::set<std::string>& takes_part,
                            std::set<std::pair<std::string, std::string>>& relations,
                            std::vector<SentencePart>* pieces) const {
    uint32_t counter[4] = {0, 0, 0, 0};
    std::map<unsigned, std::set<uint32_t>> sentences[4];  // per category: form -> numbers
    auto record = [&](unsigned form, Category c, uint32_t n) {
        if (!indexed(form)) return;
        for (unsigned t : targets(form)) sentences[c][t].insert(n);
        if (pieces) pieces->back().words.push_back(index_text(form));
    };
    auto part = [&](Category c, uint32_t n) {
        if (pieces) pieces->push_back({static_cast<int>(c), n, {}});
    };

    // Title sentences: the CTITLE= line, the CSTITLE= line after it, then
    // the CSUBJECT lines one after the other, each when it holds a
    // vocabulary word.
    const auto profile = topic0();
    size_t pos = 0;
    auto title = [&](const char* key) {
        const auto at = prefix_search(profile, pos, key);
        if (!at) return false;
        const std::string value = profile[*at]->text.substr(std::string(key).size());
        const std::vector<unsigned> words = title_words(value);
        if (words.empty()) return false;
        counter[kTitle] += 3;
        part(kTitle, counter[kTitle]);
        for (unsigned f : words) record(f, kTitle, counter[kTitle]);
        return true;
    };
    title("CTITLE=");
    title("CSTITLE=");
    while (title("CSUBJECT")) {
    }

    // Text sentences: every classified line of topic 1 onward; in a book
    // without topic 1, every classified line of the profile topic after
    // the last title line the searches found.
    std::vector<const bookc::BookLine*> text;
    if (cb_.tpmax > 0) {
        for (const bookc::BookLine& line : cb_.book_lines)
            if (line.topic != 0) text.push_back(&line);
    } else {
        text.assign(profile.begin() + static_cast<std::ptrdiff_t>(pos), profile.end());
    }
    for (const bookc::BookLine* at : text) {
        const bookc::BookLine& line = *at;
        const int cls = line_class(line);
        if (cls == 0) continue;
        Category cat;
        uint32_t n;
        switch (cls) {
            case 1:
                cat = kSI;
                n = counter[kSI] += 3;
                break;
            case 3:
                cat = kST;
                n = counter[kST] += 3;
                counter[kText] += 2;
                break;
            case 12:
                counter[kText] += 2;
                [[fallthrough]];
            case 8:
                cat = kText;
                n = counter[kText] += 1;
                break;
            default:
                throw std::logic_error("a text line begins with a sentence delimiter");
        }
        const size_t count = line.words.size();
        part(cat, n);
        for (size_t wi = 1; wi < count; ++wi) {
            const unsigned w = line.words[wi];
            const unsigned f = form_of(w);
            if (!indexed(f)) continue;  // not even a delimiter
            record(f, cat, n);
            if (cat == kText && special(w)) {
                uint32_t step = 2;
                if (wi == 1)
                    step = 0;
                else if (wi + 1 == count)
                    step = 1;
                else if (line.words[wi + 1] == wn_bs_)
                    step = 0;
                n = counter[kText] += step;
                if (step == 2) part(cat, n);
            }
        }
    }
    if (counter[kTitle] + counter[kSI] > 0xFFFF) throw std::logic_error("too many titles");
    bounds[0] = counter[kTitle];
    bounds[1] = bounds[0] + counter[kSI];
    bounds[2] = bounds[1] + counter[kST];
    bounds[3] = bounds[2] + counter[kText];

    // The book's words in the index: a word with sentences of its own, a
    // variant whose lemma has sentences in the book; its relations to the
    // lemmas that have sentences in the book.
    auto has_sentences = [&](unsigned f) {
        for (int c = 0; c < 4; ++c)
            if (sentences[c].count(f)) return true;
        return false;
    };
    const uint32_t base[4] = {0, bounds[0], bounds[1], bounds[2]};
    for (unsigned f : forms_) {
        if (!indexed(f)) continue;
        const std::string text = index_text(f);
        std::vector<unsigned> related;
        switch (status(f)) {
            case Status::Word:
            case Status::Lemma:
            case Status::LemmaVariant: {
                if (!has_sentences(f)) continue;
                std::set<uint32_t> all;
                for (int c = 0; c < 4; ++c) {
                    const auto it = sentences[c].find(f);
                    if (it == sentences[c].end()) continue;
                    for (uint32_t n : it->second) all.insert(base[c] + n);
                }
                own[text].assign(all.begin(), all.end());
                takes_part.insert(text);
                for (unsigned l : lemmas_of(f))
                    if (has_sentences(l)) related.push_back(l);
                break;
            }
            case Status::SingleVariant:
            case Status::MultiVariant:
                for (unsigned l : lemmas_of(f))
                    if (has_sentences(l)) related.push_back(l);
                if (!related.empty()) takes_part.insert(text);
                break;
        }
        for (unsigned l : related) relations.insert({text, index_text(l)});
    }
}

std::string BookModel::catalog_docnum(const std::string& book_name) const {
    std::string docnum = strip(control("CDOCNUM="));
    if (docnum.empty()) docnum = book_name;
    return docnum;
}

std::vector<std::string> BookModel::catalog(const std::string& book_name) const {
    std::vector<std::string> lines;
    const std::string docnum = catalog_docnum(book_name);
    lines.push_back(("SH" + docnum).substr(0, 60));
    lines.push_back("DOCNUM= " + docnum);
    std::string title = control("CSTITLE=");
    if (strip(title).empty()) title = control("CTITLE=");
    lines.push_back("ST  " + title);
    lines.push_back("BKNAME=" + book_name);
    lines.push_back("BKDATETIME=" + stamp());
    const auto profile = topic0();
    size_t pos = 0;
    auto search = [&](const std::string& key) {
        const auto at = prefix_search(profile, pos, key);
        return at ? profile[*at]->utf8.substr(key.size()) : std::string();
    };
    for (const char* key : {"CBASENUM=", "CDOCLEVEL=", "CSOURCE=", "CTITLE=", "CSTITLE=",
                            "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1="})
        lines.push_back(key + control(key));
    lines.push_back("CRESMAT2=" + search("CRESMAT2="));
    lines.push_back("CRESMAT3=" + search("CRESMAT3="));
    for (const char* key : {"CVERSION=", "CDATE=", "CAUTHOR=", "CALINE="})
        lines.push_back(key + control(key));
    // Every CALINE= line from where the two searches left the reading
    // position (the first one too, when no search moved it).
    while (const auto at = prefix_search(profile, pos, "CALINE="))
        lines.push_back("CALINE=" + profile[*at]->utf8.substr(7));
    for (std::string& l : lines) l = rstrip(l);
    return lines;
}

// Small letters of code page 500 text given as UTF-8.
std::string lower500(const std::string& utf8) {
    std::string b = to500(utf8);
    for (char& c : b) c = static_cast<char>(kLower500[static_cast<uint8_t>(c)]);
    return from500(b);
}

bool equal_nocase(const std::string& a, const std::string& b) {
    return lower500(a) == lower500(b);
}

}  // namespace

// ---------------------------------------------------------------------------

std::string shelf_text(const Shelf& shelf) {
    std::string t =
        "BKSTITLE=" + shelf.title + "\nBKSINDEX=" + shelf.index + "\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
    for (const ShelfBook& b : shelf.books) {
        std::string dt = b.datetime;
        if (dt.empty()) {
            const CompiledBook cb = bookc::compile_book_full(b.source);
            dt = bookc::decode_text(cb.stamp, cb.codepage);
        }
        t += "SH " + b.docnum + "\nBKNAME=" + b.name + "\nBKDATETIME=" + dt + "\nBKFLAG=" + b.flag +
             "\n";
    }
    return t;
}

void write_shelf(const std::string& dir, const Shelf& shelf) {
    for (const ShelfBook& b : shelf.books)
        if (b.has_file)
            testsupport::write_file(dir + "/" + b.name + ".BOO", bookc::compile_book(b.source));
    testsupport::write_file(dir + "/SHELF.BKS", shelf_text(shelf));
}

ExpectedIndex expected_index(const Shelf& shelf) {
    ExpectedIndex x;
    x.books.push_back({0, 0, 0, 0});
    x.catalog.push_back({"BKINDEX=" + shelf.index, rstrip("BKITITLE=" + shelf.title),
                         "BKIDATETIME=00/00/00 00:00:00", rstrip("BKILEXIS=" + shelf.lexis)});
    std::set<std::string> vocabulary;
    std::set<std::pair<std::string, std::string>> relations;
    std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> own;  // index text
    uint32_t book = 0;
    for (const ShelfBook& b : shelf.books) {
        if (b.flag != "I") continue;
        if (!b.has_file) throw std::logic_error("a selected book has no file");
        const BookModel m(b.source);
        if (!b.datetime.empty() && b.datetime != m.stamp())
            throw std::logic_error("the book's date differs from its bookshelf entry");
        const std::string docnum = m.catalog_docnum(b.name);
        const std::string shelf_docnum = strip(b.docnum).substr(0, 58);
        if (shelf_docnum.size() > docnum.size() ||
            !equal_nocase(docnum.substr(0, shelf_docnum.size()), shelf_docnum))
            throw std::logic_error("the book's document number differs from its bookshelf entry");
        ++book;
        std::array<uint32_t, 4> bounds;
        std::map<std::string, std::vector<uint32_t>> book_own;
        m.index_facts(bounds, book_own, vocabulary, relations);
        x.books.push_back(bounds);
        for (auto& [text, s] : book_own) own[text][book] = s;
        x.catalog.push_back(m.catalog(b.name));
        x.docnums.push_back(rstrip(lower500(x.catalog.back()[0].substr(2))));
    }
    if (book == 0) throw std::logic_error("no selected book");
    for (const std::string& w : vocabulary) x.words.push_back(from500(w));
    for (const auto& [v, l] : relations) x.lemmas.push_back({from500(v), from500(l)});
    for (const auto& [text, books] : own) x.locations[from500(text)] = books;
    return x;
}

std::vector<std::vector<ModelSentence>> expected_sentences(const Shelf& shelf) {
    std::vector<std::vector<ModelSentence>> out;
    for (const ShelfBook& b : shelf.books) {
        if (b.flag != "I") continue;
        const BookModel m(b.source);
        std::array<uint32_t, 4> bounds;
        std::map<std::string, std::vector<uint32_t>> own;
        std::set<std::string> vocabulary;
        std::set<std::pair<std::string, std::string>> relations;
        std::vector<SentencePart> parts;
        m.index_facts(bounds, own, vocabulary, relations, &parts);
        // Book-wide numbers; text parts whose numbers follow each other
        // form one sentence, also over an SI line between them (which moves
        // no text number).
        const uint32_t base[4] = {0, bounds[0], bounds[1], bounds[2]};
        std::vector<ModelSentence> book;
        size_t open = SIZE_MAX;  // the last text sentence
        for (SentencePart& p : parts) {
            const uint32_t n = p.number + base[p.category];
            if (p.category == 3 && open != SIZE_MAX && n == book[open].last + 1) {
                book[open].last = n;
                book[open].words.insert(book[open].words.end(), p.words.begin(), p.words.end());
                continue;
            }
            if (p.category == 3) open = book.size();
            book.push_back({n, n, p.category, std::move(p.words)});
        }
        std::sort(book.begin(), book.end(),
                  [](const ModelSentence& a, const ModelSentence& b) { return a.first < b.first; });
        out.push_back(std::move(book));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Generated shelves.

namespace {

class Generator {
   public:
    explicit Generator(uint32_t seed) : rng_(seed) {}

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return pick(100) < percent; }
    template <typename T>
    const T& one_of(const std::vector<T>& v) {
        return v[static_cast<size_t>(pick(static_cast<int>(v.size())))];
    }

    // A word pool: small-letter words shared by the books of a shelf,
    // some beginning like the line prefixes.
    std::vector<std::string> pool() {
        static const std::vector<std::string> syllables = {
            "ba", "ko", "ri", "sen", "tal", "mu", "de", "lo", "ven", "qua", "zi", "pe",
            "ar", "to", "ni", "gre", "hu",  "fa", "wo", "ly", "st",  "si",  "sr", "xo"};
        std::set<std::string> words;
        while (words.size() < 90) {
            std::string w;
            const int n = 1 + pick(3);
            for (int i = 0; i < n; ++i) w += one_of(syllables);
            if (chance(8)) w += std::to_string(pick(10));
            words.insert(w);
        }
        for (const char* w : {"a1", "1a", "42", "7", "stop", "sit", "sri"}) words.insert(w);
        for (const char* w : {"café", "über", "straße", "ñandú", "élan"}) words.insert(w);
        return {words.begin(), words.end()};
    }

    // The word as it appears in a line: mostly in small letters, else
    // capitalised, in capitals or mixed.
    std::string written(const std::string& w) {
        const int r = pick(100);
        if (r < 70) return w;
        std::string out = w;
        if (r < 85) {
            out[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[0])));
        } else if (r < 95) {
            for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            for (size_t i = 1; i < out.size(); i += 2)
                out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[i])));
        }
        // Only ASCII letters change case here; other characters stay.
        return out;
    }

    // A title: words, sometimes with punctuation of their own.
    std::string title(const std::vector<std::string>& pool) {
        std::string t = words(pool, 1 + pick(4));
        if (chance(30)) t += ", " + words(pool, 1 + pick(2));
        if (chance(20)) t += " - " + words(pool, 1);
        if (chance(30)) t += ".";
        return t;
    }

    std::string words(const std::vector<std::string>& pool, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) {
            if (i) s += " ";
            s += written(one_of(pool));
        }
        return s;
    }

    // A text line (without its prefix) with sentence delimiters of every
    // kind.
    std::string sentence_text(const std::vector<std::string>& pool, bool delimiters) {
        std::string s;
        const int n = 2 + pick(8);
        for (int i = 0; i < n; ++i) {
            if (i) s += " ";
            s += written(one_of(pool));
            if (!delimiters) continue;
            const int r = pick(100);
            if (r < 10)
                s += ".";
            else if (r < 14)
                s += ",";
            else if (r < 17)
                s += "?";
            else if (r < 20)
                s += "!";
            else if (r < 22)
                s += " .";
            else if (r < 24)
                s += "." + std::to_string(pick(100));
            else if (r < 26)
                s += " ---";
            else if (r < 27)
                s += " ----";
            else if (r < 28)
                s += " --";
        }
        if (delimiters && chance(50)) s += one_of(std::vector<std::string>{".", "?", "!", ""});
        return s;
    }

    // A book source; `docnum` empty: a book without CDOCNUM=.
    std::string book(const std::vector<std::string>& pool, const std::string& docnum, bool cp351,
                     int size) {
        std::string src;
        if (cp351) src += ".codepage 351\n";
        // Fewer one-byte codes than words, in a book that has text.
        const int topics = chance(10) ? 0 : 1 + pick(4);
        if (chance(40))
            src += ".code1 " + std::to_string(topics ? one_of(std::vector<int>{0, 2, 10}) : 0) +
                   "\n";
        src += ".date 0" + std::to_string(1 + pick(9)) + "/1" + std::to_string(pick(10)) +
               "/26\n.time 1" + std::to_string(pick(10)) + ":3" + std::to_string(pick(10)) +
               ":00\n";

        // The profile topic: catalog fields and title lines in varying
        // order; now and then a text line that ends the title searches.
        std::vector<std::string> profile;
        if (chance(80)) profile.push_back("CTITLE=" + title(pool));
        if (chance(60)) profile.push_back("CSTITLE=" + title(pool));
        for (int i = pick(4); i > 0; --i) profile.push_back("CSUBJECT " + words(pool, 1 + pick(3)));
        if (chance(20)) profile.push_back("CSUBJECT " + std::string(70, 'q'));
        for (const char* key :
             {"CBASENUM=", "CDOCLEVEL=", "CSOURCE=", "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=",
              "CRESMAT2=", "CRESMAT3=", "CVERSION=", "CDATE=", "CAUTHOR="})
            if (chance(30)) profile.push_back(key + words(pool, 1 + pick(3)));
        for (int i = pick(3); i > 0; --i) profile.push_back("CALINE=" + words(pool, 1 + pick(3)));
        std::shuffle(profile.begin(), profile.end(), rng_);
        if (chance(15) && !profile.empty())
            profile.insert(profile.begin() + pick(static_cast<int>(profile.size())),
                           " " + words(pool, 3));
        if (!docnum.empty()) src += "CDOCNUM=" + docnum + "\n";
        for (const std::string& l : profile) src += l + "\n";

        for (int t = 0; t < topics; ++t) {
            src += ".topic\n";
            const int lines = size * (3 + pick(15));
            bool chunk_ends = true;  // no line since the last chunk began
            for (int i = 0; i < lines; ++i) {
                int r = pick(100);
                if (r >= 88 && r < 91 && chunk_ends) r = 0;
                chunk_ends = r >= 88 && r < 91;
                if (r < 50)
                    src += " " + sentence_text(pool, true) + "\n";
                else if (r < 60)
                    src += "SI " + words(pool, 1 + pick(3)) + "\n";
                else if (r < 68)
                    src += "ST " + sentence_text(pool, true) + "\n";
                else if (r < 76)
                    src += "SR " + sentence_text(pool, true) + "\n";
                else if (r < 82)
                    src += written(one_of(pool)) + " " + sentence_text(pool, true) + "\n";
                else if (r < 85)
                    src += "CALINE=" + words(pool, 2) + "\n";
                else if (r < 88)
                    src += ".empty\n";
                else if (r < 91)
                    src += ".chunk\n";
                else
                    src += " " + sentence_text(pool, false) + "\n";
            }
        }

        // Lemma pairs among small-letter words: variants of one lemma and
        // of several, lemmas that are variants themselves, a word that is
        // its own lemma.
        const int pairs = pick(12);
        for (int i = 0; i < pairs; ++i) {
            const std::string& v = one_of(pool);
            const std::string& l = one_of(pool);
            src += ".lemma " + v + " " + (chance(5) ? v : l) + "\n";
            if (chance(25)) src += ".lemma " + v + " " + one_of(pool) + "\n";
        }
        if (chance(20)) src += ".lemma x-" + std::to_string(pick(9)) + " " + one_of(pool) + "\n";
        if (chance(30)) src += ".special " + written(one_of(pool)) + "\n";
        if (chance(10)) src += ".special " + written(one_of(pool)) + " 0\n";
        return src;
    }

   private:
    std::mt19937 rng_;
};

}  // namespace

Shelf generated_shelf(uint32_t seed, int size) {
    Generator g(seed);
    Shelf shelf;
    shelf.title = "Generated shelf " + std::to_string(seed);
    shelf.lexis = g.chance(50) ? "ENGUS" : "";
    // Books in code page 351 use the words that code page has.
    const std::vector<std::string> pool = g.pool();
    std::vector<std::string> ascii;
    for (const std::string& w : pool)
        if (std::all_of(w.begin(), w.end(), [](char c) { return (c & 0x80) == 0; }))
            ascii.push_back(w);
    const int books = 2 + g.pick(4);
    for (int i = 1; i <= books; ++i) {
        ShelfBook b;
        b.name = "G" + std::to_string(i);
        const std::string docnum =
            g.chance(90) ? "GEN-" + std::to_string(seed) + "-" + std::to_string(i) : "";
        const bool cp351 = g.chance(25);
        b.source = g.book(cp351 ? ascii : pool, docnum, cp351, size);
        // The bookshelf may name a leading part of the document number, in
        // other letters; a book without one is known by its name.
        if (docnum.empty())
            b.docnum = b.name;
        else
            b.docnum = g.chance(30) ? "gen-" + std::to_string(seed) : docnum;
        if (g.chance(15)) b.flag = "N";
        shelf.books.push_back(b);
    }
    if (std::none_of(shelf.books.begin(), shelf.books.end(),
                     [](const ShelfBook& b) { return b.flag == "I"; }))
        shelf.books[0].flag = "I";
    return shelf;
}

}  // namespace e2e
