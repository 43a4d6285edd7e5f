// bkidump: its reader against small index files laid out byte by byte by a
// test writer, damaged variants of them, and the command line.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "indexread/index_reader.h"
#include "bookc/book_compiler.h"
#include "small_index_writer.h"
#include "support/test_support.h"

namespace {

using indexread::Index;
using smallindex::Description;

// Code page 500 bytes of a plain ASCII test text.
std::string e(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        uint8_t b;
        if (c >= 'a' && c <= 'i')
            b = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r')
            b = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z')
            b = 0xA2 + (c - 's');
        else if (c >= 'A' && c <= 'I')
            b = 0xC1 + (c - 'A');
        else if (c >= 'J' && c <= 'R')
            b = 0xD1 + (c - 'J');
        else if (c >= 'S' && c <= 'Z')
            b = 0xE2 + (c - 'S');
        else if (c >= '0' && c <= '9')
            b = 0xF0 + (c - '0');
        else {
            const std::string_view from = " .,=-/:()";
            const uint8_t to[] = {0x40, 0x4B, 0x6B, 0x7E, 0x60, 0x61, 0x7A, 0x4D, 0x5D};
            const size_t at = from.find(c);
            if (at == std::string_view::npos) throw std::invalid_argument("no test character");
            b = to[at];
        }
        out += static_cast<char>(b);
    }
    return out;
}

std::vector<uint8_t> bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// A few books, words with every kind of location list item (one-, two- and
// three-byte deltas, bitmask groups, small deltas written one by one),
// lemma pairs (a variant of two lemmas, a word that is its own lemma) and a
// catalog with case variants, joined periods and commas and a token cut in
// two.
Description small_index() {
    Description d;
    d.words = {e("a"),     e("bee"),   e("bees"),  e("colonies"), e("colony"), e("hive"),
               e("hives"), e("honey"), e("queen"), e("swarm"),    e("---")};
    d.lemmas = {{e("bees"), e("bee")},
                {e("colonies"), e("colony")},
                {e("hives"), e("swarm")},
                {e("hives"), e("hive")},
                {e("hive"), e("hive")}};
    d.books = {{2, 5, 8, 120}, {1, 1, 3, 250}, {0, 0, 0, 100001}};
    d.locations = {
        {e("a"), {{1, {1, 2, 3}}, {2, {5}}}},
        {e("bee"), {{1, {3, 4, 6, 7, 9, 30, 31, 120}}}},
        {e("hive"), {{1, {1}}, {3, {100001}}}},
        {e("honey"), {{2, {200, 201}}}},
        {e("queen"), {{1, {7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30}}}},
        {e("---"), {{2, {1, 2}}}},
    };
    d.catalog = {
        {e("BKINDEX=TEST"), e("BKITITLE=Bee shelf"), e("BKIDATETIME=00/00/00 00:00:00"),
         e("BKILEXIS=")},
        {e("SHTQ-1"), e("DOCNUM= TQ-1"), e("ST  Keeping Bees, the hive."), e("BKNAME=BEES"),
         e("CTITLE=A The THE tHe")},
        {e("SHTQ-2"), e("DOCNUM= TQ-2"), e("ST  Honey"), e("BKNAME=HONEY"),
         e("CALINE=" + std::string(70, 'x'))},
        {e("SHtq 3"), e("DOCNUM= tq 3"), e("ST  Swarms (late)."), e("BKNAME=SWARM")},
    };
    return d;
}

