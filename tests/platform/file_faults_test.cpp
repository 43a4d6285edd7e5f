// The file operations of a run and the plans that make them fail.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/file_faults.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"
#include "platform/temp_file.h"
#include "support/test_support.h"

namespace {

namespace faults = platform::faults;
using faults::Op;
using testsupport::TempDir;

// Starts plans that make chosen file operations fail, then checks what the platform's file
// functions report and what is left on disk. A plan gives the number of the operation to fail, the
// errno to set, whether a transfer is cut short and whether later operations fail too. While it
// runs, operations are counted from 1 and traced with their kind and name. Plan and counters are
// shared by the whole program, so the tests prepare files before faults::start and look at their
// contents after faults::stop.
class FileFaults : public testing::Test {
  protected:
    // A failed assertion leaves a test before its own stop, and this keeps the plan from reaching
    // into the next one.
    void TearDown() override { faults::stop(); }
    TempDir dir;
};

TEST_F(FileFaults, NothingIsCountedOrFailsWithoutAPlan) {
    const std::string name = dir.file("a.txt");
    std::FILE* f = platform::file_open(name, "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platform::file_write("abc", 1, 3, f), 3u);
    EXPECT_EQ(platform::file_close(f), 0);
    // The open, write and close above are not counted at all while no plan runs.
    EXPECT_EQ(faults::operations(), 0u);
    EXPECT_EQ(testsupport::read_file(name), "abc");
}

// Every operation, failing as the first of a plan: its failure result, the
// plan's errno, and what the file holds afterwards.
TEST_F(FileFaults, EachOperationFailsWithThePlansError) {
    const std::string name = dir.file("f.txt");
    const std::string other = dir.file("g.txt");
    struct Case {
        const char* what;
        Op op;
        std::function<bool(std::FILE*)> fails;  // true when the call reported a failure
    };
    // Several functions share one kind: file_getc and file_gets count as reads, and sync_file
    // counts as a flush.
    const Case cases[] = {
        {"read", Op::read, [](std::FILE* f) { char b[4]; return platform::file_read(b, 1, 4, f) == 0; }},
        {"getc", Op::read, [](std::FILE* f) { return platform::file_getc(f) == EOF; }},
        {"gets", Op::read, [](std::FILE* f) { char b[8]; return !platform::file_gets(b, 8, f); }},
        {"write", Op::write, [](std::FILE* f) { return platform::file_write("xy", 1, 2, f) == 0; }},
        {"seek", Op::seek, [](std::FILE* f) { return platform::file_seek(f, 2, SEEK_SET) != 0; }},
        {"tell", Op::tell, [](std::FILE* f) { return platform::file_tell(f) == -1L; }},
        {"flush", Op::flush, [](std::FILE* f) { return platform::file_flush(f) != 0; }},
        {"sync", Op::flush, [](std::FILE* f) { return !platform::sync_file(f); }},
        {"close", Op::close, [](std::FILE* f) { return platform::file_close(f) != 0; }},
    };
    for (const Case& c : cases) {
        testsupport::write_file(name, "line one\nline two\n");
        // The open is operation 1: a stream is known by name from its open.
        faults::start({2, ENOSPC, false, false});
        // "r+b" keeps the content and allows both reading and writing, so one open serves every
        // case.
        std::FILE* f = platform::file_open(name, "r+b");
        ASSERT_NE(f, nullptr);
        // Cleared so that ENOSPC below can only come from the failing call.
        errno = 0;
        EXPECT_TRUE(c.fails(f)) << c.what;
        EXPECT_EQ(errno, ENOSPC) << c.what;
        // The assertion guards the index 1 used next. Two entries also mean that the failing call
        // counted as a single operation.
        ASSERT_EQ(faults::trace().size(), 2u) << c.what;
        EXPECT_EQ(faults::trace()[1].op, c.op) << c.what;
        EXPECT_EQ(faults::trace()[1].name, name) << c.what;
        // These kinds must also leave the stream's error flag set. After the close case there is
        // no stream left to ask.
        if (c.op == Op::read || c.op == Op::write || c.op == Op::flush) {
            EXPECT_TRUE(platform::file_error(f)) << c.what;
        }
        // A stream is gone even when its close failed, so it must not be closed twice. For the
        // other kinds this is operation 3, past the planned one, and goes through.
        if (c.op != Op::close) platform::file_close(f);
        faults::stop();
        EXPECT_EQ(testsupport::read_file(name), "line one\nline two\n") << c.what;
    }

    // Operations on names.
    testsupport::write_file(name, "x");
    // No open comes first here, so the operation under test is number 1.
    const struct {
        const char* what;
        Op op;
        std::function<bool()> fails;
    } named[] = {
        {"open", Op::open, [&] { return platform::file_open(name, "rb") == nullptr; }},
        {"open regular", Op::open, [&] { return platform::open_regular_file(name, "rb") == nullptr; }},
        {"create", Op::create, [&] { return platform::file_open(other, "wb") == nullptr; }},
        {"create temporary", Op::create,
         [&] {
             // create_temp_file needs a place for the name it tried; the value is not looked at
             // here.
             std::string attempted;
             return !platform::create_temp_file(dir.path(), "", attempted);
         }},
        {"rename", Op::rename, [&] { return platform::file_rename(name, other) != 0; }},
        {"replace", Op::rename, [&] { return !platform::replace_file(name, other); }},
        {"remove", Op::remove, [&] { return platform::file_remove(name) != 0; }},
        {"probe", Op::search, [&] { return !platform::name_is_free(other); }},
        {"search list", Op::search, [&] { return !platform::search_path_list(dir.path(), "f.txt"); }},
    };
    for (const auto& c : named) {
        faults::start({1, EACCES, false, false});
        errno = 0;
        EXPECT_TRUE(c.fails()) << c.what;
        // A count of 1 shows that the call gave up after the failure and did not try again.
        EXPECT_EQ(faults::operations(), 1u) << c.what;
        EXPECT_EQ(faults::trace().at(0).op, c.op) << c.what;
        faults::stop();
        // Each case must leave both names as it found them, because the next one relies on it:
        // "create" and "rename" need the other name to be free.
        EXPECT_TRUE(testsupport::file_exists(name)) << c.what;
        EXPECT_FALSE(testsupport::file_exists(other)) << c.what;
        EXPECT_EQ(testsupport::read_file(name), "x") << c.what;
    }
    // With no plan the same probe tells the truth, so the failed probe of this free name above was
    // the plan's doing.
    EXPECT_TRUE(platform::name_is_free(other));
    EXPECT_FALSE(platform::name_is_free(name));
}

TEST_F(FileFaults, OnlyTheNthFailsUnlessThePlanPersists) {
    const std::string name = dir.file("n.bin");
    for (const bool persistent : {false, true}) {
        // Opened before the plan starts, so the five writes are operations 1 to 5.
        std::FILE* f = platform::file_open(name, "wb");
        faults::start({3, EIO, false, persistent});
        int failed = 0;
        for (int i = 0; i < 5; ++i) failed += platform::file_write("ab", 1, 2, f) == 0;
        // Write 3 fails alone, or writes 3, 4 and 5 fail when the plan persists.
        EXPECT_EQ(failed, persistent ? 3 : 1);
        EXPECT_EQ(faults::operations(), 5u);
        EXPECT_EQ(faults::failures(), static_cast<uint64_t>(failed));
        faults::stop();
        // Closed after the stop, as a persistent plan would fail the close as well.
        platform::file_close(f);
        // Failed writes leave no bytes: two good writes give "abab", four give "abababab".
        EXPECT_EQ(testsupport::read_file(name), std::string(persistent ? "abab" : "abababab"));
    }
}

TEST_F(FileFaults, ShortTransfersMoveHalf) {
    const std::string name = dir.file("s.bin");
    std::FILE* f = platform::file_open(name, "w+b");
    faults::start({1, ENOSPC, true, false});
    // The third field of the plan asks for a short transfer: 4 of 8 bytes are written, and the
    // error is still reported.
    EXPECT_EQ(platform::file_write("abcdefgh", 1, 8, f), 4u);
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_TRUE(platform::file_error(f));
    // C requires a seek between writing and reading the same stream. It is operation 2 of the
    // first plan and passes.
    platform::file_seek(f, 0, SEEK_SET);
    // A new start counts from 1 again, which makes the read below the failing operation.
    faults::start({1, EIO, true, false});
    char buf[4] = {};
    EXPECT_EQ(platform::file_read(buf, 1, 4, f), 2u);
    EXPECT_EQ(std::string(buf, 2), "ab");
    faults::stop();
    platform::file_close(f);
    EXPECT_EQ(testsupport::read_file(name), "abcd");
}

TEST_F(FileFaults, AFailedCloseLosesWhatWasNotFlushed) {
    const std::string name = dir.file("c.bin");
    // The numbers beside the calls show that operation 5 is the close.
    faults::start({5, ENOSPC, false, false});
    std::FILE* f = platform::file_open(name, "wb");  // 1
    platform::file_write("kept", 1, 4, f);           // 2
    // The flush brings "kept" to the file; "gone" is still in the stream's buffer when the close
    // fails.
    platform::file_flush(f);                         // 3
    platform::file_write("gone", 1, 4, f);           // 4
    EXPECT_NE(platform::file_close(f), 0);           // 5
    EXPECT_EQ(errno, ENOSPC);
    faults::stop();
    EXPECT_EQ(testsupport::read_file(name), "kept");
}

// Character reads are served from a buffer of 4096 bytes: one read for
// each refill, and one again after a seek.
TEST_F(FileFaults, CharacterReadsCountOneReadPerBuffer) {
    const std::string name = dir.file("r.txt");
    testsupport::write_file(name, std::string(10000, 'x'));
    // A default plan makes nothing fail here and is used for its counting and trace alone.
    faults::start({});
    std::FILE* f = platform::file_open(name, "rb");
    int n = 0;
    while (platform::file_getc(f) != EOF) ++n;
    EXPECT_EQ(n, 10000);
    // The seek drops the buffered characters, so the next file_getc has to read again.
    platform::file_seek(f, 0, SEEK_SET);
    platform::file_getc(f);
    platform::file_close(f);
    int reads = 0;
    for (const auto& op : faults::trace()) reads += op.op == Op::read;
    // 10000 bytes arrive as 4096, 4096 and 1808, and reaching the end costs no further counted
    // read.
    EXPECT_EQ(reads, 3 + 1);  // three buffers, then one after the seek
}

}  // namespace
