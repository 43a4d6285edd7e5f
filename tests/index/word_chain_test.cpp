// The word chain merge: every row of the merge of a word found
// in the chain (the repaired ones included), insertion, pass 2, the MXT
// with its duplicate check, front coding, partitions, and the merge errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "word_build_fixture.h"

using genbook::GenBook;
using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace {

// Texts strictly increasing, parts never decreasing, no MXT pair twice.
void expect_sound(const chaindump::Chain& c) {
    for (size_t k = 1; k < c.words.size(); ++k) {
        EXPECT_LT(genbook::cp500(c.words[k - 1].text), genbook::cp500(c.words[k].text));
        EXPECT_LE(c.words[k - 1].part, c.words[k].part);
    }
    std::set<std::pair<std::string, std::string>> seen(c.mxt.begin(), c.mxt.end());
    EXPECT_EQ(seen.size(), c.mxt.size());
}

Pairs pairs_of(const chaindump::Chain& c, const std::string& variant) {
    Pairs out;
    for (const auto& p : c.mxt)
        if (p.first == variant) out.push_back(p);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<int> books_of(const chaindump::ChainWord& w) {
    std::vector<int> books;
    for (const auto& r : w.records) books.push_back(r.book);
    return books;
}

GenBook vocabulary() {
    GenBook b;
    for (const char* w : {"l1", "l2", "l3", "l4", "w", "x", "y"}) b.word(w);
    return b;
}

// Book 1 leaves "w" with chain status m.
GenBook first_book(uint16_t m) {
    GenBook b = vocabulary();
    switch (m) {
        case kMwcWord:
            b.line_of(genbook::Text, {"w"});
            break;
        case kMwcSingleVariant:
            b.lemma("w", "l1");
            b.line_of(genbook::Text, {"l1"});
            break;
        case kMwcLemmaVariant:
            b.lemma("w", "l1");
            b.lemma("x", "w");
            b.line_of(genbook::Text, {"w", "l1"});
            break;
        case kMwcMultiVariant:
            b.lemma("w", "l1");
            b.lemma("w", "l2");
            b.line_of(genbook::Text, {"l1"});
            break;
    }
    return b;
}

// Book 2 gives "w" table status s, with lemma `lm` where it has one.
GenBook second_book(uint8_t s, const std::string& lm) {
    GenBook b = vocabulary();
    switch (s) {
        case 0x20:
            b.line_of(genbook::Text, {"w"});
            break;
        case 0x40:
            b.lemma("y", "w");
            b.line_of(genbook::Text, {"w"});
            break;
        case 0x80:
            b.lemma("w", lm);
            b.lemma("y", "w");
            b.line_of(genbook::Text, {"w", lm});
            break;
        case 0x60:
            b.lemma("w", lm);
            b.line_of(genbook::Text, {lm});
            break;
        case 0xA0:
            b.lemma("w", lm);
            b.lemma("w", "l4");  // l4 does not occur: no relation
            b.line_of(genbook::Text, {lm});
            break;
    }
    return b;
}

TEST(WordChain, MergesAWordFoundInTheChain) {
    const Pairs none;
    const Pairs one{{"w", "l1"}};
    const Pairs three{{"w", "l3"}};
    const Pairs both{{"w", "l1"}, {"w", "l3"}};
    const struct Case {
        uint16_t m;
        uint8_t s;
        const char* lemma2;
        uint16_t status;
        Pairs pairs;
        std::vector<int> books;
    } cases[] = {
        {kMwcWord, 0x20, "l3", kMwcWord, none, {1, 2}},
        {kMwcWord, 0x40, "l3", kMwcWord, none, {1, 2}},
        {kMwcWord, 0x80, "l3", kMwcLemmaVariant, three, {1, 2}},
        {kMwcWord, 0x60, "l3", kMwcLemmaVariant, three, {1}},
        {kMwcWord, 0xA0, "l3", kMwcLemmaVariant, three, {1}},  // keeps book 1's list
        {kMwcSingleVariant, 0x20, "l3", kMwcLemmaVariant, one, {2}},
        {kMwcSingleVariant, 0x40, "l3", kMwcLemmaVariant, one, {2}},
        {kMwcSingleVariant, 0x80, "l3", kMwcLemmaVariant, both, {2}},
        {kMwcSingleVariant, 0x60, "l3", kMwcMultiVariant, both, {}},  // keeps this book's lemma
        {kMwcSingleVariant, 0x60, "l1", kMwcMultiVariant, one, {}},   // the same relation once
        {kMwcSingleVariant, 0xA0, "l3", kMwcMultiVariant, both, {}},
        {kMwcLemmaVariant, 0x20, "l3", kMwcLemmaVariant, one, {1, 2}},
        {kMwcLemmaVariant, 0x40, "l3", kMwcLemmaVariant, one, {1, 2}},
        {kMwcLemmaVariant, 0x80, "l3", kMwcLemmaVariant, both, {1, 2}},
        {kMwcLemmaVariant, 0x80, "l1", kMwcLemmaVariant, one, {1, 2}},
        {kMwcLemmaVariant, 0x60, "l3", kMwcLemmaVariant, both, {1}},
        {kMwcLemmaVariant, 0xA0, "l3", kMwcLemmaVariant, both, {1}},
        {kMwcMultiVariant, 0x20, "l3", kMwcLemmaVariant, one, {2}},
        {kMwcMultiVariant, 0x40, "l3", kMwcLemmaVariant, one, {2}},
        {kMwcMultiVariant, 0x80, "l3", kMwcLemmaVariant, both, {2}},
        {kMwcMultiVariant, 0x60, "l3", kMwcMultiVariant, both, {}},
        {kMwcMultiVariant, 0xA0, "l3", kMwcMultiVariant, both, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "chain " << c.m << ", table " << int{c.s} << ", lemma "
                                        << c.lemma2);
        WordBuild build;
        GenBook b1 = first_book(c.m);
        build.read(1, b1);
        ASSERT_EQ(chaindump::find(build.chain(), "w")->status, c.m);
        GenBook b2 = second_book(c.s, c.lemma2);
        build.read(2, b2);
        // A third book with "w" as a plain word merges on from there.
        GenBook b3 = vocabulary();
        b3.line_of(genbook::Text, {"l2", "w"});
        build.read(3, b3);

        const chaindump::Chain chain = build.chain();
        expect_sound(chain);
        const chaindump::ChainWord* w = chaindump::find(chain, "w");
        ASSERT_NE(w, nullptr);
        // A plain word meeting a word keeps it a word, anything else
        // becomes a word with lemma relations.
        EXPECT_EQ(w->status, c.status == kMwcWord ? kMwcWord : kMwcLemmaVariant) << *w;
        EXPECT_EQ(pairs_of(chain, "w"), c.pairs);
        std::vector<int> books = c.books;
        books.push_back(3);
        EXPECT_EQ(books_of(*w), books);
        for (const auto& r : w->records) EXPECT_EQ(chaindump::decode(r.list), (std::vector<uint32_t>{1}));
    }
    // The status right after book 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "after book 2: chain " << c.m << ", table " << int{c.s});
        WordBuild build;
        GenBook b1 = first_book(c.m);
        build.read(1, b1);
        GenBook b2 = second_book(c.s, c.lemma2);
        build.read(2, b2);
        const chaindump::Chain chain = build.chain();
        const chaindump::ChainWord* w = chaindump::find(chain, "w");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->status, c.status);
        EXPECT_EQ(books_of(*w), c.books);
    }
}

