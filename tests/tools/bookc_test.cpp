// bookc (book compiler) tests: the compiler on its own.  A small decoder
// here walks the bytes it writes (header, vocabulary nodes, text blocks,
// table chains) and checks them against what the compiler reports it did;
// the book reader's own tests check decoding through the reader.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "support/test_support.h"

namespace {

using bookc::CompiledBook;

// Read-only view of a compiled book.
struct View {
    // Held by reference, so the compiled book must outlive the view and each pointer that block()
    // returns.
    const CompiledBook& b;
    // Blocks are 4096 bytes and counted from 1, and frstb leading blocks come before block 1. With
    // frstb 2, block(1) starts at byte 8192; with frstb 0 it starts at byte 0.
    const unsigned char* block(unsigned k) const {
        return reinterpret_cast<const unsigned char*>(b.bytes.data()) + (b.frstb + k - 1) * 4096u;
    }
    // Numbers in the book are stored high byte first: 01 F4 gives 1 * 256 + 244 = 500.
    static unsigned u16(const unsigned char* p) { return p[0] * 256u + p[1]; }
    unsigned h16(unsigned off) const { return u16(block(1) + off); }
};

// Reads a length field and moves p past it. A byte below F0 is the length itself; from F0 up it
// carries the high part and a second byte follows, so F1 2C is 1 * 256 + 44 = 300. The largest
// value is 4095.
unsigned short_len(const unsigned char*& p) {
    unsigned v = *p++;
    if (v >= 0xF0) v = (v - 0xF0) * 256 + *p++;
    return v;
}

// Case folding of the unaccented EBCDIC letters, enough for these tests.
unsigned char low(unsigned char c) {
    // EBCDIC letters lie in three runs with other characters between them, so one test from C1 to
    // E9 would also change bytes that are not letters.
    bool up = (c >= 0xC1 && c <= 0xC9) || (c >= 0xD1 && c <= 0xD9) || (c >= 0xE2 && c <= 0xE9);
    return up ? static_cast<unsigned char>(c - 0x40) : c;
}
// Inverse of low(): a capital lies 0x40 above its small letter, so 81 becomes C1. Accented letters
// such as 51 pass through unchanged.
unsigned char upc(unsigned char c) {
    bool lo = (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) || (c >= 0xA2 && c <= 0xA9);
    return lo ? static_cast<unsigned char>(c + 0x40) : c;
}

// Number and EBCDIC text of the word that opens a vocabulary record. Index records repeat the key
// of their child's first record, which is why node() hands a Key back to its caller.
struct Key {
    unsigned number;
    std::string text;
};

// Walks the vocabulary tree, decoding every word number, and checks its
// structure: node types, record order, index keys equal to child keys.
struct VocabularyWalk {
    // The whole walk runs inside the constructor; afterwards the tests read the collected members
    // and do not go through the view again.
    const View& v;
    // Decoded EBCDIC text by word number, with case variants under numbers of their own.
    std::map<unsigned, std::string> words;
    // For each word number, the number of the form that heads its case group; that form maps to
    // itself.
    std::map<unsigned, unsigned> normal;
    // Keys of the leaf records in walk order. They are kept across nodes so that leaf() can also
    // check the order from one leaf block to the next.
    std::vector<Key> record_keys;
    std::vector<unsigned> leaf_block_records;  // records of each leaf block

    // Decodes one node and those below it, and returns the node's first key, or number 0 with
    // empty text for a node without records. Depth 0 is the root in block 1.
    Key node(const unsigned char* n, int depth) {
        // Node header: the type in byte 0, the length in bytes 2 and 3. The length includes these
        // 4 header bytes, which is why end is counted from n and not from p.
        unsigned type = n[0], len = View::u16(n + 2);
        EXPECT_LE(len, 4096u);
        const unsigned char* p = n + 4;
        const unsigned char* end = n + len;
        Key first{0, ""};
        bool have_first = false;
        // A root that is itself a leaf lives in block 1 and takes no leaf block, so it is left out
        // of the count.
        if (type == 0 && depth > 0) leaf_block_records.push_back(0);
        while (p < end) {
            // The record length does not count its own one or two bytes, so rend is measured after
            // short_len() has moved p.
            unsigned rl = short_len(p);
            const unsigned char* rend = p + rl;
            // A record starts with a 2-byte number, a 1-byte text length and the text. What
            // follows is a child block number in an index node, or variant entries in a leaf.
            Key k{View::u16(p), std::string(reinterpret_cast<const char*>(p + 3), p[2])};
            if (!have_first) first = k, have_first = true;
            const unsigned char* data = p + 3 + p[2];
            if (type == 3) {
                EXPECT_EQ(rend - data, 2);
                // Going down in record order visits the leaves from left to right, which the
                // ordering checks in leaf() depend on.
                Key child = node(v.block(View::u16(data)), depth + 1);
                EXPECT_EQ(child.number, k.number);
                EXPECT_EQ(child.text, k.text);
            } else {
                EXPECT_EQ(type, 0u);
                leaf(k, data, rend);
                // A leaf does not recurse, so the last counter is still the one pushed on entry to
                // this node.
                if (depth > 0) ++leaf_block_records.back();
            }
            p = rend;
        }
        // Fails when the record lengths do not add up exactly to the node length, for example when
        // the last record runs past the end.
        EXPECT_EQ(p, end);
        return first;
    }

