// Corrupted books: copies of valid books with one field damaged must end
// the run with the corrupted-book message (or the more specific internal
// error), never a crash, an endless loop or a read outside a buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "book_fixture.h"
#include "booklib/book_error.h"
#include "core/byte_order.h"
#include "booklib/topic_location.h"
#include "booklib/word_scanner.h"

using booktest::BookTest;
using booktest::word_lines;
using testsupport::run_captured;

namespace {

const std::string kCorrupt = "KVT0034: Invalid or corrupted Book file\n";
// An indexed-table entry that its chain of segments does not reach (read by
// SCidxtbl, which the walk below calls directly, after the open).
constexpr int32_t kMissingEntry = err::BookTable;

const char* kSmall =
    ".date 12/15/26\n.time 07:30:00\n"
    "CTITLE=Keeping Bees\n"
    ".topic\n"
    "ST Getting started\n"
    " Bees live in colonies. A colony has one queen, BEES Bees bees.\n"
    ".topic\n"
    "SI hive\n"
    " The hive is a wooden box; running runs ran RUNNER.\n"
    ".special hive\n"
    ".lemma Bees bee\n";

// Book bytes with helpers to reach block k and header fields.
struct Image {
    std::string bytes;
    size_t frstb;
    size_t at(size_t block, size_t offset) const { return (frstb + block - 1) * 4096 + offset; }
    uint16_t get(size_t pos) const { return SCxGETI(bytes.data() + pos); }
    void put(size_t pos, uint16_t v) { SCxPUTI(&bytes[pos], v); }
    uint16_t field(int offset) const { return get(at(1, offset)); }
    void set_field(int offset, uint16_t v) { put(at(1, offset), v); }
};

Image image_of(const bookc::CompiledBook& book) {
    return Image{book.bytes, book.frstb};
}

// Opens the image, then reads every word of the vocabulary back and every
// entry of the chunk, topic and lemma tables; returns the run's result.
testsupport::RunResult open_and_walk(BookTest* t, std::function<SC0S*(const std::string&)> opener,
                                     const Image& img, unsigned words) {
    return run_captured([&] {
        opener(img.bytes);
        uint32_t out[3];
        for (unsigned n = 0; n < words; ++n) {
            uint8_t code[2];
            SCxPUTI(code, static_cast<uint16_t>(SCcode1 * 256 + n));
            const uint8_t* text = SCnum_to_char(code);
            SCwtonum(text, out);
        }
        for (unsigned c = 0; c < SCcode1; ++c) {
            const uint8_t code = static_cast<uint8_t>(c);
            SCnum_to_char(&code);
        }
        for (uint32_t n = 1; n <= SCchcnt; ++n) SCidxtbl(SCPchunks, n);
        for (uint32_t n = 1; n <= SCtpmax; ++n) SCidxtbl(SCPtopics, n);
        LEMP pos;
        SClemfirst(&pos);
        uint16_t variant = 0, lemma = 0;
        while (SClemnext(&pos, &variant, &lemma) == 0) {
        }
        (void)t;
    });
}

class HostileBook : public BookTest {
   protected:
    // Runs one corrupted copy; returns what the run printed (empty when it
    // ran to its end) and closes what stayed open.  `code` is the error
    // code that ended the run.
    std::string run(const Image& img, const std::string& stamp, unsigned words) {
        const std::string path = write(img.bytes, "BAD.BOO");
        auto r = open_and_walk(
            this, [&](const std::string&) { return open(path, stamp); }, img, words);
        code = r.code;
        if (r.rc == 0) {
            SC_close();
            return "";
        }
        EXPECT_EQ(SC0, nullptr) << "the error routine closes the book";
        return r.out;
    }
    int32_t code = 0;
};

TEST_F(HostileBook, DamagedFieldsOfASmallBook) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    const Image good = image_of(book);
    const unsigned words = static_cast<unsigned>(book.words.size());
    ASSERT_EQ(run(good, book.stamp, words), "");
    const size_t root = good.at(1, good.field(38));
    const size_t first_record = root + 4;
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        std::string expected;
        std::string stamp = "";
        int32_t code = 0;  // the error code, when it matters
    };
    const Case cases[] = {
        {"truncated by one block", [](Image& i) { i.bytes.resize(i.bytes.size() - 4096); },
         kCorrupt},
        {"truncated by one byte", [](Image& i) { i.bytes.pop_back(); }, kCorrupt},
        {"one byte too long", [](Image& i) { i.bytes.push_back('\0'); }, kCorrupt},
        {"shorter than the header", [](Image& i) { i.bytes.resize(60); }, kCorrupt},
        {"empty file", [](Image& i) { i.bytes.clear(); }, kCorrupt},
        {"frstb past the end", [](Image& i) { i.put(0, 0x7FFF); }, kCorrupt},
        {"no blocks", [](Image& i) { i.set_field(22, 0); }, kCorrupt},
        {"version byte", [](Image& i) { i.bytes[i.at(1, 19)] = static_cast<char>(0xF3); },
         kCorrupt},
        {"version text", [](Image& i) { i.bytes[i.at(1, 16)] = static_cast<char>(0xF0); },
         kCorrupt},
        {"date separator", [](Image& i) { i.bytes[i.at(1, 70)] = 0x60; }, kCorrupt,
         "12-15/26 07:30:00"},
        {"code1 above 240", [](Image& i) { i.bytes[i.at(1, 20)] = static_cast<char>(241); },
         kCorrupt},
        {"no word numbers", [](Image& i) { i.set_field(44, 0); }, kCorrupt},
        {"word numbers past 65535", [](Image& i) { i.set_field(44, 0xFFFF); }, kCorrupt},
        {"special words past the block", [](Image& i) { i.set_field(30, 4092); }, kCorrupt},
        {"too many special words", [](Image& i) { i.set_field(32, 700); }, kCorrupt},
        {"single-byte codes past the block", [](Image& i) { i.set_field(34, 4090); }, kCorrupt},
        {"vocabulary root past the block", [](Image& i) { i.set_field(38, 4094); }, kCorrupt},
        {"chunk table past the block", [](Image& i) { i.set_field(52, 4094); }, kCorrupt},
        {"topic table past the block", [](Image& i) { i.set_field(60, 4094); }, kCorrupt},
        {"lemma table past the block", [](Image& i) { i.set_field(64, 4094); }, kCorrupt},
        {"chunk table count past the block", [](Image& i) { i.put(i.at(1, i.field(52)), 3000); },
         kCorrupt},
        {"topic table with entries missing", [](Image& i) { i.put(i.at(1, i.field(60)), 0); },
         kCorrupt, "", kMissingEntry},
        {"lemma table next block past the end",
         [](Image& i) { i.put(i.at(1, i.field(64) + 2), 999); }, kCorrupt},
        {"text blocks past the end",
         [](Image& i) { i.set_field(58, static_cast<uint16_t>(i.field(22) + 1)); }, kCorrupt},
        {"root node length past the block", [=](Image& i) { i.put(root + 2, 4000); }, kCorrupt},
        {"root node length below its header", [=](Image& i) { i.put(root + 2, 3); }, kCorrupt},
        {"record length past the node",
         [=](Image& i) {
             i.bytes[first_record] = static_cast<char>(0xFF);
             i.bytes[first_record + 1] = static_cast<char>(0xFF);
         },
         kCorrupt},
        {"record text past the record",
         [=](Image& i) { i.bytes[first_record + 3] = static_cast<char>(0xC8); }, kCorrupt, "",
         err::BookWordTooLong},
        {"node type", [=](Image& i) { i.bytes[root] = 9; }, kCorrupt, "", err::BookNodeType},
        {"record number below code1", [=](Image& i) { i.bytes[first_record + 1] = 0; }, kCorrupt,
         "", err::BookWordRecordByte},
    };
    for (const Case& c : cases) {
        Image bad = good;
        c.damage(bad);
        EXPECT_EQ(run(bad, c.stamp.empty() ? book.stamp : c.stamp, words), c.expected) << c.what;
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
}

