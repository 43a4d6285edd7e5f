// A query evaluated on the per-book sentence sets of an index (see
// evaluation.h).
#include "search/evaluation.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "booklib/code_pages.h"
#include "indexread/code_page_500.h"

namespace search {

namespace {

std::string quoted(const std::string& s) {
    return "\"" + s + "\"";
}

// The lists of one word of the query in one book: those that hold only its
// sentences, and those whose sentences hold it only perhaps.
struct BookLists {
    std::vector<indexread::ListPlace> exact, checked;
};

// One index word of the query (a part of a typed word): the index words it
// stands for and where their lists lie, per book.
struct Part {
    Term term;
    std::map<uint32_t, BookLists> books;
};

// A term of the tree: one part, or parts that must stand side by side.
struct Leaf {
    std::vector<size_t> parts;
    bool phrase = false;
    bool positive = true;  // not under a negation
    bool impossible = false;  // some part stands for no index word
};

struct Node {
    NodeKind kind = NodeKind::Word;
    std::vector<size_t> children;  // node numbers
    size_t leaf = 0;               // Word, Phrase: leaf number
};

// A typed word cut as the book compiler cuts a line: runs of letters and
// digits, and runs of one other character, each at most 63 characters.
struct CutWord {
    std::vector<std::string> parts;  // code page 500, small letters
    bool prefix = false;             // the last part is a prefix
    std::string whole;               // the whole word in small letters, when it is one word
    std::vector<std::string> notes;
    bool unusable = false;
};

bool word_char(char c) {
    return (SCchar500[static_cast<uint8_t>(c)] & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) != 0;
}

std::string small(std::string cp500) {
    for (char& c : cp500) c = static_cast<char>(SCxlow500[static_cast<uint8_t>(c)]);
    return cp500;
}

CutWord cut_word(const std::string& typed) {
    CutWord w;
    std::string text = typed;
    if (text.size() > 1 && text.back() == '*') {
        w.prefix = true;
        text.pop_back();
    }
    std::string cp500;
    if (!indexread::utf8_to_cp500(text, cp500)) {
        w.notes.push_back(quoted(typed) + " holds a character that no index word can hold");
        w.unusable = true;
        return w;
    }
    cp500 = small(cp500);
    for (size_t i = 0; i < cp500.size();) {
        size_t j = i + 1;
        if (word_char(cp500[i]))
            while (j < cp500.size() && word_char(cp500[j])) ++j;
        else
            while (j < cp500.size() && cp500[j] == cp500[i]) ++j;
        std::string run = cp500.substr(i, j - i);
        if (run.size() > kMaxWordLength) {
            w.notes.push_back(quoted(typed) + " is longer than " + std::to_string(kMaxWordLength) +
                              " characters: it is matched by its first " +
                              std::to_string(kMaxWordLength) + ", as the index stores it");
            run.resize(kMaxWordLength);
            w.parts.push_back(std::move(run));
            // The rest of such a run is matched no further.
            if (word_char(cp500[i])) {
                w.prefix = false;
                break;
            }
        } else {
            w.parts.push_back(std::move(run));
        }
        i = j;
    }
    if (cp500.size() <= kMaxWordLength && w.parts.size() > 1) w.whole = cp500;
    // Parts the index never holds (a run of four dashes) need not be met.
    std::vector<std::string> kept;
    for (std::string& p : w.parts)
        if (!ignored_form(p)) kept.push_back(std::move(p));
    if (kept.empty() && !w.parts.empty()) {
        w.notes.push_back(quoted(typed) + " is no word that the index holds");
        w.unusable = true;
    }
    if (kept.size() < w.parts.size() && w.prefix && !kept.empty() &&
        ignored_form(w.parts.back()))
        w.prefix = false;
    w.parts = std::move(kept);
    return w;
}

}  // namespace

struct Query::Impl {
    SearchIndex& index;
    QueryOptions options;
    std::vector<Part> parts;
    std::vector<Leaf> leaves;
    std::vector<Node> nodes;
    size_t root = 0;
    bool has_phrase = false;
    std::vector<std::string> notes;
    std::vector<uint32_t> candidates;
    std::unordered_map<std::string, uint64_t> form_parts;  // word form -> parts it is
    // Buffers of `decide`, kept from one sentence to the next.
    mutable std::vector<uint64_t> scratch_parts;
    mutable std::vector<size_t> scratch_indexed;
    mutable std::vector<std::vector<size_t>> scratch_phrases;

