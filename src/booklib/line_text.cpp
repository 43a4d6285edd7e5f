// KVTSCLEM — lines of the active book as text, the class of a line turned
// into text, and the control lines of a topic (lines such as
// "CTITLE=Keeping Bees" that carry a topic's descriptive fields).
//
// Line text buffer (256 bytes):
//
//   offset size  field
//   0      1     length n (0..255)
//   1      n     the line's characters in the book's code page
//
// A word's text may begin with a joining mark, a byte m below 4 that is not
// shown: m = 0 joins the word to both neighbours, m = 1 to the word before
// (and, when the word is nothing but the mark, to the word after too),
// m = 2 to the word after, m = 3 to neither.  Words are otherwise separated
// by one blank.
#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"

namespace {

constexpr uint32_t kMaxLine = 255;
constexpr uint32_t kMaxPattern = 60;
constexpr uint32_t kMaxValue = 254;  // value characters, plus the terminating 0

// The blank of the book's code page as bytes: one, or two in a double-byte
// book.
struct Blank {
    uint8_t b[2];
    uint32_t n;
};

Blank book_blank() {
    if (SCspace > 0xFF)
        return Blank{{static_cast<uint8_t>(SCspace >> 8), static_cast<uint8_t>(SCspace)}, 2};
    return Blank{{static_cast<uint8_t>(SCspace), 0}, 1};
}

bool ends_with_blank(const uint8_t* out, uint32_t len, const Blank& blank) {
    return len >= blank.n && std::memcmp(out + len - blank.n, blank.b, blank.n) == 0;
}

// The keyword converted to the book's code page and to small letters, at
// most 60 characters, length-prefixed.
void make_pattern(const char* keyword, uint8_t* pattern) {
    uint32_t n = 0;
    while (keyword[n] && n < kMaxPattern) {
        pattern[1 + n] = SCmapin[static_cast<uint8_t>(keyword[n])];
        ++n;
    }
    pattern[0] = static_cast<uint8_t>(n);
    SClowcopy(pattern, pattern);
}

bool begins_with(const uint8_t* text, const uint8_t* pattern) {
    if (text[0] < pattern[0]) return false;
    for (uint32_t i = 1; i <= pattern[0]; ++i) {
        if (SCxlatlow[text[i]] != pattern[i]) return false;
    }
    return true;
}

// The characters of the line text after the pattern, in the display code
// page, zero-terminated.
void copy_value(const uint8_t* text, uint32_t skip, char* out) {
    uint32_t n = 0;
    for (uint32_t i = 1 + skip; i <= text[0] && n < kMaxValue; ++i) {
        out[n++] = static_cast<char>(SCmapout[text[i]]);
    }
    out[n] = '\0';
}

}  // namespace

int32_t SCgetxlin(uint8_t* buffer, int32_t wlimit) {
    const SCroutine routine("SCgetxlin");
    if (SC0->p.curchblk == 0) return 1;
    if (SCgetlnums() != 0) return 1;
    SC0S* cb = SC0;
    int32_t n = cb->wcount < 0 ? 0 : cb->wcount;
    if (wlimit > 0 && n > wlimit) n = wlimit;

    const Blank blank = book_blank();
    uint8_t out[kMaxLine + 8];
    uint32_t len = 0;
    bool suppressed = false;  // the last word suppressed the blank after it
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* text = SCnum_to_char(cb->words[i].wnum);
        const uint8_t* chars = text + 1;
        uint32_t tl = text[0];
        bool suppress = false;
        if (tl > 0 && chars[0] < 4) {
            const uint8_t m = chars[0];
            ++chars;
            --tl;
            if (len > 0 && (m == 0 || m == 1)) {
                if (ends_with_blank(out, len, blank)) len -= blank.n;
                if (m == 0 || tl == 0) suppress = true;
            }
            if (m == 2) suppress = true;
        }
        cb->words[i].wpos = static_cast<uint8_t>(len < kMaxLine ? len : kMaxLine);
        if (len + tl > kMaxLine) SCerror(err::BookLineText);
        std::memcpy(out + len, chars, tl);
        len += tl;
        if (!SCdbcsbook && tl > 0 && chars[tl - 1] == SCspace) suppress = true;
        if (!suppress) {
            std::memcpy(out + len, blank.b, blank.n);
            len += blank.n;
        }
        suppressed = suppress;
    }
    if (n > 0 && !suppressed && len > blank.n) len -= blank.n;
    buffer[0] = static_cast<uint8_t>(len);
    std::memcpy(buffer + 1, out, len);

    if (!SCdbcsbook) {
        POSITION& p = cb->p;
        uint8_t* t = buffer + 1;
        if (len == 0 || t[0] == SCspace) {
            ++p.textline;
            p.postype = SC_LINE_TEXT;
        } else if (t[0] == SCschar) {
            if (len > 1 && t[1] == SCtchar) {
                p.postype = SC_LINE_ST;
            } else if (len > 1 && t[1] == SCichar) {
                p.postype = SC_LINE_SI;
            }
        } else {
            for (uint32_t i = 0; i < len && t[i] != SCspace && t[i] != SCeqchar; ++i)
                t[i] = SCxlatup[t[i]];
            p.qhits = 0;
            p.postype = 0;
        }
    }
    return 0;
}

int32_t SCgetctl(const char* keyword, char* out) {
    const SCroutine routine("SCgetctl");
    uint8_t pattern[kMaxPattern + 4];
    make_pattern(keyword, pattern);
    POSITION start;
    SCsavpos(&start);
    out[0] = '\0';
    if (SCloctopic(SC0->p.curtopic) != 0) {
        SCrespos(&start);
        return 1;
    }
    uint8_t text[kMaxLine + 1];
    for (;;) {
        POSITION line;
        SCsavpos(&line);
        if (SCgetxlin(text, 1) != 0) break;
        if (SC0->p.textline == 1 && begins_with(text, pattern)) {
            SCrespos(&line);
            SCgetxlin(text, 0);
            copy_value(text, pattern[0], out);
            // The look-up never moves the reading position, found or not.
            SCrespos(&start);
            return 0;
        }
        if (SC0->p.textline > 1) break;
    }
    SCrespos(&start);
    return 1;
}

int32_t SC_getctl(const char* keyword, char* out) {
    const SCoperation operation("SC_getctl");
    SCcheckZ();
    return SCgetctl(keyword, out);
}

int32_t SCgetprfx(const char* keyword, char* out, int32_t topicflag) {
    const SCroutine routine("SCgetprfx");
    uint8_t pattern[kMaxPattern + 4];
    make_pattern(keyword, pattern);
    POSITION start;
    SCsavpos(&start);
    out[0] = '\0';
    const uint16_t textline = SC0->p.textline;
    uint8_t text[kMaxLine + 1];
    for (;;) {
        // Without the topic flag the search ends at the first text line.
        if (topicflag == 0 && SC0->p.textline != textline) break;
        POSITION line;
        SCsavpos(&line);
        if (SCgetxlin(text, 1) != 0) break;
        if (begins_with(text, pattern)) {
            SCrespos(&line);
            SCgetxlin(text, 0);
            copy_value(text, pattern[0], out);
            return 0;
        }
    }
    SCrespos(&start);
    return 1;
}

int32_t SC_getprfx(const char* keyword, char* out, int32_t topicflag) {
    const SCoperation operation("SC_getprfx");
    SCcheckZ();
    return SCgetprfx(keyword, out, topicflag);
}
