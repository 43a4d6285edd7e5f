// Word scanner on books of several shapes: every word number to its text
// and normal number, every text back to its number, prefix enumeration, and
// the single-byte-word cache.
#include "booklib/word_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "book_fixture.h"
#include "core/byte_order.h"
#include "booklib/code_pages.h"

using booktest::BookTest;
using booktest::word_lines;

namespace {

// The length goes into one byte, so the text may have at most 255 bytes; the longest one built
// here has 200.
std::string prefixed(const std::string& text) {
    return std::string(1, static_cast<char>(text.size())) + text;
}
// The pointer goes into the string's own storage, so the string must outlive the call that reads
// it. A temporary such as prefixed(...) passed directly in the call lives long enough.
const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}
std::string as_string(const uint8_t* word) {
    return std::string(reinterpret_cast<const char*>(word + 1), word[0]);
}

// Works byte by byte on text already encoded in the book's code page, through the scanner's own
// table, so the C library's idea of letter case plays no part.
std::string lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(SCxlatlow[static_cast<uint8_t>(c)]);
    return out;
}

// What a prefix enumeration should give: for every word form whose text
// begins with `prefix` in small letters, {form number, first member of its
// group that begins with `prefix` as written (0 if none), group size}.
std::vector<std::array<uint32_t, 3>> expected_matches(const bookc::CompiledBook& book,
                                                      const std::string& prefix) {
    std::vector<std::array<uint32_t, 3>> out;
    const std::string low = lower(prefix);
    // Relies on the words standing in number order with the variants behind their normal form. For
    // the group hive, Hive, HIVE and the prefix "Hi", hive opens an entry because it begins with
    // "hi", Hive becomes the member as written, and HIVE only raises the size, giving {hive, Hive,
    // 3}.
    for (const bookc::WordInfo& w : book.words) {
        if (w.normal == w.number) {
            if (w.text.rfind(low, 0) == 0) out.push_back({w.number, 0, 0});
        } else if (!out.empty() && out.back()[0] != w.normal) {
            continue;
        }
        // A normal form that was just added comes through here too, so it counts itself in the
        // group size and can be its own first member.
        if (!out.empty() && out.back()[0] == w.normal) {
            ++out.back()[2];
            if (out.back()[1] == 0 && w.text.rfind(prefix, 0) == 0) out.back()[1] = w.number;
        }
    }
    return out;
}

std::vector<std::array<uint32_t, 3>> enumerate(const std::string& prefix) {
    std::vector<std::array<uint32_t, 3>> out;
    const std::string p = prefixed(prefix);
    uint32_t o[3];
    // The first call passes the prefix and later ones pass null to continue, so the scanner keeps
    // the position between calls and a second enumeration must not start in between. The bound of
    // 70000 lies above the 65536 values a 16-bit word number can take and only stops an
    // enumeration that never ends.
    for (int32_t rc = SCptrnget(bytes(p), o, 1); rc == 0 && out.size() < 70000;
         rc = SCptrnget(nullptr, o, 1)) {
        out.push_back({o[0], o[1], o[2]});
    }
    return out;
}

// Every word number gives its text and normal number, and every text gives
// its number back with the group's size; one-byte codes give their words.
void check_vocabulary(const bookc::CompiledBook& book) {
    std::map<uint32_t, uint32_t> group_size;
    for (const bookc::WordInfo& w : book.words) ++group_size[w.normal];
    for (const bookc::WordInfo& w : book.words) {
        uint8_t code[2];
        SCxPUTI(code, static_cast<uint16_t>(w.number));
        ASSERT_EQ(as_string(SCnum_to_char(code)), w.text) << w.number;
        // SCnum_to_char leaves the normal number in s_nnum, so this check must follow that call
        // directly, before SCwtonum runs.
        ASSERT_EQ(SC0->s_nnum, w.normal) << w.number;
        uint32_t out[3] = {};
        ASSERT_EQ(SCwtonum(bytes(prefixed(w.text)), out), 0) << w.utf8;
        ASSERT_EQ(out[0], w.normal) << w.utf8;
        ASSERT_EQ(out[1], w.number) << w.utf8;
        ASSERT_EQ(out[2], group_size[w.normal]) << w.utf8;
    }
    // First bytes below code1 are whole codes, so the two-byte numbers start at code1 * 256 and
    // that is what index 0 of book.words stands for. With code1 = 240 the first word number is
    // 61440, which leaves 4096 numbers for words.
    for (uint32_t c = 0; c < book.code1; ++c) {
        const uint8_t code = static_cast<uint8_t>(c);
        const uint32_t n = book.uhf[c];
        ASSERT_EQ(as_string(SCnum_to_char(&code)), book.words[n - book.code1 * 256].text) << c;
    }
}

