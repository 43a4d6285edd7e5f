// The catalog book text, its tables and their placement, read
// back through an independent reader of the catalog book.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catalog_book.h"
#include "catalog_fixture.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using namespace cattest;
using testsupport::file_exists;
using testsupport::run_captured;

class CatalogText : public testing::Test {
  protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }

    // Builds the catalog of `src` into `ix` and reads it back, checked.
    Catalog build(const Source& src, TestIndex& ix) {
        const int B = ix.bki.blocks();
        src.write(ix.source_path);
        exjcat(ix.source_path, ix.bki);
        Catalog c = read_catalog(ix.file_bytes());
        check_catalog(c, src, B);
        return c;
    }
};

// "ST " and `pairs` times "a(": 1 + 2 * pairs tokens, 4 * pairs code bytes
// when every token has a one-byte code.
Bytes title_tokens(int pairs) {
    std::string t = "ST ";
    for (int i = 0; i < pairs; ++i) t += "a(";
    return cp500(t);
}

std::vector<Bytes> line_words(const Catalog& c, const Line& l) {
    std::vector<Bytes> out;
    for (int w : l.words) out.push_back(c.words.at(w));
    return out;
}

std::vector<int> lines_per_chunk(const Catalog& c) {
    std::vector<int> out;
    for (const Chunk& ch : c.chunk_list) out.push_back(static_cast<int>(ch.lines.size()));
    return out;
}

TEST_F(CatalogText, SmallShelfLineByLine) {
    TestIndex ix;
    Source src;
    src.index_records();
    src.book("SC34-2233-01", "The Book, and more.", "BOOKONE");
    src.add(cp500("ST The Book, and more."));
    src.add(cp500("ST 3.14"));
    src.add(cp500("ST a(b)"));
    src.add("");
    src.add(cp500("   "));
    src.add(cp500("ST " + std::string(60, 'x') + std::string(60, 'y')));
    src.add(title_tokens(60));                   // 240 code bytes
    src.add(title_tokens(59) + cp500("a."));     // 239 code bytes
    src.book("GG24-0001  ", "Version 3.14 (draft)", "BOOKTWO");
    Catalog c = build(src, ix);
    ASSERT_LE(c.hfwrds, 240);  // every token has a one-byte code

    const std::vector<Line> lines = [&] {
        std::vector<Line> all;
        for (const Chunk& ch : c.chunk_list) all.insert(all.end(), ch.lines.begin(), ch.lines.end());
        return all;
    }();
    ASSERT_EQ(lines.size(), src.records.size());
    const Bytes J = "\x01";
    const Bytes P = "\x01\x4B";
    const Bytes K = "\x01\x6B";
    auto w = [](const char* s) { return cp500(s); };
    const size_t first = 4 + 19;  // after the index records and the first book
    EXPECT_EQ(line_words(c, lines[first]),
              (std::vector<Bytes>{w("ST"), w("The"), w("Book"), K, w("and"), w("more"), P}));
    EXPECT_EQ(line_words(c, lines[first + 1]), (std::vector<Bytes>{w("ST"), w("3"), P, J, w("14")}));
    EXPECT_EQ(line_words(c, lines[first + 2]),
              (std::vector<Bytes>{w("ST"), w("a"), J, w("("), J, w("b"), J, w(")")}));
    for (size_t empty : {first + 3, first + 4}) {
        EXPECT_EQ(lines[empty].code_bytes, 0);
        EXPECT_EQ(lines[empty].length_bytes, 1u);
    }
    EXPECT_EQ(line_words(c, lines[first + 5]),
              (std::vector<Bytes>{w("ST"), cp500(std::string(60, 'x') + std::string(3, 'y')), J,
                                  cp500(std::string(57, 'y'))}));
    EXPECT_EQ(lines[first + 6].code_bytes, 240);
    EXPECT_EQ(lines[first + 6].length_bytes, 2u);
    EXPECT_EQ(lines[first + 7].code_bytes, 239);
    EXPECT_EQ(lines[first + 7].length_bytes, 1u);

    // The first chunk holds the index-level records; each book opens a chunk.
    EXPECT_EQ(c.chunk_list[0].lines.size(), 4u);
    EXPECT_EQ(c.topic_table[0], 2);
    EXPECT_EQ(c.words[c.doc_table[0]], cp500("sc34-2233-01"));
    EXPECT_EQ(c.words[c.doc_table[1]], cp500("gg24-0001"));
    // Every table fits the header here.
    EXPECT_EQ(c.chunks, 1200);
    EXPECT_EQ(c.topics, 1200 + 4 + 2);
    EXPECT_EQ(c.docnums, c.topics + 4 + 4);
    EXPECT_EQ(ix.bki.hfree, c.docnums + 4 + 4);
    EXPECT_TRUE(c.table_blocks.empty());
}

