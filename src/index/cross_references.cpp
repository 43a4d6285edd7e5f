// KVTBIXRF — the book table and the cross-references.  Numbers big-endian.
//
// Book table (bki_books + 1 entries: entry 0, all zero, then book 1 on):
//   segment   0  count  2      entries n
//             2  next   2      block of the next segment, 0 in the last
//             4  BKSENT 12 * n bttl (2), si (2), st (4), txt (4)
//   The first segment lies in the header block at bksent (header field
//   books: the number of entries): all entries when 4 + 12 * entries fits
//   into the header room, else as many whole entries as fit after the head;
//   the rest follow in blocks of up to 341 entries, appended right away.
//
// Record stream (blocks xrefb ..., xrfblks of them, one continuous byte
// stream, zero after the last record): for each word with locations, in
// word-number order,
//   book mask    bki_books / 8 + 1 bytes; book b is bit 0x80 >> (b % 8)
//                of byte b / 8
//   lengths      per book in the mask, increasing book number: the byte
//                length of its location list, VARINT
//   lists        the location lists in the same order, as encoded in the
//                location records
//   A stream that ends exactly at a block end is followed by one block of
//   zeros.
//
// First-level index (blocks xrefflib ..., xrefnfli of them, consecutive):
//   0  count  2      entries n (at most 511)
//   2  next   2      the following block, 0 in the last
//   4  XREFFLI 8 * n wordnum (3) and a zero byte, block (2) and offset (2)
//                    in the record stream where the word's record starts
//   one entry per word with cross-references (xrefn of them); bytes after
//   the last entry of the last block are zero.
//
// Root: one 3-byte entry per first-level index block, the word number of
// its first entry; first part in the header block at xrefroot, further
// parts in chained blocks after the first-level index (layout in
// chained_word_index.h).
//
// Blocks are appended in the order: book table continuation blocks, record
// stream, first-level index, root continuation blocks.  Header fields set:
// bksent, books, xrefroot, xrefnfli, xrefflib, xrefb, xrefn, xrfblks,
// bkiblks.
//
// A location record in a merge part's SM store is the location list of one
// book followed by its header (prv, book, VARINT length, word_records.h); a
// word's records chain from the newest book back through prv.
#include "index/cross_references.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/error_exit.h"
#include "index/build_state.h"
#include "index/chained_word_index.h"
#include "index/section_work_files.h"
#include "indexfile/varint.h"
#include "storage/work_storage.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);
constexpr int kSentSize = 12;       // a book table entry
constexpr int kSentPerBlock = 341;  // (4096 - 4) / 12
constexpr int kFliSize = 8;         // a first-level index entry
constexpr int kNoPart = 255;

const ChainedIndexErrors kRootErrors = {
    err::XrefRootCreate, err::XrefRootCreateLast, "EXJXREF",
    360, "newRootIndex",
    496, "EXJXREF",
    err::XrefRootReopen, "EXJXREF -- root temp file",
    497, "EXJXREF",
};

// One book of the current word.
struct TABLE {
    int16_t booknumber = 0;
    int32_t length = 0;   // byte length of the book's location list
    uint16_t block = 0;   // where the list starts in the part's SM store
    int16_t offset = 0;
};

// The working state of one cross-reference phase.
struct XrefPhase {
    explicit XrefPhase(BuildState& s)
        : st(s),
          bki(s.bki),
          fli_name(sections::work_file_name(s.bki.work_qual, "EXJTMP00.XRF")),
          root_name(sections::work_file_name(s.bki.work_qual, "EXJTMP01.XRF")) {}

    BuildState& st;
    IndexFile& bki;
    std::FILE* bkiFile = nullptr;
    uint32_t bkiBlocks = 0;  // number of the next index block

    std::vector<TABLE> table;  // books of the current word, newest first
    std::vector<uint8_t> bookmask;

    uint16_t xrefroot = 0;
    uint16_t xrefnfli = 0;
    uint16_t xrefflib = 0;
    uint16_t xrefb = 0;
    uint32_t xrefn = 0;
    uint16_t xrfblks = 0;

    uint16_t mBufn = 0;  // the record stream block being filled
    uint8_t* mBufp = nullptr;
    int mOff = 0;
    uint16_t fBufn = 0;  // the first-level index block being filled
    uint8_t* fBufp = nullptr;
    int fOff = 4;
    uint16_t rBufn = 0;  // the root block being filled
    uint16_t sentBufn = 0;
    std::optional<ChainedWordIndex> root;

