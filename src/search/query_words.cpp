// Query words and the index words they stand for (see
// query_words.h).
#include "search/query_words.h"

#include <algorithm>
#include <deque>

#include "indexread/code_page_500.h"
#include "booklib/code_pages.h"

namespace search {

// Drops a closing "*", converts the rest to code page 500 and cuts it into runs of letters and
// digits. "Saturn's*" gives "saturn" as a whole word and "s" as a prefix. The result holds at
// least one word on every path, so an unusable word is reported through `problem`, not by an empty
// list.
std::vector<QueryWord> parse_query_word(const std::string& typed) {
    std::string text = typed;
    bool prefix = false;
    // A lone "*" has size 1 and stays an ordinary character to look up.
    if (text.size() > 1 && text.back() == '*') {
        prefix = true;
        text.pop_back();
    }
    std::string cp500;
    // The key stays empty here, so callers must test `problem` before they look anything up.
    if (!indexread::utf8_to_cp500(text, cp500)) {
        QueryWord q;
        q.typed = typed;
        q.problem = "holds a character that no index word can hold";
        return {q};
    }
    const auto word_char = [](char c) {
        return (SCchar500[static_cast<uint8_t>(c)] & (SC_CLASS_LETTER | SC_CLASS_DIGIT)) != 0;
    };
    std::vector<std::string> runs;
    if (std::any_of(cp500.begin(), cp500.end(), word_char)) {
        for (size_t i = 0; i < cp500.size();) {
            if (!word_char(cp500[i])) {
                ++i;
                continue;
            }
            size_t j = i;
            while (j < cp500.size() && word_char(cp500[j])) ++j;
            runs.push_back(cp500.substr(i, j - i));
            i = j;
        }
        // A "*" after other characters than letters and digits ends the
        // last run just the same.
    } else {
        runs.push_back(cp500);
    }
    std::vector<QueryWord> out;
    for (size_t k = 0; k < runs.size(); ++k) {
        QueryWord q;
        // The earlier runs are complete words: "e-mail*" asks for "e" exactly and for words that
        // begin with "mail".
        q.prefix = prefix && k + 1 == runs.size();
        q.typed = indexread::cp500_to_utf8(runs[k]) + (q.prefix ? "*" : "");
        // Small letters as the book vocabularies spell their word forms.
        q.key = runs[k];
        for (char& c : q.key) c = static_cast<char>(SCxlow500[static_cast<uint8_t>(c)]);
        if (q.key.size() > kMaxWordLength)
            q.problem = "is longer than " + std::to_string(kMaxWordLength) +
                        " characters, which no index word is";
        out.push_back(std::move(q));
    }
    return out;
}

namespace {

// Every word reachable from `from` through `links`, `from` left out.
std::set<uint32_t> reach(const std::multimap<uint32_t, uint32_t>& links,
                         const std::set<uint32_t>& from) {
    // `seen` lets a word enter the queue from a link only once, so the walk ends even when the
    // links form a circle. A circle can also lead back to a start word, which is why those are
    // erased at the end.
    std::set<uint32_t> seen;
    std::deque<uint32_t> todo(from.begin(), from.end());
    while (!todo.empty()) {
        const uint32_t w = todo.front();
        todo.pop_front();
        const auto [lo, hi] = links.equal_range(w);
        for (auto it = lo; it != hi; ++it)
            if (seen.insert(it->second).second) todo.push_back(it->second);
    }
    for (uint32_t w : from) seen.erase(w);
    return seen;
}

}  // namespace

LemmaRelations::LemmaRelations(const std::vector<indexread::LemmaPair>& pairs) {
    for (const indexread::LemmaPair& p : pairs) {
        // A pair of variant 7 and lemma 3 is stored as 7 to 3 here and as 3 to 7 below.
        lemmas_of.emplace(p.variant, p.lemma);
        variants_of.emplace(p.lemma, p.variant);
    }
}

// Finds the vocabulary words first, widens them by lemma if asked, then sorts the lists into exact
// and checked. Say 7 is a variant of 3. Without `lemma`, word 3 gives checked {3}, as its list may
// hold sentences of 7; word 7 gives exact {7} and checked {3}. With `lemma`, either gives exact
// {3, 7}.
Term resolve_term(const indexread::IndexLookup& index, const LemmaRelations& relations,
                  const QueryWord& word, bool lemma) {
    Term t;
    t.word = word;
    if (!word.problem.empty()) return t;
    if (word.prefix) {
        for (indexread::Word& w : index.words_with_prefix(word.key))
            t.words.emplace(w.number, std::move(w.text));
    } else if (auto w = index.find_word(word.key)) {
        t.words.emplace(w->number, std::move(w->text));
    }
    if (t.words.empty()) return t;

    const std::multimap<uint32_t, uint32_t>& lemmas_of = relations.lemmas_of;
    const std::multimap<uint32_t, uint32_t>& variants_of = relations.variants_of;
    std::set<uint32_t> own;
    for (const auto& [n, text] : t.words) own.insert(n);
    if (lemma) {
        // Goes up one step only, to the direct lemmas, and then down through all levels of
        // variants.
        std::set<uint32_t> heads = own;
        for (uint32_t w : own) {
            const auto [lo, hi] = lemmas_of.equal_range(w);
            for (auto it = lo; it != hi; ++it) heads.insert(it->second);
        }
        own = heads;
        for (uint32_t w : reach(variants_of, heads)) own.insert(w);
        // Texts of the words added, for the check of a sentence's words.
        for (uint32_t w : own) {
            if (t.words.count(w)) continue;
            const std::optional<indexread::Word> v = index.word_numbered(w);
            // Every added number came from a lemma pair, so one without a vocabulary entry means
            // the index contradicts itself.
            if (!v)
                throw indexread::DamagedIndex("lemma: a pair names word " + std::to_string(w) +
                                            ", which is not in the vocabulary");
            t.words.emplace(w, v->text);
        }
    }
    for (const auto& [n, text] : t.words) t.forms.insert(text);
    for (uint32_t w : own) {
        bool all = true;
        for (uint32_t v : reach(variants_of, {w})) all = all && own.count(v);
        (all ? t.exact : t.checked).push_back(w);
    }
    // Lemmas above the chosen words also record their sentences, mixed with those of other
    // variants.
    for (uint32_t l : reach(lemmas_of, own))
        if (!own.count(l)) t.checked.push_back(l);
    return t;
}

}  // namespace search
