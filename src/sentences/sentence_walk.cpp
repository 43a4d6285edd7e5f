// KVTBIREA — the sentence walk of the active book (numbering rules in
// sentence_walk.h).
//
// Reads (layouts with the book access library, booklib/book_file.h and
// booklib/topic_location.h):
//
//   profile topic   control lines "KEY=value" found by prefix search, from
//                   where the last search that found one left the position
//   text lines      [short len][word codes], classified by their first word
//   special words   [wnum: 3][type: 1][qtn: 1][flags: 1], at most 682
#include "sentences/sentence_walk.h"

#include <cstring>

#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/query_terms.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"

namespace {

constexpr uint8_t kDelimiterFlags = 0x81;
constexpr int32_t kMaxWordIndex = 254;  // words[] holds 256 entries
constexpr int kTermBuffer = 68;         // length byte and up to 67 characters
constexpr int kValueBuffer = 256;

// Advances the title or SI counter by 3.  The book table keeps bttl + si
// as a 16-bit bound, so the two together must stay within 16 bits.
bool step_16bit(BKSENT& e, uint16_t& counter) {
    if (uint32_t{e.bttl} + e.si + 3 > 0xFFFF) return false;
    counter = static_cast<uint16_t>(counter + 3);
    return true;
}

// The next line of the profile topic beginning with `key`, from the reading
// position on, as a title sentence: Sentence when it was found and holds at
// least one vocabulary word, End when not.
SentenceStatus title_sentence(SentenceWalk& w, BKSENT& e, const char* key) {
    char value[kValueBuffer];
    if (SCgetprfx(key, value, 0) != 0) return SentenceStatus::End;
    ParseLine(value);
    if (SC0->wcount <= 1) return SentenceStatus::End;
    if (!step_16bit(e, e.bttl)) return SentenceStatus::TitleCount;
    w.NxS_lastnum = e.bttl;
    return SentenceStatus::Sentence;
}

// The walk reads the profile topic only as far as the title searches go.
// What it does not reach is still part of the book, and a reader of the
// whole book would fail on its faults: the lines of the profile topic are
// read to its end, and the position is left where it was.
void check_profile_lines() {
    POSITION at;
    SCsavpos(&at);
    if (SCloctopic(0) == 0) {
        while (SCgetlnums() == 0) {
        }
    }
    SCrespos(&at);
}

// After the title lines: the reading position goes to topic 1 and the
// sentence delimiters join the book's own special words.  A book whose
// topic 1 cannot be located keeps the position the title searches left and
// reads on from there, through the rest of the profile topic.  False when
// the book has no text to read: its topic 1 has no chunk.
bool start_text(SentenceWalk& w) {
    SC0S* cb = SC0;
    w.NxS_stat = 4;
    // Where every topic begins, as a reader of each topic would find it.
    SCchktopics();
    check_profile_lines();
    if (SCloctopic(1) == 0 && cb->p.curchunk == 0) return false;
    SCinitspcl();
    SXputspcl(cb->wn_bsprd, kDelimiterFlags);
    SXputspcl(cb->wn_period, kDelimiterFlags);
    SXputspcl(cb->wn_qmark, kDelimiterFlags);
    SXputspcl(cb->wn_exclm, kDelimiterFlags);
    return true;
}

// The next text line, classified and decoded: Sentence, or End after the
// last chunk.
SentenceStatus text_sentence(SentenceWalk& w, BKSENT& e) {
    SC0S* cb = SC0;
    int32_t type = SCnexttext(0);
    while (type == 0) {
        if (SClocchunk(cb->p.curchunk + 1u) != 0) return SentenceStatus::End;
        type = SCnexttext(0);
    }
    switch (type) {
        case SC_LINE_SI:
            w.NxS_type = kSentenceSI;
            if (!step_16bit(e, e.si)) return SentenceStatus::TitleCount;
            w.NxS_lastnum = e.si;
            break;
        case SC_LINE_ST:
            w.NxS_type = kSentenceST;
            e.st += 3;
            w.NxS_lastnum = e.st;
            e.txt += 2;
            break;
        case SC_LINE_SR:
            e.txt += 2;
            [[fallthrough]];
        case SC_LINE_TEXT:
            w.NxS_type = kSentenceText;
            e.txt += 1;
            w.NxS_lastnum = e.txt;
            break;
        default:
            return SentenceStatus::LineType;
    }
    const int32_t n = SCline_nums(cb->words, kMaxWordIndex, 1);
    cb->wcount = static_cast<int16_t>(n < 0 ? 0 : n);
    return SentenceStatus::Sentence;
}

// One step of the state machine.  Sentence or a failure ends the call; End
// from states 0 to 3 means the state delivered nothing and the walk goes on
// with the next one, from state 4 on it ends the walk.
SentenceStatus step(SentenceWalk& w, BKSENT& e) {
    switch (w.NxS_stat) {
        case 0:
            SCloctopic(0);
            w.NxS_type = kSentenceTitle;
            w.NxS_stat = 1;
            return SentenceStatus::End;
        case 1:
            w.NxS_stat = 2;
            return title_sentence(w, e, "CTITLE=");
        case 2:
            w.NxS_stat = 3;
            return title_sentence(w, e, "CSTITLE=");
        case 3: {
            const SentenceStatus s = title_sentence(w, e, "CSUBJECT");
            if (s != SentenceStatus::End) return s;
            if (!start_text(w)) w.NxS_stat = 5;
            return SentenceStatus::End;
        }
        case 4:
            return text_sentence(w, e);
        default:
            return SentenceStatus::End;
    }
}

}  // namespace