TEST(WordChain, InsertsNewWordsAndResolvesLemmasInPass2) {
    WordBuild build;
    GenBook b1;
    for (const char* w : {"m", "n"}) b1.word(w);
    b1.line_of(genbook::Text, {"m", "n"});
    build.read(1, b1);

    GenBook b2;
    for (const char* w : {"a", "b", "c", "d", "e", "f", "m", "z"}) b2.word(w);
    b2.lemma("a", "z");  // single variant of a lemma later in the vocabulary
    b2.lemma("b", "z");  // multiple variant
    b2.lemma("b", "m");
    b2.lemma("c", "z");  // lemma and variant
    b2.lemma("d", "c");
    b2.lemma("e", "f");  // single variant whose lemma does not occur: left out
    b2.line_of(genbook::Text, {"z", "c", "m"});
    build.read(2, b2);

    const chaindump::Chain c = build.chain();
    expect_sound(c);
    std::vector<std::string> texts;
    for (const auto& w : c.words) texts.push_back(w.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"a", "b", "c", "d", "m", "n", "z"}));  // "a" right after the head
    EXPECT_EQ(chaindump::find(c, "a")->status, kMwcSingleVariant);
    EXPECT_EQ(chaindump::find(c, "a")->lemma, "z");
    EXPECT_EQ(chaindump::find(c, "b")->status, kMwcMultiVariant);
    EXPECT_EQ(chaindump::find(c, "c")->status, kMwcLemmaVariant);
    EXPECT_EQ(chaindump::find(c, "d")->lemma, "c");
    EXPECT_EQ(pairs_of(c, "b"), (Pairs{{"b", "m"}, {"b", "z"}}));
    EXPECT_EQ(pairs_of(c, "c"), (Pairs{{"c", "z"}}));
    EXPECT_EQ(books_of(*chaindump::find(c, "m")), (std::vector<int>{1, 2}));
    EXPECT_EQ(books_of(*chaindump::find(c, "n")), (std::vector<int>{1}));
    EXPECT_EQ(build.st->mwca.num, 7u);
    EXPECT_EQ(build.st->mwca.numlem, 4u);  // c, m, n, z
}

