// The bookshelf vocabulary: word numbers, data and index nodes,
// the root in the header block, level limits, length forms, index blocks
// chained through their last entries, and the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/vocabulary_blocks.h"
#include "platform/paths.h"
#include "word_store_fixture.h"

using namespace wordstore;

namespace {

std::vector<uint8_t> bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

// Puts the words into the chain, runs the phase and reads the vocabulary
// back, checking it holds exactly these words numbered 2^23 + k.
Vocabulary build(WordStore& ws, const std::vector<std::string>& words) {
    std::vector<MWCEP> at;
    for (const auto& w : words) at.push_back(ws.add_word(w));
    exjvcb(ws.st());
    Index ix(ws.blocks());
    Vocabulary v = read_vocabulary(ix);
    EXPECT_EQ(v.words.size(), words.size());
    for (size_t k = 0; k < words.size() && k < v.words.size(); ++k) {
        EXPECT_EQ(v.words[k], (VocWord{0x800000u + static_cast<uint32_t>(k), words[k]})) << k;
        EXPECT_EQ(be24(WordStore::entry(at[k]) + mwce::wordnum), 0x800000u + k) << k;
    }
    EXPECT_EQ(be32(ix.header() + sx1s::lfwrds), words.size());
    EXPECT_EQ(ix.header()[sx1s::code_n2], 0x80);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), ix.blocks.size() - 1);
    EXPECT_EQ(ws.st().bki.hfree, 1024 + ix.hdr16(1024 + 2));
    return v;
}

TEST(VocabularyBlocks, SmallVocabularyIsOneDataBlockUnderTheRoot) {
    WordStore ws;
    build(ws, {"inde", "index", "zz"});
    Index ix(ws.blocks());
    ASSERT_EQ(ix.blocks.size(), 3u);
    EXPECT_EQ(ix.hdr16(sx1s::lfblk), 2);
    // "index" extends "inde" by one character: 0xC1 'x' only; "zz" shares
    // nothing with "index": cut to 0, then 0xC2 "zz".  Both records are
    // short, so their lengths take one byte.
    const std::vector<uint8_t> data = {
        0x01, 0x00, 0x00, 0x1C,                                // data node, 28 bytes
        0x17, 0x80, 0x00, 0x00, 0x04, 'i', 'n', 'd', 'e',      // level 2: 23 bytes, key
        0x0E, 0x80, 0x00, 0x00, 0x04, 'i', 'n', 'd', 'e',      // level 1: 14 bytes, key
        0xC1, 'x', 0x40, 0xC2, 'z', 'z'};
    EXPECT_EQ(bytes(ix.block(2), data.size()), data);
    EXPECT_EQ(ix.block(2)[data.size()], 0);
    const std::vector<uint8_t> root = {0x03, 0x00, 0x00, 0x0F,  // index node, 15 bytes
                                       0x0A, 0x80, 0x00, 0x00, 0x04, 'i', 'n', 'd', 'e', 0x00, 0x02};
    EXPECT_EQ(bytes(ix.header() + 1024, root.size()), root);
    EXPECT_EQ(ws.st().bki.hfree, 1039);
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP.LFV"));
}

TEST(VocabularyBlocks, LevelOneAndLevelTwoLimits) {
    struct Case {
        int words;
        std::vector<std::vector<int>> shapes;  // words per level-1 record, per level-2 record
    };
    const std::vector<int> ten(10, 32);
    const Case cases[] = {
        {32, {{32}}},
        {33, {{32, 1}}},            // the 33rd word opens the second level-1 record
        {320, {ten}},
        {321, {ten, {1}}},          // the 11th level-1 record opens a level-2 record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        WordStore ws;
        const Vocabulary v = build(ws, numbered_words(c.words));
        EXPECT_EQ(v.l2_shapes, c.shapes);
        EXPECT_EQ(v.data_blocks.size(), 1u);
    }
}

TEST(VocabularyBlocks, LongRecordsTakeTwoLengthBytes) {
    // 32 words of 63 characters sharing one character: a level-1 record of
    // 67 + 31 * 64 bytes, inside a level-2 record longer still.
    std::vector<std::string> words;
    for (int i = 0; i < 32; ++i) words.push_back("a" + std::string(62, static_cast<char>('A' + i)));
    WordStore ws;
    build(ws, words);
    Index ix(ws.blocks());
    const uint8_t* node = ix.block(2);
    const int l1 = 67 + 31 * 64;
    const int l2 = 67 + 2 + l1;
    EXPECT_EQ(be16(node + 2), 4 + 2 + l2);
    EXPECT_EQ(be16(node + 4), 0xF000 + l2);
    EXPECT_EQ(be16(node + 6 + 67), 0xF000 + l1);
    EXPECT_EQ(node[6 + 67 + 2 + 67], 0x41);  // cut to 1 character
    EXPECT_EQ(node[6 + 67 + 2 + 68], 0xC0 + 62);
}

