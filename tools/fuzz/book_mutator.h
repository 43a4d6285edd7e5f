// The custom mutator of the book fuzz targets: it damages one block of a
// book file (a header field, a length, a table entry, a word code) in place,
// so that damage lands anywhere in a big book instead of mostly in its first
// bytes, and the file keeps the length its header gives.
//
// It reads the book's structure from the bytes, trusting nothing (layout in
// book_mutator.cpp), to tell the blocks apart: the header block, vocabulary
// blocks (found from the root node's child blocks), text blocks (chblk on),
// continuation blocks of the chunk, topic and lemma tables (found along their
// "next" chains), and other blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bookmutator {

enum class BlockKind { Header, Vocabulary, Text, Table, Other };

// What a place in a block holds, which decides how it is damaged.
enum class SiteKind {
    Field,   // a 2-byte header field
    Length,  // a short length (1 or 2 bytes) or a 2-byte node or block length
    Entry,   // a 2-byte table entry, segment count or next block, word number
    Code,    // a word code of a line (1 or 2 bytes)
    Byte,    // any other byte: node type, text, variant entry, spare byte
};

struct Site {
    size_t at = 0;  // offset in the file
    int width = 1;  // 1 or 2 bytes
    SiteKind kind = SiteKind::Byte;
};

// The blocks of a book as the mutator sees them; `blocks` is empty when the
// bytes are no book (too short, or a header out of the file).
struct BookMap {
    size_t header = 0;  // file offset of block 1
    unsigned pagblks = 0;
    unsigned code1 = 0;
    std::vector<BlockKind> blocks;  // entry k - 1: the kind of block k
    size_t offset(unsigned block) const { return header + (block - 1) * size_t{4096}; }
};

BookMap map_book(const uint8_t* data, size_t size);

// The places of block `block` (1-based) that a damage may hit.
std::vector<Site> sites(const uint8_t* data, size_t size, const BookMap& map, unsigned block);

// Byte-level mutation of data[0, size) within max_size bytes (libFuzzer's
// LLVMFuzzerMutate); returns the new size.
using RawMutate = size_t (*)(uint8_t* data, size_t size, size_t max_size);

// One mutation of `data` (size bytes, room for max_size), chosen by `seed`:
// mostly one damage of one block of the book; now and then `raw` over one
// block (the size kept) or over the whole input (which may change the size).
// Input that is no book always goes to `raw`.  Returns the new size.
size_t mutate_book(uint8_t* data, size_t size, size_t max_size, unsigned seed, RawMutate raw);

}  // namespace bookmutator