// Several tests depend on details of this text: bees in exactly three capitalisations, runs only
// in small letters, hive as an ordinary word beside the SI, ST and SR ones, a question mark, and
// zebra and ZEBRA as the last two words. Check those tests before changing a word here.
std::string small_book() {
    return ".date 12/15/26\n.time 07:30:00\n"
           "CTITLE=Keeping Bees\n"
           ".topic\n"
           "ST Getting started\n"
           " Bees live in colonies. A colony has one queen,\n"
           " many workers and, in summer, some drones. BEES bees bEEs!\n"
           "SI hive\n"
           ".topic\n"
           "ST The hive\n"
           "SR Frames, boxes and covers.\n"
           " The hive is a wooden box; the Hive is a HIVE? Simple: sit, sing, Sing.\n"
           ".words run runs running runner Runner RUNNER ran zebra ZEBRA\n"
           ".lemma bees bee\n";
}

// The check runs while the book is still open, so it can compare SC0 with the compiled book. It is
// a plain function pointer, which a lambda converts to only if it captures nothing.
struct Shape {
    const char* name;
    std::string source;
    void (*check)(const bookc::CompiledBook&);
};

std::vector<Shape> shapes() {
    return {
        {"tiny", ".topic\n hello\n",
         [](const bookc::CompiledBook& b) {
             EXPECT_EQ(SC0->lo_prfxSR, 0);
             EXPECT_EQ(SC0->hi_prfxSR, 0);
             // 12 is the class the SR word gets in the next shape; this book has no such word, so
             // no one-byte code may carry it.
             for (uint32_t c = 0; c < b.code1; ++c) EXPECT_NE(SC0->prfxuhf[c], 12) << c;
         }},
        {"one node", small_book(),
         [](const bookc::CompiledBook& b) {
             EXPECT_EQ(b.vocabulary_levels, 0);
             EXPECT_NE(SC0->lo_prfxSI, 0);
             EXPECT_NE(SC0->lo_prfxSR, 0);
             EXPECT_EQ(SC0->wn_qmark, b.number_of("?"));
             EXPECT_NE(SC0->wn_qmark, 0);
             // Word number to expected class, for words that should have a one-byte code; hive
             // stands for the ordinary words, whose class is 0.
             const std::map<uint32_t, uint8_t> classes = {
                 {b.code1 * 256, 0xFF},    {b.code1 * 256 + 1, 0xFE}, {b.code1 * 256 + 2, 0xFD},
                 {b.number_of("?"), 0xFC}, {b.number_of(" "), 8},     {b.number_of("SI"), 1},
                 {b.number_of("ST"), 3},   {b.number_of("SR"), 12},   {b.number_of("hive"), 0}};
             int seen = 0;
             for (uint32_t c = 0; c < b.code1; ++c) {
                 const auto it = classes.find(b.uhf[c]);
                 if (it == classes.end()) continue;
                 ++seen;
                 EXPECT_EQ(SC0->prfxuhf[c], it->second) << b.uhf[c];
             }
             // Without this count, a listed word that got no one-byte code would be passed over by
             // the loop above and its class never checked.
             EXPECT_EQ(seen, static_cast<int>(classes.size()));
         }},
        {"code1 zero", ".code1 0\n" + small_book(),
         [](const bookc::CompiledBook& b) { EXPECT_EQ(b.code1, 0u); }},
        {"code page 351", ".codepage 351\n" + small_book() + " Wow! [x] a|b ^\n",
         [](const bookc::CompiledBook& b) {
             EXPECT_EQ(SCbookcdpg, 351);
             // Makes sure the two code pages really differ for this character; otherwise the next
             // check could pass with the wrong code page in use.
             EXPECT_NE(bookc::encode_text("!", 351), bookc::encode_text("!", 500));
             EXPECT_EQ(SC0->wn_exclm, b.number_of("!"));
             EXPECT_NE(SC0->wn_exclm, 0);
         }},
        {"leading blocks", ".leading 3\n" + small_book(),
         [](const bookc::CompiledBook& b) {
             EXPECT_EQ(b.frstb, 3u);
             EXPECT_EQ(SC0->frstb, 3);
         }},
        {"two index levels", ".topic\n hello\n" + word_lines(6000, 60),
         [](const bookc::CompiledBook& b) { EXPECT_GE(b.vocabulary_levels, 2); }},
        {"over 200 blocks", ".topic\n hello\n" + word_lines(13000, 60, 11),
         [](const bookc::CompiledBook& b) {
             EXPECT_GT(b.pagblks, 200u);
             EXPECT_NE(SC0->mapchain, 0) << "blocks above 200 were read";
         }},
    };
}

