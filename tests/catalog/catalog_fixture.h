// Test helpers for the catalog book: catalog sources, an index
// file as the word phases leave it, and an independent reader of the
// catalog book that exjcat writes (header fields, vocabulary tree, text
// lines, tables), which turns the lines back into record texts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "indexfile/index_file.h"
#include "support/test_support.h"

namespace cattest {

using Bytes = std::string;  // code page 500 text

// Plain text to code page 500 (letters, digits and common punctuation).
inline Bytes cp500(const std::string& s) {
    static const std::map<char, unsigned char> punct = {
        {' ', 0x40}, {'.', 0x4B}, {'<', 0x4C}, {'(', 0x4D}, {'+', 0x4E}, {'!', 0x4F},
        {'&', 0x50}, {'$', 0x5B}, {'*', 0x5C}, {')', 0x5D}, {';', 0x5E}, {'-', 0x60},
        {'/', 0x61}, {',', 0x6B}, {'%', 0x6C}, {'_', 0x6D}, {'>', 0x6E}, {'?', 0x6F},
        {':', 0x7A}, {'#', 0x7B}, {'@', 0x7C}, {'\'', 0x7D}, {'=', 0x7E}, {'"', 0x7F},
    };
    Bytes out;
    for (char c : s) {
        unsigned char b;
        if (c >= 'a' && c <= 'i') {
            b = static_cast<unsigned char>(0x81 + (c - 'a'));
        } else if (c >= 'j' && c <= 'r') {
            b = static_cast<unsigned char>(0x91 + (c - 'j'));
        } else if (c >= 's' && c <= 'z') {
            b = static_cast<unsigned char>(0xA2 + (c - 's'));
        } else if (c >= 'A' && c <= 'I') {
            b = static_cast<unsigned char>(0xC1 + (c - 'A'));
        } else if (c >= 'J' && c <= 'R') {
            b = static_cast<unsigned char>(0xD1 + (c - 'J'));
        } else if (c >= 'S' && c <= 'Z') {
            b = static_cast<unsigned char>(0xE2 + (c - 'S'));
        } else if (c >= '0' && c <= '9') {
            b = static_cast<unsigned char>(0xF0 + (c - '0'));
        } else {
            auto it = punct.find(c);
            b = it == punct.end() ? static_cast<unsigned char>(c) : it->second;
        }
        out.push_back(static_cast<char>(b));
    }
    return out;
}

inline Bytes lower500(const Bytes& s) {
    Bytes out(s);
    for (char& c : out) c = static_cast<char>(SCxlow500[static_cast<unsigned char>(c)]);
    return out;
}

inline Bytes upper500(const Bytes& s) {
    Bytes out(s);
    for (char& c : out) c = static_cast<char>(SCxup500[static_cast<unsigned char>(c)]);
    return out;
}

// A catalog source: records of code page 500 text, each ended by 0D 0A.
struct Source {
    std::vector<Bytes> records;

