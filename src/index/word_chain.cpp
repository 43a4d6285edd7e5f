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
#include "index/book_words.h"
#include "index/build_state.h"
#include "index/location_lists.h"
#include "storage/work_storage.h"

namespace {

uint16_t entryStatus(const uint8_t* e) {
    return ld16(e + mwce::nxt) & kStatusMask;
}

void setEntryStatus(uint8_t* e, uint16_t m) {
    st16(e + mwce::nxt, static_cast<uint16_t>((ld16(e + mwce::nxt) & kOffsetMask) | m));
}

// The occurrence node a table entry names in its node view.
const uint8_t* nodeOf(const uint8_t* e) {
    return work_area(bwt::buffer(e)) + blab::size * bwt::nodeIndex(e);
}

uint64_t mxtKey(MWCEP lv, MWCEP lm) {
    return (uint64_t{lv.offstat} << 48) | (uint64_t{lv.blk} << 32) | (uint64_t{lm.offstat} << 16) | lm.blk;
}

// ---- Look-up beside the MXT ----
//
// An open-addressed table in class-1 work buffers: slot i is the 4 bytes at
// 4 * (i % 1024) of page i / 1024, the place of an MXT node (its buffer in
// the high half, its offset in the low half; 0 an empty slot).  It grows to
// twice its slots before it is 70 percent full.

constexpr uint32_t kSlotsPerPage = kWorkBufferSize / 4;

uint8_t* slotAt(const ChainMergeState& c, uint32_t i) {
    return work_area(c.mxtPages[i / kSlotsPerPage]) + 4 * (i % kSlotsPerPage);
}

uint32_t slotValue(const uint8_t* slot) {
    uint32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

uint64_t nodeKey(uint32_t place) {
    const uint8_t* n = work_area(static_cast<uint16_t>(place >> 16)) + (place & 0xFFFF);
    return mxtKey(ldp(n + mxt::lv), ldp(n + mxt::lm));
}

uint32_t slotOfKey(const ChainMergeState& c, uint64_t key) {
    const uint32_t slots = static_cast<uint32_t>(c.mxtPages.size()) * kSlotsPerPage;
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15u) >> 32) & (slots - 1);
}

// The slot holding the node of `key`, or the empty slot where it goes.
uint8_t* findSlot(const ChainMergeState& c, uint64_t key) {
    const uint32_t mask = static_cast<uint32_t>(c.mxtPages.size()) * kSlotsPerPage - 1;
    for (uint32_t i = slotOfKey(c, key);; i = (i + 1) & mask) {
        uint8_t* slot = slotAt(c, i);
        const uint32_t v = slotValue(slot);
        if (v == 0 || nodeKey(v) == key) return slot;
    }
}

// Makes room for one more node: a table twice as large, every node entered
// anew, the old pages given back.
void reserveSlot(ChainMergeState& c) {
    const size_t slots = c.mxtPages.size() * kSlotsPerPage;
    if (10 * (size_t{c.mxtUsed} + 1) <= 7 * slots) return;
    std::vector<uint16_t> old = std::move(c.mxtPages);
    c.mxtPages.clear();
    const size_t pages = old.empty() ? 1 : 2 * old.size();
    for (size_t k = 0; k < pages; ++k) c.mxtPages.push_back(SX_getbuf(kClassRun));
    for (uint16_t page : old) {
        for (uint32_t k = 0; k < kSlotsPerPage; ++k) {
            const uint32_t v = slotValue(work_area(page) + 4 * k);
            if (v != 0) std::memcpy(findSlot(c, nodeKey(v)), &v, sizeof v);
        }
    }
    for (uint16_t page : old) SX_purgebuf(page);
}

// Makes the current vocabulary word the zero-terminated curWord.
void takeWord(ChainMergeState& c, const uint8_t* word) {
    unsigned len = word[0];
    if (len > 63) len = 63;
    std::memcpy(c.curWord, word + 1, len);
    c.curWord[len] = 0;
}

