// The JSON objects of search results (see result_json.h).
#include "search/result_json.h"

namespace search {

namespace {

// Characters (code points) of a UTF-8 text before byte `at`.
size_t characters_before(const std::string& s, size_t at) {
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx). For "é1", whose
    // "é" takes two bytes, `at` = 2 gives 1.
    size_t n = 0;
    for (size_t i = 0; i < at && i < s.size(); ++i)
        if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

// `book` must be a number of this index, since the pointer looked up is used without a test. Words
// carry byte offsets, which are turned into character offsets here; "end" is the position just
// after the word.
nlohmann::ordered_json hit_json(const SearchIndex& index, uint32_t book, const Sentence& s) {
    const IndexedBook& ib = *index.book(book);
    nlohmann::ordered_json m = nlohmann::ordered_json::array();
    for (const SentenceWord& w : s.words)
        if (w.marked)
            m.push_back({{"word", s.text.substr(w.begin, w.end - w.begin)},
                         {"start", characters_before(s.text, w.begin)},
                         {"end", characters_before(s.text, w.end)}});
    nlohmann::ordered_json j{
        {"book", book}, {"file", ib.file_name()}, {"docnum", ib.docnum}, {"sentence", s.span.first}};
    // A reader of the JSON takes a missing "last" to mean the same number as "sentence".
    if (s.span.last != s.span.first) j["last"] = s.span.last;
    j["kind"] = category_name(s.category);
    j["text"] = s.text;
    j["marked"] = m;
    return j;
}

// `h.book` must be a number of this index, as in hit_json.
nlohmann::ordered_json book_json(const SearchIndex& index, const BookHits& h, bool with_title) {
    const IndexedBook& ib = *index.book(h.book);
    nlohmann::ordered_json j{{"book", h.book}, {"file", ib.file_name()}, {"docnum", ib.docnum}};
    if (with_title) j["title"] = ib.title;
    j["count"] = h.count;
    return j;
}

}  // namespace search
