// The JSON objects of search results, as taviq-search --json prints them
// (one per line) and a server returns them.
//
//   a hit:   {"book": n, "file": "NAME.BOO", "docnum": "...", "sentence": first,
//             "last": last (only for a sentence over several line parts),
//             "kind": "title" | "SI" | "ST" | "text", "text": "...",
//             "marked": [{"word": "...", "start": c, "end": c}, ...]}
//            (start and end count characters of the text, not bytes)
//   a book:  {"book": n, "file": "NAME.BOO", "docnum": "...", "title": "..." (when
//             asked for), "count": n}
//
// taviq-search ends an incomplete answer with {"unread_sentences": n,
// "unread_books": [book objects with "why"]}.
#pragma once

#include <nlohmann/json.hpp>

#include "search/book_sentences.h"
#include "search/evaluation.h"
#include "search/search_index.h"

namespace search {

nlohmann::ordered_json hit_json(const SearchIndex& index, uint32_t book, const Sentence& s);
nlohmann::ordered_json book_json(const SearchIndex& index, const BookHits& h, bool with_title);

}  // namespace search
