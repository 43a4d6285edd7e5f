// Test fixture: a build state whose merged word chain,
// lemma pairs and location records are placed directly in work storage, in
// the layouts the chain builder and the location list encoder leave them,
// and an index file with its provisional header block; plus readers of the
// index sections the word phases write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_order.h"
#include "core/switches.h"
#include "index/build_state.h"
#include "indexfile/varint.h"
#include "storage/work_storage.h"
#include "support/test_support.h"

namespace wordstore {

inline uint16_t be16(const uint8_t* p) { return SCxGETI(p); }
inline uint32_t be24(const uint8_t* p) { return SCxGET3(p); }
inline uint32_t be32(const uint8_t* p) { return SCxGETL(p); }

struct Options {
    int parts = 1;          // merge parts (PART=)
    long buffers = 4000;    // work storage buffers
    int books = 1;          // books of the index
    int extra_blocks = 0;   // blocks already in the index before the word phases
};

// Creates the index file `name` with its provisional header block (and
// `extra_blocks` filler blocks behind it), as the index initialisation
// leaves it for the word phases; `wq` is the work directory.
inline void open_index(BuildState& s, const std::string& name, const std::string& wq, int extra_blocks = 0) {
    s.bki.work_qual = wq;
    s.bki.name = name;
    s.bki.file = std::fopen(name.c_str(), "w+b");
    uint8_t* h = s.bki.header;
    std::memset(h, 0, sx1s::size);
    for (int i = sx1s::size; i < 4096; i += 4) {
        h[i] = 0xBA, h[i + 1] = 0xBE, h[i + 2] = 0xFA, h[i + 3] = 0xCE;
    }
    s.bki.hfree = sx1s::size;
    s.bki.hsave = 40;
    s.bki.set_blocks(static_cast<uint16_t>(1 + extra_blocks));
    std::fwrite(h, 1, 4096, s.bki.file);
    std::vector<uint8_t> filler(4096, 0xEE);
    for (int i = 0; i < extra_blocks; ++i) std::fwrite(filler.data(), 1, 4096, s.bki.file);
}

// The index: block 1 is the header block in memory, the rest the file.
inline std::vector<std::string> index_blocks(BuildState& s) {
    std::fflush(s.bki.file);
    const std::string all = testsupport::read_file(s.bki.name);
    std::vector<std::string> out(1);
    out.push_back(std::string(reinterpret_cast<const char*>(s.bki.header), 4096));
    for (size_t at = 4096; at + 4096 <= all.size(); at += 4096) out.push_back(all.substr(at, 4096));
    EXPECT_EQ(all.size() % 4096, 0u);
    return out;
}

class WordStore {
  public:
    explicit WordStore(const Options& o = {}) : st_(std::make_unique<BuildState>()) {
        testsupport::reset_run_state();
        bki_part = o.parts;
        wq_ = dir_.path() + "/";
        SX_sopen(o.parts, o.buffers * 4, wq_.c_str());

        BuildState& s = *st_;
        open_index(s, dir_.file("TEST.BKI"), wq_, o.extra_blocks);
        s.bki_books = o.books;
        s.pBKSENT.assign(static_cast<size_t>(o.books) + 1, BKSENT{});
        s.mwca.cur_blk = SX_getbuf(kClassRun);
        stp(s.mwca.frst + mwce::nxt, MWCEP{kMwcHead, 0});
        for (int p = 0; p < o.parts; ++p) {
            SM_setpart(static_cast<int16_t>(p));
            MPTE& m = s.MPT[p];
            m.current_blk = SM_addblock(&m.part_addr);
            m.current_offset = 0;
        }
        last_ = nullptr;
    }
    ~WordStore() {
        if (st_->bki.file) std::fclose(st_->bki.file);
        SX_sclose();
    }
    WordStore(const WordStore&) = delete;
    WordStore& operator=(const WordStore&) = delete;