    void add(const Bytes& r) { records.push_back(r); }
    // The four index-level records.
    void index_records() {
        add(cp500("BKINDEX=MYSHELF"));
        add(cp500("BKITITLE=My own shelf of books"));
        add(cp500("BKIDATETIME=00/00/00 00:00:00"));
        add(cp500("BKILEXIS="));
    }
    // The records of one book, as the build writes them.
    void book(const std::string& docnum, const std::string& title, const std::string& name) {
        add(cp500("SH" + docnum));
        add(cp500("DOCNUM= " + docnum));
        add(cp500("ST  " + title));
        add(cp500("BKNAME=" + name));
        add(cp500("BKDATETIME=12/31/99 23:59:59"));
        for (const char* key : {"CBASENUM=", "CDOCLEVEL=", "CSOURCE=", "CTITLE=", "CSTITLE=",
                                "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=", "CRESMAT2=",
                                "CRESMAT3=", "CVERSION=", "CDATE=", "CAUTHOR=", "CALINE="}) {
            add(cp500(key));
        }
    }
    std::string bytes() const {
        std::string out;
        for (const Bytes& r : records) out += r + "\r\n";
        return out;
    }
    void write(const std::string& path) const { testsupport::write_file(path, bytes()); }
};

// An index file as the word phases leave it: `blocks` blocks written (the
// provisional header block first), the header in memory with its table
// area filled up to `hfree`.
class TestIndex {
  public:
    explicit TestIndex(int32_t hfree = 1200, uint16_t blocks = 5) {
        path_ = dir_.file("TEST.BKI");
        bki.file = std::fopen(path_.c_str(), "w+b");
        bki.name = path_;
        bki.work_qual = dir_.path() + "/";
        static const uint8_t pattern[4] = {0xBA, 0xBE, 0xFA, 0xCE};
        for (size_t i = sx1s::size; i < kIndexBlockSize; ++i) bki.header[i] = pattern[i % 4];
        bki.hfree = hfree;
        bki.hsave = 28;
        const Bytes d = cp500("00/00/00");
        const Bytes t = cp500("00:00:00");
        std::memcpy(bki.cdate, d.data(), 8);
        std::memcpy(bki.ctime, t.data(), 8);
        std::vector<uint8_t> filler(kIndexBlockSize, 0xEE);
        std::fwrite(bki.header, 1, kIndexBlockSize, bki.file);
        for (int b = 2; b <= blocks; ++b) std::fwrite(filler.data(), 1, kIndexBlockSize, bki.file);
        std::fflush(bki.file);
        bki.set_blocks(blocks);
        source_path = dir_.file("EXJTMP00.CAT");
    }
    ~TestIndex() {
        if (bki.file) std::fclose(bki.file);
    }
    TestIndex(const TestIndex&) = delete;
    TestIndex& operator=(const TestIndex&) = delete;

    // The index file as the driver leaves it: the header block at offset 0.
    std::string file_bytes() {
        std::fflush(bki.file);
        std::string f = testsupport::read_file(path_);
        f.replace(0, kIndexBlockSize, reinterpret_cast<const char*>(bki.header), kIndexBlockSize);
        return f;
    }
    std::string work_file(const std::string& name) const { return dir_.file(name); }

    IndexFile bki;
    std::string source_path;

  private:
    testsupport::TempDir dir_;
    std::string path_;
};

// ---- Reading the catalog book back ----

inline int get2(const std::string& f, size_t at) {
    return SCxGETI(reinterpret_cast<const uint8_t*>(f.data()) + at);
}

// A short length at f[at]: value, and `at` moved past it.
inline int short_len(const std::string& f, size_t& at) {
    const int b0 = static_cast<unsigned char>(f[at]);
    if (b0 < 0xF0) {
        at += 1;
        return b0;
    }
    const int v = (b0 - 0xF0) * 256 + static_cast<unsigned char>(f[at + 1]);
    at += 2;
    return v;
}

struct Level1 {
    int groups = 0;  // its word forms
    int words = 0;   // its word numbers
};
struct Level2 {
    std::vector<Level1> level1;
};
struct VocabBlock {
    int number = 0;
    std::vector<Level2> level2;
    int first_word = 0;  // word number of its first record
    Bytes first_text;
};
struct IndexBlock {
    int number = 0;
    int used = 0;        // its used length
    int entries = 0;     // its entries, the one leading to the next index block included
    int last_size = 0;   // bytes of its last entry
    int first_text = 0;  // text length of its first entry's key
};

struct Line {
    std::vector<int> words;  // word numbers
    size_t length_bytes = 0;  // bytes of its short length
    int code_bytes = 0;
};
struct Chunk {
    int number = 0;
    int block = 0;  // text block (1-based among the text blocks)
    std::vector<Line> lines;
};

struct Catalog {
    std::string file;  // the whole index, header block in place
    int code1 = 0, uhfwrds = 0, hf = 0, hfblk = 0, hfnorm = 0, hfwrds = 0;
    int chunks = 0, chmax = 0, chblk = 0, txtblks = 0, topics = 0, tpmax = 0, docnums = 0;
    int bkiblks = 0;
    std::vector<int> one_byte;        // one-byte code -> word number
    std::map<int, Bytes> words;       // word number -> text
    std::vector<VocabBlock> vblocks;  // in root order
    std::vector<IndexBlock> iblocks;  // in the order the root leads to them
    int root_length = 0;
    int root_entries = 0;
    std::vector<Chunk> chunk_list;
    std::vector<int> text_used;       // used length of every text block
    std::vector<int> chunk_table, topic_table, doc_table;
    std::vector<int> table_blocks;    // blocks holding table continuation segments

