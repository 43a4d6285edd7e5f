// Code page tables, table selection and the
// case-folding copies.  Expected table entries are written out by hand from
// the characters they stand for, independently of the table generator.
#include "booklib/code_pages.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::run_captured;

// The order matters: the loop over Conv500Case uses one index for this array and for the case's
// `to` values, so a page added or moved here must be added or moved in both.
constexpr int kPc[] = {437, 850, 860, 863, 865};

// Any page other than the four named falls to the 865 table, so a mistyped number gives wrong
// expectations rather than an error. The callers pass values from kPc.
const uint8_t* table500to(int page) {
    switch (page) {
        case 437: return SC500to437;
        case 850: return SC500to850;
        case 860: return SC500to860;
        case 863: return SC500to863;
        default: return SC500to865;
    }
}

// Takes 500 as well as the PC pages, since a 351 book can also be shown in 500. As in table500to,
// an unlisted page yields the 865 table.
const uint8_t* table351to(int page) {
    switch (page) {
        case 500: return SC351to500;
        case 437: return SC351to437;
        case 850: return SC351to850;
        case 860: return SC351to860;
        case 863: return SC351to863;
        default: return SC351to865;
    }
}

// ---- Constant tables ----

struct Conv500Case {
    uint8_t b;
    const char* what;
    std::array<uint8_t, 5> to;  // 437, 850, 860, 863, 865
};

