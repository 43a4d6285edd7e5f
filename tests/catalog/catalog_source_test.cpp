// The catalog source: its records, the tokens of a
// record and the vocabulary that the reading pass collects.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog/catalog_source.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "catalog_fixture.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using namespace cattest;
using testsupport::run_captured;

// Each test writes its bytes to the source file of `ix_`, opens them in a new build state, and
// then either pulls single records with catfgets or runs the whole reading pass and inspects the
// resulting vocabulary.
class CatalogSource : public testing::Test {
  protected:
    // A test may set a global switch such as `bki_msgs` and leave it set, so the run state is
    // reset on both sides of each test.
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }

    // Opens `bytes` as the catalog source of a fresh build state.
    CatalogBuild& open(const std::string& bytes) {
        testsupport::write_file(ix_.source_path, bytes);
        // Each call replaces the previous build state, so a reference returned by an earlier
        // `open` or `read` must not be used afterwards.
        st_ = std::make_unique<CatalogBuild>(ix_.bki);
        cat_tables(*st_);
        EXPECT_TRUE(catfopen(*st_, ix_.source_path));
        return *st_;
    }
    // The reading pass over `bytes`.
    CatalogBuild& read(const std::string& bytes) {
        CatalogBuild& st = open(bytes);
        // The vocabulary has to be started before catread adds to it; the fixed tokens are
        // expected at its front even when no record uses them.
        cat_vocabulary_start(st);
        catread(st);
        return st;
    }

    // Declared before `st_` so that it is destroyed after it: the build state is constructed over
    // `ix_.bki`.
    TestIndex ix_;
    std::unique_ptr<CatalogBuild> st_;
};

// Pairs each text with its count by position. Entries are read as zero-terminated strings, and a
// duplicate text would collapse in the map, which the strict order check in the token test would
// reveal.
std::map<Bytes, int> vocabulary(const CatalogBuild& st) {
    std::map<Bytes, int> v;
    for (int32_t i = 0; i < st.cat_wrds; ++i) {
        v[reinterpret_cast<const char*>(st.cat_vhfl[i])] = st.wordcnt[i];
    }
    return v;
}

// Records as catfgets hands them out: the text and whether a new line ended it.
std::vector<std::pair<Bytes, bool>> records(CatalogBuild& st) {
    std::vector<std::pair<Bytes, bool>> out;
    while (catfgets(st, kRecordMax) == 1) {
        Bytes r(reinterpret_cast<const char*>(st.line), static_cast<size_t>(st.line_len));
        // The 0D 0A pair arrives as one new line that `line_len` includes: "AB\r\n" gives length
        // 3, with a zero byte after it. Removing the new line leaves the bare text.
        if (st.line_ended) {
            EXPECT_EQ(r.back(), '\n');
            EXPECT_EQ(st.line[st.line_len], 0);
            r.pop_back();
        }
        out.emplace_back(r, st.line_ended);
        // A cut record is kept as its first piece only; reading on would return its remainder as
        // if it were another record.
        if (!st.line_ended) break;
    }
    return out;
}

TEST_F(CatalogSource, RecordsEndInCarriageReturnLineFeed) {
    const Bytes x255(255, 'x');
    std::string across;  // the 0D of the 32nd record ends the first 8192 bytes
    for (int i = 0; i < 31; ++i) across += x255 + "\r\n";
    across += Bytes(224, 'y') + "\r\nlast\r\n";
    // 31 records of 257 bytes make 7967, and 224 more reach 8191, so the 0D has index 8191 and its
    // 0A opens the next 8192 bytes.
    ASSERT_EQ(across[8191], '\r');

    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::pair<Bytes, bool>> want;
    };
    // The limits meet at 257 bytes: 256 of text plus the new line still fit, while 257 of text
    // fill the same space and come back without an end.
    const std::vector<Case> cases = {
        {"two records", "AB\r\nCD\r\n", {{"AB", true}, {"CD", true}}},
        {"0D and 0A alone are text", "A\rB\nC\r\n\r\n", {{"A\rB\nC", true}, {"", true}}},
        {"a tail without its end is no record", "AB\r\nCD", {{"AB", true}}},
        {"256 bytes", Bytes(256, 'z') + "\r\n", {{Bytes(256, 'z'), true}}},
        {"257 bytes are cut", Bytes(257, 'z') + "\r\n", {{Bytes(257, 'z'), false}}},
        {"0D 0A across the transfer buffer", across, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogBuild& st = open(c.bytes);
        const auto got = records(st);
        // An empty `want` marks the buffer case, checked by position instead: 31 records of x, the
        // one whose end is split, and "last" make 33.
        if (c.want.empty()) {
            ASSERT_EQ(got.size(), 33u);
            EXPECT_EQ(got[30].first, x255);
            EXPECT_EQ(got[31].first, Bytes(224, 'y'));
            EXPECT_EQ(got[32].first, "last");
        } else {
            EXPECT_EQ(got, c.want);
        }
    }
}

