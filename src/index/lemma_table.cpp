// KVTBILEM — the lemma tables: for every variant word of the vocabulary the
// pairs (variant word number, lemma word number), ordered by variant, and
// their first-level index.  Numbers big-endian.
//
//   lemma block (lembfst ..., lemblks of them, consecutive)
//     0   count   2      entries n (682 in a full block)
//     2   next    2      this block + 1, 0 in the last lemma block
//     4   LEMTAB3 6 * n  lv_wn (3): the variant's number, lm_wn (3): the lemma's
//     bytes after the last entry of the last block are zero
//
//   first-level index: one 3-byte entry per lemma block, its first lv_wn
//     (entry k describes block lembfst + k); first part in the header block
//     at lemfli, further parts in chained blocks written after the last
//     lemma block (layout in chained_word_index.h)
//
// Header fields set: lemfli (0 when the chain is empty and nothing is
// written), lembfst, lemblks, bkiblks.
//
// The pairs come from the chain in word-number order: a single variant
// (status 0x6000) gives one pair with the lemma its entry names; a word with
// lemma relations in the pair list (0x8000, 0xA000) gives one pair per pair
// list node whose variant it is, in the order of the pair list sorted by
// lemma number (equal lemma numbers: the node added later first).
#include "index/lemma_table.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_order.h"
#include "core/error_exit.h"
#include "index/build_state.h"
#include "index/chained_word_index.h"
#include "index/section_work_files.h"
#include "storage/work_storage.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);
constexpr int kPairSize = 6;

const ChainedIndexErrors kFliErrors = {
    err::LemmaIndexCreate, err::LemmaIndexCreateLast, "newFLIndex",
    475, "EXJLEMM",
    477, "EXJLEMM",
    err::LemmaIndexReopen, "EXJLEMM -- fli temp file",
    478, "EXJLEMM",
};

uint8_t* entry_at(MWCEP a) {
    return MS.bufpool[a.blk].bfa + (a.offstat & kOffsetMask);
}

// Identity of a chain entry: its buffer and offset.
uint32_t entry_key(MWCEP a) {
    return (uint32_t{a.blk} << 13) | (a.offstat & kOffsetMask);
}

// One node of the pair list: the variant's and the lemma's chain entries.
struct Pair {
    uint32_t lv;          // entry_key of the variant
    const uint8_t* lm_wn; // the lemma's word number
};

// Compares the lemma numbers of two pairs: each 3-byte number, with a zero
// byte after it, read as a signed 32-bit number.
int lemma_comp(const Pair& p1, const Pair& p2) {
    const auto key = [](const uint8_t* wn) { return static_cast<int32_t>(SCxGET3(wn) << 8); };
    const int32_t a = key(p1.lm_wn);
    const int32_t b = key(p2.lm_wn);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// The working state of one lemma phase.
struct LemmaPhase {
    explicit LemmaPhase(BuildState& s)
        : st(s), bki(s.bki), flifname(sections::work_file_name(s.bki.work_qual, "EXJTMP00.LEM")) {}

    BuildState& st;
    IndexFile& bki;
    std::string flifname;
    int32_t lemfli = 0;
    uint16_t lembfst = 0;
    uint16_t lemblks = 0;
    uint32_t bkiBlocks = 0;  // number of the next index block
    uint16_t lBufn = 0;      // the lemma block being filled
    uint8_t* lBufp = nullptr;
    int lOff = 4;
    uint16_t fBufn = 0;  // the first-level index block being filled
    std::optional<ChainedWordIndex> fli;
    std::vector<Pair> pairs;  // the pair list, grouped by variant

    void setUp();
    void sortmxt();
    void loopMXT(MWCEP cmwce, const uint8_t* lv_wn);
    void storeLemma(const uint8_t* lv_wn, const uint8_t* lm_wn);
    void write_lemma_block(uint16_t next, int en);
    void cleanUp();
    void release();
};

void LemmaPhase::setUp() {
    bki.align_hfree();
    bkiBlocks = uint32_t{bki.blocks()} + 1;
    lBufn = SX_getbuf(kClassBook);
    lBufp = MS.bufpool[lBufn].bfa;
    lOff = 4;
    fBufn = SX_getbuf(kClassBook);
    lemfli = bki.hfree;
    fli.emplace(bki, kFliErrors, flifname, MS.bufpool[fBufn].bfa);
    sortmxt();
}

// Orders the pair list as a walk of the binary tree the list makes when
// its nodes, in list order, are inserted by lemma number with equal numbers
// going left: by lemma number, and for equal numbers the node inserted
// later first.  The pairs of one variant are then kept together, in that
// order, so that each variant finds its own pairs at once.
void LemmaPhase::sortmxt() {
    pairs.clear();
    pairs.reserve(st.mxta.num);
    for (MXTP node = st.mxta.root; node.blk != 0;) {
        const uint8_t* n = MS.bufpool[node.blk].bfa + node.offstat;
        const MWCEP lm = ldp(n + mxt::lm);
        pairs.push_back(Pair{entry_key(ldp(n + mxt::lv)), entry_at(lm) + mwce::wordnum});
        node = ldp(n + mxt::right);
    }
    if (pairs.size() < 2) return;
    std::reverse(pairs.begin(), pairs.end());
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return lemma_comp(a, b) < 0; });
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.lv < b.lv; });
}