    // Expands one leaf record. The key is the first word, and each entry after it describes the
    // next word as a change to the one just decoded, so entries can be read only in order.
    void leaf(const Key& k, const unsigned char* p, const unsigned char* end) {
        if (!record_keys.empty()) {
            EXPECT_LT(record_keys.back().number, k.number);
            // std::string compares bytes as unsigned, so this is ascending EBCDIC order, and the
            // strict comparison rules out a repeated key.
            EXPECT_LT(record_keys.back().text, k.text);
        }
        record_keys.push_back(k);
        unsigned num = k.number, nnum = k.number;
        std::string w = k.text;
        words[num] = w;
        normal[num] = nnum;
        while (p < end) {
            // The top two bits of an entry byte select its kind and the low six hold a count: C1
            // is kind 3 with count 1, 81 is kind 2 with count 1.
            unsigned e = *p++, vt = e >> 6, n = e & 63;
            // Entries carry no number: words in a record are numbered in sequence from the key.
            ++num;
            // Kinds 0 and 2 keep the letters and change their case. Kind 0 makes capitals and then
            // small letters at the n listed positions; kind 2 does the reverse. 81 00 turns "THE"
            // into "The". The group's normal form stays the same.
            if (vt == 0 || vt == 2) {
                for (char& c : w) c = static_cast<char>(vt == 0 ? upc(c) : low(c));
                for (unsigned i = 0; i < n; ++i) {
                    char& c = w[*p++];
                    c = static_cast<char>(vt == 0 ? low(c) : upc(c));
                }
            } else {
                // Kind 1 keeps the first n characters and takes the number to append from a second
                // byte; kind 3 appends n characters to the whole word. From "the", 42 01 A8 gives
                // "thy" and C1 85 gives "thee".
                if (vt == 1) {
                    // The cut must come first, because n is reused for the append count on the
                    // next line.
                    w.resize(n);
                    n = *p++ & 63;
                }
                // The previous word may be a variant with capitals. After "tHe", the entry C1 85
                // must give "thee" and not "tHee".
                for (char& c : w) c = static_cast<char>(low(c));
                w.append(reinterpret_cast<const char*>(p), n);
                p += n;
                // A new spelling heads a case group of its own, so case variants after it refer to
                // this number and no longer to the record key.
                nnum = num;
            }
            words[num] = w;
            normal[num] = nnum;
        }
    }