void initNSent(SentenceWalk& w) {
    w.NxS_stat = 0;
    w.NxS_lastnum = 0;
}

SentenceStatus NextSent(SentenceWalk& w, BKSENT& e) {
    for (;;) {
        const int32_t state = w.NxS_stat;
        const SentenceStatus s = step(w, e);
        if (s == SentenceStatus::Sentence) return s;
        // The last state ends the walk; a failure does too.
        if (s != SentenceStatus::End || state >= 4) {
            w.NxS_stat = 5;
            return s;
        }
    }
}

uint32_t number_after(SentenceWalk& w, BKSENT& e, int wi) {
    if (is_delimiter(w.NxS_type, SC0->words[wi])) {
        e.txt += static_cast<uint32_t>(sent_delim(wi));
        w.NxS_lastnum = e.txt;
    }
    return w.NxS_lastnum;
}

int sent_delim(int wi) {
    const SC0S* cb = SC0;
    if (wi == 1) return 0;
    if (wi + 1 == cb->wcount) return 1;
    if (wi < 1 || wi + 1 > cb->wcount) return 0;
    const uint8_t* next = cb->words[wi + 1].wnum;
    if (next[0] < SCcode1) return SCPprfxuhf[next[0]] == 0xFF ? 0 : 2;
    return SCxGETI(next) == cb->wn_bs ? 0 : 2;
}

void ParseLine(const char* Cline) {
    SC0S* cb = SC0;
    size_t n = 0;
    while (Cline[n] != '\0' && n < sizeof cb->qry - 1) {
        cb->qry[n] = SCmapin[static_cast<uint8_t>(Cline[n])];
        ++n;
    }
    cb->qry[n] = 0;
    cb->wcard = 0xFF;
    cb->psep = 0xFF;
    SCgetqt(0xFF, 0xFF);
    cb->wcount = 1;
    for (uint16_t t = 0; t < cb->nqt && cb->wcount <= kMaxWordIndex; ++t) {
        const QTRM& q = cb->qtm[t];
        // A term longer than the buffer is no vocabulary word (those have
        // at most 63 characters): it is dropped.
        if (q.len >= kTermBuffer || q.pos + q.len > sizeof cb->qry) continue;
        uint8_t term[kTermBuffer];
        term[0] = q.len;
        std::memcpy(term + 1, cb->qry + q.pos, q.len);
        uint32_t out[3] = {0, 0, 0};
        if (SCwtonum(term, out) != 0) continue;
        WINNT_WORD& w = cb->words[cb->wcount];
        std::memset(&w, 0, sizeof w);
        SCnumkey(w.wnum, out[0]);
        w.spcln = -1;
        w.qtn = static_cast<uint8_t>(t);
        ++cb->wcount;
    }
}

void SXputspcl(uint16_t num, uint8_t flags) {
    if (num == 0 || !SCPspcls) return;
    SC0S* cb = SC0;
    // The buffer holds 682 entries; a word that finds it full is left out.
    if (cb->nspcls >= kSpecialWordsMax) return;
    uint8_t* e = SCPspcls + cb->nspcls * sizeof(SPCL);
    std::memset(e, 0, sizeof(SPCL));
    SCnumkey(e, num);
    e[3] = 1;
    e[4] = 0;
    e[5] = flags;
    ++cb->nspcls;
    SCspclchanged();
}
