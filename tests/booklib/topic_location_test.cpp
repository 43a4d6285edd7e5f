// Topics, chunks and lines of compiled books: every line decodes back to
// its source text and words, line classes, special-word hits, control-line
// look-ups and prefix searches, the table searches, and corrupted text
// blocks and tables ending with their internal errors.
#include "booklib/topic_location.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "booklib/book_file.h"
#include "booklib/book_open.h"
#include "booklib/buffer_pool.h"
#include "core/byte_order.h"
#include "support/test_support.h"

using testsupport::run_captured;

namespace {

constexpr int32_t kDisplay = 850;

// Word number of a text given as UTF-8 (joining marks as \x01), 0 if none.
unsigned word_number(const bookc::CompiledBook& c, const std::string& utf8) {
    for (const bookc::WordInfo& w : c.words) {
        if (w.utf8 == utf8) return w.number;
    }
    return 0;
}

std::string text_of(const uint8_t* buffer) {
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

void set16(std::string& bytes, size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v >> 8);
    bytes[at + 1] = static_cast<char>(v & 0xFF);
}

class BookTest : public ::testing::Test {
   protected:
    void SetUp() override {
        testsupport::reset_run_state();
        ASSERT_EQ(SC_sopen(2048, &pool_), 0);
    }
    void TearDown() override {
        if (SCgtoken) SC_sclose(SCgtoken);
    }

    // Compiles `source`, lets `patch` alter the file's bytes, and opens it.
    bookc::CompiledBook open(
        const std::string& source,
        const std::function<void(std::string&, const bookc::CompiledBook&)>& patch = {}) {
        bookc::CompiledBook c = bookc::compile_book_full(source);
        std::string bytes = c.bytes;
        if (patch) patch(bytes, c);
        const std::string path = dir_.file("BOOK.BOO");
        testsupport::write_file(path, bytes);
        const char* pair[2] = {path.c_str(), c.stamp.c_str()};
        SC0S* token = nullptr;
        EXPECT_EQ(SC_bopen(pool_, pair, kDisplay, &token), 0);
        return c;
    }

    // Reads every line of topic `t` through SCgetxlin, checking on the way
    // that the decoded words are the line's words.
    std::vector<std::string> lines_of(int32_t t, const bookc::CompiledBook& c,
                                      bool check_words = true) {
        std::vector<std::string> out;
        EXPECT_EQ(SC_loctopic(t), 0) << "topic " << t;
        uint8_t buffer[256];
        while (SCgetxlin(buffer, 0) == 0) {
            const std::string line = bookc::decode_text(text_of(buffer), c.codepage);
            out.push_back(line);
            if (check_words) {
                EXPECT_EQ(words_without_blanks(c), without_blanks(line)) << line;
            }
        }
        return out;
    }

    // The texts of the control block's decoded words, joined without
    // joining marks and blanks.
    static std::string words_without_blanks(const bookc::CompiledBook& c) {
        std::string all;
        for (int i = 0; i < SC0->wcount; ++i) {
            all += without_blanks(c.words.at(number_of(SC0->words[i], c) - c.code1 * 256).utf8);
        }
        return all;
    }
    static unsigned number_of(const WINNT_WORD& w, const bookc::CompiledBook& c) {
        return w.wnum[0] < c.code1 ? c.uhf.at(w.wnum[0]) : SCxGETI(w.wnum);
    }
    static std::string without_blanks(const std::string& s) {
        std::string out;
        for (char ch : s) {
            if (ch != ' ' && ch != '\x01') out += ch;
        }
        return out;
    }

    // File offset of block `k` of the compiled book.
    static size_t block_offset(const bookc::CompiledBook& c, unsigned k) {
        return (static_cast<size_t>(c.frstb) + k - 1) * SC_BLKSIZE;
    }