    // Header field 38 holds the offset of the root node within block 1.
    explicit VocabularyWalk(const View& view) : v(view) { node(v.block(1) + v.h16(38), 0); }
};

// Entries of an indexed table (2-byte entries) or the lemma chain (4-byte).
std::vector<unsigned> read_chain(const View& v, unsigned off, unsigned entry_size,
                                 std::size_t expected) {
    // Values are returned flat, two bytes each, so a 4-byte entry adds two items. The first
    // segment lies at an offset in block 1; later ones start at the beginning of their own block.
    std::vector<unsigned> out;
    const unsigned char* seg = v.block(1) + off;
    // The bound ends the loop even if a wrong chain points back to itself.
    for (int guard = 0; guard < 1000; ++guard) {
        // A segment opens with its entry count and the number of the block that continues it, 0
        // for none.
        unsigned count = View::u16(seg), next = View::u16(seg + 2);
        for (unsigned i = 0; i < count; ++i)
            for (unsigned k = 0; k < entry_size; k += 2)
                out.push_back(View::u16(seg + 4 + i * entry_size + k));
        // The expected entry count is turned into values before comparing: 3 lemmas of 4 bytes are
        // 3 * 4 / 2 = 6 values. With nothing expected, reading stops after the first segment.
        if (next == 0 || out.size() >= expected * entry_size / 2) break;
        seg = v.block(next);
    }
    return out;
}

// The book's chunks, each a list of lines of word numbers.
using Chunk = std::vector<std::vector<unsigned>>;
// Decodes the text blocks through three nested levels: chunks in a block, lines in a chunk, word
// codes in a line. The result is indexed from 0, while chunk numbers in the book start at 1.
std::vector<Chunk> read_chunks(const View& v) {
    std::vector<Chunk> out;
    const CompiledBook& b = v.b;
    for (unsigned i = 0; i < b.chcnt; ++i) {
        const unsigned char* blk = v.block(b.chblk + i);
        // The chunks read so far must lead up to the first chunk number recorded for this block. A
        // miscount in one block therefore shows at the next.
        EXPECT_EQ(out.size() + 1, b.block_first_chunk[i]);
        const unsigned char* p = blk + 4;
        // The used length in bytes 2 and 3 includes the 4-byte block header, so it is counted from
        // blk.
        const unsigned char* end = blk + View::u16(blk + 2);
        while (p < end) {
            // A length of 0 is valid here and for lines: it gives a chunk without lines or a line
            // without words, and both are kept so that the numbering holds.
            unsigned cl = short_len(p);
            const unsigned char* cend = p + cl;
            Chunk c;
            while (p < cend) {
                unsigned ll = short_len(p);
                const unsigned char* lend = p + ll;
                std::vector<unsigned> line;
                while (p < lend) {
                    // A byte below code1 is an index into uhf; any other byte is the high half of
                    // a two-byte word number. The two cannot be confused, since word numbers start
                    // at code1 * 256. With code1 0 each code takes two bytes.
                    if (*p < b.code1) {
                        line.push_back(b.uhf[*p++]);
                    } else {
                        line.push_back(View::u16(p));
                        p += 2;
                    }
                }
                c.push_back(line);
            }
            out.push_back(c);
        }
    }
    return out;
}

// A line turned back into text by the joining rules of the book format.
std::string line_text(const std::vector<unsigned>& line,
                      const std::map<unsigned, std::string>& words) {
    // A blank is added after each word in advance, and the next word may take it back. For 3,
    // joined period, joining mark, 14 the text grows as "3 ", "3. ", "3.", "3.14 ", and the last
    // blank is dropped at the end.
    std::string out;
    bool suppress = false;
    for (unsigned n : line) {
        std::string t = words.at(n);
        bool after = false;
        // A first byte of 0 to 3 is a joining mark and not text: 0 joins on both sides, 1 to the
        // word before, 2 to the word after. Mark 1 with no text joins both neighbours.
        if (!t.empty() && static_cast<unsigned char>(t[0]) < 4) {
            int m = t[0];
            t.erase(0, 1);
            // Only a blank added by this function may be removed. When suppress is set, a blank at
            // the end belongs to the previous word, as in an indent, and must stay.
            if (!out.empty() && (m == 0 || m == 1) && !suppress && out.back() == '\x40')
                out.pop_back();
            if (m == 0 || (m == 1 && t.empty())) after = true;
            if (m == 2) after = true;
        }
        out += t;
        // A word that ends in a blank brings its own spacing, so none is added after it.
        if (!t.empty() && t.back() == '\x40') after = true;
        if (!after) out.push_back('\x40');
        suppress = after;
    }
    // Removes the blank added after the last word. The size test leaves a result of one character
    // as it is.
    if (out.size() > 1 && !suppress) out.pop_back();
    return out;
}

CompiledBook compile(const std::string& src) {
    return bookc::compile_book_full(src);
}

std::string ebcdic(const std::string& s) {
    return bookc::encode_text(s, 500);
}

// ------------------------------------------------------------------ header

TEST(BookcHeader, TinyBookWithLeadingBlocks) {
    CompiledBook b =
        compile(".leading 2\n.date 12/15/26\n.time 07:30:00\nCTITLE=Tiny\n Hello, world.\n");
    View v{b};
    ASSERT_EQ(b.bytes.size(), (2u + b.pagblks) * 4096u);
    EXPECT_EQ(b.frstb, 2u);
    // The first leading block starts with the number of leading blocks.
    EXPECT_EQ(View::u16(reinterpret_cast<const unsigned char*>(b.bytes.data())), 2u);
    const unsigned char* h = v.block(1);
    // EBCDIC for " 1.2", the default version.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 16), 4),
              std::string("\x40\xF1\x4B\xF2"));
    EXPECT_EQ(h[20], b.code1);
    EXPECT_EQ(v.h16(22), b.pagblks);
    EXPECT_EQ(b.pagblks, 2u);  // header block and one text block
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 68), 8), ebcdic("12/15/26"));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + 78), 8), ebcdic("07:30:00"));
    EXPECT_EQ(v.h16(76), 500u);
    EXPECT_EQ(b.stamp, "12/15/26 07:30:00");
    EXPECT_EQ(v.h16(44), b.words.size());
    // Field 36 holds the highest one-byte code, not how many there are.
    EXPECT_EQ(v.h16(36), b.code1 - 1);
    EXPECT_EQ(v.h16(34), 104u);
    EXPECT_EQ(v.h16(58), b.chblk);
    EXPECT_EQ(v.h16(54), 1u);  // chmax
    EXPECT_EQ(v.h16(56), 1u);  // chcnt
    EXPECT_EQ(v.h16(62), 0u);  // tpmax
    // Every offset lies inside block 1, in the documented order.
    EXPECT_LT(v.h16(34), v.h16(38));
    EXPECT_LT(v.h16(38), v.h16(52));
    EXPECT_LT(v.h16(52), v.h16(60));
    EXPECT_LT(v.h16(60), v.h16(64));
    // Even an empty lemma table needs its 4-byte segment header inside the block.
    EXPECT_LE(v.h16(64) + 4u, 4096u);
    // The reserved words open the vocabulary.
    ASSERT_GE(b.words.size(), 3u);
    // Numbering starts at code1 * 256, so the high byte of a word number is never below code1. The
    // first three words are the bare joining mark, the joined period and the joined comma.
    EXPECT_EQ(b.words[0].number, b.code1 * 256);
    EXPECT_EQ(b.words[0].text, std::string("\x01"));
    EXPECT_EQ(b.words[1].text, std::string("\x01\x4B"));
    EXPECT_EQ(b.words[2].text, std::string("\x01\x6B"));

    // A date may start with a blank; it is stored as written.
    CompiledBook d = compile(".date  1/05/26\n");
    // Without .leading the file starts with block 1, so header offsets can be used directly on the
    // bytes.
    EXPECT_EQ(std::string(d.bytes, 68, 8), std::string("\x40\xF1\x61\xF0\xF5\x61\xF2\xF6"));
    // A time is 8 characters of the book's code page, not 8 bytes of source.
    CompiledBook t = compile(".time \xC3\xA9t\xC3\xA9 7:30\n");
    // The value is 10 bytes of UTF-8 but 8 characters, since each accented letter takes two bytes
    // in the source and one in the book.
    EXPECT_EQ(std::string(t.bytes, 78, 8), std::string("\x51\xA3\x51\x40\xF7\x7A\xF3\xF0"));
}