// Enough for several vocabulary data blocks (behind index blocks), two
// lemma blocks, two cross-reference index blocks, a book table block, two
// catalog text blocks and two-byte word codes in the catalog text.
Description large_index() {
    Description d;
    char buf[64];
    for (int i = 0; i < 1500; ++i) {
        std::snprintf(buf, sizeof buf, "word-%04d-long-text", i);
        d.words.push_back(e(buf));
    }
    for (int i = 0; i < 700; ++i) d.lemmas.push_back({d.words[2 * i + 1], d.words[2 * i]});
    for (int i = 0; i < 600; ++i)
        d.locations[d.words[i]] = {{1, {static_cast<uint32_t>(i % 50 + 1)}},
                                   {2, {1, static_cast<uint32_t>(2 + i % 7)}}};
    d.books = {{0, 0, 0, 60}, {0, 0, 0, 60}};
    d.catalog = {
        {e("BKINDEX=BIG")}, {e("SHB-1"), e("DOCNUM= B-1")}, {e("SHB-2"), e("DOCNUM= B-2")}};
    for (int t = 1; t <= 2; ++t)
        for (int i = 0; i < 200; ++i) {
            std::snprintf(buf, sizeof buf, "CALINE=line %d of book %d, here.", i, t);
            d.catalog[t].push_back(e(buf));
        }
    d.one_byte_codes = 3;
    d.book_table_in_header = 1;
    d.index_block_entries = 2;
    return d;
}

std::string faults_of(const Index& ix) {
    std::string out;
    for (const std::string& f : ix.faults) out += f + "\n";
    return out;
}

TEST(Bkidump, DecodesWhatTheWriterLaidOut) {
    for (const Description& d : {small_index(), large_index()}) {
        const Index ix = indexread::read_index(bytes(smallindex::write_index(d)));
        EXPECT_TRUE(ix.faults.empty()) << faults_of(ix);

        std::vector<std::string> words = d.words;
        std::sort(words.begin(), words.end());
        ASSERT_EQ(ix.words.size(), words.size());
        std::map<std::string, uint32_t> number;
        for (size_t k = 0; k < words.size(); ++k) {
            EXPECT_EQ(ix.words[k].text, words[k]);
            EXPECT_EQ(ix.words[k].number, 0x800000 + k);
            number[words[k]] = static_cast<uint32_t>(0x800000 + k);
        }

        std::vector<std::pair<uint32_t, uint32_t>> pairs, got;
        for (const auto& [v, l] : d.lemmas) pairs.push_back({number[v], number[l]});
        std::sort(pairs.begin(), pairs.end());
        for (const indexread::LemmaPair& l : ix.lemmas) got.push_back({l.variant, l.lemma});
        EXPECT_EQ(got, pairs);

        ASSERT_EQ(ix.books.size(), d.books.size() + 1);
        for (size_t b = 0; b < d.books.size(); ++b) {
            const indexread::BookBounds& k = ix.books[b + 1];
            EXPECT_EQ(std::vector<uint32_t>({k.bttl, k.si, k.st, k.txt}),
                      std::vector<uint32_t>(
                          {d.books[b].bttl, d.books[b].si, d.books[b].st, d.books[b].txt}));
        }

        std::map<uint32_t, std::map<uint32_t, std::vector<uint32_t>>> want, have;
        for (const auto& [w, books] : d.locations)
            for (const auto& [b, s] : books) want[number[w]][b] = s;
        for (const indexread::XrefRecord& r : ix.xrefs)
            for (const indexread::BookLocations& b : r.books) have[r.word][b.book] = b.sentences;
        EXPECT_EQ(have, want);

        ASSERT_EQ(ix.catalog.topics.size(), d.catalog.size());
        for (size_t t = 0; t < d.catalog.size(); ++t) {
            std::vector<std::string> records;
            for (const indexread::CatalogLine& l : ix.catalog.topics[t].lines)
                records.push_back(l.text);
            EXPECT_EQ(records, d.catalog[t]) << "topic " << t;
            if (t == 0) continue;
            const indexread::CatalogWord* docnum = ix.catalog_word(ix.catalog.topics[t].docnum_word);
            ASSERT_NE(docnum, nullptr);
            std::string want_docnum = d.catalog[t][0].substr(2);
            for (char& c : want_docnum) c = static_cast<char>(smallindex::detail::lower(c));
            EXPECT_EQ(docnum->text, want_docnum);
        }
    }
}

