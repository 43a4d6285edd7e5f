// Location lists: the delta and bitmask encoding, the sections'
// first deltas, the reversal stack over several buffers, and records whose
// lists and headers meet the end of an SM block.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "word_build_fixture.h"

using genbook::GenBook;
using genbook::Kind;

namespace {

// A book of `count` text lines in which "w" is the word of the lines
// numbered in `at`; the other lines have no words.
GenBook text_book(const std::set<uint32_t>& at, uint32_t count) {
    GenBook b;
    b.word("w");
    uint32_t last = 0;
    for (uint32_t n : at) {
        b.empty_lines(genbook::Text, n - last - 1);
        b.line(genbook::Text, {b.num("w")});
        last = n;
    }
    b.empty_lines(genbook::Text, count - last);
    return b;
}

std::vector<uint8_t> list_of_w(WordBuild& build) {
    const chaindump::Chain c = build.chain();
    const chaindump::ChainWord* w = chaindump::find(c, "w");
    if (w == nullptr || w->records.size() != 1) return {};
    return w->records[0].list;
}

struct EncodingCase {
    const char* what;
    std::set<uint32_t> sentences;
    std::vector<uint8_t> bytes;
};

TEST(LocationLists, EncodesDeltasAndBitmaskGroups) {
    const EncodingCase cases[] = {
        {"three in a row become a bitmask", {1, 2, 3}, {0xE0, 0xE0}},
        {"two small deltas stay two bytes", {1, 2}, {0x00, 0x00}},
        {"a delta of 7 starting a run is an item", {8, 9, 10}, {0x07, 0x00, 0x00}},
        {"a delta of 7 joins an open group", {1, 9, 10, 11}, {0xE1, 0x80, 0xE0}},
        {"first delta n - 1, then two on: 1", {5, 7}, {0x04, 0x01}},
        {"two-byte delta", {200}, {0x80, 0xC7}},
        {"three-byte delta", {20000}, {0xC0, 0x4E, 0x1F}},
        {"a large delta between groups", {1, 2, 3, 300, 301, 302}, {0xE0, 0xE0, 0x81, 0x28, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WordBuild build;
        GenBook b = text_book(c.sentences, *c.sentences.rbegin());
        build.read(1, b);
        const std::vector<uint8_t> list = list_of_w(build);
        EXPECT_EQ(list, c.bytes);
        EXPECT_EQ(chaindump::decode(list), std::vector<uint32_t>(c.sentences.begin(), c.sentences.end()));
    }
}

TEST(LocationLists, LongRunsSplitIntoGroupsOfAtMost256Deltas) {
    std::set<uint32_t> all;
    for (uint32_t n = 1; n <= 300; ++n) all.insert(n);
    WordBuild build;
    GenBook b = text_book(all, 300);
    build.read(1, b);
    const std::vector<uint8_t> list = list_of_w(build);
    ASSERT_GE(list.size(), 33u);
    EXPECT_EQ(list[0], 0xFF);  // 256 deltas end at bit 263: 33 bytes
    EXPECT_EQ(chaindump::decode(list), std::vector<uint32_t>(all.begin(), all.end()));
}

// Sentences of the four sections: each line kind's numbers within its
// section, turned book-wide by the bounds of the sections before it.
TEST(LocationLists, FirstDeltaOfASectionSkipsTheSectionsBefore) {
    struct Case {
        const char* what;
        std::vector<std::pair<Kind, bool>> lines;  // kind, holds "w"
        std::vector<uint32_t> book_wide;
    };
    using genbook::SI;
    using genbook::ST;
    using genbook::Text;
    using genbook::Title;
    const Case cases[] = {
        // bounds: title 3, SI 6, ST 9; the text line after the ST line is 3
        {"only in the text", {{Title, false}, {SI, false}, {ST, false}, {Text, true}}, {12}},
        {"in every section", {{Title, true}, {SI, true}, {ST, true}, {Text, true}}, {3, 6, 9, 12}},
        {"title and text with the same number", {{Title, true}, {Text, false}, {Text, false}, {Text, true}}, {3, 6}},
        {"SI and text, no ST", {{SI, true}, {SI, false}, {Text, true}, {Text, true}}, {3, 7, 8}},
        {"after the word's last title sentence", {{Title, true}, {Title, false}, {ST, true}}, {3, 9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WordBuild build;
        GenBook b;
        b.word("f");
        b.word("w");
        for (const auto& [kind, has_w] : c.lines) b.line(kind, {b.num(has_w ? "w" : "f")});
        build.read(1, b);
        EXPECT_EQ(chaindump::decode(list_of_w(build)), c.book_wide);
    }
}

// Random gaps, among them two- and three-byte deltas, over counts around
// the 1363 delta slots of one stack buffer.
TEST(LocationLists, ManyOccurrencesUseFurtherStackBuffersInOrder) {
    for (const uint32_t count : {1363u, 1364u, 2726u, 2727u, 5000u}) {
        SCOPED_TRACE(count);
        std::mt19937 rng(count);
        std::set<uint32_t> at;
        uint32_t n = 0;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t r = rng() % 100;
            n += r < 80 ? 1 + rng() % 9 : (r < 99 ? 100 + rng() % 300 : 17000);
            at.insert(n);
        }
        WordBuild build;
        GenBook b = text_book(at, n);
        build.read(1, b);
        EXPECT_EQ(chaindump::decode(list_of_w(build)), std::vector<uint32_t>(at.begin(), at.end()));
    }
}

// The part's stream preset to `start`; the book's list of "w" is `list_len`
// bytes, so its header starts at start + list_len.
TEST(LocationLists, RecordsStraddleBlocksAndAHeaderMayStartAtOffset4096) {
    struct Case {
        const char* what;
        uint16_t start;
        std::set<uint32_t> sentences;
        uint16_t header_blk, header_off;
    };
    const Case cases[] = {
        {"header right behind a full block", 4095, {5}, 1, 4096},
        {"header straddles two blocks", 4093, {5}, 1, 4094},
        {"list straddles two blocks", 4090, {100, 300, 500, 700, 900}, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WordBuild build(1);
        build.st->MPT[0].current_offset = c.start;
        GenBook b1 = text_book(c.sentences, 1000);
        build.read(1, b1);
        GenBook b2 = text_book({2, 3, 4}, 10);
        build.read(2, b2);

        const chaindump::Chain chain = build.chain();
        const chaindump::ChainWord* w = chaindump::find(chain, "w");
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->records.size(), 2u);
        EXPECT_EQ(w->records[0].book, 1);
        EXPECT_EQ(chaindump::decode(w->records[0].list), std::vector<uint32_t>(c.sentences.begin(), c.sentences.end()));
        EXPECT_EQ(w->records[1].book, 2);
        EXPECT_EQ(w->records[1].list, (std::vector<uint8_t>{0xE0, 0x70}));  // 2, 3, 4: bits 9, 10, 11

        // The book 2 header's prv names the book 1 header.
        const MLOCP head = ldp(entry_at(ldp(build.st->mwca.frst + mwce::nxt)) + mwce::u);
        const std::vector<uint8_t> h = chaindump::read_stream(0, head.blk, head.offstat, 4);
        EXPECT_EQ(ld16(h.data()), c.header_off);
        EXPECT_EQ(ld16(h.data() + 2), c.header_blk);
    }
}

// The lists of a book on a shelf of 65000 books: each word's record takes
// a book mask of 8126 bytes in the index.  25000 such words fit; with 40000
// the lists alone pass the index's 65535 blocks, and the run ends with the
// message for an index too big while the book's words are still merged,
// once the words that fill the index are counted.
TEST(LocationLists, ListsThatCannotFitTheIndexEndTheRunAtOnce) {
    auto book = [](int words) {
        GenBook b;
        for (int k = 0; k < words; ++k) b.word("w" + std::to_string(100000 + k));
        for (int k = 0; k < words; ++k) b.line_of(genbook::Text, {"w" + std::to_string(100000 + k)});
        return b;
    };
    {
        WordBuild build(8, 8000, 65000);
        GenBook b = book(25000);
        build.read(1, b);
        EXPECT_EQ(build.st->mloc.xref_words, 25000u);
    }
    WordBuild build(8, 8000, 65000);
    GenBook b = book(40000);
    WordBuild::expect_error([&] { build.read(1, b); }, -347, "KVT0061: BookShelf Index file (BKI) is too big");
    // 65533 blocks hold 8126 + 4 bytes of about 32,950 words.
    EXPECT_GT(build.st->mloc.xref_words, 32900u);
    EXPECT_LT(build.st->mloc.xref_words, 33000u);
}

}  // namespace