TEST(BookcHeader, VersionAndCodePageField) {
    struct Case {
        const char* settings;
        const char* version_byte;
        unsigned field;
        unsigned codepage;
    } cases[] = {
        {"", "\xF2", 500, 500},
        {".version 1.1\n", "\xF1", 500, 500},
        {".codepage 351\n", "\xF1", 0, 351},
        {".codepage 351\n.version 1.0\n", "\xF0", 0, 351},
        {".codepage 351\n.version 1.2\n", "\xF2", 351, 351},
        {".codepage 351\n.version 1.2\n.codepagefield 0\n", "\xF2", 0, 351},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        CompiledBook b =
            compile(std::string(c.settings) + " Text! Hello|there.\n.words c|d Wow!\n");
        View v{b};
        EXPECT_EQ(v.block(1)[19], static_cast<unsigned char>(c.version_byte[0]));
        // The header field can be 0 while the compiler still reports the code page it used, so the
        // two are compared separately.
        EXPECT_EQ(v.h16(76), c.field);
        EXPECT_EQ(b.codepage, c.codepage);
        // Words holding characters that 351 and 500 place differently.
        VocabularyWalk w(v);
        std::string wow = w.words.at(b.number_of("Wow!"));
        EXPECT_EQ(wow, bookc::encode_text("Wow!", c.codepage));
        // The fourth character is the exclamation mark: 5A in code page 351, 4F in 500.
        EXPECT_EQ(static_cast<unsigned char>(wow[3]), c.codepage == 351 ? 0x5A : 0x4F);
        EXPECT_EQ(w.words.at(b.number_of("c|d")), bookc::encode_text("c|d", c.codepage));
    }
}

// ------------------------------------------------------------ vocabulary

TEST(BookcVocabulary, CaseGroupsAndVariantEntries) {
    CompiledBook b = compile(" tHe The THE the thee\n SI si\n");
    View v{b};
    unsigned the = b.number_of("the");
    // Within a group the small form comes first, then capitals, then the mixed forms by position
    // of their capital: "The" before "tHe". The source order does not matter.
    EXPECT_EQ(b.number_of("THE"), the + 1);
    EXPECT_EQ(b.number_of("The"), the + 2);
    EXPECT_EQ(b.number_of("tHe"), the + 3);
    EXPECT_EQ(b.number_of("thee"), the + 4);
    EXPECT_EQ(b.number_of("si") + 1, b.number_of("SI"));
    // number_of() gives 0 for a spelling the book does not hold, even when other case forms of it
    // exist.
    EXPECT_EQ(b.number_of("Thee"), 0u);
    // "the" then 00 (capitals), 81 00 (capital at 0), 81 01 from "The"
    // (small letters, capital at 1), then "thee" as 3 + "e": C1 85.
    std::string rec = ebcdic("the") + std::string("\x00\x81\x00\x81\x01\xC1\x85", 7);
    // The explicit length matters: block 1 contains zero bytes, and a string built from the
    // pointer alone would end at the first one.
    std::string block1(reinterpret_cast<const char*>(v.block(1)), 4096);
    EXPECT_NE(block1.find(rec), std::string::npos);
    VocabularyWalk w(v);
    for (const bookc::WordInfo& wi : b.words) {
        EXPECT_EQ(w.words.at(wi.number), wi.text) << wi.utf8;
        EXPECT_EQ(w.normal.at(wi.number), wi.normal) << wi.utf8;
    }
}

