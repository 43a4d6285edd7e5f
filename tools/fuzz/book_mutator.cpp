// The book mutator (book_mutator.h).  It reads the structures it damages
// from the bytes alone, every read checked against the block it belongs to:
//
//   file bytes 0-1     frstb; block k (1..pagblks) at (frstb + k - 1) * 4096
//   block 1            header: 20 code_n1, 22 pagblks, 30 spclwds, 32 nspcls,
//                      34 uhf, 36 uhfwrds, 38 hf, 52 chunks, 54 chmax,
//                      56 chcnt, 58 chblk, 60 topics, 62 tpmax, 64 lemtoff,
//                      68-85 date and time (never damaged: the bookshelf's
//                      entry must match them), 86-103 spare
//                      tables at the offsets the header gives: one-byte codes
//                      [word number: 2] x code1, special words [wnum: 2][0]
//                      [type][qtn][flags] x nspcls, the vocabulary root node,
//                      the first segments of the chunk, topic and lemma tables
//   table segment      [count: 2][next block: 2][entries: 2 bytes, lemma
//                      pairs 4]; continuation segments at offset 0 of `next`
//   vocabulary node    [type: 1][-: 1][length: 2][records]; record = short
//                      length, [word number: 2][text length: 1][text][data];
//                      in a type-3 node the data is a child block number
//   text block         [-: 2][used length: 2][chunks]; chunk = short length,
//                      lines; line = short length, word codes (a byte below
//                      code1 is a one-byte code, else two bytes)
//   short length       a byte below 0xF0, or 0xFn and one more byte
#include "fuzz/book_mutator.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <random>