    BuildState& st() { return *st_; }
    const std::string& wq() const { return wq_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

    static uint8_t* entry(MWCEP a) { return MS.bufpool[a.blk].bfa + (a.offstat & kOffsetMask); }

    // Appends a word behind the last chain entry (texts in increasing byte
    // order), front-coded against the one before it.
    MWCEP add_word(const std::string& text, uint16_t status = kMwcWord, uint8_t part = 0) {
        MWCA& a = st_->mwca;
        size_t keep = 0;
        while (keep < text.size() && keep < prev_.size() && text[keep] == prev_[keep]) ++keep;
        const std::string rest = text.substr(keep);
        const int size = mwce::fixed + static_cast<int>(rest.size());
        if (a.free + size > 4096) {
            a.cur_blk = SX_getbuf(kClassRun);
            a.free = 0;
        }
        const MWCEP at{a.free, a.cur_blk};
        uint8_t* e = entry(at);
        stp(e + mwce::nxt, MWCEP{status, 0});
        e[mwce::part] = part;
        e[mwce::delta_len] = static_cast<uint8_t>(keep);
        std::memcpy(e + mwce::text, rest.data(), rest.size());
        e[mwce::text + rest.size()] = 0;
        uint8_t* link = last_ ? last_ : a.frst;
        const uint16_t link_status = ld16(link) & kStatusMask;
        stp(link + mwce::nxt, MWCEP{static_cast<uint16_t>(link_status | at.offstat), at.blk});
        last_ = e;
        a.free = static_cast<uint16_t>(a.free + size);
        ++a.num;
        if (status == kMwcWord || status == kMwcLemmaVariant) ++a.numlem;
        prev_ = text;
        return at;
    }

    // A single variant's lemma.
    void set_lemma(MWCEP variant, MWCEP lemma) { stp(entry(variant) + mwce::u, lemma); }

    // Appends a pair to the pair list (linked through right, in order).
    void add_pair(MWCEP lv, MWCEP lm) {
        MXTA& x = st_->mxta;
        if (x.cur_blk == 0 || x.free + mxt::size > 4096) {
            x.cur_blk = SX_getbuf(kClassRun);
            x.free = 0;
        }
        const MXTP at{x.free, x.cur_blk};
        uint8_t* n = MS.bufpool[at.blk].bfa + at.offstat;
        stp(n + mxt::lv, lv);
        stp(n + mxt::lm, lm);
        if (last_pair_) {
            stp(last_pair_ + mxt::right, at);
        } else {
            x.root = at;
        }
        last_pair_ = n;
        x.free = static_cast<uint16_t>(x.free + mxt::size);
        ++x.num;
    }

    // Appends raw bytes to a part's stream.
    void put(int part, const uint8_t* b, size_t n) {
        MPTE& m = st_->MPT[part];
        SM_setpart(static_cast<int16_t>(part));
        while (n > 0) {
            if (m.current_offset == 4096) {
                SM_markuse(m.current_blk);
                m.current_blk = SM_addblock(&m.part_addr);
                m.current_offset = 0;
            }
            const size_t k = std::min(n, static_cast<size_t>(4096 - m.current_offset));
            std::memcpy(m.part_addr + m.current_offset, b, k);
            m.current_offset = static_cast<uint16_t>(m.current_offset + k);
            b += k;
            n -= k;
        }
    }
    // Filler bytes that belong to no record, to place the next one.
    void pad(int part, size_t n) {
        const std::vector<uint8_t> fill(n, 0x5A);
        put(part, fill.data(), n);
    }
    // The part's stream position: (block, offset), offset up to 4096.
    std::pair<uint16_t, uint16_t> pos(int part) const {
        return {st_->MPT[part].current_blk, st_->MPT[part].current_offset};
    }

    // Appends a location record of `book` to the word: the list, then its
    // header, which becomes the word's newest record.
    void add_location(MWCEP word, int16_t book, const std::vector<uint8_t>& list) {
        uint8_t* e = entry(word);
        const int part = e[mwce::part];
        put(part, list.data(), list.size());
        uint8_t head[9];
        std::memcpy(head + mloc::prv, e + mwce::u, 4);
        st16(head + mloc::book, static_cast<uint16_t>(book));
        const int vl = varint_pack(static_cast<uint32_t>(list.size()), head + mloc::len);
        const MPTE& m = st_->MPT[part];
        stp(e + mwce::u, MLOCP{m.current_offset, m.current_blk});
        put(part, head, static_cast<size_t>(6 + vl));
    }

    std::vector<std::string> blocks() { return index_blocks(*st_); }

  private:
    testsupport::TempDir dir_;
    std::string wq_;
    std::unique_ptr<BuildState> st_;
    uint8_t* last_ = nullptr;
    uint8_t* last_pair_ = nullptr;
    std::string prev_;
};

// ---- Readers of the sections in an index (block 1 the header block) ----

struct Index {
    explicit Index(std::vector<std::string> b) : blocks(std::move(b)) {}
    std::vector<std::string> blocks;
    const uint8_t* block(size_t n) const {
        EXPECT_LT(n, blocks.size()) << "block " << n;
        if (n >= blocks.size()) n = 1;
        return reinterpret_cast<const uint8_t*>(blocks[n].data());
    }
    const uint8_t* header() const { return block(1); }
    uint16_t hdr16(int off) const { return be16(header() + off); }
};

// A word as the vocabulary holds it.
struct VocWord {
    uint32_t num;
    std::string text;
    bool operator==(const VocWord&) const = default;
};

// The shape of a vocabulary tree.
struct Vocabulary {
    std::vector<VocWord> words;
    std::vector<uint16_t> index_blocks;         // in the order met
    std::vector<uint16_t> data_blocks;          // in the order met
    std::vector<std::vector<int>> l2_shapes;    // per level-2 record: words per level-1 record
};

inline int short_len(const uint8_t* p, int* value) {
    if (p[0] < 0xF0) {
        *value = p[0];
        return 1;
    }
    *value = be16(p) - 0xF000;
    return 2;
}

inline std::string key_text(const uint8_t* key) {
    return std::string(reinterpret_cast<const char*>(key + 4), key[3]);
}

// Decodes a data node and checks its structure.
inline void read_data_node(const uint8_t* node, const std::string& first, Vocabulary& v) {
    EXPECT_EQ(node[0], 1);
    EXPECT_EQ(node[1], 0);
    const int used = be16(node + 2);
    EXPECT_LE(used, 4096);
    for (int i = used; i < 4096; ++i) {
        if (node[i] != 0) {
            ADD_FAILURE() << "byte " << i << " after the used length is not zero";
            break;
        }
    }
    bool first_record = true;
    for (int at = 4; at < used;) {
        int l2len = 0;
        const int l2start = at + short_len(node + at, &l2len);
        const int l2end = l2start + l2len;
        const uint8_t* l2key = node + l2start;
        if (first_record) {
            EXPECT_EQ(key_text(l2key), first) << "first word of a data node";
        }
        first_record = false;
        int pos = l2start + 4 + l2key[3];
        std::vector<int> shape;
        while (pos < l2end) {
            int l1len = 0;
            const int l1start = pos + short_len(node + pos, &l1len);
            const int l1end = l1start + l1len;
            const uint8_t* k = node + l1start;
            if (shape.empty()) {
                EXPECT_EQ(be24(k), be24(l2key));
                EXPECT_EQ(key_text(k), key_text(l2key));
            }
            uint32_t num = be24(k);
            std::string text = key_text(k);
            v.words.push_back({num, text});
            int count = 1;
            int q = l1start + 4 + k[3];
            while (q < l1end) {
                uint8_t b = node[q++];
                if ((b & 0xC0) == 0x40) {
                    text.resize(b & 0x3F);
                    b = node[q++];
                }
                EXPECT_EQ(b & 0xC0, 0xC0);
                const int add = b & 0x3F;
                text.append(reinterpret_cast<const char*>(node + q), add);
                q += add;
                v.words.push_back({++num, text});
                ++count;
            }
            EXPECT_EQ(q, l1end);
            EXPECT_LE(count, 32);
            shape.push_back(count);
            pos = l1end;
        }
        EXPECT_EQ(pos, l2end);
        EXPECT_GE(shape.size(), 1u);
        EXPECT_LE(shape.size(), 10u);
        v.l2_shapes.push_back(shape);
        at = l2end;
    }
}

// Walks an index node: every entry leads either to an index block (a
// block before lfblk) or to a data block; keys name the first word there.
inline void read_index_node(const Index& ix, const uint8_t* node, uint16_t lfblk, Vocabulary& v) {
    EXPECT_EQ(node[0], 3);
    const int used = be16(node + 2);
    EXPECT_LE(used, 4096);
    for (int at = 4; at < used; at += 1 + node[at]) {
        const uint8_t* key = node + at + 1;
        const uint16_t child = be16(node + at + 1 + node[at] - 2);
        EXPECT_EQ(node[at], 6 + key[3]);
        if (child < lfblk) {
            v.index_blocks.push_back(child);
            const uint8_t* sub = ix.block(child);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(sub + 5), sub[4] - 2),
                      std::string(reinterpret_cast<const char*>(key), node[at] - 2))
                << "an entry leading to an index block repeats its first entry";
            read_index_node(ix, sub, lfblk, v);
        } else {
            v.data_blocks.push_back(child);
            const size_t before = v.words.size();
            read_data_node(ix.block(child), key_text(key), v);
            if (v.words.size() > before) {
                EXPECT_EQ(v.words[before].num, be24(key));
            }
        }
    }
}

