// The lemma tables: pairs in variant order, the order of a
// variant's lemmas (the same as walking the sorted pair tree), full lemma
// blocks, the first-level index in the header and beyond it, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/lemma_table.h"
#include "index/vocabulary_blocks.h"
#include "word_store_fixture.h"

using namespace wordstore;

namespace {

uint32_t wn(MWCEP e) { return be24(WordStore::entry(e) + mwce::wordnum); }

// Numbers the words (the vocabulary phase) and writes the lemma tables.
LemmaSection run(WordStore& ws) {
    exjvcb(ws.st());
    EXPECT_EQ(exjlemm(ws.st()), 0);
    return read_lemmas(Index(ws.blocks()));
}

TEST(LemmaTable, EmptyChainWritesNothing) {
    WordStore ws;
    exjvcb(ws.st());
    const uint16_t blocks = ws.st().bki.blocks();
    EXPECT_EQ(exjlemm(ws.st()), 1);
    Index ix(ws.blocks());
    EXPECT_EQ(ix.hdr16(sx1s::lemfli), 0);
    EXPECT_EQ(ix.hdr16(sx1s::lemblks), 0);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), blocks);
    EXPECT_EQ(ix.blocks.size(), blocks + 1u);
    EXPECT_EQ(ws.st().bki.hsave, 40);
}

TEST(LemmaTable, ChainWithoutVariantsWritesOneEmptyBlock) {
    WordStore ws;
    for (const auto& w : numbered_words(5)) ws.add_word(w);
    exjvcb(ws.st());
    const int32_t hfree = (ws.st().bki.hfree + 3) & ~3;
    EXPECT_EQ(exjlemm(ws.st()), 0);
    Index ix(ws.blocks());
    const LemmaSection s = read_lemmas(ix);
    EXPECT_EQ(s.counts, std::vector<int>{0});
    EXPECT_EQ(s.fli, std::vector<uint32_t>{0});
    EXPECT_EQ(ix.hdr16(sx1s::lemfli), hfree);
    EXPECT_EQ(ix.hdr16(sx1s::lembfst), 3);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), 3);
    EXPECT_EQ(ws.st().bki.hfree, hfree + 8);
    EXPECT_EQ(ws.st().bki.hsave, 36);
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP00.LEM"));
}

TEST(LemmaTable, PairsInVariantOrder) {
    WordStore ws;
    const MWCEP a = ws.add_word("a");
    const MWCEP b = ws.add_word("b", kMwcSingleVariant);
    const MWCEP c = ws.add_word("c");
    const MWCEP d = ws.add_word("d", kMwcLemmaVariant);
    const MWCEP e = ws.add_word("e", kMwcMultiVariant);
    const MWCEP f = ws.add_word("f", kMwcSingleVariant);  // no lemma address: no pair
    const MWCEP g = ws.add_word("g", kMwcLemmaVariant);
    ws.set_lemma(b, a);
    ws.add_pair(e, c);
    ws.add_pair(d, d);
    ws.add_pair(d, c);
    ws.add_pair(e, a);
    ws.add_pair(g, a);
    (void)f;
    const LemmaSection s = run(ws);
    EXPECT_EQ(s.pairs, (Pairs{{wn(b), wn(a)},
                              {wn(d), wn(c)},
                              {wn(d), wn(d)},
                              {wn(e), wn(a)},
                              {wn(e), wn(c)},
                              {wn(g), wn(a)}}));
    EXPECT_EQ(s.fli, std::vector<uint32_t>{wn(b)});
}