TEST(CodePageTables, From500ToPcCodePages) {
    // An expected 0xFF means that the page has no character for the byte. A tilde, 0x66, is 0xC7
    // in 850 and 0x8E in 860, and 0xFF in the other three. These are the raw tables; the
    // replacement of 0xFF by 0xB0 happens when a table is made active and is checked by
    // expect_active.
    const Conv500Case cases[] = {
        {0xC1, "A", {0x41, 0x41, 0x41, 0x41, 0x41}},
        {0x81, "a", {0x61, 0x61, 0x61, 0x61, 0x61}},
        {0xF0, "0", {0x30, 0x30, 0x30, 0x30, 0x30}},
        {0x40, "blank", {0x20, 0x20, 0x20, 0x20, 0x20}},
        {0x4B, "period", {0x2E, 0x2E, 0x2E, 0x2E, 0x2E}},
        {0x4A, "[", {0x5B, 0x5B, 0x5B, 0x5B, 0x5B}},
        {0x4F, "!", {0x21, 0x21, 0x21, 0x21, 0x21}},
        {0xBB, "|", {0x7C, 0x7C, 0x7C, 0x7C, 0x7C}},
        {0xE0, "backslash", {0x5C, 0x5C, 0x5C, 0x5C, 0x5C}},
        {0x51, "e acute", {0x82, 0x82, 0x82, 0x82, 0x82}},
        {0x48, "c cedilla", {0x87, 0x87, 0x87, 0x87, 0x87}},
        {0x59, "sharp s", {0xE1, 0xE1, 0xE1, 0xE1, 0xE1}},
        {0xA0, "micro", {0xE6, 0xE6, 0xE6, 0xE6, 0xE6}},
        {0x9C, "ae", {0x91, 0x91, 0xFF, 0xFF, 0x91}},
        {0xDF, "y diaeresis", {0x98, 0x98, 0xFF, 0xFF, 0x98}},
        {0x66, "A tilde", {0xFF, 0xC7, 0x8E, 0xFF, 0xFF}},
        {0xAC, "capital eth", {0xFF, 0xD1, 0xFF, 0xFF, 0xFF}},
        {0xB0, "cent", {0x9B, 0xBD, 0x9B, 0x9B, 0xFF}},
        {0x9F, "currency", {0xFF, 0xCF, 0xFF, 0x98, 0xAF}},
        {0xFF, "control", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Exceptions to the standard conversion.
        {0x01, "no display", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x3C, "no display", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x04, "alike", {0x04, 0x04, 0x04, 0x04, 0x04}},
        {0x14, "alike", {0x18, 0x18, 0x18, 0x18, 0x18}},
        {0x3A, "alike", {0xFE, 0xFE, 0xFE, 0xFE, 0xFE}},
        {0xB5, "section", {0x15, 0x15, 0x15, 0x15, 0x15}},
        {0xBF, "multiply", {0xB3, 0xB3, 0xB3, 0xB3, 0xB3}},
        {0x20, "by table", {0xFF, 0x9E, 0xFF, 0xFF, 0xFF}},
        {0x2E, "by table", {0xF2, 0xFF, 0xF2, 0xF2, 0xF2}},
        {0x39, "by table", {0xDE, 0xFF, 0xDE, 0xDE, 0xDE}},
        {0x70, "o slash", {0xED, 0x9B, 0xED, 0xED, 0x9B}},
        {0x75, "I acute", {0xFF, 0xD6, 0x98, 0xFF, 0xFF}},
        {0x78, "I grave", {0xFF, 0xDE, 0x8B, 0xFF, 0xFF}},
        {0xB3, "middle dot", {0xFA, 0xFA, 0xFA, 0xF9, 0xF9}},
    };
    for (const Conv500Case& c : cases) {
        for (int i = 0; i < 5; ++i) {
            // The byte is cast to int because a stream would print a uint8_t as a character.
            // std::hex stays in force until changed, hence std::dec before the page number.
            EXPECT_EQ(table500to(kPc[i])[c.b], c.to[i])
                << "500 byte " << std::hex << int(c.b) << " (" << c.what << ") to " << std::dec
                << kPc[i];
        }
    }
}

struct Conv351Case {
    uint8_t b;
    std::array<uint8_t, 6> to;  // 500, 437, 850, 860, 863, 865
};

TEST(CodePageTables, From351) {
    // Must stay in the order of Conv351Case::to, which puts 500 ahead of the five PC pages; kPc
    // therefore cannot be used here.
    const int pages[] = {500, 437, 850, 860, 863, 865};
    const Conv351Case cases[] = {
        {0xC1, {0xC1, 0x41, 0x41, 0x41, 0x41, 0x41}},  // A
        {0x4A, {0xB0, 0x9B, 0xBD, 0x9B, 0x9B, 0xFF}},  // cent
        {0x07, {0x7D, 0x27, 0x27, 0x27, 0x27, 0x27}},  // apostrophe
        {0x03, {0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xFF}},  // nothing in 500
        {0x9C, {0x9F, 0xCE, 0xCF, 0xFF, 0xFF, 0xFF}},  // currency; 863, 865 excepted
        {0x2B, {0xB5, 0x95, 0xF5, 0x15, 0x15, 0x15}},  // section
        {0x32, {0xEA, 0xBC, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x5F, {0xBA, 0x5E, 0x5E, 0x5E, 0x5E, 0x5E}},
        {0x71, {0x5F, 0x88, 0xAA, 0xAA, 0xAA, 0xAA}},
        {0xB7, {0xE0, 0x5C, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0xBA, {0xFF, 0x8D, 0x1F, 0x1F, 0x1F, 0x1F}},
        {0xE0, {0xFF, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C}},
        {0xFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Conv351Case& c : cases) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(table351to(pages[i])[c.b], c.to[i])
                << "351 byte " << std::hex << int(c.b) << " to " << std::dec << pages[i];
        }
    }
}

struct CharCase {
    uint8_t b;
    // The expected entries of three parallel tables at index b. In the rows below, letters have
    // class 2, digits 4, blanks 8 and the remaining characters 16. A letter without a case partner
    // in the page has its own byte as both low and up.
    uint8_t cls, low, up;
};

// The three tables belong to one code page and are indexed by the same byte, so one row checks a
// character's class and both of its case forms.
void expect_chars(const char* page, const uint8_t* cls, const uint8_t* low, const uint8_t* up,
                  std::initializer_list<CharCase> cases) {
    for (const CharCase& c : cases) {
        // The trace shows the byte in decimal, unlike the hexadecimal rows: 0x81 is reported as
        // 129.
        SCOPED_TRACE(std::string(page) + " byte " + std::to_string(c.b));
        EXPECT_EQ(cls[c.b], c.cls);
        EXPECT_EQ(low[c.b], c.low);
        EXPECT_EQ(up[c.b], c.up);
    }
}

// Both members of a case pair carry the same low and up values: 0x81 and 0xC1 in page 500 each
// give 0x81 and 0xC1. Checking the two rows shows that folding a byte already in the wanted case
// leaves it alone.
TEST(CodePageTables, ClassesAndCases) {
    expect_chars("500", SCchar500, SCxlow500, SCxup500,
                 {
                     {0x81, 2, 0x81, 0xC1},  // a
                     {0xC1, 2, 0x81, 0xC1},  // A
                     {0x51, 2, 0x51, 0x71},  // e acute
                     {0x71, 2, 0x51, 0x71},  // E acute
                     {0x70, 2, 0x70, 0x80},  // o slash
                     {0x9C, 2, 0x9C, 0x9E},  // ae
                     {0x8C, 2, 0x8C, 0xAC},  // eth
                     {0xCB, 2, 0xCB, 0xEB},  // o circumflex
                     {0xFE, 2, 0xDE, 0xFE},  // U acute
                     {0x59, 2, 0x59, 0x59},  // sharp s: capital is two letters
                     {0xDF, 2, 0xDF, 0xDF},  // y diaeresis: capital not in the page
                     {0xA0, 16, 0xA0, 0xA0},  // micro sign
                     {0x9A, 16, 0x9A, 0x9A},  // ordinal indicators
                     {0x9B, 16, 0x9B, 0x9B},
                     {0xCA, 16, 0xCA, 0xCA},  // soft hyphen
                     {0x41, 16, 0x41, 0x41},  // no-break space
                     {0xF5, 4, 0xF5, 0xF5},
                     {0x00, 8, 0x00, 0x00},
                     {0x40, 8, 0x40, 0x40},
                     {0xFF, 16, 0xFF, 0xFF},
                 });
    expect_chars("351", SCchar351, SCxlow351, SCxup351,
                 {
                     {0x89, 2, 0x89, 0xC9},
                     {0xD1, 2, 0x91, 0xD1},
                     {0xA2, 2, 0xA2, 0xE2},
                     {0xA1, 16, 0xA1, 0xA1},
                     {0xE1, 16, 0xE1, 0xE1},
                     {0x51, 16, 0x51, 0x51},  // accented in 500, not a letter in 351
                     {0xF9, 4, 0xF9, 0xF9},
                     {0x00, 8, 0x00, 0x00},
                     {0x40, 8, 0x40, 0x40},
                 });
    // Folding is not plain identity for the unpaired bytes here: 0x9E becomes 0x9C, 0xAC becomes
    // 0x8C and 0xAE becomes 0x8E in both directions. CaseCopyDoubleByte relies on the first two to
    // tell a folded single byte from a lead byte that was left alone.
    expect_chars("942", SCchar1041, SCxlow1041, SCxup1041,
                 {
                     {0x41, 2, 0x61, 0x41},
                     {0x7A, 2, 0x7A, 0x5A},
                     {0xA6, 2, 0xA6, 0xA6},
                     {0xDF, 2, 0xDF, 0xDF},
                     {0xE0, 16, 0xE0, 0xE0},
                     {0x9E, 16, 0x9C, 0x9C},
                     {0xAC, 2, 0x8C, 0x8C},
                     {0xAE, 2, 0x8E, 0x8E},
                     {0x35, 4, 0x35, 0x35},
                     {0x20, 8, 0x20, 0x20},
                     {0x00, 16, 0x00, 0x00},
                 });
}

// ---- Selecting the active tables ----

class CodePageSelect : public testing::Test {
  protected:
    // SCcdpg leaves its selection in global tables that outlast the call, so the state is reset on
    // both sides of a test to keep one selection from reaching the next.
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }
};

// The display-to-book map expected for `out` (before 0xFF becomes 0xB0):
// for each display byte the highest book byte shown as it, else 0xFF.
std::vector<uint8_t> expected_mapin(const uint8_t* out) {
    // Display bytes that no book byte is shown as keep this 0xFF.
    std::vector<uint8_t> in(256, 0xFF);
    for (int d = 0; d < 256; ++d) {
        // Counting down and stopping at the first match is what makes the highest byte win. In
        // SC351to500 both 0x07 and 0x7D give 0x7D, and the scan meets 0x7D first.
        for (int b = 255; b >= 0; --b) {
            if (out[b] == d) {
                in[d] = static_cast<uint8_t>(b);
                break;
            }
        }
    }
    return in;
}

void expect_active(const uint8_t* out, int disp) {
    // The inverse is built from the raw table, not from SCmapout. After the replacement, bytes
    // without a counterpart also appear as 0xB0, and the highest of them could displace the byte
    // that really maps there.
    std::vector<uint8_t> in = expected_mapin(out);
    // These two entries are set after the inversion and override it, whatever the book. SC351to850
    // shows 0x2B as 0xF5, for instance, yet display byte 0xF5 must enter a 351 book as 0xB5.
    if (disp == 850) {
        in[0xF5] = 0xB5;
        in[0xF4] = 0xB6;
    }
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(SCmapout[b], out[b] == 0xFF ? 0xB0 : out[b]) << "book byte " << b;
        EXPECT_EQ(SCmapin[b], in[b]) << "display byte " << b;
    }
}

