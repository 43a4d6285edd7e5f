// KVTBKEXT — book word extraction: the book word table, the book cross
// table and the occurrence chains of one book.
//
// Records kept in work storage (host byte order, ld16/st16/ld32/st32 of
// word_records.h); the byte layout of a book word table entry is described
// at the top of book_words.cpp.
//
// BXT buffer (class-5 work buffer), the book cross table's pairs:
//   0     next  u16   next buffer of the chain, 0 for the last
//   2     1023 pairs of 4 bytes (lv u16, lm u16) at 2, 6, ..., 4090; the
//         pair (0, 0) closes the list; bytes 4094-4095 unused
//
// BLAB, a word's occurrence node (32 bytes, 126 to a class-5 buffer, node k
// at 32 * k):
//   0   not_used        u8
//   1   part            u8     the word's partition
//   2   bttl_LastSent   u16    last title sentence number, 0 none
//   4   bttl            BLOCP  newest title entry
//   8   si_LastSent     u32
//   12  si              BLOCP
//   16  st_LastSent     u32
//   20  st              BLOCP
//   24  txt_LastSent    u32
//   28  txt             BLOCP
//
// BLOCP (4 bytes): offset u16, blk u16 (ST store block, 0 none).
//
// BLOCE, an occurrence entry in an ST block (5 to 7 bytes), written one
// after the other into the current block of the word's partition:
//   0   prv          BLOCP   the same word's previous entry in the section
//   4   sent_delta   VARINT  sentence number - previous number - 1 (for the
//                            first entry: the sentence number - 1)
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "booklib/control_block.h"
#include "core/book_list.h"
#include "index/word_records.h"

struct BuildState;
struct BKSENT;

// Statuses of a book word table entry (byte 0, top three bits).
inline constexpr uint8_t kBwtWord = 0x20;          // indexed, no lemma relation
inline constexpr uint8_t kBwtLemma = 0x40;         // indexed, lemma of another word
inline constexpr uint8_t kBwtSingleVariant = 0x60; // variant of one lemma (ndx)
inline constexpr uint8_t kBwtLemmaVariant = 0x80;  // indexed, and variant of lemmas in the BXT
inline constexpr uint8_t kBwtMultiVariant = 0xA0;  // variant of lemmas in the BXT
inline constexpr uint8_t kBwtCaseVariant = 0xC0;   // stands for its base word (ndx)
inline constexpr uint8_t kBwtIgnored = 0xE0;       // not indexed
inline constexpr uint8_t kBwtStatusMask = 0xE0;

// Entries of the book word table, 4 bytes each.
inline constexpr uint32_t kBwtEntries = 65536;

// A book word table entry (layout at the top of book_words.cpp).
namespace bwt {
inline uint8_t* at(uint8_t* table, uint16_t i) {
    return table + 4u * i;
}
inline uint8_t status(const uint8_t* e) {
    return e[0] & kBwtStatusMask;
}
// Sets the status bits (byte 0, top three bits), keeping the other bits.
inline void set_status(uint8_t* e, uint8_t s) {
    e[0] = static_cast<uint8_t>((e[0] & 0x1F) | s);
}
inline void set(uint8_t* e, uint8_t stat, uint8_t part, uint16_t ndx) {
    e[0] = stat;
    e[1] = part;
    st16(e + 2, ndx);
}
inline uint8_t part(const uint8_t* e) {
    return e[1];
}
inline uint16_t ndx(const uint8_t* e) {
    return ld16(e + 2);
}
// Bytes 2-3 in the node and the address view: the buffer of the word's
// occurrence node or of its chain entry, 0 none.
inline uint16_t buffer(const uint8_t* e) {
    return ld16(e + 2);
}
inline void set_buffer(uint8_t* e, uint16_t b) {
    st16(e + 2, b);
}
inline uint8_t node_index(const uint8_t* e) {
    return e[1];
}
// The chain entry address (MWCEP with its status bits) of the address view.
inline MWCEP address(const uint8_t* e) {
    return MWCEP{static_cast<uint16_t>((e[0] << 8) | e[1]), ld16(e + 2)};
}
// makeAddr: buffer `b`, offset `o`, keeping the entry's status bits.
inline void makeAddr(uint16_t b, uint16_t o, uint8_t* e) {
    e[0] = static_cast<uint8_t>((e[0] & kBwtStatusMask) | ((o >> 8) & 0x1F));
    e[1] = static_cast<uint8_t>(o);
    st16(e + 2, b);
}
}  // namespace bwt