// The TEST_F tests below use this class only for what BookTest offers. They have no parameter, so
// they must not call GetParam.
class VocabularyShapes : public BookTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(VocabularyShapes, NumbersTextsPrefixesAndLineClasses) {
    const Shape shape = shapes()[GetParam()];
    SCOPED_TRACE(shape.name);
    const bookc::CompiledBook book = bookc::compile_book_full(shape.source);
    ASSERT_NE(open(book), nullptr);
    // A failed ASSERT inside this helper returns from the helper only, so the prefix and range
    // checks below still run.
    check_vocabulary(book);
    for (const char* prefix : {"s", "h", "a", "ru", "zz"}) {
        const std::string p = bookc::encode_text(prefix, book.codepage);
        EXPECT_EQ(enumerate(p), expected_matches(book, p)) << prefix;
    }
    struct Range {
        const char* prefix;
        uint16_t lo, hi;
    };
    for (const Range& r :
         {Range{" ", SC0->lo_prfxblnk, SC0->hi_prfxblnk},
          Range{"SI", SC0->lo_prfxSI, SC0->hi_prfxSI}, Range{"ST", SC0->lo_prfxST, SC0->hi_prfxST},
          Range{"SR", SC0->lo_prfxSR, SC0->hi_prfxSR}}) {
        const auto m = expected_matches(book, bookc::encode_text(r.prefix, book.codepage));
        // A range end is the member that begins with the prefix as written, or the form's own
        // number if there is none. For "SI", the group of sit has no member starting with capital
        // SI, so it counts with the number of sit itself. With no match at all both ends are 0.
        const auto value = [](const std::array<uint32_t, 3>& e) { return e[1] ? e[1] : e[0]; };
        EXPECT_EQ(r.lo, m.empty() ? 0 : value(m.front())) << r.prefix;
        EXPECT_EQ(r.hi, m.empty() ? 0 : value(m.back())) << r.prefix;
    }
    shape.check(book);
}

// The range is taken from the size of shapes(), so a new shape needs no change here. GoogleTest
// accepts only unique names of letters, digits and underscores, so the shape names go through
// test_name and must stay distinct afterwards.
INSTANTIATE_TEST_SUITE_P(Books, VocabularyShapes, ::testing::Range<size_t>(0, shapes().size()),
                         [](const auto& info) {
                             return testsupport::test_name(shapes()[info.param].name);
                         });