TEST(Bkidump, CatalogCaseVariantsKeepTheirOrderAndNumbers) {
    const Index ix = indexread::read_index(bytes(smallindex::write_index(small_index())));
    // The group the, THE, The, tHe: the small-letter form first, then the
    // capitals, the capitalised form, the rest, on consecutive numbers.
    const auto it = std::find_if(ix.catalog.words.begin(), ix.catalog.words.end(),
                                 [](const indexread::CatalogWord& w) { return w.text == e("the"); });
    ASSERT_NE(it, ix.catalog.words.end());
    std::vector<std::string> group;
    for (auto w = it; w != ix.catalog.words.end() && w->normal == it->number; ++w)
        group.push_back(w->text);
    EXPECT_EQ(group, std::vector<std::string>({e("the"), e("THE"), e("The"), e("tHe")}));
}

// The damaged variants of the small index: each change and the fault that
// names it.
struct Damage {
    const char* name;
    std::function<void(std::string& f, const smallindex::Marks& m)> change;
    const char* fault;
};

uint32_t get2(const std::string& f, size_t at) {
    return (static_cast<uint8_t>(f[at]) << 8) | static_cast<uint8_t>(f[at + 1]);
}
void set2(std::string& f, size_t at, uint32_t v) {
    f[at] = static_cast<char>(v >> 8);
    f[at + 1] = static_cast<char>(v);
}
size_t at_block(uint32_t b) {
    return size_t{b - 1} * 4096;
}

TEST(Bkidump, DamagedIndexesAreReported) {
    const Damage damages[] = {
        {"lemma chain loops back",
         [](std::string& f, auto& m) { set2(f, m.at.at("lemma block") + 2, get2(f, 90)); },
         "named twice"},
        {"lemma block count too large",
         [](std::string& f, auto& m) { set2(f, m.at.at("lemma block"), 0xFFFF); }, "more than 682"},
        {"lemma pair outside the vocabulary",
         [](std::string& f, auto& m) { f[m.at.at("lemma block") + 4] = 0x7F; },
         "outside the vocabulary"},
        {"book table count", [](std::string& f, auto& m) { set2(f, m.at.at("book table"), 3); },
         "book table: 3 entries, but books is 4"},
        {"cross-reference index next beyond the file",
         [](std::string& f, auto&) { set2(f, at_block(get2(f, 116)) + 2, 0x7000); },
         "beyond the end of the file"},
        {"xrefn", [](std::string& f, auto&) { f[123] = static_cast<char>(f[123] + 1); },
         "but xrefn is"},
        {"bkiblks", [](std::string& f, auto&) { set2(f, 26, get2(f, 26) - 1); }, "bkiblks is"},
        {"a block no section holds",
         [](std::string& f, auto&) {
             f += std::string(4096, '\0');
             set2(f, 26, static_cast<uint32_t>(f.size() / 4096));
         },
         "belongs to no section"},
        {"file cut short", [](std::string& f, auto&) { f.resize(f.size() - 4096); },
         "beyond the end of the file"},
        {"file not whole blocks", [](std::string& f, auto&) { f += 'x'; }, "not a whole number"},
        {"fill pattern", [](std::string& f, auto&) { f[4000] = 0; },
         "fill pattern is damaged at offsets 4000-4000"},
        {"header zero field", [](std::string& f, auto&) { f[105] = 1; },
         "dummy6 (offset 100) is not zero"},
        {"release text", [](std::string& f, auto&) { f[6] = '\xF1'; }, "relver"},
        {"sentence beyond its book",
         [](std::string& f, auto& m) { set2(f, m.at.at("book table") + 4 + 12 + 10, 100); },
         "names sentence 120, beyond the book's 100"},
        {"list length past its record",
         [](std::string& f, auto& m) { f[m.at.at("record " + e("honey")) + 1] = 0x7F; },
         "runs past its record"},
        {"bitmask group without a sentence",
         [](std::string& f, auto& m) {
             const size_t list = m.at.at("record " + e("queen")) + 2;
             f[list] = '\xE0';
             f[list + 1] = 0;
         },
         "marks no sentence"},
        {"record of a book not indexed",
         [](std::string& f, auto& m) { f[m.at.at("record " + e("bee"))] |= 0x08; },
         "names book 4, which is not indexed"},
        {"vocabulary out of order",
         [](std::string& f, auto& m) {
             // First data block: node head, level-2 length and key "---",
             // level-1 length and key: the word "---" becomes "---"
             // with its first byte 0xFF.
             f[m.at.at("vocabulary data") + 4 + 1 + 4 + 3 + 1 + 4] = '\xFF';
         },
         "does not follow"},
        {"vocabulary node type", [](std::string& f, auto& m) { f[m.at.at("vocabulary data")] = 2; },
         "is not a data node"},
        {"two sections claim one block", [](std::string& f, auto&) { set2(f, 90, get2(f, 118)); },
         "belongs to both"},
        {"catalog chunk runs past its block",
         [](std::string& f, auto& m) { f[m.at.at("catalog text")] = '\xFF'; }, "runs past"},
        {"catalog document number",
         [](std::string& f, auto& m) {
             const size_t first = m.at.at("docnum table") + 4;
             set2(f, first, get2(f, first + 2));
         },
         "is not topic 1's document number"},
        {"catalog root too long",
         [](std::string& f, auto& m) { set2(f, m.at.at("catalog root") + 2, 900); }, "beyond 896"},
        {"topic table", [](std::string& f, auto& m) { set2(f, m.at.at("topic table") + 4, 1); },
         "topic 1 starts"},
    };
    smallindex::Marks marks;
    const std::string good = smallindex::write_index(small_index(), &marks);
    for (const Damage& d : damages) {
        std::string f = good;
        d.change(f, marks);
        const Index ix = indexread::read_index(bytes(f));
        const std::string faults = faults_of(ix);
        EXPECT_NE(faults.find(d.fault), std::string::npos) << d.name << ":\n" << faults;
    }
}