// Vocabularies of growing size: one node in block 1, leaf blocks under a
// root, and index blocks between them.  Every number decodes to its word.
TEST(BookcVocabulary, ShapesDecodeEveryWord) {
    struct Case {
        unsigned words;
        unsigned length;  // characters per word
        bool all_cases;   // each word also in capitals and capitalised
        int levels;
    } cases[] = {{40, 6, false, 0}, {3000, 6, false, 1}, {6000, 60, false, 2}, {6000, 63, true, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        std::string src = " Some Words here.\n.words";
        for (unsigned i = 0; i < c.words; ++i) {
            std::string w;
            // Writes i * 7919 modulo 26^4 as four base-26 letters, lowest first; i = 1 gives
            // "psla". 7919 shares no factor with 26, so different i give different words, in
            // scattered order.
            for (unsigned k = i * 7919 % 456976, d = 0; d < 4; ++d, k /= 26)
                w.push_back(static_cast<char>('a' + k % 26));
            w.resize(c.length, 'x');
            if (i % 5 == 0) w[0] = static_cast<char>(w[0] - 32);  // a capitalised variant too
            src += " " + w;
            if (c.all_cases) {
                std::string caps = w;
                // Clearing bit 0x20 makes an ASCII letter a capital and leaves one that already is
                // unchanged, as with the first letter of each fifth word.
                for (char& ch : caps) ch = static_cast<char>(ch & ~0x20);
                w[0] = static_cast<char>(w[0] & ~0x20);
                src += " " + caps + " " + w;
            }
            // Starts a new directive after 100 entries. The second condition avoids a last .words
            // with nothing behind it.
            if (i % 100 == 99 && i + 1 < c.words) src += "\n.words";
        }
        src += "\n";
        CompiledBook b = compile(src);
        View v{b};
        EXPECT_EQ(b.vocabulary_levels, c.levels);
        // The root is a leaf, type 0, when the vocabulary fits in block 1, and otherwise an index
        // node, type 3.
        EXPECT_EQ(v.block(1)[v.h16(38)], c.levels == 0 ? 0 : 3);
        VocabularyWalk w(v);
        ASSERT_EQ(w.words.size(), b.words.size());
        for (const bookc::WordInfo& wi : b.words) {
            ASSERT_EQ(w.words.at(wi.number), wi.text) << wi.utf8;
            ASSERT_EQ(w.normal.at(wi.number), wi.normal) << wi.utf8;
        }
        if (c.levels == 0) {
            // The header block and one text block: the vocabulary took no block of its own.
            EXPECT_EQ(b.pagblks, 2u);
        } else {
            EXPECT_GT(b.leaf_blocks, 1u);
            // The root lies in block 1 and does not count as an index block, so a one-level tree
            // reports none.
            EXPECT_EQ(b.index_blocks > 0, c.levels > 1);
            // Every leaf block but the last holds two records or more.
            ASSERT_EQ(w.leaf_block_records.size(), b.leaf_blocks);
            for (std::size_t k = 0; k + 1 < w.leaf_block_records.size(); ++k)
                EXPECT_GE(w.leaf_block_records[k], 2u) << "leaf block " << k;
        }
    }
}

// ------------------------------------------------------------------ text

TEST(BookcText, LinesGiveBackTheirSourceText) {
    const char* lines[] = {
        " Hello, world.",
        " Pi is 3.14, roughly.",
        "CTITLE=Keeping Bees: A Guide",
        "CSUBJECT Apiculture",
        " Don't stop... (really)!",
        "ST  Two blanks, then a title",
        "SI index entry",
        "SR Remember this.",
        "   Indented text with  inner   blanks.",
        " "
        "Averyveryveryveryveryveryveryveryveryveryveryveryveryverylongwordindeed-plus",
        " ",
        " a.b,c.,d ,e .f",
    };
    std::string src;
    // The three added blanks check that blanks at the end of a source line do not reach the book.
    for (const char* l : lines) src += std::string(l) + "   \n";
    CompiledBook b = compile(src);
    VocabularyWalk w(View{b});
    std::vector<Chunk> chunks = read_chunks(View{b});
    std::vector<std::vector<unsigned>> got;
    for (const Chunk& c : chunks)
        for (const auto& l : c) got.push_back(l);
    ASSERT_EQ(got.size(), std::size(lines));
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::string want = ebcdic(lines[i]);
        // The line of a single blank keeps it; without this test the loop would empty the expected
        // text.
        if (want.size() > 1)
            while (want.back() == '\x40') want.pop_back();
        EXPECT_EQ(bookc::decode_text(line_text(got[i], w.words), 500),
                  bookc::decode_text(want, 500));
        EXPECT_EQ(b.book_lines[i].text, want);
        EXPECT_EQ(b.book_lines[i].words, got[i]);
    }
    // Words as cut: 3 . 14 gives 3, joined period, joining mark, 14; a
    // control line starts with its key word; a text line with its blanks.
    unsigned mark = b.code1 * 256;
    std::vector<unsigned> pi = got[1];
    ASSERT_GE(pi.size(), 8u);
    EXPECT_EQ(pi[0], b.number_of(" "));
    EXPECT_EQ(pi[3], b.number_of("3"));
    EXPECT_EQ(pi[4], mark + 1);
    EXPECT_EQ(pi[5], mark);
    EXPECT_EQ(pi[6], b.number_of("14"));
    EXPECT_EQ(pi[7], mark + 2);
    EXPECT_EQ(got[2][0], b.number_of("CTITLE="));
    EXPECT_EQ(got[2][1], mark);
    EXPECT_EQ(got[8][0], b.number_of("   "));
}

TEST(BookcText, TopicsChunksAndBlocks) {
    // The leading blank is a word too, so each of these lines has 101 words. Two make 202 and fit
    // in one chunk; a third would make 303.
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += " w";
    std::string src = ".topic\n one\n.chunk\n two\n.topic\n.topic\n" + hundred + "\n" + hundred +
                      "\n" + hundred + "\n.empty\n";
    CompiledBook b = compile(src);
    std::vector<Chunk> chunks = read_chunks(View{b});
    // Topic 0 is empty: chunk 1 holds no line.  Topic 2 is empty too.
    EXPECT_EQ(b.tpmax, 3u);
    // Entry 0 belongs to topic 1, because topic 0 always starts at chunk 1 and is not in the
    // table.
    EXPECT_EQ(b.topic_first_chunk, (std::vector<unsigned>{2, 4, 5}));
    ASSERT_EQ(chunks.size(), 6u);
    EXPECT_TRUE(chunks[0].empty());
    EXPECT_EQ(chunks[1].size(), 1u);
    EXPECT_EQ(chunks[2].size(), 1u);
    EXPECT_TRUE(chunks[3].empty());
    // 101-word lines: a chunk stays below 255 words; the third long line
    // opens chunk 6, which the empty line joins.
    EXPECT_EQ(chunks[4].size(), 2u);
    ASSERT_EQ(chunks[5].size(), 2u);
    EXPECT_EQ(chunks[5][0].size(), 101u);
    EXPECT_TRUE(chunks[5][1].empty());
    EXPECT_EQ(b.chmax, 6u);
    std::vector<std::pair<unsigned, unsigned>> where;  // (topic, chunk) of each line
    for (const bookc::BookLine& l : b.book_lines) where.emplace_back(l.topic, l.chunk);
    EXPECT_EQ(where, (std::vector<std::pair<unsigned, unsigned>>{
                         {1, 2}, {1, 3}, {3, 5}, {3, 5}, {3, 6}, {3, 6}}));
    EXPECT_EQ(b.book_lines.back().text, "");
    View v{b};
    EXPECT_EQ(read_chain(v, v.h16(60), 2, b.tpmax), b.topic_first_chunk);

    // ".chunk" with no line after it in the topic leaves an empty chunk
    // there: the way to write a chunk that holds no line inside a book.
    CompiledBook e = compile(".topic\n one\n.chunk\n.topic\n two\n");
    std::vector<Chunk> ec = read_chunks(View{e});
    EXPECT_EQ(e.topic_first_chunk, (std::vector<unsigned>{2, 4}));
    ASSERT_EQ(ec.size(), 4u);
    EXPECT_EQ(ec[1].size(), 1u);
    EXPECT_TRUE(ec[2].empty());
    EXPECT_EQ(ec[3].size(), 1u);
}

