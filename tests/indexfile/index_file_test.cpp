// The index container: VARINT values at every length boundary, the
// provisional header block, and the file written under a name of its own
// until it is installed over the index name.
#include "indexfile/index_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/switches.h"
#include "indexfile/varint.h"
#include "support/test_support.h"

namespace {

// The top bits of the first byte give the length: 0 means one byte with 7 value bits, 10 two bytes
// with 14, 11 three bytes with 22. So 16383 fills two bytes as BF FF, 16384 (0x4000) needs C0 40
// 00, and 4194303, which is 2^22 - 1, is the largest value that fits.
TEST(Varint, PacksAndUnpacksAtEveryLengthBoundary) {
    const struct {
        uint32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80}},
        {16383, {0xBF, 0xFF}},
        {16384, {0xC0, 0x40, 0x00}},
        {65536, {0xC1, 0x00, 0x00}},
        {4194303, {0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // One byte longer than the longest encoding, so buf[n] stays inside the array even when n
        // is 3.
        uint8_t buf[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        const int n = varint_pack(c.value, buf);
        EXPECT_EQ(std::vector<uint8_t>(buf, buf + n), c.bytes);
        EXPECT_EQ(buf[n], 0xEE);  // nothing written beyond
        EXPECT_EQ(varint_len(buf), n);
        uint32_t back = 0;
        EXPECT_EQ(varint_unpack(buf, &back), n);
        EXPECT_EQ(back, c.value);
    }
}

// The names of the files in `dir`.
std::vector<std::string> files_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    return out;
}

TEST(IndexFile, ProvisionalHeaderBlock) {
    IndexFile bki;
    // Stale values go in first, so the checks below pass only if init_header() really resets them.
    bki.hfree = 999;
    bki.hsave = 0;
    bki.header[5] = 0x77;
    bki.init_header();
    EXPECT_EQ(bki.hfree, 128);
    EXPECT_EQ(bki.hsave, 40);
    EXPECT_EQ(bki.blocks(), 1);
    for (int i = 0; i < 128; ++i) {
        // The block count is big-endian and equals 1, so its low byte is the one nonzero byte
        // here; blocks() has already checked it.
        if (i != sx1s::bkiblks + 1) {
            EXPECT_EQ(bki.header[i], 0) << i;
        }
    }
    const uint8_t fill[4] = {0xBA, 0xBE, 0xFA, 0xCE};
    // 128 is a multiple of 4, so i % 4 starts the pattern at BA on the first byte after the fixed
    // header.
    for (uint32_t i = 128; i < kIndexBlockSize; ++i) ASSERT_EQ(bki.header[i], fill[i % 4]) << i;
}

TEST(IndexFile, TakesTheIndexNameOnlyWhenInstalled) {
    testsupport::reset_run_state();
    // The file is installed by the index file itself, or finished and
    // handed to a FinishedIndex that installs it later (or goes without).
    enum Ending { kNone, kInstall, kFinish, kFinishInstall };
    const struct {
        const char* what;
        Ending ending;
        bool debug;
        bool installed;
        bool temp_left;  // besides the earlier index
    } cases[] = {
        {"installed", kInstall, false, true, false},
        {"abandoned", kNone, false, false, false},
        {"abandoned with DEBUG", kNone, true, false, true},
        {"finished, then installed", kFinishInstall, false, true, false},
        {"finished, never installed", kFinish, false, false, false},
        {"finished, never installed, with DEBUG", kFinish, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const std::string index = dir.file("SHELF.BKI");
        testsupport::write_file(index, "earlier index");
        bki_debug = c.debug;
        std::string temp;
        {
            // Declared outside the scope of bki so that it is destroyed later: a finished file
            // must survive the first destructor and, unless installed or kept by DEBUG, be gone
            // after the second.
            FinishedIndex finished;
            {
                IndexFile bki;
                ASSERT_TRUE(bki.create(index));
                temp = bki.temp_name;
                EXPECT_EQ(std::filesystem::path(temp).parent_path(),
                          std::filesystem::path(dir.path()));
                EXPECT_NE(temp, index);
                bki.init_header();
                EXPECT_EQ(bki.write_header(), 0);
                if (c.ending == kInstall) {
                    EXPECT_EQ(bki.install(), 0);
                }
                if (c.ending == kFinish || c.ending == kFinishInstall) {
                    EXPECT_EQ(bki.finish(finished), 0);
                }
            }
            // A finished file outlives the index file that wrote it.
            if (c.ending == kFinish || c.ending == kFinishInstall) {
                EXPECT_TRUE(testsupport::file_exists(temp));
            }
            if (c.ending == kFinishInstall) {
                EXPECT_EQ(finished.install(), 0);
                // Installing again must also succeed, although the temporary name is already gone.
                EXPECT_EQ(finished.install(), 0);
            }
            // The size tells which file holds the name: 4096 is the single header block, 13 the
            // length of "earlier index".
            EXPECT_EQ(testsupport::read_file(index).size(), c.installed ? 4096u : 13u);
        }
        // Repeated because the destructor of finished has run by now and must not touch the index
        // either.
        EXPECT_EQ(testsupport::read_file(index).size(), c.installed ? 4096u : 13u);
        EXPECT_EQ(testsupport::file_exists(temp), c.temp_left);
        // Counting the whole directory also catches a stray file under a name the test does not
        // know.
        EXPECT_EQ(files_in(dir.path()).size(), 1u + (c.temp_left ? 1 : 0));
    }
    // The switch is global and would otherwise carry over into later tests.
    bki_debug = 0;
}

}  // namespace
