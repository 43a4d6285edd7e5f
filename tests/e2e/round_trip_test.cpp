// Round trip: Taviq32, run as a user runs it, builds the index of a
// bookshelf of bookc books; bkidump decodes the index; the index holds what
// the book sources say it must (shelf_model.h works that out on its own).
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

using nlohmann::json;

// Hand-written books for the cases a random shelf meets seldom.
e2e::Shelf edge_shelf() {
    e2e::Shelf shelf;
    shelf.title = "Edge cases";
    shelf.lexis = "ENGUS";
    // Titles: CSTITLE= before CTITLE= is passed over by the title walk (but
    // still names the catalog title), a CSUBJECT line without a vocabulary
    // term (a run of 70 letters) ends the title lines.  Text: every line
    // kind, every sentence delimiter (joined period, ".", "?", "!", a
    // special word of the book's own) in the middle, at the end and at the
    // start of a line, a joined period in a number, ignored words.  Lemma
    // pairs: a variant of two lemmas, a variant whose lemma is a variant
    // itself, a word that is its own lemma, an ignored variant (whose
    // lemma is a lemma all the same).
    const std::string book1 =
        ".date 03/01/26\n.time 10:00:00\n"
        "CDOCNUM=EDGE-1\nCSTITLE=Hives and Bees\nCTITLE=The Hive Book, part one.\n"
        "CSUBJECT Apiculture\nCSUBJECT " +
        std::string(70, 'x') +
        "\nCSUBJECT Gardening\n"
        "CBASENUM=B-1\nCDOCLEVEL=2\nCSOURCE=Field notes\nCCOPYRIGHT=(c) 2026 Edge\n"
        "CSECURITY=none\nCRESMAT1=r1\nCALINE=One\nCRESMAT2=r2 first\nCRESMAT3=r3\n"
        "CALINE=Two\nCVERSION=1.0\nCDATE=03/01/26\nCAUTHOR=A. Keeper\nCRESMAT2=r2 second\n"
        ".topic\n"
        "ST Getting started.\n"
        " Bees live in hives. A Hive has one queen!\n"
        " Queens rule? Yes, they do . Note the keepers\n"
        " The value is 3.14 and more . Next\n"
        " . Note here\n"
        "SI hive\n"
        "SR Keepers keep bees. Always.\n"
        "Hello world and bees\n"
        "CALINE=not a catalog line\n"
        ".empty\n"
        " Note\n"
        ".topic\n"
        " --- and ---- and -- words, x-1 too\n"
        " BEES, Bees and bees. Persons!\n"
        "STOP here.\n"
        "Stop there.\n"
        ".chunk\n"
        " swarm keeper person drone\n"
        ".lemma bees bee\n.lemma hives hive\n.lemma hives swarm\n.lemma keepers keeper\n"
        ".lemma keeper person\n.lemma queens queen\n.lemma hive hive\n.lemma x-1 bee\n"
        ".lemma x-2 drone\n.lemma drone bee\n"
        ".special Note\n";
    // Only two-byte codes; no CDOCNUM= (the book name stands in); words of
    // the first book in other roles; a word whose sentences all come from a
    // variant of two lemmas, whose own lemma has none.
    const std::string book2 =
        ".code1 0\n.date 04/02/26\n.time 11:30:00\nCTITLE=Second Book\n"
        ".topic\n"
        " Hives of bees. A bee, two bees? Keepers keep keepers.\n"
        "SI bee\nST Note: the swarm\nSR hive hives HIVES\n"
        " note that Note is no delimiter here. Honey!\n"
        " Combs and combs.\n"
        ".lemma bee bees\n.lemma honey hive\n.special Note 0\n"
        ".lemma combs hive\n.lemma combs wax\n.lemma wax candle\n";
    // Code page 351: "!" is a character it encodes otherwise, so "!" is no
    // index word and no delimiter.
    const std::string book3 =
        ".codepage 351\n.date 05/03/26\n.time 12:00:00\nCDOCNUM=EDGE-3\nCTITLE=Old Book!\n"
        ".topic\n"
        " Wow! Bees and hives!\n SI and ST in the middle. Done?\n"
        "SI hive\n"
        ".lemma wow bees\n";
    // Not selected: none of its words may reach the index.
    const std::string book4 =
        ".date 06/04/26\n.time 13:00:00\nCDOCNUM=EDGE-4\n.topic\n unselectedword here.\n";
    // Some one-byte codes; a text line in the profile topic ends the title
    // searches and the catalog's control values.
    const std::string book5 =
        ".code1 5\n.date 07/05/26\n.time 14:00:00\nCDOCNUM=EDGE-5\n intro line\n"
        "CTITLE=Hidden Title\nCAUTHOR=Nobody\n"
        ".topic\n"
        "STOP the bees.\n Stop the keepers? now\nSR st.\n bees bees bees. bees\n";
    // No topic: no text sentences at all; a document number too long for
    // the catalog's "SH" record; a title word too long for a title term.
    const std::string book6 = ".date 08/06/26\n.time 15:00:00\nCDOCNUM=EDGE-6-" +
                              std::string(63, 'n') +
                              "\nCTITLE=Only Titles\n"
                              "CSUBJECT Bees\nCSUBJECT Hives " +
                              std::string(62, 'y') + "\n";
    shelf.books = {
        {"E1", "EDGE-1", book1, "I", "", true}, {"E2", "E2", book2, "I", "", true},
        {"E3", "edge", book3, "I", "", true},   {"E4", "EDGE-4", book4, "N", "", true},
        {"E5", "EDGE-5", book5, "I", "", true}, {"E6", "EDGE-6", book6, "I", "", true},
    };
    return shelf;
}