// A cross table whose closing pair sits in a buffer's last slot, then two
// single variants that meet plain words of an earlier book: both
// relations reach the MXT.
TEST(WordChain, TwoCrossTableAppendsInOneBook) {
    WordBuild build;
    GenBook b1;
    for (const char* w : {"v1", "v2"}) b1.word(w);
    b1.line_of(genbook::Text, {"v1", "v2"});
    build.read(1, b1);

    GenBook b2;
    for (const char* w : {"l", "v1", "v2"}) b2.word(w);
    for (int k = 0; k < 511; ++k) b2.word("m" + std::to_string(100 + k));  // 1022 cross table pairs
    b2.word("n");  // never occurs
    for (int k = 0; k < 511; ++k) {
        b2.lemma("m" + std::to_string(100 + k), "l");
        b2.lemma("m" + std::to_string(100 + k), "n");
    }
    b2.lemma("v1", "l");
    b2.lemma("v2", "l");
    b2.line_of(genbook::Text, {"l"});
    build.read(2, b2);

    const chaindump::Chain c = build.chain();
    EXPECT_EQ(pairs_of(c, "v1"), (Pairs{{"v1", "l"}}));
    EXPECT_EQ(pairs_of(c, "v2"), (Pairs{{"v2", "l"}}));
    EXPECT_EQ(chaindump::find(c, "v2")->status, kMwcLemmaVariant);
    EXPECT_EQ(c.mxt.size(), 511u + 2);
}