// The book with its vocabulary root rewritten to `levels` inline levels
// above the root's records (node type + levels): each record of a new level
// holds up to `fan` records of the level below and carries the key of the
// first of them.  Block 1 tables behind the root move with it.
std::string with_inline_levels(const bookc::CompiledBook& book, int levels, size_t fan) {
    // Block 1 follows the frstb leading blocks. In it, the field at 38 gives the offset of the
    // root, and the length at root + 2 includes the root's own 4-byte head, which is why the
    // records run from hf + 4 to hf + len.
    const size_t base = book.frstb * 4096;
    std::string b1 = book.bytes.substr(base, 4096);
    const auto u = [&](size_t at) { return static_cast<uint8_t>(b1[at]); };
    const size_t hf = SCxGETI(bytes(b1) + 38);
    const size_t len = SCxGETI(bytes(b1) + hf + 2);
    struct Rec {
        std::string key;   // word number, text length, text
        std::string full;  // short length and body
    };
    // Bodies under 240 bytes get one length byte, longer ones two, the first holding 0xF0 plus the
    // high part. A body of 300 bytes is written as F1 2C and read back below as 1 * 256 + 44. The
    // form can hold at most 4095, and the length does not count its own bytes.
    const auto make = [](const std::string& body) {
        std::string r;
        if (body.size() < 0xF0) {
            r += static_cast<char>(body.size());
        } else {
            r += static_cast<char>(0xF0 + (body.size() >> 8));
            r += static_cast<char>(body.size() & 0xFF);
        }
        return r + body;
    };
    std::vector<Rec> recs;
    for (size_t p = hf + 4; p < hf + len;) {
        size_t rl = u(p), q = p + 1;
        if (rl >= 0xF0) rl = (rl - 0xF0) * 256 + u(q++);
        // The key is cut as two bytes of number, one of text length and then the text, hence 3
        // plus that length; the full record starts at p so that it keeps its length bytes when it
        // is nested.
        recs.push_back({b1.substr(q, 3 + u(q + 2)), b1.substr(p, q + rl - p)});
        p = q + rl;
    }
    for (int l = 0; l < levels; ++l) {
        std::vector<Rec> up;
        // With a fan of 3, seven records become three: records 0 to 2, 3 to 5, and 6 alone. Each
        // new record keeps the key of its first child, so the next pass can group it the same way.
        for (size_t i = 0; i < recs.size(); i += fan) {
            std::string body = recs[i].key;
            for (size_t k = i; k < std::min(recs.size(), i + fan); ++k) body += recs[k].full;
            up.push_back({recs[i].key, make(body)});
        }
        recs = std::move(up);
    }
    std::string root(4, '\0');
    // Adding the levels to the old type gives the new one: a leaf root of type 0 becomes 1 or 2,
    // an index root of type 3 becomes 4 or 5.
    root[0] = static_cast<char>(u(hf) + levels);
    for (const Rec& r : recs) root += r.full;
    SCxPUTI(reinterpret_cast<uint8_t*>(&root[2]), static_cast<uint16_t>(root.size()));
    const size_t grow = root.size() - len;
    std::string out = b1.substr(0, hf) + root + b1.substr(hf + len);
    // The block must stay 4096 bytes long or the blocks behind it would shift, so whatever the
    // larger root pushes out has to be unused zero bytes. This is an EXPECT because ASSERT cannot
    // be used in a function that returns a value.
    EXPECT_EQ(out.substr(4096), std::string(grow, '\0')) << "no room behind the tables";
    out.resize(4096);
    // Only tables behind the root have moved, so only offsets greater than hf grow. The root
    // itself still starts at hf, and its own field at 38 stays as it is.
    for (int field : {30, 34, 52, 60, 64}) {  // table offsets in the header
        auto* f = reinterpret_cast<uint8_t*>(&out[field]);
        if (SCxGETI(f) > hf) SCxPUTI(f, static_cast<uint16_t>(SCxGETI(f) + grow));
    }
    std::string file = book.bytes;
    file.replace(base, 4096, out);
    return file;
}

