// KVTSCSCN — the word scanner: searching the vocabulary tree by number or by
// text, decoding the variant entries of a record, word to numbers and
// number to text, and the cache of single-byte-coded words.
//
// Vocabulary node (at offset hf of block 1, or at offset 0 of a child block):
//
//   offset size  field
//   0      1     type: 0 leaf; 1, 2 records hold 1 or 2 inline levels of
//                records; 3 records hold a 2-byte child block number;
//                4, 5 one or two inline levels above records as in type 3
//   1      1     not interpreted
//   2      2     node length, including these 4 bytes
//   4      ...   records, each: [short length][word number: 2][text length: 1]
//                [text][data: variant entries, inline records or a child block]
//
// Short length: a byte below 0xF0 is the value; 0xF0 + high, low is
// (high << 8) + low.  Variant entry: [vartype * 64 + n] followed by
//   vartype 0, 2: n position bytes (capitals / small letters at those positions)
//   vartype 1:    [m (low 6 bits)][m characters] after cutting to n characters
//   vartype 3:    n characters appended
//
// Single-byte-word text cache (held buffer, native 16-bit words):
//   word 0 first free offset (514 at open); word c + 1 offset of the text of
//   code c, 0 if not cached; length-prefixed texts from offset 514.
//
// Node lengths, record lengths, text lengths, child block numbers and
// variant entries come from the book file and are checked before use.
#include "booklib/word_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "booklib/book_error.h"
#include "booklib/book_file.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/line_layout.h"
#include "booklib/word_table.h"
#include "core/byte_order.h"

namespace {

constexpr int kMaxNodeLoads = 32;  // far deeper than any vocabulary tree
constexpr uint16_t kCacheStart = 514;
constexpr uint32_t kCacheEnd = 4095;
constexpr uint8_t kMaxWordLen = 63;

// The buffer holding a vocabulary node block: the cached one, else a
// transient read, so that a search leaves nothing pinned.
const uint8_t* node_block(uint16_t block) {
    if (block == 0 || block > SC0->pagblks) SCerror(err::BookCorrupted);
    const uint16_t i = SCgetmap(SC0, block);
    return i ? SCbufadr(i) : SCmakeres(block, SC_CLS_TRANSIENT);
}

// Processes the next variant entry of the current record: decodes it into
// s_word (`decode`) or only passes over it.  Without `all` a form variant is
// left alone.  1 when an entry was processed, 0 when there is none.
int32_t step_variant(bool decode, bool all) {
    SC0S* cb = SC0;
    const uint8_t* b = node_block(cb->s_block);
    if (cb->s_dptr >= cb->s_eptr) return 0;
    const uint32_t end = cb->s_eptr;
    const uint8_t entry = b[cb->s_dptr];
    const uint8_t vartype = entry >> 6;
    const uint8_t n = entry & 63;
    if (!all && (vartype & 1)) return 0;
    uint32_t p = cb->s_dptr + 1u;
    uint8_t* w = cb->s_word;
    switch (vartype) {
        case 0:
        case 2: {
            if (p + n > end) SCerror(err::BookCorrupted);
            if (decode) {
                if (vartype == 0) {
                    SCupcopy(w, w);
                } else {
                    SClowcopy(w, w);
                }
                const uint8_t* table = vartype == 0 ? SCxlatlow : SCxlatup;
                for (uint32_t k = 0; k < n; ++k) {
                    const uint8_t pos = b[p + k];
                    if (pos >= w[0]) SCerror(err::BookCorrupted);
                    w[1 + pos] = table[w[1 + pos]];
                }
            } else {
                // Passed over, a variant is checked as its decoding would
                // check it: a position outside the word is a damaged record.
                for (uint32_t k = 0; k < n; ++k) {
                    if (b[p + k] >= w[0]) SCerror(err::BookCorrupted);
                }
            }
            p += n;
            break;
        }
        case 1: {
            if (p >= end) SCerror(err::BookCorrupted);
            const uint8_t m = b[p] & 63;
            ++p;
            if (p + m > end || n > w[0]) SCerror(err::BookCorrupted);
            if (n + m > kMaxWordLen) SCerror(err::BookWordTooLong);
            w[0] = n;
            if (decode) SClowcopy(w, w);
            std::memcpy(w + 1 + n, b + p, m);
            w[0] = static_cast<uint8_t>(n + m);
            p += m;
            cb->s_nnum = cb->s_wnum + 1;
            break;
        }
        default: {
            if (p + n > end) SCerror(err::BookCorrupted);
            if (w[0] + n > kMaxWordLen) SCerror(err::BookWordTooLong);
            if (decode) SClowcopy(w, w);
            std::memcpy(w + 1 + w[0], b + p, n);
            w[0] = static_cast<uint8_t>(w[0] + n);
            p += n;
            cb->s_nnum = cb->s_wnum + 1;
            break;
        }
    }
    ++cb->s_wnum;
    cb->s_dptr = static_cast<uint16_t>(p);
    SCnoteshape(cb->s_wnum, w);
    return 1;
}

// Compares the search key with a record: negative when the record is
// greater than the key.
int compare_key(int32_t kind, const uint8_t* key, uint32_t keylen, const uint8_t* rec) {
    if (kind == SC_KEY_NUMBER) return std::memcmp(key, rec, SCvcbtype);
    const uint8_t* text = rec + SCvcbtype + 1;
    const uint32_t tl = rec[SCvcbtype];
    const int c = std::memcmp(key, text, std::min(keylen, tl));
    if (c != 0) return c;
    return keylen < tl ? -1 : (keylen > tl ? 1 : 0);
}

// The two-byte word code at `code` as text (scan state on its record).
uint8_t* two_byte_text(const uint8_t* code) {
    if (SCscan(SC_KEY_NUMBER, code, 2) != 0) SCerror(err::BookNoWord);
    SCfirstword();
    return SCwdstr(SCxGETI(code));
}

}  // namespace