// ---------------------------------------------------------------------------
// Comparing what bkidump decoded with what the model expects; a difference
// is shown by its first few entries, not by whole tables.

template <typename T>
std::string show(const T& v) {
    std::ostringstream s;
    s << testing::PrintToString(v);
    return s.str();
}

template <typename T>
void expect_same_list(const std::vector<T>& got, const std::vector<T>& want,
                      const std::string& what) {
    if (got == want) return;
    std::string msg = what + ": " + std::to_string(got.size()) + " entries, expected " +
                      std::to_string(want.size()) + "\n";
    int shown = 0;
    for (size_t i = 0; i < std::max(got.size(), want.size()) && shown < 8; ++i) {
        const bool g = i < got.size(), w = i < want.size();
        if (g && w && got[i] == want[i]) continue;
        msg += "  [" + std::to_string(i) + "] got " + (g ? show(got[i]) : "-") + ", expected " +
               (w ? show(want[i]) : "-") + "\n";
        ++shown;
    }
    ADD_FAILURE() << msg;
}

template <typename K, typename V>
void expect_same_map(const std::map<K, V>& got, const std::map<K, V>& want,
                     const std::string& what) {
    if (got == want) return;
    std::string msg = what + " differ:\n";
    int shown = 0;
    std::set<K> keys;
    for (const auto& [k, v] : got) keys.insert(k);
    for (const auto& [k, v] : want) keys.insert(k);
    for (const K& k : keys) {
        if (shown >= 8) break;
        const auto g = got.find(k), w = want.find(k);
        if (g != got.end() && w != want.end() && g->second == w->second) continue;
        msg += "  " + show(k) + ": got " + (g != got.end() ? show(g->second) : "-") +
               ", expected " + (w != want.end() ? show(w->second) : "-") + "\n";
        ++shown;
    }
    ADD_FAILURE() << msg;
}

void compare(const json& j, const e2e::ExpectedIndex& want) {
    EXPECT_EQ(j["faults"], json::array());
    EXPECT_EQ(j["header"]["relver"], "1.2 ");
    EXPECT_EQ(j["header"]["curdate"], "00/00/00");
    EXPECT_EQ(j["header"]["curtime"], "00:00:00");
    EXPECT_EQ(j["header"]["bkiblks"], j["file_blocks"]);

    std::vector<std::string> words;
    for (size_t k = 0; k < j["words"].size(); ++k) {
        EXPECT_EQ(j["words"][k]["number"], 0x800000u + k);
        words.push_back(j["words"][k]["text"]);
    }
    expect_same_list(words, want.words, "words");
    EXPECT_EQ(j["header"]["lfwrds"], want.words.size());

    std::vector<std::pair<std::string, std::string>> lemmas;
    for (const json& l : j["lemmas"]) lemmas.push_back({l["variant_text"], l["lemma_text"]});
    expect_same_list(lemmas, want.lemmas, "lemma pairs");

    std::vector<std::array<uint32_t, 4>> books;
    for (const json& b : j["books"]) books.push_back({b["bttl"], b["si"], b["st"], b["txt"]});
    expect_same_list(books, want.books, "book table");

    std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> locations;
    for (const json& x : j["xrefs"])
        for (const json& b : x["books"])
            locations[x["text"]][b["book"]] = b["sentences"].get<std::vector<uint32_t>>();
    expect_same_map(locations, want.locations, "sentences of the words");
    EXPECT_EQ(j["header"]["xrefn"], want.locations.size());

    std::vector<std::vector<std::string>> catalog;
    std::vector<std::string> docnums;
    for (const json& t : j["catalog"]["topics"]) {
        catalog.emplace_back();
        for (const json& l : t["lines"]) catalog.back().push_back(l["text"]);
        if (t["topic"] != 0) docnums.push_back(t["docnum"]);
    }
    expect_same_list(catalog, want.catalog, "catalog records");
    expect_same_list(docnums, want.docnums, "catalog document numbers");
}

struct ShelfCase {
    std::string name;
    std::function<e2e::Shelf()> make;
};

void PrintTo(const ShelfCase& c, std::ostream* os) {
    *os << c.name;
}

class RoundTrip : public testing::TestWithParam<ShelfCase> {};

TEST_P(RoundTrip, TheIndexHoldsWhatTheBooksSay) {
    const e2e::Shelf shelf = GetParam().make();
    const e2e::ExpectedIndex want = e2e::expected_index(shelf);
    const testsupport::TempDir dir;
    e2e::write_shelf(dir.path(), shelf);
    std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI"};
    if (!shelf.lexis.empty()) args.push_back("KVTLEXIS=" + shelf.lexis);
    const e2e::ProgramRun built = e2e::run_program(dir.path(), "Taviq32", args);
    ASSERT_EQ(built.rc, 0) << built.out << built.err;

    const e2e::ProgramRun verified =
        e2e::run_program(dir.path(), "bkidump", {"--verify", "SHELF.BKI"});
    EXPECT_EQ(verified.rc, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out, "");
    const e2e::ProgramRun dumped = e2e::run_program(dir.path(), "bkidump", {"--json", "SHELF.BKI"});
    ASSERT_EQ(dumped.rc, 0) << dumped.err;
    compare(json::parse(dumped.out), want);
}

std::vector<ShelfCase> shelves() {
    std::vector<ShelfCase> cases = {{"edge_cases", edge_shelf}};
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u})
        cases.push_back(
            {"seed_" + std::to_string(seed), [seed] { return e2e::generated_shelf(seed); }});
    cases.push_back({"larger_books", [] { return e2e::generated_shelf(77, 6); }});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Shelves, RoundTrip, testing::ValuesIn(shelves()),
                         [](const testing::TestParamInfo<ShelfCase>& i) { return i.param.name; });

}  // namespace