    int curPart = kNoPart;
    std::string fli_name;
    std::string root_name;
    sections::WorkFile fliFile;

    void start();
    void writeSentenceTable();
    void xref();
    void checkPart(int part);
    void procMLOC(uint16_t block, uint16_t offset);
    MLOCP newToTable(uint16_t blk, uint16_t off);
    void writeTable(const uint8_t* wordNum);
    void moveMLOC(uint8_t* (*makeres)(uint16_t), uint16_t blk, int off, int32_t len);
    void writeMBUF(const uint8_t* src, int len);
    void newFLIndex(const uint8_t* wn);
    void cleanUp();
};

// Pads every merge part's current SM block with zeros and lets it go: the
// location records are complete.
void XrefPhase::start() {
    for (int p = 0; p < bki_part; ++p) {
        MPTE& m = st.MPT[p];
        if (m.part_addr != nullptr && m.current_offset < kBlk) {
            std::memset(m.part_addr + m.current_offset, 0, kBlk - m.current_offset);
        }
        SM_setpart(static_cast<int16_t>(p));
        SM_markuse(m.current_blk);
    }
    fliFile = sections::open_work_file(bki, fli_name, "w+b");
    if (!fliFile) SC_error(err::XrefIndexCreate, "EXJXREF -- fli temp file");
    bkiFile = bki.file;
    sections::seek_index_end(bkiFile, 491, "EXJXREF");
    bkiBlocks = uint32_t{bki.blocks()} + 1;
    bki.align_hfree();
    try {
        table.reserve(static_cast<size_t>(st.bki_books));
    } catch (const std::bad_alloc&) {
        SC_error(err::XrefTableMemory, "exjxref");
    }
}

void moveSent(uint8_t* dst, const BKSENT* start, const BKSENT* stop) {
    for (const BKSENT* e = start; e < stop; ++e, dst += kSentSize) {
        SCxPUTI(dst, e->bttl);
        SCxPUTI(dst + 2, e->si);
        SCxPUTI(dst + 4, static_cast<uint16_t>(e->st >> 16));
        SCxPUTI(dst + 6, static_cast<uint16_t>(e->st));
        SCxPUTI(dst + 8, static_cast<uint16_t>(e->txt >> 16));
        SCxPUTI(dst + 10, static_cast<uint16_t>(e->txt));
    }
}

void XrefPhase::writeSentenceTable() {
    const int entries = st.bki_books + 1;
    const BKSENT* sent = st.pBKSENT.data();
    const int32_t room = bki.room();
    int first = entries;
    if (4 + kSentSize * entries > room) first = room >= 4 ? (room - 4) / kSentSize : 0;

    uint8_t* part = bki.header + bki.hfree;
    SCxPUTI(bki.header + sx1s::bksent, static_cast<uint16_t>(bki.hfree));
    SCxPUTI(bki.header + sx1s::books, static_cast<uint16_t>(entries));
    SCxPUTI(part, static_cast<uint16_t>(first));
    SCxPUTI(part + 2, first < entries ? static_cast<uint16_t>(bkiBlocks) : 0);
    moveSent(part + 4, sent, sent + first);
    bki.hfree += sections::round4(4 + kSentSize * first);

    if (first < entries) {
        sentBufn = SX_getbuf(kClassBook);
        uint8_t* buf = work_area(sentBufn);
        for (int at = first; at < entries;) {
            const int n = entries - at < kSentPerBlock ? entries - at : kSentPerBlock;
            const bool last = at + n == entries;
            std::memset(buf, 0, kBlk);
            SCxPUTI(buf, static_cast<uint16_t>(n));
            SCxPUTI(buf + 2, last ? 0 : static_cast<uint16_t>(bkiBlocks + 1));
            moveSent(buf + 4, sent + at, sent + at + n);
            sections::write_block(bkiFile, buf, last ? 492 : 491, "EXJXREF");
            ++bkiBlocks;
            at += n;
        }
    }
    bki.hsave -= 4;
}

