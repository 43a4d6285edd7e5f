// KVTBIMLC — location lists (record layouts in location_lists.h).
//
// For one word of the current book: the four occurrence chains of its node
// (newest entry first, one chain per sentence section) are pushed on the
// reversal stack, so that the top holds the word's first occurrence; each
// section's first delta is corrected on the way so that it counts from the
// word's last occurrence in the sections before it.  The stack is then
// popped into the encoder, which writes the book-wide deltas as items and
// bitmask groups into the part's stream, followed by the record header.
#include "index/location_lists.h"

#include <cstring>

#include "core/error_exit.h"
#include "index/book_words.h"
#include "index/build_state.h"
#include "index/word_records.h"
#include "indexfile/index_file.h"
#include "indexfile/varint.h"
#include "storage/work_storage.h"

namespace {

// Deltas from this value on would start with a bitmask group's byte.
constexpr uint32_t kDeltaLimit = 0x200000;

uint8_t* slot_at(uint16_t bfno, uint16_t slot) {
    return work_area(bfno) + 4 + 3 * (slot - 1);
}

// ---- Reversal stack ----

// The area of the buffer holding the top slot is kept beside its number:
// stack buffers are pinned, so it stays where it is.
void set_current(LocationListState& m, uint16_t bfno) {
    m.cur_rbf = bfno;
    m.cur_area = work_area(bfno);
}

uint8_t* top(LocationListState& m) {
    return m.cur_area + 4 + 3 * (m.top_slot - 1);
}

bool stack_empty(const LocationListState& m) {
    return m.cur_rbf == m.rootRbf && m.top_slot == 1;
}

void push(LocationListState& m, const uint8_t delta[3]) {
    if (++m.top_slot > kStackSlots) {
        uint8_t* cur = work_area(m.cur_rbf);
        uint16_t next = ld16(cur + 2);
        if (next == 0) {
            next = SX_getbuf(kClassBook);
            st16(work_area(next), m.cur_rbf);
            st16(cur + 2, next);
        }
        set_current(m, next);
        slot_at(next, 1)[0] = 0;
        m.top_slot = 2;
    }
    std::memcpy(top(m), delta, 3);
}

// The value of a variable-length integer (as varint_unpack reads it).
uint32_t unpack_delta(const uint8_t* v) {
    const uint8_t b = v[0];
    if (b < 0x80) return b;
    if (b < 0xC0) return ((uint32_t{b} << 8) | v[1]) & 0x3FFF;
    return (uint32_t{b & 0x3Fu} << 16) | (uint32_t{v[1]} << 8) | v[2];
}

uint32_t top_delta(LocationListState& m) {
    return unpack_delta(top(m));
}

// readBLOC: pushes one section chain, newest entry first.  The entries of
// a chain lie in many ST blocks, nearly always resident: those are found
// straight in the block map.
void readBLOC(LocationListState& m, MWCEP b) {
    while (b.blk != 0) {
        const uint8_t* block = ST_resident(b.blk);
        if (!block) block = ST_makeres(b.blk);
        const uint8_t* entry = block + b.offstat;
        // Taken before the push, which may obtain a buffer and so reclaim
        // the one holding the ST block.
        const MWCEP prv = ldp(entry);
        uint8_t delta[3];
        std::memcpy(delta, entry + 4, 3);
        push(m, delta);
        b = prv;
    }
}

// Adds `add` to the delta on top of the stack.  On an empty stack the
// correction would land on the dummy slot, where it has no effect.
void correct_top(LocationListState& m, uint32_t add) {
    if (stack_empty(m)) return;
    const uint32_t d = top_delta(m) + add;
    if (d >= kDeltaLimit) SC_error(err::WordsInvalid248, "exjmloc: sentence delta out of range");
    varint_pack(d, top(m));
}

// ---- The part's stream ----

// bCopyArray: appends bytes to the current part's stream, starting the
// part's next block when the current one is full.
void bCopyArray(LocationListState& m, const uint8_t* bytes, uint32_t n) {
    while (n > 0) {
        if (m.MLOCoffset >= kWorkBufferSize) {
            SM_markuse(m.MLOCblk);
            m.MLOCblk = SM_addblock(&m.pMLOCbuf);
            m.MLOCoffset = 0;
        }
        uint32_t room = kWorkBufferSize - m.MLOCoffset;
        if (room > n) room = n;
        std::memcpy(m.pMLOCbuf + m.MLOCoffset, bytes, room);
        m.MLOCoffset = static_cast<uint16_t>(m.MLOCoffset + room);
        bytes += room;
        n -= room;
    }
}

// ---- Encoder ----

// The encoded list on its way to the part's stream: items and groups are
// gathered here and appended to the stream in larger pieces.
struct Staging {
    uint8_t bytes[1024];
    uint32_t n = 0;
};

void flush(LocationListState& m, Staging& out) {
    if (m.sink) {
        m.sink->insert(m.sink->end(), out.bytes, out.bytes + out.n);
    } else {
        bCopyArray(m, out.bytes, out.n);
    }
    out.n = 0;
}

// Appends `len` (at most 256) bytes of the list.
void emit(LocationListState& m, Staging& out, const uint8_t* bytes, uint32_t len) {
    if (out.n + len > sizeof out.bytes) flush(m, out);
    std::memcpy(out.bytes + out.n, bytes, len);
    out.n += len;
    m.MLOClen += len;
}

// A cursor that pops the reversal stack from its top slot down.
struct StackCursor {
    LocationListState& m;
    uint8_t* area;
    uint16_t buffer;
    uint16_t slot;

