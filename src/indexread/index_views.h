// What bkidump shows of a decoded index: readable text views and
// the whole index as one JSON object.  Index text (code page 500) is shown
// as UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "indexread/index_reader.h"

namespace indexread {

// Header fields, block map and counts.
std::string summary_view(const Index& ix, const std::string& file_name);
// One line per vocabulary word: its number and text.
std::string words_view(const Index& ix);
// A word's number, lemma relations and, per book, its sentences; false when
// the index has no such word (`word` in code page 500).
bool word_view(const Index& ix, const std::string& word, std::string& out);
// The book table with each book's document number.
std::string books_view(const Index& ix);
// The catalog records, topic by topic.
std::string catalog_view(const Index& ix);
// The whole decoded index, faults included.
nlohmann::ordered_json index_json(const Index& ix);

}  // namespace indexread
