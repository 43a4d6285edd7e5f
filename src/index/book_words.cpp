// KVTBKEXT — book word extraction (work storage records in book_words.h).
//
// Book word table (BWT): 65536 entries of 4 bytes in ordinary memory, entry
// i for the word numbered base2 + i.  An entry is read in three views; its
// byte layout is chosen so that the status bits and the buffer sit at the
// same place in all of them:
//
//   byte         0                   1                2-3 (u16, host order)
//   table view   stat (bits 5-7)     part             ndx
//   node view    stat (bits 5-7)     BLABndx          BLABblk: node buffer, 0 none
//   address view offstat bits 8-15   offstat bits 0-7 blk: chain entry buffer, 0 none
//
// The address view is the MWCEP of the word's chain entry with offstat
// stored high byte first, so that the status bits 13-15 of offstat are the
// top three bits of byte 0, the table status.  The merge can therefore look
// at any entry's status, and at bytes 2-3 as "its buffer", whether the
// entry has been merged already or not.  The table is cleared for every
// book, so entries the book does not classify read as status 0.
#include "index/book_words.h"

#include <cstring>

#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/code_pages.h"
#include "core/book_failure.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/switches.h"
#include "index/book_pipeline.h"
#include "index/book_text_reader.h"
#include "index/build_state.h"
#include "index/build_timing.h"
#include "index/word_chain.h"
#include "sentences/word_forms.h"
#include "indexfile/varint.h"
#include "storage/work_storage.h"

namespace {

// Occurrence deltas from this value on cannot be stored in a location list.
constexpr uint32_t kDeltaLimit = 0x200000;
// An ST block is left when its fill offset passes this.
constexpr uint16_t kBlocLimit = 4089;

uint8_t* bwt_entry(BuildState& st, uint16_t i) {
    return bwt::at(st.pBWT.data(), i);
}

// The cursor's next slot, with the buffer it lies in.
uint8_t* next_slot(XTA& x, uint16_t* blk) {
    if (x.cur_blk == 0) return nullptr;
    *blk = x.cur_blk;
    uint8_t* slot = x.Bufp + x.Off;
    x.Off = static_cast<uint16_t>(x.Off + 4);
    if (x.Off + 4 > kWorkBufferSize) {
        x.cur_blk = ld16(x.Bufp);
        if (x.cur_blk != 0) {
            x.Bufp = work_area(x.cur_blk);
            x.Off = 2;
        }
    }
    return slot;
}

[[noreturn]] void beyond_range(const char* what) {
    SC_error(err::WordsInvalid248, what);
}

}  // namespace

// ---- Cross table index ----

void CrossTableIndex::clear() {
    for (uint16_t lv : used_) {
        first_[lv] = -1;
        last_[lv] = -1;
    }
    used_.clear();
    pairs_.clear();
    close_blk = 0;
    close_off = 0;
}

void CrossTableIndex::add(uint16_t lv, uint16_t lm) {
    if (first_.empty()) {
        first_.assign(kBwtEntries, -1);
        last_.assign(kBwtEntries, -1);
    }
    const auto k = static_cast<int32_t>(pairs_.size());
    pairs_.push_back(Pair{lm, -1});
    if (last_[lv] < 0) {
        first_[lv] = k;
        used_.push_back(lv);
    } else {
        pairs_[static_cast<size_t>(last_[lv])].next = k;
    }
    last_[lv] = k;
}

// ---- Book cross table ----

uint8_t* getNextBXT(BuildState& st) {
    uint16_t blk = 0;
    return next_slot(st.words.bxta, &blk);
}

void resetBXT(BuildState& st) {
    XTA& x = st.words.bxta;
    x.cur_blk = x.fst_blk;
    x.Bufp = x.fst_blk != 0 ? work_area(x.fst_blk) : nullptr;
    x.Off = 2;
}

