// The catalog vocabulary: groups of case variants,
// word numbers, one-byte codes and the vocabulary tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "catalog/catalog_book.h"
#include "catalog/catalog_sort.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "catalog_fixture.h"
#include "support/test_support.h"

namespace {

using namespace cattest;
using testsupport::run_captured;

class CatalogVocabulary : public testing::Test {
  protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }

    // Builds the catalog of `src` over a fresh index of 5 blocks.
    Catalog build(const Source& src, TestIndex& ix) {
        src.write(ix.source_path);
        exjcat(ix.source_path, ix.bki);
        Catalog c = read_catalog(ix.file_bytes());
        check_catalog(c, src, 5);
        check_through_library(c, ix.work_file("CATALOG.BOO"));
        check_with_inspector(c);
        return c;
    }
};

// Normalised order and group flags of a set of texts (given in byte order,
// as the vocabulary holds them).
struct Normalised {
    std::vector<Bytes> order;
    std::vector<int> flags;  // at each group's first position, -1 elsewhere
};

Normalised normalise(std::vector<Bytes> words) {
    std::sort(words.begin(), words.end());
    IndexFile bki;
    CatalogBuild st(bki);
    cat_tables(st);
    std::vector<const uint8_t*> v;
    for (const Bytes& w : words) v.push_back(reinterpret_cast<const uint8_t*>(w.c_str()));
    const int32_t n = static_cast<int32_t>(v.size());
    std::vector<uint16_t> ax(v.size());
    std::vector<uint8_t> flags(v.size(), 0xEE);
    catsortn(st, v.data(), n, ax.data(), flags.data());
    Normalised r;
    for (int32_t p = 0; p < n; ++p) {
        r.order.push_back(words[ax[p]]);
        r.flags.push_back(flags[p] == 0xEE ? -1 : flags[p]);
    }
    return r;
}

