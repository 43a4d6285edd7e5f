// KVTSCSRH — the query-term parser and the special-word list.
//
// Query term QTRM (the control block's qtm, 64 entries, nqt in use):
//
//   field    meaning
//   pn       phrase number, from 1, one more after each phrase separator
//   flags    SC_QT_* (query_terms.h)
//   pos      offset of the term in qry
//   len      length of the term, cut to 60
//   mintrms, df, refs  cleared
//
// Special-word entry (6 bytes, at most 682 in the buffer):
//
//   offset size  field
//   0      3     wnum (word number key)
//   3      1     type
//   4      1     qtn
//   5      1     flags
#include "booklib/query_terms.h"

#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"

thread_local constinit int32_t Q_fs = 0;
thread_local constinit uint8_t Q_qtn = 0;
thread_local constinit int32_t SCQ_maxspcls = 0;

namespace {

constexpr uint8_t kClassMarked = 32;  // phrase separator and wildcard while parsing
constexpr int kMaxTerms = 63;
constexpr uint32_t kMaxTermLen = 60;
constexpr int32_t kMaxSpecials = static_cast<int32_t>(SC_BLKSIZE / sizeof(SPCL));  // 682
constexpr uint8_t kJoinMark = 0x01;
constexpr uint8_t kJoinedFlags = 0x81;

// Gives the phrase separator and the wildcard class 32 while it lives, and
// puts their classes back however the parse ends.
class MarkedClasses {
   public:
    MarkedClasses(uint8_t psep, uint8_t wcard) : psep_(psep), wcard_(wcard) {
        old_psep_ = SCattrtbl[psep_];
        SCattrtbl[psep_] = kClassMarked;
        old_wcard_ = SCattrtbl[wcard_];
        SCattrtbl[wcard_] = kClassMarked;
    }
    ~MarkedClasses() {
        SCattrtbl[wcard_] = old_wcard_;
        SCattrtbl[psep_] = old_psep_;
    }
    MarkedClasses(const MarkedClasses&) = delete;
    MarkedClasses& operator=(const MarkedClasses&) = delete;

   private:
    uint8_t psep_, wcard_, old_psep_ = 0, old_wcard_ = 0;
};

bool is_word_char(uint8_t c) {
    const uint8_t cls = SCattrtbl[c];
    return cls == SC_CLASS_LETTER || cls == SC_CLASS_DIGIT;
}

// The end of the text counts as a separator.
bool is_separator(uint8_t c) {
    return c == 0 || SCattrtbl[c] == SC_CLASS_SEPARATOR;
}

// Exact word number of a length-prefixed word in the book's code page.
uint32_t exact_number(const uint8_t* word) {
    uint32_t out[3] = {0, 0, 0};
    if (SCwtonum(word, out) != 0) return 0;
    return out[1];
}

// Adds the joining mark followed by `ch` as a special word for term `qtn`.
void add_joined(uint8_t ch, int32_t qtn) {
    const uint8_t word[3] = {2, kJoinMark, ch};
    const uint32_t number = exact_number(word);
    Q_fs = SC0->nspcls;
    Q_qtn = static_cast<uint8_t>(qtn);
    SCputspcl(number, kJoinedFlags);
}

}  // namespace

int32_t SCgetqt(uint8_t psep, uint8_t wcard) {
    const SCroutine routine("SCgetqt");
    SC0S* cb = SC0;
    const MarkedClasses marked(psep, wcard);
    std::memset(cb->qtm, 0, sizeof cb->qtm);
    cb->nqt = 0;
    const uint8_t* q = cb->qry;
    // Characters past the buffer read as the end of the text.
    auto at = [q](uint32_t i) -> uint8_t { return i < sizeof(SC0S::qry) ? q[i] : 0; };
    const uint8_t period = SCmapin[static_cast<uint8_t>('.')];
    const uint8_t comma = SCmapin[static_cast<uint8_t>(',')];

    uint8_t pn = 1;
    bool period_state = false;  // a period followed the last term and then a separator
    bool punct_state = false;   // the last term was joined to this one
    bool first_of_run = true;   // this term was not joined to the one before
    uint32_t i = 0;
    while (cb->nqt < kMaxTerms) {
        while (at(i) != 0 && SCattrtbl[at(i)] == SC_CLASS_SEPARATOR) ++i;
        const uint8_t c = at(i);
        if (c == 0) break;
        if (c == psep) {
            ++pn;
            ++i;
            continue;
        }
        const int32_t number = cb->nqt++;
        QTRM& t = cb->qtm[number];
        t.pn = pn;
        t.pos = static_cast<uint8_t>(i);
        const uint32_t start = i;
        if (is_word_char(c)) {
            while (at(i) != 0 && is_word_char(at(i))) ++i;
        } else if (SCattrtbl[c] != kClassMarked) {
            while (at(i) == c) ++i;
            if (i - start == 1) {
                if (c == period && !period_state) {
                    add_joined(period, number);
                } else if (c == comma) {
                    add_joined(comma, number);
                }
            }
        }  // else the wildcard itself: a term of length 0
        const uint32_t length = i - start;
        t.len = static_cast<uint8_t>(length < kMaxTermLen ? length : kMaxTermLen);

        if (at(i) != 0 && at(i) == wcard) {
            ++i;
            if (!is_separator(at(i))) return 1;
            if (length == 0) {
                t.len = 1;
                t.flags |= SC_QT_LONEWILD;
            } else {
                t.flags |= SC_QT_WILDCARD;
            }
        }
        if (period_state) {
            t.flags |= SC_QT_PERIOD;
            period_state = false;
        }
        if (punct_state) {
            t.flags |= SC_QT_TOUCHING;
            punct_state = false;
            first_of_run = false;
        }
        const uint8_t next = at(i);
        if (next != 0) {
            const uint8_t after = at(i + 1);
            if (next == period && (is_separator(after) || SCattrtbl[after] == kClassMarked)) {
                period_state = true;
            } else if (!is_separator(next) && SCattrtbl[next] != kClassMarked) {
                t.flags |= SC_QT_TOUCHING;
                punct_state = true;
                if (first_of_run) t.flags |= SC_QT_RUNSTART;
            }
            first_of_run = true;
        }
    }
    return 0;
}

void SCputspcl(uint32_t number, uint8_t flags) {
    if (number == 0 || !SCPspcls) return;
    SC0S* cb = SC0;
    const int32_t n = cb->nspcls;
    if (n >= kMaxSpecials) {
        SCQ_maxspcls = 2;
        return;
    }
    for (int32_t i = Q_fs < 0 ? 0 : Q_fs; i < n; ++i) {
        uint8_t* e = SCPspcls + i * sizeof(SPCL);
        if (SCkeynum(e) == number) {
            e[5] |= flags;
            SCspclchanged();
            return;
        }
    }
    uint8_t* e = SCPspcls + n * sizeof(SPCL);
    std::memset(e, 0, sizeof(SPCL));
    SCnumkey(e, number);
    e[3] = 0;
    e[4] = Q_qtn;
    e[5] = flags;
    cb->nspcls = static_cast<uint16_t>(n + 1);
    SCspclchanged();
}

uint32_t SCdlm_wnum(const char* text) {
    const SCroutine routine("SCdlm_wnum");
    uint8_t word[64];
    uint32_t n = 0;
    while (text[n] && n < 63) {
        const auto c = static_cast<uint8_t>(text[n]);
        word[1 + n] = (n == 0 && c < 4) ? c : SCmapin[c];
        ++n;
    }
    word[0] = static_cast<uint8_t>(n);
    return exact_number(word);
}