void XrefPhase::xref() {
    // A book mask that cannot be had ends the run as the book table does.
    try {
        bookmask.assign(static_cast<size_t>(st.bki_books / 8 + 1), 0);
    } catch (const std::bad_alloc&) {
        SC_error(err::XrefTableMemory, "exjxref");
    }
    mBufn = SX_getbuf(kClassBook);
    mBufp = work_area(mBufn);
    mOff = 0;
    fBufn = SX_getbuf(kClassBook);
    fBufp = work_area(fBufn);
    fOff = 4;

    for (MWCEP cur = ldp(st.mwca.frst + mwce::nxt); cur.blk != 0;) {
        const uint8_t* e = entry_at(cur);
        const MWCEP nxt = ldp(e + mwce::nxt);
        const uint16_t status = nxt.offstat & kStatusMask;
        if (status == kMwcWord || status == kMwcLemmaVariant) {
            std::fill(bookmask.begin(), bookmask.end(), uint8_t{0});
            table.clear();
            const MLOCP mloc = ldp(e + mwce::u);
            if (mloc.blk != 0) {
                checkPart(e[mwce::part]);
                procMLOC(mloc.blk, mloc.offstat);
            }
            if (!table.empty()) writeTable(e + mwce::wordnum);
        }
        cur = nxt;
    }
}

// The chain visits the merge parts in increasing order.
void XrefPhase::checkPart(int part) {
    if (part == curPart) return;
    if (curPart != kNoPart && part < curPart) SC_error(err::XrefPartOrder, "checkPart");
    curPart = part;
    SM_setpart(static_cast<int16_t>(part));
}

// Enters the word's location records, newest first.
void XrefPhase::procMLOC(uint16_t block, uint16_t offset) {
    for (MLOCP at{offset, block}; at.blk != 0;) at = newToTable(at.blk, at.offstat);
}

// Enters the location record whose header is at (blk, off) of the current
// part's stream and returns the header's prv.  The header may run into the
// next block, and a header that starts at offset 4096 lies wholly in it.
MLOCP XrefPhase::newToTable(uint16_t blk, uint16_t off) {
    uint8_t head[10] = {};
    const uint8_t* p = SM_makeres(blk);
    const int avail = kBlk - off;
    if (off >= kBlk - 6 || avail < 6 + varint_len(p + off + 6)) {
        // Copied before the next block is made resident: that may take
        // this block's buffer.
        std::memcpy(head, p + off, avail);
        const uint8_t* q = SM_makeres(static_cast<uint16_t>(blk + 1));
        std::memcpy(head + avail, q, sizeof head - avail);
    } else {
        std::memcpy(head, p + off, 6 + varint_len(p + off + 6));
    }
    uint32_t len = 0;
    varint_unpack(head + mloc::len, &len);
    const int16_t book = static_cast<int16_t>(ld16(head + mloc::book));
    if (book < 1 || book > st.bki_books) SC_error(err::XrefLocationRecord, "procMLOC");
    bookmask[book / 8] |= static_cast<uint8_t>(0x80 >> (book % 8));

    // The list ends where its header starts.
    TABLE t;
    t.booknumber = book;
    t.length = static_cast<int32_t>(len);
    if (len <= off) {
        t.block = blk;
        t.offset = static_cast<int16_t>(off - len);
    } else {
        const uint32_t back = len - off;
        t.block = static_cast<uint16_t>(blk - (back + kBlk - 1) / kBlk);
        t.offset = static_cast<int16_t>((kBlk - back % kBlk) % kBlk);
    }
    if (t.block == 0) std::printf("\nCalculated block is Zero incoming blk=%d, off=%d\n", blk, off);
    table.push_back(t);
    return ldp(head + mloc::prv);
}

void XrefPhase::writeTable(const uint8_t* wordNum) {
    newFLIndex(wordNum);
    ++xrefn;
    writeMBUF(bookmask.data(), static_cast<int>(bookmask.size()));
    for (auto t = table.rbegin(); t != table.rend(); ++t) {
        uint8_t v[3];
        writeMBUF(v, varint_pack(static_cast<uint32_t>(t->length), v));
    }
    for (auto t = table.rbegin(); t != table.rend(); ++t) {
        moveMLOC(SM_makeres, t->block, t->offset, t->length);
    }
}

// Copies `len` bytes of the current part's stream from (blk, off) on.
void XrefPhase::moveMLOC(uint8_t* (*makeres)(uint16_t), uint16_t blk, int off, int32_t len) {
    while (len > 0) {
        const int n = len < kBlk - off ? static_cast<int>(len) : kBlk - off;
        if (n > 0) writeMBUF(makeres(blk) + off, n);
        len -= n;
        ++blk;
        off = 0;
    }
}