TEST(WordChain, LemmaRelationListKeepsEachPairOnce) {
    WordBuild build;
    BuildState& st = *build.st;
    for (uint16_t k = 0; k < 257; ++k) addtoMXT(st, MWCEP{static_cast<uint16_t>(k * 12), 3}, MWCEP{24, 4});
    addtoMXT(st, MWCEP{0, 3}, MWCEP{static_cast<uint16_t>(24 | kMwcWord), 4});  // lemma status bits ignored
    EXPECT_EQ(st.mxta.num, 257u);
    // 256 nodes to a buffer; the list runs through `right` in insertion order.
    MXTP node = st.mxta.root;
    for (uint16_t k = 0; k < 257; ++k) {
        ASSERT_NE(node.blk, 0);
        const uint8_t* n = MS.bufpool[node.blk].bfa + node.offstat;
        EXPECT_EQ(ldp(n + mxt::lv).offstat, k * 12);
        EXPECT_EQ(ldp(n + mxt::lm).offstat, 24);
        EXPECT_EQ(ldp(n + mxt::left).blk, 0);
        if (k == 255) {
            EXPECT_EQ(node.offstat, 4080);
        }
        if (k == 256) {
            EXPECT_EQ(node.offstat, 0);
        }
        node = ldp(n + mxt::right);
    }
    EXPECT_EQ(node.blk, 0);

    // Enough pairs that the look-up beside the list grows twice: each one
    // is still found there afterwards.
    for (int round = 0; round < 2; ++round) {
        for (uint16_t k = 0; k < 2000; ++k)
            addtoMXT(st, MWCEP{static_cast<uint16_t>(k % 300 * 12), static_cast<uint16_t>(5 + k / 300)},
                     MWCEP{static_cast<uint16_t>(k % 7 * 12), 3});
        EXPECT_EQ(st.mxta.num, 257u + 2000);
    }
}

// Front coding against the previous entry, and entries that do not fit
// the rest of a buffer starting the next one.
TEST(WordChain, StoresTextsFrontCodedInBuffers) {
    WordBuild build;
    GenBook b;
    std::vector<std::string> words{"inde", "index"};
    for (int k = 0; k < 400; ++k) words.push_back("longword" + std::to_string(1000 + k) + "withatailthatdiffers");
    for (const auto& w : words) b.word(w);
    for (const auto& w : words) b.line_of(genbook::Text, {w});
    build.read(1, b);

    std::set<uint16_t> buffers;
    std::string prev;
    MWCEP a = ldp(build.st->mwca.frst + mwce::nxt);
    for (const auto& w : words) {
        ASSERT_NE(a.blk, 0);
        const uint8_t* e = entry_at(a);
        const std::string text = genbook::cp500(w);
        size_t keep = 0;
        while (keep < prev.size() && keep < text.size() && prev[keep] == text[keep]) ++keep;
        EXPECT_EQ(e[mwce::delta_len], keep) << w;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e + mwce::text)), text.substr(keep)) << w;
        EXPECT_LE((a.offstat & kOffsetMask) + mwce::fixed + text.size() - keep, 4096u);
        buffers.insert(a.blk);
        prev = text;
        a = ldp(e + mwce::nxt);
    }
    EXPECT_GE(buffers.size(), 2u);
    const chaindump::Chain chain = build.chain();
    EXPECT_EQ(chaindump::find(chain, "index")->text, "index");
}

// A word inserted between entries of parts 3 and 5 keeps a proposed part
// in that range; at the chain's end any part up to the last.
TEST(WordChain, PartitionsNeverDecreaseAlongTheChain) {
    const struct {
        uint8_t proposed;
        int expected;
    } between[] = {{4, 4}, {1, 3}, {7, 5}, {3, 3}, {5, 5}};
    auto insert = [](BuildState& st, const char* text, uint8_t part) {
        uint8_t e[4];
        bwt::set(e, kBwtSingleVariant, part, 0);
        const std::string t = genbook::cp500(text);
        std::memcpy(st.chain.curWord, t.c_str(), t.size() + 1);
        addMWCE(st, e, kBwtSingleVariant);
    };
    for (const auto& c : between) {
        SCOPED_TRACE(int{c.proposed});
        WordBuild build;
        BuildState& st = *build.st;
        st.chain.curMWCE = st.mwca.frst;
        insert(st, "a", 3);
        uint8_t* a = st.chain.curMWCE;
        const MWCEP a_addr = st.chain.cur_addr;
        insert(st, "c", 5);
        st.chain.curMWCE = a;  // back to "a"
        st.chain.cur_addr = a_addr;
        std::strcpy(reinterpret_cast<char*>(st.chain.mwceText), genbook::cp500("a").c_str());
        insert(st, "b", c.proposed);
        const chaindump::Chain chain = build.chain();
        ASSERT_EQ(chain.words.size(), 3u);
        EXPECT_EQ(chain.words[1].text, "b");
        EXPECT_EQ(chain.words[1].part, c.expected);
    }
    {
        SCOPED_TRACE("at the end");
        WordBuild build;
        BuildState& st = *build.st;
        st.chain.curMWCE = st.mwca.frst;
        insert(st, "a", 2);
        insert(st, "b", 7);
        EXPECT_EQ(build.chain().words[1].part, 7);
    }
}