// The blank and the four character constants are the same for 351 and 500; only the class and case
// tables depend on the book. Any argument other than 351 is compared with the 500 tables.
void expect_single_byte(int book) {
    EXPECT_EQ(SCdbcsbook, 0);
    EXPECT_EQ(SCspace, 0x40);
    EXPECT_EQ(SCeqchar, 0x7E);
    EXPECT_EQ(SCschar, 0xE2);
    EXPECT_EQ(SCichar, 0xC9);
    EXPECT_EQ(SCtchar, 0xE3);
    // Compares the 256 bytes of contents rather than addresses, so the check holds whether a table
    // is copied or pointed to.
    EXPECT_EQ(0, std::memcmp(SCattrtbl, book == 351 ? SCchar351 : SCchar500, 256));
    EXPECT_EQ(0, std::memcmp(SCxlatlow, book == 351 ? SCxlow351 : SCxlow500, 256));
    EXPECT_EQ(0, std::memcmp(SCxlatup, book == 351 ? SCxup351 : SCxup500, 256));
}

TEST_F(CodePageSelect, SingleByteBookWithPcDisplay) {
    for (int book : {351, 500}) {
        for (int disp : kPc) {
            SCOPED_TRACE(std::to_string(book) + " shown as " + std::to_string(disp));
            // No reset separates the ten pairs, so each call must fully replace the maps left by
            // the previous one.
            SCcdpg(book, disp);
            EXPECT_EQ(SCbookcdpg, book);
            EXPECT_EQ(SCdispcdpg, disp);
            expect_single_byte(book);
            expect_active(book == 351 ? table351to(disp) : table500to(disp), disp);
        }
    }
    // Display 850: the display bytes 0xF5 and 0xF4 enter the book as 0xB5, 0xB6.
    SCcdpg(500, 850);
    EXPECT_EQ(SCmapin[0xF5], 0xB5);
    EXPECT_EQ(SCmapin[0xF4], 0xB6);
    // A 500 character the PC page lacks is shown as 0xB0 (A tilde in 437).
    SCcdpg(500, 437);
    EXPECT_EQ(SCmapout[0x66], 0xB0);
    EXPECT_EQ(SCmapout[0x51], 0x82);
    EXPECT_EQ(SCmapin[0x82], 0x51);
}

