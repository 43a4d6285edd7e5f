// KVTSCLOC — the reading position in the active book: indexed tables,
// topics and chunks, walking lines by class and decoding lines into words.
//
// Text block:
//
//   offset size  field
//   0      2     not interpreted
//   2      2     used length, 5..4096, including these 4 bytes
//   4      ...   chunks: [short length][lines], each line [short length][word codes]
//
// Indexed table segment (chunk and topic tables):
//
//   offset size  field
//   0      2     count
//   2      2     next block (its segment starts at offset 0), 0 in the last
//   4      2*n   entries
//
// Everything read from a text block or a table segment is checked before
// it is used: a used length, chunk or line length, word code or table link
// that would take a reader outside its block, past its chunk or around a
// loop ends the run with the internal error that names the fault.
#include "booklib/topic_location.h"

#include <array>
#include <cstring>
#include <vector>

#include "booklib/book_error.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/line_layout.h"
#include "booklib/word_scanner.h"
#include "booklib/word_table.h"
#include "core/byte_order.h"
#include "core/thread_state.h"

namespace {

constexpr uint16_t kNoTopic = 0xFFFF;
constexpr int32_t kMaxSpecials = static_cast<int32_t>(SC_BLKSIZE / sizeof(SPCL));  // 682
constexpr int32_t kMaxWordIndex = 254;  // a line holds at most 255 words

// The words of a line that SCnexttext passes over, decoded to be checked.
thread_local constinit WINNT_WORD passed_words[kMaxWordIndex + 1]{};

// Pins a block of the active book for the duration of a call.  Block 1 is
// the resident header block and is never pinned or released here, so that a
// table or text block number of 1 cannot unpin it.
uint8_t* pin(uint16_t block) {
    return block == 1 ? SC1 : SCmakeres(block, SC_CLS_BLOCK);
}
void release(uint16_t block) {
    if (block != 0 && block != 1) SCmarkuse(block);
}

// Reads the short length at `off`, which must lie before `limit`: the value
// and the offset after the prefix.  False when the prefix itself would run
// past `limit`.
bool read_short(const uint8_t* b, uint32_t off, uint32_t limit, uint32_t* value, uint32_t* after) {
    if (off >= limit) return false;
    uint32_t v = b[off];
    if (v >= 0xF0) {
        if (off + 1 >= limit) return false;
        v = (v - 0xF0) * 256 + b[off + 1];
        *after = off + 2;
    } else {
        *after = off + 1;
    }
    *value = v;
    return true;
}

// The block of the current chunk, pinned; the cursor must lie inside it.
uint8_t* pin_current() {
    const POSITION& p = SC0->p;
    if (p.line_eob > SC_BLKSIZE || p.line_crsr > p.line_eob) SCerror(err::BookChunkLength);
    return pin(p.curchblk);
}

// True when the current chunk has no line left (or there is no chunk).
bool at_chunk_end() {
    const POSITION& p = SC0->p;
    return p.curchblk == 0 || (p.line_crsr != 0 && p.line_crsr >= p.line_eob);
}

// The line at the cursor: offset of its first word code and of its end.
void current_line(const uint8_t* b, uint32_t* first, uint32_t* end) {
    const POSITION& p = SC0->p;
    uint32_t len = 0;
    if (!read_short(b, p.line_crsr, p.line_eob, &len, first) || *first + len > p.line_eob) {
        release(p.curchblk);
        SCerror(err::BookLineLength);
    }
    *end = *first + len;
}

bool in_range(uint16_t w, uint16_t lo, uint16_t hi) {
    return lo != 0 && w >= lo && w <= hi;
}

// Class of a line from its first word code at b[first] (line end at `end`).
int32_t line_class(const uint8_t* b, uint32_t first, uint32_t end) {
    return SClineclass(b + first, end - first);
}

// Special-word hit_table().  The hit of a word number is the first entry of type
// 1 whose word code SCcomp3 finds equal to the number's key.  Rather than
// comparing every word of every line with every entry of the table (up to
// 682 of them), the hit_table() of all 65536 word numbers are worked out in one
// pass over the table and kept by number, in the book's line table
// (SCPwordline, word_table.h), until the table, the active file or the
// fields that the comparison depends on change.
struct HitTable {
    const SC0S* owner = nullptr;
    const uint16_t* words = nullptr;
    uint32_t words_gen = 0;
    const uint8_t* table = nullptr;
    int32_t count = -1;
    uint16_t code1 = 0;
    uint16_t vcbtype = 0;
    uint32_t version = 0;
    std::vector<uint16_t> marked;  // the numbers given a hit
};

// This thread's (core/thread_state.h).
HitTable& hit_table() {
    return kvt::thread_state<HitTable>();
}
thread_local constinit uint32_t spcl_version = 0;

// For a 16-bit number the key is [hi, lo, 0].  SCcomp3 finds it equal to an
// entry e when e[0] == hi and either hi < code1 (a one-byte code compares
// its first byte only), or e[1] == lo and (the file keys word numbers in 2
// bytes, or e[2] == 0).
void build_hits(int32_t n) {
    const bool same_storage = hit_table().words == SCPwordline;
    hit_table().owner = SC0;
    hit_table().words = SCPwordline;
    hit_table().words_gen = SCwordsgen;
    hit_table().table = SCPspcls;
    hit_table().count = n;
    hit_table().code1 = SCcode1;
    hit_table().vcbtype = SCvcbtype;
    hit_table().version = spcl_version;
    uint16_t* line = SCPwordline;
    // The hit_table() worked out last go, whether for this book or for the one
    // the tables held before (emptying the tables leaves hit_table() alone).
    if (same_storage) {
        for (const uint16_t number : hit_table().marked) line[number] &= kLineLenMask;
    }
    hit_table().marked.clear();
    const auto set_first = [line](uint32_t number, int32_t i) {
        if ((line[number] >> kLineHitShift) != 0) return;
        line[number] = static_cast<uint16_t>(line[number] | (i + 1) << kLineHitShift);
        hit_table().marked.push_back(static_cast<uint16_t>(number));
    };
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* e = SCPspcls + i * sizeof(SPCL);
        if (e[3] != 1) continue;
        const uint32_t hi = uint32_t{e[0]} << 8;
        if (e[0] < SCcode1) {
            for (uint32_t lo = 0; lo < 256; ++lo) set_first(hi | lo, i);
        } else if (SCvcbtype == 2 || e[2] == 0) {
            set_first(hi | e[1], i);
        }
    }
}

