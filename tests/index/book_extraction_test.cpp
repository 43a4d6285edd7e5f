// Book word extraction over books made by bookc, through the
// book text reader and the build driver: sentence numbers of every line
// kind, title words, one-byte codes and delimiters; the lemma errors; and
// a bookshelf read with one and eight parts and a spilling pool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "booklib/book_file.h"
#include "chain_dump.h"
#include "core/byte_order.h"
#include "core/switches.h"
#include "index/book_words.h"
#include "index/build_driver.h"
#include "index_fixture.h"

namespace {

// What the build left after its book loop, taken by the stand-in for the
// vocabulary phase.
chaindump::Chain g_chain;
std::vector<BKSENT> g_books;
bool g_spilled = false;  // an SM store has a spill file

void take_chain(BuildState& st) {
    g_spilled = false;
    for (int p = 0; p < bki_part; ++p) g_spilled = g_spilled || MS.shadow[p + 1].fileid != nullptr;
    g_chain = chaindump::dump(st);
    g_books = st.pBKSENT;
}
int no_section(BuildState&) {
    return 0;
}
void no_catalog(const std::string&, IndexFile& bki) {
    SCxPUTI(bki.header + sx1s::bkicdpg, 500);
}
constexpr BuildPhases kBooksOnly{exjbook, take_chain, no_section, no_section, no_catalog};

class BookExtractionTest : public indextest::IndexTest {
  protected:
    void SetUp() override {
        IndexTest::SetUp();
        bki_test = 1;
        g_chain = {};
        g_books.clear();
    }

    testsupport::RunResult build(BookList& list, long kvtvbuff = 4096) {
        std::string date_time;
        return testsupport::run_captured([&] {
            exjindex(kBooksOnly, static_cast<int32_t>(list.size()), list, 850, dir.file("SHELF.BKI"),
                     dir.path() + "/", static_cast<int32_t>(kvtvbuff), date_time, "SHELF", "LEX");
        });
    }

