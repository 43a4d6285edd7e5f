// KVTBIREA — the vocabulary and lemma walks of the active book, and the
// sentence walk as the builder takes it.
//
// Reads (layouts with the book access library, booklib/book_file.h):
//
//   vocabulary records   [short len][word number: 2][text len: 1][text][variant entries]
//                        walked record by record in word-number order
//   lemma table          segments [count: 2][next block: 2][count x (variant: 2, lemma: 2)],
//                        the first at SClemtoff of block 1, the others at
//                        offset 0 of their block
#include "index/book_text_reader.h"

#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "index/build_state.h"
#include "sentences/word_forms.h"

namespace {

constexpr uint32_t kMaxWordNumber = 0xFFFF;  // book word numbers are 16-bit

// ---- Vocabulary walk ----

// Marks, in a code page 351 word, every character that code page 500
// encodes differently; keeps the word as stored for the scanner.
void mark_word_351(TextReaderState& r, SC0S* cb) {
    std::memcpy(r.stored_word, cb->s_word, sizeof r.stored_word);
    r.word_marked = true;
    const size_t n = cb->s_word[0] < sizeof cb->s_word ? cb->s_word[0] : sizeof cb->s_word - 1;
    mark_351(cb->s_word + 1, n);
}

// The walk reaches every record through a search for its first number.  A
// reader that turns one of the record's later numbers (a variant) into text
// searches for that number instead, and its search reads, in each level on
// the way, the records up to the first one above the number: beyond the
// record, the one that follows it in its level, or, for the last record of
// a level, the rest of that level.  When the walk's next record follows the
// record in its level (its short length right after the record's end), the
// walk's search for it has read what such a reader reads; otherwise (the
// last record of a level, or of the vocabulary) the walk searches for the
// record's last number as that reader would, and the search must end on
// the record itself.  So a book whose variants its reader cannot find ends
// the run here instead of building.
bool follows(const WalkedRecord& done, const SC0S* cb) {
    const uint32_t at = cb->s_dptr - uint32_t{SCvcbtype};
    return cb->s_block == done.block && at > done.end && at <= done.end + 2u;
}

void search_as_variant_reader(const WalkedRecord& done) {
    const uint32_t highest = SCxGETI(SChfmax);
    const uint32_t last = done.last < highest ? done.last : highest;
    if (last <= done.first) return;
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, last);
    const SC0S* cb = SC0;
    if (SCscan(SC_KEY_NUMBER, key, SCvcbtype) != 0 || cb->s_block != done.block || cb->s_dptr != done.dptr)
        SC_error(err::BookCorrupted, "NextWord");
}

}  // namespace

void initNWord(BuildState& st) {
    initNWord(st.reader);
}

int NextWord(BuildState& st) {
    return NextWord(st.reader);
}

void initNLemm(BuildState& st) {
    initNLemm(st.reader);
}

int NextLemm(BuildState& st, uint16_t lmpair[2]) {
    return NextLemm(st.reader, lmpair);
}

void initNSent(BuildState& st) {
    initNSent(st.reader);
}

int NextSent(BuildState& st, BKSENT& e) {
    return NextSent(st.reader, e);
}

void initNWord(TextReaderState& r) {
    r.words_over = false;
    r.word_marked = false;
    uint8_t key[3] = {0, 0, 0};
    SCnumkey(key, SCcode1 * 256u);
    if (SCscan(SC_KEY_NUMBER, key, SCvcbtype) == 0) {
        // The reserved first word and its case variants are passed over.
        r.record = {SC0->s_block, SC0->s_dptr, 0, SC0->s_wnum, 0};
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

int NextWord(TextReaderState& r) {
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
            r.record.end = cb->s_eptr;
            r.record.last = cb->s_wnum;
            uint8_t key[3] = {0, 0, 0};
            if (next > kMaxWordNumber) {
                search_as_variant_reader(r.record);
                r.words_over = true;
                return 1;
            }
            SCnumkey(key, next);
            if (SCscan(SC_KEY_NUMBER, key, SCvcbtype) != 0) {
                search_as_variant_reader(r.record);
                r.words_over = true;
                return 1;
            }
            if (!follows(r.record, cb)) {
                search_as_variant_reader(r.record);
                SCscan(SC_KEY_NUMBER, key, SCvcbtype);  // found above
            }
            r.record.block = cb->s_block;
            r.record.dptr = cb->s_dptr;
            r.record.first = cb->s_wnum;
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
    if (r.bookcdpg == 351) mark_word_351(r, cb);
    return 0;
}

void initNLemm(TextReaderState& r) {
    SClemfirst(&r.lemma);
}

int NextLemm(TextReaderState& r, uint16_t lmpair[2]) {
    if (SClemnext(&r.lemma, &lmpair[0], &lmpair[1]) != 0) {
        lmpair[0] = lmpair[1] = 0xFFFF;
        return 1;
    }
    return 0;
}

void initNSent(TextReaderState& r) {
    initNSent(r.sentences);
}

int NextSent(TextReaderState& r, BKSENT& e) {
    switch (NextSent(r.sentences, e)) {
        case SentenceStatus::Sentence:
            return 0;
        case SentenceStatus::End:
            return 1;
        case SentenceStatus::LineType:
            SC_error(err::ReaderLineType, "NextSent");
        case SentenceStatus::TitleCount:
            SC_error(err::ReaderSentenceCount, "NextSent");
    }
    return 1;
}