TEST_F(HostileBook, DamagedTreeAndTableChainsOfLargerBooks) {
    // Two levels of vocabulary blocks under the root; tables continued in
    // later blocks.
    std::string source = ".topic\n hello\n" + word_lines(6000, 60);
    for (int t = 0; t < 2500; ++t) source += ".topic\n t\n";
    for (int k = 0; k < 1200; ++k) source += ".lemma hello t\n";
    const bookc::CompiledBook book = bookc::compile_book_full(source);
    ASSERT_GE(book.vocabulary_levels, 2);
    ASSERT_GT(book.table_blocks, 2u);
    const Image good = image_of(book);
    const unsigned words = 50;  // the tree is damaged near its first words
    ASSERT_EQ(run(good, book.stamp, words), "");
    const size_t root = good.at(1, good.field(38));
    // The root's first record points (in its last 2 bytes) to an index block.
    const size_t rec = root + 4;
    const size_t child_field = rec + 1 + static_cast<uint8_t>(good.bytes[rec]) - 2;
    const uint16_t index_block = good.get(child_field);
    const size_t irec = good.at(index_block, 4);
    const size_t ichild_field = irec + 1 + static_cast<uint8_t>(good.bytes[irec]) - 2;
    const uint16_t last = static_cast<uint16_t>(book.pagblks);
    struct Case {
        const char* what;
        std::function<void(Image&)> damage;
        int32_t code = 0;  // the error code, when it matters
    };
    const Case cases[] = {
        {"child block past the end", [=](Image& i) { i.put(child_field, 0xFFFF); }},
        {"child block 0", [=](Image& i) { i.put(child_field, 0); }},
        {"child block loops to itself", [=](Image& i) { i.put(ichild_field, index_block); }},
        {"child node length past the block", [=](Image& i) { i.put(i.at(index_block, 2), 5000); }},
        {"lemma chain loops", [=](Image& i) { i.put(i.at(last, 2), last); }},
        {"lemma segment count past the block", [=](Image& i) { i.put(i.at(last, 0), 1024); }},
        {"topic chain loops",
         [=](Image& i) {
             // The topic table's segment in block 1 leads to its first
             // continuation block; that one now holds one entry and leads
             // back to itself.
             const uint16_t cont = i.get(i.at(1, i.field(60) + 2));
             i.put(i.at(cont, 0), 1);
             i.put(i.at(cont, 2), cont);
         },
         kMissingEntry},
        {"topic continuation past the end",
         [=](Image& i) { i.put(i.at(1, i.field(60) + 2), static_cast<uint16_t>(last + 1)); },
         kMissingEntry},
    };
    for (const Case& c : cases) {
        Image bad = good;
        c.damage(bad);
        EXPECT_EQ(run(bad, book.stamp, words), kCorrupt) << c.what;
        if (c.code) {
            EXPECT_EQ(code, c.code) << c.what;
        }
    }
}