    explicit StackCursor(LocationListState& state)
        : m(state), area(state.cur_area), buffer(state.cur_rbf), slot(state.top_slot) {}
    bool empty() const { return buffer == m.rootRbf && slot == 1; }
    const uint8_t* top() const { return area + 4 + 3 * (slot - 1); }
    // Slot 1 of a buffer is never popped: below it lies the previous
    // buffer's last slot, or, under the root's, nothing.
    void pop() {
        if (--slot == 1 && buffer != m.rootRbf) {
            buffer = ld16(area);
            area = work_area(buffer);
            slot = kStackSlots;
        }
    }
    // Leaves the stack to its owner as the cursor left it.
    void store() const {
        m.cur_rbf = buffer;
        m.cur_area = area;
        m.top_slot = slot;
    }
};

// Pops the deltas from the top of the stack (the word's first occurrence)
// down and writes them: a delta of 7 or more that starts a run as an item;
// a run of small deltas as groups, each written as a bitmask when that is
// strictly shorter than one byte per delta, else as one-byte items.  A
// group never leaves a whole byte of its mask empty (the next delta joins
// while bLastBit + d < 15), holds at most 256 deltas and ends at bit 263 at
// the latest, so every delta in it is below 15 and a single byte.
void encode(LocationListState& m) {
    m.MLOClen = 0;
    Staging out;
    StackCursor c(m);
    std::memset(m.bBitmask, 0, sizeof m.bBitmask);
    while (!c.empty()) {
        const uint8_t* t = c.top();
        if (t[0] >= 7) {
            // The item's bytes are the slot's first 1 to 3.
            const uint32_t len = t[0] < 0x80 ? 1 : (t[0] < 0xC0 ? 2 : 3);
            if (out.n + 3 > sizeof out.bytes) flush(m, out);
            std::memcpy(out.bytes + out.n, t, 3);
            out.n += len;
            m.MLOClen += len;
            c.pop();
            continue;
        }
        // A group, started by a delta below 7.
        uint32_t bit_index = 7;
        uint32_t queued = 0;
        uint32_t d = t[0];
        for (;;) {
            c.pop();
            bit_index += d + 1;
            m.bRunQ[queued++] = static_cast<uint8_t>(d);
            m.bBitmask[bit_index / 8] |= static_cast<uint8_t>(0x80 >> (bit_index % 8));
            if (c.empty()) break;
            d = c.top()[0];
            if ((bit_index % 8) + d >= 15 || bit_index + d >= 263) break;
        }
        m.bBitIndex = static_cast<uint16_t>(bit_index);
        m.bLastBit = static_cast<uint16_t>(bit_index % 8);
        m.bQTail = static_cast<uint16_t>(queued);
        m.bByteLength = static_cast<uint16_t>((bit_index + 8) / 8);
        if (m.bByteLength < queued) {
            m.bBitmask[0] = static_cast<uint8_t>(0xE0 + (m.bByteLength - 2));
            emit(m, out, m.bBitmask, m.bByteLength);
        } else {
            emit(m, out, m.bRunQ, queued);
        }
        std::memset(m.bBitmask, 0, m.bByteLength);
    }
    c.store();
    flush(m, out);
}

// The lists of the books read so far, which the cross-reference section
// copies as they are, already fix a least size of the index: the header
// block, the record stream (a block more when it ends at a block's end) and
// one first-level index entry per word, 511 to a block.  Once that reaches
// the block limit, the index cannot be written, and the run ends now rather
// than after the last book.
void count_index_room(BuildState& st, bool new_word) {
    LocationListState& m = st.mloc;
    uint8_t len[3];
    m.xref_bytes += m.MLOClen + static_cast<uint32_t>(varint_pack(m.MLOClen, len));
    if (new_word) {
        ++m.xref_words;
        m.xref_bytes += static_cast<uint32_t>(st.bki_books / 8 + 1);
    }
    const uint64_t least = 1 + (m.xref_bytes / kWorkBufferSize + 1) + (uint64_t{m.xref_words} + 510) / 511;
    // The cross-reference phase ends the run when its next block would be
    // the 65535th.
    if (least + 1 >= kIndexMaxBlocks) SC_error(err::XrefLocationsTooBig, "exjmloc");
}

}  // namespace

