// KVTCTFRQ — the catalog vocabulary lists.
//
// Word numbers: the groups in the order of their small-letter forms, each
// group's members in member order (small letters, all capitals, capitalised,
// the others in byte order); the token at position p has the word number
// code1 * 256 + p, code1 = min((64512 - entries) / 256, 240).  The fixed
// tokens 01, 01 4B, 01 6B come first: code1 * 256, + 1, + 2.
//
// Header block (numbers big-endian):
//   128              one-byte-code table: `ultras` entries of 2 bytes, entry
//                    c the word number that code c stands for
//   hf               root node, hf = 128 + 2 * ultras rounded up to 4:
//                      [03][BE: the fill pattern, left][length of the
//                      entries: 2][entries]
//                    entry: [5 + n][word number: 2][n][text: n][block: 2],
//                    one per data block, keyed by the first group placed
//                    there; the node ends by offset 896
//
// When those entries would take the root beyond offset 896, they go into
// index blocks instead, and the root holds the single first entry of the
// first index block, leading to that block.  Index block (one node per
// 4096-byte block, right behind the data blocks):
//   [03][00][used length: 2, these 4 bytes included][entries][zeros]
//   entries as in the root, in block order; every index block but the last
//   ends with the first entry of the next one, leading to that block.  A
//   block is full when an entry with 70 bytes to spare no longer fits; when
//   even the chaining entry would not fit, the block's last entry opens the
//   next block instead.
//
// Data block (one per 4096-byte block, blocks bkiblks + 1 on):
//   [01][00][used length: 2, these 4 bytes included][level-2 records][zeros]
//   level-2 record: [short length][word number: 2][n][text] then at most 10
//                   level-1 records; keyed by its first level-1 record
//   level-1 record: [short length][word number: 2][n][text] then variant
//                   entries; at most 32 groups, keyed by the small-letter
//                   member of its first group
//   variant entries, group by group: for every group after the first its
//   form variant against the group before ([40 + kept bytes] when the
//   previous text is longer than the kept part, then [C0 + added][added
//   bytes]), then the group's case variants: [00] all capitals, [81 00]
//   capitalised, [n][n positions] another member with small letters at
//   those n positions
//   short length: 1 byte up to 239, else 2 bytes F000 + length
#include "catalog/catalog_vocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "catalog/catalog_lookup.h"
#include "catalog/catalog_sort.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/switches.h"
#include "indexfile/block_output.h"
#include "indexfile/index_file.h"
#include "indexfile/short_length.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);
constexpr int kWordsMax = 64512;   // word numbers stay below this
constexpr int kCode1Max = 240;     // one-byte codes at most
constexpr int kUhfOffset = 128;    // the one-byte-code table in the header
constexpr int kL1Groups = 32;      // groups of a level-1 record (v1_limit)
constexpr int kL2Records = 10;     // level-1 records of a level-2 record (v2_limit)

size_t text_len(const uint8_t* t) { return std::strlen(reinterpret_cast<const char*>(t)); }

// The data blocks and the root entries while they are built.
class TreeWriter {
  public:
    TreeWriter(CatalogBuild& st, int first_block) : st_(st), first_block_(first_block) {}

    int fill() const { return fill_; }
    bool block_empty() const { return fill_ == 4; }

    void start_block() {
        blk_ = st_.work2.size();
        cat_resize(st_.work2, blk_ + kBlk, err::CatalogMemory, "CATVHFL");
        fill_ = 4;
    }

    // Type 1, the used length.
    void finish_block() {
        uint8_t* b = block();
        b[0] = 1;
        b[1] = 0;
        SCxPUTI(b + 2, static_cast<uint16_t>(fill_));
    }

    // Drops a block that received nothing.
    void drop_block() { st_.work2.resize(blk_); }

    void put(const uint8_t* p, size_t n) {
        std::memcpy(block() + fill_, p, n);
        fill_ += static_cast<int>(n);
    }

    // Opens a level-2 record: its length's two bytes, then its key.
    void open_l2(const std::vector<uint8_t>& key) {
        vl2len_ = fill_;
        fill_ += 2;
        put(key.data(), key.size());
    }

    // Appends the level-1 record in `word_dat` with its short length.
    void catl1add(const std::vector<uint8_t>& word_dat) {
        uint8_t len[2];
        put(len, static_cast<size_t>(put_short_length(len, static_cast<int>(word_dat.size()))));
        put(word_dat.data(), word_dat.size());
    }

