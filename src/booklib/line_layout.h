// KVTSCLEM — how the words of a line are laid out as its text: the one rule
// that both the maker of line text (SClinetext) and the line check of the
// readers (SCline_nums, SCnexttext) follow.
//
// A word's text may begin with a joining mark, a byte m below 4 that is not
// shown: m = 0 joins the word to both neighbours, m = 1 to the word before
// (and, when the word is nothing but the mark, to the word after too),
// m = 2 to the word after, m = 3 to neither.  Words are otherwise separated
// by one blank (two bytes in a double-byte book); except in double-byte
// books a word whose text ends with a blank is followed by no other.  The
// blank after the last word is dropped, and the text holds at most 255
// characters.
//
// The rule needs three things of a word's text, its shape: the mark (or
// none), the number of characters after it, and how many blanks those end
// with.  A shape is kept in 16 bits:
//
//   bits  0-5   characters after the mark (0..63)
//   bits  6-11  blanks at their end (in blanks of the book: 1 or 2 bytes)
//   bits 12-14  the mark, 0..3, or kNoMark
//   0xFFFF      not known
#pragma once

#include <cstdint>

inline constexpr uint32_t SC_LINE_TEXT_MAX = 255;
// A line's text is made in a buffer of this size: a word's blank may follow
// the 255th character.
inline constexpr uint32_t kLineTextBuffer = SC_LINE_TEXT_MAX + 8;

inline constexpr uint8_t kNoMark = 4;
inline constexpr uint16_t kShapeUnknown = 0xFFFF;

struct WordShape {
    uint8_t mark = kNoMark;  // joining mark 0..3, or kNoMark
    uint8_t length = 0;      // characters after the mark
    uint8_t trailing = 0;    // blanks at the end of those characters
};

inline uint16_t pack_shape(WordShape s) {
    return static_cast<uint16_t>(s.length | (s.trailing << 6) | (s.mark << 12));
}
inline WordShape unpack_shape(uint16_t v) {
    return WordShape{static_cast<uint8_t>(v >> 12), static_cast<uint8_t>(v & 63),
                     static_cast<uint8_t>((v >> 6) & 63)};
}
// Characters a packed shape's word adds to a line at most, its blank not
// counted: a bound that needs no unpacking.
inline uint32_t shape_length(uint16_t v) {
    return v & 63u;
}

// The shape of a length-prefixed word text of the active book.
WordShape shape_of(const uint8_t* text);
// The same, packed; most words have neither a mark nor a blank at their
// end, and are told apart at once.  `blank_low` is the low byte of the
// book's blank (the blank itself in a single-byte book).
inline uint16_t packed_shape_of(const uint8_t* text, uint8_t blank_low) {
    const uint8_t tl = text[0];
    if (tl > 0 && tl < 64 && text[1] >= 4 && text[tl] != blank_low)
        return static_cast<uint16_t>(tl | kNoMark << 12);
    return pack_shape(shape_of(text));
}

// Lays out the words of one line, one after the other.
class LineLayout {
   public:
    LineLayout();  // for the active book's blank
    // Places the next word: drops the blank before it when its mark joins
    // it to the word before, and returns where its characters go.  A text
    // that would pass 255 characters ends the run (error 66).
    uint32_t place(WordShape s);
    // Whether a blank follows the word placed last (at its end).
    bool blank_follows() const { return !suppressed_; }
    // Length of the text of the words placed so far, the last blank dropped.
    uint32_t length() const;
    uint32_t blank_bytes() const { return blank_; }

   private:
    uint32_t blank_;
    bool dbcs_;
    uint32_t len_ = 0;
    uint32_t trailing_ = 0;  // blanks at the end of the text so far
    bool suppressed_ = false;
    bool placed_ = false;
};