// Raw bytes of the line whose 240 code bytes start with F0 F0.
TEST_F(CatalogText, LongLinesTakeTwoLengthBytes) {
    TestIndex ix;
    Source src;
    src.add(title_tokens(60));
    const Catalog c = build(src, ix);
    const size_t b = c.block_at(c.chblk);
    // [00 00][used][chunk F0 F2][line F0 F0][codes]
    EXPECT_EQ(c.file.substr(b, 8), std::string("\x00\x00\x00\xF8\xF0\xF2\xF0\xF0", 8));
}

TEST_F(CatalogText, ChunksEndBefore255Tokens) {
    TestIndex ix;
    Source src;
    src.index_records();           // 9 tokens
    src.add(cp500("SHB1"));        // a book: chunk 2
    src.add(title_tokens(50));     // 101 tokens
    src.add(title_tokens(50));     // 101: 203 in the chunk
    src.add(title_tokens(26));     // 53: would make 256, opens chunk 3
    src.add(title_tokens(100));    // 201: 254
    src.add(cp500("ST"));          // 1: would make 255, opens chunk 4
    const Catalog c = build(src, ix);
    EXPECT_EQ(lines_per_chunk(c), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(c.chmax, 4);
}

TEST_F(CatalogText, ChunksEndWhereTheBlockIsFull) {
    TestIndex ix;
    Source src;
    src.index_records();  // 13 bytes of lines
    src.add(cp500("SHB1"));
    for (int i = 0; i < 20; ++i) src.add(title_tokens(60));  // 121 tokens, 242 bytes each
    const Catalog c = build(src, ix);
    // Chunks of two 121-token lines until the block cannot take the next
    // line; the chunk that the block end interrupts carries the count of
    // the whole ended chunk, so it ends after its first line.
    EXPECT_EQ(lines_per_chunk(c), (std::vector<int>{4, 3, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1}));
    EXPECT_EQ(c.chunk_table, (std::vector<int>{1, 10}));
    EXPECT_EQ(c.text_used[0], 3908);
    EXPECT_EQ(c.txtblks, 2);
}

TEST_F(CatalogText, WorkFilesStayOnlyWithDebug) {
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        bki_debug = debug;
        TestIndex ix(4000);
        Source src;
        src.index_records();
        for (int i = 0; i < 60; ++i) src.book("D" + std::to_string(i), "T", "B");
        build(src, ix);
        for (const char* name : {"EXJTMP.TXT", "EXJTMP.TPC", "EXJTMP.DOC"}) {
            EXPECT_EQ(file_exists(ix.work_file(name)), debug == 1) << name;
        }
        EXPECT_TRUE(file_exists(ix.source_path));  // the build driver removes it
    }
}

// A shelf of `books` books over a header whose table area is used up to
// `hfree`.
struct Placement {
    int chunks, topics, docnums, hfree;
    int chunk_count, topic_count, doc_count;  // entries in the header segments
    int blocks_after_text;
};

Placement placement(const Catalog& c, int hfree) {
    return {c.chunks,
            c.topics,
            c.docnums,
            hfree,
            get2(c.file, c.chunks),
            get2(c.file, c.topics),
            get2(c.file, c.docnums),
            c.bkiblks - (c.chblk + c.txtblks - 1)};
}

bool operator==(const Placement& a, const Placement& b) {
    return a.chunks == b.chunks && a.topics == b.topics && a.docnums == b.docnums &&
           a.hfree == b.hfree && a.chunk_count == b.chunk_count && a.topic_count == b.topic_count &&
           a.doc_count == b.doc_count && a.blocks_after_text == b.blocks_after_text;
}

void PrintTo(const Placement& p, std::ostream* os) {
    *os << "chunks " << p.chunks << " topics " << p.topics << " docnums " << p.docnums << " hfree "
        << p.hfree << " counts " << p.chunk_count << "/" << p.topic_count << "/" << p.doc_count
        << " blocks " << p.blocks_after_text;
}