// ------------------------------------------------------------ one-byte codes

TEST(BookcCodes, MostFrequentWordsGetOneByteCodes) {
    CompiledBook b = compile(".code1 3\n zebra zebra zebra apple apple mango mango kiwi\n");
    ASSERT_EQ(b.code1, 3u);
    // " " (once) and "kiwi" (once) lose to zebra (3), apple (2), mango (2).
    std::vector<unsigned> want = {b.number_of("apple"), b.number_of("mango"), b.number_of("zebra")};
    // The chosen words are listed by word number and not by frequency: zebra is the most frequent
    // but gets code 2.
    EXPECT_EQ(b.uhf, want);
    View v{b};
    for (unsigned c = 0; c < 3; ++c) EXPECT_EQ(View::u16(v.block(1) + 104 + 2 * c), want[c]);
    EXPECT_EQ(v.h16(36), 2u);
    // The line: " " (2 bytes), zebra x3 (code 2), apple x2, mango x2, kiwi (2 bytes).
    const unsigned char* blk = v.block(b.chblk);
    // Byte 4 is the chunk length and byte 5 the line length, so the codes start at byte 6. This
    // holds while both lengths are below F0 and take one byte; here the line has 11 bytes.
    std::string line(reinterpret_cast<const char*>(blk + 6), blk[5]);
    unsigned blank = b.number_of(" "), kiwi = b.number_of("kiwi");
    std::string expect = {char(blank >> 8), char(blank & 255), 2, 2, 2, 0, 0, 1, 1,
                          char(kiwi >> 8),  char(kiwi & 255)};
    EXPECT_EQ(line, expect);

    // Ties go to the lower word number; code1 0 leaves only two-byte codes.
    CompiledBook t = compile(".code1 1\n b a\n");
    // The three words occur once each, and the blank has the lowest number of them.
    EXPECT_EQ(t.uhf, std::vector<unsigned>{t.number_of(" ")});
    CompiledBook z = compile(".code1 0\n b a\n");
    EXPECT_TRUE(z.uhf.empty());
    EXPECT_EQ(z.words[0].number, 0u);
    std::vector<Chunk> zc = read_chunks(View{z});
    EXPECT_EQ(zc[0][0],
              (std::vector<unsigned>{z.number_of(" "), z.number_of("b"), z.number_of("a")}));
}

TEST(BookcCodes, DefaultCode1FollowsVocabularySize) {
    EXPECT_EQ(compile(" a\n").code1, 5u);  // the three reserved words, " " and "a"
    std::string src = ".words";
    for (int i = 0; i < 3000; ++i) src += " w" + std::to_string(i);
    EXPECT_EQ(compile(src + "\n").code1, 240u);
    src = ".words";
    for (int i = 0; i < 62000; ++i) {
        src += " w" + std::to_string(i);
        if (i % 1000 == 0) src += "\n.words";
    }
    CompiledBook big = compile(src + "\n");
    // Word numbers must fit in 16 bits, so a large vocabulary leaves fewer one-byte codes. For
    // 62003 words the formula gives 2509 / 256 = 9, and the last number is 9 * 256 + 62002 =
    // 64306.
    EXPECT_EQ(big.code1, (64512u - big.words.size()) / 256);
    EXPECT_LE(big.words.back().number, 65535u);
}

// ------------------------------------------------------------ tables

TEST(BookcTables, ContinuationSegmentsAndLargeBooks) {
    std::string src = "CTITLE=Large\n";
    for (int t = 0; t < 2500; ++t)
        src += ".topic\n Topic number " + std::to_string(t) + " has a short line.\n";
    for (int i = 0; i < 50000; ++i)
        src += " A line of the last topic, with some more words and more text to fill it.\n";
    for (int i = 0; i < 1500; ++i)
        src += ".lemma v" + std::to_string(i) + " l" + std::to_string(i % 7) + "\n";
    for (int i = 0; i < 500; ++i) src += ".special line\n";  // crowds block 1
    CompiledBook b = compile(src);
    View v{b};
    ASSERT_EQ(b.bytes.size(), (b.frstb + b.pagblks) * 4096u);
    EXPECT_GT(b.pagblks, 200u);
    EXPECT_GT(b.chcnt, 200u);
    // The table must continue outside block 1. For topics and lemmas size alone forces this: 2500
    // entries of 2 bytes and 1500 of 4 bytes each exceed 4096.
    EXPECT_LT(b.chunk_table_in_header, b.chcnt);
    EXPECT_LT(b.topic_table_in_header, b.tpmax);
    EXPECT_LT(b.lemma_table_in_header, b.lemmas.size());
    EXPECT_GE(b.table_blocks, 3u);
    EXPECT_EQ(read_chain(v, v.h16(52), 2, b.chcnt), b.block_first_chunk);
    EXPECT_EQ(read_chain(v, v.h16(60), 2, b.tpmax), b.topic_first_chunk);
    std::vector<unsigned> lem = read_chain(v, v.h16(64), 4, b.lemmas.size());
    ASSERT_EQ(lem.size(), 2 * b.lemmas.size());
    for (std::size_t i = 0; i < b.lemmas.size(); ++i) {
        EXPECT_EQ(lem[2 * i], b.lemmas[i].first);
        EXPECT_EQ(lem[2 * i + 1], b.lemmas[i].second);
    }
    EXPECT_EQ(b.lemmas[8].first, b.number_of("v8"));
    // Lemma 8 points to l1 because 8 % 7 = 1.
    EXPECT_EQ(b.lemmas[8].second, b.number_of("l1"));
    std::vector<Chunk> chunks = read_chunks(v);
    EXPECT_EQ(chunks.size(), b.chmax);
    std::size_t lines = 0;
    for (const Chunk& c : chunks) lines += c.size();
    EXPECT_EQ(lines, b.lines);
    // The title, one line per topic and the long last topic; directives add no lines.
    EXPECT_EQ(lines, 1u + 2500 + 50000);
}