    void* pool_ = nullptr;
    testsupport::TempDir dir_;
};

// ---- A book of varied shapes -------------------------------------------

struct Shaped {
    std::string source;
    std::vector<std::vector<std::string>> topics;  // expected lines per topic
};

Shaped shaped_book(const std::string& extra) {
    Shaped s;
    s.source = ".codepage 500\n.date 12/15/26\n.time 07:30:00\n" + extra + "\n";
    auto topic = [&s](bool first) {
        if (!first) s.source += ".topic\n";
        s.topics.emplace_back();
    };
    auto line = [&s](const std::string& text) {
        s.source += text + "\n";
        s.topics.back().push_back(text);
    };
    topic(true);
    line("CDOCNUM=TQ-0001");
    line("CSTITLE=Short Title");
    line("CTITLE=Keeping Bees");
    line("CAUTHOR=A. Beekeeper");
    line("CSUBJECT Apiculture");
    line("CALINE=first aline");
    line(" Profile text line.");
    line("CALINE=late aline");
    topic(false);  // 1: lines of every kind and joining
    line("ST Getting started");
    line(" Bees live in colonies. A colony has one queen,");
    line(" many workers and, in summer, some drones.");
    line("SI hive");
    line("SR Frames, boxes and covers.");
    line(" 3.14 don't (x) a-b  two  blanks");
    line("? what");
    s.source += ".empty\n";
    s.topics.back().push_back("");
    line(" after empty");
    topic(false);  // 2: empty
    topic(false);  // 3: long lines
    std::string q = " q";
    for (int i = 0; i < 63; ++i) q += "-q";  // 254 words of one byte: a line longer than 239 bytes
    line(q);
    const std::string a62(62, 'a');
    line(" " + a62 + " " + a62 + " " + a62 + " " + a62 + " bc");  // exactly 255 characters
    topic(false);  // 4: many chunks over several text blocks
    for (int i = 0; i < 900; ++i) {
        line(" Line " + std::to_string(i) + " has words alpha beta gamma delta for " +
             std::to_string(i * 7) + ".");
    }
    topic(false);  // 5: a chunk break inside the topic
    line(" one");
    s.source += ".chunk\n";
    line(" two");
    return s;
}

class ShapedBook : public BookTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ShapedBook, EveryLineDecodesToItsSourceTextAndWords) {
    const Shaped s = shaped_book(GetParam());
    const bookc::CompiledBook c = open(s.source);
    ASSERT_EQ(c.tpmax + 1, s.topics.size());
    ASSERT_GE(c.chcnt, 3u) << "the long topic spans several text blocks";
    ASSERT_GT(c.chmax, c.chcnt) << "text blocks hold several chunks";
    for (unsigned t = 0; t <= c.tpmax; ++t) {
        EXPECT_EQ(lines_of(static_cast<int32_t>(t), c), s.topics[t]) << "topic " << t;
    }
    // The first chunk of every topic and the block of every chunk agree
    // with the compiler's tables.
    for (unsigned t = 1; t <= c.tpmax; ++t) EXPECT_EQ(SCtfchunk(t), c.topic_first_chunk[t - 1]);
    EXPECT_EQ(SCtfchunk(0), 1u);
    EXPECT_EQ(SCtfchunk(c.tpmax + 1), c.chmax + 1);
    for (unsigned chunk = 1; chunk <= c.chmax; ++chunk) {
        ASSERT_EQ(SClocchunk(chunk), 0);
        unsigned block = 0;
        while (block < c.chcnt && c.block_first_chunk[block] <= chunk) ++block;
        EXPECT_EQ(SC0->p.curchblk, c.chblk + block - 1) << "chunk " << chunk;
        EXPECT_EQ(SC0->p.curchunk, chunk);
    }
    EXPECT_EQ(SClocchunk(0), 1);
    EXPECT_EQ(SClocchunk(c.chmax + 1), 1);
    // The long line of topic 3 is longer than 239 bytes: its length takes
    // two bytes.
    ASSERT_EQ(SC_loctopic(3), 0);
    const uint16_t at = SC0->p.line_crsr;
    ASSERT_EQ(SCline_nums(SC0->words, 254, 0), 254);
    EXPECT_GE(SC0->p.line_crsr - at, 2 + 240);
}

INSTANTIATE_TEST_SUITE_P(Code1, ShapedBook, ::testing::Values(std::string(), std::string(".code1 4")),
                         [](const auto& info) {
                             return info.param.empty() ? std::string("compiler_choice")
                                                       : testsupport::test_name(info.param);
                         });

TEST_F(BookTest, JoiningWordsDecodeToTheirWordNumbers) {
    const Shaped s = shaped_book("");
    const bookc::CompiledBook c = open(s.source);
    ASSERT_EQ(SC_loctopic(1), 0);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SCgetlnums(), 0);
    // " 3.14 don't ..." is the sixth line of topic 1.
    ASSERT_EQ(SCgetlnums(), 0);
    const std::vector<std::string> want = {" ",   "3",    "\x01.", "\x01", "14",
                                           "don", "\x01", "'",     "\x01", "t"};
    ASSERT_GE(SC0->wcount, static_cast<int>(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(number_of(SC0->words[i], c), word_number(c, want[i])) << i;
        EXPECT_EQ(SC0->words[i].spcln, -1);
        EXPECT_EQ(SC0->words[i].qtn, 0xFF);
    }
}