// Stores the pairs whose variant is the chain entry `cmwce`.
void LemmaPhase::loopMXT(MWCEP cmwce, const uint8_t* lv_wn) {
    const uint32_t key = entry_key(cmwce);
    auto it = std::lower_bound(pairs.begin(), pairs.end(), key,
                               [](const Pair& p, uint32_t k) { return p.lv < k; });
    for (; it != pairs.end() && it->lv == key; ++it) storeLemma(lv_wn, it->lm_wn);
}

// Writes the lemma block being filled to the index and enters its first
// variant in the first-level index.
void LemmaPhase::write_lemma_block(uint16_t next, int en) {
    SCxPUTI(lBufp, static_cast<uint16_t>((lOff - 4) / kPairSize));
    SCxPUTI(lBufp + 2, next);
    sections::write_block(bki.file, lBufp, en, "EXJLEMM");
    fli->add(lBufp + 4);
    if (lemblks == 0) lembfst = static_cast<uint16_t>(bkiBlocks);
    ++lemblks;
    ++bkiBlocks;
}

void LemmaPhase::storeLemma(const uint8_t* lv_wn, const uint8_t* lm_wn) {
    if (lOff + kPairSize > kBlk) {
        write_lemma_block(static_cast<uint16_t>(bkiBlocks + 1), 474);
        lOff = 4;
    }
    std::memcpy(lBufp + lOff, lv_wn, 3);
    std::memcpy(lBufp + lOff + 3, lm_wn, 3);
    lOff += kPairSize;
}

void LemmaPhase::cleanUp() {
    std::memset(lBufp + lOff, 0, kBlk - lOff);
    write_lemma_block(0, 476);
    fli->finish(bki.file, bkiBlocks);
    fli->remove_file();
    bki.hsave -= 4;

    uint8_t* h = bki.header;
    SCxPUTI(h + sx1s::lemfli, static_cast<uint16_t>(lemfli));
    SCxPUTI(h + sx1s::lembfst, lembfst);
    SCxPUTI(h + sx1s::lemblks, lemblks);
    if (bkiBlocks >= kIndexMaxBlocks) SC_error(err::LemmaTooBig, "Lem CleanUp");
    bki.set_blocks(static_cast<uint16_t>(bkiBlocks - 1));
    release();
}

void LemmaPhase::release() {
    SX_purgebuf(lBufn);
    SX_purgebuf(fBufn);
}

}  // namespace

int exjlemm(BuildState& st) {
    LemmaPhase ph(st);
    ph.setUp();
    if (st.mwca.num == 0) {
        ph.release();
        return 1;
    }
    sections::seek_index_end(st.bki.file, 474, "EXJLEMM");

    for (MWCEP cur = ldp(st.mwca.frst + mwce::nxt); cur.blk != 0;) {
        const uint8_t* e = entry_at(cur);
        const MWCEP nxt = ldp(e + mwce::nxt);
        const uint16_t status = nxt.offstat & kStatusMask;
        if (status == kMwcSingleVariant) {
            const MWCEP lem = ldp(e + mwce::u);
            if (lem.blk != 0) ph.storeLemma(e + mwce::wordnum, entry_at(lem) + mwce::wordnum);
        } else if (status == kMwcLemmaVariant || status == kMwcMultiVariant) {
            ph.loopMXT(cur, e + mwce::wordnum);
        }
        cur = nxt;
    }
    ph.cleanUp();
    return 0;
}