TEST(Bkidump, EmptyLevel2HeadEndsADataBlock) {
    // The head of a level-2 record whose level-1 records moved on to the
    // next block may end a data block; anywhere else it is a fault.
    smallindex::Marks m;
    const std::string good = smallindex::write_index(small_index(), &m);
    const size_t node = m.at.at("vocabulary data");
    const uint32_t used = get2(good, node + 2);
    const std::string head = std::string("\x08\x80\x00\x0B\x04", 5) + e("zzzz");  // word 11
    for (const bool at_end : {true, false}) {
        std::string f = good;
        f.replace(node + (at_end ? used : 4), 0, head);
        f.erase(node + 4096, head.size());
        set2(f, node + 2, static_cast<uint32_t>(used + head.size()));
        const Index ix = indexread::read_index(bytes(f));
        if (at_end) {
            EXPECT_TRUE(ix.faults.empty()) << faults_of(ix);
        } else {
            EXPECT_NE(faults_of(ix).find("a level-2 record without level-1 records"),
                      std::string::npos)
                << faults_of(ix);
        }
    }
}

// Every byte changed in turn: no crash or hang anywhere, and a fault for
// every byte of the header record and of the links and counts.
TEST(Bkidump, EveryChangedLinkOrCountIsReported) {
    smallindex::Marks m;
    const std::string good = smallindex::write_index(small_index(), &m);
    std::vector<size_t> must;
    for (size_t i = 0; i < 128; ++i) must.push_back(i);
    auto four = [&](size_t at) {
        for (size_t i = 0; i < 4; ++i) must.push_back(at + i);
    };
    for (const char* mark :
         {"vocabulary root", "vocabulary data", "lemma block", "lemma index", "book table",
          "xref index", "xref root", "catalog root", "topic table", "docnum table"})
        four(m.at.at(mark));
    const uint32_t chblk = get2(good, 50), chunks = get2(good, 46);
    four(at_block(chblk));
    four(chunks);
    std::vector<bool> is_must(good.size(), false);
    for (size_t i : must) is_must[i] = true;
    for (size_t i = 0; i < good.size(); ++i) {
        // Zero bytes deep in the blocks (the unused rest) are skipped: the
        // sweep is about what the reader decodes.
        if (i >= 4096 && good[i] == 0 && (i % 4096) > 64 && !is_must[i]) continue;
        std::string f = good;
        f[i] = static_cast<char>(f[i] ^ 0xFF);
        const Index ix = indexread::read_index(bytes(f));
        if (is_must[i]) {
            EXPECT_FALSE(ix.faults.empty()) << "byte " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// The programs, run from the folder of the test program.

using Output = testsupport::RunResult;

// Standard output and standard error of `command`.
Output run_command(const std::string& command) { return testsupport::run_command(command + " 2>&1"); }

Output run(const std::string& tool, const std::string& args) {
    const std::string exe = (std::filesystem::current_path() / tool).string();
    return run_command("\"" + exe + "\" " + args);
}

// Runs a program of the test program's folder with `dir` as the current
// folder.
Output run_in(const std::string& dir, const std::string& tool, const std::string& args) {
    const std::string exe = (std::filesystem::current_path() / tool).string();
#ifdef _WIN32
    const std::string cd = "cd /d \"";  // /d: the folder may lie on another drive
#else
    const std::string cd = "cd \"";
#endif
    return run_command(cd + dir + "\" && \"" + exe + "\" " + args);
}

TEST(Bkidump, CommandLine) {
    testsupport::TempDir dir;
    const std::string path = dir.file("SHELF.BKI");
    testsupport::write_file(path, smallindex::write_index(small_index()));
    std::string damaged = smallindex::write_index(small_index());
    damaged[4000] = 0;
    damaged[105] = 1;
    const std::string bad = dir.file("BAD.BKI");
    testsupport::write_file(bad, damaged);

    struct Case {
        std::string args;
        int rc;
        std::vector<std::string> has;  // lines or parts of lines the output holds
    };
    const Case cases[] = {
        {path,
         0,
         {"header record:", "  bkiblks   ", "block map:", "  1            header",
          "vocabulary data", "catalog text", "  vocabulary words         11", "faults: none"}},
        {"--words " + path, 0, {"8388608  ---\n", "8388617  queen\n"}},
        {"--word bee " + path,
         0,
         {"word bee: number 8388610\n", "  lemmas: none\n", "  variants: bees (8388611)\n",
          "  book 1 (tq-1): sentences 3 4 6 7 9 30 31 120\n"}},
        {"--word hives " + path,
         0,
         {"  lemmas: hive (8388614) swarm (8388618)\n", "  no locations of its own\n"}},
        {"--word nothing " + path, 1, {"bkidump: the index has no word nothing\n"}},
        {"--books " + path,
         0,
         {"   1         2         5         8       120  tq-1\n",
          "   3         0         0         0    100001  tq 3\n"}},
        {"--catalog " + path,
         0,
         {"topic 0 (chunk 1):\n  BKINDEX=TEST\n",
          "topic 1 (chunk 2, document number tq-1):\n  SHTQ-1\n  DOCNUM= TQ-1\n"
          "  ST  Keeping Bees, the hive.\n"}},
        {"--verify " + path, 0, {}},
        {"--verify " + bad,
         1,
         {"header: dummy6 (offset 100) is not zero\n",
          "header: the fill pattern is damaged at offsets 4000-4000\n"}},
        {bad, 1, {"faults: 2 (bkidump --verify lists them)\n"}},
        {"--verify " + dir.file("MISSING.BKI"), 1, {"bkidump: cannot read"}},
    };
    for (const Case& c : cases) {
        const Output o = run("bkidump", c.args);
        EXPECT_EQ(o.rc, c.rc) << c.args << "\n" << o.out;
        for (const std::string& h : c.has)
            EXPECT_NE(o.out.find(h), std::string::npos) << c.args << " lacks " << h << "\n"
                                                        << o.out;
    }
    EXPECT_EQ(run("bkidump", "--verify " + path).out, "");
    EXPECT_EQ(run("bkidump", "--verify " + bad).out,
              "header: dummy6 (offset 100) is not zero\n"
              "header: the fill pattern is damaged at offsets 4000-4000\n");
}

TEST(Bkidump, JsonHoldsTheWholeIndex) {
    testsupport::TempDir dir;
    const std::string path = dir.file("SHELF.BKI");
    testsupport::write_file(path, smallindex::write_index(small_index()));
    const Output o = run("bkidump", "--json " + path);
    ASSERT_EQ(o.rc, 0) << o.out;
    const nlohmann::json j = nlohmann::json::parse(o.out);
    EXPECT_EQ(j["header"]["relver"], "1.2 ");
    EXPECT_EQ(j["header"]["curdate"], "00/00/00");
    EXPECT_EQ(j["header"]["bkiblks"], j["file_blocks"]);
    EXPECT_EQ(j["words"][1], nlohmann::json({{"number", 8388609}, {"text", "a"}}));
    EXPECT_EQ(j["lemmas"][0]["variant_text"], "bees");
    EXPECT_EQ(j["lemmas"][0]["lemma_text"], "bee");
    EXPECT_EQ(j["books"][3],
              nlohmann::json({{"book", 3}, {"bttl", 0}, {"si", 0}, {"st", 0}, {"txt", 100001}}));
    const auto& hive = j["xrefs"][3];
    EXPECT_EQ(hive["text"], "hive");
    EXPECT_EQ(hive["books"],
              nlohmann::json::parse(
                  R"([{"book": 1, "sentences": [1]}, {"book": 3, "sentences": [100001]}])"));
    EXPECT_EQ(j["catalog"]["topics"][2]["docnum"], "tq-2");
    EXPECT_EQ(j["catalog"]["topics"][2]["lines"][4]["text"], "CALINE=" + std::string(70, 'x'));
    EXPECT_EQ(j["faults"], nlohmann::json::array());
}

TEST(Tools, HelpAndWrongArguments) {
    for (const char* tool : {"bkidump", "bookdump", "bookc"}) {
        const Output help = run(tool, "--help");
        EXPECT_EQ(help.rc, 0) << tool;
        EXPECT_EQ(help.out.rfind("usage: ", 0), 0u) << tool << "\n" << help.out;
        for (const char* args : {"", "--bogus x", "a b c d"}) {
            const Output o = run(tool, args);
            EXPECT_EQ(o.rc, 2) << tool << " " << args;
            EXPECT_EQ(std::count(o.out.begin(), o.out.end(), '\n'), 1)
                << tool << " " << args << "\n"
                << o.out;
        }
    }
    EXPECT_EQ(run("bkidump", "--words --books x.bki").rc, 2);
    EXPECT_EQ(run("bkidump", "x.bki --word").rc, 2);
}

// ---------------------------------------------------------------------------
// Indexes written by Taviq32.

// A bookshelf made in `dir` from book sources: (document number, source).
void make_shelf(const testsupport::TempDir& dir,
                const std::vector<std::pair<std::string, std::string>>& books) {
    std::string bks = "BKSTITLE=Test shelf\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n";
    for (size_t i = 0; i < books.size(); ++i) {
        const std::string name = "B" + std::to_string(i + 1);
        testsupport::write_file(dir.file(name + ".BOO"), bookc::compile_book(books[i].second));
        bks += "SH " + books[i].first + "\nBKNAME=" + name +
               "\nBKDATETIME=01/02/26 03:04:05\nBKFLAG=I\n";
    }
    testsupport::write_file(dir.file("SHELF.BKS"), bks);
}

// One large book (several vocabulary, lemma, record and index blocks) and
// 600 small ones (book table, cross-reference root and every catalog table
// continued in blocks of their own, two-byte codes in the catalog text).
std::vector<std::pair<std::string, std::string>> generated_books() {
    auto source = [](const std::string& docnum, const std::string& body) {
        return ".date 01/02/26\n.time 03:04:05\nCDOCNUM=" + docnum + "\nCTITLE=Title of " + docnum +
               "\n.topic\n" + body;
    };
    auto word = [](int i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "longerword%05d", i);
        return std::string(buf);
    };
    std::string big = "ST Chapter one\n";
    for (int i = 0; i < 3000; ++i) big += " " + word(i) + (i % 10 == 9 ? ".\n" : "");
    for (int i = 1; i < 1600; i += 2) big += ".lemma " + word(i) + " " + word(i - 1) + "\n";
    std::vector<std::pair<std::string, std::string>> books{{"DOC-1", source("DOC-1", big)}};
    for (int i = 2; i <= 601; ++i) {
        const std::string docnum = "DOC-" + std::to_string(i);
        books.push_back(
            {docnum, source(docnum, "SI index entry\n " + word(i * 3) + " and more.\n")});
    }
    return books;
}

TEST(Bkidump, IndexesOfTaviq32VerifyAndDecode) {
    const std::filesystem::path bin = std::filesystem::current_path();
    const auto generated = generated_books();
    std::vector<std::string> generated_docnums;
    for (const auto& b : generated) {
        std::string d = b.first;
        for (char& ch : d) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        generated_docnums.push_back(d);
    }
    struct Case {
        std::string name;
        std::function<void(const testsupport::TempDir&)> make;
        std::string shelf, index;
        std::vector<std::string> docnums;   // of the indexed books, in order
        std::vector<std::string> sections;  // that hold blocks of the index
    };
    const std::vector<std::string> every_section = {"header",
                                                    "vocabulary data",
                                                    "lemma blocks",
                                                    "book table",
                                                    "cross-reference records",
                                                    "cross-reference first-level index",
                                                    "cross-reference root",
                                                    "catalog vocabulary",
                                                    "catalog text",
                                                    "catalog chunk table",
                                                    "catalog topic table",
                                                    "catalog document numbers"};
    const Case cases[] = {
        {"sample",
         [&](const testsupport::TempDir& dir) {
             for (const auto& f : std::filesystem::directory_iterator(bin / ".." / "examples"))
                 if (f.is_regular_file())
                     std::filesystem::copy_file(f.path(), dir.path() / f.path().filename());
         },
         "sample.BKS",
         "SAMPLE.BKI",
         {"tq-bees-01", "tq-bread-02", "tq-stars-03", "tq-tea-04"},
         {"header", "vocabulary data", "lemma blocks", "cross-reference records",
          "cross-reference first-level index", "catalog vocabulary", "catalog text"}},
        {"generated", [&](const testsupport::TempDir& dir) { make_shelf(dir, generated); },
         "SHELF.BKS", "SHELF.BKI", generated_docnums, every_section},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        c.make(dir);
        const std::string index = dir.file(c.index);
        const Output built = run_in(dir.path(), "Taviq32", c.shelf + " " + c.index + " TESTBKI");
        ASSERT_EQ(built.rc, 0) << c.name << "\n" << built.out;
        const Output verified = run("bkidump", "--verify " + index);
        EXPECT_EQ(verified.rc, 0) << c.name;
        EXPECT_EQ(verified.out, "") << c.name;
        const Output json = run("bkidump", "--json " + index);
        ASSERT_EQ(json.rc, 0) << c.name << "\n" << json.out;
        const nlohmann::json j = nlohmann::json::parse(json.out);
        EXPECT_EQ(j["faults"], nlohmann::json::array());
        EXPECT_EQ(j["header"]["lfwrds"], j["words"].size());
        EXPECT_EQ(j["header"]["xrefn"], j["xrefs"].size());
        std::vector<std::string> docnums, sections;
        for (size_t t = 1; t < j["catalog"]["topics"].size(); ++t)
            docnums.push_back(j["catalog"]["topics"][t]["docnum"]);
        EXPECT_EQ(docnums, c.docnums) << c.name;
        EXPECT_EQ(j["books"].size(), c.docnums.size() + 1) << c.name;
        for (const auto& r : j["blocks"])
            if (sections.empty() || sections.back() != r["section"])
                sections.push_back(r["section"]);
        EXPECT_EQ(sections, c.sections) << c.name;
    }
}

}  // namespace