TEST_F(CatalogVocabulary, GroupsOfCaseVariants) {
    const Bytes sz = "\x59";  // a letter without a capital form
    struct Case {
        const char* name;
        std::vector<std::string> words;
        std::vector<std::string> order;
        std::vector<int> flags;
    };
    const std::vector<Case> cases = {
        {"the", {"tHe", "The", "the", "THE"}, {"the", "THE", "The", "tHe"}, {0xC1, -1, -1, -1}},
        {"one letter", {"A", "a"}, {"a", "A"}, {0x40, -1}},
        {"others in byte order",
         {"ABc", "aBc", "abC", "Abc", "ABC", "abc"},
         {"abc", "ABC", "Abc", "abC", "aBc", "ABc"},
         {0xC3, -1, -1, -1, -1, -1}},
        {"no letter after the first", {"X1", "x1"}, {"x1", "X1"}, {0x40, -1}},
        {"two groups", {"B", "b", "A", "a", "ab"}, {"a", "A", "ab", "b", "B"}, {0x40, -1, 0, 0x40, -1}},
        {"no capitalised member", {"Thes", "tHes", "thes"}, {"thes", "Thes", "tHes"}, {0x81, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> words;
        for (const std::string& w : c.words) words.push_back(cp500(w));
        const Normalised r = normalise(words);
        std::vector<Bytes> order;
        for (const std::string& w : c.order) order.push_back(cp500(w));
        EXPECT_EQ(r.order, order);
        EXPECT_EQ(r.flags, c.flags);
    }

    // A capitalised form that equals the all-capitals form is that member.
    Normalised r = normalise({cp500("a") + sz, cp500("A") + sz});
    EXPECT_EQ(r.order, (std::vector<Bytes>{cp500("a") + sz, cp500("A") + sz}));
    EXPECT_EQ(r.flags, (std::vector<int>{0x40, -1}));
    // A small-letter member without any cased byte stays first even though
    // capitals keep it too (04 and 10 fall together in small letters).
    r = normalise({"\x04", "\x10"});
    EXPECT_EQ(r.order, (std::vector<Bytes>{"\x10", "\x04"}));
    EXPECT_EQ(r.flags, (std::vector<int>{0x01, -1}));
}

// Every casing of a 7-letter word: the small-letter, all-capitals and
// capitalised members, and `others` more.
std::vector<Bytes> casings(int others) {
    std::vector<Bytes> out;
    const std::string w = "abcdefg";
    for (int mask = 0; mask < 127 && static_cast<int>(out.size()) < others + 2; ++mask) {
        std::string t = w;
        for (int i = 0; i < 7; ++i) {
            if (mask & (1 << i)) t[i] = static_cast<char>(t[i] - 'a' + 'A');
        }
        out.push_back(cp500(t));
    }
    // mask 0 is the small-letter member, mask 1 the capitalised one
    out.push_back(cp500("ABCDEFG"));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

TEST_F(CatalogVocabulary, AGroupHoldsAtMost63OtherMembers) {
    std::vector<Bytes> words = casings(63);
    ASSERT_EQ(words.size(), 66u);
    EXPECT_EQ(normalise(words).flags[0], 0xC0 + 63);

    words = casings(64);
    ASSERT_EQ(words.size(), 67u);
    const auto r = run_captured([&] { normalise(words); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("CATVHFL"), std::string::npos) << r.out;
}

TEST_F(CatalogVocabulary, EqualCountsStayAsTheSortLeavesThem) {
    struct Case {
        std::vector<int32_t> counts;
        std::vector<uint16_t> want;
    };
    const std::vector<Case> cases = {
        {{1, 1, 1, 2}, {3, 0, 2, 1}},
        {{5, 3, 5, 3, 5}, {0, 2, 4, 1, 3}},
        {{1, 2, 3, 4, 5, 6}, {5, 4, 3, 2, 1, 0}},
        {{7}, {0}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> ax(c.counts.size());
        catsortf(c.counts.data(), static_cast<int32_t>(c.counts.size()), ax.data());
        EXPECT_EQ(ax, c.want);
    }
}

// The first data block of a catalog whose only record is `record`: the
// fixed tokens open it, then come the groups of the record's words.
TEST_F(CatalogVocabulary, LevelOneRecordBytes) {
    const std::string the = cp500("the");
    struct Case {
        const char* name;
        std::string record;
        std::string variants;  // after the fixed tokens' entries
    };
    const std::vector<Case> cases = {
        {"case variants", "the The THE tHe",
         "\x40\xC3" + the + std::string("\x00\x81\x00\x02\x00\x02", 6)},
        {"one letter", "a A", "\x40\xC1" + cp500("a") + std::string(1, '\0')},
        {"form variants", "abc abcd xyz",
         "\x40\xC3" + cp500("abc") + "\xC1" + cp500("d") + "\x40\xC3" + cp500("xyz")},
        {"others", "abc ABC Abc aBc abC ABc tHE",
         "\x40\xC3" + cp500("abc") + std::string("\x00\x81\x00\x02\x00\x01\x02\x00\x02\x01\x02", 11)},
        {"no letter after the first", "x1 X1", "\x40\xC2" + cp500("x1") + std::string(1, '\0')},
        {"digits", "123", "\x40\xC3" + cp500("123")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestIndex ix;
        Source src;
        src.add(cp500(c.record));
        Catalog cat = build(src, ix);
        ASSERT_EQ(cat.code1, 240);
        const size_t b = cat.block_at(6);
        const std::string& f = cat.file;
        // [01][00][used] [l2 length][F000][01][01] [l1 length][F000][01][01]
        // [C1 4B][41 C1 6B] then the groups of the record.
        std::string l1 = std::string("\xF0\x00\x01\x01\xC1\x4B\x41\xC1\x6B", 9) + c.variants;
        if (std::string(c.name) == "others") {
            // tHE is another member of the group "the", a group of its own.
            l1 += "\x40\xC3" + the + std::string("\x01\x00", 2);
        }
        std::string l2 = std::string("\xF0\x00\x01\x01", 4) + static_cast<char>(l1.size()) + l1;
        std::string block = std::string("\x01\x00", 2);
        block += static_cast<char>(0);
        block += static_cast<char>(4 + 1 + l2.size());
        block += static_cast<char>(l2.size()) + l2;
        EXPECT_EQ(f.substr(b, block.size()), block);
        EXPECT_EQ(f.substr(b + block.size(), kIndexBlockSize - block.size()),
                  std::string(kIndexBlockSize - block.size(), '\0'));
        // The root: one entry keyed by the joining mark.
        const std::string root = std::string("\x03\xBE\x00\x07\x06\xF0\x00\x01\x01\x00\x06", 11);
        EXPECT_EQ(f.substr(static_cast<size_t>(cat.hf), root.size()), root);
        EXPECT_EQ(cat.hf, ((128 + 2 * cat.hfwrds) + 3) & ~3);
    }
}

TEST_F(CatalogVocabulary, WordNumbersAndOneByteCodes) {
    // The group "the" in member order gets consecutive word numbers; the
    // one-byte codes go to the tokens in byte order.
    TestIndex ix;
    Source src;
    src.add(cp500("the The THE tHe"));
    Catalog c = build(src, ix);
    EXPECT_EQ(c.hfwrds, 7);
    EXPECT_EQ(c.hfnorm, 4);
    EXPECT_EQ(c.words[0xF003], cp500("the"));
    EXPECT_EQ(c.words[0xF004], cp500("THE"));
    EXPECT_EQ(c.words[0xF005], cp500("The"));
    EXPECT_EQ(c.words[0xF006], cp500("tHe"));
    // 01, 01 4B, 01 6B, the (A3 88 85), tHe (A3 C8 85), The (E3 88 85), THE (E3 C8 C5)
    EXPECT_EQ(c.one_byte, (std::vector<int>{0xF000, 0xF001, 0xF002, 0xF003, 0xF006, 0xF005, 0xF004}));
    const std::string h = c.file.substr(0, 64);
    EXPECT_EQ(h.substr(4, 4), "\xF1\x4B\xF2\x40");
    EXPECT_EQ(h.substr(8, 8), cp500("00/00/00"));
    EXPECT_EQ(h.substr(16, 8), cp500("00:00:00"));
    EXPECT_EQ(get2(h, sx1s::bkicdpg), 500);
    EXPECT_EQ(get2(h, sx1s::modlvl), 7);
    EXPECT_EQ(get2(h, sx1s::uhf), 128);
}

// `n` distinct small-letter tokens (4 letters each), 50 to a record.
Source distinct_words(int n) {
    Source src;
    std::string r;
    for (int i = 0; i < n; ++i) {
        std::string w(4, 'a');
        int k = i;
        for (int d = 3; d >= 0; --d, k /= 26) w[d] = static_cast<char>('a' + k % 26);
        r += w + " ";
        if (i % 50 == 49 || i == n - 1) {
            src.add(cp500(r));
            r.clear();
        }
    }
    return src;
}

TEST_F(CatalogVocabulary, Code1FollowsTheVocabularySize) {
    struct Case {
        int tokens;
        int code1;
    };
    for (const Case& k : {Case{3069, 240}, Case{3070, 239}, Case{61437, 12}}) {
        SCOPED_TRACE(k.tokens);
        TestIndex ix;
        Catalog c = build(distinct_words(k.tokens), ix);
        EXPECT_EQ(c.hfwrds, k.tokens + 3);
        EXPECT_EQ(c.code1, k.code1);
        EXPECT_EQ(c.uhfwrds, k.code1);
    }
}

TEST_F(CatalogVocabulary, LevelOneAndLevelTwoRecordsFill) {
    struct Case {
        int tokens;
        std::vector<std::vector<int>> groups;  // per level-2 record, groups per level-1 record
    };
    const std::vector<Case> cases = {
        {29, {{32}}},  // one full level-1 record, stored once
        {30, {{32, 1}}},
        {318, {{32, 32, 32, 32, 32, 32, 32, 32, 32, 32}, {1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.tokens);
        TestIndex ix;
        Catalog c = build(distinct_words(k.tokens), ix);
        ASSERT_EQ(c.vblocks.size(), 1u);
        std::vector<std::vector<int>> got;
        for (const Level2& l2 : c.vblocks[0].level2) {
            got.emplace_back();
            for (const Level1& l1 : l2.level1) got.back().push_back(l1.groups);
        }
        EXPECT_EQ(got, k.groups);
    }
}

// 29 short groups, then one group of 63-byte members: the small letters,
// all capitals, capitalised, and one capital at each of positions 1 to 62,
// plus `extra` members with two capitals.
Source big_group(int extra) {
    Source src;
    std::string r;
    for (int i = 0; i < 29; ++i) r += "&" + std::to_string(10 + i) + "qq ";
    src.add(cp500(r));
    std::vector<std::string> members = {std::string(63, 'a'), std::string(63, 'A'),
                                        "A" + std::string(62, 'a')};
    for (int i = 1; i <= 62; ++i) {
        std::string m(63, 'a');
        m[i] = 'A';
        members.push_back(m);
    }
    for (int i = 0; i < extra; ++i) {
        std::string m(63, 'a');
        m[1 + i] = 'A';
        m[62 - i] = 'A';
        members.push_back(m);
    }
    for (size_t i = 0; i < members.size(); i += 3) {
        r.clear();
        for (size_t k = i; k < std::min(members.size(), i + 3); ++k) r += members[k] + " ";
        src.add(cp500(r));
    }
    return src;
}

TEST_F(CatalogVocabulary, ALevelOneRecordMovesWholeToTheNextBlock) {
    TestIndex ix;
    Catalog c = build(big_group(0), ix);
    ASSERT_EQ(c.vblocks.size(), 2u);
    EXPECT_EQ(c.vblocks[0].level2.size(), 1u);
    EXPECT_EQ(c.vblocks[0].level2[0].level1.size(), 1u);
    EXPECT_EQ(c.vblocks[0].level2[0].level1[0].groups, 32);
    // The moved record opens the next block with a level-2 record and a
    // root entry of its own, keyed by its first group.
    EXPECT_EQ(c.vblocks[1].first_text, cp500(std::string(63, 'a')));
    EXPECT_EQ(c.vblocks[1].first_word, c.code1 * 256 + 32);
    EXPECT_EQ(c.vblocks[1].level2[0].level1[0].words, 65);
    EXPECT_EQ(c.root_length, 7 + 6 + 63);
}

// `n` random small-letter words of `shortest` to 63 letters: neighbours
// share little, so data blocks hold few words and their root entries are
// long.
Source long_words(int n, uint32_t seed, int shortest) {
    auto next = [&seed](uint32_t span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % span);
    };
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) {
        const int len = shortest + next(static_cast<uint32_t>(64 - shortest));
        std::string w;
        for (int j = 0; j < len; ++j) w += static_cast<char>('a' + next(26));
        words.push_back(w);
    }
    Source src;
    std::string r;
    for (const std::string& w : words) {
        if (r.size() + w.size() + 1 > 250) {
            src.add(cp500(r));
            r.clear();
        }
        r += w + " ";
    }
    if (!r.empty()) src.add(cp500(r));
    return src;
}

// `n24` random words of 24 letters beginning with a to m, then `n25` of 25
// letters beginning with n to z: the root entries of the data blocks are 30
// bytes while a block starts with a word of the first kind, 31 bytes after.
Source two_lengths(int n24, int n25) {
    uint32_t seed = 99;
    auto next = [&seed](int span) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<uint32_t>(span));
    };
    Source src;
    std::string r;
    for (int i = 0; i < n24 + n25; ++i) {
        const bool first_kind = i < n24;
        std::string w(1, static_cast<char>((first_kind ? 'a' : 'n') + next(13)));
        for (int j = 1; j < (first_kind ? 24 : 25); ++j) w += static_cast<char>('a' + next(26));
        if (r.size() + w.size() + 1 > 250) {
            src.add(cp500(r));
            r.clear();
        }
        r += w + " ";
    }
    if (!r.empty()) src.add(cp500(r));
    return src;
}

TEST_F(CatalogVocabulary, ARootBeyondItsRoomLeadsThroughIndexBlocks) {
    struct Case {
        const char* name;
        Source src;
        size_t data_blocks;
        size_t index_blocks;
        bool moved;  // an index block passed its last entry on to the next
        int missed;  // by how many bytes the entry after the first index block missed it, 0 any
    };
    const std::vector<Case> cases = {
        // 7 + 2 x 30 + 7 x 31 bytes of entries: the root ends at 896.
        {"root ends at 896", two_lengths(400, 925), 10, 0, false, 0},
        // 7 + 1 x 30 + 8 x 31 bytes: it would end at 897.
        {"root would end at 897", two_lengths(300, 1100), 10, 1, false, 0},
        {"two index blocks", long_words(6000, 14, 55), 94, 2, false, 1},
        {"no room for the chaining entry", long_words(4000, 1, 59), 63, 2, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestIndex ix;
        Catalog c = build(k.src, ix);
        ASSERT_EQ(c.vblocks.size(), k.data_blocks);
        ASSERT_EQ(c.iblocks.size(), k.index_blocks);
        if (k.index_blocks == 0) {
            EXPECT_EQ(c.root_entries, static_cast<int>(k.data_blocks));
            EXPECT_EQ(c.hf + 4 + c.root_length, 896);
            continue;
        }
        // The root: the first index block's first entry (the data block
        // keyed by the joining mark), leading to that index block.
        const int first_ix = c.hfblk + static_cast<int>(k.data_blocks);
        std::string root("\x03\xBE\x00\x07\x06", 5);
        root += static_cast<char>(c.code1);
        root += std::string("\x00\x01\x01", 3);
        root += static_cast<char>(first_ix >> 8);
        root += static_cast<char>(first_ix);
        EXPECT_EQ(c.file.substr(static_cast<size_t>(c.hf), root.size()), root);
        if (std::string(k.name) == "root would end at 897") {
            EXPECT_EQ(c.hf + 4 + c.iblocks[0].used - 4, 897);
        }
        // A block is finished when the next entry with 70 bytes to spare
        // no longer fits, or earlier when the entry chaining it would not.
        bool moved = false;
        for (size_t b = 0; b + 1 < c.iblocks.size(); ++b) {
            const int without_chain = c.iblocks[b].used - c.iblocks[b].last_size;
            const int missed = without_chain + c.iblocks[b + 1].first_text + 70 - 4096;
            if (missed <= 0) moved = true;
            if (b == 0 && k.missed) {
                EXPECT_EQ(missed, k.missed);
            }
        }
        EXPECT_EQ(moved, k.moved);

        // The inspector sees index blocks that do not follow the data
        // blocks: the root led to the last data block instead.
        std::string damaged = c.file;
        const size_t child = static_cast<size_t>(c.hf) + 4 + root.size() - 4 - 2;
        damaged[child] = static_cast<char>((first_ix - 1) >> 8);
        damaged[child + 1] = static_cast<char>(first_ix - 1);
        const indexread::Index read =
            indexread::read_index(std::vector<uint8_t>(damaged.begin(), damaged.end()));
        bool seen = false;
        for (const std::string& f : read.faults)
            seen = seen || f.rfind("catalog vocabulary", 0) == 0;
        EXPECT_TRUE(seen);
    }
}

TEST_F(CatalogVocabulary, WhatCannotBeStoredEndsTheRun) {
    struct Case {
        const char* name;
        Source src;
        uint16_t blocks;  // in the index before the catalog
        const char* message;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"a level-1 record larger than a block", big_group(1), 5, "KVT0049", "CATVHFL"},
        {"index blocks beyond the largest index", two_lengths(300, 1100), 65530, "KVT0061",
         nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestIndex ix;
        ix.bki.set_blocks(k.blocks);
        k.src.write(ix.source_path);
        const auto r = run_captured([&] { exjcat(ix.source_path, ix.bki); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        if (k.text) {
            EXPECT_NE(r.out.find(k.text), std::string::npos) << r.out;
        }
    }
}

}  // namespace
