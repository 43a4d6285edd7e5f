// Reading the active book's sentences back for taviq-search.
//
// The sentences are numbered by the index builder's own sentence walk
// (index/sentence_walk.h), so that a number of the index leads to the
// sentence that the builder gave it.  A line's words are kept as word
// numbers; texts are looked up only for the sentences that are shown.
#include "search/book_sentences.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include "indexread/code_page_500.h"
#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/control_block.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "index/sentence_walk.h"
#include "index/word_forms.h"

namespace search {

const char* category_name(Category c) {
    switch (c) {
        case Category::Title:
            return "title";
        case Category::SI:
            return "SI";
        case Category::ST:
            return "ST";
        case Category::Text:
            return "text";
    }
    return "?";
}

bool ignored_form(const std::string& form) {
    uint8_t word[256];
    const size_t n = std::min(form.size(), sizeof word - 1);
    word[0] = static_cast<uint8_t>(n);
    std::memcpy(word + 1, form.data(), n);
    return ignored_word(word);
}

namespace {

// A title term that is a vocabulary word: its place in the title (book
// bytes) and the number of its word form.
struct TitleTerm {
    size_t pos = 0, len = 0;
    uint32_t form = 0;
};

// The words one sentence number covers: a title, or the part of a line
// between sentence delimiters (a whole line for SI and ST lines).
struct Piece {
    Category category = Category::Text;
    uint32_t number = 0;  // book-wide
    std::string title;    // a title's text, book bytes
    std::vector<TitleTerm> terms;
    std::vector<uint16_t> words;  // a line part's word numbers
    uint16_t lead = 0;            // the line's first word, for the first part of a line
};

// A sentence waiting for the lines after its numbered one.
struct Pending {
    std::vector<Piece> before;
    bool cut_before = false;
    Piece hit;
    std::vector<Piece> after;
};

// Book bytes of the active book (code page 500, or 351 mapped to 500) as
// UTF-8; offsets[i] is where byte i starts in the result.
std::string to_utf8(const std::string& bytes, std::vector<size_t>& offsets) {
    const bool cp351 = SCbookcdpg == 351;
    std::string out;
    offsets.clear();
    for (unsigned char c : bytes) {
        offsets.push_back(out.size());
        const char b = static_cast<char>(cp351 ? SC351to500[c] : c);
        out += indexread::cp500_to_utf8(std::string_view(&b, 1));
    }
    offsets.push_back(out.size());
    return out;
}

class Walker {
   public:
    Walker(const Bounds* bounds, const std::vector<uint32_t>& wanted,
           const std::function<bool(const Sentence&)>& found)
        : bounds_(bounds), wanted_(wanted), found_(found) {}

    Bounds run();
    size_t passed() const { return next_; }

   private:
    // ---- Words ----
    uint16_t number_of(const WINNT_WORD& w) const {
        return w.wnum[0] < SCcode1 ? SCxGETI(SCPuhf + 2 * w.wnum[0]) : SCxGETI(w.wnum);
    }
    std::string text_of(uint32_t number) const;
    const std::string& form_of(uint32_t number);
    bool ignored(uint16_t number);

    // ---- Walk ----
    void check_titles(const BKSENT& e) const;
    void title(const SentenceWalk& walk);
    void text_line(SentenceWalk& walk, BKSENT& e);
    void count_line(SentenceWalk& walk, BKSENT& e);
    void take(Piece&& p);
    void take_text(Piece&& p);
    void end_text_sentence();
    void finish(Pending& p, bool cut_after);
    void render(const Piece& p, bool in_hit, std::string& bytes,
                std::vector<std::pair<size_t, size_t>>& spans, std::vector<SentenceWord>& words);
    void emit();
    bool wanted(uint32_t number) const {
        return std::binary_search(wanted_.begin() + next_, wanted_.end(), number);
    }
    bool done() const { return stopped_ || (bounds_ && next_ >= wanted_.size()); }
    uint32_t book_wide(Category c, uint32_t n) const;

