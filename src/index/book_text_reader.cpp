// KVTBIREA — the vocabulary, lemma and sentence walks of the active book.
//
// Reads (layouts with the book access library, booklib/book_file.h):
//
//   vocabulary records   [short len][word number: 2][text len: 1][text][variant entries]
//                        walked record by record in word-number order
//   lemma table          segments [count: 2][next block: 2][count x (variant: 2, lemma: 2)],
//                        the first at SClemtoff of block 1, the others at
//                        offset 0 of their block
//   text lines           [short len][word codes], from the first chunk of
//                        topic 1 to the last chunk of the book
//   special words        [wnum: 3][type: 1][qtn: 1][flags: 1], at most 682
#include "index/book_text_reader.h"

#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/code_pages.h"
#include "booklib/query_terms.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "index/build_state.h"

namespace {

constexpr uint32_t kMaxWordNumber = 0xFFFF;  // book word numbers are 16-bit
constexpr uint8_t kDelimiterFlags = 0x81;
constexpr int32_t kMaxWordIndex = 254;  // words[] holds 256 entries
constexpr int kTermBuffer = 68;         // length byte and up to 67 characters
constexpr int kValueBuffer = 256;

// ---- Vocabulary walk ----

// Marks, in a code page 351 word, every character that code page 500
// encodes differently; keeps the word as stored for the scanner.
void mark_351(TextReaderState& r, SC0S* cb) {
    std::memcpy(r.stored_word, cb->s_word, sizeof r.stored_word);
    r.word_marked = true;
    for (uint32_t i = 1; i <= cb->s_word[0] && i < sizeof cb->s_word; ++i) {
        if (SC351to500[cb->s_word[i]] != cb->s_word[i]) cb->s_word[i] = 0xFF;
    }
}

// ---- Sentence walk ----

// Advances the title or SI counter by 3.  The book table keeps bttl + si
// as a 16-bit bound, so the two together must stay within 16 bits.
void step_16bit(BKSENT& e, uint16_t& counter) {
    if (uint32_t{e.bttl} + e.si + 3 > 0xFFFF) SC_error(err::ReaderSentenceCount, "NextSent");
    counter = static_cast<uint16_t>(counter + 3);
}

// The next line of the profile topic beginning with `key`, from the reading
// position on, as a title sentence: true when it was found and holds at
// least one vocabulary word.
bool title_sentence(TextReaderState& r, BKSENT& e, const char* key) {
    char value[kValueBuffer];
    if (SCgetprfx(key, value, 0) != 0) return false;
    ParseLine(value);
    if (SC0->wcount <= 1) return false;
    step_16bit(e, e.bttl);
    r.NxS_lastnum = e.bttl;
    return true;
}

// The walk reads the profile topic only as far as the title searches go,
// and the text from topic 1's first chunk on, without looking at where the
// topics after it begin.  What it does not reach is still part of the
// book, and a reader of the whole book would fail on its faults: the lines
// of the profile topic are read to its end, and every topic is located.
void check_unread_lines() {
    SCchktopics();
    if (SCloctopic(0) != 0) return;
    while (SCgetlnums() == 0) {
    }
}

// After the title lines: the reading position goes to topic 1 and the
// sentence delimiters join the book's own special words.  False when the
// book has no text topic to read.
bool start_text(TextReaderState& r) {
    SC0S* cb = SC0;
    r.NxS_stat = 4;
    check_unread_lines();
    // A book without topic 1 (or whose topic 1 has no chunk) has no text
    // sentences; the walk must not go on from wherever the title searches
    // left the position, nor start again at the profile topic.
    if (SCloctopic(1) != 0 || cb->p.curchunk == 0) return false;
    SCinitspcl();
    SXputspcl(cb->wn_bsprd, kDelimiterFlags);
    SXputspcl(cb->wn_period, kDelimiterFlags);
    SXputspcl(cb->wn_qmark, kDelimiterFlags);
    SXputspcl(cb->wn_exclm, kDelimiterFlags);
    return true;
}

// The next text line, classified and decoded: 0, or 1 after the last chunk.
int text_sentence(TextReaderState& r, BKSENT& e) {
    SC0S* cb = SC0;
    int32_t type = SCnexttext(0);
    while (type == 0) {
        if (SClocchunk(cb->p.curchunk + 1u) != 0) {
            r.NxS_stat = 5;
            return 1;
        }
        type = SCnexttext(0);
    }
    switch (type) {
        case SC_LINE_SI:
            r.NxS_type = kSentenceSI;
            step_16bit(e, e.si);
            r.NxS_lastnum = e.si;
            break;
        case SC_LINE_ST:
            r.NxS_type = kSentenceST;
            e.st += 3;
            r.NxS_lastnum = e.st;
            e.txt += 2;
            break;
        case SC_LINE_SR:
            e.txt += 2;
            [[fallthrough]];
        case SC_LINE_TEXT:
            r.NxS_type = kSentenceText;
            e.txt += 1;
            r.NxS_lastnum = e.txt;
            break;
        default:
            SC_error(err::ReaderLineType, "NextSent");
    }
    const int32_t n = SCline_nums(cb->words, kMaxWordIndex, 1);
    cb->wcount = static_cast<int16_t>(n < 0 ? 0 : n);
    return 0;
}

}  // namespace