    static std::vector<uint32_t> sentences(const std::string& word, size_t record = 0) {
        const chaindump::ChainWord* w = chaindump::find(g_chain, word);
        if (w == nullptr || w->records.size() <= record) return {};
        return chaindump::decode(w->records[record].list);
    }
};

TEST_F(BookExtractionTest, SentenceNumbersOfEveryLineKind) {
    const std::string source =
        "CDOCNUM=D1\n"
        "CTITLE=Keeping Bees\n"
        "CSUBJECT Honey\n"
        ".topic\n"
        "SI hive\n"
        "ST Getting started\n"
        " Bees live in colonies. A colony has one queen.\n"
        "SR Frames and boxes.\n"
        " The hive is a box\n";
    BookList list = write_shelf({{"D1", "ONE", source}});
    const auto r = build(list);
    ASSERT_EQ(r.rc, 0) << r.out;

    // Counters: titles 3, 6; SI 3; ST 3 (text + 2); text 3, then 5 after
    // the mid-line period and 6 after the closing one; SR 9, 10; text 11.
    // Bounds: title 6, SI 9, ST 12.
    ASSERT_EQ(g_books.size(), 2u);
    EXPECT_EQ(g_books[1].bttl, 6);
    EXPECT_EQ(g_books[1].si, 9);
    EXPECT_EQ(g_books[1].st, 12u);
    EXPECT_EQ(g_books[1].txt, 23u);
    using S = std::vector<uint32_t>;
    EXPECT_EQ(sentences("keeping"), (S{3}));
    EXPECT_EQ(sentences("bees"), (S{3, 15}));  // the title's "Bees", the text's "Bees"
    EXPECT_EQ(sentences("honey"), (S{6}));
    EXPECT_EQ(sentences("hive"), (S{9, 23}));
    EXPECT_EQ(sentences("started"), (S{12}));
    EXPECT_EQ(sentences("colony"), (S{17}));
    EXPECT_EQ(sentences("a"), (S{17, 23}));
    EXPECT_EQ(sentences("frames"), (S{21}));
    EXPECT_EQ(sentences("box"), (S{23}));
    // Line prefixes and control words are no sentence words.
    EXPECT_EQ(chaindump::find(g_chain, "si"), nullptr);
    EXPECT_EQ(chaindump::find(g_chain, "ctitle="), nullptr);
}

// A compiled book whose first lemma pair's variant (0) or lemma (1) names
// the reserved first word, which no walk classifies.
std::string pair_naming_the_reserved_word(const bookc::CompiledBook& c, int which) {
    std::string bytes = c.bytes;
    const size_t header = SCxGETI(bytes.data()) * 4096u;
    const uint16_t lemtoff = SCxGETI(bytes.data() + header + 64);
    SCxPUTI(bytes.data() + header + lemtoff + 4 + 2 * which, static_cast<uint16_t>(c.code1 * 256));
    return bytes;
}

TEST_F(BookExtractionTest, LemmaErrorsOfBooks) {
    const struct {
        const char* what;
        const char* lemma;
        int patch;  // -1 none, else pair_naming_the_reserved_word
        int code;
    } cases[] = {
        {"case variant as variant", ".lemma Bees bee\n", -1, -242},
        {"case variant as lemma", ".lemma bees Bees\n", -1, -243},
        {"lemma that is no word", ".lemma bees bee\n", 1, -244},
        {"variant that is no word", ".lemma bees bee\n", 0, -245},
        {"ignored lemma of an indexed word", ".lemma bees a-1\n", -1, -247},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = std::string("CDOCNUM=D1\n.topic\n Bees bees hive\n") + c.lemma;
        BookList list = write_shelf({{"D1", "ONE", source}});
        if (c.patch >= 0) {
            const bookc::CompiledBook book = bookc::compile_book_full(source);
            testsupport::write_file(list[2].file_name, pair_naming_the_reserved_word(book, c.patch));
        }
        bki_debug = 1;
        const auto r = build(list);
        bki_debug = 0;
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find("errcode=" + std::to_string(c.code) + "."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("KVT0034: Invalid or corrupted Book file"), std::string::npos) << r.out;
        reset_library();
    }
}

// Generated book sources: words of a shared pool, lemma relations, every
// line kind and periods.
std::string generated_source(int book, int lines) {
    std::string s = "CDOCNUM=D" + std::to_string(book) + "\nCTITLE=Book w" + std::to_string(1000 + book) + "\n.topic\n";
    uint32_t r = 12345u * static_cast<uint32_t>(book);
    auto next = [&] { return r = r * 1103515245u + 12345u, (r >> 8) % 100000; };
    for (int n = 0; n < lines; ++n) {
        const uint32_t kind = next() % 20;
        s += kind == 0 ? "SI" : kind == 1 ? "ST" : kind == 2 ? "SR" : "";
        const uint32_t count = 1 + next() % 10;
        for (uint32_t k = 0; k < count; ++k) {
            s += " w" + std::to_string(1000 + next() % 1500);
            if (next() % 8 == 0) s += ".";
        }
        s += "\n";
    }
    for (int k = 0; k < 200; ++k) {
        s += ".lemma w" + std::to_string(1000 + next() % 1500) + " w" + std::to_string(1000 + next() % 1500) + "\n";
    }
    return s;
}

TEST_F(BookExtractionTest, PartsAndPoolSizeDoNotChangeTheResult) {
    std::vector<indextest::ShelfBook> books;
    for (int b = 1; b <= 3; ++b) books.push_back({"D" + std::to_string(b), "B" + std::to_string(b), generated_source(b, 6000)});
    BookList list = write_shelf(books);

    struct Config {
        int parts;
        long kvtvbuff;
    };
    std::vector<chaindump::Chain> chains;
    for (const Config c : {Config{8, 40000}, Config{8, 440}, Config{1, 40000}, Config{1, 400}}) {
        SCOPED_TRACE(testing::Message() << "PART=" << c.parts << " KVTVBUFF=" << c.kvtvbuff);
        bki_part = c.parts;
        BookList copy = list;
        const auto r = build(copy, c.kvtvbuff);
        ASSERT_EQ(r.rc, 0) << r.out;
        EXPECT_EQ(g_spilled, c.kvtvbuff < 1000);
        chains.push_back(g_chain);
    }
    EXPECT_GT(chains[0].words.size(), 1000u);
    EXPECT_GT(chains[0].mxt.size(), 100u);
    EXPECT_TRUE(chains[1] == chains[0]);
    EXPECT_TRUE(chains[3] == chains[2]);
    for (auto& w : chains[0].words) w.part = 0;
    EXPECT_TRUE(chains[2] == chains[0]);
    bki_part = 8;
}

}  // namespace