void addtoBXT(BuildState& st, uint16_t lv, uint16_t lm) {
    XTA& x = st.words.bxta;
    uint16_t blk = 0;
    uint8_t* slot = next_slot(x, &blk);
    if (slot == nullptr) {
        const uint16_t nb = SX_getbuf(kClassBook);
        if (x.fst_blk == 0) {
            x.fst_blk = nb;
        } else {
            st16(x.Bufp, nb);  // behind the last buffer, where the cursor ran off
        }
        x.cur_blk = nb;
        x.Bufp = work_area(nb);
        x.Off = 2;
        slot = next_slot(x, &blk);
        if (slot == nullptr) SC_error(err::WordsCrossTableSlot, "exjbook");
    }
    st16(slot, lv);
    st16(slot + 2, lm);
    ++x.num;
    CrossTableIndex& index = st.words.bxt_index;
    if (lv == 0 && lm == 0) {
        index.close_blk = blk;
        index.close_off = static_cast<uint16_t>(slot - work_area(blk));
    } else {
        index.add(lv, lm);
    }
}

void append_bxt(BuildState& st, uint16_t lv, uint16_t lm) {
    CrossTableIndex& index = st.words.bxt_index;
    if (index.close_blk == 0) SC_error(err::ChainCrossTable, "EXJMWC -- BXT Error");
    uint8_t* buf = work_area(index.close_blk);
    st16(buf + index.close_off, lv);
    st16(buf + index.close_off + 2, lm);
    index.add(lv, lm);
    // The zero-filled slot behind it closes the list; behind a buffer's
    // last slot that is the first slot of a new buffer.
    if (index.close_off + 8 > kWorkBufferSize) {
        uint16_t next = ld16(buf);
        if (next == 0) {
            next = SX_getbuf(kClassBook);
            st16(work_area(index.close_blk), next);
        }
        index.close_blk = next;
        index.close_off = 2;
    } else {
        index.close_off = static_cast<uint16_t>(index.close_off + 4);
    }
}

// ---- Classification and lemma relations ----

void clear_book_tables(BuildState& st) {
    st.words.bxta = XTA{};
    st.words.bxt_index.clear();
    if (st.pBWT.size() < 4 * kBwtEntries) st.pBWT.resize(4 * kBwtEntries);
    std::memset(st.pBWT.data(), 0, 4 * kBwtEntries);
}

void add_lemma_pair(BuildState& st, uint16_t lv, uint16_t lm) {
    uint8_t* v = bwt_entry(st, lv);
    const uint8_t before = v[0];
    switch (before) {
        case kBwtWord:
            bwt::set(v, kBwtSingleVariant, bwt::part(v), lm);
            break;
        case kBwtLemma:
        case kBwtLemmaVariant:
            v[0] = kBwtLemmaVariant;
            addtoBXT(st, lv, lm);
            break;
        case kBwtSingleVariant: {
            const uint16_t old = bwt::ndx(v);
            v[0] = kBwtMultiVariant;
            addtoBXT(st, lv, lm);
            addtoBXT(st, lv, old);
            bwt::set_buffer(v, 0);
            break;
        }
        case kBwtMultiVariant:
            addtoBXT(st, lv, lm);
            break;
        case kBwtIgnored:
            break;
        case kBwtCaseVariant:
            SC_error(err::WordsCaseVariantAsVariant, "exjbook");
        default:
            SC_error(err::WordsVariantStatus, "exjbook");
    }

    uint8_t* l = bwt_entry(st, lm);
    switch (l[0]) {
        case kBwtWord:
            l[0] = kBwtLemma;
            break;
        case kBwtLemma:
        case kBwtLemmaVariant:
            break;
        case kBwtSingleVariant:
            l[0] = kBwtLemmaVariant;
            addtoBXT(st, lm, bwt::ndx(l));
            bwt::set_buffer(l, 0);
            break;
        case kBwtMultiVariant:
            l[0] = kBwtLemmaVariant;
            break;
        case kBwtIgnored:
            if (before != kBwtIgnored) SC_error(err::WordsStigLemma, "exjbook: lemma variant for STIG lemma");
            break;
        case kBwtCaseVariant:
            SC_error(err::WordsCaseVariantAsLemma, "exjbook: lemma variant for case variant");
        default:
            SC_error(err::WordsLemmaStatus, "exjbook: invalid status in BWT");
    }
}