    Impl(SearchIndex& ix, const QueryOptions& o) : index(ix), options(o) {}

    // ---- Building ----
    size_t add_part(const std::string& key, bool prefix, const std::string& typed);
    size_t add_leaf(std::vector<size_t> part_numbers, bool phrase, bool positive, bool impossible);
    size_t add_node(Node n) {
        nodes.push_back(std::move(n));
        return nodes.size() - 1;
    }
    size_t build(const QueryNode& q, bool positive);
    size_t build_word(const std::string& typed, bool positive);
    size_t build_phrase(const std::vector<std::string>& words, bool positive);
    void find_candidates();

    // ---- Evaluating ----
    template <class LeafValue>
    bool eval(size_t node, const LeafValue& leaf_value) const;
    std::vector<uint32_t> numbers(size_t part, uint32_t book, bool& uncertain) const;
    BookHits from_index(uint32_t book, Detail detail, uint64_t limit,
                        const std::vector<std::vector<uint32_t>>& sets,
                        const std::vector<Span>* runs = nullptr) const;
    bool read(uint32_t book, const std::vector<uint32_t>& wanted, Detail detail, uint64_t limit,
              size_t context, BookHits& out, std::string& why);
    bool decide(SentenceView& view, std::vector<bool>& marks, std::vector<uint64_t>& masks,
                std::vector<uint8_t>& known) const;
};

// ---- Building ----

size_t Query::Impl::add_part(const std::string& key, bool prefix, const std::string& typed) {
    if (parts.size() == kMaxQueryWords)
        throw QueryError("more than " + std::to_string(kMaxQueryWords) + " index words", 0);
    Part p;
    QueryWord q;
    q.typed = typed;
    q.prefix = prefix;
    q.key = key;
    p.term = resolve_term(index.lookup(), index.relations(), q, options.lemma);
    // A period or comma joined to the word before it is a word of its own
    // in the book: it stands for the plain one too.
    const uint8_t c = static_cast<uint8_t>(key.size() == 1 ? key[0] : 0);
    if (!prefix && (c == 0x4B || c == 0x6B)) {
        QueryWord joined = q;
        joined.key = std::string(1, '\x01') + key;
        Term t = resolve_term(index.lookup(), index.relations(), joined, options.lemma);
        p.term.words.insert(t.words.begin(), t.words.end());
        p.term.forms.insert(t.forms.begin(), t.forms.end());
        p.term.exact.insert(p.term.exact.end(), t.exact.begin(), t.exact.end());
        p.term.checked.insert(p.term.checked.end(), t.checked.begin(), t.checked.end());
    }
    const size_t number = parts.size();
    for (const std::string& f : p.term.forms) form_parts[f] |= uint64_t{1} << number;
    for (uint32_t w : p.term.exact)
        for (const indexread::ListPlace& place : index.lookup().lists_of(w))
            p.books[place.book].exact.push_back(place);
    for (uint32_t w : p.term.checked)
        for (const indexread::ListPlace& place : index.lookup().lists_of(w))
            p.books[place.book].checked.push_back(place);
    parts.push_back(std::move(p));
    return number;
}

size_t Query::Impl::add_leaf(std::vector<size_t> part_numbers, bool phrase, bool positive,
                             bool impossible) {
    Leaf l;
    for (size_t p : part_numbers) impossible = impossible || parts[p].term.words.empty();
    l.parts = std::move(part_numbers);
    l.phrase = phrase && l.parts.size() > 1;
    l.positive = positive;
    l.impossible = impossible;
    has_phrase = has_phrase || l.phrase;
    leaves.push_back(std::move(l));
    Node n;
    n.kind = leaves.back().phrase ? NodeKind::Phrase : NodeKind::Word;
    n.leaf = leaves.size() - 1;
    return add_node(std::move(n));
}

size_t Query::Impl::build_word(const std::string& typed, bool positive) {
    const CutWord w = cut_word(typed);
    notes.insert(notes.end(), w.notes.begin(), w.notes.end());
    if (w.unusable) return add_leaf({}, false, positive, true);
    std::vector<size_t> numbers;
    for (size_t i = 0; i < w.parts.size(); ++i) {
        const bool prefix = w.prefix && i + 1 == w.parts.size();
        const std::string shown = indexread::cp500_to_utf8(w.parts[i]) + (prefix ? "*" : "");
        numbers.push_back(add_part(w.parts[i], prefix, shown));
        if (parts.back().term.words.empty())
            notes.push_back(prefix ? "the index holds no word beginning with " +
                                         quoted(shown.substr(0, shown.size() - 1))
                                   : "the index holds no word " + quoted(shown));
    }
    const size_t parts_node = add_leaf(numbers, true, positive, false);
    if (w.whole.empty() || w.prefix) return parts_node;
    // The whole word, where a book holds it as one word.
    const std::optional<indexread::Word> whole = index.lookup().find_word(w.whole);
    if (!whole) return parts_node;
    const size_t whole_node =
        add_leaf({add_part(w.whole, false, typed)}, false, positive, false);
    Node either;
    either.kind = NodeKind::Or;
    either.children = {whole_node, parts_node};
    return add_node(std::move(either));
}

size_t Query::Impl::build_phrase(const std::vector<std::string>& words, bool positive) {
    std::vector<size_t> numbers;
    bool impossible = false;
    for (const std::string& typed : words) {
        const CutWord w = cut_word(typed);
        notes.insert(notes.end(), w.notes.begin(), w.notes.end());
        impossible = impossible || w.unusable;
        for (size_t i = 0; i < w.parts.size(); ++i) {
            const bool prefix = w.prefix && i + 1 == w.parts.size();
            const std::string shown = indexread::cp500_to_utf8(w.parts[i]) + (prefix ? "*" : "");
            numbers.push_back(add_part(w.parts[i], prefix, shown));
            if (parts.back().term.words.empty())
                notes.push_back("the index holds no word " + quoted(shown));
        }
    }
    return add_leaf(numbers, true, positive, impossible);
}

size_t Query::Impl::build(const QueryNode& q, bool positive) {
    switch (q.kind) {
        case NodeKind::Word:
            return build_word(q.words.front(), positive);
        case NodeKind::Phrase:
            return build_phrase(q.words, positive);
        default:
            break;
    }
    Node n;
    n.kind = q.kind;
    for (const QueryNode& c : q.children)
        n.children.push_back(build(c, q.kind == NodeKind::Not ? !positive : positive));
    return add_node(std::move(n));
}

template <class LeafValue>
bool Query::Impl::eval(size_t node, const LeafValue& leaf_value) const {
    const Node& n = nodes[node];
    switch (n.kind) {
        case NodeKind::Word:
        case NodeKind::Phrase:
            return !leaves[n.leaf].impossible && leaf_value(n.leaf);
        case NodeKind::Not:
            return !eval(n.children.front(), leaf_value);
        case NodeKind::And:
            for (size_t c : n.children)
                if (!eval(c, leaf_value)) return false;
            return true;
        case NodeKind::Or:
            for (size_t c : n.children)
                if (eval(c, leaf_value)) return true;
            return false;
    }
    return false;
}

// The books that may hold a match: a leaf is taken as met in a book that
// holds every one of its parts, and a negation as met everywhere.
void Query::Impl::find_candidates() {
    std::vector<uint32_t> books;
    for (const Leaf& l : leaves)
        if (l.positive)
            for (size_t p : l.parts)
                for (const auto& [b, lists] : parts[p].books) books.push_back(b);
    std::sort(books.begin(), books.end());
    books.erase(std::unique(books.begin(), books.end()), books.end());
    for (uint32_t b : books) {
        const auto present = [&](size_t leaf) {
            for (size_t p : leaves[leaf].parts)
                if (!parts[p].books.count(b)) return false;
            return !leaves[leaf].parts.empty();
        };
        // A negation cannot rule a book out: a sentence may lack the word.
        const std::function<bool(size_t)> may = [&](size_t node) -> bool {
            const Node& n = nodes[node];
            switch (n.kind) {
                case NodeKind::Word:
                case NodeKind::Phrase:
                    return !leaves[n.leaf].impossible && present(n.leaf);
                case NodeKind::Not:
                    return true;
                case NodeKind::And:
                    for (size_t c : n.children)
                        if (!may(c)) return false;
                    return true;
                case NodeKind::Or:
                    for (size_t c : n.children)
                        if (may(c)) return true;
                    return false;
            }
            return false;
        };
        if (may(root)) candidates.push_back(b);
    }
}

// ---- Evaluating ----

std::vector<uint32_t> Query::Impl::numbers(size_t part, uint32_t book, bool& uncertain) const {
    const auto it = parts[part].books.find(book);
    if (it == parts[part].books.end()) return {};
    std::vector<uint32_t> out;
    for (const auto& p : it->second.exact) {
        const std::vector<uint32_t> s = index.lookup().sentences(p);
        out.insert(out.end(), s.begin(), s.end());
    }
    for (const auto& p : it->second.checked) {
        const std::vector<uint32_t> s = index.lookup().sentences(p);
        out.insert(out.end(), s.begin(), s.end());
        uncertain = uncertain || !s.empty();
    }
    if (it->second.exact.size() + it->second.checked.size() > 1) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    return out;
}

// The book's sentences by the index alone: every title, SI and ST number a
// sentence of its own, every run of consecutive text numbers one sentence;
// or, given the spans of the book's text sentences (`runs`, ascending), the
// text numbers within one span one sentence.
BookHits Query::Impl::from_index(uint32_t book, Detail detail, uint64_t limit,
                                 const std::vector<std::vector<uint32_t>>& sets,
                                 const std::vector<Span>* runs) const {
    BookHits h;
    h.book = book;
    const uint32_t text_from = index.tables().books[book].st;
    std::map<uint32_t, uint64_t> at;  // number -> parts there
    for (size_t p = 0; p < sets.size(); ++p)
        for (uint32_t n : sets[p]) at[n] |= uint64_t{1} << p;
    for (auto it = at.begin(); it != at.end();) {
        Span span{it->first, it->first};
        uint64_t mask = it->second;
        ++it;
        if (span.first > text_from && runs) {
            const auto r = std::upper_bound(runs->begin(), runs->end(), span.first,
                                            [](uint32_t n, const Span& s) { return n < s.first; });
            if (r != runs->begin() && std::prev(r)->last >= span.first) span = *std::prev(r);
            while (it != at.end() && it->first <= span.last) {
                mask |= it->second;
                ++it;
            }
        } else if (span.first > text_from) {
            while (it != at.end() && it->first == span.last + 1) {
                span.last = it->first;
                mask |= it->second;
                ++it;
            }
        }
        const auto leaf_value = [&](size_t leaf) {
            for (size_t p : leaves[leaf].parts)
                if (!(mask >> p & 1)) return false;
            return true;
        };
        if (!eval(root, leaf_value)) continue;
        ++h.count;
        if (detail != Detail::Count && (limit == 0 || h.spans.size() < limit))
            h.spans.push_back(span);
    }
    return h;
}

// Decides one sentence on its words; marks the words of the terms met that
// are not left out.
bool Query::Impl::decide(SentenceView& view, std::vector<bool>& marks, std::vector<uint64_t>& masks,
                         std::vector<uint8_t>& known) const {
    const size_t n = view.size();
    std::vector<uint64_t>& word_parts = scratch_parts;
    word_parts.assign(n, 0);
    uint64_t present = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t w = view.word(i);
        if (!known[w]) {
            const std::string& form = view.form(i);
            const auto it = form.empty() ? form_parts.end() : form_parts.find(form);
            masks[w] = it == form_parts.end() ? 0 : it->second;
            known[w] = 1;
        }
        word_parts[i] = masks[w];
        present |= masks[w];
    }
    // The indexed words in order, for the phrases.
    std::vector<size_t>& indexed = scratch_indexed;
    indexed.clear();
    if (has_phrase)
        for (size_t i = 0; i < n; ++i)
            if (!view.form(i).empty()) indexed.push_back(i);
    // Start positions of each phrase in `indexed`.
    std::vector<std::vector<size_t>>& phrase_at = scratch_phrases;
    phrase_at.resize(leaves.size());
    for (std::vector<size_t>& p : phrase_at) p.clear();
    const auto leaf_value = [&](size_t leaf) {
        const Leaf& l = leaves[leaf];
        for (size_t p : l.parts)
            if (!(present >> p & 1)) return false;
        if (!l.phrase) return true;
        std::vector<size_t>& starts = phrase_at[leaf];
        if (starts.empty())
            for (size_t s = 0; s + l.parts.size() <= indexed.size(); ++s) {
                bool all = true;
                for (size_t k = 0; k < l.parts.size() && all; ++k)
                    all = word_parts[indexed[s + k]] >> l.parts[k] & 1;
                if (all) starts.push_back(s);
            }
        return !starts.empty();
    };
    if (!eval(root, leaf_value)) return false;
    for (size_t leaf = 0; leaf < leaves.size(); ++leaf) {
        const Leaf& l = leaves[leaf];
        if (!l.positive || l.impossible || !leaf_value(leaf)) continue;
        if (l.phrase) {
            for (size_t s : phrase_at[leaf])
                for (size_t k = 0; k < l.parts.size(); ++k) marks[indexed[s + k]] = true;
        } else {
            for (size_t i = 0; i < n; ++i)
                if (word_parts[i] >> l.parts.front() & 1) marks[i] = true;
        }
    }
    return true;
}

