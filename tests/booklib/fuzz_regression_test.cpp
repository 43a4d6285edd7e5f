// Damaged books found by coverage-guided fuzzing of the book reader, each
// reduced to a small book from the book compiler with the fault put in by
// hand: reading them must end with the corrupted-book message, quickly,
// never run on for a long time or read outside a buffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "book_fixture.h"
#include "core/byte_order.h"
#include "booklib/topic_location.h"

using booktest::BookTest;
using testsupport::run_captured;

namespace {

const std::string kCorrupt = "KVT0034: Invalid or corrupted Book file\n";

class FuzzRegression : public BookTest {
   protected:
    // Writes `bytes`, opens them with `stamp` and reads the lines of every
    // topic in order, as a build does; what the run printed (empty when it
    // read to the end).  `lines` counts the lines read.
    std::string read_all(const std::string& bytes, const std::string& stamp, int* lines) {
        const std::string path = write(bytes, "BAD.BOO");
        *lines = 0;
        const auto r = run_captured([&] {
            open(path, stamp);
            for (int32_t t = 0; t <= SCtpmax; ++t) {
                ASSERT_EQ(SC_loctopic(t), 0);
                uint8_t text[256];
                while (SCgetxlin(text, 0) == 0) ++*lines;
            }
            SC_close();
        });
        return r.rc == 0 ? "" : r.out;
    }
};

// The topic table must not go back: a topic that starts before the first
// chunk of the topic before it has the same chunks read again, and a table
// alternating between two chunks made a 28 KB book take minutes.  A topic
// that shares the first chunk of the topic before it is read, not refused.
TEST_F(FuzzRegression, TopicTableThatDoesNotGoForward) {
    std::string source = ".date 12/15/26\n.time 07:30:00\nCTITLE=Topics\n";
    for (int t = 1; t <= 6; ++t) source += ".topic\n line one of a topic\n line two\n";
    const bookc::CompiledBook book = bookc::compile_book_full(source);
    ASSERT_EQ(book.tpmax, 6u);
    ASSERT_EQ(book.topic_table_in_header, 6u);
    const size_t table = book.frstb * 4096 + SCxGETI(book.bytes.data() + book.frstb * 4096 + 60);
    // Entry t of the topic table in `b`.
    const auto entry = [&](std::string& b, int t) { return &b[table + 4 + 2 * (t - 1)]; };
    ASSERT_EQ(SCxGETI(book.bytes.data() + table + 4), 2);  // topic 1 starts at chunk 2

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        std::string expected;
        int lines;  // lines read when the book reads to its end
    };
    const Case cases[] = {
        {"undamaged", [](std::string&) {}, "", 13},
        {"topics alternating between two chunks",
         [&](std::string& b) {
             for (int t = 1; t <= 6; ++t) SCxPUTI(entry(b, t), t % 2 ? 2 : 5);
         },
         kCorrupt, 0},
        {"a topic starting at the chunk of the topic before",
         [&](std::string& b) { SCxPUTI(entry(b, 4), 4); }, "", 15},
        {"topic 1 starting at the chunk of topic 0", [&](std::string& b) { SCxPUTI(entry(b, 1), 1); },
         "", 14},
        {"a topic starting before the topic before",
         [&](std::string& b) { SCxPUTI(entry(b, 5), 3); }, kCorrupt, 0},
        // A last topic starting after the last chunk is an empty topic; the
        // topic before it runs to the last chunk.
        {"last topic after the last chunk",
         [&](std::string& b) { SCxPUTI(entry(b, 6), static_cast<uint16_t>(book.chmax + 1)); }, "", 13},
    };
    for (const Case& c : cases) {
        std::string bytes = book.bytes;
        c.damage(bytes);
        int lines = 0;
        EXPECT_EQ(read_all(bytes, book.stamp, &lines), c.expected) << c.what;
        if (c.expected.empty()) {
            EXPECT_EQ(lines, c.lines) << c.what;
        }
    }
}

}  // namespace