namespace {

// Step 1: the totals of the book's sections, on its first word.
void take_totals(BuildState& st) {
    LocationListState& m = st.mloc;
    if (!m.initState) return;
    const BKSENT& e = st.pBKSENT[static_cast<size_t>(st.bki_cur_book)];
    m.bttl_TotSents = e.bttl;
    m.si_TotSents = static_cast<uint32_t>(e.si) - e.bttl;
    m.st_TotSents = e.st - e.si;
    m.txt_TotSents = e.txt - e.st;
    m.initState = false;
}

// Step 2: the word's part becomes the current one.
void select_part(BuildState& st, const uint8_t* pMWCE) {
    LocationListState& m = st.mloc;
    const long part = pMWCE[mwce::part];
    if (part == m.curMLOCpart) return;
    if (m.curMLOCpart >= 0) {
        MPTE& old = st.MPT[static_cast<size_t>(m.curMLOCpart)];
        old.part_addr = m.pMLOCbuf;
        old.current_offset = m.MLOCoffset;
        old.current_blk = m.MLOCblk;
    }
    const MPTE& cur = st.MPT[static_cast<size_t>(part)];
    m.pMLOCbuf = cur.part_addr;
    m.MLOCoffset = cur.current_offset;
    m.MLOCblk = cur.current_blk;
    m.curMLOCpart = part;
    SM_setpart(static_cast<int16_t>(part));
}

// Steps 3 to 5: the word's chains reversed on the stack and encoded, into
// the part's stream or the sink.
void encode_chains(BuildState& st, const uint8_t* pBLAB) {
    LocationListState& m = st.mloc;
    if (m.rootRbf == 0) m.rootRbf = SX_getbuf(kClassBook);  // zero-filled: no links
    set_current(m, m.rootRbf);
    m.top_slot = 1;
    slot_at(m.rootRbf, 1)[0] = 0;

    // Sections from the last to the first; each but the title section is
    // followed by the correction of the first delta of the sections after
    // it by the size of the section before it, less the word's last
    // sentence number there.
    readBLOC(m, ldp(pBLAB + blab::txt));
    correct_top(m, m.st_TotSents - ld32(pBLAB + blab::st_LastSent));
    readBLOC(m, ldp(pBLAB + blab::st));
    correct_top(m, m.si_TotSents - ld32(pBLAB + blab::si_LastSent));
    readBLOC(m, ldp(pBLAB + blab::si));
    correct_top(m, m.bttl_TotSents - ld16(pBLAB + blab::bttl_LastSent));
    readBLOC(m, ldp(pBLAB + blab::bttl));

    encode(m);
    if (m.MLOClen > kVarintMax) SC_error(err::WordsInvalid248, "exjmloc: location list too long");
}

// Step 6: the record's header behind the list of MLOClen bytes.
void finish_record(BuildState& st, uint8_t* pMWCE) {
    LocationListState& m = st.mloc;
    count_index_room(st, ldp(pMWCE + mwce::u).blk == 0);
    uint8_t header[9];
    stp(header + mloc::prv, ldp(pMWCE + mwce::u));
    st16(header + mloc::book, static_cast<uint16_t>(st.bki_cur_book));
    const int n = mloc::len + varint_pack(m.MLOClen, header + mloc::len);
    stp(pMWCE + mwce::u, MLOCP{m.MLOCoffset, m.MLOCblk});
    bCopyArray(m, header, static_cast<uint32_t>(n));
}

}  // namespace

void exjmloc(BuildState& st, const uint8_t* pBLAB, uint8_t* pMWCE) {
    take_totals(st);
    select_part(st, pMWCE);
    encode_chains(st, pBLAB);
    finish_record(st, pMWCE);
}

void encode_locations(BuildState& st, const uint8_t* pBLAB, std::vector<uint8_t>& out) {
    LocationListState& m = st.mloc;
    take_totals(st);
    m.sink = &out;
    encode_chains(st, pBLAB);
    m.sink = nullptr;
}

void add_locations(BuildState& st, const uint8_t* list, uint32_t len, uint8_t* pMWCE) {
    LocationListState& m = st.mloc;
    select_part(st, pMWCE);
    bCopyArray(m, list, len);
    m.MLOClen = len;
    finish_record(st, pMWCE);
}

void exjmlocx(BuildState& st) {
    LocationListState& m = st.mloc;
    if (m.curMLOCpart >= 0) {
        MPTE& cur = st.MPT[static_cast<size_t>(m.curMLOCpart)];
        cur.part_addr = m.pMLOCbuf;
        cur.current_offset = m.MLOCoffset;
        cur.current_blk = m.MLOCblk;
    }
    m.rootRbf = 0;  // the stack buffers go with the book's other buffers
    m.curMLOCpart = -1;
    m.initState = true;
}
