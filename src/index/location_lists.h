// KVTBIMLC — location lists: each word's occurrences in a book, encoded
// into its merge part's SM store.
//
// Records kept in work storage (host byte order, ld16/st16 of
// word_records.h):
//
// Location record, appended to the SM store of the word's part, whose
// blocks 1, 2, ... form one continuous byte stream (a record, a header or an
// item may straddle two blocks; a block is filled to its last byte):
//   the encoded location list of one book (len bytes), then its header MLOC
//   0  prv   MLOCP   (offset u16, blk u16) the word's previous header, (0, 0) none
//   4  book  i16     book number
//   6  len   VARINT  1-3 bytes
// The word's chain entry holds in u.mloc the position of its newest header;
// a header that starts right behind a full block is recorded at offset 4096
// of that block.
//
// Encoded location list, book-wide sentence numbers s1 < s2 < ... as deltas
// d1 = s1 - 1, dk = sk - s(k-1) - 1, a sequence of items told apart by
// their first byte b:
//   0x00-0x7F  1 byte    delta b
//   0x80-0xBF  2 bytes   delta ((b & 0x3F) << 8) + next byte
//   0xC0-0xDF  3 bytes   delta ((b & 0x3F) << 16) + next two bytes
//   0xE0-0xFF  (b & 0x1F) + 2 bytes: a bitmask group; bit i of the group is
//              bit 7 - i % 8 of byte i / 8; with p the occurrence before the
//              group, each set bit i (i >= 8) is an occurrence at p + i - 7
//
// Reversal stack: a chain of class-5 work buffers
//   0  prev   u16    previous stack buffer, 0 for the root
//   2  next   u16    next stack buffer, 0 none yet
//   4  slots  1364 x 3 bytes; slot 1 is a dummy, slots 2-1364 hold the
//             first 3 bytes of a BLOCE's sent_delta
#pragma once

#include <cstdint>
#include <vector>

struct BuildState;

// Working state kept in the BuildState between calls.
struct LocationListState {
    // The part whose stream is being written, and its working copy of MPT.
    long curMLOCpart = -1;
    uint8_t* pMLOCbuf = nullptr;
    uint16_t MLOCoffset = 0;
    uint16_t MLOCblk = 0;
    // Set until the first word of a book has taken the book's totals.
    bool initState = true;
    uint32_t bttl_TotSents = 0;
    uint32_t si_TotSents = 0;
    uint32_t st_TotSents = 0;
    uint32_t txt_TotSents = 0;
    // Reversal stack: its root buffer (0 before the book's first word), the
    // buffer holding the top slot and the top slot's number in it.
    uint16_t rootRbf = 0;
    uint16_t cur_rbf = 0;
    uint8_t* cur_area = nullptr;  // the area of cur_rbf
    uint16_t top_slot = 0;
    // The bitmask group being built.
    uint16_t bBitIndex = 0;
    uint16_t bLastBit = 0;
    uint16_t bQTail = 0;
    uint16_t bByteLength = 0;
    uint8_t bRunQ[256] = {};
    uint8_t bBitmask[33] = {};
    // Bytes of the list being written, and where they go when not to the
    // part's stream (encode_locations).
    uint32_t MLOClen = 0;
    std::vector<uint8_t>* sink = nullptr;
    // What the lists so far take in the index's cross-reference records:
    // the bytes of the record stream (a book mask per word, then per list
    // its length and its bytes) and the words with a record.
    uint64_t xref_bytes = 0;
    uint32_t xref_words = 0;
};

// Appends the current book's location record to the word whose chain entry
// is at `pMWCE` (its part and u.mloc are read, u.mloc is updated), from the
// word's occurrence node `pBLAB`.
void exjmloc(BuildState& st, const uint8_t* pBLAB, uint8_t* pMWCE);
// End of a book's batch of location lists.
void exjmlocx(BuildState& st);

// The two halves of exjmloc for a book read ahead (book_pipeline.h): the
// reader encodes the word's list from its occurrence node into `out`, the
// book's totals taken from the book table entry of bki_cur_book; the build
// appends such a list of `len` bytes to the word's part and writes its
// record header, as exjmloc does.
void encode_locations(BuildState& st, const uint8_t* pBLAB, std::vector<uint8_t>& out);
void add_locations(BuildState& st, const uint8_t* list, uint32_t len, uint8_t* pMWCE);

// Slots of one reversal stack buffer (the dummy slot 1 included).
inline constexpr uint16_t kStackSlots = 1364;
