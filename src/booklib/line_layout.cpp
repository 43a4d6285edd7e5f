// KVTSCLEM — the layout of a line's words as its text (rule in line_layout.h).
#include "booklib/line_layout.h"

#include "booklib/book_error.h"
#include "booklib/code_pages.h"

namespace {

uint32_t blank_bytes_of_book() {
    return SCspace > 0xFF ? 2 : 1;
}

// Book blanks are compared high byte first; the caller must keep at + n within the text.
bool is_blank_at(const uint8_t* chars, uint32_t at, uint32_t n) {
    if (n == 1) return chars[at] == SCspace;
    return chars[at] == (SCspace >> 8) && chars[at + 1] == (SCspace & 0xFF);
}

}  // namespace

WordShape shape_of(const uint8_t* text) {
    WordShape s;
    const uint8_t* chars = text + 1;
    uint32_t tl = text[0];
    if (tl > 0 && chars[0] < 4) {
        s.mark = chars[0];
        ++chars;
        --tl;
    }
    s.length = static_cast<uint8_t>(tl);
    const uint32_t n = blank_bytes_of_book();
    uint32_t end = tl;
    while (end >= n && is_blank_at(chars, end - n, n)) {
        end -= n;
        ++s.trailing;
    }
    return s;
}

LineLayout::LineLayout() : blank_(blank_bytes_of_book()), dbcs_(SCdbcsbook != 0) {}

uint32_t LineLayout::place(WordShape s) {
    bool suppress = false;
    if (s.mark != kNoMark) {
        if (len_ > 0 && (s.mark == 0 || s.mark == 1)) {
            // The trailing_ count guarantees len_ covers the blank taken off; only one goes,
            // however many end the text.
            if (trailing_ > 0) {
                len_ -= blank_;
                --trailing_;
            }
            if (s.mark == 0 || s.length == 0) suppress = true;
        }
        if (s.mark == 2) suppress = true;
    }
    // Tested before the word's own blank is added, so 250 + 5 passes and len_ may then reach 256.
    if (len_ + s.length > SC_LINE_TEXT_MAX) SCerror(err::BookLineText);
    const uint32_t at = len_;
    len_ += s.length;
    if (s.length > 0) {
        // A word of nothing but blanks lengthens the run already there: one blank before and one
        // in the word make trailing_ 2, not 1.
        const bool all_blank = s.trailing * blank_ == s.length;
        trailing_ = all_blank ? trailing_ + s.trailing : s.trailing;
    }
    if (!dbcs_ && blank_ == 1 && s.trailing > 0) suppress = true;
    if (!suppress) {
        len_ += blank_;
        ++trailing_;
    }
    suppressed_ = suppress;
    placed_ = true;
    return at;
}

uint32_t LineLayout::length() const {
    // The strict comparison keeps a text that is just one blank: in a single-byte book a lone
    // empty word gives 1, while a two-letter word has len_ 3 and gives 2.
    return placed_ && !suppressed_ && len_ > blank_ ? len_ - blank_ : len_;
}