TEST_F(BookTest, LocatingTopicsAndEmptyTopics) {
    const Shaped s = shaped_book("");
    const bookc::CompiledBook c = open(s.source);
    ASSERT_EQ(SC_loctopic(0), 0);
    EXPECT_EQ(SC0->p.curchunk, 1);
    EXPECT_EQ(SC0->p.fileline, 1);
    ASSERT_EQ(SC_loctopic(1), 0);
    uint8_t buffer[256];
    ASSERT_EQ(SCgetxlin(buffer, 0), 0);
    const POSITION before = SC0->p;
    // Beyond the last topic, and negative: not positioned, position kept.
    for (int32_t t : {static_cast<int32_t>(c.tpmax + 1), -1, 0xFFFF}) {
        EXPECT_EQ(SC_loctopic(t), 1) << t;
        EXPECT_EQ(std::memcmp(&SC0->p, &before, sizeof before), 0) << t;
    }
    // The empty topic has one empty chunk: no line, no words.
    ASSERT_EQ(SC_loctopic(2), 0);
    EXPECT_EQ(SCline_nums(SC0->words, 254, 0), -1);
    EXPECT_EQ(SCgetxlin(buffer, 0), 1);
    EXPECT_EQ(SCnexttext(0), 0);
}

// An empty chunk inside a topic reads as one line without words; at the
// start of a topic it is passed over.  The compiler never writes one: the
// topic table is patched so that topic 0 runs over chunks 1 (" A"), 2
// (empty, topic 1's) and 3 (" B"), and topics 1 and 2 start after the last
// chunk.
TEST_F(BookTest, AnEmptyChunkInsideATopicIsAnEmptyLine) {
    const bookc::CompiledBook c =
        open(".codepage 500\n A\n.topic\n.topic\n B\n",
             [](std::string& bytes, const bookc::CompiledBook& c) {
                 ASSERT_EQ(c.topic_first_chunk, (std::vector<unsigned>{2, 3}));
                 const size_t hdr = block_offset(c, 1);
                 const size_t table = hdr + static_cast<uint8_t>(bytes[hdr + 60]) * 256u +
                                      static_cast<uint8_t>(bytes[hdr + 61]);
                 set16(bytes, table + 4, 4);
                 set16(bytes, table + 6, 4);
             });
    EXPECT_EQ(lines_of(0, c, false), (std::vector<std::string>{" A", "", " B"}));
    ASSERT_EQ(SC_loctopic(0), 0);
    for (int16_t want : {2, -1, 2}) {
        ASSERT_EQ(SCgetlnums(), 0);
        EXPECT_EQ(SC0->wcount, want);
    }
    EXPECT_EQ(SCgetlnums(), 1);
    // Topic 1 now starts after the last chunk: an empty topic.
    ASSERT_EQ(SC_loctopic(1), 0);
    EXPECT_EQ(SC0->p.curchblk, 0);
    EXPECT_EQ(SCgetlnums(), 1);
}

// Topic 0: a control line, then ST, text, SI, SR, "?" (a sentence
// delimiter), an empty line and a text line.
std::string class_book(const std::string& code1) {
    return ".codepage 500\n" + code1 +
           "\nCTITLE=x\nST st line\n text\nSI si line\nSR sr line\n? q\n.empty\n more text\n";
}

std::vector<int32_t> classes_of_topic0() {
    std::vector<int32_t> classes;
    EXPECT_EQ(SC_loctopic(0), 0);
    for (int32_t cls; (cls = SCnexttext(0)) != 0;) {
        classes.push_back(cls);
        EXPECT_GE(SCline_nums(SC0->words, 254, 0), 0);
    }
    return classes;
}

TEST_F(BookTest, LineClassesAndTheSkipCount) {
    open(class_book(""));
    // With one-byte first words the class comes from the code's class.
    EXPECT_EQ(classes_of_topic0(), (std::vector<int32_t>{3, 8, 1, 12, 0xFC, 8, 8}));
    // The control line is passed over and counted.
    ASSERT_EQ(SC_loctopic(0), 0);
    EXPECT_EQ(SCnexttext(0), 3);
    EXPECT_EQ(SC0->p.fileline, 2);
    // A skip count passes over classified lines, counting the text lines.
    ASSERT_EQ(SC_loctopic(0), 0);
    EXPECT_EQ(SCnexttext(2), 1);  // ST and the text line passed
    EXPECT_EQ(SC0->p.fileline, 4);
    EXPECT_EQ(SC0->p.textline, 2);
}

TEST_F(BookTest, LineClassesOfTwoByteFirstWordsComeFromTheRanges) {
    open(class_book(".code1 0"));
    // "?" as a two-byte code is in no range: its line is passed over.
    EXPECT_EQ(classes_of_topic0(), (std::vector<int32_t>{3, 8, 1, 12, 8, 8}));
}

