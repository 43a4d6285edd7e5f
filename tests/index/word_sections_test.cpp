// The three word phases over word chains and
// location lists that book word extraction built from generated books: the
// vocabulary, the lemma tables and the cross-references say exactly what
// the chain holds, and the index is the same whatever the number of parts
// and however little work storage there is.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "index/build_driver.h"
#include "index/cross_references.h"
#include "index/lemma_table.h"
#include "index/vocabulary_blocks.h"
#include "index_fixture.h"
#include "word_build_fixture.h"
#include "word_store_fixture.h"

using genbook::GenBook;
using namespace wordstore;

namespace {

// Reads the books into the chain, keeps what the chain holds, then runs the
// three word phases into a fresh index.
struct Shelf {
    Shelf(int parts, long kvtvbuff, std::vector<GenBook>& books)
        : build(parts, kvtvbuff, static_cast<int>(books.size())) {
        for (size_t b = 0; b < books.size(); ++b) build.read(static_cast<int>(b) + 1, books[b]);
        chain = build.chain();  // before the word numbers take the place of text bytes
        BuildState& st = *build.st;
        open_index(st, build.dir.file("T.BKI"), build.dir.path() + "/");
        exjvcb(st);
        exjlemm(st);
        exjxref(st);
        blocks = index_blocks(st);
        for (int f = 2; f <= parts + 1; ++f) spilled = spilled || testsupport::file_exists(SX_spillname(f));
        std::fclose(st.bki.file);
        st.bki.file = nullptr;
    }
    WordBuild build;
    chaindump::Chain chain;
    std::vector<std::string> blocks;
    bool spilled = false;
};

// Checks the three sections against the chain.  The chain names words by
// their texts in ASCII, where texts of other characters may coincide;
// words are matched by their place in the chain, relations by text (the
// words in relations are plain ones).
void check_sections(const chaindump::Chain& chain, const std::vector<std::string>& blocks, int books) {
    const Index ix(blocks);
    const auto& words = chain.words;
    const auto num = [](size_t k) { return 0x800000u + static_cast<uint32_t>(k); };
    std::map<std::string, uint32_t> number;
    for (size_t k = 0; k < words.size(); ++k) number[words[k].text] = num(k);

    const Vocabulary v = read_vocabulary(ix);
    ASSERT_EQ(v.words.size(), words.size());
    for (size_t k = 0; k < words.size(); ++k) {
        ASSERT_EQ(v.words[k].num, num(k));
        ASSERT_EQ(genbook::ascii(v.words[k].text), words[k].text);
    }

    Pairs pairs;
    for (size_t k = 0; k < words.size(); ++k) {
        const auto& w = words[k];
        if (w.status == kMwcSingleVariant) {
            pairs.emplace_back(num(k), number.at(w.lemma));
        } else if (w.status == kMwcLemmaVariant || w.status == kMwcMultiVariant) {
            std::vector<uint32_t> lemmas;
            for (const auto& [lv, lm] : chain.mxt) {
                if (lv == w.text) lemmas.push_back(number.at(lm));
            }
            std::sort(lemmas.begin(), lemmas.end());
            for (uint32_t lm : lemmas) pairs.emplace_back(num(k), lm);
        }
    }
    EXPECT_EQ(read_lemmas(ix).pairs, pairs);

    std::map<uint32_t, Books> records;
    for (size_t k = 0; k < words.size(); ++k) {
        const auto& w = words[k];
        if ((w.status != kMwcWord && w.status != kMwcLemmaVariant) || w.records.empty()) continue;
        Books& r = records[num(k)];
        for (const auto& rec : w.records) r.emplace_back(rec.book, rec.list);
    }
    EXPECT_EQ(read_xref(ix, books).records, records);
}

TEST(WordSections, WordsVariantsAndLemmasOfSeveralBooks) {
    std::vector<GenBook> books(5);
    {
        GenBook& b = books[0];
        for (const char* w : {"apple", "apples", "bee", "bees", "hive", "honey"}) b.word(w);
        b.word("Sun", 1);  // a case variant stands for its word
        b.lemma("apples", "apple");
        b.lemma("bees", "bee");
        b.lemma("bees", "hive");
        b.lemma("hive", "bee");
        b.line_of(genbook::Title, {"apple", "honey"});
        b.line_of(genbook::Text, {"bees", "hive"});
        b.line(genbook::Text, {b.num("Sun", 1), b.num("apples")});
    }
    {
        GenBook& b = books[1];
        for (const char* w : {"apple", "zebra"}) b.word(w);
        b.line_of(genbook::ST, {"zebra"});
        b.empty_lines(genbook::Text, 40);
        b.line_of(genbook::Text, {"apple", "zebra"});
    }
    books[2].word("quiet");
    books[2].line_of(genbook::SI, {"quiet"});
    books[3].word("hive");
    books[3].word("honey");
    books[3].lemma("honey", "hive");
    books[3].line_of(genbook::Text, {"honey"});
    {
        GenBook& b = books[4];
        for (const char* w : {"apple", "honey"}) b.word(w);
        for (int i = 0; i < 30; ++i) b.line_of(genbook::Text, {"apple"});
        b.line_of(genbook::Text, {"honey"});
    }
    Shelf s(8, 4000, books);
    check_sections(s.chain, s.blocks, 5);

    // "apple" is in books 1, 2 and 5: one record, three lists.
    const Index ix(s.blocks);
    const XrefSection x = read_xref(ix, 5);
    const chaindump::ChainWord* apple = chaindump::find(s.chain, "apple");
    ASSERT_NE(apple, nullptr);
    std::vector<int> in;
    for (const auto& r : apple->records) in.push_back(r.book);
    EXPECT_EQ(in, (std::vector<int>{1, 2, 5}));
    EXPECT_NE(read_lemmas(ix).pairs.size(), 0u);
    EXPECT_EQ(x.records.size(), x.fli.size());
}

// Books of random words, lemma pairs and lines.
std::vector<GenBook> random_books(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> pool;
    std::set<std::string> seen;
    while (pool.size() < 3000) {
        std::string w;
        const int len = 1 + static_cast<int>(rng() % 14);
        for (int i = 0; i < len; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
        if (seen.insert(w).second) pool.push_back(w);
    }
    std::vector<GenBook> books(static_cast<size_t>(count));
    for (GenBook& b : books) {
        std::vector<std::string> vocab;
        for (const auto& w : pool) {
            if (rng() % 2 == 0) vocab.push_back(w);
        }
        for (const auto& w : vocab) b.word(w);
        for (int k = 0; k < 60; ++k) b.lemma(vocab[rng() % vocab.size()], vocab[rng() % vocab.size()]);
        const genbook::Kind kinds[] = {genbook::Title, genbook::SI, genbook::ST, genbook::Text, genbook::Text};
        for (int line = 0; line < 2000; ++line) {
            std::vector<std::string> words;
            const int n = 1 + static_cast<int>(rng() % 9);
            for (int i = 0; i < n; ++i) words.push_back(vocab[rng() % vocab.size()]);
            b.line_of(kinds[rng() % 5], words);
        }
    }
    return books;
}

TEST(WordSections, SameIndexWhateverThePartsAndWorkStorage) {
    struct Setup {
        int parts;
        long kvtvbuff;
    };
    std::vector<std::vector<std::string>> indexes;
    for (const Setup& setup : {Setup{8, 8000}, Setup{1, 8000}, Setup{8, 300}}) {
        SCOPED_TRACE(testing::Message() << "PART=" << setup.parts << " KVTVBUFF=" << setup.kvtvbuff);
        std::vector<GenBook> books = random_books(12, 7);
        Shelf s(setup.parts, setup.kvtvbuff, books);
        if (indexes.empty()) {
            check_sections(s.chain, s.blocks, 12);
            const Index ix(s.blocks);
            EXPECT_GT(ix.hdr16(sx1s::xrefnfli), 1);  // more than 511 words with locations
            EXPECT_GT(read_vocabulary(ix).data_blocks.size(), 1u);
        }
        if (setup.kvtvbuff == 300) {
            EXPECT_TRUE(s.spilled);  // location records went to the spill files and came back
        }
        indexes.push_back(s.blocks);
    }
    EXPECT_EQ(indexes[1], indexes[0]);
    EXPECT_EQ(indexes[2], indexes[0]);
}

// ---- The whole build over a bookshelf of bookc books ----

// The chain as the books left it, taken just before the vocabulary phase.
chaindump::Chain g_chain;
bool g_spilled = false;  // a merge part's store has gone to its spill file

void chain_then_vocabulary(BuildState& st) {
    g_spilled = false;
    for (int p = 0; p < bki_part; ++p) g_spilled = g_spilled || MS.shadow[p + 1].fileid != nullptr;
    g_chain = chaindump::dump(st);
    exjvcb(st);
}
void no_catalog(const std::string&, IndexFile&) {}
constexpr BuildPhases kWordPhases{exjbook, chain_then_vocabulary, exjlemm, exjxref, no_catalog};

// A book of words from a shared pool, some capitalised (case variants),
// lemma relations, every line kind and periods.
std::string book_source(int book, int lines) {
    std::string s = "CDOCNUM=D" + std::to_string(book) + "\nCTITLE=Book w" + std::to_string(book) + "\n.topic\n";
    uint32_t r = 777u * static_cast<uint32_t>(book);
    auto next = [&] { return r = r * 1103515245u + 12345u, (r >> 8) % 100000; };
    for (int n = 0; n < lines; ++n) {
        const uint32_t kind = next() % 20;
        s += kind == 0 ? "SI" : kind == 1 ? "ST" : kind == 2 ? "SR" : "";
        const uint32_t count = 1 + next() % 10;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t w = next() % 2000;
            s += (w % 11 == 0 ? " W" : " w") + std::to_string(1000 + w);
            if (next() % 8 == 0) s += ".";
        }
        s += "\n";
    }
    for (int k = 0; k < 150; ++k) {
        s += ".lemma w" + std::to_string(1000 + next() % 2000) + " w" + std::to_string(1000 + next() % 2000) + "\n";
    }
    return s;
}

class BookshelfIndexTest : public indextest::IndexTest {};

// With TESTBKI the index file is the same byte for byte whatever PART= and
// KVTVBUFF= are, and its word sections say what the chain holds.
TEST_F(BookshelfIndexTest, SameIndexFileForEveryPartCountAndStorageSize) {
    std::vector<indextest::ShelfBook> books;
    for (int b = 1; b <= 3; ++b) books.push_back({"D" + std::to_string(b), "B" + std::to_string(b), book_source(b, 3000)});
    const BookList list = write_shelf(books);
    struct Config {
        int parts;
        long kvtvbuff;
    };
    std::vector<std::string> files;
    for (const Config c : {Config{8, 40000}, Config{1, 40000}, Config{8, 240}, Config{1, 160}}) {
        SCOPED_TRACE(testing::Message() << "PART=" << c.parts << " KVTVBUFF=" << c.kvtvbuff);
        bki_test = 1;
        bki_part = c.parts;
        BookList copy = list;
        std::string date_time;
        const auto r = testsupport::run_captured([&] {
            exjindex(kWordPhases, static_cast<int32_t>(copy.size()), copy, 850, dir.file("SHELF.BKI"),
                     dir.path() + "/", static_cast<int32_t>(c.kvtvbuff), date_time, "SHELF", "LEX");
        });
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(g_spilled, c.kvtvbuff < 1000);
        files.push_back(testsupport::read_file(dir.file("SHELF.BKI")));
        if (files.size() == 1) {
            std::vector<std::string> blocks(1);
            for (size_t at = 0; at + 4096 <= files[0].size(); at += 4096) blocks.push_back(files[0].substr(at, 4096));
            EXPECT_GT(g_chain.words.size(), 1000u);
            check_sections(g_chain, blocks, 3);
        }
    }
    for (size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(files[i] == files[0]) << i;
    bki_part = 8;
}

}  // namespace