// Whether the line table's hit_table() are those of the special-word table as it
// stands (worked out again when not); false when the file has no table.
bool current_hits() {
    if (!SCPspcls || !SCPwordline) return false;
    const int32_t n = SC0->nspcls < kMaxSpecials ? SC0->nspcls : kMaxSpecials;
    if (hit_table().owner != SC0 || hit_table().words != SCPwordline || hit_table().words_gen != SCwordsgen ||
        hit_table().table != SCPspcls || hit_table().count != n || hit_table().code1 != SCcode1 ||
        hit_table().vcbtype != SCvcbtype || hit_table().version != spcl_version) {
        build_hits(n);
    }
    return true;
}

// A line table none of whose words is known, for a file without its own.
const uint16_t* no_words() {
    static const std::vector<uint16_t> none(0x10000, kLineLenUnknown);
    return none.data();
}

// What decoding a line finds out for its check on the way: an upper bound
// of the length of its text (each word's characters and a blank; a word
// whose shape is not known, or of 63 characters, counts as more than a line
// holds), and whether the line needs a closer look whatever its bound.
struct LineSum {
    uint32_t bound = 0;
    bool doubtful = false;
};

// What each word adds to the bound, by its length field in the line table,
// in single-byte and in double-byte books.
constexpr std::array<std::array<uint32_t, 64>, 2> kWeights = [] {
    std::array<std::array<uint32_t, 64>, 2> w{};
    for (uint32_t blank = 1; blank <= 2; ++blank) {
        for (uint32_t length = 0; length < 64; ++length)
            w[blank - 1][length] = length == kLineLenUnknown ? 0x10000 : length + blank;
    }
    return w;
}();