TEST_F(CatalogSource, LongRecordsEndTheRunWithMessage35) {
    std::string lf_only;  // records ended by 0A alone read as one long record
    for (int i = 0; i < 30; ++i) lf_only += cp500("BKNAME=BOOK") + "\n";
    // The first input is 30 times 12 bytes, 360 without any 0D 0A. The second shows that a good
    // record before the long one does not prevent the message.
    for (const std::string& bytes : {lf_only, cp500("BKINDEX=X") + "\r\n" + Bytes(257, 'z') + "\r\n"}) {
        const auto r = run_captured([&] { read(bytes); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find("KVT0035"), std::string::npos) << r.out;
    }
}

TEST_F(CatalogSource, TokensAndTheirCounts) {
    const Bytes blank = cp500(" ");
    const Bytes join = "\x01";
    const Bytes period = "\x01\x4B";
    const Bytes comma = "\x01\x6B";
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::map<Bytes, int> want;  // besides the three fixed tokens when absent
    };
    // A run of n blanks after a word is stored as n - 1, a leading run whole, and a trailing run
    // not at all. A small-letter form missing from the text is added with count 1, however often
    // its variants occur: ST twice still gives st 1. The nine joins come from x#$y (2), a--b (2),
    // c-++d (3) and (e) (2).
    const std::vector<Case> cases = {
        {"title",
         {cp500("ST  The Book, and more.")},
         {{cp500("ST"), 1}, {blank, 1}, {cp500("The"), 1}, {cp500("Book"), 1}, {cp500("and"), 1},
          {cp500("more"), 1}, {cp500("st"), 1}, {cp500("the"), 1}, {cp500("book"), 1},
          {period, 1}, {comma, 1}}},
        {"a number in a title",
         {cp500("ST  3.14")},
         {{cp500("ST"), 1}, {blank, 1}, {cp500("3"), 1}, {cp500("14"), 1}, {cp500("st"), 1},
          {period, 1}}},
        {"70 letters",
         {cp500("ST  " + std::string(70, 'a'))},
         {{cp500("ST"), 1}, {blank, 1}, {cp500(std::string(63, 'a')), 1},
          {cp500(std::string(7, 'a')), 1}, {cp500("st"), 1}, {join, 1}}},
        {"other runs of a title",
         {cp500("ST  x#$y a--b c-++d (e) f... ")},
         {{cp500("ST"), 1}, {blank, 1}, {cp500("x"), 1}, {cp500("#$"), 1}, {cp500("y"), 1},
          {cp500("a"), 1}, {cp500("--"), 1}, {cp500("b"), 1}, {cp500("c"), 1}, {cp500("-"), 1},
          {cp500("++"), 1}, {cp500("d"), 1}, {cp500("("), 1}, {cp500("e"), 1}, {cp500(")"), 1},
          {cp500("f"), 1}, {cp500(".."), 1}, {cp500("st"), 1}, {join, 9}, {period, 1}}},
        {"document number record",
         {cp500("DOCNUM= ABC123")},
         {{cp500("DOCNUM="), 1}, {cp500("ABC123"), 1}, {cp500("docnum="), 1}, {cp500("abc123"), 1}}},
        {"book name record",
         {cp500("BKNAME=My.Book,1")},
         {{cp500("BKNAME=My.Book,1"), 1}, {cp500("bkname=my.book,1"), 1}}},
        {"runs of blanks",
         {cp500("  lead   trail   "), cp500("   ")},
         {{cp500("  "), 2}, {cp500("lead"), 1}, {cp500("trail"), 1}}},
        {"repeated tokens",
         {cp500("ST  the the The"), cp500("ST  THE")},
         {{cp500("ST"), 2}, {blank, 2}, {cp500("the"), 2}, {cp500("The"), 1}, {cp500("THE"), 1},
          {cp500("st"), 1}}},
        {"zero bytes start as blanks",
         {cp500("AB") + std::string(2, '\0') + cp500("CD")},
         {{cp500("AB"), 1}, {cp500("  "), 1}, {cp500("CD"), 1}, {cp500("ab"), 1}, {cp500("cd"), 1},
          {join, 1}}},
        {"control bytes filtered",
         {cp500("A") + "\x01" + cp500("B") + "\x03"},
         {{cp500("A") + "\xFF" + cp500("B") + "\xFF", 1}, {cp500("a") + "\xFF" + cp500("b") + "\xFF", 1}}},
        {"0D and 0A inside a record",
         {cp500("A") + "\r" + cp500("B") + "\n" + cp500("C")},
         {{cp500("A") + "\r" + cp500("B") + "\n" + cp500("C"), 1},
          {cp500("a") + "\r" + cp500("b") + "\n" + cp500("c"), 1}}},
        {"a book's document number",
         {cp500("SHDoc 12  ")},
         {{cp500("doc 12"), 1}, {cp500("SHDoc"), 1}, {cp500("shdoc"), 1}, {cp500("12"), 1}}},
        {"an empty document number stays out",
         {cp500("SH   ")},
         {{cp500("SH"), 1}, {cp500("sh"), 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        for (const Bytes& r : c.records) bytes += r + "\r\n";
        CatalogBuild& st = read(bytes);
        std::map<Bytes, int> want = c.want;
        // emplace keeps a count the case already gives and otherwise adds zero, since the fixed
        // tokens are in the vocabulary even when unused.
        want.emplace(join, 0);
        want.emplace(period, 0);
        want.emplace(comma, 0);
        EXPECT_EQ(vocabulary(st), want);
        // The fixed tokens stay first, and the whole vocabulary is sorted.
        ASSERT_GE(st.cat_wrds, 3);
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(st.cat_vhfl[0])), join);
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(st.cat_vhfl[1])), period);
        EXPECT_EQ(Bytes(reinterpret_cast<const char*>(st.cat_vhfl[2])), comma);
        EXPECT_EQ(st.sorted, st.cat_wrds);
        // Strictly ascending order also proves that no text is stored twice.
        for (int32_t i = 1; i < st.cat_wrds; ++i) {
            EXPECT_LT(Bytes(reinterpret_cast<const char*>(st.cat_vhfl[i - 1])),
                      Bytes(reinterpret_cast<const char*>(st.cat_vhfl[i])));
        }
        // Blank records count too, although they add no token.
        EXPECT_EQ(st.records, static_cast<int32_t>(c.records.size()));
    }
}