// ---- Occurrences ----

uint16_t BWTnum2(const uint8_t* p, uint16_t base2, uint16_t code1, const uint8_t* uhf) {
    const uint16_t wn = p[0] < code1 ? SCxGETI(uhf + 2 * p[0]) : SCxGETI(p);
    return static_cast<uint16_t>(wn - base2);
}

uint16_t BWTnum2(const uint8_t* p, uint16_t base2) {
    return BWTnum2(p, base2, SCcode1, SCPuhf);
}

namespace {

// addBLOC for the occurrence pass (the exported addBLOC calls it).
inline void append_bloc(BookWordsState& w, int partition, uint8_t* pBLOCP, uint32_t oldLastSent, uint32_t lastnum) {
    if (lastnum == oldLastSent) return;
    const uint32_t delta = lastnum - oldLastSent - 1;
    if (delta >= kDeltaLimit) beyond_range("exjbook: sentence delta out of range");
    BPTE& bp = w.BPT[static_cast<size_t>(partition)];
    uint8_t* entry = bp.part_addr + bp.current_offset;
    std::memcpy(entry, pBLOCP, 4);
    stp(pBLOCP, MWCEP{bp.current_offset, bp.current_blk});
    const int n = varint_pack(delta, entry + 4);
    bp.current_offset = static_cast<uint16_t>(bp.current_offset + 4 + n);
    if (bp.current_offset > kBlocLimit) {
        ST_markuse(bp.current_blk);
        bp.current_blk = ST_addblock(&bp.part_addr);
        bp.current_offset = 0;
    }
}

// addoccurrence for the occurrence pass (the exported one calls it).
inline void record_occurrence(BuildState& st, uint16_t i, int type, uint32_t lastnum) {
    BookWordsState& w = st.words;
    uint8_t* e = bwt_entry(st, i);
    uint8_t* node;
    if (bwt::buffer(e) == 0) {
        if (++w.BLABndx >= blab::per_buffer) {
            w.BLABblk = SX_getbuf(kClassBook);
            w.BLABndx = 0;
        }
        node = work_area(w.BLABblk) + blab::size * w.BLABndx;
        std::memset(node, 0, blab::size);
        node[blab::part] = bwt::part(e);
        e[1] = static_cast<uint8_t>(w.BLABndx);
        bwt::set_buffer(e, w.BLABblk);
    } else {
        node = work_area(bwt::buffer(e)) + blab::size * bwt::node_index(e);
    }
    const int part = node[blab::part];
    switch (type) {
        case 1:
            append_bloc(w, part, node + blab::bttl, ld16(node + blab::bttl_LastSent), lastnum);
            st16(node + blab::bttl_LastSent, static_cast<uint16_t>(lastnum));
            break;
        case 2:
            append_bloc(w, part, node + blab::si, ld32(node + blab::si_LastSent), lastnum);
            st32(node + blab::si_LastSent, lastnum);
            break;
        case 3:
            append_bloc(w, part, node + blab::st, ld32(node + blab::st_LastSent), lastnum);
            st32(node + blab::st_LastSent, lastnum);
            break;
        case 4:
            append_bloc(w, part, node + blab::txt, ld32(node + blab::txt_LastSent), lastnum);
            st32(node + blab::txt_LastSent, lastnum);
            break;
        default:
            break;
    }
}

}  // namespace

void addBLOC(BuildState& st, int partition, uint8_t* pBLOCP, uint32_t oldLastSent, uint32_t lastnum) {
    append_bloc(st.words, partition, pBLOCP, oldLastSent, lastnum);
}

void addoccurrence(BuildState& st, uint16_t i, int type, uint32_t lastnum) {
    record_occurrence(st, i, type, lastnum);
}

// ---- The book ----