    size_t block_at(int n) const { return static_cast<size_t>(n - 1) * kIndexBlockSize; }

    // The text of word number `w`, through a table made on first use.
    const Bytes& word(int w) const {
        if (by_number.empty()) {
            for (const auto& [n, t] : words) {
                if (n < join()) continue;
                if (n - join() >= static_cast<int>(by_number.size())) by_number.resize(n - join() + 1);
                by_number[n - join()] = &t;
            }
        }
        const size_t i = static_cast<size_t>(w - join());
        if (i >= by_number.size() || by_number[i] == nullptr) return words.at(w);
        return *by_number[i];
    }
    mutable std::vector<const Bytes*> by_number;
    int join() const { return code1 * 256; }

    // An indexed table whose first segment is at header offset `at`.
    std::vector<int> table(size_t at) {
        std::vector<int> e;
        int count = get2(file, at);
        int next = get2(file, at + 2);
        for (int i = 0; i < count; ++i) e.push_back(get2(file, at + 4 + 2 * i));
        int guard = 0;
        while (next != 0 && ++guard < 70000) {
            table_blocks.push_back(next);
            const size_t b = block_at(next);
            count = get2(file, b);
            EXPECT_LE(count, 2046);
            for (int i = 0; i < count; ++i) e.push_back(get2(file, b + 4 + 2 * i));
            next = get2(file, b + 2);
        }
        return e;
    }