TEST_F(CodePageSelect, SameCodePageIsIdentityExceptFF) {
    for (int book : {351, 500}) {
        SCcdpg(book, book);
        expect_single_byte(book);
        // Stops short of 0xFF, which is shown as 0xB0. The input map below is identity over all
        // 256 values, so 0xFF does not survive a round trip: it is shown as 0xB0, and 0xB0 comes
        // back as 0xB0.
        for (int b = 0; b < 255; ++b) EXPECT_EQ(SCmapout[b], b);
        EXPECT_EQ(SCmapout[0xFF], 0xB0);
        for (int b = 0; b < 256; ++b) EXPECT_EQ(SCmapin[b], b);
    }
}

TEST_F(CodePageSelect, Between351And500) {
    SCcdpg(351, 500);
    expect_single_byte(351);
    // The 0xB0 outputs checked next have two causes: the table itself holds 0xB0 for 0x4A, while
    // for 0x03 it holds 0xFF, which is then replaced.
    expect_active(SC351to500, 500);
    EXPECT_EQ(SCmapout[0x4A], 0xB0);  // the cent sign's own 500 byte
    EXPECT_EQ(SCmapout[0x03], 0xB0);  // no 500 character
    EXPECT_EQ(SCmapin[0x7D], 0x7D);   // 07 and 7D both show as 7D: the higher wins

    SCcdpg(500, 351);
    expect_single_byte(500);
    // For this direction the expected output map is the inverse of SC351to500. expect_active
    // inverts it once more to get the expected input map. Since 0x4A maps to 0xB0 in the table,
    // book byte 0xB0 is shown as 0x4A.
    std::vector<uint8_t> inverse = expected_mapin(SC351to500);
    expect_active(inverse.data(), 351);
    EXPECT_EQ(SCmapout[0xB0], 0x4A);
    EXPECT_EQ(SCmapout[0x7D], 0x7D);
    EXPECT_EQ(SCmapout[0x41], 0xB0);  // no-break space: no 351 byte maps to it
    EXPECT_EQ(SCmapout[0x9C], 0xB0);  // ae
}