// Books whose words fall between the words of the chain, ever more densely:
// each word is found where it is or inserted at its place, whatever the
// look-up jumps over, and every book's occurrence reaches the word's entry.
TEST(WordChain, FindsAndPlacesWordsAsTheChainFillsInBetween) {
    WordBuild build(8, 4000, 4);
    const struct {
        int step, first;
    } books[] = {{9, 0}, {3, 1}, {1, 0}, {2, 1}};
    auto text = [](int k) {
        std::string t = "w" + std::to_string(1000 + k);
        return t;
    };
    for (int b = 0; b < 4; ++b) {
        GenBook book;
        std::vector<std::string> line;
        for (int k = books[b].first; k < 900; k += books[b].step) {
            book.word(text(k));
            line.push_back(text(k));
            if (line.size() == 200) {
                book.line_of(genbook::Text, line);
                line.clear();
            }
        }
        if (!line.empty()) book.line_of(genbook::Text, line);
        build.read(b, book);
    }
    const chaindump::Chain c = build.chain();
    expect_sound(c);
    ASSERT_EQ(c.words.size(), 900u);
    for (int k = 0; k < 900; ++k) {
        std::vector<int> want;
        for (int b = 0; b < 4; ++b)
            if (k >= books[b].first && (k - books[b].first) % books[b].step == 0) want.push_back(b);
        EXPECT_EQ(books_of(c.words[static_cast<size_t>(k)]), want) << text(k);
    }
}

TEST(WordChain, MergeErrors) {
    {
        SCOPED_TRACE("vocabulary out of order");
        WordBuild build;
        GenBook b;
        b.word("b");
        b.word("a");
        b.keep_order();
        b.line_of(genbook::Text, {"a", "b"});
        WordBuild::expect_error([&] { build.read(1, b); }, -309, "KVT0034");
    }
    // A chain entry whose status no row knows.
    for (const auto& [s, code] : std::vector<std::pair<uint8_t, int>>{{0x20, -302}, {0x60, -303}, {0xA0, -304}}) {
        SCOPED_TRACE(code);
        WordBuild build;
        GenBook b1 = first_book(kMwcWord);
        build.read(1, b1);
        uint8_t* w = entry_at(ldp(build.st->mwca.frst + mwce::nxt));
        st16(w + mwce::nxt, static_cast<uint16_t>((ld16(w + mwce::nxt) & kOffsetMask) | 0x2000));
        GenBook b2 = second_book(s, "l3");
        WordBuild::expect_error([&] { build.read(2, b2); }, code, "KVT0034");
    }
    {
        SCOPED_TRACE("no closing pair in the cross table");
        WordBuild build;
        GenBook b1;
        b1.word("a");
        b1.word("b");
        b1.line_of(genbook::Text, {"a"});
        build.read(1, b1);
        // Book 2 by hand: "a" a single variant of "b", which occurs; the
        // cross table was never closed.
        BuildState& st = *build.st;
        st.bki_cur_book = 2;
        clear_book_tables(st);
        st.words.BPT[0].current_blk = ST_addblock(&st.words.BPT[0].part_addr);
        st.words.BLABndx = 0x1000;
        bwt::set(bwt::at(st.pBWT.data(), 1), kBwtSingleVariant, 0, 2);
        bwt::set(bwt::at(st.pBWT.data(), 2), kBwtLemma, 0, 0);
        addoccurrence(st, 2, 4, 1);
        st.pBKSENT[2].txt = 1;
        WordBuild::expect_error([&] { exjmwc(st, 0, 3, b1); }, -311, "KVT0034");
    }
}

}  // namespace