TEST_F(VocabularyShapes, InlineLevelsOfLeafAndIndexNodes) {
    const bookc::CompiledBook one_node = bookc::compile_book_full(small_book());
    const bookc::CompiledBook indexed =
        bookc::compile_book_full(".topic\n hello\n" + word_lines(1500, 60));
    ASSERT_EQ(one_node.vocabulary_levels, 0);
    ASSERT_GE(indexed.vocabulary_levels, 1);
    struct Case {
        const bookc::CompiledBook* book;
        int levels;
        uint8_t type;  // root node type after the rewrite
    };
    for (const Case& c : {Case{&one_node, 1, 1}, Case{&one_node, 2, 2}, Case{&indexed, 1, 4},
                          Case{&indexed, 2, 5}}) {
        SCOPED_TRACE("root type " + std::to_string(c.type));
        ASSERT_NE(open(write(with_inline_levels(*c.book, c.levels, 3)), c.book->stamp), nullptr);
        // Proves that the scanner opened the rewritten root, so the lookups that follow really go
        // through the inline levels. The words and numbers must come out as before, since only the
        // nesting changed.
        ASSERT_EQ(SC1[SCvcbindex], c.type);
        check_vocabulary(*c.book);
        for (const char* prefix : {"s", "h", "ru", "zz"}) {
            const std::string p = bookc::encode_text(prefix, c.book->codepage);
            EXPECT_EQ(enumerate(p), expected_matches(*c.book, p)) << prefix;
        }
        const uint8_t before[] = {0x00};
        EXPECT_EQ(SCscan(SC_KEY_TEXT, before, 1), 1);
        SC_close();
    }
}

TEST_F(VocabularyShapes, CapitalisationsAndSearchEdges) {
    const bookc::CompiledBook book = bookc::compile_book_full(small_book());
    open(book);
    struct Case {
        const char* word;
        uint32_t normal;  // 0: not found
        uint32_t exact;
    };
    const uint32_t bees = book.number_of("bees");
    const uint32_t runs = book.number_of("runs");
    const Case cases[] = {
        {"bees", bees, bees},
        {"BEES", bees, book.number_of("BEES")},
        {"bEEs", bees, book.number_of("bEEs")},
        {"BeEs", bees, 0},  // a capitalisation the book does not have
        {"Runs", runs, 0},
        {"runner", book.number_of("runner"), book.number_of("runner")},
        {"RUNNER", book.number_of("runner"), book.number_of("RUNNER")},
        {"runne", 0, 0},
        {"zzzz", 0, 0},
    };
    for (const Case& c : cases) {
        // Filled with 9 so that an expected 0 for a missing capitalisation must have been written
        // by the call. BeEs, for example, has to give the number of bees and then 0.
        uint32_t out[3] = {9, 9, 9};
        const std::string text = prefixed(bookc::encode_text(c.word, 500));
        ASSERT_EQ(SCwtonum(bytes(text), out), c.normal ? 0 : 1) << c.word;
        if (!c.normal) continue;
        EXPECT_EQ(out[0], c.normal) << c.word;
        EXPECT_EQ(out[1], c.exact) << c.word;
    }
    // A search for a text before every record finds nothing; a word longer
    // than any word is not looked up at all.
    const uint8_t before[] = {0x00};
    EXPECT_EQ(SCscan(SC_KEY_TEXT, before, 1), 1);
    const std::string long_word(200, 'a');
    uint32_t out[3];
    EXPECT_EQ(SCwtonum(bytes(prefixed(long_word)), out), 1);
    // A search by number for a case variant finds the record holding its
    // form; the variant's text and normal number come from stepping through it.
    const uint32_t upper = book.number_of("BEES");
    uint8_t key[2];
    SCxPUTI(key, static_cast<uint16_t>(upper));
    ASSERT_EQ(SCscan(SC_KEY_NUMBER, key, 2), 0);
    // The record may begin with an earlier word, so its first number is at most that of the normal
    // form. SCfirstword then sets the start from which SCwdstr steps on to the variant.
    EXPECT_LE(SC0->s_wnum, bees);
    SCfirstword();
    EXPECT_EQ(as_string(SCwdstr(upper)), bookc::encode_text("BEES", 500));
    EXPECT_EQ(SC0->s_nnum, bees);
    // The last record ends in case variants only: skipping them reaches its end.
    const uint32_t zebra = book.number_of("zebra");
    ASSERT_EQ(zebra + 1, book.number_of("ZEBRA"));
    // Word numbers begin at code1 * 256, so this sum is one past the highest; zebra and ZEBRA are
    // therefore the last two.
    ASSERT_EQ(zebra + 2, book.code1 * 256 + book.words.size());
    SCxPUTI(key, static_cast<uint16_t>(zebra));
    ASSERT_EQ(SCscan(SC_KEY_NUMBER, key, 2), 0);
    SCfirstword();
    SCwdstr(zebra);
    EXPECT_EQ(SCskipvars(-1), 0);
    EXPECT_EQ(SCgenvar(1), 0);
    // A number above the highest is not searched.
    SCxPUTI(key, static_cast<uint16_t>(book.code1 * 256 + book.words.size()));
    EXPECT_EQ(SCscan(SC_KEY_NUMBER, key, 2), 1);
    // A prefix no word has ends the enumeration at once, and so does one
    // longer than any word; continuing after the end finds nothing more.
    for (const std::string& none :
         {bookc::encode_text("qqq", 500), std::string(64, 'a'), std::string(200, 'a')}) {
        EXPECT_TRUE(enumerate(none).empty()) << none.size();
        EXPECT_EQ(SCptrnget(nullptr, out, 1), 1) << none.size();
    }
}

