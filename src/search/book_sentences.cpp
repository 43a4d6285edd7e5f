// Reading the active book's sentences back for the searches.
//
// The sentences are numbered by the index builder's own sentence walk
// (sentences/sentence_walk.h), so that a number of the index leads to the
// sentence that the builder gave it.  A line's words are kept as word
// numbers; texts are looked up only for the sentences that are shown.
#include "search/book_sentences.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>

#include "indexread/code_page_500.h"
#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/control_block.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "sentences/sentence_walk.h"
#include "sentences/word_forms.h"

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
    uint16_t form = 0;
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
    size_t seq = 0;               // its place in the book, among all parts
    size_t size() const { return category == Category::Title ? terms.size() : words.size(); }
    uint16_t word(size_t i) const {
        return category == Category::Title ? terms[i].form : words[i];
    }
};

// A sentence taken, waiting for the line parts around it: those of the book
// before its first part and after its last (seq: places on the tape).
struct Pending {
    Sentence sentence;
    size_t first_seq = 0, last_seq = 0;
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

class Walker;

// The sentence at hand: the line parts of one sentence.
class View : public SentenceView {
   public:
    View(Walker& w, const std::vector<Piece>& pieces);
    Span span() const override { return span_; }
    Category category() const override { return pieces_.front().category; }
    size_t size() const override { return at_.size(); }
    uint16_t word(size_t i) const override {
        return pieces_[at_[i].first].word(at_[i].second);
    }
    uint32_t number(size_t i) const override { return pieces_[at_[i].first].number; }
    const std::string& form(size_t i) override;
    // Word i is word `second` of piece `first`.
    const std::vector<std::pair<uint32_t, uint32_t>>& places() const { return at_; }

   private:
    Walker& walker_;
    const std::vector<Piece>& pieces_;
    std::vector<std::pair<uint32_t, uint32_t>> at_;
    Span span_;
};

class Walker {
   public:
    explicit Walker(const SentenceWalkRequest* request) : r_(request) {
        if (r_) {
            form_index_.assign(65536, -1);
        }
    }

    Bounds run();

    // ---- Words ----
    const std::string& form_of(uint16_t number);

   private:
    uint16_t number_of(const WINNT_WORD& w) const {
        return w.wnum[0] < SCcode1 ? SCxGETI(SCPuhf + 2 * w.wnum[0]) : SCxGETI(w.wnum);
    }
    std::string text_of(uint32_t number) const;
    bool ignored(uint16_t number);

    // ---- Walk ----
    void check_titles(const BKSENT& e) const;
    void title(const SentenceWalk& walk);
    void text_line(SentenceWalk& walk, BKSENT& e);
    void count_line(SentenceWalk& walk, BKSENT& e);
    void take(Piece&& p);
    void run_number(uint32_t n);
    void end_run();
    void decide(std::vector<Piece>& pieces);
    void finish_pending(bool at_end);
    std::string render(const std::vector<Piece>& pieces, size_t from, size_t to,
                       const std::vector<std::vector<bool>>* marks, std::vector<SentenceWord>* words,
                       bool cut_before, bool cut_after);
    void render_piece(const Piece& p, const std::vector<bool>* marks, std::string& bytes,
                      std::vector<std::pair<size_t, size_t>>& spans,
                      std::vector<SentenceWord>& words);
    std::string piece_text(const Piece& p);
    bool is_wanted(uint32_t number) const {
        return r_->wanted &&
               std::binary_search(r_->wanted->begin(), r_->wanted->end(), number);
    }
    uint32_t book_wide(Category c, uint32_t n) const;

    const SentenceWalkRequest* r_;  // null: counting only
    bool stopped_ = false;
    size_t wanted_met_ = 0;
    std::vector<int32_t> form_index_;
    std::vector<std::string> forms_;
    // The open text sentence and whether it has a wanted number.
    uint32_t last_text_ = 0;
    std::vector<Piece> run_;
    bool run_wanted_ = false;
    // With context: every line part so far, in the order of the book, and
    // the sentences taken that wait for the parts after them.
    std::vector<Piece> tape_;
    size_t seq_ = 0;
    std::vector<Pending> pending_;
};

View::View(Walker& w, const std::vector<Piece>& pieces) : walker_(w), pieces_(pieces) {
    for (uint32_t p = 0; p < pieces.size(); ++p)
        for (uint32_t i = 0; i < pieces[p].size(); ++i) at_.push_back({p, i});
    span_ = {pieces.front().number, pieces.back().number};
}

const std::string& View::form(size_t i) {
    return walker_.form_of(word(i));
}

std::string Walker::text_of(uint32_t number) const {
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, number);
    const uint8_t* t = SCnum_to_char(key);
    return std::string(reinterpret_cast<const char*>(t + 1), t[0]);
}