bool Query::Impl::read(uint32_t book, const std::vector<uint32_t>& wanted, Detail detail,
                       uint64_t limit, size_t context, BookHits& out, std::string& why) {
    const std::string file = index.file_of(book, why);
    if (file.empty()) return false;
    std::vector<uint64_t> masks(65536, 0);
    std::vector<uint8_t> known(65536, 0);
    const Bounds bounds = index.bounds(book);
    // Titles come first, then SI, ST and text sentences interleaved; in the
    // order of their numbers a text sentence is final once no SI or ST
    // sentence that may match is still ahead.
    size_t non_text_ahead = 0;
    for (uint32_t n : wanted)
        if (n > bounds.bttl && n <= bounds.st) ++non_text_ahead;
    BookHits h;
    h.book = book;
    h.state = BookState::Read;
    SentenceWalkRequest r;
    r.bounds = bounds;
    r.wanted = &wanted;
    r.texts = detail == Detail::Texts;
    r.context = context;
    r.match = [&](SentenceView& view, std::vector<bool>& marks) {
        if (view.category() == Category::SI || view.category() == Category::ST)
            --non_text_ahead;
        return decide(view, marks, masks, known);
    };
    r.found = [&](Sentence&& s) {
        ++h.count;
        if (detail != Detail::Count) h.spans.push_back(s.span);
        if (detail == Detail::Texts) h.sentences.push_back(std::move(s));
        return limit == 0 || h.count < limit || non_text_ahead > 0;
    };
    const bool ok = index.library().with_book(
        file, index.book(book)->datetime, [&] { walk_sentences(r); }, why);
    if (!ok) return false;
    // In the order of the numbers.
    if (detail == Detail::Texts) {
        std::sort(h.sentences.begin(), h.sentences.end(),
                  [](const Sentence& a, const Sentence& b) { return a.span < b.span; });
        if (limit && h.sentences.size() > limit) h.sentences.resize(limit);
    }
    std::sort(h.spans.begin(), h.spans.end());
    if (limit && h.spans.size() > limit) h.spans.resize(limit);
    out = std::move(h);
    return true;
}