void extract_occurrences(BuildState& st, BookWalks& book, uint16_t base2, uint32_t num2) {
    BookWordsState& w = st.words;
    w.base2 = base2;
    w.num2 = num2;
    clear_book_tables(st);

    const auto parts = static_cast<uint32_t>(bki_part);
    const uint32_t B = num2 / parts + 1;
    for (uint32_t p = 0; p < parts; ++p) {
        w.BPT[p].current_blk = ST_addblock(&w.BPT[p].part_addr);
        w.BPT[p].current_offset = 0;
    }

    // Classification: each base word, then its case variants, in
    // vocabulary order, spread over the partitions.
    uint32_t c = 0;
    uint32_t p = 0;
    auto count_step = [&] {
        if (c == B) {
            ++p;
            c = 0;
        } else {
            ++c;
        }
    };
    book.initNWord();
    while (book.NextWord() == 0) {
        const uint32_t i = (book.nnum() - base2) & 0xFFFF;
        const uint64_t variants = static_cast<uint64_t>(book.wnum()) - book.nnum();
        if (i == 0 || i + variants >= num2) beyond_range("exjbook: word beyond the book's word count");
        count_step();
        if (p >= parts) beyond_range("exjbook: word beyond the book's word count");
        bwt::set(bwt_entry(st, static_cast<uint16_t>(i)), ignored_word(book.word()) ? kBwtIgnored : kBwtWord,
                 static_cast<uint8_t>(p), 0);
        for (uint32_t j = 1; j <= variants; ++j) {
            bwt::set(bwt_entry(st, static_cast<uint16_t>(i + j)), kBwtCaseVariant, static_cast<uint8_t>(p),
                     static_cast<uint16_t>(i));
            count_step();
        }
    }

    // Lemma relations.
    book.initNLemm();
    uint16_t pair[2];
    while (book.NextLemm(pair) == 0) {
        add_lemma_pair(st, static_cast<uint16_t>(pair[0] - base2), static_cast<uint16_t>(pair[1] - base2));
    }
    addtoBXT(st, 0, 0);

    // Occurrences.
    w.BLABblk = 0;
    w.BLABndx = 0x1000;  // the first node opens a buffer
    BKSENT& e = st.pBKSENT[static_cast<size_t>(st.bki_cur_book)];
    const uint16_t code1 = book.code1();
    const uint8_t* uhf = book.uhf();
    book.initNSent();
    while (book.NextSent(e) == 0) {
        const WINNT_WORD* words = book.words();
        const int wcount = book.wcount();
        // The sentence's category stays; its number changes only at a
        // sentence delimiter below.
        const int type = book.type();
        uint32_t lastnum = book.lastnum();
        for (int wi = 1; wi < wcount; ++wi) {
            uint16_t i = BWTnum2(words[wi].wnum, base2, code1, uhf);
            uint8_t* en = bwt_entry(st, i);
            uint8_t s = bwt::status(en);
            if (s == kBwtCaseVariant) {
                i = bwt::ndx(en);
                en = bwt_entry(st, i);
                s = bwt::status(en);
            }
            if (s == kBwtIgnored) continue;
            if (s == kBwtSingleVariant) {
                i = bwt::ndx(en);
                en = bwt_entry(st, i);
                s = bwt::status(en);
            }
            if (s == kBwtWord || s == kBwtLemma || s == kBwtLemmaVariant) record_occurrence(st, i, type, lastnum);
            if (s == kBwtMultiVariant || s == kBwtLemmaVariant) {
                w.bxt_index.for_each(i, [&](uint16_t lm) { record_occurrence(st, lm, type, lastnum); });
            }
            if (is_delimiter(type, words[wi])) lastnum = book.number_after(e, wi);
        }
    }

    // Cumulative bounds.  Title and SI numbers share a 16-bit bound.
    const uint32_t si = uint32_t{e.si} + e.bttl;
    if (si > 0xFFFF) beyond_range("exjbook: too many title and SI sentences");
    e.si = static_cast<uint16_t>(si);
    e.st += e.si;
    e.txt += e.st;

    for (uint32_t q = 0; q < parts; ++q) ST_markuse(w.BPT[q].current_blk);
}