// Decodes the word codes of the line b[at..end) into `words` (at most
// maxidx + 1 of them), marking the special-word hit_table() of every word but the
// first when `mark_hits`; the number of words.
int32_t decode_words(const uint8_t* b, uint32_t at, uint32_t end, WINNT_WORD* words, int32_t maxidx,
                     bool mark_hits, LineSum& sum) {
    POSITION& p = SC0->p;
    const uint16_t* table = SCPwordline ? SCPwordline : no_words();
    const uint8_t* uhf = SCPuhf;
    const uint32_t code1 = SCcode1;
    const uint32_t* weight = SCspace > 0xFF ? kWeights[1].data() : kWeights[0].data();
    uint32_t bound = 0;
    int32_t n = 0;
    while (at < end) {
        if (n > maxidx) {
            release(p.curchblk);
            SCerror(err::BookWordCount);
        }
        WINNT_WORD& w = words[n];
        uint16_t number = 0;
        const uint8_t c = b[at];
        if (c < code1) {
            w.wnum[0] = c;
            w.wnum[1] = 0;
            number = SCxGETI(uhf + 2 * c);
            at += 1;
        } else {
            if (at + 2 > end) {
                release(p.curchblk);
                SCerror(err::BookLineLength);
            }
            w.wnum[0] = c;
            w.wnum[1] = b[at + 1];
            number = SCxGETI(b + at);
            at += 2;
        }
        w.wnum[2] = 0;
        const uint16_t entry = table[number];
        bound += weight[entry & kLineLenMask];
        w.wpos = 0;
        w.spcln = -1;
        w.qtn = 0xFF;
        w.hitnum = 0;
        if (mark_hits && n > 0 && (entry >> kLineHitShift) != 0) {
            ++p.qhits;
            w.spcln = static_cast<int16_t>((entry >> kLineHitShift) - 1);
        }
        ++n;
    }
    sum.bound = bound;
    // In a book whose single-byte-code table is shorter than its one-byte
    // codes, every line is looked at closely.
    sum.doubtful = SCuhfwrds + 1u < code1;
    return n;
}

// Checks a decoded line as turning it into text would (SCnum_to_char,
// SClinetext): every word code names a word of the vocabulary, and the
// text fits its 255 characters.  The words of a line whose shapes are all
// known and whose bound stays within 255 characters pass at once; any other
// line is laid out from its words' shapes.
void check_line(const WINNT_WORD* words, int32_t n, const LineSum& sum) {
    const uint32_t blank = SCspace > 0xFF ? 2 : 1;
    if (!sum.doubtful && sum.bound <= SC_LINE_TEXT_MAX + blank) return;
    const uint32_t highest = SCxGETI(SChfmax);
    LineLayout layout;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* code = words[i].wnum;
        uint32_t number;
        if (code[0] < SCcode1) {
            if (code[0] > SCuhfwrds) SCerror(err::BookUhfCode);
            const uint8_t* entry = SCPuhf + 2 * code[0];
            if (entry[0] < SCcode1) SCerror(err::BookUhfEntry);
            number = SCxGETI(entry);
        } else {
            number = SCxGETI(code);
        }
        if (number > highest) SCerror(err::BookNoWord);
        layout.place(unpack_shape(SCwordshape(number)));
    }
}

// Where the last look-up in an indexed table ended: the open file and
// table, the block of the segment it was found in (0: the first segment,
// in block 1), the segments passed to reach it, and the entries before it.
struct TableCursor {
    uint32_t openid = 0;
    const uint8_t* table = nullptr;
    uint16_t block = 0;
    uint32_t hops = 0;
    uint32_t base = 0;
};
thread_local constinit TableCursor table_cursor;

// The topics of a book follow one another: a topic (from topic 2 on) that
// starts before the first chunk of the topic before it has the same chunks
// read again, and a table alternating between two chunks could keep a
// build busy for hours.  A topic starting at the same chunk as the one
// before (or topic 1 at topic 0's chunk) reads that chunk once more and is
// let through, and so is a topic past the last chunk, which has none.
void check_topic_start(uint32_t first, uint32_t previous_first) {
    if (first <= SCchmax && first < previous_first) SCerror(err::BookCorrupted);
}

// Finds the block holding `chunk` and the chunk's first-line cursor.
int32_t setchblk(uint32_t chunk) {
    POSITION& p = SC0->p;
    p.curchblk = 0;
    p.curchunk = 0;
    p.line_crsr = p.line_eob = 0;
    if (chunk == 0 || chunk > SCchmax || SCchcnt == 0) return 1;
    const uint16_t i = SCfndtbl(SCPchunks, SCchcnt, static_cast<uint16_t>(chunk));
    const uint16_t first = SCidxtbl(SCPchunks, i);  // i = 0 ends the run
    if (first == 0 || first > chunk) SCerror(err::BookTable);
    p.curchblk = static_cast<uint16_t>(SCchstrt + i - 1);
    p.curchunk = first;
    return 0;
}

}  // namespace

void SCspclchanged() {
    ++spcl_version;
}