int32_t SCscan(int32_t kind, const uint8_t* key, int32_t keylen) {
    const SCroutine routine("SCscan");
    SC0S* cb = SC0;
    if (kind == SC_KEY_NUMBER && SCvcbtype == 2 && cb->bkshelf == SC_KIND_BOOK &&
        std::memcmp(key, SChfmax, 2) > 0) {
        return 1;
    }
    const uint32_t klen = kind == SC_KEY_NUMBER ? SCvcbtype : static_cast<uint32_t>(keylen);
    uint16_t block = 1;
    uint32_t off = SCvcbindex;
    for (int loads = 0;; ++loads) {
        if (loads >= kMaxNodeLoads) SCerror(err::BookCorrupted);  // a cycle of child blocks
        const uint8_t* b = node_block(block);
        if (off + 4 > SC_BLKSIZE) SCerror(err::BookCorrupted);
        int type = b[off];
        const uint32_t len = SCxGETI(b + off + 2);
        if (len < 4 || off + len > SC_BLKSIZE) SCerror(err::BookCorrupted);
        uint32_t start = off + 4;
        uint32_t end = off + len;
        for (;;) {
            bool have = false;
            uint32_t rec = 0, text_end = 0, rec_end = 0;
            for (uint32_t p = start; p < end;) {
                uint32_t rlen = b[p];
                uint32_t q = p + 1;
                if (rlen >= 0xF0) {
                    if (q >= end) SCerror(err::BookCorrupted);
                    rlen = (rlen - 0xF0) * 256 + b[q];
                    ++q;
                }
                if (q + rlen > end || rlen < SCvcbtype + 1u) SCerror(err::BookCorrupted);
                if (b[q] < SCcode1) SCerror(err::BookWordRecordByte);
                const uint32_t tend = q + SCvcbtype + 1 + b[q + SCvcbtype];
                if (tend > q + rlen) SCerror(err::BookWordTooLong);
                const int c = compare_key(kind, key, klen, b + q);
                if (c < 0) break;
                have = true;
                rec = q;
                text_end = tend;
                rec_end = q + rlen;
                if (c == 0) break;
                p = q + rlen;
            }
            if (!have) return 1;
            if (type == 0) {
                cb->s_block = block;
                cb->s_dptr = static_cast<uint16_t>(rec + SCvcbtype);
                cb->s_eptr = static_cast<uint16_t>(rec_end);
                cb->s_wnum = cb->s_nnum = SCkeynum(b + rec);
                return 0;
            }
            if (type == 1 || type == 2 || type == 4 || type == 5) {
                start = text_end;
                end = rec_end;
                --type;
                continue;
            }
            if (type != 3) SCerror(err::BookNodeType);
            if (rec_end - text_end < 2) SCerror(err::BookCorrupted);
            block = SCxGETI(b + text_end);
            off = 0;
            break;
        }
    }
}

void SCfirstword() {
    const SCroutine routine("SCfirstword");
    SC0S* cb = SC0;
    const uint8_t* b = node_block(cb->s_block);
    const uint32_t tl = b[cb->s_dptr];
    if (tl + 1 > sizeof cb->s_word || cb->s_dptr + 1u + tl > cb->s_eptr) SCerror(err::BookWordTooLong);
    std::memcpy(cb->s_word, b + cb->s_dptr, tl + 1);
    cb->s_dptr = static_cast<uint16_t>(cb->s_dptr + 1 + tl);
    SCnoteshape(cb->s_wnum, cb->s_word);
}

