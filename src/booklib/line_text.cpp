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
// How the words are laid out (joining marks, blanks): line_layout.h.
#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/line_layout.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"

namespace {

constexpr uint32_t kMaxLine = SC_LINE_TEXT_MAX;
constexpr uint32_t kMaxPattern = 60;
constexpr uint32_t kMaxValue = 254;  // value characters, plus the terminating 0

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

uint32_t SClinetext(WINNT_WORD* words, int32_t n, uint8_t* out) {
    LineLayout layout;
    const uint8_t blank[2] = {static_cast<uint8_t>(SCspace > 0xFF ? SCspace >> 8 : SCspace),
                              static_cast<uint8_t>(SCspace)};
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* text = SCnum_to_char(words[i].wnum);
        const WordShape shape = shape_of(text);
        const uint8_t* chars = text + 1 + (shape.mark != kNoMark ? 1 : 0);
        const uint32_t at = layout.place(shape);
        words[i].wpos = static_cast<uint8_t>(at < kMaxLine ? at : kMaxLine);
        std::memcpy(out + at, chars, shape.length);
        if (layout.blank_follows())
            std::memcpy(out + at + shape.length, blank, layout.blank_bytes());
    }
    return layout.length();
}

int32_t SCgetxlin(uint8_t* buffer, int32_t wlimit) {
    const SCroutine routine("SCgetxlin");
    if (SC0->p.curchblk == 0) return 1;
    if (SCgetlnums() != 0) return 1;
    SC0S* cb = SC0;
    int32_t n = cb->wcount < 0 ? 0 : cb->wcount;
    if (wlimit > 0 && n > wlimit) n = wlimit;

    uint8_t out[kLineTextBuffer];
    const uint32_t len = SClinetext(cb->words, n, out);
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