TEST(BookcTables, SpecialWordsAscendingByNumber) {
    CompiledBook b =
        compile(" Zeta alpha Mid\n.special Zeta\n.special alpha 1 2 3\n.special Mid 0\n");
    View v{b};
    ASSERT_EQ(v.h16(32), 3u);
    // Fields 30 and 32 give the offset and count of 6-byte entries: the word number, a zero byte
    // and three value bytes. Without values in the source the first one defaults to 1, as for
    // Zeta.
    const unsigned char* s = v.block(1) + v.h16(30);
    std::vector<unsigned> nums = {b.number_of("alpha"), b.number_of("Mid"), b.number_of("Zeta")};
    unsigned types[] = {1, 0, 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(View::u16(s + 6 * i), nums[i]);
        EXPECT_EQ(s[6 * i + 2], 0);
        EXPECT_EQ(s[6 * i + 3], types[i]);
    }
    EXPECT_EQ(s[4], 2);
    EXPECT_EQ(s[5], 3);
}

// ------------------------------------------------------------ code pages

TEST(BookcCodePage, ConversionPerCodePage) {
    // "!" and "|" sit on different bytes in 351 and 500; accents exist only in 500.
    EXPECT_EQ(bookc::encode_text("a!|[", 500), std::string("\x81\x4F\xBB\x4A"));
    EXPECT_EQ(bookc::encode_text("a!|", 351), std::string("\x81\x5A\x4F"));
    EXPECT_EQ(bookc::encode_text("\xC3\xA9t\xC3\xA9", 500), std::string("\x51\xA3\x51"));
    EXPECT_THROW(bookc::encode_text("\xC3\xA9", 351), bookc::CompileError);
    EXPECT_EQ(bookc::decode_text(std::string("\x81\x5A\x4F"), 351), "a!|");
    // Accented capitals group with their small letters in 500.
    CompiledBook b = compile(
        " \xC3\x89"
        "cole \xC3\xA9"
        "cole\n");
    // The literals are split because a hex escape takes in the hex digits that follow it, and the
    // letter c is one.
    EXPECT_EQ(b.number_of("\xC3\x89"
                          "cole"),
              b.number_of("\xC3\xA9"
                          "cole") +
                  1);
}

// ------------------------------------------------------------ bad source