TEST(VocabularyBlocks, LevelOneRecordThatWouldOverrunItsNodeMovesOn) {
    // A first level-1 record of 32 words of 63 characters (2051 bytes) fills
    // the node to 2126; the last one, of 31 words, comes to 1969 bytes:
    // with its two-byte length it needs 1971 bytes, one more than the node
    // has left, so it opens the next node.
    std::vector<std::string> words;
    for (int i = 0; i < 63; ++i) {
        const int len = i == 62 ? 45 : 63;
        words.push_back("a" + std::string(1, static_cast<char>(0x41 + i)) + std::string(len - 2, 'q'));
    }
    WordStore ws;
    const Vocabulary v = build(ws, words);
    EXPECT_EQ(v.data_blocks.size(), 2u);
    EXPECT_EQ(v.l2_shapes, (std::vector<std::vector<int>>{{32}, {31}}));
    Index ix(ws.blocks());
    EXPECT_EQ(be16(ix.block(2) + 2), 2126);
    EXPECT_EQ(be16(ix.block(3) + 2), 4 + 2 + 67 + 2 + 1969);
}

TEST(VocabularyBlocks, RootHoldsOneEntryPerDataBlock) {
    WordStore ws(Options{.extra_blocks = 3});
    const Vocabulary v = build(ws, numbered_words(6000, "vocabulary-word-", 6));
    Index ix(ws.blocks());
    EXPECT_TRUE(v.index_blocks.empty());
    ASSERT_GT(v.data_blocks.size(), 3u);
    EXPECT_EQ(ix.hdr16(sx1s::lfblk), 5);  // right after the blocks already there
    for (size_t i = 0; i < v.data_blocks.size(); ++i) EXPECT_EQ(v.data_blocks[i], 5 + i);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), 4 + v.data_blocks.size());
}

TEST(VocabularyBlocks, EmptyChainWritesOneEmptyDataNode) {
    WordStore ws;
    build(ws, {});
    Index ix(ws.blocks());
    ASSERT_EQ(ix.blocks.size(), 3u);
    EXPECT_EQ(bytes(ix.block(2), 4), (std::vector<uint8_t>{1, 0, 0, 4}));
    EXPECT_EQ(bytes(ix.header() + 1024, 4), (std::vector<uint8_t>{3, 0, 0, 4}));
    EXPECT_EQ(ws.st().bki.hfree, 1028);
}

// Data blocks that each hold one level-2 record of ten level-1 records of
// 32 words; a block ends because the next level-2 record has no room.  The
// first word of a level-1 record has `first_len` characters, the 31 others
// share 3 with the word before them; `sizes` gives how many of them take
// 13 and 12 bytes (first_len 4) or 11 and 10 bytes (first_len 63), which
// fills a block to 12 or 133 bytes from its end.
void add_block_words(std::vector<std::string>& out, int block, int first_len) {
    for (int j = 0; j < 10; ++j) {
        const int g = block * 10 + j;
        const std::string prefix = {static_cast<char>(0x41 + g / 4096 % 64),
                                    static_cast<char>(0x41 + g / 64 % 64),
                                    static_cast<char>(0x41 + g % 64)};
        out.push_back(prefix + "A" + std::string(first_len - 4, 'f'));
        for (int i = 0; i < 31; ++i) {
            const int len = first_len == 4 ? (i < 25 ? 14 : 13) : (i < 10 ? 12 : 11);
            out.push_back(prefix + static_cast<char>(0x42 + i) + std::string(len - 4, 'm'));
        }
    }
}