TEST_F(BookTest, LineTextClassifiesAndCapitalisesTheFirstToken) {
    const bookc::CompiledBook c =
        open(".codepage 500\nctitle=lower case\n SI not first\nSIxyz=v\n");
    (void)c;
    ASSERT_EQ(SC_loctopic(0), 0);
    uint8_t buffer[256];
    struct Case {
        std::string text;
        int textline;
        uint8_t postype;
    };
    // Control lines: first token in capitals, class 0; text line: textline
    // counted, class 8; a line beginning "SI": class 1.
    for (const Case& want :
         {Case{"CTITLE=lower case", 1, 0}, Case{" SI not first", 2, 8}, Case{"SIxyz=v", 2, 1}}) {
        ASSERT_EQ(SCgetxlin(buffer, 0), 0);
        EXPECT_EQ(bookc::decode_text(text_of(buffer), 500), want.text);
        EXPECT_EQ(SC0->p.textline, want.textline) << want.text;
        EXPECT_EQ(SC0->p.postype, want.postype) << want.text;
    }
    // A word limit turns only the first words into text.
    ASSERT_EQ(SC_loctopic(0), 0);
    ASSERT_EQ(SCgetxlin(buffer, 1), 0);
    EXPECT_EQ(bookc::decode_text(text_of(buffer), 500), "CTITLE=");
    EXPECT_EQ(SC0->words[0].wpos, 0);
}

// Joining marks 0, 2 and 3 do not occur in compiled books: the texts of
// three vocabulary words are patched to carry them.
TEST_F(BookTest, EveryJoiningMark) {
    const std::string source =
        ".codepage 500\n"
        " a 7x b\n"     // mark 0 ",": joined on both sides
        " call 8x b\n"  // mark 2 "(": joined to the word after
        " a 9x b\n"     // mark 3 "*": no effect
        " a-b\n"        // mark 1 alone: joined on both sides
        " x, y. z\n";   // mark 1 with text: joined to the word before
    auto patch = [](std::string& bytes, const bookc::CompiledBook& c) {
        for (auto [from, to] :
             {std::pair<std::string, std::string>{"\xF7\xA7", std::string("\x00\x6B", 2)},
              {"\xF8\xA7", "\x02\x4D"},
              {"\xF9\xA7", "\x03\x5C"}}) {
            const size_t at = bytes.find(from, block_offset(c, 1));
            ASSERT_NE(at, std::string::npos);
            ASSERT_EQ(bytes.find(from, at + 1), std::string::npos) << "the text occurs once";
            bytes.replace(at, 2, to);
        }
    };
    const bookc::CompiledBook c = open(source, patch);
    EXPECT_EQ(lines_of(0, c, false),
              (std::vector<std::string>{" a,b", " call (b", " a * b", " a-b", " x, y. z"}));
    // The word positions follow the joined text.
    ASSERT_EQ(SC_loctopic(0), 0);
    uint8_t buffer[256];
    ASSERT_EQ(SCgetxlin(buffer, 0), 0);
    EXPECT_EQ(SC0->words[1].wpos, 1);  // a
    EXPECT_EQ(SC0->words[2].wpos, 2);  // ,
    EXPECT_EQ(SC0->words[3].wpos, 3);  // b
}

// ---- Special-word hits ---------------------------------------------------

TEST_F(BookTest, HitsFindTypeOneWordsWhereverTheyStandInTheTable) {
    const bookc::CompiledBook c = open(
        ".codepage 500\n"
        ".special Note 1 0 0\n"
        ".special queen 0 0 0\n"
        " Note the queen! Note it? yes.\n");
    SCinitspcl();
    ASSERT_EQ(SC0->nspcls, 2);
    // Appended after the book's own sorted entries, in no order, the way the
    // book text reader adds the sentence delimiters; "queen" gets a second,
    // type-1 entry behind its type-0 one.
    auto append = [&](const std::string& word) {
        uint8_t* e = SCPspcls + SC0->nspcls * sizeof(SPCL);
        std::memset(e, 0, sizeof(SPCL));
        SCxPUTI(e, static_cast<uint16_t>(word_number(c, word)));
        e[3] = 1;
        return SC0->nspcls++;
    };
    const int16_t qmark = append("?"), exclm = append("!"), period = append("\x01."),
                  queen = append("queen");
    ASSERT_EQ(SC_loctopic(0), 0);
    const int32_t n = SCline_nums(SC0->words, 254, 1);
    // " " Note the queen <01> ! Note it <01> ? yes <01.>
    ASSERT_EQ(n, 12);
    const std::vector<int16_t> want = {-1, 0, -1, queen, -1, exclm, 0, -1, -1, qmark, -1, period};
    for (int i = 0; i < n; ++i) EXPECT_EQ(SC0->words[i].spcln, want[i]) << i;
    EXPECT_EQ(SC0->p.qhits, 6);
    // Without the hit flag nothing is marked.
    ASSERT_EQ(SC_loctopic(0), 0);
    ASSERT_EQ(SCline_nums(SC0->words, 254, 0), 12);
    EXPECT_EQ(SC0->p.qhits, 0);
    for (int i = 0; i < n; ++i) EXPECT_EQ(SC0->words[i].spcln, -1);
}

