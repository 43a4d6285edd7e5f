// The sentences of a book as a reader sees them, read back from the active
// book of the book access library by the index builder's own sentence walk
// (sentences/sentence_walk.h, which shows the numbering), so that a sentence
// number of the index leads back to the sentence's text.  Book-wide numbers
// add the bound of the category before: titles from 0, SI lines from the
// book table's bttl, ST lines from its si, text from its st.
//
// The index gives a text line's part between sentence delimiters a number
// of its own and numbers the lines of a sentence that runs over several
// lines one apart; a delimiter leaves a number out.  A sentence as the
// reader sees it is so a run of text numbers that follow each other without
// a gap (a line without words keeps the lines around it together, as the
// numbering does); a title, an SI and an ST line are sentences of their own.
// Every word of a sentence carries the number of its own line part, under
// which the index lists it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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

// A sentence: the book-wide numbers first..last of its parts.
struct Span {
    uint32_t first = 0, last = 0;
    bool operator==(const Span&) const = default;
    bool operator<(const Span& o) const { return first < o.first; }
};

// A word of a sentence as shown: its place in the text (UTF-8 byte
// offsets), its word form in the index's code page 500 ("" for a word the
// index does not hold, e.g. an ignored word or a line's prefix), the number
// of its line part, and whether it is marked as a match.
struct SentenceWord {
    size_t begin = 0, end = 0;
    std::string form;
    uint32_t number = 0;
    bool marked = false;
};

// A sentence made text.  A sentence of more than 2 * kContextLines + 1
// line parts is shown from kContextLines parts before its first marked word
// to kContextLines after its last, with "..." where it is cut.  `before`
// and `after` are the texts of the line parts around it, when asked for.
struct Sentence {
    Span span;
    Category category = Category::Text;
    std::string text;  // UTF-8
    std::vector<SentenceWord> words;
    std::vector<std::string> before, after;
    uint32_t number() const { return span.first; }
};

inline constexpr size_t kContextLines = 10;

// A sentence while the walk is at it, before any text is made: its words in
// order (the words of its line parts, not the lines' prefixes).
class SentenceView {
   public:
    virtual ~SentenceView() = default;
    virtual Span span() const = 0;
    virtual Category category() const = 0;
    virtual size_t size() const = 0;
    virtual uint16_t word(size_t i) const = 0;    // the book's word number
    virtual uint32_t number(size_t i) const = 0;  // the number of the word's line part
    // The word form as the index holds it; "" for a word it does not hold.
    virtual const std::string& form(size_t i) = 0;
};

// The book cannot be walked as the index builder walks it.
struct BookMismatch : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SentenceWalkRequest {
    Bounds bounds;  // the book's entry of the index's book table
    // Book-wide numbers, ascending: a sentence is looked at when one of its
    // parts has one of them.
    const std::vector<uint32_t>* wanted = nullptr;
    // Decides on a sentence: true to take it, with `marks` (one per word,
    // sized by the walk) saying which words to mark.
    std::function<bool(SentenceView&, std::vector<bool>& marks)> match;
    // Takes a sentence taken; false ends the walk (sentences waiting for
    // their context are still passed on).
    std::function<bool(Sentence&&)> found;
    bool texts = true;   // make the texts of the sentences taken (else only their spans)
    // Every wanted number must be a number of the book (else BookMismatch).
    bool all_wanted = true;
    // Instead of the sentences: the spans of the book's text sentences, in
    // the order of the book, up to the first with a number above
    // `runs_until` (0: to the end); `match` and `found` are not called.
    std::vector<Span>* runs = nullptr;
    uint32_t runs_until = 0;
    size_t context = 0;  // line parts around a sentence taken, in before and after
};

// Walks the active book as `request` says.  Sentences come in the order of
// the book (titles, then the lines: SI, ST and text interleaved); the walk
// ends once every wanted number is met and its sentence passed on.  Throws
// BookMismatch when the book does not number its sentences as the index
// does (a wanted number that no sentence has, other counts at the end of a
// whole walk, a line the builder would reject).
void walk_sentences(const SentenceWalkRequest& request);

// The counters of a whole walk of the active book, as cumulative bounds.
Bounds count_sentences();

// True when the index builder ignores the word form `form` (code page 500
// bytes, characters that code page 351 encodes differently marked 0xFF):
// ignored_word (sentences/word_forms.h) of the form.
bool ignored_form(const std::string& form);

}  // namespace search