TEST(VocabularyBlocks, IndexBlocksChainedThroughTheirLastEntries) {
    // 366 data blocks whose first words have 4 characters (index entries of
    // 11 bytes) fill the first index node to 4030 bytes; the 367th block
    // starts with a 63-character word (an entry of 70 bytes), which no
    // longer fits with the 70 bytes kept spare, and the chaining entry
    // would then overrun the node.  So the node's last entry moves on to
    // the next node and is the chaining entry.  The second node takes 57
    // entries of 70 bytes after it; the 58th opens a third node.
    std::vector<std::string> words;
    for (int b = 0; b < 366; ++b) add_block_words(words, b, 4);
    for (int b = 366; b < 424; ++b) add_block_words(words, b, 63);
    WordStore ws;
    bki_msgs = 1;
    Vocabulary v;
    const auto run = testsupport::run_captured([&] { v = build(ws, words); });
    EXPECT_EQ(run.rc, 0);
    EXPECT_EQ(run.out,
              "\nEXJVCB: Creating BookShelf vocabulary blocks\n\n"
              "EXJVCB: BookShelf vocabulary block index blocks: 3\n"
              "EXJVCB: BookShelf vocabulary blocks: 424\n");
    Index ix(ws.blocks());
    EXPECT_EQ(v.index_blocks, (std::vector<uint16_t>{2, 3, 4}));
    ASSERT_EQ(v.data_blocks.size(), 424u);
    for (size_t i = 0; i < v.data_blocks.size(); ++i) EXPECT_EQ(v.data_blocks[i], 5 + i);
    EXPECT_EQ(ix.hdr16(sx1s::lfblk), 5);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), 428);
    for (const auto& shape : v.l2_shapes) EXPECT_EQ(shape, std::vector<int>(10, 32));

    // The root: the first index block's first entry, leading to it.
    const uint8_t* root = ix.header() + 1024;
    EXPECT_EQ(be16(root + 2), 4 + 11);
    EXPECT_EQ(be16(root + 4 + 11 - 2), 2);
    // Index block 1: 365 entries and the moved entry of data block 366,
    // now leading to index block 2, where it comes first.
    const uint8_t* ib1 = ix.block(2);
    EXPECT_EQ(be16(ib1 + 2), 4 + 366 * 11);
    const uint8_t* chain = ib1 + 4 + 365 * 11;
    EXPECT_EQ(key_text(chain + 1), words[365 * 320]);
    EXPECT_EQ(be16(chain + 9), 3);
    const uint8_t* ib2 = ix.block(3);
    EXPECT_EQ(key_text(ib2 + 5), words[365 * 320]);
    EXPECT_EQ(be16(ib2 + 4 + 9), 5 + 365);
    EXPECT_EQ(be16(ib2 + 2), 4 + 11 + 57 * 70 + 70);
    EXPECT_EQ(be16(ix.block(4) + 2), 4 + 70);
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP.LFI"));
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP.LFV"));
}

TEST(VocabularyBlocks, DebugKeepsTheWorkFiles) {
    WordStore ws;
    bki_debug = 1;
    testsupport::run_captured([&] { build(ws, numbered_words(10)); });
    EXPECT_TRUE(testsupport::file_exists(ws.wq() + "EXJTMP.LFV"));
}

TEST(VocabularyBlocks, Failures) {
    struct Case {
        const char* what;
        int start_blocks;     // bkiblks before the phase
        bool bad_work_dir;
        std::string out;
    };
    const Case cases[] = {
        {"data work file", 1, true,
         "FNAME=<" + platform::native_path("/no/such/dir/EXJTMP.LFV") +
             ">\n  MSG=<wb, recfm=f, lrecl=4096>\n"
             "KVT0041: Unable to open a temporary work file\n"},
        {"65535 blocks", 65534, false, "KVT0061: BookShelf Index file (BKI) is too big\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordStore ws;
        ws.add_word("word");
        ws.st().bki.set_blocks(static_cast<uint16_t>(c.start_blocks));
        if (c.bad_work_dir) ws.st().bki.work_qual = "/no/such/dir/";
        const auto run = testsupport::run_captured([&] { exjvcb(ws.st()); });
        EXPECT_EQ(run.rc, 1);
        EXPECT_EQ(run.out, c.out);
    }
    // 65533 + one data block is still allowed.
    WordStore ws;
    ws.add_word("word");
    ws.st().bki.set_blocks(65533);
    EXPECT_EQ(testsupport::run_captured([&] { exjvcb(ws.st()); }).rc, 0);
    EXPECT_EQ(ws.st().bki.blocks(), 65534);
}

TEST(VocabularyBlocks, NextWordInSequenceOnly) {
    WordStore ws;
    ws.add_word("a");
    ws.add_word("b");
    VocabularyWalk walk;
    char text[64];
    EXPECT_EQ(next_search_word(ws.st(), walk, 0x80000000u, 0, text), 1);
    EXPECT_STREQ(text, "a");
    const auto run = testsupport::run_captured(
        [&] { next_search_word(ws.st(), walk, 0x80000200u, 0, text); });
    EXPECT_EQ(run.rc, 1);
    EXPECT_EQ(run.out, "KVT0049: Internal processing error 321, exjvnxtw\n");
    EXPECT_EQ(next_search_word(ws.st(), walk, 0x80000100u, 0, text), 1);
    EXPECT_STREQ(text, "b");
    EXPECT_EQ(next_search_word(ws.st(), walk, 0x80000200u, 0, text), 0);
}

}  // namespace