TEST_F(BookTest, HitsFollowEveryChangeOfTheSpecialWordTable) {
    const bookc::CompiledBook c =
        open(".codepage 500\n.special Note 1 0 0\n.special queen 0 0 0\n Note the queen.\n");
    auto hits = [&] {
        EXPECT_EQ(SC_loctopic(0), 0);
        EXPECT_EQ(SCline_nums(SC0->words, 254, 1), 5);  // " " Note the queen <01.>
        return std::vector<int16_t>{SC0->words[1].spcln, SC0->words[2].spcln, SC0->words[3].spcln};
    };
    SCinitspcl();
    ASSERT_EQ(SC0->nspcls, 2);
    EXPECT_EQ(hits(), (std::vector<int16_t>{0, -1, -1}));
    // An entry rewritten in place and announced: queen is of type 1 now.
    SCPspcls[sizeof(SPCL) + 3] = 1;
    SCspclchanged();
    EXPECT_EQ(hits(), (std::vector<int16_t>{0, -1, 1}));
    // Reloaded from the book: as many entries as before, queen of type 0.
    SCinitspcl();
    EXPECT_EQ(hits(), (std::vector<int16_t>{0, -1, -1}));
    // Appended entries count at once; of two type-1 entries for a word the
    // first is the hit.
    for (const char* word : {"the", "Note", "the"}) {
        uint8_t* e = SCPspcls + SC0->nspcls * sizeof(SPCL);
        std::memset(e, 0, sizeof(SPCL));
        SCxPUTI(e, static_cast<uint16_t>(word_number(c, word)));
        e[3] = 1;
        ++SC0->nspcls;
    }
    EXPECT_EQ(hits(), (std::vector<int16_t>{0, 2, -1}));
}

TEST_F(BookTest, AHitIsNeverTheFirstWord) {
    open(".codepage 500\n.special Note\nNote first\n Note second\n");
    SCinitspcl();
    ASSERT_EQ(SC_loctopic(0), 0);
    ASSERT_EQ(SCline_nums(SC0->words, 254, 1), 2);
    EXPECT_EQ(SC0->words[0].spcln, -1);
    ASSERT_EQ(SCline_nums(SC0->words, 254, 1), 3);
    EXPECT_EQ(SC0->words[1].spcln, 0);
}

// ---- Control lines -------------------------------------------------------

TEST_F(BookTest, ControlLookUpsNeverMoveThePosition) {
    const Shaped s = shaped_book("");
    open(s.source);
    ASSERT_EQ(SC_loctopic(0), 0);
    char out[256];
    struct Case {
        const char* key;
        int32_t rc;
        const char* value;
    };
    for (const Case& k : {Case{"CTITLE=", 0, "Keeping Bees"}, Case{"CSTITLE=", 0, "Short Title"},
                          Case{"cdocnum=", 0, "TQ-0001"}, Case{"CAUTHOR=", 0, "A. Beekeeper"},
                          Case{"CSUBJECT", 0, " Apiculture"}, Case{"CALINE=", 0, "first aline"},
                          Case{"CVERSION=", 1, ""}}) {
        const POSITION before = SC0->p;
        EXPECT_EQ(SC_getctl(k.key, out), k.rc) << k.key;
        EXPECT_STREQ(out, k.value) << k.key;
        EXPECT_EQ(std::memcmp(&SC0->p, &before, sizeof before), 0) << k.key;
    }
    // From a later line of the topic the look-up still starts at its top,
    // and returns to where it was.
    uint8_t buffer[256];
    ASSERT_EQ(SCgetxlin(buffer, 0), 0);
    ASSERT_EQ(SCgetxlin(buffer, 0), 0);
    const POSITION later = SC0->p;
    EXPECT_EQ(SC_getctl("CDOCNUM=", out), 0);
    EXPECT_STREQ(out, "TQ-0001");
    EXPECT_EQ(std::memcmp(&SC0->p, &later, sizeof later), 0);
}