int compareText(const uint8_t* a, const uint8_t* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

std::string_view textOf(const uint8_t* zeroTerminated) {
    return std::string_view(reinterpret_cast<const char*>(zeroTerminated));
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
uint8_t* stepText(const uint8_t* e, std::string& text, MWCEP& addr) {
    const MWCEP next = ldp(e + mwce::nxt);
    if (next.blk == 0) return nullptr;
    uint8_t* n = entry_at(next);
    text.resize(n[mwce::delta_len]);
    text += reinterpret_cast<const char*>(n + mwce::text);
    addr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
    return n;
}

std::string_view anchorText(const ChainMergeState& c, const ChainAnchor& a) {
    return std::string_view(c.anchorTexts).substr(a.text, a.length);
}

// The first 8 characters of a text as a number that orders as the texts
// do (texts hold no zero byte, so the zero fill ranks a shorter text first).
uint64_t textKey(std::string_view text) {
    uint64_t key = 0;
    for (size_t k = 0; k < 8; ++k) key = (key << 8) | (k < text.size() ? static_cast<uint8_t>(text[k]) : 0u);
    return key;
}

// Whether the anchor's text is at or below `word` (whose key is `key`).
bool anchorAtOrBelow(const ChainMergeState& c, const ChainAnchor& a, std::string_view word, uint64_t key) {
    if (a.key != key) return a.key < key;
    return anchorText(c, a) <= word;
}

void appendAnchor(std::vector<ChainAnchor>& anchors, std::string& texts, MWCEP addr, std::string_view text) {
    anchors.push_back(ChainAnchor{textKey(text), addr, static_cast<uint32_t>(texts.size()),
                                  static_cast<uint16_t>(text.size()), 0});
    texts.append(text);
}

uint8_t* anchorEntry(BuildState& st, const ChainAnchor& a) {
    return a.addr.blk == 0 ? st.mwca.frst : entry_at(a.addr);
}

// Anchors every `span` + 1 entries from `first` (text `text`, already an
// anchor, the last one of `anchors`) to the end of the chain.
void anchorRegion(std::vector<ChainAnchor>& anchors, std::string& texts, uint8_t* first, std::string text,
                  uint16_t span) {
    MWCEP addr;
    for (uint8_t* e = stepText(first, text, addr); e != nullptr; e = stepText(e, text, addr)) {
        if (anchors.back().span == span) {
            appendAnchor(anchors, texts, addr, text);
        } else {
            ++anchors.back().span;
        }
    }
}

// Builds the anchors from the chain as it stands, spread so that they fill
// at most half of the table.
void resetAnchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    uint32_t span = kAnchorSpan;
    while (span < kMaxSpan / 2 && st.mwca.num / (span + 1) + 1 > kMaxAnchors / 2) span = 2 * span + 1;
    c.anchorSpan = static_cast<uint16_t>(span);
    c.anchorsFull = false;
    c.anchors.clear();
    c.anchorTexts.clear();
    appendAnchor(c.anchors, c.anchorTexts, MWCEP{}, "");
    anchorRegion(c.anchors, c.anchorTexts, st.mwca.frst, std::string(), c.anchorSpan);
    c.anchoredHead = st.mwca.frst;
    c.anchoredEntries = st.mwca.num;
    c.lastAnchor = 0;
    c.pendingAnchors.clear();
    c.pendingRegion = SIZE_MAX;
}

// Before a look-up: anchors for the chain as it stands, spread wider when
// the table filled up.
void ensureAnchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    if (c.anchors.empty() || c.anchorsFull || c.anchoredEntries != st.mwca.num || c.anchoredHead != st.mwca.frst)
        resetAnchors(st);
}

