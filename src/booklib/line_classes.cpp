// KVTSCUTL — the line classes of the active book: which word numbers start
// a blank, "SI", "ST" or "SR" line, the delimiter words, and the class of
// each one-byte code.  Looked up through the word scanner once, when the
// book is opened.
#include "booklib/line_classes.h"

#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"

namespace {

// `text` converted from the display code page to the book's code page.
void to_book(const char* text, uint8_t* word) {
    const size_t n = std::strlen(text);
    word[0] = static_cast<uint8_t>(n);
    for (size_t i = 0; i < n; ++i) word[1 + i] = SCmapin[static_cast<uint8_t>(text[i])];
}

// The word-number range of the word forms beginning with `prefix`.
void prefix_range(const uint8_t* prefix, uint16_t* lo, uint16_t* hi) {
    *lo = *hi = 0;
    uint32_t out[3];
    bool first = true;
    for (int32_t rc = SCptrnget(prefix, out, 1); rc == 0; rc = SCptrnget(nullptr, out, 1)) {
        const auto number = static_cast<uint16_t>(out[1] ? out[1] : out[0]);
        if (first) *lo = number;
        first = false;
        *hi = number;
    }
}

// Word number of a word looked up with exactly this capitalisation, or 0.
uint16_t exact_number(const uint8_t* word) {
    uint32_t out[3];
    if (SCwtonum(word, out) != 0) return 0;
    return static_cast<uint16_t>(out[1]);
}

bool in_range(uint16_t w, uint16_t lo, uint16_t hi) {
    return lo != 0 && w >= lo && w <= hi;
}

}  // namespace

void SCinitprfx() {
    const SCroutine routine("SCinitprfx");
    SC0S* cb = SC0;
    uint8_t word[8];
    to_book(" ", word);
    prefix_range(word, &cb->lo_prfxblnk, &cb->hi_prfxblnk);
    to_book("SI", word);
    prefix_range(word, &cb->lo_prfxSI, &cb->hi_prfxSI);
    to_book("ST", word);
    prefix_range(word, &cb->lo_prfxST, &cb->hi_prfxST);
    to_book("SR", word);
    prefix_range(word, &cb->lo_prfxSR, &cb->hi_prfxSR);

    cb->wn_bs = static_cast<uint16_t>(SCcode1 * 256);
    cb->wn_bsprd = static_cast<uint16_t>(cb->wn_bs + 1);
    cb->wn_bscom = static_cast<uint16_t>(cb->wn_bs + 2);
    to_book(".", word);
    cb->wn_period = exact_number(word);
    to_book("?", word);
    cb->wn_qmark = exact_number(word);
    if (cb->dispcdpg == 500) {
        word[0] = 1;
        word[1] = SCmapin[0x4F];
    } else {
        to_book("!", word);
    }
    cb->wn_exclm = exact_number(word);

    std::memset(cb->prfxuhf, 0, sizeof cb->prfxuhf);
    for (uint16_t c = 0; c < SCcode1; ++c) {
        const uint16_t w = SCxGETI(SCPuhf + 2 * c);
        uint8_t cls = 0;
        if (w == cb->wn_bs) {
            cls = 0xFF;
        } else if (w == cb->wn_bsprd) {
            cls = 0xFE;
        } else if (w == cb->wn_bscom) {
            cls = 0xFD;
        } else if (w != 0 && (w == cb->wn_period || w == cb->wn_qmark || w == cb->wn_exclm)) {
            cls = 0xFC;
        } else if (in_range(w, cb->lo_prfxblnk, cb->hi_prfxblnk)) {
            cls = 8;
        } else if (in_range(w, cb->lo_prfxSI, cb->hi_prfxSI)) {
            cls = 1;
        } else if (in_range(w, cb->lo_prfxST, cb->hi_prfxST)) {
            cls = 3;
        } else if (in_range(w, cb->lo_prfxSR, cb->hi_prfxSR)) {
            cls = 12;
        }
        cb->prfxuhf[c] = cls;
    }
}
