// Query terms: splitting texts into terms with their phrase numbers and
// punctuation flags, the special words the parser adds, the special-word
// list's merging and capacity, and delimiter word numbers.
#include "booklib/query_terms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"
#include "support/test_support.h"

namespace {

unsigned word_number(const bookc::CompiledBook& c, const std::string& utf8) {
    for (const bookc::WordInfo& w : c.words) {
        if (w.utf8 == utf8) return w.number;
    }
    return 0;
}

class QueryTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::reset_run_state();
        Q_fs = 0;
        Q_qtn = 0;
        SCQ_maxspcls = 0;
        ASSERT_EQ(SC_sopen(512, &pool_), 0);
        book_ = bookc::compile_book_full(
            ".codepage 500\n.special Note\n Note red, green. 3.14 is it? yes!\n");
        const std::string path = dir_.file("Q.BOO");
        testsupport::write_file(path, book_.bytes);
        const char* pair[2] = {path.c_str(), book_.stamp.c_str()};
        SC0S* token = nullptr;
        ASSERT_EQ(SC_bopen(pool_, pair, 850, &token), 0);
        SCinitspcl();
        ASSERT_EQ(SC0->nspcls, 1);
    }
    void TearDown() override {
        if (SCgtoken) SC_sclose(SCgtoken);
    }

    // Parses `text` (display characters) and describes every term as
    // "pn/pos/len/flags".
    int32_t parse(const std::string& text, uint8_t psep, uint8_t wcard,
                  std::vector<std::string>* terms) {
        std::memset(SC0->qry, 0, sizeof SC0->qry);
        for (size_t i = 0; i < text.size() && i < sizeof SC0->qry - 1; ++i) {
            SC0->qry[i] = SCmapin[static_cast<uint8_t>(text[i])];
        }
        const int32_t rc = SCgetqt(psep, wcard);
        terms->clear();
        for (int i = 0; i < SC0->nqt; ++i) {
            const QTRM& t = SC0->qtm[i];
            terms->push_back(std::to_string(t.pn) + "/" + std::to_string(t.pos) + "/" +
                             std::to_string(t.len) + "/" + std::to_string(t.flags));
        }
        return rc;
    }

    // The special-word entry at `i`: number, type, qtn, flags.
    std::vector<unsigned> special(int i) const {
        const uint8_t* e = SCPspcls + i * sizeof(SPCL);
        return {SCxGETI(e), e[3], e[4], e[5]};
    }

    void* pool_ = nullptr;
    testsupport::TempDir dir_;
    bookc::CompiledBook book_;
};

TEST_F(QueryTest, TermsAndTheirFlags) {
    const std::string long_word(70, 'w');
    struct Case {
        std::string text;
        int32_t rc;
        std::vector<std::string> terms;
    };
    const Case cases[] = {
        // A comma touching the term before it; then a separator.
        {"red, green", 0, {"1/0/3/96", "1/3/1/32", "1/5/5/0"}},
        // A run of periods is one term.
        {"wait... more", 0, {"1/0/4/96", "1/4/3/32", "1/8/4/0"}},
        // A period after a term and before a separator: the period term is
        // the first term after it.
        {"end. Next", 0, {"1/0/3/0", "1/3/1/8", "1/5/4/0"}},
        {"3.14", 0, {"1/0/1/96", "1/1/1/32", "1/2/2/32"}},
        // A run of touching terms: only the first starts it.
        {"a-b-c d", 0, {"1/0/1/96", "1/1/1/32", "1/2/1/32", "1/3/1/32", "1/4/1/32", "1/6/1/0"}},
        {long_word + " x", 0, {"1/0/60/0", "1/71/1/0"}},
        {"", 0, {}},
        {"   ", 0, {}},
        // Wildcard and phrase separator.
        {"bee* hive", 0, {"1/0/3/1", "1/5/4/0"}},
        {"* x", 0, {"1/0/1/4", "1/2/1/0"}},
        {"a;b c;;d", 0, {"1/0/1/0", "2/2/1/0", "2/4/1/0", "4/7/1/0"}},
        {"be*e more", 1, {"1/0/2/0"}},
    };
    const uint8_t psep = SCmapin[static_cast<uint8_t>(';')];
    const uint8_t wcard = SCmapin[static_cast<uint8_t>('*')];
    const uint8_t psep_class = SCattrtbl[psep], wcard_class = SCattrtbl[wcard];
    for (const Case& k : cases) {
        std::vector<std::string> terms;
        EXPECT_EQ(parse(k.text, psep, wcard, &terms), k.rc) << k.text;
        EXPECT_EQ(terms, k.terms) << k.text;
        EXPECT_EQ(SCattrtbl[psep], psep_class) << "restored after " << k.text;
        EXPECT_EQ(SCattrtbl[wcard], wcard_class) << "restored after " << k.text;
    }
}

