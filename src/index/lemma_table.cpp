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
// list node whose variant it is, by lemma number.  The pair list's sort
// keys are kept in work storage for the phase.
#include "index/lemma_table.h"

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

// The pair list as sort keys, in class-5 work buffers (512 keys of 8 bytes
// to a buffer, kept in the buffers' own byte order): the variant's word
// number in bits 24 to 47, the lemma's in bits 0 to 23 with its top bit
// turned, so that the keys order the lemmas as the signed 32-bit numbers
// of their word numbers shifted by 8 bits.  A variant's pairs stand
// together, by lemma number; no two pairs are equal, as the pair list
// keeps each (variant, lemma) once.
class PairKeys {
  public:
    void add(uint64_t key) {
        if (n_ % kPerPage == 0) pages_.push_back(SX_getbuf(kClassBook));
        put(n_++, key);
    }
    size_t size() const { return n_; }
    uint64_t at(size_t i) const {
        uint64_t v;
        std::memcpy(&v, slot(i), sizeof v);
        return v;
    }
    // Heap sort, in place: the keys stay in work storage.
    void sort() {
        for (size_t i = n_ / 2; i-- > 0;) sift(i, n_);
        for (size_t end = n_; end > 1; --end) {
            const uint64_t top = at(0);
            put(0, at(end - 1));
            put(end - 1, top);
            sift(0, end - 1);
        }
    }
    // The first key of variant `lv`, or size().
    size_t first_of(uint32_t lv) const {
        const uint64_t want = uint64_t{lv} << 24;
        size_t lo = 0;
        size_t hi = n_;
        while (lo < hi) {
            const size_t mid = lo + (hi - lo) / 2;
            if (at(mid) < want) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
        return lo;
    }
    void release() {
        for (uint16_t page : pages_) SX_purgebuf(page);
        pages_.clear();
        n_ = 0;
    }

    static uint64_t key(uint32_t lv, uint32_t lm) { return (uint64_t{lv} << 24) | (lm ^ 0x800000u); }
    static uint32_t variant(uint64_t key) { return static_cast<uint32_t>(key >> 24); }
    static uint32_t lemma(uint64_t key) { return static_cast<uint32_t>(key & 0xFFFFFF) ^ 0x800000u; }

  private:
    static constexpr size_t kPerPage = kWorkBufferSize / 8;
    uint8_t* slot(size_t i) const { return work_area(pages_[i / kPerPage]) + 8 * (i % kPerPage); }
    void put(size_t i, uint64_t v) { std::memcpy(slot(i), &v, sizeof v); }
    void sift(size_t i, size_t n) {
        const uint64_t v = at(i);
        for (size_t child = 2 * i + 1; child < n; child = 2 * i + 1) {
            if (child + 1 < n && at(child + 1) > at(child)) ++child;
            const uint64_t c = at(child);
            if (c <= v) break;
            put(i, c);
            i = child;
        }
        put(i, v);
    }

    std::vector<uint16_t> pages_;  // one buffer number per 512 pairs
    size_t n_ = 0;
};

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
    PairKeys pairs;  // the pair list, grouped by variant

    void setUp();
    void sortmxt();
    void loopMXT(const uint8_t* lv_wn);
    void storeLemma(const uint8_t* lv_wn, const uint8_t* lm_wn);
    void write_lemma_block(uint16_t next, int en);
    void cleanUp();
    void release();
};

void LemmaPhase::setUp() {
    bki.align_hfree();
    bkiBlocks = uint32_t{bki.blocks()} + 1;
    lBufn = SX_getbuf(kClassBook);
    lBufp = work_area(lBufn);
    lOff = 4;
    fBufn = SX_getbuf(kClassBook);
    lemfli = bki.hfree;
    fli.emplace(bki, kFliErrors, flifname, work_area(fBufn));
    sortmxt();
}

// Orders the pair list as a walk of the binary tree the list makes when
// its nodes, in list order, are inserted by lemma number with equal numbers
// going left: by lemma number (no variant has two pairs with one lemma).
// The pairs of one variant are then kept together, so that each variant
// finds its own pairs at once.
void LemmaPhase::sortmxt() {
    pairs.release();
    for (MXTP node = st.mxta.root; node.blk != 0;) {
        const uint8_t* n = work_area(node.blk) + node.offstat;
        pairs.add(PairKeys::key(SCxGET3(entry_at(ldp(n + mxt::lv)) + mwce::wordnum),
                                SCxGET3(entry_at(ldp(n + mxt::lm)) + mwce::wordnum)));
        node = ldp(n + mxt::right);
    }
    pairs.sort();
}

// Stores the pairs of the variant whose word number is `lv_wn`.
void LemmaPhase::loopMXT(const uint8_t* lv_wn) {
    const uint32_t lv = SCxGET3(lv_wn);
    for (size_t i = pairs.first_of(lv); i < pairs.size() && PairKeys::variant(pairs.at(i)) == lv; ++i) {
        const uint32_t lm = PairKeys::lemma(pairs.at(i));
        uint8_t lm_wn[3];
        SCxPUT3(lm_wn, lm);
        storeLemma(lv_wn, lm_wn);
    }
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
    pairs.release();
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
            ph.loopMXT(e + mwce::wordnum);
        }
        cur = nxt;
    }
    ph.cleanUp();
    return 0;
}