inline Vocabulary read_vocabulary(const Index& ix) {
    Vocabulary v;
    EXPECT_EQ(ix.hdr16(sx1s::lf), 1024);
    read_index_node(ix, ix.header() + 1024, ix.hdr16(sx1s::lfblk), v);
    return v;
}

// Words in increasing byte order: prefix + a fixed-width number.
inline std::vector<std::string> numbered_words(int n, const std::string& prefix = "w", int width = 6) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
        std::string s = std::to_string(i);
        out.push_back(prefix + std::string(width - s.size(), '0') + s);
    }
    return out;
}

// The parts of a table of 3-byte word numbers that starts in the header at
// `offset` and continues in chained blocks: (block, entries) per part, the
// header part as block 1.
inline std::vector<std::pair<uint16_t, std::vector<uint32_t>>> read_chained(const Index& ix,
                                                                           int offset) {
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> parts;
    const uint8_t* p = ix.header() + offset;
    uint16_t blk = 1;
    for (int guard = 0; guard < 1000; ++guard) {
        std::vector<uint32_t> entries;
        const int n = be16(p);
        for (int i = 0; i < n; ++i) entries.push_back(be24(p + 4 + 3 * i));
        parts.emplace_back(blk, entries);
        blk = be16(p + 2);
        if (blk == 0) break;
        p = ix.block(blk);
    }
    return parts;
}