uint16_t SCidxtbl(const uint8_t* table, uint32_t n) {
    const SCroutine routine("SCidxtbl");
    if (n == 0) SCerror(err::BookTable);
    // The first segment lies in block 1 (checked when the book was opened).
    const uint8_t* seg = table;
    uint32_t limit = SC_BLKSIZE;
    if (SC1 && table >= SC1 && table < SC1 + SC_BLKSIZE)
        limit = SC_BLKSIZE - static_cast<uint32_t>(table - SC1);
    uint16_t pinned = 0;
    uint32_t hops = 0, base = 0;
    // An entry beyond the segment of the last look-up in the same table of
    // the same open book is looked for from that segment on: the segments
    // before it were walked then, and gave what they give now.
    const uint32_t openid = SC0 ? SC0->openid : 0;
    if (openid != 0 && table_cursor.openid == openid && table_cursor.table == table &&
        table_cursor.block != 0 && n > table_cursor.base) {
        hops = table_cursor.hops;
        base = table_cursor.base;
        n -= base;
        seg = pin(table_cursor.block);
        pinned = table_cursor.block;
        limit = SC_BLKSIZE;
    }
    for (;; ++hops) {
        const uint16_t count = SCxGETI(seg);
        if (n <= count) break;
        n -= count;
        base += count;
        const uint16_t next = SCxGETI(seg + 2);
        release(pinned);
        pinned = 0;
        if (next == 0 || next > SC0->pagblks || hops >= SC0->pagblks) SCerror(err::BookTable);
        seg = pin(next);
        pinned = next;
        limit = SC_BLKSIZE;
    }
    if (4 + 2 * n > limit) {
        release(pinned);
        SCerror(err::BookTable);
    }
    const uint16_t value = SCxGETI(seg + 4 + 2 * (n - 1));
    release(pinned);
    table_cursor = TableCursor{openid, table, pinned, hops, base};
    return value;
}

uint16_t SCfndtbl(const uint8_t* table, uint16_t count, uint16_t value) {
    const SCroutine routine("SCfndtbl");
    if (count == 0) return 0;
    int32_t low = 1, high = count, mid = 1;
    uint16_t entry = 0;
    while (low <= high) {
        mid = (low + high) / 2;
        entry = SCidxtbl(table, static_cast<uint32_t>(mid));
        if (value < entry) {
            high = mid - 1;
        } else if (value > entry) {
            low = mid + 1;
        } else {
            return static_cast<uint16_t>(mid);
        }
    }
    return static_cast<uint16_t>(value < entry ? mid - 1 : mid);
}

int32_t SCcomp3(const uint8_t* a, const uint8_t* b) {
    if (a[0] != b[0]) return a[0] < b[0] ? -1 : 1;
    if (a[0] < SCcode1) return 0;
    if (a[1] != b[1]) return a[1] < b[1] ? -1 : 1;
    if (SCvcbtype == 2) return 0;
    if (a[2] != b[2]) return a[2] < b[2] ? -1 : 1;
    return 0;
}

int32_t SCbsrch3(const uint8_t* table, int32_t size, int32_t highest, const uint8_t* key) {
    int32_t low = 0, high = highest;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const int32_t c = SCcomp3(key, table + mid * size);
        if (c < 0) {
            high = mid - 1;
        } else if (c > 0) {
            low = mid + 1;
        } else {
            int32_t i = mid;
            while (i > 0 && SCcomp3(key, table + (i - 1) * size) == 0) --i;
            return i;
        }
    }
    return -1;
}

uint32_t SCtfchunk(int32_t topic) {
    const SCroutine routine("SCtfchunk");
    if (topic == 0) return 1;
    if (topic < 0 || topic > SCtpmax) return SCchmax + 1u;
    return SCidxtbl(SCPtopics, static_cast<uint32_t>(topic));
}

int32_t SClocchunk(uint32_t chunk) {
    const SCroutine routine("SClocchunk");
    if (setchblk(chunk) != 0) return 1;
    POSITION& p = SC0->p;
    const uint8_t* b = pin(p.curchblk);
    const uint32_t used = SCxGETI(b + 2);
    if (used < 5 || used > SC_BLKSIZE) {
        release(p.curchblk);
        SCerror(err::BookUsedLength);
    }
    uint32_t off = 4;
    while (p.curchunk < chunk) {
        uint32_t len = 0, after = 0;
        if (!read_short(b, off, used, &len, &after) || after + len > used) {
            release(p.curchblk);
            SCerror(err::BookChunkSkip);
        }
        off = after + len;
        ++p.curchunk;
    }
    uint32_t len = 0, after = 0;
    if (!read_short(b, off, used, &len, &after) || after + len > used) {
        release(p.curchblk);
        SCerror(err::BookChunkLength);
    }
    p.line_crsr = static_cast<uint16_t>(after);
    p.line_eob = static_cast<uint16_t>(after + len);
    release(p.curchblk);
    return 0;
}

int32_t SC_loctopic(int32_t topic) {
    const SCoperation operation("SC_loctopic");
    SCcheckZ();
    return SCloctopic(topic);
}