TEST_F(CodePageSelect, DoubleByteBook) {
    SCcdpg(942, 942);
    EXPECT_EQ(SCdbcsbook, 1);
    // In a double-byte book these constants hold two-byte characters, lead byte in the high half:
    // 0x8140 is 0x81 followed by 0x40. Code that compares them with a single byte would work for
    // 351 and 500 books only.
    EXPECT_EQ(SCspace, 0x8140);
    EXPECT_EQ(SCeqchar, 0x824F);
    EXPECT_EQ(SCschar, 0x8272);
    EXPECT_EQ(SCichar, 0x8268);
    EXPECT_EQ(SCtchar, 0x8273);
    EXPECT_EQ(0, std::memcmp(SCattrtbl, SCchar1041, 256));
    EXPECT_EQ(0, std::memcmp(SCxlatlow, SCxlow1041, 256));
    EXPECT_EQ(0, std::memcmp(SCxlatup, SCxup1041, 256));
    for (int b = 0; b < 255; ++b) EXPECT_EQ(SCmapout[b], b);
    EXPECT_EQ(SCmapout[0xFF], 0xB0);

    // Display 939 has no table: the output map in force stays.
    SCcdpg(500, 437);
    std::array<uint8_t, 256> before;
    // The contents are copied out because SCmapout is what the next call might change; comparing
    // it with itself afterwards would show nothing.
    std::memcpy(before.data(), SCmapout, 256);
    SCcdpg(942, 939);
    EXPECT_EQ(SCdbcsbook, 1);
    EXPECT_EQ(SCdispcdpg, 939);
    EXPECT_EQ(0, std::memcmp(SCattrtbl, SCchar1041, 256));
    EXPECT_EQ(0, std::memcmp(SCmapout, before.data(), 256));
    // The input map stays as well: 0x82 still gives 0x51, the e acute of the 500 and 437 pair,
    // although the book is now 942.
    EXPECT_EQ(SCmapin[0x82], 0x51);

    // And back to a single-byte book.
    SCcdpg(500, 500);
    // Confirms that the two-byte constants and the double-byte flag do not linger after the
    // switch.
    expect_single_byte(500);
}

TEST_F(CodePageSelect, UnsupportedPairsEndTheRun) {
    struct Bad {
        int book, disp, code;
    };
    // Code 22 reports an unsupported book page, and 23 a display page that does not go with a
    // supported book. Equal numbers are not enough, as 437 with 437 gives 22, and 1041 is refused
    // as a book although the 942 tables bear that number.
    const Bad cases[] = {
        {437, 437, 22}, {0, 500, 22},    {1041, 942, 22}, {351, 942, 23}, {500, 1252, 23},
        {351, 939, 23}, {942, 500, 23},  {942, 850, 23},  {942, 351, 23},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(std::to_string(c.book) + "/" + std::to_string(c.disp));
        const auto r = run_captured([&] { SCcdpg(c.book, c.disp); });
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.out.find("KVT0049"), std::string::npos) << r.out;
        // The leading blank and the trailing comma pin the whole number, so that a code such as
        // 122 would not pass for 22.
        EXPECT_NE(r.out.find(" " + std::to_string(c.code) + ","), std::string::npos) << r.out;
    }
    // The public operation names itself in the report.
    const auto r = run_captured([] { SC_cdpg(500, 1252); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.out.find(" 23, SC_cdpg"), std::string::npos) << r.out;
}