// Appends to the record stream; a full block goes to the index at once.
void XrefPhase::writeMBUF(const uint8_t* src, int len) {
    while (len > 0) {
        const int n = len < kBlk - mOff ? len : kBlk - mOff;
        std::memcpy(mBufp + mOff, src, n);
        mOff += n;
        src += n;
        len -= n;
        if (mOff == kBlk) {
            sections::write_block(bkiFile, mBufp, 358, "writeMBUF");
            if (xrefb == 0) xrefb = static_cast<uint16_t>(bkiBlocks);
            ++xrfblks;
            ++bkiBlocks;
            mOff = 0;
        }
    }
}

// A first-level index entry for the word whose record starts now.
void XrefPhase::newFLIndex(const uint8_t* wn) {
    if (fOff + kFliSize > kBlk) {
        SCxPUTI(fBufp, static_cast<uint16_t>((fOff - 4) / kFliSize));
        sections::write_block(fliFile.get(), fBufp, 359, "newFLIndex");
        ++xrefnfli;
        fOff = 4;
    }
    uint8_t* e = fBufp + fOff;
    std::memcpy(e, wn, 3);
    e[3] = 0;
    SCxPUTI(e + 4, static_cast<uint16_t>(bkiBlocks));
    SCxPUTI(e + 6, static_cast<uint16_t>(mOff));
    fOff += kFliSize;
}

void XrefPhase::cleanUp() {
    std::memset(mBufp + mOff, 0, kBlk - mOff);
    sections::write_block(bkiFile, mBufp, 493, "EXJXREF");
    if (xrefb == 0) xrefb = static_cast<uint16_t>(bkiBlocks);
    ++xrfblks;
    ++bkiBlocks;

    std::memset(fBufp + fOff, 0, kBlk - fOff);
    SCxPUTI(fBufp, static_cast<uint16_t>((fOff - 4) / kFliSize));
    sections::write_block(fliFile.get(), fBufp, 494, "EXJXREF");
    ++xrefnfli;
    sections::close_written(fliFile, 494, "EXJXREF");
    fliFile = sections::open_work_file(bki, fli_name, "rb");
    if (!fliFile) SC_error(err::XrefIndexReopen, "EXJXREF -- fli temp file");

    xrefflib = static_cast<uint16_t>(bkiBlocks);
    xrefroot = static_cast<uint16_t>(bki.hfree);
    rBufn = SX_getbuf(kClassBook);
    root.emplace(bki, kRootErrors, root_name, work_area(rBufn));
    for (int k = 0; k < xrefnfli; ++k) {
        sections::read_block(fliFile.get(), fBufp, 495, "EXJXREF");
        ++bkiBlocks;
        SCxPUTI(fBufp + 2, k == xrefnfli - 1 ? 0 : static_cast<uint16_t>(bkiBlocks));
        sections::write_block(bkiFile, fBufp, 495, "EXJXREF");
        root->add(fBufp + 4);
    }
    root->finish(bkiFile, bkiBlocks);

    fliFile.reset();
    sections::remove_work_file(bki, fli_name);
    root->remove_file();
    bookmask = {};
    bki.hsave -= 4;

    uint8_t* h = bki.header;
    SCxPUTI(h + sx1s::xrefroot, xrefroot);
    SCxPUTI(h + sx1s::xrefnfli, xrefnfli);
    SCxPUTI(h + sx1s::xrefflib, xrefflib);
    SCxPUTI(h + sx1s::xrefb, xrefb);
    SCxPUTL(h + sx1s::xrefn, xrefn);
    SCxPUTI(h + sx1s::xrfblks, xrfblks);
    if (bkiBlocks >= kIndexMaxBlocks) SC_error(err::XrefTooBig, "EXJXREF");
    bki.set_blocks(static_cast<uint16_t>(bkiBlocks - 1));

    SX_purgebuf(mBufn);
    SX_purgebuf(fBufn);
    SX_purgebuf(rBufn);
    if (sentBufn != 0) SX_purgebuf(sentBufn);
    table = {};
}

}  // namespace

int exjxref(BuildState& st) {
    XrefPhase ph(st);
    ph.start();
    ph.writeSentenceTable();
    ph.xref();
    ph.cleanUp();
    return 0;
}