namespace blab {
inline constexpr int part = 1;
inline constexpr int bttl_LastSent = 2;
inline constexpr int bttl = 4;
inline constexpr int si_LastSent = 8;
inline constexpr int si = 12;
inline constexpr int st_LastSent = 16;
inline constexpr int st = 20;
inline constexpr int txt_LastSent = 24;
inline constexpr int txt = 28;
inline constexpr int size = 32;
inline constexpr int per_buffer = 126;
}  // namespace blab

// The walks of one book as extraction and merge read them: the book text
// reader over the open book, or a generated book (tests, benchmarks).
class BookWalks {
  public:
    virtual ~BookWalks() = default;
    // Vocabulary: base words in increasing byte order.  NextWord: 0 a word,
    // 1 the end.  word(): length byte, then the characters (351 characters
    // differing in 500 already 0xFF); nnum(): its number; wnum(): the number
    // of its last case variant (nnum() when it has none).
    virtual void initNWord() = 0;
    virtual int NextWord() = 0;
    virtual const uint8_t* word() const = 0;
    virtual uint32_t nnum() const = 0;
    virtual uint32_t wnum() const = 0;
    // Lemma relations: (variant, lemma) word numbers.  0 a pair, 1 the end.
    virtual void initNLemm() = 0;
    virtual int NextLemm(uint16_t pair[2]) = 0;
    // Sentences: advances the counters of `e` and delivers the sentence's
    // words (entries 1 to wcount() - 1 of words()), its category (1 title,
    // 2 SI, 3 ST, 4 text) and number.  0 a sentence, 1 the end.
    virtual void initNSent() = 0;
    virtual int NextSent(BKSENT& e) = 0;
    virtual int wcount() const = 0;
    virtual const WINNT_WORD* words() const = 0;
    virtual int type() const = 0;
    virtual uint32_t lastnum() const = 0;
    // At a sentence delimiter (is_delimiter, sentence_walk.h), the indexed
    // word `wi`: steps the text counter of `e` and returns the number that
    // the words after it belong to.
    virtual uint32_t number_after(BKSENT& e, int wi) = 0;
    // One-byte word codes: codes below code1() stand for the big-endian
    // word numbers of uhf().
    virtual uint16_t code1() const = 0;
    virtual const uint8_t* uhf() const = 0;
};

// A partition's current ST block.
struct BPTE {
    uint8_t* part_addr = nullptr;
    uint16_t current_offset = 0;
    uint16_t current_blk = 0;
};

// Anchor and shared cursor of the book cross table.
struct XTA {
    uint32_t num = 0;       // pairs added
    uint16_t fst_blk = 0;   // first buffer
    uint16_t cur_blk = 0;   // buffer of the cursor, 0 when it ran off the chain
    uint8_t* Bufp = nullptr;  // its area (the last buffer once the cursor ran off)
    uint16_t Off = 0;       // offset of the cursor's next pair
};

// Look-up beside the book cross table: for a variant, the lemmas of its
// pairs in list order, and the place of the closing pair.  Kept in step
// with every pair added, so nothing ever walks the list to find them.
class CrossTableIndex {
  public:
    void clear();
    void add(uint16_t lv, uint16_t lm);
    // Calls f(lm) for every pair (lv, lm), in list order.
    template <class F>
    void for_each(uint16_t lv, F&& f) const {
        if (first_.empty()) return;
        for (int32_t k = first_[lv]; k >= 0; k = pairs_[static_cast<size_t>(k)].next) f(pairs_[static_cast<size_t>(k)].lm);
    }
    // Where the closing pair (0, 0) lies: buffer and offset, 0 before the
    // list is closed.
    uint16_t close_blk = 0;
    uint16_t close_off = 0;