TEST_F(CodePageSelect, TablesInitReset) {
    // Starts from a double-byte selection so that the reset has something to undo; from a
    // single-byte state the flag check would prove little.
    SCcdpg(942, 942);
    SCtblsinit();
    EXPECT_EQ(SCdbcsbook, 0);
    EXPECT_EQ(SCmapin[0x41], 0xC1);  // 'A'
    // Agrees with SC351to437, where 0xB7 and 0xE0 both give 0x5C.
    EXPECT_EQ(SCmapin[0x5C], 0xE0);  // backslash: several 351 bytes, the highest wins
    EXPECT_EQ(SCmapin[0x01], 0x01);
    EXPECT_EQ(SC_cdpg(351, 437), 0);
    EXPECT_EQ(SCbookcdpg, 351);
}

// ---- Case-folding copies ----

std::vector<uint8_t> word(std::initializer_list<uint8_t> chars) {
    std::vector<uint8_t> w;
    w.reserve(chars.size() + 1);
    w.push_back(static_cast<uint8_t>(chars.size()));
    for (uint8_t c : chars) w.push_back(c);
    return w;
}

TEST_F(CodePageSelect, CaseCopySingleByte) {
    SCcdpg(500, 850);
    // "Élan-Ø1" in code page 500
    const std::vector<uint8_t> mixed = word({0x71, 0x93, 0x81, 0x95, 0x60, 0x80, 0xF1});
    const std::vector<uint8_t> lower = word({0x51, 0x93, 0x81, 0x95, 0x60, 0x70, 0xF1});
    const std::vector<uint8_t> upper = word({0x71, 0xD3, 0xC1, 0xD5, 0x60, 0x80, 0xF1});
    // The word takes 8 bytes, the count and 7 characters; the 4 spare bytes hold 0xEE so that a
    // write beyond the word shows up at index 8.
    std::vector<uint8_t> to(mixed.size() + 4, 0xEE);
    // Lowering changes 0x71 to 0x51 and 0x80 to 0x70. The letters already small, the hyphen 0x60
    // and the digit 0xF1 pass through, and the count byte is copied unchanged.
    SClowcopy(to.data(), mixed.data());
    EXPECT_EQ(std::vector<uint8_t>(to.begin(), to.begin() + 8), lower);
    EXPECT_EQ(to[8], 0xEE);  // nothing written past the word
    SCupcopy(to.data(), mixed.data());
    EXPECT_EQ(std::vector<uint8_t>(to.begin(), to.begin() + 8), upper);

    // The same buffer as source and target.
    std::vector<uint8_t> same = mixed;
    SClowcopy(same.data(), same.data());
    EXPECT_EQ(same, lower);
    // Raises the result of the lowering, not the original text, and still arrives at `upper`,
    // because these letters have one-to-one case pairs in page 500.
    SCupcopy(same.data(), same.data());
    EXPECT_EQ(same, upper);

    // The empty word, and a 255-character word.
    std::vector<uint8_t> empty = word({});
    SCupcopy(empty.data(), empty.data());
    EXPECT_EQ(empty, word({}));
    // The longest possible word: 256 bytes with a count of 255. The last character sits at index
    // 255, so checking it shows that the copy reaches the end, and checking index 0 shows that the
    // count is not folded as if it were text.
    std::vector<uint8_t> full(256, 0x81);
    full[0] = 255;
    SCupcopy(full.data(), full.data());
    EXPECT_EQ(full[0], 255);
    EXPECT_EQ(full[255], 0xC1);

    // 351 book: its own case pairs.
    SCcdpg(351, 351);
    std::vector<uint8_t> w351 = word({0xC1, 0x51, 0xA9});
    SClowcopy(w351.data(), w351.data());
    EXPECT_EQ(w351, word({0x81, 0x51, 0xA9}));
}