int32_t SCgenvar(int32_t all) {
    const SCroutine routine("SCgenvar");
    return step_variant(true, all != 0);
}

int32_t SCskipvars(int32_t n) {
    const SCroutine routine("SCskipvars");
    if (n < 0) {
        while (step_variant(false, false)) {
        }
        return SC0->s_dptr < SC0->s_eptr ? 1 : 0;
    }
    for (int32_t k = 0; k < n; ++k) {
        if (!step_variant(false, true)) return 0;
    }
    return 1;
}

uint8_t* SCwdstr(uint32_t key) {
    const SCroutine routine("SCwdstr");
    SC0S* cb = SC0;
    const int64_t d = static_cast<int64_t>(key) - cb->s_wnum;
    // A record never holds INT32_MAX entries: a farther key runs out of them.
    const int64_t skip = std::min<int64_t>(d - 1, INT32_MAX);
    if (d > 1 && !SCskipvars(static_cast<int32_t>(skip))) SCerror(err::BookNoVariant);
    if (d >= 1 && !SCgenvar(1)) SCerror(err::BookNoVariant);
    return cb->s_word;
}

int32_t SCwtonum(const uint8_t* text, uint32_t out[3]) {
    const SCroutine routine("SCwtonum");
    SC0S* cb = SC0;
    if (text[0] > kMaxWordLen) return 1;  // no word of the book is that long
    uint8_t low[64];
    SClowcopy(low, text);
    if (SCscan(SC_KEY_TEXT, low + 1, low[0]) != 0) return 1;
    SCfirstword();
    while (SCstrlcmp(cb->s_word, low) != 0) {
        if (!SCskipvars(-1)) return 1;
        if (!SCgenvar(1)) return 1;
    }
    out[0] = out[1] = cb->s_nnum;
    while (SCstrlcmp(cb->s_word, text) != 0) {
        if (!SCgenvar(0)) {
            out[1] = 0;
            break;
        }
        ++out[1];
    }
    SCskipvars(-1);
    out[2] = cb->s_wnum + 1 - out[0];
    return 0;
}

const uint8_t* SCnum_to_char(const uint8_t* code) {
    const SCroutine routine("SCnum_to_char");
    if (code[0] >= SCcode1) return two_byte_text(code);
    const uint8_t c = code[0];
    auto* cache = reinterpret_cast<uint16_t*>(SCPuhfb);
    if (cache[c + 1]) return SCPuhfb + cache[c + 1];
    if (c > SCuhfwrds) SCerror(err::BookUhfCode);
    const uint8_t* entry = SCPuhf + 2 * c;
    if (entry[0] < SCcode1) SCerror(err::BookUhfEntry);
    const uint8_t* text = two_byte_text(entry);
    const uint32_t free_at = cache[0];
    if (free_at < kCacheStart || free_at + text[0] + 1u > kCacheEnd) return text;
    std::memcpy(SCPuhfb + free_at, text, text[0] + 1u);
    cache[c + 1] = static_cast<uint16_t>(free_at);
    cache[0] = static_cast<uint16_t>(free_at + text[0] + 1);
    return SCPuhfb + free_at;
}

uint16_t SCwordshape(uint32_t number) {
    const uint16_t known = SCPwordshape ? SCPwordshape[number & 0xFFFF] : kShapeUnknown;
    if (known != kShapeUnknown) return known;
    uint8_t code[2];
    SCxPUTI(code, static_cast<uint16_t>(number));
    const uint8_t* text = two_byte_text(code);
    SCnoteshape(number, text);
    return pack_shape(shape_of(text));
}

uint32_t SCkeynum(const uint8_t* p) {
    return SCvcbtype == 2 ? SCxGETI(p) : SCxGET3(p);
}

void SCnumkey(uint8_t* p, uint32_t number) {
    if (number >= 65536) {
        SCxPUT3(p, number);
    } else {
        SCxPUTI(p, static_cast<uint16_t>(number));
    }
}

int32_t SCstrlcmp(const uint8_t* a, const uint8_t* b) {
    return (a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0) ? 0 : 1;
}

int32_t SCstr1cmp(const uint8_t* p, const uint8_t* q) {
    const uint32_t n = std::min(p[0], q[0]);
    for (uint32_t i = 1; i <= n; ++i) {
        if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
    }
    return p[0] > q[0] ? 1 : 0;
}