TEST_F(BookTest, ControlLookUpOnATopicStartingWithText) {
    open(".codepage 500\n Text first\nCTITLE=too late\n");
    ASSERT_EQ(SC_loctopic(0), 0);
    const POSITION before = SC0->p;
    char out[256] = "x";
    EXPECT_EQ(SC_getctl("CTITLE=", out), 1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(std::memcmp(&SC0->p, &before, sizeof before), 0);
    // The prefix search with the topic flag goes on to the end of the topic.
    EXPECT_EQ(SC_getprfx("CTITLE=", out, 0), 1);
    EXPECT_EQ(std::memcmp(&SC0->p, &before, sizeof before), 0);
    EXPECT_EQ(SC_getprfx("CTITLE=", out, 1), 0);
    EXPECT_STREQ(out, "too late");
    EXPECT_EQ(SC0->p.fileline, 3);
}

TEST_F(BookTest, PrefixSearchesMoveOnlyWhenTheyFind) {
    const Shaped s = shaped_book("");
    open(s.source);
    ASSERT_EQ(SC_loctopic(0), 0);
    char out[256];
    // "CSTITLE=" stands before "CTITLE=": once "CTITLE=" was found it is no
    // longer ahead.
    ASSERT_EQ(SC_getprfx("CTITLE=", out, 0), 0);
    EXPECT_STREQ(out, "Keeping Bees");
    EXPECT_EQ(SC0->p.fileline, 4);  // after line 3
    const POSITION after_title = SC0->p;
    EXPECT_EQ(SC_getprfx("CSTITLE=", out, 0), 1);
    EXPECT_EQ(std::memcmp(&SC0->p, &after_title, sizeof after_title), 0);
    // "CALINE=" repeated: the heading one, then nothing (the later one
    // stands after the text line) unless the whole topic is searched.
    std::vector<std::string> alines;
    while (SC_getprfx("CALINE=", out, 0) == 0) alines.push_back(out);
    EXPECT_EQ(alines, std::vector<std::string>{"first aline"});
    const POSITION after_aline = SC0->p;
    // The control look-up in between does not disturb the walk.
    EXPECT_EQ(SC_getctl("CDOCNUM=", out), 0);
    EXPECT_EQ(std::memcmp(&SC0->p, &after_aline, sizeof after_aline), 0);
    EXPECT_EQ(SC_getprfx("CALINE=", out, 1), 0);
    EXPECT_STREQ(out, "late aline");
    EXPECT_EQ(SC_getprfx("CALINE=", out, 1), 1);
}

// ---- Tables --------------------------------------------------------------

TEST_F(BookTest, TopicTableContinuesInFurtherBlocks) {
    std::string source = ".codepage 500\n";
    const int topics = 2600;
    for (int t = 1; t <= topics; ++t) source += ".topic\n T" + std::to_string(t) + "\n";
    const bookc::CompiledBook c = open(source);
    ASSERT_LT(c.topic_table_in_header, static_cast<unsigned>(topics));
    ASSERT_GT(c.table_blocks, 0u);
    for (int t : {1, static_cast<int>(c.topic_table_in_header),
                  static_cast<int>(c.topic_table_in_header) + 1, topics}) {
        EXPECT_EQ(SCtfchunk(t), c.topic_first_chunk[t - 1]) << t;
        ASSERT_EQ(SC_loctopic(t), 0);
        uint8_t buffer[256];
        ASSERT_EQ(SCgetxlin(buffer, 0), 0);
        EXPECT_EQ(bookc::decode_text(text_of(buffer), 500), " T" + std::to_string(t));
        EXPECT_EQ(SCgetxlin(buffer, 0), 1);
    }
}

TEST(TableSearch, LastEntryNotGreaterAndLowestEqualEntry) {
    // One in-memory segment: [count][next][entries].
    uint8_t table[4 + 2 * 5];
    SCxPUTI(table, 5);
    SCxPUTI(table + 2, 0);
    const uint16_t entries[5] = {1, 4, 4, 9, 12};
    for (int i = 0; i < 5; ++i) SCxPUTI(table + 4 + 2 * i, entries[i]);
    struct Case {
        uint16_t value, index;
    };
    for (const Case& k :
         {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{10, 4}, Case{12, 5}, Case{500, 5}}) {
        EXPECT_EQ(SCfndtbl(table, 5, k.value), k.index) << k.value;
    }
    EXPECT_EQ(SCfndtbl(table, 0, 3), 0);

    SCcode1 = 16;
    SCvcbtype = 2;
    // Special-word style entries of 6 bytes: a one-byte code (0x05, compared
    // on one byte) and two-byte numbers, one of them twice.
    const uint8_t spcl[4][6] = {{0x05, 0x77, 0, 1, 0, 0},
                                {0x20, 0x01, 0, 1, 0, 0},
                                {0x20, 0x01, 0, 0, 0, 0},
                                {0x21, 0x00, 0x09, 1, 0, 0}};
    const uint8_t one[3] = {0x05, 0x00, 0}, dup[3] = {0x20, 0x01, 0x55}, last[3] = {0x21, 0x00, 0},
                  none[3] = {0x20, 0x02, 0};
    EXPECT_EQ(SCbsrch3(&spcl[0][0], 6, 3, one), 0);
    EXPECT_EQ(SCbsrch3(&spcl[0][0], 6, 3, dup), 1);
    EXPECT_EQ(SCbsrch3(&spcl[0][0], 6, 3, last), 3);
    EXPECT_EQ(SCbsrch3(&spcl[0][0], 6, 3, none), -1);
    EXPECT_EQ(SCcomp3(last, spcl[3]), 0) << "two-byte keys ignore the third byte";
    SCvcbtype = 3;
    EXPECT_EQ(SCcomp3(last, spcl[3]), -1);
    SCvcbtype = 2;
}

// ---- Corrupted books -----------------------------------------------------

struct Corruption {
    const char* name;
    int32_t topic;  // the topic whose lines are read
    // Alters the first text block (bytes of the file, from its offset).
    void (*patch)(std::string& bytes, size_t block);
    int code;
};

// The first text block of the book below holds chunk 1 (topic 0, three
// lines) and chunk 2 (topic 1).
const char* const kTwoChunks = ".codepage 500\n One two\n Three four five\n Six\n.topic\n Seven\n";

const Corruption kCorruptions[] = {
    {"used length below 5", 0, [](std::string& b, size_t blk) { set16(b, blk + 2, 4); }, 141},
    {"used length above 4096", 0, [](std::string& b, size_t blk) { set16(b, blk + 2, 4097); }, 141},
    {"chunk 1 runs past the used length when skipped", 1,
     [](std::string& b, size_t blk) {
         b[blk + 4] = static_cast<char>(0xFF);
         b[blk + 5] = static_cast<char>(0xFF);
     },
     142},
    {"chunk 1 longer than the used length", 0,
     [](std::string& b, size_t blk) { set16(b, blk + 2, 6); }, 143},
    {"a line running past its chunk", 0, [](std::string& b, size_t blk) { b[blk + 5] = 0x30; },
     545},
};

// Shown by its name wherever the test prints its parameter.
void PrintTo(const Corruption& k, std::ostream* os) { *os << k.name; }

class CorruptBook : public BookTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptBook, EndsWithTheCorruptedBookMessageAndItsCode) {
    const Corruption& k = GetParam();
    open(kTwoChunks, [&](std::string& bytes, const bookc::CompiledBook& c) {
        k.patch(bytes, block_offset(c, c.chblk));
    });
    const auto r = run_captured([&] {
        if (SC_loctopic(k.topic) != 0) return;
        uint8_t buffer[256];
        while (SCgetxlin(buffer, 0) == 0) {
        }
    });
    EXPECT_EQ(r.rc, 1) << k.name;
    EXPECT_EQ(r.code, -k.code) << k.name << ": " << r.out;
    EXPECT_EQ(r.out, "KVT0034: Invalid or corrupted Book file\n") << k.name;
    EXPECT_EQ(SC0, nullptr) << "the book was closed";
}

