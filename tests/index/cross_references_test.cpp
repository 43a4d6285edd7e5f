// The book table and the cross-references: records of mask,
// lengths and lists; location records placed anywhere in a part's stream;
// the first-level index and its root in and beyond the header; the same
// index whatever the number of parts and the size of work storage; and the
// failures.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/cross_references.h"
#include "index/lemma_table.h"
#include "index/vocabulary_blocks.h"
#include "word_store_fixture.h"

using namespace wordstore;

namespace {

uint32_t wn(MWCEP e) { return be24(WordStore::entry(e) + mwce::wordnum); }

Bytes list_of(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

// The three word phases, as the build runs them.
void run_phases(WordStore& ws) {
    exjvcb(ws.st());
    exjlemm(ws.st());
    EXPECT_EQ(exjxref(ws.st()), 0);
}

TEST(CrossReferences, EmptyChain) {
    WordStore ws(Options{.books = 1});
    run_phases(ws);
    Index ix(ws.blocks());
    const XrefSection s = read_xref(ix, 1);
    // Vocabulary block 2; stream block 3 (zeros); first-level block 4.
    EXPECT_EQ(ix.hdr16(sx1s::xrefb), 3);
    EXPECT_EQ(ix.hdr16(sx1s::xrfblks), 1);
    EXPECT_EQ(ix.hdr16(sx1s::xrefflib), 4);
    EXPECT_EQ(ix.hdr16(sx1s::xrefnfli), 1);
    EXPECT_EQ(ix.hdr16(sx1s::bkiblks), 4);
    EXPECT_EQ(s.fli_counts, std::vector<int>{0});
    ASSERT_EQ(s.root.size(), 1u);
    EXPECT_EQ(s.root[0].second, std::vector<uint32_t>{0});
    // Book table at the aligned end of the vocabulary root, then the root.
    EXPECT_EQ(ix.hdr16(sx1s::bksent), 1028);
    EXPECT_EQ(ix.hdr16(sx1s::books), 2);
    EXPECT_EQ(ix.hdr16(sx1s::xrefroot), 1028 + 28);
    EXPECT_EQ(ws.st().bki.hfree, 1028 + 28 + 8);
    EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP00.XRF"));
}

TEST(CrossReferences, BookTableInTheHeaderOrContinued) {
    struct Case {
        int books;
        int room;                // header room the table finds (0: as the phases leave it)
        std::vector<int> counts; // entries per segment
    };
    const Case cases[] = {
        {3, 52, {4}},              // 4 + 12 * 4 fits exactly
        {3, 48, {3, 1}},           // one entry short: three whole entries after the head
        {700, 0, {0, 0, 0}},       // counts worked out below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.books);
        WordStore ws(Options{.books = c.books});
        for (int b = 0; b <= c.books; ++b) {
            ws.st().pBKSENT[b] = BKSENT{static_cast<uint16_t>(b), static_cast<uint16_t>(b + 1),
                                        0x10000u * b + 2, 0x01000000u + b};
        }
        const MWCEP w = ws.add_word("w");
        ws.add_location(w, 1, {0});
        exjvcb(ws.st());
        exjlemm(ws.st());
        if (c.room) ws.st().bki.hfree = 4096 - ws.st().bki.hsave - c.room;
        const int32_t hfree = (ws.st().bki.hfree + 3) & ~3;
        const int room = 4096 - 36 - hfree;
        ASSERT_EQ(exjxref(ws.st()), 0);
        Index ix(ws.blocks());
        EXPECT_EQ(ix.hdr16(sx1s::bksent), hfree);
        EXPECT_EQ(ix.hdr16(sx1s::books), c.books + 1);
        std::vector<int> expected = c.counts;
        if (c.books == 700) {
            const int first = (room - 4) / 12;
            expected = {first, 341, 701 - first - 341};
        }
        // Walk the segments; every entry in file form.
        std::vector<int> counts;
        const uint8_t* seg = ix.header() + hfree;
        int b = 0;
        std::vector<uint16_t> blocks;
        for (;;) {
            const int n = be16(seg);
            counts.push_back(n);
            for (int i = 0; i < n; ++i, ++b) {
                const uint8_t* e = seg + 4 + 12 * i;
                ASSERT_EQ(be16(e), b);
                ASSERT_EQ(be16(e + 2), b + 1);
                ASSERT_EQ(be32(e + 4), 0x10000u * b + 2);
                ASSERT_EQ(be32(e + 8), 0x01000000u + b);
            }
            const uint16_t next = be16(seg + 2);
            if (next == 0) break;
            blocks.push_back(next);
            seg = ix.block(next);
        }
        EXPECT_EQ(counts, expected);
        EXPECT_EQ(b, c.books + 1);
        for (size_t i = 0; i < blocks.size(); ++i) EXPECT_EQ(blocks[i], blocks[0] + i);
        if (!blocks.empty()) {
            EXPECT_EQ(blocks[0], ix.hdr16(sx1s::xrefb) - blocks.size());
        }
        // The root follows the header segment.
        EXPECT_EQ(ix.hdr16(sx1s::xrefroot), hfree + ((4 + 12 * expected[0] + 3) & ~3));
        read_xref(ix, c.books);
    }
}

TEST(CrossReferences, WordInBooksTwoAndFive) {
    WordStore ws(Options{.books = 6});
    const MWCEP a = ws.add_word("alpha");
    const MWCEP b = ws.add_word("beta", kMwcSingleVariant);  // no locations of its own
    const MWCEP c = ws.add_word("gamma", kMwcLemmaVariant);
    ws.set_lemma(b, a);
    ws.add_location(a, 2, {0x00, 0x05});
    ws.add_location(c, 3, list_of(200, 1));
    ws.add_location(a, 5, {0xE0, 0xE0, 0x01});
    run_phases(ws);
    Index ix(ws.blocks());
    const XrefSection s = read_xref(ix, 6);
    const uint16_t xrefb = ix.hdr16(sx1s::xrefb);
    const Bytes record = {0x24, 0x02, 0x03, 0x00, 0x05, 0xE0, 0xE0, 0x01};
    EXPECT_EQ(Bytes(ix.block(xrefb), ix.block(xrefb) + record.size()), record);
    ASSERT_EQ(s.fli.size(), 2u);
    EXPECT_EQ(s.fli[0].wn, wn(a));
    EXPECT_EQ(s.fli[0].block, xrefb);
    EXPECT_EQ(s.fli[0].offset, 0);
    EXPECT_EQ(s.fli[1].wn, wn(c));
    EXPECT_EQ(s.fli[1].offset, record.size());
    EXPECT_EQ(s.records.at(wn(c)), (Books{{3, list_of(200, 1)}}));
}

TEST(CrossReferences, LocationRecordsAnywhereInTheStream) {
    struct Case {
        const char* what;
        int list_start;  // offset in its block where the list starts
        int list_len;
    };
    const Case cases[] = {
        {"list starting on a block boundary", 0, 5000},
        {"header from offset 4093", 4000, 93},
        {"header from offset 4089 with a two-byte length", 3800, 289},
        {"header of 7 bytes ending its block", 4000, 89},
        {"header at offset 4096 of the full block", 4000, 96},
        {"list over three blocks", 10, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordStore ws(Options{.books = 2});
        const MWCEP w = ws.add_word("word");
        const Bytes first = list_of(300, 3);
        ws.add_location(w, 1, first);
        ws.pad(0, static_cast<size_t>((4096 + c.list_start - ws.pos(0).second) % 4096));
        const Bytes second = list_of(static_cast<size_t>(c.list_len), 9);
        ws.add_location(w, 2, second);
        run_phases(ws);
        const XrefSection s = read_xref(Index(ws.blocks()), 2);
        EXPECT_EQ(s.records.at(wn(w)), (Books{{1, first}, {2, second}}));
    }
}

TEST(CrossReferences, FirstLevelBlocksAndRoot) {
    struct Case {
        int words;
        int root_room;  // room of the root in the header (0: as the phases leave it)
        std::vector<int> fli_counts;
        std::vector<size_t> root_parts;  // entries per root part
    };
    const Case cases[] = {
        {511, 0, {511}, {1}},
        {512, 0, {511, 1}, {2}},
        {512, 8, {511, 1}, {1, 1}},  // the root continues in a block
        {512, 4, {511, 1}, {0, 2}},  // no entry fits the header part
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.words << " words, root room " << c.root_room);
        WordStore ws(Options{.books = 1});
        std::vector<MWCEP> words;
        for (const auto& t : numbered_words(c.words)) {
            words.push_back(ws.add_word(t));
            ws.add_location(words.back(), 1, {0x01});
        }
        exjvcb(ws.st());
        exjlemm(ws.st());
        // The book table (two entries, 28 bytes) comes first.
        if (c.root_room) ws.st().bki.hfree = 4096 - 32 - c.root_room - 28;
        ASSERT_EQ(exjxref(ws.st()), 0);
        Index ix(ws.blocks());
        const XrefSection s = read_xref(ix, 1);
        EXPECT_EQ(s.fli_counts, c.fli_counts);
        ASSERT_EQ(s.fli.size(), words.size());
        for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(s.fli[i].wn, wn(words[i]));
        std::vector<size_t> parts;
        for (const auto& p : s.root) parts.push_back(p.second.size());
        EXPECT_EQ(parts, c.root_parts);
        if (s.root.size() > 1) {
            EXPECT_EQ(s.root[1].first, ix.hdr16(sx1s::xrefflib) + ix.hdr16(sx1s::xrefnfli));
            EXPECT_EQ(ix.hdr16(sx1s::bkiblks), s.root[1].first);
        }
        EXPECT_FALSE(testsupport::file_exists(ws.wq() + "EXJTMP01.XRF"));
    }
}

TEST(CrossReferences, StreamEndingAtABlockEndIsFollowedByAZeroBlock) {
    WordStore ws(Options{.books = 1});
    const MWCEP w = ws.add_word("w");
    ws.add_location(w, 1, list_of(4093, 5));  // mask 1 + length 2 + 4093 bytes
    run_phases(ws);
    Index ix(ws.blocks());
    const XrefSection s = read_xref(ix, 1);
    EXPECT_EQ(ix.hdr16(sx1s::xrfblks), 2);
    const uint8_t* tail = ix.block(ix.hdr16(sx1s::xrefb) + 1);
    EXPECT_EQ(Bytes(tail, tail + 4096), Bytes(4096, 0));
    EXPECT_EQ(s.records.at(wn(w)), (Books{{1, list_of(4093, 5)}}));
}

// The same words, pairs and location records, placed with 1 or 8 merge
// parts and with plenty of work storage or so little that blocks go to the
// spill files and come back: the same index.
TEST(CrossReferences, SameIndexWhateverThePartsAndStorage) {
    struct Setup {
        int parts;
        long buffers;
    };
    std::vector<std::vector<std::string>> results;
    for (const Setup& setup : {Setup{1, 2000}, Setup{8, 2000}, Setup{8, 40}}) {
        SCOPED_TRACE(testing::Message() << setup.parts << " parts, " << setup.buffers << " buffers");
        WordStore ws(Options{.parts = setup.parts, .buffers = setup.buffers, .books = 9});
        std::mt19937 rng(5);
        const auto texts = numbered_words(300);
        std::vector<MWCEP> words;
        for (size_t i = 0; i < texts.size(); ++i) {
            const uint16_t status = i % 7 == 3 ? kMwcMultiVariant : (i % 5 == 1 ? kMwcLemmaVariant : kMwcWord);
            words.push_back(ws.add_word(texts[i], status, static_cast<uint8_t>(i * setup.parts / texts.size())));
        }
        for (size_t i = 0; i < words.size(); ++i) {
            if (i % 7 == 3 || i % 5 == 1) ws.add_pair(words[i], words[(i * 31) % words.size()]);
        }
        for (int book = 1; book <= 9; ++book) {
            for (size_t i = 0; i < words.size(); ++i) {
                if (i % 7 == 3 || rng() % 3 == 0) continue;
                ws.add_location(words[i], static_cast<int16_t>(book), list_of(1 + rng() % 700, static_cast<uint8_t>(i)));
            }
        }
        run_phases(ws);
        results.push_back(ws.blocks());
        if (setup.buffers == 40) {
            EXPECT_TRUE(testsupport::file_exists(SX_spillname(2)));
        }
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
}

TEST(CrossReferences, Failures) {
    struct Case {
        const char* what;
        std::function<void(WordStore&)> setup;
        const char* out;
    };
    const Case cases[] = {
        {"65535 blocks", [](WordStore& ws) { ws.st().bki.set_blocks(65532); },
         "KVT0061: BookShelf Index file (BKI) is too big\n"},
        {"parts out of order",
         [](WordStore& ws) {
             const MWCEP b = ws.add_word("x2", kMwcWord, 0);
             ws.add_location(b, 1, {1});
         },
         "KVT0049: Internal processing error 354, checkPart\n"},
        {"first-level work file", [](WordStore& ws) { ws.st().bki.work_qual = "/no/such/dir/"; },
         "KVT0041: Unable to open a temporary work file\n"},
        {"book outside the index",
         [](WordStore& ws) {
             const MWCEP b = ws.add_word("x2", kMwcWord, 1);
             ws.add_location(b, 3, {1});
         },
         "KVT0049: Internal processing error 348, procMLOC\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WordStore ws(Options{.parts = 2, .books = 2});
        const MWCEP a = ws.add_word("x1", kMwcWord, 1);
        ws.add_location(a, 1, {1});
        exjvcb(ws.st());
        exjlemm(ws.st());
        c.setup(ws);
        // Words added after the vocabulary phase keep their numbers' bytes
        // unset; the failures come before that matters.
        const auto r = testsupport::run_captured([&] { exjxref(ws.st()); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.out, c.out);
    }
}

}  // namespace