// The last anchor at or below `word`.  A book's words come in increasing
// order and lie close together in the chain, so the search gallops forward
// from the anchor found for the word before.
size_t anchorBelow(ChainMergeState& c, std::string_view word) {
    const size_t n = c.anchors.size();
    size_t lo = c.lastAnchor < n ? c.lastAnchor : 0;
    const uint64_t key = textKey(word);
    if (!anchorAtOrBelow(c, c.anchors[lo], word, key)) lo = 0;  // the head's empty text is below every word
    size_t step = 1;
    size_t hi = lo + 1;
    while (hi < n && anchorAtOrBelow(c, c.anchors[hi], word, key)) {
        lo = hi;
        step *= 2;
        hi = lo + step;
    }
    if (hi > n) hi = n;
    while (hi - lo > 1) {
        const size_t mid = lo + (hi - lo) / 2;
        if (anchorAtOrBelow(c, c.anchors[mid], word, key)) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    c.lastAnchor = lo;
    return lo;
}

// Counts the entry just inserted (address `addr`, text `text`) in the span
// of the anchor before it.  A span grown to more than twice the usual
// length is split at the new entry, which becomes an anchor itself (its
// text and place are at hand; the entries around it are not walked): the
// new anchors of a merge wait in `pendingAnchors`, in text order, as a
// merge inserts its words in increasing order, and the later insertions of
// the same region count in the newest of them.  Spans are estimates once
// split; they only decide where anchors go.  A full table splits nothing
// more: the next look-up rebuilds it, spread wider.
void anchorInserted(BuildState& st, std::string_view text, MWCEP addr) {
    ChainMergeState& c = st.chain;
    const size_t r = anchorBelow(c, text);
    ++c.anchoredEntries;
    ChainAnchor* region = &c.anchors[r];
    if (r == c.pendingRegion && !c.pendingAnchors.empty() && anchorText(c, c.pendingAnchors.back()) < text) {
        region = &c.pendingAnchors.back();
    }
    if (region->span < kMaxSpan) ++region->span;
    if (region->span <= 2 * c.anchorSpan) return;
    if (c.anchors.size() + c.pendingAnchors.size() >= kMaxAnchors) {
        c.anchorsFull = true;
        return;
    }
    const uint16_t half = static_cast<uint16_t>(region->span / 2);
    region->span = half;
    appendAnchor(c.pendingAnchors, c.anchorTexts, addr, text);
    c.pendingAnchors.back().span = half;
    c.pendingRegion = r;
}

// Merges the anchors a merge has added into the sorted anchors.
void settleAnchors(BuildState& st) {
    ChainMergeState& c = st.chain;
    if (c.pendingAnchors.empty()) return;
    auto before = [&](const ChainAnchor& a, const ChainAnchor& b) {
        return a.key != b.key ? a.key < b.key : anchorText(c, a) < anchorText(c, b);
    };
    // Already in order when the insertions came in increasing order, as a
    // merge's do.
    if (!std::is_sorted(c.pendingAnchors.begin(), c.pendingAnchors.end(), before))
        std::sort(c.pendingAnchors.begin(), c.pendingAnchors.end(), before);
    // Merged from the back, in place.
    size_t i = c.anchors.size();
    size_t j = c.pendingAnchors.size();
    size_t k = i + j;
    c.anchors.resize(k);
    while (j > 0) {
        if (i > 0 && before(c.pendingAnchors[j - 1], c.anchors[i - 1])) {
            c.anchors[--k] = c.anchors[--i];
        } else {
            c.anchors[--k] = c.pendingAnchors[--j];
        }
    }
    c.pendingAnchors.clear();
    c.pendingRegion = SIZE_MAX;
    c.lastAnchor = 0;
}

// The next look-up of a merge starts at the entry after the cursor, or at
// the anchor after the last one found: both are fetched while the book's
// next word is made ready.
void prefetchAhead(BuildState& st) {
#if defined(__GNUC__) || defined(__clang__)
    ChainMergeState& c = st.chain;
    const MWCEP next = ldp(c.curMWCE + mwce::nxt);
    if (next.blk != 0) __builtin_prefetch(entry_at(next));
    if (c.lastAnchor + 1 < c.anchors.size()) {
        const MWCEP a = c.anchors[c.lastAnchor + 1].addr;
        if (a.blk != 0) __builtin_prefetch(entry_at(a));
    }
#else
    (void)st;
#endif
}

// Pass 1 for one table entry.
void mergeEntry(BuildState& st, BookWalks& book) {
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
                bwt::setBuffer(e, 0);
                bwt::setStatus(e, kBwtIgnored);
                return;
            }
            break;
        case kBwtSingleVariant:
            if (bwt::buffer(bwt::at(c.tableTop, bwt::ndx(e))) == 0) {  // its lemma does not occur
                bwt::setStatus(e, kBwtIgnored);
                return;
            }
            break;
        case kBwtMultiVariant: {
            bool occurs = false;
            st.words.bxtIndex.forEach(index, [&](uint16_t lm) {
                if (bwt::buffer(bwt::at(c.tableTop, lm)) != 0) occurs = true;
            });
            if (!occurs) {
                bwt::setStatus(e, kBwtIgnored);
                return;
            }
            break;
        }
        default:
            bwt::setStatus(e, kBwtIgnored);
            return;
    }

    // The vocabulary walk to the entry's word.
    while (index > static_cast<uint16_t>(book.nnum() - c.base2)) {
        if (book.NextWord() != 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- BWT out of synch w/MWC");
        takeWord(c, book.word());
    }

    uint16_t b = 0;
    uint16_t o = 0;
    const int rc = getChainLink(st, b, o);
    if (rc == 1) {
        addMWCE(st, e, s);
        switch (s) {
            case kBwtWord:
            case kBwtLemma:
                bwt::setStatus(e, kMwcWord >> 8);
                break;
            case kBwtSingleVariant:
                bwt::setStatus(e, kMwcSingleVariant >> 8);
                break;
            case kBwtMultiVariant:
                bwt::setStatus(e, kMwcMultiVariant >> 8);
                break;
            case kBwtLemmaVariant:
                bwt::setStatus(e, kMwcHead >> 8);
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
    const uint16_t m = entryStatus(cur);
    const MWCEP word{o, b};
    switch (s) {
        case kBwtWord:
        case kBwtLemma:
        case kBwtLemmaVariant: {
            const uint8_t* node = nodeOf(e);
            switch (m) {
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    setEntryStatus(cur, kMwcLemmaVariant);
                    stp(cur + mwce::u, MWCEP{});
                    break;
                case kMwcMultiVariant:
                    setEntryStatus(cur, kMwcLemmaVariant);
                    break;
                case kMwcWord:
                    if (s == kBwtLemmaVariant) setEntryStatus(cur, kMwcLemmaVariant);
                    break;
                case kMwcLemmaVariant:
                    break;
                default:
                    SC_error(err::ChainStatusWord, "EXJMWC -- invalid MWCE status on chain");
            }
            exjmloc(st, node, cur);
            bwt::makeAddr(b, o, e);
            break;
        }
        case kBwtSingleVariant:
            // This book's relation goes to the cross table, for pass 3.
            switch (m) {
                case kMwcWord:
                    appendBXT(st, index, bwt::ndx(e));
                    setEntryStatus(cur, kMwcLemmaVariant);
                    break;
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    stp(cur + mwce::u, MWCEP{});
                    setEntryStatus(cur, kMwcMultiVariant);
                    appendBXT(st, index, bwt::ndx(e));
                    break;
                case kMwcLemmaVariant:
                case kMwcMultiVariant:
                    appendBXT(st, index, bwt::ndx(e));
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
                    setEntryStatus(cur, kMwcLemmaVariant);
                    break;
                case kMwcSingleVariant:
                    addtoMXT(st, word, ldp(cur + mwce::u));
                    setEntryStatus(cur, kMwcMultiVariant);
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
    bwt::setStatus(e, kMwcHead >> 8);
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
    ensureAnchors(st);
    auto done = [&](int rc) {
        b = c.curAddr.blk;
        o = c.curAddr.offstat;
        prefetchAhead(st);
        return rc;
    };
    const int cmp = compareText(c.curWord, c.mwceText);
    // The cursor is the entry this merge placed or found last (or the head,
    // whose text is empty): a word equal to it is a word the book's
    // vocabulary names twice (or an empty one), which a sound book never
    // does.  Taken as found, it would give one entry the book's locations
    // twice and the index a list that cannot be read.
    if (cmp == 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- book vocabulary names a word twice");
    if (cmp < 0) SC_error(err::ChainOutOfSynch, "EXJMWC -- BWT out of synch w/MWC");

    // Jump ahead to the last anchor at or below the word when it lies past
    // the cursor: the walk from there ends at the same entry.
    const std::string_view word_text = textOf(c.curWord);
    const ChainAnchor& anchor = c.anchors[anchorBelow(c, word_text)];
    const std::string_view anchor_text = anchorText(c, anchor);
    if (anchor_text > textOf(c.mwceText)) {
        c.curMWCE = anchorEntry(st, anchor);
        c.curAddr = anchor.addr;
        std::memcpy(c.mwceText, anchor_text.data(), anchor_text.size());
        c.mwceText[anchor_text.size()] = 0;
        if (anchor_text == word_text) return done(0);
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
                c.curAddr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
                std::memcpy(c.mwceText, word, j + 1);
                return done(0);
            }
            if (mine < its) return done(1);  // the word goes before this entry
        }
        // The entry is below the word: the cursor moves to it.
        const size_t rest = std::strlen(reinterpret_cast<const char*>(n + mwce::text));
        std::memcpy(c.mwceText + keep, n + mwce::text, rest + 1);
        c.curMWCE = n;
        c.curAddr = MWCEP{static_cast<uint16_t>(next.offstat & kOffsetMask), next.blk};
        m = j;
    }
}

void addMWCE(BuildState& st, uint8_t* wtp, uint8_t status) {
    ChainMergeState& c = st.chain;
    MWCA& a = st.mwca;
    ensureAnchors(st);
    if (a.cur_blk == 0) {
        a.cur_blk = SX_getbuf(kClassRun);
        a.free = 0;
    }
    const int deltaSize = deltaCode(st);
    const int size = mwce::fixed + deltaSize - 2;
    if (a.free + size > kWorkBufferSize) {
        a.cur_blk = SX_getbuf(kClassRun);
        a.free = 0;
    }
    uint8_t* t = c.curMWCE;
    uint8_t* n = work_area(a.cur_blk) + a.free;
    const MWCEP nAddr{a.free, a.cur_blk};

    // Status, proposed partition and u of the new entry.
    uint16_t ns = 0;
    int proposed = 0;
    const uint8_t* node = nullptr;
    switch (status) {
        case kBwtWord:
        case kBwtLemma:
        case kBwtLemmaVariant:
            node = nodeOf(wtp);
            proposed = node[blab::part];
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
    const MWCEP tNext = ldp(t + mwce::nxt);
    const uint16_t tStatus = tNext.offstat & kStatusMask;
    int successor;
    if (tNext.blk == 0) {
        stp(n + mwce::nxt, MWCEP{ns, 0});
        successor = bki_part;
    } else {
        stp(n + mwce::nxt, MWCEP{static_cast<uint16_t>(ns | (tNext.offstat & kOffsetMask)), tNext.blk});
        successor = entry_at(tNext)[mwce::part];
    }
    stp(t + mwce::nxt, MWCEP{static_cast<uint16_t>(tStatus | nAddr.offstat), nAddr.blk});
    const int predecessor = t[mwce::part];

    bwt::makeAddr(nAddr.blk, nAddr.offstat, wtp);

    // Partitions never decrease along the chain.
    int part = proposed;
    if (part < predecessor) part = predecessor;
    if (part > successor) part = successor;
    n[mwce::part] = static_cast<uint8_t>(part);

    c.curMWCE = n;
    c.curAddr = nAddr;
    if (node != nullptr) exjmloc(st, node, n);

    a.free = static_cast<uint16_t>(a.free + size);
    ++a.num;
    n[mwce::delta_len] = c.deltaText[0];
    std::memcpy(n + mwce::text, c.deltaText + 1, static_cast<size_t>(deltaSize - 1));
    anchorInserted(st, textOf(c.mwceText), nAddr);
}

void addtoMXT(BuildState& st, MWCEP lv, MWCEP lm) {
    ChainMergeState& c = st.chain;
    MXTA& x = st.mxta;
    lm.offstat &= kOffsetMask;
    if (x.root.blk == 0) {  // a new list
        c.mxtPages.clear();
        c.mxtUsed = 0;
    }
    reserveSlot(c);
    uint8_t* slot = findSlot(c, mxtKey(lv, lm));
    if (slotValue(slot) != 0) return;  // stored already

    if (x.cur_blk == 0) {
        x.cur_blk = SX_getbuf(kClassRun);
        x.free = 0;
    }
    const MXTP place{x.free, x.cur_blk};
    if (x.root.blk == 0) {
        x.root = place;
    } else {
        stp(work_area(c.mxtTail.blk) + c.mxtTail.offstat + mxt::right, place);
    }
    uint8_t* node = work_area(place.blk) + place.offstat;
    stp(node + mxt::lv, lv);
    stp(node + mxt::lm, lm);
    stp(node + mxt::left, MXTP{});
    stp(node + mxt::right, MXTP{});
    c.mxtTail = place;
    const uint32_t v = (uint32_t{place.blk} << 16) | place.offstat;
    std::memcpy(slot, &v, sizeof v);
    ++c.mxtUsed;
    if (x.free + mxt::size >= kWorkBufferSize) {
        x.cur_blk = SX_getbuf(kClassRun);
        x.free = 0;
    } else {
        x.free = static_cast<uint16_t>(x.free + mxt::size);
    }
    ++x.num;
}

void releaseChainLookups(BuildState& st) {
    ChainMergeState& c = st.chain;
    for (uint16_t page : c.mxtPages) SX_purgebuf(page);
    c.mxtPages = {};
    c.mxtUsed = 0;
    c.anchors = {};
    c.pendingAnchors = {};
    c.anchorTexts = {};
    c.anchoredHead = nullptr;
}

int exjmwc(BuildState& st, uint16_t b2, uint32_t bwc, BookWalks& book) {
    ChainMergeState& c = st.chain;
    c.curMWCE = st.mwca.frst;
    c.curAddr = MWCEP{};
    c.lastAnchor = 0;
    c.tableTop = st.pBWT.data();
    c.base2 = b2;
    book.initNWord();
    takeWord(c, book.word());
    std::memset(c.mwceText, 0, sizeof c.mwceText);
    std::memset(c.deltaText, 0, sizeof c.deltaText);

    // Pass 1: every entry that takes part finds or gets its chain entry.
    for (uint32_t i = 1; i < bwc; ++i) {
        c.BWTindex = static_cast<uint16_t>(i);
        mergeEntry(st, book);
    }
    settleAnchors(st);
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