    // Closes the open level-2 record: a length up to 239 takes one byte and
    // the record moves one byte to the front.
    void catl2add() {
        uint8_t* b = block();
        const int len = fill_ - (vl2len_ + 2);
        if (close_short_length(b + vl2len_, len) == 1) {
            --fill_;
            b[fill_] = 0;
        }
    }

    // A root entry for the block being filled, keyed by `key` (word
    // number, text length, text).
    void root_entry(const std::vector<uint8_t>& key) {
        work4_.push_back(static_cast<uint8_t>(key.size() + 2));
        work4_.insert(work4_.end(), key.begin(), key.end());
        const int blockno = first_block_ + st_.vhf_blks;
        work4_.push_back(static_cast<uint8_t>(blockno >> 8));
        work4_.push_back(static_cast<uint8_t>(blockno));
        ++st_.vhf_blks;
    }

    const std::vector<uint8_t>& root() const { return work4_; }

  private:
    uint8_t* block() { return st_.work2.data() + blk_; }

    CatalogBuild& st_;
    int first_block_;
    size_t blk_ = 0;   // offset of the block being filled in work2
    int fill_ = 4;
    int vl2len_ = 0;   // where the open level-2 record's length goes
    std::vector<uint8_t> work4_;
};

// [word number: 2][text length: 1][text]
std::vector<uint8_t> record_key(int32_t wn, const uint8_t* t) {
    const size_t n = text_len(t);
    std::vector<uint8_t> key;
    key.reserve(3 + n);
    key.push_back(static_cast<uint8_t>(wn >> 8));
    key.push_back(static_cast<uint8_t>(wn));
    key.push_back(static_cast<uint8_t>(n));
    key.insert(key.end(), t, t + n);
    return key;
}

// The form variant of `v` against the previous group's small-letter form.
void form_variant(std::vector<uint8_t>& out, const uint8_t* v, const uint8_t* w) {
    size_t keep = 0;
    while (v[keep] != 0 && v[keep] == w[keep]) ++keep;
    if (text_len(w) > keep) out.push_back(static_cast<uint8_t>(0x40 + keep));
    const size_t add = text_len(v) - keep;
    out.push_back(static_cast<uint8_t>(0xC0 + add));
    out.insert(out.end(), v + keep, v + keep + add);
}

// The case variants of the group whose small-letter member is at position
// p of the normalised order.
void case_variants(const CatalogBuild& st, std::vector<uint8_t>& out, int32_t p, uint8_t flags) {
    const uint8_t* low = st.cat_vhfl[st.anptr[p]];
    int32_t at = p + 1;
    if (flags & kGroupAllCaps) {
        out.push_back(0x00);
        ++at;
    }
    if (flags & kGroupCapitalised) {
        out.push_back(0x81);
        out.push_back(0x00);
        ++at;
    }
    const int32_t end = at + (flags & kGroupOthers);
    for (; at < end; ++at) {
        const uint8_t* m = st.cat_vhfl[st.anptr[at]];
        const size_t len = text_len(m);
        if (len <= 1 || cat_bytecmp(m + 1, low + 1) == 0) continue;
        std::vector<uint8_t> small;
        for (size_t i = 0; i < len; ++i) {
            if (st.upper[m[i]] == 0) small.push_back(static_cast<uint8_t>(i));
        }
        if (small.empty()) continue;
        out.push_back(static_cast<uint8_t>(small.size()));
        out.insert(out.end(), small.begin(), small.end());
    }
}

