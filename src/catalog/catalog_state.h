// KVTGLOBL — the state of one catalog book build: the catalog source reader,
// the catalog vocabulary and what the vocabulary lists hand to the text
// writer.  exjcat creates one and passes it to every routine; nothing of it
// outlives the build, so several builds can run in one process.
//
// Vocabulary: `cat_vhfl` holds the distinct tokens of the catalog source,
// each at most 63 bytes and a terminating zero byte, in string chunks of
// 16384 bytes; `wordcnt` their occurrences.  Entries 0, 1 and 2 are the
// fixed tokens of text layout: 01 (two tokens joined without a blank),
// 01 4B (a period after a token) and 01 6B (a comma after a token).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_exit.h"
#include "platform/file_io.h"

struct IndexFile;

inline constexpr int32_t kVhflMax = 61440;     // vocabulary entries at most
inline constexpr int32_t kMaxRecs = 500000;    // source records that count
inline constexpr int kTokenMax = 63;           // bytes of a token at most
inline constexpr int kRecordMax = 257;         // a record: 256 bytes and the new line
inline constexpr size_t kLineBuf = 272;        // record buffer, room to look ahead
inline constexpr size_t kXbufSize = 8192;      // transfer buffer of the source reader
inline constexpr size_t kStringChunk = 16384;  // a string chunk of the vocabulary
inline constexpr int32_t kSortEvery = 150;     // additions between two sorts

inline constexpr uint8_t kEndMarker = 0x25;  // replaces a record's new line
inline constexpr uint8_t kBlank = 0x40;
inline constexpr uint8_t kPeriod = 0x4B;
inline constexpr uint8_t kComma = 0x6B;
inline constexpr uint8_t kJoin = 0x01;       // first byte of the fixed tokens

// Indices of the fixed tokens in the vocabulary.
inline constexpr int32_t kJoinMark = 0;
inline constexpr int32_t kJoinedPeriod = 1;
inline constexpr int32_t kJoinedComma = 2;

// A work file or the catalog source, closed when it goes (never removed).
using CatFile = platform::OwnedFile;

struct CatalogBuild {
    explicit CatalogBuild(IndexFile& index) : bki(index) {}
    CatalogBuild(const CatalogBuild&) = delete;
    CatalogBuild& operator=(const CatalogBuild&) = delete;

    IndexFile& bki;       // the index being written (BKNDX, bki_header)
    std::string BKS_SRC;  // the catalog source file name

    // Tables built by exjcat from chartype and upcase.
    uint8_t alpha[256] = {};     // 2 for letters
    uint8_t alphanum[256] = {};  // 2 for letters, 4 for digits
    uint8_t digit[256] = {};     // 4 for digits
    uint8_t upper[256] = {};     // 8 for 01-FF where upcase keeps the byte
    const uint8_t* tr = nullptr;  // input filter of the index code page

    // Source reader.
    CatFile SOURCE;
    std::unique_ptr<uint8_t[]> xbuf_st;  // transfer buffer, kept once made
    size_t xpos = 0;                     // next byte of the transfer buffer
    size_t xlen = 0;                     // bytes in the transfer buffer
    size_t xread = kXbufSize;            // bytes the last read returned
    uint8_t line[kLineBuf] = {};         // the current record
    int line_len = 0;                    // its bytes, the new line included
    bool line_ended = false;             // it ended with a new line
    uint8_t inwdcopy[kTokenMax + 1] = {};  // the token catnext cut
    uint8_t wordcopy[kTokenMax + 1] = {};  // its small-letter copy

    // Vocabulary.
    std::vector<const uint8_t*> cat_vhfl;
    std::vector<int32_t> wordcnt;
    int32_t cat_wrds = 0;   // entries
    int32_t VHF_core = 3;   // entries as well; the capacity test uses it
    int32_t sorted = 0;     // leading entries in byte order
    int32_t newwords = 0;   // entries added since the last sort
    int32_t non_sp = 0;     // entries whose token did not begin with a blank
    int32_t records = 0;    // source records read
    // The entries from `sorted` on by their text, so that the search of the
    // unsorted tail takes one look.
    std::unordered_map<std::string_view, int32_t> tail;
    std::vector<std::unique_ptr<uint8_t[]>> vocab_chunks;  // first, then cat_blk
    uint8_t* vocab = nullptr;     // write position in the current chunk
    uint8_t* vocab_st = nullptr;  // start of the current chunk

    // Left by the vocabulary lists for the text writer.
    std::vector<uint16_t> anptr;         // normalised order: cat_vhfl index at position p
    std::vector<int32_t> wordnum;        // cat_vhfl index -> normalised position
    int32_t uhfl_max = 0;                // code1
    int32_t max_uhfs = 0;                // code1 * 256, the first word number
    std::vector<const uint8_t*> cat_uhfl;  // tokens with one-byte codes, byte order
    int32_t ultras = 0;                  // number of one-byte codes
    int32_t vhf_blks = 0;                // vocabulary data blocks
    int32_t vhf_ndx = 0;                 // vocabulary index blocks, right behind them
    int32_t groups = 0;                  // word groups (normal forms)
    std::vector<uint8_t> work2;          // header copy, the data blocks, the index blocks
};

// Resizes `v` to `n` elements (new ones zero); no memory ends the run with
// `code` and `rtn`, as the builder's own allocations do.
template <class V>
void cat_resize(V& v, size_t n, int32_t code, const char* rtn) {
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        SC_error(code, rtn);
    }
}

// The header copy at the front of work2.
inline uint8_t* cat_header(CatalogBuild& st) { return st.work2.data(); }