INSTANTIATE_TEST_SUITE_P(TextBlocks, CorruptBook, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return testsupport::test_name(info.param.name); });

// Every byte of the first text block, and of the chunk and topic tables,
// damaged in turn: walking every topic by class, by words with hits and as
// text, and looking up control lines, either runs to its end or ends with an
// internal error or the corrupted-book message, never a crash or a read
// outside a block (the sanitizers watch), nor a hang.
TEST_F(BookTest, EveryByteOfTextBlockAndTablesDamaged) {
    const bookc::CompiledBook c = bookc::compile_book_full(
        ".codepage 500\n.special Note\nCTITLE=x\nCALINE=y\n Note one, two. Note\n.chunk\n"
        " Three four!\n.topic\nST st\n Six Note\n.topic\n.topic\nSI si\n Seven\n");
    const size_t text = block_offset(c, c.chblk);
    const uint16_t used = SCxGETI(reinterpret_cast<const uint8_t*>(c.bytes.data()) + text + 2);
    const size_t hdr = block_offset(c, 1);
    auto field = [&](int at) {
        return SCxGETI(reinterpret_cast<const uint8_t*>(c.bytes.data()) + hdr + at);
    };
    std::vector<size_t> targets;
    for (size_t i = 0; i < used + 2u; ++i) targets.push_back(text + i);
    for (int table : {52, 60}) {
        for (size_t i = 0; i < 4 + 2 * (c.chmax + c.tpmax); ++i)
            targets.push_back(hdr + field(table) + i);
    }
    const std::string path = dir_.file("BAD.BOO");
    const char* pair[2] = {path.c_str(), c.stamp.c_str()};
    auto walk = [&] {
        SC0S* token = nullptr;
        SC_bopen(pool_, pair, kDisplay, &token);
        SCinitspcl();
        char out[256];
        uint8_t buffer[256];
        for (int32_t t = 0; t <= static_cast<int32_t>(c.tpmax) + 1; ++t) {
            if (SC_loctopic(t) != 0) continue;
            while (SCnexttext(1) != 0) SCline_nums(SC0->words, 254, 1);
            SC_loctopic(t);
            while (SCgetxlin(buffer, 0) == 0) {
            }
            SC_loctopic(t);
            SC_getctl("CTITLE=", out);
            while (SC_getprfx("CALINE=", out, 1) == 0) {
            }
        }
    };
    int ended = 0;
    for (size_t at : targets) {
        for (uint8_t v : {0x00, 0x01, 0x05, 0x7F, 0xEF, 0xF0, 0xF1, 0xFF}) {
            std::string bytes = c.bytes;
            if (static_cast<uint8_t>(bytes[at]) == v) continue;
            bytes[at] = static_cast<char>(v);
            testsupport::write_file(path, bytes);
            const auto r = run_captured(walk);
            if (r.rc == 0) {
                ASSERT_EQ(SC_close(), 0);
                continue;
            }
            ++ended;
            EXPECT_TRUE(r.out.find("Internal processing error") != std::string::npos ||
                        r.out == "KVT0034: Invalid or corrupted Book file\n")
                << "byte " << at << " = " << int{v} << ": " << r.out;
            ASSERT_EQ(SC0, nullptr) << "the book was closed";
        }
    }
    EXPECT_GT(ended, 0);
}