    const Bounds* bounds_;
    const std::vector<uint32_t>& wanted_;
    const std::function<bool(const Sentence&)>& found_;
    size_t next_ = 0;  // the next wanted number to pass on
    bool stopped_ = false;
    std::map<uint32_t, std::string> forms_;
    std::map<uint32_t, Sentence> ready_;
    // The open text sentence: its last lines, and the numbered ones waiting
    // for the lines after them.
    uint32_t last_text_ = 0;
    std::deque<Piece> window_;
    bool window_cut_ = false;
    std::vector<Pending> pending_;
};

std::string Walker::text_of(uint32_t number) const {
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, number);
    const uint8_t* t = SCnum_to_char(key);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The word form of a word number as the index holds it: the form's text,
// characters that code page 351 encodes differently from 500 marked 0xFF.
const std::string& Walker::form_of(uint32_t number) {
    auto it = forms_.find(number);
    if (it != forms_.end()) return it->second;
    // The reserved first word (the joining mark) is never indexed.
    if (number == SC0->wn_bs) return forms_.emplace(number, std::string()).first->second;
    std::string form = text_of(number);
    const uint32_t normal = SC0->s_nnum;
    if (normal != number) form = text_of(normal);
    if (SCbookcdpg == 351) mark_351(reinterpret_cast<uint8_t*>(form.data()), form.size());
    return forms_.emplace(number, std::move(form)).first->second;
}

bool Walker::ignored(uint16_t number) {
    // The reserved first word is never classified, so never ignored.
    if (number == SC0->wn_bs) return false;
    return ignored_form(form_of(number));
}

uint32_t Walker::book_wide(Category c, uint32_t n) const {
    switch (c) {
        case Category::Title:
            return n;
        case Category::SI:
            return n + bounds_->bttl;
        case Category::ST:
            return n + bounds_->si;
        case Category::Text:
            return n + bounds_->st;
    }
    return n;
}

// Category of the sentence the walk delivered last.
Category category_of(int32_t type) {
    switch (type) {
        case kSentenceTitle:
            return Category::Title;
        case kSentenceSI:
            return Category::SI;
        case kSentenceST:
            return Category::ST;
        default:
            return Category::Text;
    }
}

// Once the titles are read: the index must count as many.
void Walker::check_titles(const BKSENT& e) const {
    if (bounds_ && e.bttl != bounds_->bttl)
        throw BookMismatch("the book has other title sentences than the index counts");
}

// A title sentence: the title as the walk parsed it (in qry), and the
// terms that are vocabulary words.
void Walker::title(const SentenceWalk& walk) {
    if (!bounds_) return;
    const SC0S* cb = SC0;
    Piece p;
    p.category = Category::Title;
    p.number = walk.NxS_lastnum;
    const auto* qry = reinterpret_cast<const char*>(cb->qry);
    p.title.assign(qry, strnlen(qry, sizeof cb->qry));
    for (int wi = 1; wi < cb->wcount; ++wi) {
        const QTRM& q = cb->qtm[cb->words[wi].qtn];
        p.terms.push_back({q.pos, q.len, number_of(cb->words[wi])});
    }
    // The title is shown without the blanks around it (a "CSUBJECT" value
    // keeps the blank after its key).
    const char blank = static_cast<char>(SCspace);
    const size_t lead = std::min(p.title.find_first_not_of(blank), p.title.size());
    p.title.erase(0, lead);
    while (!p.title.empty() && p.title.back() == blank) p.title.pop_back();
    for (TitleTerm& t : p.terms) {
        t.pos = t.pos >= lead ? t.pos - lead : 0;
        t.len = std::min(t.len, p.title.size() - std::min(t.pos, p.title.size()));
    }
    take(std::move(p));
}

// Counting only: the delimiters of a text line still move the text counter.
void Walker::count_line(SentenceWalk& walk, BKSENT& e) {
    const SC0S* cb = SC0;
    for (int wi = 1; wi < cb->wcount; ++wi)
        if (is_delimiter(walk.NxS_type, cb->words[wi]) && !ignored(number_of(cb->words[wi])))
            number_after(walk, e, wi);
}

// A text, SI or ST line, cut into pieces at its sentence delimiters.
void Walker::text_line(SentenceWalk& walk, BKSENT& e) {
    if (!bounds_) {
        count_line(walk, e);
        return;
    }
    const SC0S* cb = SC0;
    const Category cat = category_of(walk.NxS_type);
    // The line's first part is taken even without words: its number keeps
    // the lines around it in one sentence, as the numbering does.
    Piece p;
    p.category = cat;
    p.number = book_wide(cat, walk.NxS_lastnum);
    p.lead = cb->wcount > 0 ? number_of(cb->words[0]) : 0;
    bool first = true;
    for (int wi = 1; wi < cb->wcount; ++wi) {
        p.words.push_back(number_of(cb->words[wi]));
        if (!is_delimiter(walk.NxS_type, cb->words[wi]) || ignored(p.words.back())) continue;
        const uint32_t before = walk.NxS_lastnum;
        if (number_after(walk, e, wi) == before) continue;
        take(std::move(p));
        first = false;
        p = Piece{};
        p.category = cat;
        p.number = book_wide(cat, walk.NxS_lastnum);
    }
    if (first || !p.words.empty()) take(std::move(p));
}

void Walker::take(Piece&& p) {
    if (p.category == Category::Text) {
        take_text(std::move(p));
        return;
    }
    if (!wanted(p.number)) return;
    Pending one;
    one.hit = std::move(p);
    finish(one, false);
}

void Walker::take_text(Piece&& p) {
    const uint32_t n = p.number;
    if (last_text_ != 0 && n != last_text_ + 1) end_text_sentence();
    last_text_ = n;
    for (size_t i = 0; i < pending_.size();) {
        Pending& w = pending_[i];
        if (w.after.size() == kContextLines) {
            finish(w, true);
            pending_.erase(pending_.begin() + static_cast<long>(i));
            continue;
        }
        w.after.push_back(p);
        ++i;
    }
    if (wanted(n)) pending_.push_back({{window_.begin(), window_.end()}, window_cut_, p, {}});
    window_.push_back(std::move(p));
    if (window_.size() > kContextLines) {
        window_.pop_front();
        window_cut_ = true;
    }
}

void Walker::end_text_sentence() {
    for (Pending& w : pending_) finish(w, false);
    pending_.clear();
    window_.clear();
    window_cut_ = false;
    last_text_ = 0;
}

// Appends the text of one piece to `bytes` (book bytes), with the place of
// each word.
void Walker::render(const Piece& p, bool in_hit, std::string& bytes,
                    std::vector<std::pair<size_t, size_t>>& spans,
                    std::vector<SentenceWord>& words) {
    const char blank = static_cast<char>(SCspace);
    if (p.category == Category::Title) {
        const size_t base = bytes.size();
        bytes += p.title;
        for (const TitleTerm& t : p.terms) {
            spans.push_back({base + t.pos, base + t.pos + t.len});
            words.push_back({0, 0, form_of(t.form), in_hit});
        }
        return;
    }
    std::vector<uint16_t> shown;
    if (p.lead != 0) {
        // The line's first word gives its kind; it is shown unless it is
        // nothing but the kind (a run of blanks, SI, ST or SR).
        const std::string t = text_of(p.lead);
        std::string low = t;
        for (char& c : low) c = static_cast<char>(SCxlatlow[static_cast<uint8_t>(c)]);
        const bool blanks = t.find_first_not_of(blank) == std::string::npos;
        bool prefix = false;
        for (const char* k : {"si", "st", "sr"}) {
            std::string kb;
            for (const char* c = k; *c; ++c)
                kb += static_cast<char>(SCxlatlow[SCmapin[static_cast<uint8_t>(*c)]]);
            prefix = prefix || low == kb;
        }
        if (!blanks && !prefix) shown.push_back(p.lead);
    }
    const size_t first_own = shown.size();
    shown.insert(shown.end(), p.words.begin(), p.words.end());
    const size_t start = bytes.size();
    bool suppressed = false;
    for (size_t i = 0; i < shown.size(); ++i) {
        const std::string t = text_of(shown[i]);
        size_t from = 0;
        bool suppress = false;
        if (!t.empty() && static_cast<uint8_t>(t[0]) < 4) {
            const uint8_t m = static_cast<uint8_t>(t[0]);
            from = 1;
            if (bytes.size() > start && (m == 0 || m == 1)) {
                if (bytes.back() == blank) bytes.pop_back();
                if (m == 0 || t.size() == 1) suppress = true;
            }
            if (m == 2) suppress = true;
        }
        const size_t begin = bytes.size();
        bytes.append(t, from, std::string::npos);
        spans.push_back({begin, bytes.size()});
        words.push_back(
            {0, 0, i >= first_own ? form_of(shown[i]) : std::string(), in_hit && i >= first_own});
        if (t.size() > from && t.back() == blank) suppress = true;
        if (!suppress) bytes += blank;
        suppressed = suppress;
    }
    if (!shown.empty() && !suppressed && bytes.size() > start + 1) bytes.pop_back();
}

void Walker::finish(Pending& w, bool cut_after) {
    const char blank = static_cast<char>(SCspace);
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> spans;
    Sentence s;
    s.number = w.hit.number;
    s.category = w.hit.category;
    const std::string dots(3, static_cast<char>(SCmapin[static_cast<uint8_t>('.')]));
    if (w.cut_before) bytes += dots;
    auto add = [&](const Piece& p, bool in_hit) {
        if (!bytes.empty() && bytes.back() != blank) bytes += blank;
        render(p, in_hit, bytes, spans, s.words);
    };
    for (const Piece& p : w.before) add(p, false);
    add(w.hit, true);
    for (const Piece& p : w.after) add(p, false);
    if (!bytes.empty() && bytes.back() == blank) bytes.pop_back();  // a last line without words
    if (cut_after) {
        bytes += blank;
        bytes += dots;
    }
    std::vector<size_t> at;
    s.text = to_utf8(bytes, at);
    for (size_t i = 0; i < s.words.size(); ++i) {
        s.words[i].begin = at[std::min(spans[i].first, bytes.size())];
        s.words[i].end = at[std::min(spans[i].second, bytes.size())];
    }
    ready_.emplace(s.number, std::move(s));
    emit();
}

// Passes on the wanted sentences that are ready, in ascending order.
void Walker::emit() {
    while (!stopped_ && next_ < wanted_.size()) {
        auto it = ready_.find(wanted_[next_]);
        if (it == ready_.end()) return;
        ++next_;
        if (!found_(it->second)) stopped_ = true;
        ready_.erase(it);
    }
}

Bounds Walker::run() {
    SentenceWalk walk;
    BKSENT e;
    initNSent(walk);
    bool titles_done = false;
    for (;;) {
        const SentenceStatus status = NextSent(walk, e);
        if (status == SentenceStatus::End) break;
        if (status == SentenceStatus::LineType)
            throw BookMismatch("a text line of a kind the index builder rejects");
        if (status == SentenceStatus::TitleCount)
            throw BookMismatch("more title and SI sentences than the index counts");
        if (walk.NxS_type == kSentenceTitle) {
            title(walk);
        } else {
            if (!titles_done) check_titles(e);
            titles_done = true;
            text_line(walk, e);
        }
        if (done()) return {};
    }
    if (!titles_done) check_titles(e);
    end_text_sentence();
    const uint32_t si = uint32_t{e.bttl} + e.si;
    const Bounds totals{e.bttl, si, si + e.st, si + e.st + e.txt};
    if (bounds_) {
        if (next_ < wanted_.size())
            throw BookMismatch("the book has no sentence " + std::to_string(wanted_[next_]));
        if (totals.si != bounds_->si || totals.st != bounds_->st || totals.txt != bounds_->txt)
            throw BookMismatch("the book counts other sentences than the index");
    }
    return totals;
}

}  // namespace

size_t read_sentences(const Bounds& bounds, const std::vector<uint32_t>& wanted,
                      const std::function<bool(const Sentence&)>& found) {
    Walker w(&bounds, wanted, found);
    w.run();
    return w.passed();
}

Bounds count_sentences() {
    const std::vector<uint32_t> none;
    const std::function<bool(const Sentence&)> ignore = [](const Sentence&) { return true; };
    Walker w(nullptr, none, ignore);
    return w.run();
}

}  // namespace search