// ---- The lemma tables ----

using Pairs = std::vector<std::pair<uint32_t, uint32_t>>;

struct LemmaSection {
    Pairs pairs;
    std::vector<int> counts;       // entries per lemma block
    std::vector<uint32_t> fli;     // first-level index entries, all parts
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> fli_parts;
};

// Reads the lemma blocks and their first-level index, checking the chains.
inline LemmaSection read_lemmas(const Index& ix) {
    LemmaSection s;
    const uint16_t first = ix.hdr16(sx1s::lembfst);
    const uint16_t n = ix.hdr16(sx1s::lemblks);
    for (uint16_t b = first; b < first + n; ++b) {
        const uint8_t* blk = ix.block(b);
        const int count = be16(blk);
        s.counts.push_back(count);
        EXPECT_EQ(be16(blk + 2), b + 1 < first + n ? b + 1 : 0) << "next of lemma block " << b;
        for (int i = 0; i < count; ++i) s.pairs.emplace_back(be24(blk + 4 + 6 * i), be24(blk + 7 + 6 * i));
        if (b + 1 == first + n) {
            for (int i = 4 + 6 * count; i < 4096; ++i) {
                if (blk[i] != 0) {
                    ADD_FAILURE() << "byte " << i << " after the last entry is not zero";
                    break;
                }
            }
        }
    }
    s.fli_parts = read_chained(ix, ix.hdr16(sx1s::lemfli));
    for (const auto& part : s.fli_parts) s.fli.insert(s.fli.end(), part.second.begin(), part.second.end());
    return s;
}