TEST_F(BookTest, CorruptChunkTableEntryEndsWith144) {
    open(kTwoChunks, [](std::string& bytes, const bookc::CompiledBook& c) {
        const size_t hdr = block_offset(c, 1);
        const uint16_t chunks = static_cast<uint16_t>((static_cast<uint8_t>(bytes[hdr + 52]) << 8) |
                                                      static_cast<uint8_t>(bytes[hdr + 53]));
        set16(bytes, hdr + chunks + 4, 0);  // entry 1: the first chunk of text block 1
    });
    const auto r = run_captured([] { SC_loctopic(0); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.code, -144);
    EXPECT_EQ(r.out, "KVT0034: Invalid or corrupted Book file\n");
}

TEST_F(BookTest, MoreWordsThanTheArrayHoldsEndsWith541) {
    open(kTwoChunks);
    ASSERT_EQ(SC_loctopic(0), 0);
    WINNT_WORD words[3];
    EXPECT_EQ(SCline_nums(words, 2, 0), 3);                          // " " One two
    const auto r = run_captured([&] { SCline_nums(words, 2, 0); });  // " " Three four five
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.code, -541) << r.out;
}

// A line is checked as its text would be whichever way it is read: turned
// into text, decoded into words, or passed over by the walk by class.
TEST_F(BookTest, LineTextLongerThan255EndsWith66) {
    const std::string a60(60, 'a'), b60(60, 'b');
    // " " aaa.. bbb.. aaa.. bbb..: 244 characters; the leading blank's code
    // is then patched to the code of the 60-letter word, which makes the
    // line 304 characters long, and one of class 0.
    const std::function<void()> readers[] = {
        [] {
            uint8_t buffer[256];
            SCgetxlin(buffer, 0);
        },
        [] { SCline_nums(SC0->words, 254, 1); },
        [] { SCnexttext(0); },
    };
    for (const auto& read : readers) {
        open(".codepage 500\n " + a60 + " " + b60 + " " + a60 + " " + b60 + "\n",
             [&](std::string& bytes, const bookc::CompiledBook& c) {
                 const unsigned blank = c.number_of(" "), a = c.number_of(a60);
                 unsigned blank_code = 0, a_code = 0;
                 for (unsigned i = 0; i < c.code1; ++i) {
                     if (c.uhf[i] == blank) blank_code = i;
                     if (c.uhf[i] == a) a_code = i;
                 }
                 const size_t line = block_offset(c, c.chblk) + 5;  // after the chunk's length
                 ASSERT_EQ(static_cast<uint8_t>(bytes[line]), 5);
                 ASSERT_EQ(static_cast<uint8_t>(bytes[line + 1]), blank_code);
                 bytes[line + 1] = static_cast<char>(a_code);
             });
        ASSERT_EQ(SC_loctopic(0), 0);
        const auto r = run_captured(read);
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.code, -66) << r.out;
    }
}

TEST_F(BookTest, AOneByteCodeBeyondTheBooksTableEndsWith146) {
    // The header says one-byte codes end at 0 (uhfwrds), while the book
    // uses more of them.
    const bookc::CompiledBook c = open(".code1 4\n one two three one two three\n",
                                       [](std::string& bytes, const bookc::CompiledBook& c) {
                                           set16(bytes, block_offset(c, 1) + 36, 0);
                                       });
    ASSERT_EQ(c.code1, 4u);
    ASSERT_EQ(SC_loctopic(0), 0);
    const auto r = run_captured([] { SCline_nums(SC0->words, 254, 0); });
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.code, -146) << r.out;
}

}  // namespace