  private:
    struct Pair {
        uint16_t lm;
        int32_t next;
    };
    std::vector<int32_t> first_;  // per variant: its first pair, -1 none
    std::vector<int32_t> last_;
    std::vector<Pair> pairs_;
    std::vector<uint16_t> used_;  // variants whose first_/last_ are set
};

// Working state kept in the BuildState between calls.
struct BookWordsState {
    SC0S* btoken = nullptr;   // the open book
    uint16_t base2 = 0;       // word number - base2 = table index
    uint32_t num2 = 0;        // table indexes of the book: 1 .. num2 - 1
    std::array<BPTE, 8> BPT{};  // each partition's current ST block
    uint16_t BLABblk = 0;     // node buffer being filled
    uint16_t BLABndx = 0;     // last node taken from it
    XTA bxta;
    CrossTableIndex bxt_index;
    // The book's walks when a reader thread read it ahead (book_pipeline.h),
    // else none: exjbook then walks the open book.
    const struct ReadBook* ahead = nullptr;
};

// Reads one selected book (its book list entry `bookfile`) into the book
// word table and occurrence chains and merges it into the word chain.
int exjbook(BuildState& st, BookListEntry& bookfile);

// Everything exjbook does between opening and closing the book: table,
// cross table and occurrence chains of the book whose walks are `book`
// (table index = word number - base2, indexes below num2), its cumulative
// book table entry, then the merge (exjmwc).  Leaves the ST store to be
// emptied by the caller.
void extract_book_words(BuildState& st, BookWalks& book, uint16_t base2, uint32_t num2);

// extract_book_words up to the merge: the book's tables, occurrence chains
// and book table entry (what a reader thread does for a book it reads
// ahead, book_pipeline.h).
void extract_occurrences(BuildState& st, BookWalks& book, uint16_t base2, uint32_t num2);
// The rest for a book read ahead: its tables and book table entry taken
// over, then the merge, whose location lists are the ones the reader
// encoded.
void merge_read_ahead(BuildState& st, const struct ReadBook& book, uint16_t base2, uint32_t num2);
// The walks of the book open in this thread's book access library.
std::unique_ptr<BookWalks> reader_walks(BuildState& st);

// Starts a book's tables: the word table cleared, the cross table empty.
void clear_book_tables(BuildState& st);

// Applies the variant and lemma rules of one lemma pair to the table.
void add_lemma_pair(BuildState& st, uint16_t lv, uint16_t lm);

// Book cross table: appends a pair; the next slot (none when the cursor ran
// off the chain); back to the first pair.
void addtoBXT(BuildState& st, uint16_t lv, uint16_t lm);
uint8_t* getNextBXT(BuildState& st);
void resetBXT(BuildState& st);
// Writes a pair over the closing pair and leaves a closing pair behind it,
// taking a new buffer when the closing pair was a buffer's last slot.  Ends
// the run with -311 when the list was never closed.
void append_bxt(BuildState& st, uint16_t lv, uint16_t lm);

// Records sentence `lastnum` of category `type` (1 title, 2 SI, 3 ST,
// 4 text) for the word of table index `i`.
void addoccurrence(BuildState& st, uint16_t i, int type, uint32_t lastnum);
// Appends an occurrence entry to partition `partition` and chain `pBLOCP`,
// unless `lastnum` equals `oldLastSent` (one entry per sentence).
void addBLOC(BuildState& st, int partition, uint8_t* pBLOCP, uint32_t oldLastSent, uint32_t lastnum);

// The table index of a decoded line word `p` (WINNT_WORD::wnum): one-byte
// codes below `code1` through `uhf`, else the big-endian word number.
uint16_t BWTnum2(const uint8_t* p, uint16_t base2, uint16_t code1, const uint8_t* uhf);
// The same with the active book's one-byte codes.
uint16_t BWTnum2(const uint8_t* p, uint16_t base2);