namespace bookmutator {

namespace {

constexpr size_t kBlock = 4096;
constexpr size_t kHeaderSize = 104;

// Header fields a damage may hit: every 2-byte number but the date and time.
constexpr unsigned kFields[] = {22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44,
                                46, 48, 50, 52, 54, 56, 58, 60, 62, 64, 66, 76};
constexpr unsigned kCode1 = 20, kPagblks = 22, kSpclwds = 30, kNspcls = 32, kUhf = 34,
                   kHf = 38, kChunks = 52, kChcnt = 56, kChblk = 58, kTopics = 60,
                   kLemtoff = 64, kDate = 68, kSpare = 86;
constexpr size_t kDateTimeSize = 18;  // curdate, bookcdpg, curtime

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
void put16(uint8_t* p, unsigned v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// Reads within one block of the file.
class Block {
  public:
    Block(const uint8_t* data, size_t at) : base_(data + at), at_(at) {}
    bool has(size_t off, size_t n) const { return off + n <= kBlock; }
    unsigned u8(size_t off) const { return base_[off]; }
    unsigned u16(size_t off) const { return get16(base_ + off); }
    size_t file(size_t off) const { return at_ + off; }

  private:
    const uint8_t* base_;
    size_t at_;
};

// A short length at `off`: its value and the bytes it takes, or false when
// it runs out of the block.
bool short_length(const Block& b, size_t off, unsigned& value, unsigned& width) {
    if (!b.has(off, 1)) return false;
    const unsigned b0 = b.u8(off);
    if (b0 < 0xF0) {
        value = b0;
        width = 1;
        return true;
    }
    if (!b.has(off, 2)) return false;
    value = (b0 - 0xF0) * 256 + b.u8(off + 1);
    width = 2;
    return true;
}

// Calls f(record offset, data offset, data end) for every record of the node
// at `node`; stops at the first record that leaves the node.
template <class F>
void for_each_record(const Block& b, size_t node, F&& f) {
    if (!b.has(node, 4)) return;
    const size_t end = std::min(node + b.u16(node + 2), kBlock);
    size_t p = node + 4;
    while (p < end) {
        unsigned len, width;
        if (!short_length(b, p, len, width) || len < 3) return;
        const size_t rec = p + width, rec_end = rec + len;
        if (rec_end > end) return;
        const size_t data = rec + 3 + b.u8(rec + 2);
        f(p, width, rec, std::min(data, rec_end), rec_end);
        p = rec_end;
    }
}

void node_sites(const Block& b, size_t node, std::vector<Site>& out) {
    if (!b.has(node, 4)) return;
    out.push_back({b.file(node), 1, SiteKind::Byte});
    out.push_back({b.file(node + 2), 2, SiteKind::Length});
    const unsigned type = b.u8(node);
    for_each_record(b, node, [&](size_t p, unsigned width, size_t rec, size_t data, size_t end) {
        out.push_back({b.file(p), static_cast<int>(width), SiteKind::Length});
        out.push_back({b.file(rec), 2, SiteKind::Entry});
        out.push_back({b.file(rec + 2), 1, SiteKind::Length});
        if (rec + 3 < data) out.push_back({b.file(rec + 3), 1, SiteKind::Byte});
        if (data + 2 <= end) {
            out.push_back({b.file(data), type == 3 ? 2 : 1,
                           type == 3 ? SiteKind::Entry : SiteKind::Byte});
        }
    });
}

// A table segment at `off`: count, next, and the entries that are there.
void segment_sites(const Block& b, size_t off, unsigned entry_size, std::vector<Site>& out) {
    if (!b.has(off, 4)) return;
    out.push_back({b.file(off), 2, SiteKind::Entry});
    out.push_back({b.file(off + 2), 2, SiteKind::Entry});
    const unsigned count = b.u16(off);
    for (unsigned i = 0; i < count; ++i) {
        const size_t e = off + 4 + size_t{i} * entry_size;
        if (!b.has(e, entry_size)) break;
        for (unsigned k = 0; k < entry_size; k += 2) out.push_back({b.file(e + k), 2, SiteKind::Entry});
    }
}

void header_sites(const Block& b, unsigned code1, std::vector<Site>& out) {
    for (unsigned f : kFields) out.push_back({b.file(f), 2, SiteKind::Field});
    out.push_back({b.file(kCode1), 1, SiteKind::Byte});
    out.push_back({b.file(16), 1, SiteKind::Byte});  // the version text
    out.push_back({b.file(19), 1, SiteKind::Byte});
    out.push_back({b.file(kSpare), 1, SiteKind::Byte});
    out.push_back({b.file(kSpare + 1), 1, SiteKind::Byte});
    const unsigned uhf = b.u16(kUhf);
    for (unsigned c = 0; c < code1 && b.has(uhf + 2 * c, 2); ++c)
        out.push_back({b.file(uhf + 2 * c), 2, SiteKind::Entry});
    const unsigned spcl = b.u16(kSpclwds), nspcls = b.u16(kNspcls);
    for (unsigned i = 0; i < nspcls && b.has(spcl + 6 * i, 6); ++i) {
        out.push_back({b.file(spcl + 6 * i), 2, SiteKind::Entry});
        out.push_back({b.file(spcl + 6 * i + 3), 1, SiteKind::Byte});
        out.push_back({b.file(spcl + 6 * i + 5), 1, SiteKind::Byte});
    }
    node_sites(b, b.u16(kHf), out);
    segment_sites(b, b.u16(kChunks), 2, out);
    segment_sites(b, b.u16(kTopics), 2, out);
    segment_sites(b, b.u16(kLemtoff), 4, out);
}

void text_sites(const Block& b, unsigned code1, std::vector<Site>& out) {
    out.push_back({b.file(2), 2, SiteKind::Length});
    const size_t used = std::min<size_t>(b.u16(2), kBlock);
    size_t p = 4;
    while (p < used) {
        unsigned chunk_len, width;
        if (!short_length(b, p, chunk_len, width)) return;
        out.push_back({b.file(p), static_cast<int>(width), SiteKind::Length});
        const size_t chunk_end = std::min(p + width + chunk_len, used);
        size_t q = p + width;
        while (q < chunk_end) {
            unsigned line_len, lw;
            if (!short_length(b, q, line_len, lw)) return;
            out.push_back({b.file(q), static_cast<int>(lw), SiteKind::Length});
            const size_t line_end = std::min(q + lw + line_len, chunk_end);
            for (size_t c = q + lw; c < line_end;) {
                const int w = b.u8(c) < code1 || c + 1 >= line_end ? 1 : 2;
                out.push_back({b.file(c), w, SiteKind::Code});
                c += static_cast<size_t>(w);
            }
            q = q + lw + line_len;
        }
        p = p + width + chunk_len;
    }
}

// Marks the continuation blocks of the table whose first segment is at
// `off` of the header block.
void mark_table_chain(const uint8_t* data, BookMap& map, const Block& header, unsigned off) {
    if (!header.has(off, 4)) return;
    unsigned next = header.u16(off + 2);
    while (next >= 2 && next <= map.blocks.size() && map.blocks[next - 1] == BlockKind::Other) {
        map.blocks[next - 1] = BlockKind::Table;
        next = Block(data, map.offset(next)).u16(2);
    }
}

// Marks the blocks under the vocabulary root, following type-3 nodes.
void mark_vocabulary(const uint8_t* data, BookMap& map, const Block& header) {
    std::deque<std::pair<size_t, size_t>> nodes;  // (block offset, node offset)
    nodes.push_back({map.header, header.u16(kHf)});
    while (!nodes.empty()) {
        const Block b(data, nodes.front().first);
        const size_t node = nodes.front().second;
        nodes.pop_front();
        if (!b.has(node, 4) || b.u8(node) != 3) continue;
        for_each_record(b, node, [&](size_t, unsigned, size_t, size_t at, size_t end) {
            if (at + 2 > end) return;
            const unsigned child = b.u16(at);
            if (child < 2 || child > map.blocks.size() || map.blocks[child - 1] != BlockKind::Other)
                return;
            map.blocks[child - 1] = BlockKind::Vocabulary;
            nodes.push_back({map.offset(child), 0});
        });
    }
}

using Rng = std::minstd_rand;

unsigned pick(Rng& rng, unsigned n) { return n ? static_cast<unsigned>(rng() % n) : 0; }

unsigned new_number(Rng& rng, unsigned v, const BookMap& map, uint8_t* data, const std::vector<Site>& all) {
    switch (pick(rng, 10)) {
        case 0: return 0;
        case 1: return 0xFFFF;
        case 2: return v + 1;
        case 3: return v - 1;
        case 4: return v + 2 + pick(rng, 63) - (pick(rng, 2) ? 0 : 2 * (2 + pick(rng, 63)));
        case 5: return pick(rng, 0x10000);
        case 6: return map.pagblks + pick(rng, 2);
        case 7: {  // another number of the same block
            const Site& s = all[pick(rng, static_cast<unsigned>(all.size()))];
            return s.width == 2 ? get16(data + s.at) : data[s.at];
        }
        case 8: return 4095 + pick(rng, 3);
        default: return v ^ (1u << pick(rng, 16));
    }
}

unsigned new_length_byte(Rng& rng, unsigned b) {
    switch (pick(rng, 8)) {
        case 0: return 0;
        case 1: return b + 1;
        case 2: return b - 1;
        case 3: return 0xEF;
        case 4: return 0xF0 | pick(rng, 16);  // now the start of a two-byte length
        case 5: return 0xFF;
        case 6: return b ^ (1u << pick(rng, 8));
        default: return pick(rng, 256);
    }
}

unsigned new_length(Rng& rng, unsigned v) {
    static constexpr unsigned kValues[] = {0, 3, 4, 5, 0xF000, 0xF0FF, 0xFFFF, 4095, 4096, 4097};
    switch (pick(rng, 4)) {
        case 0: return kValues[pick(rng, sizeof kValues / sizeof kValues[0])];
        case 1: return v + 1;
        case 2: return v - 1;
        default: return pick(rng, 0x10000);
    }
}

unsigned new_code(Rng& rng, unsigned v, int width, const BookMap& map) {
    const unsigned first = map.code1 * 256;
    if (width == 1) {
        switch (pick(rng, 3)) {
            case 0: return map.code1 ? pick(rng, map.code1) : 0;
            case 1: return map.code1 + pick(rng, 256 - std::min(map.code1, 255u));  // a two-byte start
            default: return pick(rng, 256);
        }
    }
    switch (pick(rng, 6)) {
        case 0: return v + 1;
        case 1: return v - 1;
        case 2: return first ? first - 1 : 0;  // below the word numbers
        case 3: return first + pick(rng, 0x10000 - first);
        case 4: return 0xFFFF;
        default: return (map.code1 ? pick(rng, map.code1) : 0) << 8 | (v & 0xFF);  // a one-byte code first
    }
}

// Moves the bytes of the block from the site on by n: left (the block's end
// filled with zeros) or right (n random bytes in, the block's end lost).
void shift(Rng& rng, uint8_t* block, size_t off) {
    const size_t n = 1 + pick(rng, 8);
    if (off + n >= kBlock) return;
    if (pick(rng, 2)) {
        std::memmove(block + off, block + off + n, kBlock - off - n);
        std::memset(block + kBlock - n, 0, n);
    } else {
        std::memmove(block + off + n, block + off, kBlock - off - n);
        for (size_t i = 0; i < n; ++i) block[off + i] = static_cast<uint8_t>(rng());
    }
}

void damage(Rng& rng, uint8_t* data, const BookMap& map, unsigned block, const std::vector<Site>& all) {
    uint8_t* b = data + map.offset(block);
    if (all.empty()) {
        const size_t off = block == 1 ? kHeaderSize + pick(rng, kBlock - kHeaderSize) : pick(rng, kBlock);
        b[off] = static_cast<uint8_t>(rng());
        return;
    }
    const Site& s = all[pick(rng, static_cast<unsigned>(all.size()))];
    if (pick(rng, 10) == 0) {
        shift(rng, b, s.at - map.offset(block));
        return;
    }
    uint8_t* p = data + s.at;
    const unsigned v = s.width == 2 ? get16(p) : p[0];
    unsigned nv = 0;
    switch (s.kind) {
        case SiteKind::Field:
        case SiteKind::Entry:
            nv = new_number(rng, v, map, data, all);
            break;
        case SiteKind::Length:
            nv = s.width == 1 ? new_length_byte(rng, v) : new_length(rng, v);
            break;
        case SiteKind::Code:
            nv = new_code(rng, v, s.width, map);
            break;
        case SiteKind::Byte:
            nv = pick(rng, 2) ? pick(rng, 256) : v ^ (1u << pick(rng, 8));
            break;
    }
    if (s.width == 2) {
        put16(p, nv & 0xFFFF);
    } else {
        p[0] = static_cast<uint8_t>(nv);
    }
}

}  // namespace

BookMap map_book(const uint8_t* data, size_t size) {
    BookMap map;
    if (size < 2) return map;
    map.header = size_t{get16(data)} * kBlock;
    if (map.header + kBlock > size) return map;
    const Block header(data, map.header);
    map.pagblks = header.u16(kPagblks);
    map.code1 = header.u8(kCode1);
    const size_t in_file = (size - map.header) / kBlock;
    const size_t blocks = std::min<size_t>(map.pagblks, in_file);
    if (blocks == 0) return map;
    map.blocks.assign(blocks, BlockKind::Other);
    map.blocks[0] = BlockKind::Header;
    const unsigned chblk = header.u16(kChblk), chcnt = header.u16(kChcnt);
    for (size_t k = std::max(chblk, 2u); k < size_t{chblk} + chcnt && k <= blocks; ++k)
        map.blocks[k - 1] = BlockKind::Text;
    mark_table_chain(data, map, header, header.u16(kChunks));
    mark_table_chain(data, map, header, header.u16(kTopics));
    mark_table_chain(data, map, header, header.u16(kLemtoff));
    mark_vocabulary(data, map, header);
    // Compiled books keep their vocabulary blocks between the header and the
    // text: index nodes that the walk above could not reach are there too.
    for (size_t k = 2; k < chblk && k <= blocks; ++k)
        if (map.blocks[k - 1] == BlockKind::Other) map.blocks[k - 1] = BlockKind::Vocabulary;
    return map;
}

std::vector<Site> sites(const uint8_t* data, size_t size, const BookMap& map, unsigned block) {
    std::vector<Site> out;
    if (block < 1 || block > map.blocks.size() || map.offset(block) + kBlock > size) return out;
    const Block b(data, map.offset(block));
    switch (map.blocks[block - 1]) {
        case BlockKind::Header:
            header_sites(b, map.code1, out);
            break;
        case BlockKind::Vocabulary:
            node_sites(b, 0, out);
            break;
        case BlockKind::Text:
            text_sites(b, map.code1, out);
            break;
        case BlockKind::Table:
            // A continuation segment; lemma pairs are two entries each.
            segment_sites(b, 0, 2, out);
            break;
        case BlockKind::Other:
            break;
    }
    return out;
}

size_t mutate_book(uint8_t* data, size_t size, size_t max_size, unsigned seed, RawMutate raw) {
    Rng rng(seed);
    const BookMap map = map_book(data, size);
    const unsigned choice = pick(rng, 20);
    if (map.blocks.empty() || choice < 3) return raw(data, size, max_size);

    // A kind of block first, so that the few table blocks of a big book are
    // damaged as often as its many text blocks; then a block of that kind.
    std::vector<unsigned> by_kind[5];
    for (unsigned k = 1; k <= map.blocks.size(); ++k)
        by_kind[static_cast<int>(map.blocks[k - 1])].push_back(k);
    std::vector<const std::vector<unsigned>*> kinds;
    for (const auto& v : by_kind)
        if (!v.empty()) kinds.push_back(&v);
    const std::vector<unsigned>& of_kind = *kinds[pick(rng, static_cast<unsigned>(kinds.size()))];
    const unsigned block = of_kind[pick(rng, static_cast<unsigned>(of_kind.size()))];

    if (choice < 6) {
        // Byte-level mutation inside this one block; its size stays.
        uint8_t* b = data + map.offset(block);
        uint8_t copy[kBlock];
        std::memcpy(copy, b, kBlock);
        const size_t n = raw(copy, kBlock, kBlock);
        // The header's date and time stay: the bookshelf names them.
        if (block == 1) std::memcpy(copy + kDate, b + kDate, kDateTimeSize);
        std::memcpy(b, copy, std::min(n, kBlock));
        return size;
    }
    damage(rng, data, map, block, sites(data, size, map, block));
    return size;
}

}  // namespace bookmutator