Query::Query(SearchIndex& index, const QueryNode& tree, const QueryOptions& options)
    : impl_(std::make_unique<Impl>(index, options)) {
    try {
        impl_->root = impl_->build(tree, true);
        impl_->find_candidates();
    } catch (const indexread::DamagedIndex& e) {
        index.damaged(e);
    } catch (const indexread::BlockReadError& e) {
        index.damaged(e);
    }
}

Query::~Query() = default;

const std::vector<std::string>& Query::notes() const {
    return impl_->notes;
}

const std::vector<uint32_t>& Query::candidate_books() const {
    return impl_->candidates;
}

BookHits Query::evaluate(uint32_t book, Detail detail, uint64_t limit, size_t context) try {
    Impl& q = *impl_;
    if (!q.index.book(book))
        throw indexread::DamagedIndex("book " + std::to_string(book) + " has no catalog entry");
    bool uncertain = false;
    std::vector<std::vector<uint32_t>> sets(q.parts.size());
    for (size_t p = 0; p < q.parts.size(); ++p) sets[p] = q.numbers(p, book, uncertain);
    // The index alone answers when no word needs a look at the sentence
    // and its text numbers cannot lie in several sentences.
    const uint32_t text_from = q.index.tables().books[book].st;
    std::vector<uint32_t> all, positive;
    for (size_t p = 0; p < sets.size(); ++p) all.insert(all.end(), sets[p].begin(), sets[p].end());
    for (const Leaf& l : q.leaves)
        if (l.positive)
            for (size_t p : l.parts) positive.insert(positive.end(), sets[p].begin(), sets[p].end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    std::sort(positive.begin(), positive.end());
    positive.erase(std::unique(positive.begin(), positive.end()), positive.end());
    size_t runs = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] > text_from && (i == 0 || all[i - 1] <= text_from || all[i] != all[i - 1] + 1))
            ++runs;
    // (Its spans would be the numbers met, not the whole sentences: the
    // book is read for them.)
    if (detail == Detail::Count && !q.has_phrase && !uncertain && runs <= 1)
        return q.from_index(book, detail, limit, sets);
    if (positive.empty()) {
        BookHits none;
        none.book = book;
        return none;
    }
    BookHits h;
    std::string why;
    // A count needs only where the book's text sentences begin and end,
    // up to the last number met.
    if (detail == Detail::Count && !q.has_phrase && !uncertain) {
        const std::vector<Span>* runs = nullptr;
        if (q.index.text_runs(book, all.empty() ? 0 : all.back(), runs, why)) {
            h = q.from_index(book, detail, limit, sets, runs);
            h.state = BookState::Read;
            return h;
        }
        h = q.from_index(book, Detail::Count, 0, sets);
        h.state = BookState::Unreadable;
        h.why = why;
        return h;
    }
    if (q.read(book, positive, detail, limit, context, h, why)) return h;
    h = q.from_index(book, Detail::Count, 0, sets);
    h.state = BookState::Unreadable;
    h.why = why;
    return h;
} catch (const indexread::DamagedIndex& e) {
    impl_->index.damaged(e);
} catch (const indexread::BlockReadError& e) {
    impl_->index.damaged(e);
}