// Distinct tokens, 40 to a record.
std::string numbered_tokens(int n) {
    // Forty tokens of five digits and a blank take 240 bytes, below the record limit. Digits have
    // no small-letter variants, so each number adds exactly one entry.
    std::string bytes;
    for (int i = 0; i < n; i += 40) {
        std::string r;
        for (int k = i; k < std::min(n, i + 40); ++k) {
            char t[16];
            std::snprintf(t, sizeof t, "%05d ", k);
            r += t;
        }
        bytes += cp500(r) + "\r\n";
    }
    return bytes;
}

TEST_F(CatalogSource, VocabularyHolds61440EntriesAndNoMore) {
    // With the three fixed tokens, 61437 makes exactly 61440; one more token must end the run.
    CatalogBuild& st = read(numbered_tokens(61437));
    EXPECT_EQ(st.cat_wrds, 61440);
    // Index 3 is the first entry after the fixed tokens, here "00000".
    EXPECT_EQ(st.wordcnt[3], 1);

    const auto r = run_captured([&] { read(numbered_tokens(61438)); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find("KVT0050"), std::string::npos) << r.out;
}

TEST_F(CatalogSource, ProgressLinesWithMsgs) {
    bki_msgs = 1;
    std::string bytes;
    // Two alternating records keep the vocabulary at seven: three fixed tokens, the two names and
    // their small-letter forms.
    for (int i = 0; i < 10001; ++i) bytes += cp500(i % 2 ? "BKNAME=A" : "BKNAME=B") + "\r\n";
    const auto r = run_captured([&] { read(bytes); });
    EXPECT_EQ(r.rc, 0);
    // One progress line comes at 10000 records and a closing one at the final count, hence 10001
    // records.
    EXPECT_EQ(r.out,
              "\nCATREAD: Reading catalog source interchange file\n\n"
              "CATREAD: Source records read: 10000,  Unique character strings: 7\n"
              "CATREAD: Source records read: 10001,  Unique character strings: 7\n");
}

}  // namespace