TEST_F(QueryTest, WithoutSeparatorOrWildcardTheirCharactersAreOrdinary) {
    std::vector<std::string> terms;
    EXPECT_EQ(parse("bee* a;b", 0xFF, 0xFF, &terms), 0);
    EXPECT_EQ(terms, (std::vector<std::string>{"1/0/3/96", "1/3/1/32", "1/5/1/96", "1/6/1/32",
                                               "1/7/1/32"}));
    EXPECT_EQ(SCattrtbl[0xFF], SC_CLASS_OTHER);
}

TEST_F(QueryTest, StopsAfterSixtyThreeTerms) {
    std::string text;
    for (int i = 0; i < 70; ++i) text += "t" + std::to_string(i) + " ";
    std::vector<std::string> terms;
    EXPECT_EQ(parse(text, 0xFF, 0xFF, &terms), 0);
    ASSERT_EQ(terms.size(), 63u);
    EXPECT_EQ(SC0->qtm[62].pos, text.find("t62"));
    EXPECT_EQ(SC0->qtm[63].len, 0) << "the last entry stays clear";
}

TEST_F(QueryTest, AUnterminatedTextEndsAtTheBuffer) {
    std::memset(SC0->qry, SCmapin[static_cast<uint8_t>('x')], sizeof SC0->qry);
    EXPECT_EQ(SCgetqt(0xFF, 0xFF), 0);
    ASSERT_EQ(SC0->nqt, 1);  // one run of 256 letters, cut to 60
    EXPECT_EQ(SC0->qtm[0].len, 60);
}

TEST_F(QueryTest, JoinedCommaAndPeriodBecomeSpecialWords) {
    const unsigned comma = word_number(book_, "\x01,"), period = word_number(book_, "\x01.");
    ASSERT_NE(comma, 0u);
    ASSERT_NE(period, 0u);
    std::vector<std::string> terms;
    parse("red, green", 0xFF, 0xFF, &terms);
    ASSERT_EQ(SC0->nspcls, 2);
    EXPECT_EQ(special(1), (std::vector<unsigned>{comma, 0, 1, 0x81}));
    // A sentence-ending period and a run of periods add nothing; a period
    // inside a number does.
    parse("end. Next wait...", 0xFF, 0xFF, &terms);
    EXPECT_EQ(SC0->nspcls, 2);
    parse("pi 3.14", 0xFF, 0xFF, &terms);
    ASSERT_EQ(SC0->nspcls, 3);
    EXPECT_EQ(special(2), (std::vector<unsigned>{period, 0, 2, 0x81}));
    // Each addition looks for duplicates only from the end of the list as it
    // was: a second comma is appended again.
    parse("a, b", 0xFF, 0xFF, &terms);
    EXPECT_EQ(SC0->nspcls, 4);
    EXPECT_EQ(special(3), (std::vector<unsigned>{comma, 0, 1, 0x81}));
}

TEST_F(QueryTest, PutSpecialMergesFromTheStartPositionAndStopsWhenFull) {
    const unsigned note = word_number(book_, "Note"), yes = word_number(book_, "yes");
    // A duplicate at or after Q_fs gets the flags ORed in.
    Q_fs = 0;
    SCputspcl(note, 0x02);
    EXPECT_EQ(SC0->nspcls, 1);
    EXPECT_EQ(special(0), (std::vector<unsigned>{note, 1, 0, 0x02}));
    // Before Q_fs it is not looked at: appended.
    Q_fs = 1;
    Q_qtn = 7;
    SCputspcl(note, 0x04);
    ASSERT_EQ(SC0->nspcls, 2);
    EXPECT_EQ(special(1), (std::vector<unsigned>{note, 0, 7, 0x04}));
    SCputspcl(0, 0x04);
    EXPECT_EQ(SC0->nspcls, 2) << "number 0 is no word";
    // The buffer holds 682 entries.
    Q_fs = 2;
    while (SC0->nspcls < 682) SCputspcl(yes + SC0->nspcls, 0);
    EXPECT_EQ(SCQ_maxspcls, 0);
    SCputspcl(yes, 0);
    EXPECT_EQ(SC0->nspcls, 682);
    EXPECT_EQ(SCQ_maxspcls, 2);
}

TEST_F(QueryTest, DelimiterWordNumbers) {
    EXPECT_EQ(SCdlm_wnum("\x01."), word_number(book_, "\x01."));
    EXPECT_EQ(SCdlm_wnum("\x01,"), word_number(book_, "\x01,"));
    EXPECT_EQ(SCdlm_wnum("?"), word_number(book_, "?"));
    EXPECT_EQ(SCdlm_wnum("Note"), word_number(book_, "Note"));
    EXPECT_EQ(SCdlm_wnum("NOTE"), 0u) << "looked up exactly";
    EXPECT_EQ(SCdlm_wnum(";"), 0u);
}

}  // namespace