    // The record texts of the lines, in order, rebuilt from the word texts:
    // an implied blank after every token but before the joined marks, none
    // after a run of blanks or after the joining mark.
    Bytes line_text(const Line& l) const {
        Bytes out;
        bool blank = false;
        for (int w : l.words) {
            if (w == join()) {
                blank = false;
            } else if (w == join() + 1 || w == join() + 2) {
                out += w == join() + 1 ? '\x4B' : '\x6B';
                blank = true;
            } else {
                const Bytes& t = word(w);
                if (blank) out += '\x40';
                out += t;
                blank = t[0] != '\x40';
            }
        }
        return out;
    }
    std::vector<Bytes> texts() const {
        std::vector<Bytes> out;
        for (const Chunk& c : chunk_list)
            for (const Line& l : c.lines) out.push_back(line_text(l));
        return out;
    }
};

// Decodes the variant entries of a level-1 record into `words`.
inline void leaf(Catalog& c, Level1& l1, size_t at, size_t end) {
    int wn = get2(c.file, at);
    const int n = static_cast<unsigned char>(c.file[at + 2]);
    Bytes form = c.file.substr(at + 3, static_cast<size_t>(n));
    at += 3 + static_cast<size_t>(n);
    EXPECT_EQ(c.words.count(wn), 0u) << wn;
    c.words[wn] = form;
    l1.groups = 1;
    l1.words = 1;
    while (at < end) {
        const int e = static_cast<unsigned char>(c.file[at++]);
        const int type = e >> 6;
        const int k = e & 63;
        Bytes v;
        if (type == 0 || type == 2) {
            v = type == 0 ? upper500(form) : lower500(form);
            for (int i = 0; i < k; ++i) {
                const size_t pos = static_cast<unsigned char>(c.file[at++]);
                EXPECT_LT(pos, v.size());
                if (pos >= v.size()) return;
                const unsigned char ch = static_cast<unsigned char>(v[pos]);
                v[pos] = static_cast<char>(type == 0 ? SCxlow500[ch] : SCxup500[ch]);
            }
        } else {
            if (type == 1) {
                form = form.substr(0, static_cast<size_t>(k));
                const int m = static_cast<unsigned char>(c.file[at++]) & 63;
                form += c.file.substr(at, static_cast<size_t>(m));
                at += static_cast<size_t>(m);
            } else {
                form += c.file.substr(at, static_cast<size_t>(k));
                at += static_cast<size_t>(k);
            }
            form = lower500(form);
            v = form;
            ++l1.groups;
        }
        ++wn;
        ++l1.words;
        EXPECT_EQ(c.words.count(wn), 0u) << wn;
        c.words[wn] = v;
    }
}

// The data block `vb.number`, keyed by `vb.first_word` and `vb.first_text`.
inline void read_vocab_block(Catalog& c, VocabBlock vb) {
    const std::string& f = c.file;
    const size_t b = c.block_at(vb.number);
    EXPECT_EQ(static_cast<unsigned char>(f[b]), 1);
    const size_t used = static_cast<size_t>(get2(f, b + 2));
    size_t r = b + 4;
    while (r < b + used) {
        const size_t l2_len = static_cast<size_t>(short_len(f, r));
        const size_t l2_end = r + l2_len;
        Level2 l2;
        size_t q = r + 3 + static_cast<unsigned char>(f[r + 2]);
        if (vb.level2.empty()) {
            EXPECT_EQ(get2(f, r), vb.first_word);
        }
        while (q < l2_end) {
            const size_t l1_len = static_cast<size_t>(short_len(f, q));
            Level1 l1;
            leaf(c, l1, q, q + l1_len);
            l2.level1.push_back(l1);
            q += l1_len;
        }
        EXPECT_EQ(q, l2_end);
        vb.level2.push_back(l2);
        r = l2_end;
    }
    EXPECT_EQ(r, b + used);
    c.vblocks.push_back(vb);
}

// The entries of an index node from `at` to `end`: each leads to a data
// block or to an index block, whose first key is the entry's key.
inline void read_index_entries(Catalog& c, size_t at, size_t end, int depth = 0) {
    const std::string& f = c.file;
    ASSERT_LT(depth, 100) << "index blocks lead round in a circle";
    while (at < end) {
        const size_t rest = static_cast<unsigned char>(f[at]);
        const int word = get2(f, at + 1);
        const Bytes text = f.substr(at + 4, static_cast<unsigned char>(f[at + 3]));
        const int child = get2(f, at + 1 + rest - 2);
        EXPECT_EQ(rest, 5 + text.size());
        at += 1 + rest;
        const size_t b = c.block_at(child);
        ASSERT_LT(b, f.size()) << "block " << child;
        if (static_cast<unsigned char>(f[b]) != 3) {
            VocabBlock vb;
            vb.number = child;
            vb.first_word = word;
            vb.first_text = text;
            read_vocab_block(c, vb);
            continue;
        }
        IndexBlock ib;
        ib.number = child;
        ib.used = get2(f, b + 2);
        EXPECT_EQ(f[b + 1], '\0');
        EXPECT_LE(ib.used, static_cast<int>(kIndexBlockSize));
        EXPECT_EQ(f.substr(b + ib.used, kIndexBlockSize - ib.used),
                  std::string(kIndexBlockSize - ib.used, '\0'))
            << "block " << child;
        EXPECT_EQ(get2(f, b + 5), word) << "block " << child;
        EXPECT_EQ(f.substr(b + 8, static_cast<unsigned char>(f[b + 7])), text) << "block " << child;
        ib.first_text = static_cast<unsigned char>(f[b + 7]);
        for (size_t e = b + 4; e < b + static_cast<size_t>(ib.used);
             e += 1 + static_cast<unsigned char>(f[e])) {
            ++ib.entries;
            ib.last_size = 1 + static_cast<unsigned char>(f[e]);
        }
        c.iblocks.push_back(ib);
        read_index_entries(c, b + 4, b + static_cast<size_t>(ib.used), depth + 1);
    }
    EXPECT_EQ(at, end);
}

inline Catalog read_catalog(const std::string& file) {
    Catalog c;
    c.file = file;
    const std::string& f = c.file;
    c.code1 = static_cast<unsigned char>(f[sx1s::code_n1]);
    c.uhfwrds = get2(f, sx1s::uhfwrds);
    c.hf = get2(f, sx1s::hf);
    c.hfblk = get2(f, sx1s::hfblk);
    c.hfnorm = get2(f, sx1s::hfnorm);
    c.hfwrds = get2(f, sx1s::hfwrds);
    c.chunks = get2(f, sx1s::chunks);
    c.chmax = get2(f, sx1s::chmax);
    c.chblk = get2(f, sx1s::chblk);
    c.txtblks = get2(f, sx1s::txtblks);
    c.topics = get2(f, sx1s::topics);
    c.tpmax = get2(f, sx1s::tpmax);
    c.docnums = get2(f, sx1s::docnums);
    c.bkiblks = get2(f, sx1s::bkiblks);
    const int uhf = get2(f, sx1s::uhf);
    for (int i = 0; i < c.uhfwrds; ++i) c.one_byte.push_back(get2(f, uhf + 2 * i));

    // Vocabulary: the root in the header leads to the data blocks, directly
    // or through index blocks.
    EXPECT_EQ(static_cast<unsigned char>(f[c.hf]), 3);
    c.root_length = get2(f, c.hf + 2);
    const size_t root_end = c.hf + 4 + c.root_length;
    for (size_t at = c.hf + 4; at < root_end; at += 1 + static_cast<unsigned char>(f[at])) {
        ++c.root_entries;
    }
    read_index_entries(c, c.hf + 4, root_end);

    // Text: chunks of lines in consecutive text blocks.
    c.chunk_table = c.table(static_cast<size_t>(c.chunks));
    int chunk_no = 0;
    for (int t = 0; t < c.txtblks; ++t) {
        const size_t b = c.block_at(c.chblk + t);
        EXPECT_EQ(get2(f, b), 0);
        const size_t used = static_cast<size_t>(get2(f, b + 2));
        c.text_used.push_back(static_cast<int>(used));
        for (size_t z = b + used; z < b + kIndexBlockSize; ++z) {
            if (f[z] != 0) {
                ADD_FAILURE() << "text block " << t + 1 << " not zero after its used length";
                break;
            }
        }
        size_t q = b + 4;
        while (q < b + used) {
            Chunk ch;
            ch.number = ++chunk_no;
            ch.block = t + 1;
            const size_t clen = static_cast<size_t>(short_len(f, q));
            const size_t cend = q + clen;
            while (q < cend) {
                Line l;
                const size_t start = q;
                const size_t llen = static_cast<size_t>(short_len(f, q));
                l.length_bytes = q - start;
                l.code_bytes = static_cast<int>(llen);
                const size_t lend = q + llen;
                while (q < lend) {
                    const int b0 = static_cast<unsigned char>(f[q]);
                    if (b0 < c.code1) {
                        l.words.push_back(c.one_byte.at(static_cast<size_t>(b0)));
                        q += 1;
                    } else {
                        l.words.push_back(get2(f, q));
                        q += 2;
                    }
                }
                EXPECT_EQ(q, lend);
                ch.lines.push_back(l);
            }
            EXPECT_EQ(q, cend);
            c.chunk_list.push_back(ch);
        }
        EXPECT_EQ(q, b + used);
    }
    c.topic_table = c.table(static_cast<size_t>(c.topics));
    c.doc_table = c.table(static_cast<size_t>(c.docnums));
    return c;
}

// The source records as the catalog text gives them back: the input filter
// applied, trailing blanks gone.
inline Bytes expected_text(Bytes r) {
    for (char& ch : r) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 1 && b <= 3) ch = '\xFF';
    }
    while (!r.empty() && r.back() == '\x40') r.pop_back();
    return r;
}