TEST_F(CodePageSelect, CaseCopyDoubleByte) {
    SCcdpg(942, 942);
    // The copies must walk the word from its start, since a byte's role depends on what precedes
    // it. In 0x41 0x83 0x41 0x62 the first 0x41 is a letter and becomes 0x61, while the second
    // belongs to lead byte 0x83 and stays.
    struct Case {
        std::vector<uint8_t> from, lower, upper;
    };
    const Case cases[] = {
        // A double-byte character whose second byte is a letter stays whole.
        {word({0x41, 0x83, 0x41, 0x62}), word({0x61, 0x83, 0x41, 0x62}),
         word({0x41, 0x83, 0x41, 0x42})},
        // Lead bytes of both ranges; 0x9E as a lead byte is not folded.
        {word({0x9E, 0x61, 0xE0, 0x7A, 0xFC, 0x5A}), word({0x9E, 0x61, 0xE0, 0x7A, 0xFC, 0x5A}),
         word({0x9E, 0x61, 0xE0, 0x7A, 0xFC, 0x5A})},
        // Single-byte characters outside the lead ranges are folded.
        {word({0xAC, 0xA0, 0x5A, 0xFD}), word({0x8C, 0xA0, 0x7A, 0xFD}),
         word({0x8C, 0xA0, 0x5A, 0xFD})},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> to(c.from.size());
        SClowcopy(to.data(), c.from.data());
        EXPECT_EQ(to, c.lower);
        SCupcopy(to.data(), c.from.data());
        EXPECT_EQ(to, c.upper);
        // Starts again from the source text instead of folding an earlier result. A folded 0xAC
        // becomes 0x8C, which is itself a lead byte, so a second pass would read 0x8C 0xA0 as one
        // character. For the same reason an in-place copy must classify a byte before overwriting
        // it.
        std::vector<uint8_t> same = c.from;
        SClowcopy(same.data(), same.data());
        EXPECT_EQ(same, c.lower);
    }
}

TEST_F(CodePageSelect, CutDoubleByteCharacterEndsTheRun) {
    // Each word ends in a lead byte with no second byte left inside its count. In 0x83 0x41 0xFC
    // the first two bytes form a character and 0xFC stands alone; in 0x41 0x42 0x81 two ordinary
    // letters come before the cut.
    const std::vector<uint8_t> cut[] = {
        word({0x81}),
        word({0x41, 0x42, 0x81}),
        word({0x83, 0x41, 0xFC}),
        word({0x41, 0x9F}),
    };
    for (const std::vector<uint8_t>& w : cut) {
        for (bool lower : {true, false}) {
            // Selected anew for each run, so that no case depends on the state left by a run that
            // ended in an error.
            SCcdpg(942, 942);
            // Exactly as long as the word, so there is no room for the missing second byte.
            std::vector<uint8_t> to(w.size());
            const auto r = run_captured([&] {
                if (lower) {
                    SClowcopy(to.data(), w.data());
                } else {
                    SCupcopy(to.data(), w.data());
                }
            });
            EXPECT_EQ(r.rc, 1);
            // This failure is told apart by its own code, -601, as well as by the return value 1
            // that the unsupported code page pairs also give.
            EXPECT_EQ(r.code, -601) << r.out;
            EXPECT_EQ(r.out, "KVT0034: Invalid or corrupted Book file\n");
        }
    }
    // The same bytes in a single-byte book are ordinary characters.
    SCcdpg(500, 500);
    // The final 0x81, a cut lead byte in 942, is here the letter a and becomes 0xC1. The run must
    // therefore end normally with 0.
    std::vector<uint8_t> w = word({0x41, 0x42, 0x81});
    const auto r = run_captured([&] { SCupcopy(w.data(), w.data()); });
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(w, word({0x41, 0x62, 0xC1}));  // no-break space, a circumflex, a
}

}  // namespace
