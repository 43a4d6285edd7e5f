// KVTBIMWC — the merged word chain of all books and its lemma relation
// list (MXT).
//
// Records kept in work storage (layouts in word_records.h):
//   MWCE  a chain entry, in class-1 buffers, entries in insertion order; a
//         new buffer when the next entry would pass the end (offsets stay
//         below 4096).  The chain runs through nxt in increasing byte order
//         of the texts, from the head entry mwca.frst; each text is stored
//         front-coded against the entry before it in the chain.
//   MXT   a lemma relation node (16 bytes, 256 to a class-1 buffer), linked
//         through `right` in insertion order from mxta.root, `left` (0, 0).
//         lv and lm are chain entry addresses without status bits; no pair
//         is stored twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "index/word_records.h"

struct BuildState;
class BookWalks;

// A chain entry that the look-up can jump to: its address ((0, 0) for the
// head), its text (a piece of ChainMergeState::anchor_texts, its first 8
// characters also in `key`, most significant first, zero-filled) and the
// number of entries between it and the next anchor.
struct ChainAnchor {
    uint64_t key = 0;
    MWCEP addr;
    uint32_t text = 0;
    uint16_t length = 0;
    uint16_t span = 0;
};

// Working state kept in the BuildState between calls.
struct ChainMergeState {
    // The chain cursor: the entry matched or inserted last, its address
    // ((0, 0) for the head) and its text.
    uint8_t* curMWCE = nullptr;
    MWCEP cur_addr;
    uint8_t mwceText[65] = {};
    // The front-coded form of the word being inserted: delta_len, the
    // remaining characters, a zero byte.
    uint8_t deltaText[66] = {};
    // The current vocabulary word, zero-terminated.
    uint8_t curWord[65] = {};
    uint8_t* tableTop = nullptr;
    uint16_t base2 = 0;
    uint16_t BWTindex = 0;
    // Look-up beside the MXT: a hash table of the places of its nodes, in
    // class-1 work buffers (`mxt_pages`, `mxt_used` nodes entered), and the
    // node last appended, so that adding a pair neither scans the list for
    // a duplicate nor walks it to its end.
    std::vector<uint16_t> mxt_pages;
    uint32_t mxt_used = 0;
    MXTP mxt_tail;
    // Look-up beside the chain: about every 4th entry with its full text,
    // in text order (the head first, under the empty text), so that finding
    // a word's place jumps close to it instead of walking every entry
    // between two words of a book.  An entry a merge inserts is counted in
    // the span of the anchor before it, and a span grown too long is split
    // at the entry inserted; those new anchors wait in `pending_anchors`
    // until the merge's first pass is over (the cursor only moves forward,
    // so the entries a merge inserts, all behind the cursor, are never
    // walked over again in that merge).  The texts of all anchors are
    // pieces of `anchor_texts`.  `anchored_entries` is the chain length the
    // anchors describe; `last_anchor` the anchor the last look-up found,
    // where the search for the next, greater word starts; `pending_region`
    // the anchor in whose span the newest pending anchor lies.
    // `anchor_span` is the usual number of entries between two anchors;
    // `anchors_full` is set when the table is full (a fixed number of
    // anchors, spread wider over a longer chain).
    std::vector<ChainAnchor> anchors;
    std::vector<uint64_t> anchor_keys;  // the keys of `anchors`, for the search
    std::vector<ChainAnchor> pending_anchors;
    uint16_t anchor_span = 3;
    bool anchors_full = false;
    std::string anchor_texts;
    const uint8_t* anchored_head = nullptr;
    uint32_t anchored_entries = 0;
    size_t last_anchor = 0;
    size_t pending_region = SIZE_MAX;
};

// Merges the book word table of the book just extracted (`bwc` table
// indexes, base `b2`) into the chain, walking the vocabulary of `book`.
int exjmwc(BuildState& st, uint16_t b2, uint32_t bwc, BookWalks& book);

// Gives back the look-ups beside the chain and the MXT once no book is
// merged any more.
void release_chain_lookups(BuildState& st);

// Looks the current word up from the cursor on.  0: found, the cursor is
// its entry at (b, o); 1: not in the chain, the cursor is the entry after
// which it belongs.
int getChainLink(BuildState& st, uint16_t& b, uint16_t& o);
// Inserts the current word after the cursor for table entry `wtp` of table
// status `status`.
void addMWCE(BuildState& st, uint8_t* wtp, uint8_t status);
// Adds a lemma relation pair unless it is stored already.
void addtoMXT(BuildState& st, MWCEP lv, MWCEP lm);
// Front-codes the current word against the cursor's text into deltaText;
// returns its size (remaining characters + 2).
int deltaCode(BuildState& st);
// Sets `ep` to buffer `b`, offset `o`, keeping its status bits.
void makeAddr(uint16_t b, uint16_t o, MWCEP& ep);