void extract_book_words(BuildState& st, BookWalks& book, uint16_t base2, uint32_t num2) {
    extract_occurrences(st, book, base2, num2);
    exjstat(st.bki_timelog, "EXJMWC  ", "", "", 0);
    exjmwc(st, base2, num2, book);
}

void merge_read_ahead(BuildState& st, const ReadBook& book, uint16_t base2, uint32_t num2) {
    BookWordsState& w = st.words;
    w.base2 = base2;
    w.num2 = num2;
    clear_book_tables(st);
    std::memcpy(st.pBWT.data(), book.bwt.data(), book.bwt.size());
    for (size_t k = 0; k + 1 < book.bxt.size(); k += 2) addtoBXT(st, book.bxt[k], book.bxt[k + 1]);
    st.pBKSENT[static_cast<size_t>(st.bki_cur_book)] = book.bksent;
    exjstat(st.bki_timelog, "EXJMWC  ", "", "", 0);
    RecordedWalks walks(book);
    exjmwc(st, base2, num2, walks);
}

namespace {

// The walks of the open book through the book text reader.
class ReaderWalks : public BookWalks {
  public:
    explicit ReaderWalks(BuildState& st) : st_(st) {}
    void initNWord() override { ::initNWord(st_); }
    int NextWord() override { return ::NextWord(st_); }
    const uint8_t* word() const override { return SC0->s_word; }
    uint32_t nnum() const override { return SC0->s_nnum; }
    uint32_t wnum() const override { return SC0->s_wnum; }
    void initNLemm() override { ::initNLemm(st_); }
    int NextLemm(uint16_t pair[2]) override { return ::NextLemm(st_, pair); }
    void initNSent() override { ::initNSent(st_); }
    int NextSent(BKSENT& e) override { return ::NextSent(st_, e); }
    int wcount() const override { return SC0->wcount; }
    const WINNT_WORD* words() const override { return SC0->words; }
    int type() const override { return st_.reader.sentences.NxS_type; }
    uint32_t lastnum() const override { return st_.reader.sentences.NxS_lastnum; }
    uint32_t number_after(BKSENT& e, int wi) override { return ::number_after(st_.reader.sentences, e, wi); }
    uint16_t code1() const override { return SCcode1; }
    const uint8_t* uhf() const override { return SCPuhf; }

  private:
    BuildState& st_;
};

}  // namespace

std::unique_ptr<BookWalks> reader_walks(BuildState& st) {
    return std::make_unique<ReaderWalks>(st);
}

int exjbook(BuildState& st, BookListEntry& bookfile) {
    // A fault found in the book from here on names it on standard error.
    const kvt::ReadingBook reading(bookfile.file_name);
    const char* filepair[2] = {bookfile.file_name.c_str(), bookfile.date_time.c_str()};
    SC_bopen(st.Bsession, filepair, st.bks_code_page, &st.words.btoken);
    st.words.bxta = XTA{};
    catdata(st, st.catbook_filename, st.words.btoken);

    const auto base2 = static_cast<uint16_t>(SCcode1 == 0 ? 0 : SCcode1 * 256 - 1);
    const uint32_t num2 = uint32_t{SCxGETI(SC1 + sc1s::hfwrds)} + 1;
    // A book read ahead from the same file: the reader's tables and lists
    // are the ones this thread would make.
    const ReadBook* ahead = st.words.ahead;
    if (ahead && ahead->bwt.size() == 4 * size_t{num2} && ahead->base2 == base2) {
        merge_read_ahead(st, *ahead, base2, num2);
    } else {
        st.words.ahead = nullptr;
        // The merge walks the vocabulary again: through what the extraction
        // kept of it, rather than decoding every word a second time.
        ReaderWalks walks(st);
        ReadBook kept;
        const std::unique_ptr<BookWalks> keeping = keeping_walks(walks, kept);
        extract_occurrences(st, *keeping, base2, num2);
        exjstat(st.bki_timelog, "EXJMWC  ", "", "", 0);
        RecordedWalks recorded(kept);
        exjmwc(st, base2, num2, recorded);
    }

    SC_close();
    ST_close();
    st.words.btoken = nullptr;
    return 0;
}