TEST_F(CatalogText, TablesAroundTheHeaderRoomThresholds) {
    struct Case {
        const char* name;
        int hfree;
        int books;
        Placement want;
    };
    const std::vector<Case> cases = {
        // Everything in the header, the document numbers after offset 4088
        // in a block.
        {"kept below the threshold", 4074, 2, {4074, 4080, 4088, 4092, 1, 2, 0, 1}},
        // Two more bytes: only the three heads stay in the header.
        {"mended above it", 4076, 2, {4076, 4080, 4084, 4092, 0, 0, 2, 2}},
        {"mended, topics spilled", 4076, 6, {4076, 4080, 4084, 4092, 0, 0, 2, 1 + 2 + 1}},
        {"mended, no room for any entry", 4084, 3, {4084, 4088, 4092, 4096, 0, 0, 0, 1 + 2 + 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestIndex ix(k.hfree);
        Source src;
        src.index_records();
        for (int i = 0; i < k.books; ++i) src.book("D" + std::to_string(i), "Title", "B");
        const Catalog c = build(src, ix);
        EXPECT_EQ(c.txtblks, 1);
        EXPECT_EQ(placement(c, ix.bki.hfree), k.want);
    }
}

TEST_F(CatalogText, AFewThousandBooks) {
    TestIndex ix(2000, 40);
    Source src;
    src.index_records();
    for (int i = 0; i < 3500; ++i) {
        char dn[16];
        std::snprintf(dn, sizeof dn, "D%04d", i);
        src.book(dn, "Guide number " + std::to_string(i % 50), "B" + std::to_string(i));
    }
    const Catalog c = build(src, ix);
    EXPECT_EQ(c.tpmax, 3500);
    // The topic table outgrew the header room and goes on in blocks; the
    // document numbers fill two segments.
    EXPECT_LT(get2(c.file, c.topics), 3500);
    EXPECT_NE(get2(c.file, c.topics + 2), 0);
    EXPECT_NE(get2(c.file, c.docnums + 2), 0);
    EXPECT_LT(c.docnums, 4090);
    EXPECT_EQ(c.chunks, 2000);
    EXPECT_EQ(get2(c.file, c.chunks), 0);  // the chunk table is in a block
}

TEST_F(CatalogText, MoreThan2046TextBlocksChainTheChunkTable) {
    TestIndex ix;
    Source src;
    src.index_records();
    src.book("D1", "T", "B");
    const Bytes line = title_tokens(60);
    for (int i = 0; i < 16 * 2050; ++i) src.add(line);
    const Catalog c = build(src, ix);
    EXPECT_GT(c.txtblks, 2046);
    EXPECT_EQ(get2(c.file, c.chunks), 0);
    EXPECT_EQ(c.table_blocks.size(), 2u);
}

TEST_F(CatalogText, ShelfWithoutBooks) {
    TestIndex ix;
    Source src;
    src.index_records();
    const Catalog c = build(src, ix);
    EXPECT_EQ(c.tpmax, 0);
    EXPECT_EQ(c.chmax, 1);
    EXPECT_TRUE(c.doc_table.empty());
}

TEST_F(CatalogText, ReadingStopsAfter500000Records) {
    bki_msgs = 1;
    TestIndex ix;
    std::string bytes;
    for (int i = 0; i < 500000; ++i) bytes += cp500("A") + "\r\n";
    bytes += cp500("LAST") + "\r\n";
    testsupport::write_file(ix.source_path, bytes);
    const auto r = run_captured([&] { exjcat(ix.source_path, ix.bki); });
    ASSERT_EQ(r.rc, 0) << r.out;
    Catalog c = read_catalog(ix.file_bytes());
    EXPECT_EQ(c.texts().size(), 500000u);
    EXPECT_EQ(c.hfwrds, 5);  // the fixed tokens, A and a
    EXPECT_NE(r.out.find("CATREAD: Source records read: 500000,  Unique character strings: 5\n"
                         "\nCATVHFL: Building Catalog BOOK vocabularies\n\n"
                         "\nCATTEXT: Adding Catalog BOOK compressed text\n\n"
                         "CATTEXT: Catalog BOOK Text records built: 10000\n"),
              std::string::npos)
        << r.out.substr(0, 400);
    EXPECT_NE(r.out.find("CATTEXT: Catalog BOOK Text records built: 500000\n"
                         "CATTEXT: Catalog BOOK Text records built: 500000\n"),
              std::string::npos);
}

TEST_F(CatalogText, FailuresEndTheRun) {
    struct Case {
        const char* name;
        int hfree;
        uint16_t blocks;
        bool source;
        bool work_dir;
        const char* message;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"no catalog source", 1200, 5, false, true, "KVT0041", nullptr},
        {"header full", 4085, 5, true, true, "KVT0049", "CATTEXT"},
        {"no work directory", 1200, 5, true, false, "KVT0041", nullptr},
        {"index too big", 1200, 65530, true, true, "KVT0061", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TestIndex ix(k.hfree);
        ix.bki.set_blocks(k.blocks);
        if (!k.work_dir) ix.bki.work_qual = ix.work_file("missing/");
        Source src;
        src.index_records();
        src.book("D1", "T", "B");
        if (k.source) src.write(ix.source_path);
        const auto r = run_captured([&] { exjcat(ix.source_path, ix.bki); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find(k.message), std::string::npos) << r.out;
        if (k.text) {
            EXPECT_NE(r.out.find(k.text), std::string::npos) << r.out;
        }
    }
}

}  // namespace