int32_t SCloctopic(int32_t topic) {
    const SCroutine routine("SCloctopic");
    if (topic < 0 || topic >= kNoTopic) return 1;  // 0xFFFF stands for no position
    POSITION& p = SC0->p;
    if (p.curtopic == topic && p.fileline == 1) return 0;
    const POSITION saved = p;
    p.curtopic = static_cast<uint16_t>(topic);
    p.fileline = 1;
    p.textline = 1;
    const uint32_t first = SCtfchunk(topic);
    if (topic >= 2 && topic <= SCtpmax) check_topic_start(first, SCtfchunk(topic - 1));
    if (SClocchunk(first) == 0) return 0;
    if (topic <= int32_t{SCtpmax} + SC0->bkstpmax) {
        p.curchunk = p.curchblk = 0;
        p.line_crsr = p.line_eob = 0;
        return 0;
    }
    p = saved;
    return 1;
}

void SCchktopics() {
    const SCroutine routine("SCchktopics");
    uint32_t previous = SCtfchunk(1);
    for (int32_t t = 2; t <= SCtpmax; ++t) {
        const uint32_t first = SCtfchunk(t);
        check_topic_start(first, previous);
        previous = first;
    }
}

void SCsavpos(POSITION* area) {
    *area = SC0->p;
}

void SCrespos(const POSITION* area) {
    SC0->p = *area;
}

int32_t SClineclass(const uint8_t* code, uint32_t length) {
    const SCroutine routine("SClineclass");
    if (length == 0) return SC_LINE_TEXT;
    const uint8_t c = code[0];
    if (c < SCcode1) return SC0->prfxuhf[c];
    if (length < 2) SCerror(err::BookLineLength);
    const SC0S* cb = SC0;
    const uint16_t w = SCxGETI(code);
    if (in_range(w, cb->lo_prfxblnk, cb->hi_prfxblnk)) return SC_LINE_TEXT;
    if (in_range(w, cb->lo_prfxSI, cb->hi_prfxSI)) return SC_LINE_SI;
    if (in_range(w, cb->lo_prfxST, cb->hi_prfxST)) return SC_LINE_ST;
    if (in_range(w, cb->lo_prfxSR, cb->hi_prfxSR)) return SC_LINE_SR;
    return 0;
}

int32_t SCnexttext(int32_t skip) {
    const SCroutine routine("SCnexttext");
    if (SC0->p.curchblk == 0) return 0;
    POSITION& p = SC0->p;
    const uint8_t* b = pin_current();
    for (;;) {
        if (at_chunk_end()) {
            release(p.curchblk);
            return 0;
        }
        uint32_t first = 0, end = 0;
        current_line(b, &first, &end);
        int32_t cls = line_class(b, first, end);
        if (skip > 0 && cls != 0) {
            if (cls == SC_LINE_TEXT) ++p.textline;
            --skip;
            cls = 0;
        }
        if (cls != 0) {
            release(p.curchblk);
            return cls;
        }
        // A line passed over is still a line of the book: it must be one
        // that a reader could turn into text.
        LineSum sum;
        const int32_t n = decode_words(b, first, end, passed_words, kMaxWordIndex, false, sum);
        check_line(passed_words, n, sum);
        p.line_crsr = static_cast<uint16_t>(end);
        ++p.fileline;
    }
}

int32_t SCline_nums(WINNT_WORD* words, int32_t maxidx, int32_t hitflag) {
    const SCroutine routine("SCline_nums");
    if (at_chunk_end()) return -1;
    POSITION& p = SC0->p;
    const uint8_t* b = pin_current();
    uint32_t at = 0, end = 0;
    current_line(b, &at, &end);
    p.qhits = 0;
    p.rankflag = 0;
    LineSum sum;
    const int32_t n = decode_words(b, at, end, words, maxidx, hitflag && current_hits(), sum);
    p.line_crsr = static_cast<uint16_t>(end);
    ++p.fileline;
    release(p.curchblk);
    check_line(words, n, sum);
    return n;
}

int32_t SCgetlnums() {
    const SCroutine routine("SCgetlnums");
    SC0S* cb = SC0;
    POSITION& p = cb->p;
    if (p.curchblk == 0) return 1;  // an empty topic, or no position
    int32_t n = SCline_nums(cb->words, 254, 0);
    if (n < 0) {
        const uint32_t next = p.curchunk + 1u;
        if (next >= SCtfchunk(p.curtopic + 1)) return 1;
        if (SClocchunk(next) != 0) return 1;
        n = SCline_nums(cb->words, 254, 0);
    }
    cb->wcount = static_cast<int16_t>(n);
    return 0;
}