void initNWord(BuildState& st) {
    TextReaderState& r = st.reader;
    r.words_over = false;
    r.word_marked = false;
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, SCcode1 * 256u);
    if (SCscan(SC_KEY_NUMBER, key, SCvcbtype) == 0) {
        // The reserved first word and its case variants are passed over.
        SCfirstword();
        SCskipvars(-1);
    } else {
        r.words_over = true;
    }
    const uint16_t field = SCxGETI(SC1 + sc1s::bookcdpg);
    if (field == 0) {
        r.bookcdpg = 351;
    } else if (field == 500) {
        r.bookcdpg = 500;
    } else {
        SC_error(err::ReaderCodePage, "initNWord");
    }
    r.lst_block = 0;
    r.lst_dptr = 0;
}

int NextWord(BuildState& st) {
    TextReaderState& r = st.reader;
    SC0S* cb = SC0;
    if (r.words_over) return 1;
    if (r.word_marked) {
        std::memcpy(cb->s_word, r.stored_word, sizeof r.stored_word);
        r.word_marked = false;
    }
    const uint32_t last = cb->s_wnum;
    while (cb->s_wnum <= last) {
        if (!SCgenvar(1)) {
            // The record is done: find the one holding the next number.
            const uint32_t next = cb->s_wnum + 1;
            uint8_t key[3] = {0, 0, 0};
            if (next > kMaxWordNumber) {
                r.words_over = true;
                return 1;
            }
            SCnumkey(key, next);
            if (SCscan(SC_KEY_NUMBER, key, SCvcbtype) != 0) {
                r.words_over = true;
                return 1;
            }
            SCfirstword();
            // Back at the record walked last: the vocabulary holds no word
            // numbered `next`, though the header counts words up to it
            // (the scan finds no record for a number beyond them).  A
            // reader of that number would find no text for it, so the book
            // is damaged.  Records are told apart by block and offset
            // together: two consecutive records in different blocks can
            // start at the same offset.
            if (cb->s_block == r.lst_block && cb->s_dptr == r.lst_dptr) {
                SC_error(err::BookNoVariant, "NextWord");
            }
            // Any other record must start at the number asked for, so that
            // the walk always moves forward.
            if (cb->s_wnum != next) SC_error(err::BookCorrupted, "NextWord");
            r.lst_block = cb->s_block;
            r.lst_dptr = cb->s_dptr;
        }
        SCskipvars(-1);
    }
    if (r.bookcdpg == 351) mark_351(r, cb);
    return 0;
}

void initNLemm(BuildState& st) {
    SClemfirst(&st.reader.lemma);
}

int NextLemm(BuildState& st, uint16_t lmpair[2]) {
    if (SClemnext(&st.reader.lemma, &lmpair[0], &lmpair[1]) != 0) {
        lmpair[0] = lmpair[1] = 0xFFFF;
        return 1;
    }
    return 0;
}

void initNSent(BuildState& st) {
    st.reader.NxS_stat = 0;
    st.reader.NxS_lastnum = 0;
}

int NextSent(BuildState& st, BKSENT& e) {
    TextReaderState& r = st.reader;
    for (;;) {
        switch (r.NxS_stat) {
            case 0:
                SCloctopic(0);
                r.NxS_type = kSentenceTitle;
                r.NxS_stat = 1;
                break;
            case 1:
                r.NxS_stat = 2;
                if (title_sentence(r, e, "CTITLE=")) return 0;
                break;
            case 2:
                r.NxS_stat = 3;
                if (title_sentence(r, e, "CSTITLE=")) return 0;
                break;
            case 3:
                if (title_sentence(r, e, "CSUBJECT")) return 0;
                if (!start_text(r)) {
                    r.NxS_stat = 5;
                    return 1;
                }
                break;
            case 4:
                return text_sentence(r, e);
            default:
                return 1;
        }
    }
}

int sent_delim(BuildState&, int wi) {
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
        w.qtn = 0xFF;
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