// Every check that holds for any catalog: the text gives back the records,
// the tables agree with the text, the vocabulary numbers every word once,
// and the block counts add up.
inline void check_catalog(Catalog& c, const Source& src, int B) {
    // Vocabulary.
    EXPECT_EQ(static_cast<int>(c.words.size()), c.hfwrds);
    if (!c.words.empty()) {
        EXPECT_EQ(c.words.begin()->first, c.code1 * 256);
        EXPECT_EQ(c.words.rbegin()->first, c.code1 * 256 + c.hfwrds - 1);
    }
    EXPECT_EQ(c.words[c.join()], Bytes("\x01"));
    EXPECT_EQ(c.words[c.join() + 1], Bytes("\x01\x4B"));
    EXPECT_EQ(c.words[c.join() + 2], Bytes("\x01\x6B"));
    int forms = 0;
    for (size_t i = 0; i < c.vblocks.size(); ++i) {
        EXPECT_EQ(c.vblocks[i].number, c.hfblk + static_cast<int>(i));
        EXPECT_EQ(c.words[c.vblocks[i].first_word], c.vblocks[i].first_text);
        const std::vector<Level2>& l2s = c.vblocks[i].level2;
        for (const Level2& l2 : l2s) {
            // Only a block's last level-2 record can be empty: the head of
            // one whose first level-1 record moved on to the next block.
            if (&l2 != &l2s.back()) {
                EXPECT_GE(l2.level1.size(), 1u);
            }
            EXPECT_LE(l2.level1.size(), 10u);
            for (const Level1& l1 : l2.level1) {
                EXPECT_LE(l1.groups, 32);
                forms += l1.groups;
            }
        }
    }
    EXPECT_EQ(forms, c.hfnorm);
    EXPECT_EQ(c.hfblk, B + 1);
    // Index blocks, if any, right behind the data blocks; the root then
    // holds the single entry that leads to the first one.
    const int V = static_cast<int>(c.vblocks.size());
    for (size_t k = 0; k < c.iblocks.size(); ++k) {
        EXPECT_EQ(c.iblocks[k].number, c.hfblk + V + static_cast<int>(k));
    }
    if (!c.iblocks.empty()) {
        EXPECT_EQ(c.root_entries, 1);
    }
    EXPECT_EQ(c.chblk, B + V + static_cast<int>(c.iblocks.size()) + 1);
    EXPECT_LE(c.hf + 4 + c.root_length, 896);
    EXPECT_EQ(c.uhfwrds, std::min(c.code1, c.hfwrds));
    std::set<int> codes(c.one_byte.begin(), c.one_byte.end());
    EXPECT_EQ(static_cast<int>(codes.size()), c.uhfwrds);

    // Text.
    std::vector<Bytes> want;
    for (const Bytes& r : src.records) want.push_back(expected_text(r));
    const std::vector<Bytes> got = c.texts();
    EXPECT_EQ(got.size(), want.size());
    for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
        EXPECT_EQ(got[i], want[i]) << "record " << i;
    }
    EXPECT_EQ(c.chmax, static_cast<int>(c.chunk_list.size()));
    EXPECT_EQ(static_cast<int>(c.chunk_table.size()), c.txtblks);
    EXPECT_EQ(static_cast<int>(c.text_used.size()), c.txtblks);
    for (int t = 0; t < c.txtblks; ++t) {
        int first = 0;
        for (const Chunk& ch : c.chunk_list) {
            if (ch.block == t + 1) {
                first = ch.number;
                break;
            }
        }
        EXPECT_EQ(c.chunk_table[t], first) << "text block " << t + 1;
    }

    // Topics and document numbers: book n's "SH" record opens chunk entry n.
    std::vector<int> sh_chunks;
    std::vector<Bytes> sh_numbers;
    size_t rec = 0;
    for (const Chunk& ch : c.chunk_list) {
        for (size_t l = 0; l < ch.lines.size(); ++l, ++rec) {
            const Bytes& r = src.records[rec];
            if (r.size() >= 2 && r[0] == '\xE2' && r[1] == '\xC8') {
                EXPECT_EQ(l == 0, rec != 0) << "record " << rec;
                sh_chunks.push_back(ch.number);
                Bytes dn = lower500(r.substr(2));
                while (!dn.empty() && dn.back() == '\x40') dn.pop_back();
                sh_numbers.push_back(dn.substr(0, 63));
            }
        }
    }
    EXPECT_EQ(c.tpmax, static_cast<int>(sh_chunks.size()));
    EXPECT_EQ(c.topic_table, sh_chunks);
    ASSERT_EQ(c.doc_table.size(), sh_numbers.size());
    for (size_t i = 0; i < sh_numbers.size(); ++i) {
        if (sh_numbers[i].empty()) {
            EXPECT_EQ(c.doc_table[i], 0);
        } else {
            EXPECT_EQ(c.words[c.doc_table[i]], sh_numbers[i]) << "book " << i + 1;
        }
    }

    // Blocks.
    EXPECT_EQ(c.file.size() % kIndexBlockSize, 0u);
    EXPECT_EQ(static_cast<size_t>(c.bkiblks), c.file.size() / kIndexBlockSize);
    EXPECT_EQ(c.chblk + c.txtblks - 1 + static_cast<int>(c.table_blocks.size()), c.bkiblks);
}