TEST_F(VocabularyShapes, WordCodeLookupErrors) {
    const bookc::CompiledBook book = bookc::compile_book_full(small_book());
    // The one-byte cases look up code 2, which is valid in the undamaged book only if code1 is at
    // least 3.
    ASSERT_GT(book.code1, 2u);
    const size_t b1 = book.frstb * 4096;
    const size_t uhf = b1 + SCxGETI(bytes(book.bytes) + b1 + 34);
    const auto set16 = [b1](std::string& s, size_t field, uint32_t v) {
        SCxPUTI(reinterpret_cast<uint8_t*>(&s[b1 + field]), static_cast<uint16_t>(v));
    };
    const uint32_t above = book.code1 * 256 + static_cast<uint32_t>(book.words.size());
    const uint32_t zebra = book.number_of("zebra");  // the last record
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::function<void()> lookup;
        int code;
    };
    // The number is captured by value because the returned function runs long after this call has
    // ended.
    const auto text_of = [](uint32_t n) {
        return [n] {
            uint8_t code[2];
            SCxPUTI(code, static_cast<uint16_t>(n));
            SCnum_to_char(code);
        };
    };
    const auto one_byte = [] {
        const uint8_t code = 2;
        SCnum_to_char(&code);
    };
    const Case cases[] = {
        {"one-byte code above the highest valid one", [&](std::string& s) { set16(s, 36, 1); },
         one_byte, 146},
        {"single-byte-code entry below code1", [&](std::string& s) { s[uhf + 4] = 0; }, one_byte,
         147},
        {"two-byte code above the highest word", [](std::string&) {}, text_of(above), 148},
        {"word number the last record does not reach",
         [&](std::string& s) { set16(s, 44, book.words.size() + 1); }, text_of(above), 55},
        {"word number far beyond the record", [](std::string&) {},
         [zebra] {
             uint8_t key[2];
             SCxPUTI(key, static_cast<uint16_t>(zebra));
             SCscan(SC_KEY_NUMBER, key, 2);
             SCfirstword();
             SCwdstr(0xFFFFFFFFu);
         },
         55},
    };
    for (const Case& c : cases) {
        std::string bytes_ = book.bytes;
        c.damage(bytes_);
        const std::string path = write(bytes_);
        // These failures end the run, so opening and lookup both happen inside the capture, which
        // hands back the return code, the output and the negated error number, such as -146. SC0
        // must be null afterwards.
        const auto r = testsupport::run_captured([&] {
            open(path, book.stamp);
            c.lookup();
        });
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.code, -c.code) << c.what << ": " << r.out;
        EXPECT_EQ(r.out, "KVT0034: Invalid or corrupted Book file\n") << c.what;
        EXPECT_EQ(SC0, nullptr) << c.what;
    }
}

