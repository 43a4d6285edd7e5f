// The words of a taviq-search query and the index words they
// stand for.
//
// A query word is matched whatever its letter case: the index holds every
// word in the small-letter form of its book's vocabulary, so the word is
// looked up in small letters (code page 500).  "word*" stands for every
// index word beginning with "word".  With the lemma option a word stands
// also for its lemmas and every variant of those lemmas.
//
// Where the sentences of a word are recorded.  A book's lemma table makes a
// word a variant of a lemma; in that book the variant's sentences are
// recorded in the location lists of its lemma (and of the lemma's own
// lemmas), not in a list of its own.  So the list of a lemma also holds its
// variants' sentences, and a variant's sentences are found in its lemmas'
// lists.  For the words a query word stands for:
//   exact    the lists of words all of whose variants it stands for too:
//            every sentence there holds one of its words;
//   checked  the lists of its other words and of their lemmas outside it:
//            a sentence there holds one of its words only perhaps, and the
//            sentence is read from the book to see.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexread/index_lookup.h"

namespace search {

// Words of the index have at most this many characters.
inline constexpr size_t kMaxWordLength = 63;

struct QueryWord {
    std::string typed;    // as given (UTF-8)
    bool prefix = false;  // given as "word*"
    std::string key;      // code page 500, small letters, without the "*"
    std::string problem;  // why no index word can match; empty when one may
};

// The words of a query word as typed.  Books hold a word like "Saturn's"
// or "e-mail" as several words (runs of letters and digits, and the
// characters between them), so a typed word with letters or digits stands
// for its runs of letters and digits, each of which must be in the
// sentence; a typed word without any stands for itself.  "word*" (a "*"
// after at least one other character) makes its last run a prefix.
std::vector<QueryWord> parse_query_word(const std::string& typed);

struct Term {
    QueryWord word;
    std::map<uint32_t, std::string> words;  // index words it stands for: number, text
    std::set<std::string> forms;            // their texts
    std::vector<uint32_t> exact, checked;   // words whose lists hold its sentences
};

// The lemma pairs of an index, both ways.
struct LemmaRelations {
    explicit LemmaRelations(const std::vector<indexread::LemmaPair>& pairs);
    std::multimap<uint32_t, uint32_t> lemmas_of, variants_of;
};

// The index words of a query word and the lists to read for it.
Term resolve_term(const indexread::IndexLookup& index, const LemmaRelations& relations,
                  const QueryWord& word, bool lemma);

}  // namespace search