// Puts the root `entries` into index nodes, appended to work2 behind the
// data blocks as blocks `first_ix` on; returns the root's single entry, the
// first entry of the first index block leading to that block.
std::vector<uint8_t> index_blocks(CatalogBuild& st, const std::vector<uint8_t>& entries,
                                  int first_ix) {
    constexpr uint8_t kHead[4] = {3, 0, 0, 0};
    std::vector<std::vector<uint8_t>> nodes(1, std::vector<uint8_t>(kHead, kHead + 4));
    size_t last = 0;  // the last entry of the node being filled
    for (size_t at = 0; at < entries.size(); at += 1 + entries[at]) {
        const size_t size = 1 + entries[at];
        const size_t text = entries[at + 3];
        if (nodes.back().size() + text + 70 > kIndexBlockSize) {
            std::vector<uint8_t> next(kHead, kHead + 4);
            std::vector<uint8_t>& full = nodes.back();
            if (full.size() + size > kIndexBlockSize) {
                // No room for the entry that will chain it to the next node.
                next.insert(next.end(), full.begin() + static_cast<std::ptrdiff_t>(last),
                            full.end());
                full.resize(last);
            }
            nodes.push_back(std::move(next));
        }
        std::vector<uint8_t>& node = nodes.back();
        last = node.size();
        node.insert(node.end(), entries.begin() + static_cast<std::ptrdiff_t>(at),
                    entries.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    const std::vector<uint8_t> first(nodes[0].begin() + 4, nodes[0].begin() + 5 + nodes[0][4]);
    for (size_t k = 0; k < nodes.size(); ++k) {
        std::vector<uint8_t>& node = nodes[k];
        if (k + 1 < nodes.size()) {
            // The next node's first entry, leading to that node.
            const std::vector<uint8_t>& n = nodes[k + 1];
            node.insert(node.end(), n.begin() + 4, n.begin() + 5 + n[4]);
            SCxPUTI(node.data() + node.size() - 2, static_cast<uint16_t>(first_ix + k + 1));
        }
        SCxPUTI(node.data() + 2, static_cast<uint16_t>(node.size()));
        const size_t blk = st.work2.size();
        cat_resize(st.work2, blk + kIndexBlockSize, err::CatalogMemory, "CATVHFL");
        std::memcpy(st.work2.data() + blk, node.data(), node.size());
    }
    st.vhf_ndx = static_cast<int32_t>(nodes.size());
    std::vector<uint8_t> root = first;
    SCxPUTI(root.data() + root.size() - 2, static_cast<uint16_t>(first_ix));
    return root;
}

int32_t group_size(uint8_t flags) {
    return 1 + ((flags & kGroupAllCaps) ? 1 : 0) + ((flags & kGroupCapitalised) ? 1 : 0) +
           (flags & kGroupOthers);
}

}  // namespace

void catvhfl(CatalogBuild& st) {
    if (bki_msgs) std::printf("\nCATVHFL: Building Catalog BOOK vocabularies\n\n");
    const int32_t n = st.cat_wrds;
    const uint8_t* const* v = st.cat_vhfl.data();

    std::vector<uint16_t> freqptr;
    std::vector<uint8_t> normflgs;
    cat_resize(st.anptr, static_cast<size_t>(n), err::CatalogMemory, "CATREAD");
    cat_resize(freqptr, static_cast<size_t>(n), err::CatalogMemory, "CATREAD");
    cat_resize(st.wordnum, static_cast<size_t>(n), err::CatalogMemory, "CATREAD");
    cat_resize(normflgs, static_cast<size_t>(n), err::CatalogMemory, "CATREAD");
    cat_resize(st.work2, kIndexBlockSize, err::CatalogMemory, "CATVHFL");
    std::memcpy(st.work2.data(), st.bki.header, kIndexBlockSize);

    catsortn(st, v, n, st.anptr.data(), normflgs.data());
    catsortf(st.wordcnt.data(), n, freqptr.data());
    for (int32_t p = 0; p < n; ++p) st.wordnum[st.anptr[p]] = p;

    uint8_t* h = cat_header(st);
    SCxPUTI(h + sx1s::modlvl, 7);
    std::memcpy(h + sx1s::curdate, st.bki.cdate, 8);
    std::memcpy(h + sx1s::curtime, st.bki.ctime, 8);
    const uint8_t version[4] = {0xF1, 0x4B, 0xF2, 0x40};
    std::memcpy(h + sx1s::relver, version, 4);
    SCxPUTI(h + sx1s::bkicdpg, 500);
    st.uhfl_max = std::min((kWordsMax - n) / 256, kCode1Max);
    st.max_uhfs = st.uhfl_max * 256;
    h[sx1s::code_n1] = static_cast<uint8_t>(st.uhfl_max);

    // One-byte codes for the most frequent tokens.
    st.ultras = std::min(st.uhfl_max, n);
    st.cat_uhfl.assign(static_cast<size_t>(st.ultras), nullptr);
    for (int32_t c = 0; c < st.ultras; ++c) st.cat_uhfl[c] = v[freqptr[c]];
    catsortu(st.cat_uhfl.data(), st.ultras);
    SCxPUTI(h + sx1s::uhfwrds, static_cast<uint16_t>(st.ultras));
    SCxPUTI(h + sx1s::uhf, kUhfOffset);
    for (int32_t c = 0; c < st.ultras; ++c) {
        const int32_t wn = st.max_uhfs + st.wordnum[catscan(st, st.cat_uhfl[c])];
        SCxPUTI(h + kUhfOffset + 2 * c, static_cast<uint16_t>(wn));
    }
    freqptr = {};
    const int hf = (kUhfOffset + 2 * st.ultras + 3) & ~3;
    SCxPUTI(h + sx1s::hf, static_cast<uint16_t>(hf));

    std::vector<int32_t> group_at;  // first position of every group
    for (int32_t p = 0; p < n; p += group_size(normflgs[p])) group_at.push_back(p);
    st.groups = static_cast<int32_t>(group_at.size());
    const int first_block = st.bki.blocks() + 1;
    SCxPUTI(h + sx1s::hfblk, static_cast<uint16_t>(first_block));
    SCxPUTI(h + sx1s::hfwrds, static_cast<uint16_t>(n));
    SCxPUTI(h + sx1s::hfnorm, static_cast<uint16_t>(st.groups));

    TreeWriter tree(st, first_block);
    tree.start_block();
    bool l2_open = false;
    int l2_records = 0;
    bool l1_open = false;
    int l1_groups = 0;
    size_t l1_first = 0;      // the first group of the open level-1 record
    size_t block_first = 0;   // the first group placed in the current block
    bool block_fresh = true;  // no group placed in the current block yet
    std::vector<uint8_t> word_dat;
    const uint8_t* prev = nullptr;

    for (size_t g = 0; g < group_at.size();) {
        const int32_t p = group_at[g];
        const int32_t wn = st.max_uhfs + p;
        const uint8_t* t = v[st.anptr[p]];
        const int tl = static_cast<int>(text_len(t));
        const std::vector<uint8_t> key = record_key(wn, t);

        if (!l2_open) {
            // Every level-1 record lies inside a level-2 record: a block too
            // full to open one is finished here.
            if (tree.fill() + 2 * tl + 7 >= kBlk && !tree.block_empty()) {
                tree.finish_block();
                tree.start_block();
                block_fresh = true;
            }
            tree.open_l2(key);
            l2_open = true;
            l2_records = 0;
        }
        if (!l1_open) {
            word_dat = key;
            l1_first = g;
            l1_groups = 0;
            ++l2_records;
            prev = t;
            l1_open = true;
        }
        if (block_fresh) {
            tree.root_entry(key);
            block_first = g;
            block_fresh = false;
        }
        if (l1_groups > 0) {
            form_variant(word_dat, t, prev);
            prev = t;
        }
        ++l1_groups;
        case_variants(st, word_dat, p, normflgs[p]);

        if (tree.fill() + static_cast<int>(word_dat.size()) + 1 >= kBlk) {
            // The level-1 record moves whole to the next block; one that
            // does not fit even an empty block can go nowhere.
            if (block_first == l1_first) SC_error(err::CatalogVocabulary, "CATVHFL");
            if (l2_open) tree.catl2add();
            tree.finish_block();
            tree.start_block();
            block_fresh = true;
            l2_open = false;
            l1_open = false;
            g = l1_first;
            continue;
        }
        if (l1_groups == kL1Groups) {
            tree.catl1add(word_dat);
            l1_open = false;
            if (l2_records == kL2Records) {
                tree.catl2add();
                l2_open = false;
            }
        }
        ++g;
    }
    if (l1_open) tree.catl1add(word_dat);
    if (l2_open) tree.catl2add();
    if (tree.block_empty()) {
        tree.drop_block();
    } else {
        tree.finish_block();
    }

    // The root node, in the header copy (looked up again: work2 grows with
    // the blocks).
    std::vector<uint8_t> root = tree.root();
    if (hf + 4 + static_cast<int>(root.size()) > kIndexCatalogRootEnd) {
        root = index_blocks(st, root, first_block + st.vhf_blks);
    }
    h = cat_header(st);
    h[hf] = 3;
    SCxPUTI(h + hf + 2, static_cast<uint16_t>(root.size()));
    std::memcpy(h + hf + 4, root.data(), root.size());
    SCxPUTI(h + sx1s::chunks, static_cast<uint16_t>(st.bki.hfree));
}
