// KVTBIMWC — the merged word chain (record layouts in word_chain.h and
// word_records.h).
//
// A merge walks the book word table in index order, in step with the
// book's vocabulary walk (both in increasing byte order of the words) and
// with one forward walk of the chain.  Pass 1 finds or inserts every word
// that takes part and hands its occurrences to the location lists; pass 2
// gives newly inserted single variants the address of their lemma's entry;
// pass 3 turns the book's cross table pairs into MXT pairs.
#include "index/word_chain.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error_exit.h"
#include "core/switches.h"
#include "index/book_pipeline.h"
#include "index/book_words.h"
#include "index/build_state.h"
#include "index/location_lists.h"
#include "storage/work_storage.h"

namespace {

uint16_t entry_status(const uint8_t* e) {
    return ld16(e + mwce::nxt) & kStatusMask;
}

void set_entry_status(uint8_t* e, uint16_t m) {
    st16(e + mwce::nxt, static_cast<uint16_t>((ld16(e + mwce::nxt) & kOffsetMask) | m));
}

// The occurrence node a table entry names in its node view.
const uint8_t* node_of(const uint8_t* e) {
    return work_area(bwt::buffer(e)) + blab::size * bwt::node_index(e);
}

// A word's occurrences in this book, as the merge hands them to its
// location list: its occurrence node, or, for a book read ahead, the list
// the reader encoded from it.  Taken from the table entry before the merge
// writes the entry's chain address over its node.
struct WordOccurrences {
    const uint8_t* node = nullptr;
    const uint8_t* list = nullptr;  // partition u8, length u32, the bytes