TEST_F(VocabularyShapes, SingleByteWordCacheStopsWhenFullAndStaysRight) {
    // 240 frequent words of 60 letters: far more text than the cache holds.
    std::string source = ".topic\n";
    // The fixed seed gives the same words on each run, so the cache fills in the same way.
    std::mt19937 rng(3);
    std::vector<std::string> words;
    for (int i = 0; i < 240; ++i) {
        std::string w;
        for (int k = 0; k < 60; ++k) w += static_cast<char>('a' + rng() % 26);
        words.push_back(w);
    }
    // Three uses of each word make them frequent enough for one-byte codes; the check that code1
    // is 240 confirms it.
    for (int rep = 0; rep < 3; ++rep) {
        for (const std::string& w : words) source += " " + w + "\n";
    }
    const bookc::CompiledBook book = bookc::compile_book_full(source);
    ASSERT_EQ(book.code1, 240u);
    open(book);
    // Read as 16-bit values, the cache begins with its fill level, and value c + 1 belongs to code
    // c, with 0 meaning not cached.
    const auto* cache = reinterpret_cast<const uint16_t*>(SCPuhfb);
    // The first pass fills the cache, the second meets cached and uncached words alike; both must
    // give the same texts.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t c = 0; c < book.code1; ++c) {
            const uint8_t code = static_cast<uint8_t>(c);
            ASSERT_EQ(as_string(SCnum_to_char(&code)),
                      book.words[book.uhf[c] - book.code1 * 256].text)
                << "pass " << pass << " code " << c;
        }
    }
    EXPECT_LE(cache[0], 4095);
    // A word of 60 letters with its length byte takes 61 bytes, so a cache that stops only when
    // the next text does not fit ends less than 64 below its limit.
    EXPECT_GT(cache[0], 4095 - 64) << "filled up to the last text that fit";
    int cached = 0;
    for (uint32_t c = 0; c < 240; ++c) cached += cache[c + 1] != 0;
    EXPECT_GT(cached, 0);
    EXPECT_LT(cached, 240);
}

TEST(WordCompare, LengthPrefixedComparisons) {
    struct Case {
        const char* p;
        const char* q;
        int32_t str1, strl;
    };
    // SCstr1cmp gives 0 as soon as p is a prefix of q, so "ab" matches "abc" but not the reverse,
    // and otherwise the sign tells the order. SCstrlcmp gives 0 only for equal texts and 1 for the
    // others, whichever is larger.
    const Case cases[] = {
        {"ab", "ab", 0, 0},  {"ab", "abc", 0, 1}, {"abc", "ab", 1, 1},
        {"ab", "ac", -1, 1}, {"b", "abc", 1, 1},  {"", "x", 0, 1},
    };
    for (const Case& c : cases) {
        const std::string p = prefixed(c.p), q = prefixed(c.q);
        EXPECT_EQ(SCstr1cmp(bytes(p), bytes(q)), c.str1) << c.p << " " << c.q;
        EXPECT_EQ(SCstrlcmp(bytes(p), bytes(q)), c.strl) << c.p << " " << c.q;
    }
    // The key needs room for three bytes: 0x1234 is written as two, high byte first, while
    // 0x812345 takes all three.
    uint8_t key[3] = {};
    SCnumkey(key, 0x1234);
    EXPECT_EQ(key[0], 0x12);
    EXPECT_EQ(key[1], 0x34);
    SCnumkey(key, 0x812345);
    EXPECT_EQ(SCxGET3(key), 0x812345u);
}

}  // namespace