// The pair order of the phase is that of walking, for every chain word
// with relations in the pair list, the binary tree the list makes when its
// nodes are inserted in list order by lemma number, equal numbers going
// left.
TEST(LemmaTable, SameOrderAsWalkingTheSortedTree) {
    WordStore ws;
    std::mt19937 rng(11);
    std::vector<MWCEP> words;
    std::vector<uint16_t> status;
    for (int i = 0; i < 400; ++i) {
        const uint16_t s = std::vector<uint16_t>{kMwcWord, kMwcLemmaVariant, kMwcMultiVariant,
                                                 kMwcSingleVariant}[rng() % 4];
        words.push_back(ws.add_word(numbered_words(400)[i], s));
        status.push_back(s);
    }
    for (size_t i = 0; i < words.size(); ++i) {
        if (status[i] == kMwcSingleVariant) ws.set_lemma(words[i], words[rng() % words.size()]);
    }
    std::vector<std::pair<MWCEP, MWCEP>> list;
    for (int k = 0; k < 3000; ++k) {
        const MWCEP lv = words[rng() % words.size()];
        const MWCEP lm = words[rng() % words.size()];
        bool dup = false;
        for (const auto& p : list) dup = dup || (p.first.blk == lv.blk && p.first.offstat == lv.offstat &&
                                                  p.second.blk == lm.blk && p.second.offstat == lm.offstat);
        if (dup) continue;
        list.emplace_back(lv, lm);
        ws.add_pair(lv, lm);
    }
    const LemmaSection s = run(ws);

    // The tree, built and walked as described.
    struct Node {
        size_t pair;
        int left = -1;
        int right = -1;
    };
    std::vector<Node> tree;
    for (size_t i = 0; i < list.size(); ++i) {
        tree.push_back({i});
        if (i == 0) continue;
        for (int at = 0;;) {
            int& next = wn(list[i].second) <= wn(list[tree[at].pair].second) ? tree[at].left : tree[at].right;
            if (next < 0) {
                next = static_cast<int>(i);
                break;
            }
            at = next;
        }
    }
    Pairs expected;
    for (size_t i = 0; i < words.size(); ++i) {
        if (status[i] == kMwcSingleVariant) {
            expected.emplace_back(wn(words[i]), be24(WordStore::entry(ldp(WordStore::entry(words[i]) + mwce::u)) + mwce::wordnum));
        } else if (status[i] != kMwcWord) {
            std::function<void(int)> walk = [&](int n) {
                if (n < 0) return;
                walk(tree[n].left);
                const auto& p = list[tree[n].pair];
                if (p.first.blk == words[i].blk && p.first.offstat == words[i].offstat) {
                    expected.emplace_back(wn(p.first), wn(p.second));
                }
                walk(tree[n].right);
            };
            walk(0);
        }
    }
    EXPECT_EQ(s.pairs, expected);
}

// `n` pairs, all of the one multiple variant "v", to the lemmas "l...".
void add_pairs(WordStore& ws, int n) {
    std::vector<MWCEP> lemmas;
    for (const auto& w : numbered_words(n, "l")) lemmas.push_back(ws.add_word(w));
    const MWCEP v = ws.add_word("v", kMwcMultiVariant);
    for (const MWCEP& lm : lemmas) ws.add_pair(v, lm);
}

TEST(LemmaTable, FullLemmaBlocks) {
    struct Case {
        int pairs;
        std::vector<int> counts;
    };
    for (const Case& c : {Case{682, {682}}, Case{683, {682, 1}}}) {
        SCOPED_TRACE(c.pairs);
        WordStore ws;
        add_pairs(ws, c.pairs);
        const LemmaSection s = run(ws);
        EXPECT_EQ(s.counts, c.counts);
        ASSERT_EQ(s.pairs.size(), static_cast<size_t>(c.pairs));
        // Every block is in the first-level index with its first variant;
        // the variant's pairs run on into the next block.
        EXPECT_EQ(s.fli, std::vector<uint32_t>(c.counts.size(), s.pairs[0].first));
        EXPECT_EQ(s.fli_parts.size(), 1u);
    }
}

TEST(LemmaTable, FirstLevelIndexBeyondTheHeaderRoom) {
    WordStore ws;
    add_pairs(ws, 683);
    exjvcb(ws.st());
    ws.st().bki.hfree = 4096 - 40 - 8;  // room for one entry after the head
    EXPECT_EQ(exjlemm(ws.st()), 0);
    Index ix(ws.blocks());
    const LemmaSection s = read_lemmas(ix);
    const uint16_t lembfst = ix.hdr16(sx1s::lembfst);
    ASSERT_EQ(s.fli_parts.size(), 2u);
    EXPECT_EQ(s.fli_parts[0].first, 1);                   // in the header
    EXPECT_EQ(s.fli_parts[1].first, lembfst + 2);         // copied after the lemma blocks
    EXPECT_EQ(s.fli_parts[0].second.size(), 1u);
    EXPECT_EQ(s.fli_parts[1].second.size(), 1u);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), lembfst + 2);
    EXPECT_EQ(ws.st().bki.hfree, 4096 - 40);
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP00.LEM"));
}

TEST(LemmaTable, Failures) {
    {
        SCOPED_TRACE("65535 blocks");
        WordStore ws;
        ws.add_word("a");
        exjvcb(ws.st());
        ws.st().bki.set_blocks(65533);  // the lemma block would be number 65534
        const auto r = testsupport::run_captured([&] { exjlemm(ws.st()); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "KVT0061: BookShelf Index file (BKI) is too big\n");
    }
    {
        SCOPED_TRACE("first-level index work file");
        WordStore ws;
        add_pairs(ws, 683);
        exjvcb(ws.st());
        ws.st().bki.hfree = 4096 - 40 - 8;
        ws.st().bki.work_qual = "/no/such/dir/";
        const auto r = testsupport::run_captured([&] { exjlemm(ws.st()); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, "KVT0041: Unable to open a temporary work file\n");
    }
}

}  // namespace