TEST(BookcErrors, BadSourceNamesTheLine) {
    std::string long_line(300, 'a');
    std::string many_words = " ";
    // Each "a." gives the word, a joined period and a joining mark before the next word, so the
    // line has 360 words in 241 characters. It breaks the word limit while staying under the
    // character limit.
    for (int i = 0; i < 120; ++i) many_words += "a.";
    struct Case {
        std::string source;
        int line;
        const char* message;
    } cases[] = {
        {"# c\n.bogus\n", 2, "unknown directive"},
        {" ok\n\ttab\n", 2, "control character"},
        {" ok\n \xC3\n", 2, "invalid UTF-8"},
        {" \xE2\x82\xAC\n", 1, "not in code page 500"},
        {".codepage 351\n \xC3\xA9\n", 2, "not in code page 351"},
        {".codepage 942\n", 1, "500 or 351"},
        {".version 2.0\n", 1, "version"},
        {".codepage 500\n.version 1.0\n", 0, "351"},
        {".date 2026-12-15\n", 1, "mm/dd/yy"},
        {".time 7:30\n", 1, "8 characters"},
        {" a\n.time \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n", 2, "8 characters"},
        {".time 07:30:\xC3\xA9\xC3\xA9\n.codepage 351\n", 1, "not in code page 351"},
        {".leading x\n", 1, "leading"},
        {".code1 241\n", 1, "code1"},
        {".code1 200\n a\n", 0, "code1"},
        {".date 01/01/26\n.date 01/02/26\n", 2, "twice"},
        {" " + long_line + "\n", 1, "255 characters"},
        {many_words + "\n", 1, "255 words"},
        {".lemma a\n", 1, ".lemma"},
        {".special a 256\n", 1, "0..255"},
        {".words " + long_line.substr(0, 64) + "\n", 1, "63 characters"},
        {".topic x\n", 1, "no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.substr(0, 40));
        try {
            compile(c.source);
            ADD_FAILURE() << "no error";
        } catch (const bookc::CompileError& e) {
            EXPECT_EQ(e.line, c.line);
            EXPECT_NE(e.message.find(c.message), std::string::npos) << e.message;
        }
    }
}

TEST(BookcErrors, TooManySpecialWordsForTheHeaderBlock) {
    std::string src = ".code1 240\n.words";
    for (int i = 0; i < 300; ++i) src += " w" + std::to_string(i);
    src += "\n";
    for (int i = 0; i < 600; ++i) src += ".special w" + std::to_string(i % 300) + "\n";
    try {
        compile(src);
        ADD_FAILURE() << "no error";
    } catch (const bookc::CompileError& e) {
        EXPECT_NE(e.message.find("header block"), std::string::npos) << e.message;
    }
}

// ------------------------------------------------------------ command line

#ifndef _WIN32
// The tool next to this test program: a book for good source; for bad
// source exit code 1, "SOURCE:LINE: message" on standard error, no book.
// Runs ./bookc on the source `src` into `out` with the environment setting
// `env` ("NAME=value", or "-u NAME" to remove it); standard error goes to
// `err`.  The exit code.
int run_bookc(const std::string& env, const std::string& src, const std::string& out,
              const std::string& err) {
    const std::string cmd = "env " + env + " ./bookc '" + src + "' '" + out + "' 2> '" + err + "'";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// The moment of 01/01/26 00:00:00 UTC, the fixed stamp of the library.
constexpr const char* kEpoch2026 = "SOURCE_DATE_EPOCH=1767225600";

TEST(BookcTool, WritesBookOrReportsFileAndLine) {
    if (!std::filesystem::exists("./bookc")) GTEST_SKIP() << "bookc not built";
    testsupport::TempDir dir;
    auto run = [&](const std::string& source, const std::string& out) {
        testsupport::write_file(dir.file("src.txt"), source);
        return run_bookc(kEpoch2026, dir.file("src.txt"), out, dir.file("err"));
    };
    std::string good = " Hello, world.\n";
    ASSERT_EQ(run(good, dir.file("good.boo")), 0);
    EXPECT_EQ(testsupport::read_file(dir.file("good.boo")), bookc::compile_book(good));
    EXPECT_EQ(run(" ok\n.nope\n", dir.file("bad.boo")), 1);
    EXPECT_EQ(testsupport::read_file(dir.file("err")),
              dir.file("src.txt") + ":2: unknown directive .nope\n");
    EXPECT_FALSE(testsupport::file_exists(dir.file("bad.boo")));
}

// A source without .date and .time: its book is stamped with the time the
// source was last written, so that an edited source gives a book of its
// own date; SOURCE_DATE_EPOCH, when set, stamps it instead (in UTC).
TEST(BookcTool, StampsABookWithItsSourceTimeOrSourceDateEpoch) {
    if (!std::filesystem::exists("./bookc")) GTEST_SKIP() << "bookc not built";
    testsupport::TempDir dir;
    const std::string src = dir.file("src.txt"), out = dir.file("out.boo"), err = dir.file("err");
    const std::string source = "CTITLE=Dated\n Hello, world.\n";
    testsupport::write_file(src, source);
    const auto written_at = [&](std::time_t t) {
        std::filesystem::last_write_time(
            src, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
        char text[32];
        std::strftime(text, sizeof text, "%m/%d/%y %H:%M:%S", std::localtime(&t));
        return std::string(text);
    };
    const auto stamp_of_book = [&] {
        const bookc::CompiledBook again = bookc::compile_book_full(source);
        const std::string bytes = testsupport::read_file(out);
        // The same book as from memory, but for the stamp (header offsets 68
        // and 78 of block 1), read back in the book's code page.
        std::string date = bytes.substr(68, 8), time = bytes.substr(78, 8);
        std::string rest = bytes;
        rest.replace(68, 8, again.bytes.substr(68, 8)).replace(78, 8, again.bytes.substr(78, 8));
        EXPECT_TRUE(rest == again.bytes) << "only the stamp differs";
        return bookc::decode_text(date, 500) + " " + bookc::decode_text(time, 500);
    };

    const std::string first = written_at(1762101630);
    ASSERT_EQ(run_bookc("-u SOURCE_DATE_EPOCH", src, out, err), 0) << testsupport::read_file(err);
    EXPECT_EQ(stamp_of_book(), first);
    // Edited later: a new stamp.
    const std::string second = written_at(1762101630 + 86400 + 61);
    ASSERT_NE(second, first);
    ASSERT_EQ(run_bookc("-u SOURCE_DATE_EPOCH", src, out, err), 0);
    EXPECT_EQ(stamp_of_book(), second);
    // SOURCE_DATE_EPOCH wins over the file's time.
    ASSERT_EQ(run_bookc("SOURCE_DATE_EPOCH=0", src, out, err), 0);
    EXPECT_EQ(stamp_of_book(), "01/01/70 00:00:00");
    ASSERT_EQ(run_bookc(kEpoch2026, src, out, err), 0);
    EXPECT_EQ(testsupport::read_file(out), bookc::compile_book(source));
    // .date and .time of the source win over both.
    testsupport::write_file(src, ".date 12/15/26\n.time 07:30:00\n" + source);
    ASSERT_EQ(run_bookc(kEpoch2026, src, out, err), 0);
    EXPECT_EQ(stamp_of_book().size(), 17u);
    EXPECT_EQ(testsupport::read_file(out).substr(68, 8), bookc::encode_text("12/15/26", 500));
    // A SOURCE_DATE_EPOCH that is no number of seconds: no book.
    std::filesystem::remove(out);
    EXPECT_EQ(run_bookc("SOURCE_DATE_EPOCH=soon", src, out, err), 2);
    EXPECT_EQ(testsupport::read_file(err),
              "bookc: SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"soon\"\n");
    EXPECT_FALSE(testsupport::file_exists(out));
}
#endif

}  // namespace