// ---- The cross-references ----

using Bytes = std::vector<uint8_t>;
using Books = std::vector<std::pair<int, Bytes>>;  // (book, location list), increasing book

struct FliEntry {
    uint32_t wn;
    uint16_t block;
    uint16_t offset;
};

struct XrefSection {
    std::vector<FliEntry> fli;
    std::vector<int> fli_counts;  // per first-level index block
    std::vector<std::pair<uint16_t, std::vector<uint32_t>>> root;
    std::map<uint32_t, Books> records;
};

// Reads the cross-reference section and checks its chains and its zeros.
inline XrefSection read_xref(const Index& ix, int books) {
    XrefSection s;
    const uint16_t flib = ix.hdr16(sx1s::xrefflib);
    const uint16_t nfli = ix.hdr16(sx1s::xrefnfli);
    for (uint16_t b = flib; b < flib + nfli; ++b) {
        const uint8_t* p = ix.block(b);
        const int n = be16(p);
        EXPECT_LE(n, 511);
        s.fli_counts.push_back(n);
        EXPECT_EQ(be16(p + 2), b + 1 < flib + nfli ? b + 1 : 0) << "next of first-level block " << b;
        for (int i = 0; i < n; ++i) {
            const uint8_t* e = p + 4 + 8 * i;
            EXPECT_EQ(e[3], 0);
            s.fli.push_back({be24(e), be16(e + 4), be16(e + 6)});
        }
        if (b + 1 == flib + nfli) {
            for (int i = 4 + 8 * n; i < 4096; ++i) {
                if (p[i] != 0) {
                    ADD_FAILURE() << "first-level byte " << i << " after the last entry";
                    break;
                }
            }
        }
    }
    EXPECT_EQ(be32(ix.header() + sx1s::xrefn), s.fli.size());
    s.root = read_chained(ix, ix.hdr16(sx1s::xrefroot));
    std::vector<uint32_t> root_entries;
    for (const auto& part : s.root) root_entries.insert(root_entries.end(), part.second.begin(), part.second.end());
    std::vector<uint32_t> firsts;
    for (uint16_t b = flib; b < flib + nfli; ++b) firsts.push_back(be24(ix.block(b) + 4));
    EXPECT_EQ(root_entries, firsts);

    const uint16_t xrefb = ix.hdr16(sx1s::xrefb);
    std::string stream;
    for (uint16_t b = xrefb; b < xrefb + ix.hdr16(sx1s::xrfblks); ++b) {
        stream.append(reinterpret_cast<const char*>(ix.block(b)), 4096);
    }
    EXPECT_EQ(flib, xrefb + ix.hdr16(sx1s::xrfblks));
    const auto* base = reinterpret_cast<const uint8_t*>(stream.data());
    size_t end = 0;
    const size_t mask_len = static_cast<size_t>(books / 8 + 1);
    for (const FliEntry& f : s.fli) {
        size_t at = static_cast<size_t>(f.block - xrefb) * 4096 + f.offset;
        EXPECT_LT(f.offset, 4096);
        if (at + mask_len > stream.size()) {
            ADD_FAILURE() << "record outside the stream";
            break;
        }
        const uint8_t* mask = base + at;
        at += mask_len;
        Books rec;
        for (int b = 0; b <= books; ++b) {
            if (mask[b / 8] & (0x80 >> (b % 8))) {
                uint32_t len = 0;
                at += varint_unpack(base + at, &len);
                rec.emplace_back(b, Bytes(len));
            }
        }
        for (auto& r : rec) {
            for (auto& byte : r.second) byte = base[at++];
        }
        s.records[f.wn] = rec;
        end = at;
    }
    for (size_t i = end; i < stream.size(); ++i) {
        if (base[i] != 0) {
            ADD_FAILURE() << "stream byte " << i << " after the last record";
            break;
        }
    }
    return s;
}

}  // namespace wordstore
