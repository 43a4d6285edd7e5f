// The book text reader over compiled books: the vocabulary walk (every word
// form once, across blocks, records meeting at the same offset, code page
// 351 marking), the lemma walk (across segments, over empty ones), the
// sentence walk (title lines, SI/ST/SR/plain lines and their counters,
// sentence delimiters), the 16-bit counter limit, the special-word
// capacity and the walks' errors.
#include "index/book_text_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "booklib/code_pages.h"
#include "booklib/word_scanner.h"
#include "core/byte_order.h"
#include "core/error_codes.h"
#include "index/build_state.h"
#include "index_fixture.h"

using testsupport::run_captured;

namespace {

class ReaderTest : public indextest::IndexTest {
   protected:
    std::unique_ptr<BuildState> st = std::make_unique<BuildState>();
};

// (s_nnum, s_wnum, word) of every NextWord.
struct Walked {
    unsigned first, last;
    std::string text;
    bool operator==(const Walked&) const = default;
};

std::vector<Walked> walk_words(BuildState& st) {
    std::vector<Walked> out;
    initNWord(st);
    while (NextWord(st) == 0) {
        out.push_back(
            {SC0->s_nnum, SC0->s_wnum,
             std::string(reinterpret_cast<const char*>(SC0->s_word + 1), SC0->s_word[0])});
    }
    return out;
}

// What the vocabulary walk must deliver: every word form except the
// reserved first one, with the number of its last case variant.
std::vector<Walked> expected_words(const bookc::CompiledBook& c) {
    std::vector<Walked> out;
    for (const bookc::WordInfo& w : c.words) {
        if (w.number == c.code1 * 256u) continue;
        if (w.normal == w.number) {
            out.push_back({w.number, w.number, w.text});
        } else if (!out.empty()) {
            out.back().last = w.number;
        }
    }
    return out;
}

// Positions (block, scanner offset after the first word) of the vocabulary
// records in number order, found with the scanner itself.
std::vector<std::pair<uint16_t, uint16_t>> record_starts() {
    std::vector<std::pair<uint16_t, uint16_t>> out;
    uint32_t next = SCcode1 * 256u;
    for (;;) {
        uint8_t key[3] = {0, 0, 0};
        SCnumkey(key, next);
        if (next > 0xFFFF || SCscan(SC_KEY_NUMBER, key, 2) != 0) break;
        SCfirstword();
        out.emplace_back(SC0->s_block, SC0->s_dptr);
        while (SCgenvar(1)) {
        }
        next = SC0->s_wnum + 1;
    }
    return out;
}

// `.words` lines for the capitalisations of `form` (small letters) that
// have capitals at the positions of each mask.
std::string capitalisations(const std::string& form, const std::vector<uint32_t>& masks) {
    std::string out;
    for (uint32_t m : masks) {
        std::string w = form;
        for (size_t i = 0; i < w.size(); ++i) {
            if (m & (1u << i)) w[i] = static_cast<char>(w[i] - 'a' + 'A');
        }
        out += ".words " + w + "\n";
    }
    return out;
}

// Masks of `len` bits with exactly `bits` set, the first `count` of them.
std::vector<uint32_t> masks(int len, int bits, size_t count) {
    std::vector<uint32_t> out;
    for (uint32_t m = 0; m < (1u << len) && out.size() < count; ++m) {
        if (__builtin_popcount(m) == bits) out.push_back(m);
    }
    return out;
}

// `n` distinct words of 8 letters, with a capitalised variant of every
// seventh, as ".words" lines.
std::string many_words(int n) {
    std::string out;
    uint32_t x = 12345;
    for (int i = 0; i < n; ++i) {
        std::string w;
        for (int k = 0; k < 8; ++k) {
            x = x * 1103515245u + 12345u;
            w += static_cast<char>('a' + (x >> 16) % 26);
        }
        out += ".words " + w +
               (i % 7 == 0 ? " " + std::string(1, w[0] - 'a' + 'A') + w.substr(1) : "") + "\n";
    }
    return out;
}

// A vocabulary whose second and third records (the forms bbbbbbbbbb and
// ccc...c with their capitalisations, about 2040 bytes each) fall into two
// leaf blocks and start at the same offset in each.
std::string same_offset_vocabulary() {
    std::string src = ".words a\n";
    src += capitalisations("bbbbbbbbbb", {0x3FF});
    src += capitalisations("bbbbbbbbbb", masks(10, 1, 10));
    src += capitalisations("bbbbbbbbbb", masks(10, 5, 252));
    src += capitalisations("bbbbbbbbbb", masks(10, 4, 98));
    src += capitalisations("bbbbbbbbbb", masks(10, 3, 1));
    const std::string c23(23, 'c');
    src += capitalisations(c23, {(1u << 23) - 1});
    src += capitalisations(c23, masks(23, 1, 23));
    src += capitalisations(c23, masks(23, 2, 253));
    src += capitalisations(c23, masks(23, 3, 302));
    src += ".words d dd ddd e\n";
    return src;
}

TEST_F(ReaderTest, VocabularyWalkDeliversEveryWordFormOnce) {
    const struct {
        const char* what;
        std::string source;
    } cases[] = {
        {"one node", "CTITLE=Bees\n.topic\n Bees and BEES live in hives, bees.\n"},
        {"leaf blocks", many_words(3000)},
        {"records at one offset in two blocks", same_offset_vocabulary()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bookc::CompiledBook book = open_source(c.source);
        if (std::string(c.what) == "records at one offset in two blocks") {
            // The premise: consecutive records in different blocks whose
            // scanner offsets are equal.
            const auto starts = record_starts();
            bool found = false;
            for (size_t i = 1; i < starts.size(); ++i) {
                found |= starts[i].first != starts[i - 1].first &&
                         starts[i].second == starts[i - 1].second;
            }
            ASSERT_TRUE(found);
        }
        EXPECT_EQ(walk_words(*st), expected_words(book));
        EXPECT_EQ(NextWord(*st), 1);  // stays at the end
        SC_close();
    }
}

TEST_F(ReaderTest, CodePage351WordsMarkWhatCodePage500EncodesOtherwise) {
    // "!" is 5A in code page 351 and 4F in code page 500.
    const bookc::CompiledBook book = open_source(".codepage 351\n.words wow! wow!z plain\n");
    const std::vector<Walked> words = walk_words(*st);
    auto text_of = [&](const char* utf8) {
        for (const Walked& w : words) {
            if (w.first == book.number_of(utf8)) return w.text;
        }
        return std::string("(none)");
    };
    EXPECT_EQ(text_of("wow!"), "\xA6\x96\xA6\xFF");
    EXPECT_EQ(text_of("wow!z"), "\xA6\x96\xA6\xFF\xA9");
    EXPECT_EQ(text_of("plain"), bookc::encode_text("plain", 351));
}

// The lemma pairs of a book with `n` pairs (variant vNNNN, lemma lN).
std::string lemma_source(int n) {
    std::string src;
    for (int i = 0; i < n; ++i) {
        char line[40];
        std::snprintf(line, sizeof line, ".lemma v%04d l%d\n", i, i % 10);
        src += line;
    }
    return src;
}

TEST_F(ReaderTest, LemmaWalkCrossesSegmentsAndPassesOverEmptyOnes) {
    using Pairs = std::vector<std::pair<unsigned, unsigned>>;
    const bookc::CompiledBook book = write_book("L.BOO", lemma_source(2500));
    ASSERT_GT(book.lemmas.size(), book.lemma_table_in_header + 1023);
    const size_t in_header = book.lemma_table_in_header;
    const Pairs all(book.lemmas.begin(), book.lemmas.end());

    // Block 1 starts at frstb * 4096; a block k at (frstb + k - 1) * 4096.
    auto block = [&](unsigned k) { return (book.frstb + k - 1) * 4096u; };
    const unsigned lemtoff = SCxGETI(book.bytes.data() + block(1) + 64);
    const unsigned first_cont = SCxGETI(book.bytes.data() + block(1) + lemtoff + 2);
    const struct {
        const char* what;
        size_t count_at;  // file offset of the segment count made 0, or none
        Pairs expected;
    } cases[] = {
        {"whole table", std::string::npos, all},
        {"first continuation segment empty", block(first_cont),
         [&] {
             Pairs p(all.begin(), all.begin() + in_header);
             p.insert(p.end(), all.begin() + in_header + 1023, all.end());
             return p;
         }()},
        {"segment in block 1 empty", block(1) + lemtoff, Pairs(all.begin() + in_header, all.end())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = book.bytes;
        if (c.count_at != std::string::npos) bytes[c.count_at] = bytes[c.count_at + 1] = 0;
        testsupport::write_file(dir.file("L.BOO"), bytes);
        open_book("L.BOO", book.stamp);
        Pairs got;
        uint16_t pair[2];
        initNLemm(*st);
        while (NextLemm(*st, pair) == 0) got.emplace_back(pair[0], pair[1]);
        EXPECT_EQ(pair[0], 0xFFFF);
        EXPECT_EQ(pair[1], 0xFFFF);
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(NextLemm(*st, pair), 1);
        SC_close();
    }
}

// One delivered sentence: category, number, its words as UTF-8 text (title
// words as their word forms, small letters) and,
// for each special word of a text line, the word and its sent_delim step.
struct Sentence {
    int type;
    unsigned number;
    std::string words;
    std::string delimiters;
    bool operator==(const Sentence&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sentence& s) {
    return os << s.type << ":" << s.number << " [" << s.words << "] {" << s.delimiters << "}";
}

// Text of a word code as the book stores it in a line.
std::string word_text(const bookc::CompiledBook& book, const uint8_t* wnum) {
    const unsigned number = wnum[0] < book.code1 ? book.uhf[wnum[0]] : SCxGETI(wnum);
    for (const bookc::WordInfo& w : book.words) {
        if (w.number == number) return w.utf8;
    }
    return "?";
}

std::vector<Sentence> walk_sentences(BuildState& st, const bookc::CompiledBook& book, BKSENT& e) {
    std::vector<Sentence> out;
    initNSent(st);
    while (NextSent(st, e) == 0) {
        Sentence s{st.reader.sentences.NxS_type, st.reader.sentences.NxS_lastnum, "", ""};
        for (int i = 1; i < SC0->wcount; ++i) {
            const std::string w = word_text(book, SC0->words[i].wnum);
            s.words += (i > 1 ? "|" : "") + w;
            if (SC0->words[i].spcln >= 0) {
                s.delimiters += w + std::to_string(sent_delim(i)) + " ";
            }
        }
        out.push_back(s);
    }
    EXPECT_EQ(NextSent(st, e), 1);  // stays at the end
    return out;
}

TEST_F(ReaderTest, SentenceWalkNumbersTitlesAndTextLines) {
    const std::string bees =
        "CDOCNUM=TQ-1\nCTITLE=Keeping Bees\nCSTITLE=A Guide\nCSUBJECT Apiculture\n"
        "CSUBJECT Honey\n.topic\nST Getting started\n Bees live in colonies. One queen.\n"
        "SI hive\nSR Frames, boxes and covers.\n.topic\n Why? Because! ? Start . and a?b\n"
        " ! opens\n";
    const struct {
        const char* what;
        std::string source;
        std::vector<Sentence> expected;
        BKSENT counters;
    } cases[] = {
        {"titles, ST, plain, SI, SR lines and delimiters",
         bees,
         {{1, 3, "keeping|bees", ""},
          {1, 6, "a|guide", ""},
          {1, 9, "apiculture", ""},
          {1, 12, "honey", ""},
          {3, 3, "Getting|started", ""},
          {4, 3, "Bees|live|in|colonies|\x01.|One|queen|\x01.", "\x01.2 \x01.1 "},
          {2, 3, "hive", ""},
          {4, 6, "Frames|\x01,|boxes|and|covers|\x01.", "\x01.1 "},
          {4, 7, "Why|\x01|?|Because|\x01|!|?|Start|.|and|a|\x01|?|\x01|b", "?2 !2 ?2 .2 ?0 "},
          {4, 8, "!|opens", "!0 "}},
         {12, 3, 3, 8}},
        {"two-byte word codes only",
         ".code1 0\n" + bees,
         {{1, 3, "keeping|bees", ""},
          {1, 6, "a|guide", ""},
          {1, 9, "apiculture", ""},
          {1, 12, "honey", ""},
          {3, 3, "Getting|started", ""},
          {4, 3, "Bees|live|in|colonies|\x01.|One|queen|\x01.", "\x01.2 \x01.1 "},
          {2, 3, "hive", ""},
          {4, 6, "Frames|\x01,|boxes|and|covers|\x01.", "\x01.1 "},
          {4, 7, "Why|\x01|?|Because|\x01|!|?|Start|.|and|a|\x01|?|\x01|b", "?2 !2 ?2 .2 ?0 "},
          {4, 8, "!|opens", "!0 "}},
         {12, 3, 3, 8}},
        {"no title lines",
         ".topic\n text\nSI x\n",
         {{4, 1, "text", ""}, {2, 3, "x", ""}},
         {0, 3, 0, 1}},
        {"CSTITLE= before CTITLE= is passed by the search",
         "CSTITLE=Second\nCTITLE=First\n.topic\n text\n",
         {{1, 3, "first", ""}, {4, 1, "text", ""}},
         {3, 0, 0, 1}},
        {"a CSUBJECT line without words ends the titles",
         "CTITLE=T\nCSUBJECT\nCSUBJECT Later\n.topic\n text\n",
         {{1, 3, "t", ""}, {4, 1, "text", ""}},
         {3, 0, 0, 1}},
        {"a book without a text topic reads on through its profile",
         "CTITLE=Only\n profile text\n",
         {{1, 3, "only", ""}, {4, 1, "profile|text", ""}},
         {3, 0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bookc::CompiledBook book = open_source(c.source);
        BKSENT e;
        EXPECT_EQ(walk_sentences(*st, book, e), c.expected);
        EXPECT_EQ(e.bttl, c.counters.bttl);
        EXPECT_EQ(e.si, c.counters.si);
        EXPECT_EQ(e.st, c.counters.st);
        EXPECT_EQ(e.txt, c.counters.txt);
        SC_close();
    }
}

TEST_F(ReaderTest, ParseLineKeepsVocabularyWordsAsTheirForms) {
    const bookc::CompiledBook book = open_source(".words Keeping Bees hive\n");
    ParseLine("BEES keeping unknown hive");
    ASSERT_EQ(SC0->wcount, 4);
    const unsigned expected[] = {book.number_of("bees"), book.number_of("keeping"),
                                 book.number_of("hive")};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(SCxGETI(SC0->words[i].wnum), expected[i - 1]) << i;
        EXPECT_EQ(SC0->words[i].spcln, -1);
    }
}

TEST_F(ReaderTest, SpecialWordBufferNeverOverflows) {
    open_source(".words a b c\n");
    SCinitspcl();
    SC0->nspcls = kSpecialWordsMax - 2;
    SXputspcl(0, 0x81);  // no word: nothing
    SXputspcl(0x1234, 0x81);
    SXputspcl(0x2345, 0x81);
    SXputspcl(0x3456, 0x81);  // full: left out
    EXPECT_EQ(SC0->nspcls, kSpecialWordsMax);
    const uint8_t* e = SCPspcls + (kSpecialWordsMax - 1) * 6;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 6),
              std::string("\x23\x45\x00\x01\x00\x81", 6));
}

// Byte patches of a compiled book's file (frstb 0: block k at (k - 1) * 4096).
using Patch = std::function<void(std::string&, const bookc::CompiledBook&)>;

void put16(std::string& bytes, size_t at, unsigned v) {
    bytes[at] = static_cast<char>(v >> 8);
    bytes[at + 1] = static_cast<char>(v & 0xFF);
}
unsigned get16(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]) * 256u + static_cast<uint8_t>(bytes[at + 1]);
}

// The header counts one word fewer: the last word ("zzzz" in the sources
// below, after every other) has a number beyond the vocabulary.
const Patch kLastWordBeyond = [](std::string& b, const bookc::CompiledBook& c) {
    ASSERT_EQ(c.number_of("zzzz"), c.words.back().number);
    put16(b, 44, get16(b, 44) - 1);
};

TEST_F(ReaderTest, WalksEndTheRunOnBadBooks) {
    // More words than one vocabulary record holds.
    std::string many_words;
    for (int i = 0; i < 40; ++i) many_words += ".words w" + std::to_string(100 + i) + "\n";
    const struct {
        const char* what;
        std::string source;
        BKSENT start;
        bool words;     // walk the vocabulary, else the sentences
        int delivered;  // sentences delivered before the failure
        int32_t code;
        Patch patch = {};
    } cases[] = {
        {"code page field 351",
         ".codepage 351\n.version 1.2\n.words a\n",
         {},
         true,
         0,
         err::ReaderCodePage},
        {"a text line opening with a delimiter",
         ".topic\n ok\n? no\n",
         {},
         false,
         1,
         err::ReaderLineType},
        {"more title and SI sentences than 16 bits number",
         "CTITLE=A\n.topic\nSI x\nSI y\n",
         {65529, 0, 0, 0},
         false,
         2,
         err::ReaderSentenceCount},
        // What a reader of the book's text would not read either.
        {"a text line names a word beyond the vocabulary",
         ".topic\n ok zzzz\n",
         {},
         false,
         0,
         err::BookNoWord,
         kLastWordBeyond},
        {"a line passed over names a word beyond the vocabulary",
         ".topic\n ok\nCNOTE=zzzz\n ok\n",
         {},
         false,
         1,
         err::BookNoWord,
         kLastWordBeyond},
        {"a line of the profile topic after its first text line",
         "CTITLE=A\n text\nCNOTE=zzzz\n.topic\n ok\n",
         {},
         false,
         1,
         err::BookNoWord,
         kLastWordBeyond},
        {"a topic starting before the topic before it",
         ".topic\n a\n.topic\n b\n.topic\n c\n",
         {},
         false,
         0,
         err::BookCorrupted,
         [](std::string& b, const bookc::CompiledBook& c) {
             put16(b, c.frstb * 4096 + get16(b, 60) + 4 + 2 * 2, 1);  // topic 3 starts at chunk 1
         }},
        {"a vocabulary that ends before the header's last word",
         many_words + ".words zzz\n",
         {},
         true,
         0,
         err::BookNoVariant,
         [](std::string& b, const bookc::CompiledBook&) { put16(b, 44, get16(b, 44) + 1); }},
        // (After "st" and beyond the first record, so that opening the book,
        // which looks for some words there, does not pass over it.)
        {"a case variant whose capital lies outside the word",
         many_words + ".words zebra Zebra\n",
         {},
         true,
         0,
         err::BookCorrupted,
         [](std::string& b, const bookc::CompiledBook&) {
             // The record of "zebra": its text, then the variant entry 81 00
             // (one position, 0, in capitals).
             const std::string bee = bookc::encode_text("zebra", 500) + "\x81";
             const size_t at = b.find(bee, 104);
             ASSERT_NE(at, std::string::npos);
             ASSERT_EQ(b[at + bee.size()], '\0');
             b[at + bee.size()] = 5;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bookc::CompiledBook book = bookc::compile_book_full(c.source);
        if (c.patch) c.patch(book.bytes, book);
        testsupport::write_file(dir.file("B.BOO"), book.bytes);
        const auto opened = run_captured([&] { open_book("B.BOO", book.stamp); });
        ASSERT_EQ(opened.out, "") << opened.code << " " << opened.text;
        BKSENT e = c.start;
        int delivered = 0;
        const auto r = run_captured([&] {
            if (c.words) {
                walk_words(*st);
            } else {
                initNSent(*st);
                while (NextSent(*st, e) == 0) ++delivered;
            }
        });
        EXPECT_EQ(r.rc, 1);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "KVT0034: Invalid or corrupted Book file\n");
        EXPECT_EQ(delivered, c.delivered);
        reset_library();
    }
}

// A book whose only topic is the profile reads on from where the title
// searches left the position: the rest of the profile topic's lines as
// their classes say (control lines passed over), chunk after chunk.  A book
// whose topic 1 starts past the last chunk (an empty topic) has no text.
TEST_F(ReaderTest, ABookWithoutTopic1ReadsOnThroughItsProfile) {
    const std::string profile =
        "CTITLE=Water\n Rivers run\nCALINE=A. Author\n.chunk\n to the sea.\n";
    {
        const bookc::CompiledBook book = open_source(profile);
        BKSENT e;
        EXPECT_EQ(walk_sentences(*st, book, e),
                  (std::vector<Sentence>{{1, 3, "water", ""},
                                         {4, 1, "Rivers|run", ""},
                                         {4, 2, "to|the|sea|\x01.", "\x01.1 "}}));
        EXPECT_EQ(e.bttl, 3u);
        EXPECT_EQ(e.txt, 2u);  // the period's step comes with the words (number_after)
        SC_close();
    }
    {
        bookc::CompiledBook book = bookc::compile_book_full(profile + ".topic\n more\n");
        ASSERT_EQ(book.topic_first_chunk, std::vector<unsigned>{3});
        const size_t table = book.frstb * 4096 + get16(book.bytes, 60);
        put16(book.bytes, table + 4, 4);  // topic 1 starts after the last chunk
        testsupport::write_file(dir.file("B.BOO"), book.bytes);
        open_book("B.BOO", book.stamp);
        BKSENT e;
        EXPECT_EQ(walk_sentences(*st, book, e), (std::vector<Sentence>{{1, 3, "water", ""}}));
        EXPECT_EQ(e.txt, 0u);
        SC_close();
    }
}

}  // namespace
