// KVTSCSPL — enumerating the word forms of a book that begin with a prefix,
// in vocabulary order (used for the line classes of a book).
//
// Walks the vocabulary records through the word scanner (record layout in
// word_scanner.cpp).  Each step advances the word number, so a walk always
// ends; a record that does not start exactly where the previous one's
// numbers end is a corrupted vocabulary (error 20).
#include <algorithm>
#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"

thread_local constinit uint8_t SP_p1[68];
thread_local constinit uint8_t SP_p0[68];

namespace {


// Moves to the next word form: the next form variant of the record, else the
// first text of the next record, else an empty s_word (the end).
void advance() {
    SC0S* cb = SC0;
    SCskipvars(-1);
    if (SCgenvar(1)) return;
    const uint32_t next = cb->s_wnum + 1;
    uint8_t key[2];
    if (next > 0xFFFF) {
        cb->s_word[0] = 0;
        return;
    }
    SCxPUTI(key, static_cast<uint16_t>(next));
    if (SCscan(SC_KEY_NUMBER, key, 2) != 0) {
        cb->s_word[0] = 0;
        return;
    }
    if (cb->s_wnum != next) SCerror(err::BookCorrupted);
    SCfirstword();
}

}  // namespace

int32_t SCptrnget(const uint8_t* pattern, uint32_t out[3], int32_t exact) {
    const SCroutine routine("SCptrnget");
    SC0S* cb = SC0;
    if (pattern) {
        // A pattern longer than the buffer is cut to what it holds: still
        // longer than any word, so it matches nothing now or on continuing.
        const uint8_t len = std::min<uint8_t>(pattern[0], sizeof SP_p1 - 1);
        SP_p1[0] = len;
        std::memcpy(SP_p1 + 1, pattern + 1, len);
        SClowcopy(SP_p0, SP_p1);
        if (SCscan(SC_KEY_TEXT, SP_p0 + 1, SP_p0[0]) == 0) {
            SCfirstword();
        } else {
            // The pattern sorts before every record: start at the first word.
            uint8_t key[2];
            SCxPUTI(key, static_cast<uint16_t>(SCcode1 * 256));
            if (SCscan(SC_KEY_NUMBER, key, 2) == 0) {
                SCfirstword();
            } else {
                cb->s_word[0] = 0;
            }
        }
        while (cb->s_word[0] != 0 && SCstr1cmp(SP_p0, cb->s_word) > 0) advance();
    } else {
        advance();
    }
    if (cb->s_word[0] == 0 || SCstr1cmp(SP_p0, cb->s_word) != 0) return 1;
    out[0] = out[1] = cb->s_nnum;
    if (exact && SCstr1cmp(SP_p1, cb->s_word) != 0) {
        for (;;) {
            if (!SCgenvar(0)) {
                out[1] = 0;
                break;
            }
            ++out[1];
            if (SCstr1cmp(SP_p1, cb->s_word) == 0) break;
        }
    }
    SCskipvars(-1);
    out[2] = cb->s_wnum + 1 - out[0];
    return 0;
}
