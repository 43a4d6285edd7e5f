// Book word extraction: word classification, partitions, the
// variant and lemma rules, occurrences and their chains, node and cross
// table buffers, the cumulative book table entry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sentences/word_forms.h"
#include "word_build_fixture.h"

using genbook::GenBook;

namespace {

std::vector<uint32_t> sentences_of(const chaindump::Chain& c, const std::string& word, size_t record = 0) {
    const chaindump::ChainWord* w = chaindump::find(c, word);
    if (w == nullptr || w->records.size() <= record) return {};
    return chaindump::decode(w->records[record].list);
}

std::vector<std::pair<uint16_t, uint16_t>> cross_table(BuildState& st) {
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    resetBXT(st);
    while (const uint8_t* slot = getNextBXT(st)) {
        if (ld16(slot) == 0 && ld16(slot + 2) == 0) break;
        pairs.push_back({ld16(slot), ld16(slot + 2)});
    }
    return pairs;
}

TEST(BookWords, ClassifiesWordsByTheirCharacters) {
    const struct {
        const char* what;
        std::string text;  // code page 500
        bool ignored;
    } cases[] = {
        {"A1", genbook::cp500("A1"), false},
        {"1A", genbook::cp500("1A"), false},
        {"A-1", genbook::cp500("A-1"), true},
        {"---", genbook::cp500("---"), false},
        {"----", genbook::cp500("----"), true},
        {"a single period", genbook::cp500("."), false},
        {"a leading blank", genbook::cp500(" a"), true},
        {"a leading zero byte", std::string("\0\x81", 2), true},
        {"0xFF after a letter (code page 351 word)", genbook::cp500("a") + "\xFF", true},
        {"0xFF in a short punctuation word", std::string("\x60\xFF"), true},
        {"accented letters", std::string("\x43\x51\xCB"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string word(1, static_cast<char>(c.text.size()));
        word += c.text;
        EXPECT_EQ(ignored_word(reinterpret_cast<const uint8_t*>(word.data())), c.ignored);
    }
}

TEST(BookWords, SpreadsTheVocabularyOverPartitions) {
    {
        SCOPED_TRACE("800 table indexes in 8 partitions: 101 entries, then 102 each");
        WordBuild build(8);
        GenBook b;
        std::vector<std::string> words;
        for (int k = 0; k < 798; ++k) words.push_back("w" + std::to_string(1000 + k));
        for (const auto& w : words) b.word(w);
        for (const auto& w : words) b.line_of(genbook::Text, {w});
        ASSERT_EQ(b.num2(), 800u);
        build.read(1, b);
        const chaindump::Chain c = build.chain();
        ASSERT_EQ(c.words.size(), 798u);
        EXPECT_EQ(c.words[100].part, 0);
        EXPECT_EQ(c.words[101].part, 1);
        EXPECT_EQ(c.words[202].part, 1);
        EXPECT_EQ(c.words[203].part, 2);
        EXPECT_EQ(c.words[797].part, 7);
    }
    {
        SCOPED_TRACE("case variants count in the walk");
        WordBuild build(8);
        GenBook b;
        b.word("a", 2);
        for (const char* w : {"b", "c", "d", "e", "f", "g", "h", "i", "j"}) b.word(w);
        b.line_of(genbook::Text, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
        build.read(1, b);
        std::vector<int> parts;
        for (const auto& w : build.chain().words) parts.push_back(w.part);
        EXPECT_EQ(parts, (std::vector<int>{0, 1, 1, 2, 2, 2, 3, 3, 3, 4}));
    }
    {
        SCOPED_TRACE("one partition");
        WordBuild build(1);
        GenBook b;
        for (int k = 0; k < 50; ++k) b.word("w" + std::to_string(10 + k));
        for (int k = 0; k < 50; ++k) b.line_of(genbook::Text, {"w" + std::to_string(10 + k)});
        build.read(1, b);
        for (const auto& w : build.chain().words) EXPECT_EQ(w.part, 0);
    }
}

// The variant rule on entry 10 and the lemma rule on entry 20 of one pair,
// from every status; an entry of status 0x60 names lemma 30 in ndx, a case
// variant its base word 5.
TEST(BookWords, VariantAndLemmaRules) {
    constexpr uint16_t kV = 10, kL = 20, kOld = 30;
    const struct Case {
        const char* what;
        uint8_t v, l;          // statuses before
        uint8_t v_after, l_after;
        uint16_t v_ndx, l_ndx;   // ndx after
        std::vector<std::pair<uint16_t, uint16_t>> bxt;
        int error;
    } cases[] = {
        {"word becomes single variant", 0x20, 0x20, 0x60, 0x40, kL, 0, {}, 0},
        {"lemma becomes lemma and variant", 0x40, 0x20, 0x80, 0x40, 0, 0, {{kV, kL}}, 0},
        {"lemma and variant gains a lemma", 0x80, 0x20, 0x80, 0x40, 0, 0, {{kV, kL}}, 0},
        {"single variant becomes multiple: new pair, then old", 0x60, 0x20, 0xA0, 0x40, 0, 0, {{kV, kL}, {kV, kOld}}, 0},
        {"multiple variant gains a lemma", 0xA0, 0x20, 0xA0, 0x40, 0, 0, {{kV, kL}}, 0},
        {"ignored variant: only the lemma changes", 0xE0, 0x20, 0xE0, 0x40, 0, 0, {}, 0},
        {"lemma already a lemma", 0x20, 0x40, 0x60, 0x40, kL, 0, {}, 0},
        {"lemma is a lemma and variant", 0x20, 0x80, 0x60, 0x80, kL, 0, {}, 0},
        {"lemma was a single variant", 0x20, 0x60, 0x60, 0x80, kL, 0, {{kL, kOld}}, 0},
        {"lemma was a multiple variant", 0x20, 0xA0, 0x60, 0x80, kL, 0, {}, 0},
        {"ignored lemma of an ignored variant", 0xE0, 0xE0, 0xE0, 0xE0, 0, 0, {}, 0},
        {"case variant as variant", 0xC0, 0x20, 0, 0, 0, 0, {}, -242},
        {"case variant as lemma", 0x20, 0xC0, 0, 0, 0, 0, {}, -243},
        {"lemma of no word", 0x20, 0x00, 0, 0, 0, 0, {}, -244},
        {"variant of no word", 0x00, 0x20, 0, 0, 0, 0, {}, -245},
        {"ignored lemma of an indexed word", 0x20, 0xE0, 0, 0, 0, 0, {}, -247},
    };
    auto ndx_for = [](uint8_t s) -> uint16_t { return s == 0x60 ? kOld : (s == 0xC0 ? 5 : 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordBuild build;
        BuildState& st = *build.st;
        clear_book_tables(st);
        uint8_t* table = st.pBWT.data();
        bwt::set(bwt::at(table, 5), 0x20, 0, 0);
        bwt::set(bwt::at(table, kOld), 0x40, 0, 0);
        bwt::set(bwt::at(table, kV), c.v, 0, ndx_for(c.v));
        bwt::set(bwt::at(table, kL), c.l, 0, ndx_for(c.l));
        if (c.error != 0) {
            WordBuild::expect_error([&] { add_lemma_pair(st, kV, kL); }, c.error, "KVT0034");
            continue;
        }
        add_lemma_pair(st, kV, kL);
        addtoBXT(st, 0, 0);
        EXPECT_EQ(bwt::at(table, kV)[0], c.v_after);
        EXPECT_EQ(bwt::at(table, kL)[0], c.l_after);
        EXPECT_EQ(bwt::ndx(bwt::at(table, kV)), c.v_ndx);
        EXPECT_EQ(bwt::ndx(bwt::at(table, kL)), c.l_ndx);
        EXPECT_EQ(cross_table(st), c.bxt);
    }
    {
        SCOPED_TRACE("a word its own lemma");
        WordBuild build;
        BuildState& st = *build.st;
        clear_book_tables(st);
        bwt::set(bwt::at(st.pBWT.data(), kV), 0x20, 0, 0);
        add_lemma_pair(st, kV, kV);
        EXPECT_EQ(bwt::at(st.pBWT.data(), kV)[0], 0x80);
        EXPECT_EQ(cross_table(st), (std::vector<std::pair<uint16_t, uint16_t>>{{kV, kV}}));
    }
}

// Which words an occurrence counts for, through case variants and lemma
// relations, over a whole book.
TEST(BookWords, OccurrencesCountForTheRightWords) {
    WordBuild build;
    GenBook b;
    for (const char* w : {"go", "l1", "l2", "l3", "lv", "mv", "rose", "sv", "went", "x1"}) b.word(w);
    b.word("tree", 1);
    b.lemma("went", "go");  // single variant
    b.lemma("mv", "l1");    // multiple variant
    b.lemma("mv", "l2");
    b.lemma("lv", "l3");    // lemma and variant
    b.lemma("x1", "lv");
    b.lemma("sv", "lv");    // single variant of a lemma and variant
    b.line_of(genbook::Text, {"rose", "rose"});              // 1
    b.line(genbook::Text, {b.num("tree", 1)});              // 2: a case variant
    b.line_of(genbook::Text, {"tree"});                      // 3
    b.line_of(genbook::Text, {"went"});                      // 4
    b.line_of(genbook::Text, {"mv"});                        // 5
    b.line_of(genbook::Text, {"lv"});                        // 6
    b.line_of(genbook::Text, {"sv"});                        // 7
    b.line_of(genbook::Title, {"rose"});                     // title 3
    build.read(1, b);

    const chaindump::Chain c = build.chain();
    using S = std::vector<uint32_t>;
    // Book-wide numbers: the title is sentence 3, text sentences follow it.
    EXPECT_EQ(sentences_of(c, "rose"), (S{3, 4}));
    EXPECT_EQ(sentences_of(c, "tree"), (S{5, 6}));
    EXPECT_EQ(sentences_of(c, "go"), (S{7}));
    EXPECT_EQ(sentences_of(c, "l1"), (S{8}));
    EXPECT_EQ(sentences_of(c, "l2"), (S{8}));
    EXPECT_EQ(sentences_of(c, "lv"), (S{9, 10}));
    EXPECT_EQ(sentences_of(c, "l3"), (S{9, 10}));
    ASSERT_NE(chaindump::find(c, "went"), nullptr);
    EXPECT_EQ(chaindump::find(c, "went")->status, kMwcSingleVariant);
    EXPECT_EQ(chaindump::find(c, "went")->lemma, "go");
    EXPECT_EQ(chaindump::find(c, "sv")->lemma, "lv");
    EXPECT_EQ(chaindump::find(c, "mv")->status, kMwcMultiVariant);
    EXPECT_EQ(chaindump::find(c, "lv")->status, kMwcLemmaVariant);
    // A single variant joins the chain when its lemma occurs, even if it
    // does not occur itself.
    ASSERT_NE(chaindump::find(c, "x1"), nullptr);
    EXPECT_EQ(chaindump::find(c, "x1")->lemma, "lv");
    // Cross table order: a single variant meeting a second lemma lists the
    // new relation first.
    EXPECT_EQ(c.mxt, (std::vector<std::pair<std::string, std::string>>{{"mv", "l2"}, {"mv", "l1"}, {"lv", "l3"}}));

    const BKSENT& e = build.st->pBKSENT[1];
    EXPECT_EQ(e.bttl, 3);
    EXPECT_EQ(e.si, 3);
    EXPECT_EQ(e.st, 3u);
    EXPECT_EQ(e.txt, 10u);
}

// A sentence delimiter inside a text line opens the next sentence; where
// it stands decides by how much.  "b" is the word after it.
TEST(BookWords, SentenceDelimitersAdvanceTheTextCounter) {
    const struct {
        const char* what;
        std::vector<std::string> line;
        int special;  // position of the delimiter
        std::vector<uint32_t> b, next;  // sentences of "b" and of the next line's "n"
    } cases[] = {
        {"in mid-line: 2", {"a", ".", "b"}, 2, {3}, {4}},
        {"at the line's end: 1", {"b", "a", "."}, 3, {1}, {3}},
        {"opening the line: 0", {".", "b"}, 1, {1}, {2}},
        {"ignored: nothing", {"a", "----", "b"}, 2, {1}, {2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WordBuild build;
        GenBook b;
        for (const char* w : {"a", "b", "n", ".", "----"}) b.word(w);
        std::vector<uint16_t> nums;
        for (const auto& w : c.line) nums.push_back(b.num(w));
        b.line(genbook::Text, nums, {c.special});
        b.line_of(genbook::Text, {"n"});
        build.read(1, b);
        const chaindump::Chain chain = build.chain();
        EXPECT_EQ(sentences_of(chain, "b"), c.b);
        EXPECT_EQ(sentences_of(chain, "n"), c.next);
    }
    {
        SCOPED_TRACE("followed by the reserved first word: 0");
        WordBuild build;
        GenBook b;
        for (const char* w : {"a", "b", "."}) b.word(w);
        b.line(genbook::Text, {b.num("a"), b.num("."), 0, b.num("b")}, {2});
        build.read(1, b);
        EXPECT_EQ(sentences_of(build.chain(), "b"), (std::vector<uint32_t>{1}));
    }
}

// Occurrence entries as they are written: one per word, category and
// sentence, the first with delta n - 1, chained newest first.
TEST(BookWords, OccurrenceEntriesAndNodes) {
    WordBuild build;
    BuildState& st = *build.st;
    clear_book_tables(st);
    st.words.BPT[0].current_blk = ST_addblock(&st.words.BPT[0].part_addr);
    st.words.BPT[0].current_offset = 0;
    st.words.BLABndx = 0x1000;
    for (uint16_t i = 1; i <= 127; ++i) bwt::set(bwt::at(st.pBWT.data(), i), 0x20, 0, 0);

    addoccurrence(st, 1, 4, 5);  // text sentence 5
    addoccurrence(st, 1, 4, 5);  // the same sentence again: nothing
    addoccurrence(st, 1, 4, 7);  // two on: delta 1
    addoccurrence(st, 1, 1, 7);  // title 7: a chain of its own
    const uint16_t blk = st.words.BPT[0].current_blk;
    const uint8_t* s = ST_makeres(blk);
    EXPECT_EQ(st.words.BPT[0].current_offset, 15);
    const uint8_t expected[15] = {0, 0, 0, 0, 4, 0, 0, static_cast<uint8_t>(blk), static_cast<uint8_t>(blk >> 8), 1, 0, 0, 0, 0, 6};
    EXPECT_EQ(std::vector<uint8_t>(s, s + 15), std::vector<uint8_t>(expected, expected + 15));

    const uint8_t* e1 = bwt::at(st.pBWT.data(), 1);
    const uint8_t* node = MS.bufpool[bwt::buffer(e1)].bfa + blab::size * bwt::node_index(e1);
    EXPECT_EQ(ldp(node + blab::txt).offstat, 5);
    EXPECT_EQ(ld32(node + blab::txt_LastSent), 7u);
    EXPECT_EQ(ldp(node + blab::bttl).offstat, 10);
    EXPECT_EQ(ld16(node + blab::bttl_LastSent), 7);

    // 126 nodes to a buffer: the 127th word's node opens a second one.
    for (uint16_t i = 2; i <= 127; ++i) addoccurrence(st, i, 4, 9);
    EXPECT_EQ(bwt::node_index(bwt::at(st.pBWT.data(), 126)), 125);
    EXPECT_EQ(bwt::buffer(bwt::at(st.pBWT.data(), 126)), bwt::buffer(e1));
    EXPECT_EQ(bwt::node_index(bwt::at(st.pBWT.data(), 127)), 0);
    EXPECT_NE(bwt::buffer(bwt::at(st.pBWT.data(), 127)), bwt::buffer(e1));
    ST_close();
}

TEST(BookWords, CrossTableBuffers) {
    WordBuild build;
    BuildState& st = *build.st;
    clear_book_tables(st);
    for (uint16_t k = 1; k <= 1024; ++k) addtoBXT(st, k, static_cast<uint16_t>(k + 1));
    const uint16_t first = st.words.bxta.fst_blk;
    const uint16_t second = ld16(MS.bufpool[first].bfa);
    ASSERT_NE(second, 0);  // the 1024th pair opened a second buffer
    EXPECT_EQ(ld16(MS.bufpool[second].bfa + 2), 1024);
    const auto pairs = cross_table(st);
    ASSERT_EQ(pairs.size(), 1024u);
    for (uint16_t k = 1; k <= 1024; ++k) EXPECT_EQ(pairs[k - 1u], (std::pair<uint16_t, uint16_t>{k, k + 1}));

    // Appending behind a closing pair in a buffer's last slot takes a new
    // buffer, so that further appends still find a closing pair.
    clear_book_tables(st);
    for (uint16_t k = 1; k <= 1022; ++k) addtoBXT(st, k, k);
    addtoBXT(st, 0, 0);  // slot 1023, the last of the buffer
    append_bxt(st, 2000, 1);
    append_bxt(st, 2001, 1);
    const auto all = cross_table(st);
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all[1022], (std::pair<uint16_t, uint16_t>{2000, 1}));
    EXPECT_EQ(all[1023], (std::pair<uint16_t, uint16_t>{2001, 1}));
    ST_close();
}

TEST(BookWords, TableIndexOfALineWord) {
    const uint8_t uhf[] = {0x03, 0x00, 0x03, 0x05, 0x04, 0x00};
    const uint16_t base2 = 3 * 256 - 1;
    const uint8_t one_byte[] = {0x01, 0x00, 0x00};
    const uint8_t two_bytes[] = {0x05, 0x10, 0x00};
    EXPECT_EQ(BWTnum2(one_byte, base2, 3, uhf), 0x0305 - base2);
    EXPECT_EQ(BWTnum2(two_bytes, base2, 3, uhf), 0x0510 - base2);
    EXPECT_EQ(BWTnum2(two_bytes, 0, 0, nullptr), 0x0510);
}

// Sentence numbers a location list cannot hold end the run instead of
// being stored wrongly.
TEST(BookWords, SentenceNumbersBeyondTheIndexRange) {
    {
        SCOPED_TRACE("a delta of 2^21");
        WordBuild build;
        GenBook b;
        b.word("w");
        b.line_of(genbook::Text, {"w"});
        b.empty_lines(genbook::Text, 2097152);
        b.line_of(genbook::Text, {"w"});
        WordBuild::expect_error([&] { build.read(1, b); }, -248, "KVT0034");
    }
    {
        SCOPED_TRACE("title and SI sentences past 65535");
        WordBuild build;
        GenBook b;
        b.word("w");
        b.empty_lines(genbook::Title, 11000);
        b.empty_lines(genbook::SI, 11000);
        b.line_of(genbook::Text, {"w"});
        WordBuild::expect_error([&] { build.read(1, b); }, -248, "KVT0034");
    }
}

}  // namespace