// ---- The catalog through the book access library ----

// The catalog of an index as a book file: a first block that names block 1
// as the header block (frstb 1), then the index's blocks, whose numbers so
// stay as they are.  The header block begins with a book header holding the
// catalog's fields, and the root's length counts its 4 head bytes, as the
// root of a book does.
inline std::string catalog_book_file(const Catalog& c) {
    std::string book(kIndexBlockSize, '\0');
    book[1] = 1;
    std::string h = c.file.substr(0, kIndexBlockSize);
    h.replace(0, sx1s::size, sx1s::size, '\0');
    auto put2 = [&h](int at, int v) {
        h[at] = static_cast<char>(v >> 8);
        h[at + 1] = static_cast<char>(v);
    };
    h.replace(sc1s::cbver, 4, "\x40\xF1\x4B\xF2");  // release 2: the code page is given
    h[sc1s::code_n1] = static_cast<char>(c.code1);
    put2(sc1s::pagblks, c.bkiblks);
    put2(sc1s::uhf, get2(c.file, sx1s::uhf));
    put2(sc1s::uhfwrds, c.uhfwrds);
    put2(sc1s::hf, c.hf);
    put2(40, c.hfblk);
    put2(42, c.hfnorm);
    put2(sc1s::hfwrds, c.hfwrds);
    put2(sc1s::chunks, c.chunks);
    put2(sc1s::chmax, c.chmax);
    put2(sc1s::chcnt, c.txtblks);
    put2(sc1s::chblk, c.chblk);
    put2(sc1s::topics, c.topics);
    put2(sc1s::tpmax, c.tpmax);
    h.replace(sc1s::curdate, 8, c.file, sx1s::curdate, 8);
    put2(sc1s::bookcdpg, 500);
    h.replace(sc1s::curtime, 8, c.file, sx1s::curtime, 8);
    put2(c.hf + 2, c.root_length + 4);
    return book + h + c.file.substr(kIndexBlockSize);
}