// The word form of a word number as the index holds it: the form's text,
// characters that code page 351 encodes differently from 500 marked 0xFF;
// "" for a form the index ignores.
const std::string& Walker::form_of(uint16_t number) {
    if (form_index_.empty()) form_index_.assign(65536, -1);
    int32_t& at = form_index_[number];
    if (at >= 0) return forms_[static_cast<size_t>(at)];
    std::string form;
    // The reserved first word (the joining mark) is never indexed.
    if (number != SC0->wn_bs) {
        form = text_of(number);
        const uint32_t normal = SC0->s_nnum;
        if (normal != number) form = text_of(normal);
        if (SCbookcdpg == 351) mark_351(reinterpret_cast<uint8_t*>(form.data()), form.size());
        if (ignored_form(form)) form.clear();
    }
    at = static_cast<int32_t>(forms_.size());
    forms_.push_back(std::move(form));
    return forms_.back();
}

bool Walker::ignored(uint16_t number) {
    // The reserved first word is never classified, so never ignored.
    if (number == SC0->wn_bs) return false;
    return form_of(number).empty();
}

uint32_t Walker::book_wide(Category c, uint32_t n) const {
    const Bounds& b = r_->bounds;
    switch (c) {
        case Category::Title:
            return n;
        case Category::SI:
            return n + b.bttl;
        case Category::ST:
            return n + b.si;
        case Category::Text:
            return n + b.st;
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
    if (r_ && e.bttl != r_->bounds.bttl)
        throw BookMismatch("the book has other title sentences than the index counts");
}

// A title sentence: the title as the walk parsed it (in qry), and the
// terms that are vocabulary words.
void Walker::title(const SentenceWalk& walk) {
    if (!r_ || r_->runs) return;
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
    if (!r_) {
        count_line(walk, e);
        return;
    }
    const SC0S* cb = SC0;
    const Category cat = category_of(walk.NxS_type);
    if (r_->runs) {
        // The numbers of the line's parts only: a part after a delimiter
        // exists when words follow it.
        if (cat != Category::Text) return;
        run_number(book_wide(cat, walk.NxS_lastnum));
        for (int wi = 1; wi < cb->wcount; ++wi) {
            if (!is_delimiter(walk.NxS_type, cb->words[wi]) || ignored(number_of(cb->words[wi])))
                continue;
            const uint32_t before = walk.NxS_lastnum;
            if (number_after(walk, e, wi) != before && wi + 1 < cb->wcount)
                run_number(book_wide(cat, walk.NxS_lastnum));
        }
        return;
    }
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

void Walker::run_number(uint32_t n) {
    std::vector<Span>& runs = *r_->runs;
    if (!runs.empty() && runs.back().last + 1 == n)
        runs.back().last = n;
    else
        runs.push_back({n, n});
    if (r_->runs_until && n > r_->runs_until) stopped_ = true;
}

void Walker::take(Piece&& p) {
    p.seq = seq_++;
    if (r_->context > 0) tape_.push_back(p);
    const bool wanted = is_wanted(p.number);
    if (wanted) ++wanted_met_;
    if (p.category != Category::Text) {
        std::vector<Piece> one;
        one.push_back(std::move(p));
        if (wanted) decide(one);
        if (r_->wanted && wanted_met_ == r_->wanted->size() && !run_wanted_ && pending_.empty())
            stopped_ = true;
        return;
    }
    if (last_text_ != 0 && p.number != last_text_ + 1) end_run();
    last_text_ = p.number;
    run_wanted_ = run_wanted_ || wanted;
    run_.push_back(std::move(p));
    // Every wanted sentence passed on: the rest of the book is not needed.
    if (r_->wanted && wanted_met_ == r_->wanted->size() && !run_wanted_ && pending_.empty())
        stopped_ = true;
}

void Walker::end_run() {
    if (!run_.empty() && run_wanted_) decide(run_);
    run_.clear();
    run_wanted_ = false;
    last_text_ = 0;
}

// The sentences taken that have their context: the parts before them and
// the parts after them (at the book's end, as many as there are).
void Walker::finish_pending(bool at_end) {
    for (size_t i = 0; i < pending_.size();) {
        Pending& w = pending_[i];
        if (!at_end && tape_.size() <= w.last_seq + r_->context) {
            ++i;
            continue;
        }
        Sentence& s = w.sentence;
        for (size_t k = w.first_seq > r_->context ? w.first_seq - r_->context : 0; k < w.first_seq; ++k)
            s.before.push_back(piece_text(tape_[k]));
        for (size_t k = w.last_seq + 1; k < tape_.size() && k <= w.last_seq + r_->context; ++k)
            s.after.push_back(piece_text(tape_[k]));
        if (!r_->found(std::move(s))) stopped_ = true;
        pending_.erase(pending_.begin() + static_cast<long>(i));
    }
}

void Walker::decide(std::vector<Piece>& pieces) {
    if (stopped_) return;
    View view(*this, pieces);
    std::vector<bool> marks(view.size(), false);
    if (!r_->match(view, marks)) return;
    Sentence s;
    s.span = view.span();
    s.category = view.category();
    std::vector<std::vector<bool>> per_piece(pieces.size());
    for (size_t p = 0; p < pieces.size(); ++p) per_piece[p].assign(pieces[p].size(), false);
    size_t first_marked = pieces.size(), last_marked = 0;
    for (size_t i = 0; i < marks.size(); ++i) {
        if (!marks[i]) continue;
        const auto [p, w] = view.places()[i];
        per_piece[p][w] = true;
        first_marked = std::min<size_t>(first_marked, p);
        last_marked = std::max<size_t>(last_marked, p);
    }
    if (first_marked == pieces.size()) first_marked = last_marked = 0;
    size_t from = 0, to = pieces.size();
    if (pieces.size() > 2 * kContextLines + 1) {
        from = first_marked > kContextLines ? first_marked - kContextLines : 0;
        to = std::min(pieces.size(), last_marked + kContextLines + 1);
    }
    if (r_->texts) {
        s.text = render(pieces, from, to, &per_piece, &s.words, from > 0, to < pieces.size());
    }  // (without texts only the span is passed on)
    if (r_->texts && r_->context > 0) {
        pending_.push_back({std::move(s), pieces.front().seq, pieces.back().seq});
        return;
    }
    if (!r_->found(std::move(s))) stopped_ = true;
}

std::string Walker::piece_text(const Piece& p) {
    std::vector<Piece> one{p};
    return render(one, 0, 1, nullptr, nullptr, false, false);
}

// Appends the text of one piece to `bytes` (book bytes), with the place of
// each word.
void Walker::render_piece(const Piece& p, const std::vector<bool>* marks, std::string& bytes,
                          std::vector<std::pair<size_t, size_t>>& spans,
                          std::vector<SentenceWord>& words) {
    const char blank = static_cast<char>(SCspace);
    if (p.category == Category::Title) {
        const size_t base = bytes.size();
        bytes += p.title;
        for (size_t i = 0; i < p.terms.size(); ++i) {
            const TitleTerm& t = p.terms[i];
            spans.push_back({base + t.pos, base + t.pos + t.len});
            words.push_back({0, 0, form_of(t.form), p.number, marks && (*marks)[i]});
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
        const bool own = i >= first_own;
        words.push_back({0, 0, own ? form_of(shown[i]) : std::string(), p.number,
                         own && marks && (*marks)[i - first_own]});
        if (t.size() > from && t.back() == blank) suppress = true;
        if (!suppress) bytes += blank;
        suppressed = suppress;
    }
    if (!shown.empty() && !suppressed && bytes.size() > start + 1) bytes.pop_back();
}

// The text of pieces [from, to), each piece's words marked as `marks` says.
std::string Walker::render(const std::vector<Piece>& pieces, size_t from, size_t to,
                           const std::vector<std::vector<bool>>* marks,
                           std::vector<SentenceWord>* out_words, bool cut_before, bool cut_after) {
    const char blank = static_cast<char>(SCspace);
    std::string bytes;
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<SentenceWord> words;
    const std::string dots(3, static_cast<char>(SCmapin[static_cast<uint8_t>('.')]));
    if (cut_before) bytes += dots;
    for (size_t p = from; p < to; ++p) {
        if (!bytes.empty() && bytes.back() != blank) bytes += blank;
        render_piece(pieces[p], marks ? &(*marks)[p] : nullptr, bytes, spans, words);
    }
    if (!bytes.empty() && bytes.back() == blank) bytes.pop_back();  // a last line without words
    if (cut_after) {
        bytes += blank;
        bytes += dots;
    }
    std::vector<size_t> at;
    std::string text = to_utf8(bytes, at);
    if (out_words) {
        for (size_t i = 0; i < words.size(); ++i) {
            words[i].begin = at[std::min(spans[i].first, bytes.size())];
            words[i].end = at[std::min(spans[i].second, bytes.size())];
        }
        *out_words = std::move(words);
    }
    return text;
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
        if (r_ && !pending_.empty()) finish_pending(false);
        // A walk asked to stop still reads the parts its sentences wait for.
        if (stopped_ && pending_.empty()) return {};
    }
    if (!titles_done) check_titles(e);
    if (r_) {
        end_run();
        finish_pending(true);
        if (stopped_) return {};
    }
    const uint32_t si = uint32_t{e.bttl} + e.si;
    const Bounds totals{e.bttl, si, si + e.st, si + e.st + e.txt};
    if (r_) {
        if (r_->wanted && r_->all_wanted && wanted_met_ < r_->wanted->size())
            throw BookMismatch("the book has fewer sentences than the index lists");
        const Bounds& b = r_->bounds;
        if (totals.si != b.si || totals.st != b.st || totals.txt != b.txt)
            throw BookMismatch("the book counts other sentences than the index");
    }
    return totals;
}

}  // namespace

void walk_sentences(const SentenceWalkRequest& request) {
    Walker w(&request);
    w.run();
}

Bounds count_sentences() {
    Walker w(nullptr);
    return w.run();
}

}  // namespace search