    int part() const { return list ? list[0] : node[blab::part]; }
};

WordOccurrences occurrences_of(const BuildState& st, const uint8_t* e) {
    WordOccurrences o;
    if (const ReadBook* book = st.words.ahead) {
        const size_t i = static_cast<size_t>(e - st.pBWT.data()) / 4;
        if (i >= book->list_at.size() || book->list_at[i] == 0)
            SC_error(err::ChainStatusWord, "EXJMWC -- no list read ahead");
        o.list = book->lists.data() + book->list_at[i] - 1;
    } else {
        o.node = node_of(e);
    }
    return o;
}

// The word's occurrences in this book go to its location list at `entry`.
void add_word_locations(BuildState& st, const WordOccurrences& o, uint8_t* entry) {
    if (o.list) {
        uint32_t len;
        std::memcpy(&len, o.list + 1, 4);
        add_locations(st, o.list + 5, len, entry);
    } else {
        exjmloc(st, o.node, entry);
    }
}

uint64_t mxt_key(MWCEP lv, MWCEP lm) {
    return (uint64_t{lv.offstat} << 48) | (uint64_t{lv.blk} << 32) | (uint64_t{lm.offstat} << 16) | lm.blk;
}

// ---- Look-up beside the MXT ----
//
// An open-addressed table in class-1 work buffers: slot i is the 4 bytes at
// 4 * (i % 1024) of page i / 1024, the place of an MXT node (its buffer in
// the high half, its offset in the low half; 0 an empty slot).  It grows to
// twice its slots before it is 70 percent full.

constexpr uint32_t kSlotsPerPage = kWorkBufferSize / 4;

uint8_t* slot_at(const ChainMergeState& c, uint32_t i) {
    return work_area(c.mxt_pages[i / kSlotsPerPage]) + 4 * (i % kSlotsPerPage);
}

uint32_t slot_value(const uint8_t* slot) {
    uint32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

uint64_t node_key(uint32_t place) {
    const uint8_t* n = work_area(static_cast<uint16_t>(place >> 16)) + (place & 0xFFFF);
    return mxt_key(ldp(n + mxt::lv), ldp(n + mxt::lm));
}

uint32_t slot_of_key(const ChainMergeState& c, uint64_t key) {
    const uint32_t slots = static_cast<uint32_t>(c.mxt_pages.size()) * kSlotsPerPage;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (slots - 1);
}

// The slot holding the node of `key`, or the empty slot where it goes.
uint8_t* find_slot(const ChainMergeState& c, uint64_t key) {
    const uint32_t mask = static_cast<uint32_t>(c.mxt_pages.size()) * kSlotsPerPage - 1;
    for (uint32_t i = slot_of_key(c, key);; i = (i + 1) & mask) {
        uint8_t* slot = slot_at(c, i);
        const uint32_t v = slot_value(slot);
        if (v == 0 || node_key(v) == key) return slot;
    }
}

// Makes room for one more node: a table twice as large, every node entered
// anew, the old pages given back.
void reserve_slot(ChainMergeState& c) {
    const size_t slots = c.mxt_pages.size() * kSlotsPerPage;
    if (10 * (size_t{c.mxt_used} + 1) <= 7 * slots) return;
    std::vector<uint16_t> old = std::move(c.mxt_pages);
    c.mxt_pages.clear();
    const size_t pages = old.empty() ? 1 : 2 * old.size();
    for (size_t k = 0; k < pages; ++k) c.mxt_pages.push_back(SX_getbuf(kClassRun));
    for (uint16_t page : old) {
        for (uint32_t k = 0; k < kSlotsPerPage; ++k) {
            const uint32_t v = slot_value(work_area(page) + 4 * k);
            if (v != 0) std::memcpy(find_slot(c, node_key(v)), &v, sizeof v);
        }
    }
    for (uint16_t page : old) SX_purgebuf(page);
}

// Makes the current vocabulary word the zero-terminated curWord.
void take_word(ChainMergeState& c, const uint8_t* word) {
    unsigned len = word[0];
    if (len > 63) len = 63;
    std::memcpy(c.curWord, word + 1, len);
    c.curWord[len] = 0;
}

int compare_text(const uint8_t* a, const uint8_t* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

std::string_view text_of(const uint8_t* zero_terminated) {
    return std::string_view(reinterpret_cast<const char*>(zero_terminated));
}

// ---- Anchors beside the chain ----

// Entries between two anchors: a look-up walks about half as many entries
// past its anchor, each one as a rule a cache miss of its own.
constexpr uint32_t kAnchorSpan = 3;
// Anchors at most, whatever the vocabulary: the look-up is a table of fixed
// size beside the chain (which itself lives in work storage).  A chain of
// more than kMaxAnchors / 2 * (kAnchorSpan + 1) entries spreads its anchors
// wider, so that a rebuilt look-up holds at most half of them.
constexpr size_t kMaxAnchors = 65536;
constexpr uint16_t kMaxSpan = 0xFFFF;

// The entry after `e` (text `text`, rebuilt in place), or none.
uint8_t* step_text(const uint8_t* e, std::string& text, MWCEP& addr) {
    const MWCEP next = ldp(e + mwce::nxt);
    if (next.blk == 0) return nullptr;
    uint8_t* n = entry_at(next);
    text.resize(n[mwce::delta_len]);
    text += reinterpret_cast<const char*>(n + mwce::text);
    addr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
    return n;
}

std::string_view anchor_text(const ChainMergeState& c, const ChainAnchor& a) {
    return std::string_view(c.anchor_texts).substr(a.text, a.length);
}

// The first 8 characters of a text as a number that orders as the texts
// do (texts hold no zero byte, so the zero fill ranks a shorter text first).
uint64_t text_key(std::string_view text) {
    uint64_t key = 0;
    for (size_t k = 0; k < 8; ++k) key = (key << 8) | (k < text.size() ? static_cast<uint8_t>(text[k]) : 0u);
    return key;
}

// Whether anchor `i` of the sorted anchors is at or below `word` (whose key
// is `key`), found by its key alone unless the key is the word's: the
// search reads only the array of keys.
bool anchor_at_or_below(const ChainMergeState& c, size_t i, std::string_view word, uint64_t key) {
    const uint64_t k = c.anchor_keys[i];
    if (k != key) return k < key;
    return anchor_text(c, c.anchors[i]) <= word;
}

// The keys of the sorted anchors, in one array of their own.
void index_anchor_keys(ChainMergeState& c) {
    c.anchor_keys.resize(c.anchors.size());
    for (size_t i = 0; i < c.anchors.size(); ++i) c.anchor_keys[i] = c.anchors[i].key;
}

void append_anchor(std::vector<ChainAnchor>& anchors, std::string& texts, MWCEP addr, std::string_view text) {
    anchors.push_back(ChainAnchor{text_key(text), addr, static_cast<uint32_t>(texts.size()),
                                  static_cast<uint16_t>(text.size()), 0});
    texts.append(text);
}

uint8_t* anchor_entry(BuildState& st, const ChainAnchor& a) {
    return a.addr.blk == 0 ? st.mwca.frst : entry_at(a.addr);
}

// Anchors every `span` + 1 entries from `first` (text `text`, already an
// anchor, the last one of `anchors`) to the end of the chain.
void anchor_region(std::vector<ChainAnchor>& anchors, std::string& texts, uint8_t* first, std::string text,
                  uint16_t span) {
    MWCEP addr;
    for (uint8_t* e = step_text(first, text, addr); e != nullptr; e = step_text(e, text, addr)) {
        if (anchors.back().span == span) {
            append_anchor(anchors, texts, addr, text);
        } else {
            ++anchors.back().span;
        }
    }
}

// Builds the anchors from the chain as it stands, spread so that they fill
// at most half of the table.
void reset_anchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    uint32_t span = kAnchorSpan;
    while (span < kMaxSpan / 2 && st.mwca.num / (span + 1) + 1 > kMaxAnchors / 2) span = 2 * span + 1;
    c.anchor_span = static_cast<uint16_t>(span);
    c.anchors_full = false;
    c.anchors.clear();
    c.anchor_texts.clear();
    append_anchor(c.anchors, c.anchor_texts, MWCEP{}, "");
    anchor_region(c.anchors, c.anchor_texts, st.mwca.frst, std::string(), c.anchor_span);
    index_anchor_keys(c);
    c.anchored_head = st.mwca.frst;
    c.anchored_entries = st.mwca.num;
    c.last_anchor = 0;
    c.pending_anchors.clear();
    c.pending_region = SIZE_MAX;
}

// Before a look-up: anchors for the chain as it stands, spread wider when
// the table filled up.
void ensure_anchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    if (c.anchors.empty() || c.anchors_full || c.anchored_entries != st.mwca.num || c.anchored_head != st.mwca.frst)
        reset_anchors(st);
}

// The last anchor at or below `word`.  A book's words come in increasing
// order and lie close together in the chain, so the search gallops forward
// from the anchor found for the word before.
size_t anchor_below(ChainMergeState& c, std::string_view word) {
    const size_t n = c.anchors.size();
    size_t lo = c.last_anchor < n ? c.last_anchor : 0;
    const uint64_t key = text_key(word);
    if (!anchor_at_or_below(c, lo, word, key)) lo = 0;  // the head's empty text is below every word
    size_t step = 1;
    size_t hi = lo + 1;
    while (hi < n && anchor_at_or_below(c, hi, word, key)) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    if (hi > n) hi = n;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (anchor_at_or_below(c, mid, word, key)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    c.last_anchor = lo;
    return lo;
}

// Counts the entry just inserted (address `addr`, text `text`) in the span
// of the anchor before it.  A span grown to more than twice the usual
// length is split at the new entry, which becomes an anchor itself (its
// text and place are at hand; the entries around it are not walked): the
// new anchors of a merge wait in `pending_anchors`, in text order, as a
// merge inserts its words in increasing order, and the later insertions of
// the same region count in the newest of them.  Spans are estimates once
// split; they only decide where anchors go.  A full table splits nothing
// more: the next look-up rebuilds it, spread wider.
void anchor_inserted(BuildState& st, std::string_view text, MWCEP addr) {
    ChainMergeState& c = st.chain;
    const size_t r = anchor_below(c, text);
    ++c.anchored_entries;
    ChainAnchor* region = &c.anchors[r];
    if (r == c.pending_region && !c.pending_anchors.empty() && anchor_text(c, c.pending_anchors.back()) < text) {
        region = &c.pending_anchors.back();
    }
    if (region->span < kMaxSpan) ++region->span;
    if (region->span <= 2 * c.anchor_span) return;
    if (c.anchors.size() + c.pending_anchors.size() >= kMaxAnchors) {
        c.anchors_full = true;
        return;
    }
    const uint16_t half = static_cast<uint16_t>(region->span / 2);
    region->span = half;
    append_anchor(c.pending_anchors, c.anchor_texts, addr, text);
    c.pending_anchors.back().span = half;
    c.pending_region = r;
}

// Merges the anchors a merge has added into the sorted anchors.
void settle_anchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    if (c.pending_anchors.empty()) return;
    auto before = [&](const ChainAnchor& a, const ChainAnchor& b) {
        return a.key != b.key ? a.key < b.key : anchor_text(c, a) < anchor_text(c, b);
    };
    // Already in order when the insertions came in increasing order, as a
    // merge's do.
    if (!std::is_sorted(c.pending_anchors.begin(), c.pending_anchors.end(), before))
        std::sort(c.pending_anchors.begin(), c.pending_anchors.end(), before);
    // Merged from the back, in place.
    size_t i = c.anchors.size();
    size_t j = c.pending_anchors.size();
    size_t k = i + j;
    c.anchors.resize(k);
    while (j > 0) {
        if (i > 0 && before(c.pending_anchors[j - 1], c.anchors[i - 1])) {
            c.anchors[--k] = c.anchors[--i];
        } else {
            c.anchors[--k] = c.pending_anchors[--j];
        }
    }
    c.pending_anchors.clear();
    c.pending_region = SIZE_MAX;
    c.last_anchor = 0;
    index_anchor_keys(c);
}

// The next look-up of a merge starts at the entry after the cursor, or at
// the anchor after the last one found: both are fetched while the book's
// next word is made ready.
void prefetch_ahead(BuildState& st) {
#if defined(__GNUC__) || defined(__clang__)
    ChainMergeState& c = st.chain;
    const MWCEP next = ldp(c.curMWCE + mwce::nxt);
    if (next.blk != 0) __builtin_prefetch(entry_at(next));
    if (c.last_anchor + 1 < c.anchors.size()) {
        const MWCEP a = c.anchors[c.last_anchor + 1].addr;
        if (a.blk != 0) __builtin_prefetch(entry_at(a));
    }
#else
    (void)st;
#endif
}

// Pass 1 for one table entry.
void merge_entry(BuildState& st, BookWalks& book) {
    ChainMergeState& c = st.chain;
    const uint16_t index = c.BWTindex;
    uint8_t* e = bwt::at(c.tableTop, index);
    const uint8_t s = bwt::status(e);

    // Does the word take part?
    switch (s) {
        case kBwtWord:
        case kBwtLemma:
        case kBwtLemmaVariant:
            if (bwt::buffer(e) == 0) {  // no occurrence in this book
                bwt::set_buffer(e, 0);
                bwt::set_status(e, kBwtIgnored);
                return;
            }
            break;
        case kBwtSingleVariant:
            if (bwt::buffer(bwt::at(c.tableTop, bwt::ndx(e))) == 0) {  // its lemma does not occur
                bwt::set_status(e, kBwtIgnored);
                return;
            }
            break;
        case kBwtMultiVariant: {
            bool occurs = false;
            st.words.bxt_index.for_each(index, [&](uint16_t lm) {
                if (bwt::buffer(bwt::at(c.tableTop, lm)) != 0) occurs = true;
            });
            if (!occurs) {
                bwt::set_status(e, kBwtIgnored);
                return;
            }
            break;
        }
        default:
            bwt::set_status(e, kBwtIgnored);
            return;
    }

    // The vocabulary walk to the entry's word.
    while (index > static_cast<uint16_t>(book.nnum() - c.base2)) {
        if (book.NextWord() != 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- BWT out of synch w/MWC");
        take_word(c, book.word());
    }

    uint16_t b = 0;
    uint16_t o = 0;
    const int rc = getChainLink(st, b, o);
    if (rc == 1) {
        addMWCE(st, e, s);
        switch (s) {
            case kBwtWord:
            case kBwtLemma:
                bwt::set_status(e, kMwcWord >> 8);
                break;
            case kBwtSingleVariant:
                bwt::set_status(e, kMwcSingleVariant >> 8);
                break;
            case kBwtMultiVariant:
                bwt::set_status(e, kMwcMultiVariant >> 8);
                break;
            case kBwtLemmaVariant:
                bwt::set_status(e, kMwcHead >> 8);
                break;
            default:
                SC_error(err::ChainInsertStatus, "EXJMWC -- invalid BWT status");
        }
        return;
    }
    if (rc != 0) SC_error(err::ChainLookup, "EXJMWC -- invalid rc from getChainLink");

    // Found: the entry at (b, o) is the word's.  No row drops what earlier
    // books recorded: a list of locations stays with an entry that keeps
    // status 0x4000 or 0x8000, a single lemma moves to the MXT when the
    // entry gets more relations, and this book's relation of a variant
    // goes to the cross table for pass 3.
    //   table  chain 0x4000        0x6000                 0x8000   0xA000
    //   word   0x8000 if 0x80      MXT (w, lem), 0x8000   -        0x8000
    //   0x60   BXT, 0x8000         MXT (w, lem), BXT,     BXT      BXT
    //                              0xA000
    //   0xA0   0x8000              MXT (w, lem), 0xA000   -        -
    uint8_t* cur = c.curMWCE;
    const uint16_t m = entry_status(cur);
    const MWCEP word{o, b};
    switch (s) {
        case kBwtWord:
        case kBwtLemma:
        case kBwtLemmaVariant: {
            const WordOccurrences occurrences = occurrences_of(st, e);
            switch (m) {
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    set_entry_status(cur, kMwcLemmaVariant);
                    stp(cur + mwce::u, MWCEP{});
                    break;
                case kMwcMultiVariant:
                    set_entry_status(cur, kMwcLemmaVariant);
                    break;
                case kMwcWord:
                    if (s == kBwtLemmaVariant) set_entry_status(cur, kMwcLemmaVariant);
                    break;
                case kMwcLemmaVariant:
                    break;
                default:
                    SC_error(err::ChainStatusWord, "EXJMWC -- invalid MWCE status on chain");
            }
            add_word_locations(st, occurrences, cur);
            bwt::makeAddr(b, o, e);
            break;
        }
        case kBwtSingleVariant:
            // This book's relation goes to the cross table, for pass 3.
            switch (m) {
                case kMwcWord:
                    append_bxt(st, index, bwt::ndx(e));
                    set_entry_status(cur, kMwcLemmaVariant);
                    break;
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    stp(cur + mwce::u, MWCEP{});
                    set_entry_status(cur, kMwcMultiVariant);
                    append_bxt(st, index, bwt::ndx(e));
                    break;
                case kMwcLemmaVariant:
                case kMwcMultiVariant:
                    append_bxt(st, index, bwt::ndx(e));
                    break;
                default:
                    SC_error(err::ChainStatusSingleVariant, "EXJMWC -- Invalid MWCE status on Chain");
            }
            bwt::makeAddr(b, o, e);
            break;
        case kBwtMultiVariant:
            switch (m) {
                case kMwcWord:
                    // Keeps the location lists of earlier books.
                    set_entry_status(cur, kMwcLemmaVariant);
                    break;
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    set_entry_status(cur, kMwcMultiVariant);
                    stp(cur + mwce::u, MWCEP{});
                    break;
                case kMwcLemmaVariant:
                case kMwcMultiVariant:
                    break;
                default:
                    SC_error(err::ChainStatusMultipleVariant, "EXJMWC -- Invalid MWCE status on Chain");
            }
            bwt::makeAddr(b, o, e);
            break;
        default:
            SC_error(err::ChainKeptInvalid, "EXJMWC -- 'kept' BWT invalid");
    }
    bwt::set_status(e, kMwcHead >> 8);
}

}  // namespace

void makeAddr(uint16_t b, uint16_t o, MWCEP& ep) {
    ep.offstat = static_cast<uint16_t>((ep.offstat & kStatusMask) | (o & kOffsetMask));
    ep.blk = b;
}

int deltaCode(BuildState& st) {
    ChainMergeState& c = st.chain;
    size_t keep = 0;
    while (c.curWord[keep] != 0 && c.curWord[keep] == c.mwceText[keep]) ++keep;
    const size_t len = std::strlen(reinterpret_cast<const char*>(c.curWord));
    c.deltaText[0] = static_cast<uint8_t>(keep);
    std::memcpy(c.deltaText + 1, c.curWord + keep, len - keep + 1);
    std::memcpy(c.mwceText, c.curWord, len + 1);
    return static_cast<int>(len - keep + 2);
}

// The walk forward from the cursor compares the word with each entry's
// text without rebuilding the texts it passes over: with m the length of
// the prefix the word shares with the cursor's text (whose character at m
// is smaller than the word's), an entry that keeps more than m characters
// of the text before it is smaller than the word too; otherwise the word is
// compared with the entry's own characters.  Only an entry the cursor
// moves to has its text written into mwceText, so the entry at which the
// walk stops (the word's, or the last one below it) is the cursor, text
// included, as if the walk had gone one entry too far and stepped back.
int getChainLink(BuildState& st, uint16_t& b, uint16_t& o) {
    ChainMergeState& c = st.chain;
    ensure_anchors(st);
    auto done = [&](int rc) {
        b = c.cur_addr.blk;
        o = c.cur_addr.offstat;
        prefetch_ahead(st);
        return rc;
    };
    const int cmp = compare_text(c.curWord, c.mwceText);
    // The cursor is the entry this merge placed or found last (or the head,
    // whose text is empty): a word equal to it is a word the book's
    // vocabulary names twice (or an empty one), which a sound book never
    // does.  Taken as found, it would give one entry the book's locations
    // twice and the index a list that cannot be read.
    if (cmp == 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- book vocabulary names a word twice");
    if (cmp < 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- BWT out of synch w/MWC");

    // Jump ahead to the last anchor at or below the word when it lies past
    // the cursor: the walk from there ends at the same entry.
    const std::string_view word_text = text_of(c.curWord);
    const ChainAnchor& anchor = c.anchors[anchor_below(c, word_text)];
    const std::string_view at_anchor = anchor_text(c, anchor);
    if (at_anchor > text_of(c.mwceText)) {
        c.curMWCE = anchor_entry(st, anchor);
        c.cur_addr = anchor.addr;
        std::memcpy(c.mwceText, at_anchor.data(), at_anchor.size());
        c.mwceText[at_anchor.size()] = 0;
        if (at_anchor == word_text) return done(0);
    }

    const uint8_t* word = c.curWord;
    size_t m = 0;
    while (word[m] == c.mwceText[m]) ++m;
    for (;;) {
        const MWCEP next = ldp(c.curMWCE + mwce::nxt);
        if (next.blk == 0) return done(1);  // behind the last entry
        uint8_t* n = entry_at(next);
        const size_t keep = n[mwce::delta_len];
        size_t j = m;
        if (keep <= m) {
            // The entry holds the word's first `keep` characters; compare
            // the rest with its own.
            const uint8_t* rest = n + mwce::text;
            j = keep;
            while (word[j] != 0 && word[j] == rest[j - keep]) ++j;
            const uint8_t mine = word[j];
            const uint8_t its = rest[j - keep];
            if (mine == its) {
                c.curMWCE = n;
                c.cur_addr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
                std::memcpy(c.mwceText, word, j + 1);
                return done(0);
            }
            if (mine < its) return done(1);  // the word goes before this entry
        }
        // The entry is below the word: the cursor moves to it.
        const size_t rest = std::strlen(reinterpret_cast<const char*>(n + mwce::text));
        std::memcpy(c.mwceText + keep, n + mwce::text, rest + 1);
        c.curMWCE = n;
        c.cur_addr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
        m = j;
    }
}

void addMWCE(BuildState& st, uint8_t* wtp, uint8_t status) {
    ChainMergeState& c = st.chain;
    MWCA& a = st.mwca;
    ensure_anchors(st);
    if (a.cur_blk == 0) {
        a.cur_blk = SX_getbuf(kClassRun);
        a.free = 0;
    }
    const int delta_size = deltaCode(st);
    const int size = mwce::fixed + delta_size - 2;
    if (a.free + size > kWorkBufferSize) {
        a.cur_blk = SX_getbuf(kClassRun);
        a.free = 0;
    }
    uint8_t* t = c.curMWCE;
    uint8_t* n = work_area(a.cur_blk) + a.free;
    const MWCEP n_addr{a.free, a.cur_blk};

    // Status, proposed partition and u of the new entry.
    uint16_t ns = 0;
    int proposed = 0;
    WordOccurrences occurrences;
    switch (status) {
        case kBwtWord:
        case kBwtLemma:
        case kBwtLemmaVariant:
            occurrences = occurrences_of(st, wtp);
            proposed = occurrences.part();
            ns = status == kBwtLemmaVariant ? kMwcLemmaVariant : kMwcWord;
            ++a.numlem;
            stp(n + mwce::u, MWCEP{});
            break;
        case kBwtSingleVariant:
        case kBwtMultiVariant:
            proposed = bwt::part(wtp);
            ns = status == kBwtSingleVariant ? kMwcSingleVariant : kMwcMultiVariant;
            stp(n + mwce::u, MWCEP{0, bwt::ndx(wtp)});  // the lemma's table index until pass 2
            break;
        default:
            SC_error(err::ChainUndefinedType, "EXJMWC -- Undefined Type addMWCE()");
    }

    // Link n behind t; each link keeps its holder's status bits.
    const MWCEP t_next = ldp(t + mwce::nxt);
    const uint16_t t_status = t_next.offstat & kStatusMask;
    int successor;
    if (t_next.blk == 0) {
        stp(n + mwce::nxt, MWCEP{ns, 0});
        successor = bki_part;
    } else {
        stp(n + mwce::nxt, MWCEP{static_cast<uint16_t>(ns | (t_next.offstat & kOffsetMask)), t_next.blk});
        successor = entry_at(t_next)[mwce::part];
    }
    stp(t + mwce::nxt, MWCEP{static_cast<uint16_t>(t_status | n_addr.offstat), n_addr.blk});
    const int predecessor = t[mwce::part];

    bwt::makeAddr(n_addr.blk, n_addr.offstat, wtp);

    // Partitions never decrease along the chain.
    int part = proposed;
    if (part < predecessor) part = predecessor;
    if (part > successor) part = successor;
    n[mwce::part] = static_cast<uint8_t>(part);

    c.curMWCE = n;
    c.cur_addr = n_addr;
    if (occurrences.node || occurrences.list) add_word_locations(st, occurrences, n);

    a.free = static_cast<uint16_t>(a.free + size);
    ++a.num;
    n[mwce::delta_len] = c.deltaText[0];
    std::memcpy(n + mwce::text, c.deltaText + 1, static_cast<size_t>(delta_size - 1));
    anchor_inserted(st, text_of(c.mwceText), n_addr);
}

void addtoMXT(BuildState& st, MWCEP lv, MWCEP lm) {
    ChainMergeState& c = st.chain;
    MXTA& x = st.mxta;
    lm.offstat &= kOffsetMask;
    if (x.root.blk == 0) {  // a new list
        c.mxt_pages.clear();
        c.mxt_used = 0;
    }
    reserve_slot(c);
    uint8_t* slot = find_slot(c, mxt_key(lv, lm));
    if (slot_value(slot) != 0) return;  // stored already

    if (x.cur_blk == 0) {
        x.cur_blk = SX_getbuf(kClassRun);
        x.free = 0;
    }
    const MXTP place{x.free, x.cur_blk};
    if (x.root.blk == 0) {
        x.root = place;
    } else {
        stp(work_area(c.mxt_tail.blk) + c.mxt_tail.offstat + mxt::right, place);
    }
    uint8_t* node = work_area(place.blk) + place.offstat;
    stp(node + mxt::lv, lv);
    stp(node + mxt::lm, lm);
    stp(node + mxt::left, MXTP{});
    stp(node + mxt::right, MXTP{});
    c.mxt_tail = place;
    const uint32_t v = (uint32_t{place.blk} << 16) | place.offstat;
    std::memcpy(slot, &v, sizeof v);
    ++c.mxt_used;
    if (x.free + mxt::size >= kWorkBufferSize) {
        x.cur_blk = SX_getbuf(kClassRun);
        x.free = 0;
    } else {
        x.free = static_cast<uint16_t>(x.free + mxt::size);
    }
    ++x.num;
}

void release_chain_lookups(BuildState& st) {
    ChainMergeState& c = st.chain;
    for (uint16_t page : c.mxt_pages) SX_purgebuf(page);
    c.mxt_pages = {};
    c.mxt_used = 0;
    c.anchors = {};
    c.anchor_keys = {};
    c.pending_anchors = {};
    c.anchor_texts = {};
    c.anchored_head = nullptr;
}

int exjmwc(BuildState& st, uint16_t b2, uint32_t bwc, BookWalks& book) {
    ChainMergeState& c = st.chain;
    c.curMWCE = st.mwca.frst;
    c.cur_addr = MWCEP{};
    c.last_anchor = 0;
    c.tableTop = st.pBWT.data();
    c.base2 = b2;
    book.initNWord();
    take_word(c, book.word());
    std::memset(c.mwceText, 0, sizeof c.mwceText);
    std::memset(c.deltaText, 0, sizeof c.deltaText);

    // Pass 1: every entry that takes part finds or gets its chain entry.
    for (uint32_t i = 1; i < bwc; ++i) {
        c.BWTindex = static_cast<uint16_t>(i);
        merge_entry(st, book);
    }
    settle_anchors(st);
    exjmlocx(st);

    // Pass 2: single variants inserted by this book get their lemma's
    // entry address (with its status bits), now that every lemma is placed.
    for (uint32_t i = 1; i < bwc; ++i) {
        uint8_t* e = bwt::at(c.tableTop, static_cast<uint16_t>(i));
        switch (bwt::status(e)) {
            case kMwcSingleVariant >> 8:
                if (bwt::buffer(e) != 0) {
                    uint8_t* n = entry_at(bwt::address(e));
                    const uint16_t lemma = ld16(n + mwce::u + 2);
                    stp(n + mwce::u, bwt::address(bwt::at(c.tableTop, lemma)));
                }
                break;
            case 0x00:
            case kBwtWord:
                SC_error(err::ChainPass2Status, "EXJMWC -- pass 2, invalid 2 byte BWT");
            default:
                break;
        }
    }

    // Pass 3: the relations of the cross table whose two words are placed.
    resetBXT(st);
    while (const uint8_t* slot = getNextBXT(st)) {
        const uint16_t lv = ld16(slot);
        const uint16_t lm = ld16(slot + 2);
        if (lv == 0 && lm == 0) break;
        const uint8_t* ev = bwt::at(c.tableTop, lv);
        const uint8_t* em = bwt::at(c.tableTop, lm);
        if (bwt::buffer(ev) == 0 || bwt::buffer(em) == 0) continue;
        MWCEP av = bwt::address(ev);
        MWCEP am = bwt::address(em);
        av.offstat &= kOffsetMask;
        am.offstat &= kOffsetMask;
        addtoMXT(st, av, am);
    }
    return 0;
}