// Looks every catalog word up through the book access library, in the
// catalog opened as a book: by number (its text) and by text (its number).
inline void check_through_library(const Catalog& c, const std::string& path) {
    testsupport::write_file(path, catalog_book_file(c));
    const std::string stamp =
        c.file.substr(sx1s::curdate, 8) + '\x40' + c.file.substr(sx1s::curtime, 8);
    void* pool = nullptr;
    int wrong = 0;
    const auto run = testsupport::run_captured([&] {
        SC_sopen(128, &pool);
        const char* pair[2] = {path.c_str(), stamp.c_str()};
        SC0S* book = nullptr;
        SC_bopen(pool, pair, 500, &book);
        for (const auto& [n, text] : c.words) {
            uint8_t key[2];
            SCxPUTI(key, static_cast<uint16_t>(n));
            if (SCscan(SC_KEY_NUMBER, key, 2) != 0) {
                ADD_FAILURE() << "word " << n << " not found by number";
                if (++wrong == 10) break;
                continue;
            }
            SCfirstword();
            const uint8_t* w = SCwdstr(static_cast<uint32_t>(n));
            const Bytes got(reinterpret_cast<const char*>(w + 1), w[0]);
            const Bytes lp = static_cast<char>(text.size()) + text;
            uint32_t out[3] = {};
            const int32_t rc = SCwtonum(reinterpret_cast<const uint8_t*>(lp.data()), out);
            if (got != text || rc != 0 || out[1] != static_cast<uint32_t>(n)) {
                ADD_FAILURE() << "word " << n << ": by number " << (got == text ? "right" : "wrong")
                              << ", by text rc " << rc << " number " << out[1];
                if (++wrong == 10) break;
            }
        }
        // Past the last word there is none.
        uint8_t key[2];
        SCxPUTI(key, static_cast<uint16_t>(c.join() + c.hfwrds));
        EXPECT_EQ(SCscan(SC_KEY_NUMBER, key, 2), 1);
        SC_close();
        SC_sclose(pool);
    });
    EXPECT_EQ(run.rc, 0) << run.out;
    if (run.rc != 0) SCreset();
}