// A failure of the book access library names the operation that failed
// (shown by the internal-error message, and given to the error exit with
// every code): the public operation in progress, however deep the failure
// lies inside it; else the routine that the caller called directly, never
// an operation that has already returned (nor one that ended an earlier
// run).
TEST_F(HostileBook, FailuresNameTheOperationThatFailed) {
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    Image bad = image_of(book);
    bad.put(bad.at(1, bad.field(60)), 0);  // the topic table holds no entry
    const std::string path = write(bad.bytes, "BAD.BOO");
    struct Ended {
        int32_t code;
        std::string operation;
        bool operator==(const Ended&) const = default;
    };
    const auto error = [](int code, const char* operation) { return Ended{-code, operation}; };
    const auto after_datetime = [] {
        char t[19];
        SC_datetime(t);
    };
    struct Case {
        const char* what;
        std::function<void()> body;
        Ended expected;
    };
    const Case cases[] = {
        {"inside a public operation", [] { SC_loctopic(1); }, error(144, "SC_loctopic")},
        {"a routine called directly", [] { SCloctopic(1); }, error(144, "SCloctopic")},
        {"a routine called after a public operation returned",
         [&] {
             after_datetime();
             SCidxtbl(SCPtopics, 1);
         },
         error(144, "SCidxtbl")},
        {"word decoding of a number the vocabulary lacks",
         [&] {
             after_datetime();
             uint8_t code[2];
             SCxPUTI(code, static_cast<uint16_t>(SCxGETI(SChfmax) + 1));
             SCnum_to_char(code);
         },
         error(148, "SCnum_to_char")},
    };
    for (const Case& c : cases) {
        // Each case also follows a run that ended inside a public operation.
        const auto closed = run_captured([] { SC_close(); });
        EXPECT_EQ(closed.out, "KVT0049: Internal processing error 15, SC_close\n") << c.what;
        ASSERT_EQ(run_captured([&] { open(path, book.stamp); }).rc, 0) << c.what;
        const auto r = run_captured(c.body);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.out, kCorrupt) << c.what;
        EXPECT_TRUE((Ended{r.code, r.text} == c.expected))
            << c.what << ": " << r.code << ", " << r.text;
        EXPECT_EQ(SCopname, std::string()) << c.what << ": no operation left in progress";
    }
}

TEST_F(HostileBook, EveryByteOfTheHeaderBlockDamaged) {
    // Whatever a single byte of the header, its tables or the vocabulary
    // says, opening the book and reading its whole vocabulary ends cleanly:
    // either it reads, or the run ends with a message.
    const bookc::CompiledBook book = bookc::compile_book_full(kSmall);
    const Image good = image_of(book);
    const unsigned words = static_cast<unsigned>(book.words.size());
    const size_t root = good.at(1, good.field(38));
    const size_t end = root + good.get(root + 2) + 24;  // and the table segments behind it
    const std::string stamp_mismatch = "KVT0063: The date and time of " + dir.file("BAD.BOO");
    for (size_t pos = good.at(1, 0); pos < end; ++pos) {
        for (uint8_t value : {0x00, 0x3F, 0xC5, 0xFF}) {
            if (static_cast<uint8_t>(good.bytes[pos]) == value) continue;
            Image bad = good;
            bad.bytes[pos] = static_cast<char>(value);
            const std::string out = run(bad, book.stamp, words);
            EXPECT_TRUE(out.empty() || out == kCorrupt || out.rfind(stamp_mismatch, 0) == 0 ||
                        out.rfind("KVT0049: Internal processing error ", 0) == 0)
                << "byte " << pos << " = " << int(value) << ": " << out;
        }
    }
}

}  // namespace
