// The sentences of a book read back for taviq-search: the active book of
// the book access library is walked by the index builder's own sentence
// walk (index/sentence_walk.h, which shows the numbering), so that a
// sentence number of the index leads back to the sentence's text.
// Book-wide numbers add the bound of the category before: titles from 0,
// SI lines from the book table's bttl, ST lines from its si, text from its
// st.
//
// The index counts a text line's part between delimiters as one sentence,
// and numbers the lines of a sentence that runs over several lines one
// apart; the text shown for such a number is the whole sentence (the lines
// whose numbers follow each other without a gap, up to kContextLines before
// and after the line of the number), with the words of that number's own
// part marked as the hit's.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace search {

enum class Category { Title, SI, ST, Text };
const char* category_name(Category c);

// Cumulative bounds of a book's four categories (the book table entry).
struct Bounds {
    uint32_t bttl = 0, si = 0, st = 0, txt = 0;
};

// A word of a sentence as shown: its place in the text (UTF-8 byte
// offsets), its word form in the index's code page 500 ("" for a word the
// index does not hold, e.g. an ignored word or a line's prefix), and
// whether it belongs to the part of the sentence that carries the number.
struct SentenceWord {
    size_t begin = 0, end = 0;
    std::string form;
    bool in_hit = false;
};

struct Sentence {
    uint32_t number = 0;  // book-wide
    Category category = Category::Text;
    std::string text;  // UTF-8
    std::vector<SentenceWord> words;
};

// The book cannot be walked as the index builder walks it.
struct BookMismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Lines of a sentence shown before and after the line of its number.
inline constexpr size_t kContextLines = 10;

// Walks the active book.  `bounds` are the book's entry of the index's book
// table.  For every number of `wanted` (book-wide, ascending) the sentence
// is passed to `found`, in ascending order; the walk stops when `found`
// returns false or every wanted number is done.  Throws BookMismatch when
// the book does not number its sentences as the index does (a wanted
// number that no sentence has, other counts at the end of a whole walk, a
// line the builder would reject).  Returns the number of sentences passed.
size_t read_sentences(const Bounds& bounds, const std::vector<uint32_t>& wanted,
                      const std::function<bool(const Sentence&)>& found);

// The counters of a whole walk of the active book, as cumulative bounds.
Bounds count_sentences();

// True when the index builder ignores the word form `form` (code page 500
// bytes, characters that code page 351 encodes differently marked 0xFF):
// ignored_word (index/word_forms.h) of the form.
bool ignored_form(const std::string& form);

}  // namespace search