// ---- The catalog through the index inspector ----

// Reads the index with the inspector's own reader: it finds no fault in the
// catalog, the catalog's blocks are the catalog's sections (vocabulary data,
// vocabulary index blocks, text, tables), and its words are those decoded
// here.  Faults of other sections are left to the tests of the whole build
// (a test index holds nothing but the catalog).
inline void check_with_inspector(const Catalog& c) {
    const indexread::Index ix =
        indexread::read_index(std::vector<uint8_t>(c.file.begin(), c.file.end()));
    for (const std::string& f : ix.faults) {
        EXPECT_NE(f.rfind("catalog", 0), 0u) << f;
    }
    const int V = static_cast<int>(c.vblocks.size());
    const int X = static_cast<int>(c.iblocks.size());
    for (const indexread::BlockRange& r : ix.block_map) {
        for (uint32_t b = r.first; b <= r.last; ++b) {
            const int n = static_cast<int>(b);
            if (n < c.hfblk) continue;
            const char* want = n < c.hfblk + V           ? "catalog vocabulary"
                               : n < c.hfblk + V + X     ? "catalog vocabulary index"
                               : n < c.chblk + c.txtblks ? "catalog text"
                                                         : nullptr;
            if (want) {
                EXPECT_EQ(r.section, want) << "block " << b;
            } else {
                EXPECT_EQ(r.section.rfind("catalog", 0), 0u) << "block " << b << ": " << r.section;
            }
        }
    }
    ASSERT_EQ(ix.catalog.words.size(), c.words.size());
    for (const indexread::CatalogWord& w : ix.catalog.words) {
        const auto it = c.words.find(static_cast<int>(w.number));
        ASSERT_NE(it, c.words.end()) << w.number;
        EXPECT_EQ(w.text, it->second) << w.number;
    }
}

}  // namespace cattest