std::optional<Sentence> Query::read_sentence(uint32_t book, const Span& span, size_t context,
                                             std::string& why) {
    std::vector<Sentence> got;
    if (!read_sentences(book, {span}, context, got, why)) return std::nullopt;
    if (got.empty()) {
        why = "the book has no sentence " + std::to_string(span.first) + "-" +
              std::to_string(span.last);
        return std::nullopt;
    }
    return std::move(got.front());
}

bool Query::read_sentences(uint32_t book, const std::vector<Span>& spans, size_t context,
                           std::vector<Sentence>& out, std::string& why) {
    Impl& q = *impl_;
    why.clear();
    out.clear();
    if (!q.index.book(book)) {
        why = "the index has no book " + std::to_string(book);
        return false;
    }
    const std::string file = q.index.file_of(book, why);
    if (file.empty()) return false;
    const Bounds bounds = q.index.bounds(book);
    // Only numbers the book has are looked for.
    std::vector<uint32_t> wanted;
    for (const Span& s : spans)
        if (s.first <= bounds.txt && s.first <= s.last) wanted.push_back(s.first);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<uint64_t> masks(65536, 0);
    std::vector<uint8_t> known(65536, 0);
    SentenceWalkRequest r;
    r.bounds = bounds;
    r.wanted = &wanted;
    r.all_wanted = false;
    r.context = context;
    r.match = [&](SentenceView& view, std::vector<bool>& marks) {
        if (!std::binary_search(spans.begin(), spans.end(), view.span(),
                                [](const Span& a, const Span& b) {
                                    return a.first < b.first || (a.first == b.first && a.last < b.last);
                                }))
            return false;
        q.decide(view, marks, masks, known);
        return true;
    };
    r.found = [&](Sentence&& s) {
        out.push_back(std::move(s));
        return out.size() < spans.size();
    };
    std::string reading;
    if (!q.index.library().with_book(file, q.index.book(book)->datetime,
                                     [&] { walk_sentences(r); }, reading)) {
        why = reading;
        out.clear();
        return false;
    }
    std::sort(out.begin(), out.end(),
              [](const Sentence& a, const Sentence& b) { return a.span < b.span; });
    return true;
}

}  // namespace search
