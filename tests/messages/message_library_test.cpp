// The message library file as the program reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/message_library.h"
#include "support/test_support.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using testsupport::TempDir;
using testsupport::write_file;

// Checks how message texts are read by id, both from the KVT.DLL built with the program and from
// small files written to a temporary directory. Nearly every test goes through fetch, which loads
// one text into a 255-byte buffer and compares the returned length with the terminator. An unknown
// id and a null library must both read as an empty text of length 0, so the handle of a refused
// open can pass through fetch and close like a good one. Tests that depend on the file's layout
// differ by platform: a resource image on Windows, a plain data file elsewhere.
std::string fetch(platform::MessageLibrary* lib, unsigned id, int* n = nullptr) {
    char buf[255];
    const int got = platform::load_message(lib, id, buf, sizeof buf);
    if (n) *n = got;
    // The returned length leaves out the terminator. The comparison also needs the buffer to be
    // terminated when nothing was loaded.
    EXPECT_EQ(std::strlen(buf), static_cast<size_t>(got));
    return buf;
}

class BuiltLibrary : public testing::Test {
  protected:
    void SetUp() override {
        lib_ = platform::open_message_library("KVT.DLL");
        // A fatal failure in SetUp skips the test body, so the tests can use lib_ without checking
        // it.
        ASSERT_NE(lib_, nullptr) << "KVT.DLL must be found next to the test program";
    }
    // TearDown runs even after SetUp has failed, and then passes null to the close.
    void TearDown() override { platform::close_message_library(lib_); }
    platform::MessageLibrary* lib_ = nullptr;
};

TEST_F(BuiltLibrary, EveryIdHasTextAndBlankIdsHoldOneBlank) {
    for (unsigned id = 1; id <= 122; ++id) {
        const std::string text = fetch(lib_, id);
        EXPECT_FALSE(text.empty()) << id;
        // At 81 characters at most, no text comes near the 254 that fetch can return, so none
        // compared here has been cut.
        EXPECT_LE(text.size(), 81u) << id;
        // A blank message holds one space and not an empty text, which keeps it apart from an id
        // that does not exist.
        const bool blank = (id >= 12 && id <= 20) || (id >= 64 && id <= 100) || id == 120;
        if (blank) EXPECT_EQ(text, " ") << id;
        else EXPECT_NE(text, " ") << id;
        // These messages carry their own id, padded to four digits: id 34 must begin with
        // "KVT0034: ".
        if (id >= 21 && id <= 63) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "KVT%04u: ", id);
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
        }
    }
    // -1 cannot be a length, so the zeros below must have come from the load. Ids 0 and 123 lie
    // just outside the range on either side.
    int n = -1;
    EXPECT_EQ(fetch(lib_, 0, &n), "");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(fetch(lib_, 123, &n), "");
    EXPECT_EQ(n, 0);
}

TEST_F(BuiltLibrary, PlaceholdersStandOnlyWhereTheProgramFillsThem) {
    for (unsigned id = 1; id <= 122; ++id) {
        const std::string text = fetch(lib_, id);
        // Each percent sign counts, so a count of 1 together with a found placeholder means the
        // text has no other conversion. A printf-style call with a conversion that does not match
        // its argument is undefined.
        const size_t percents = std::count(text.begin(), text.end(), '%');
        std::string expected;
        if (id == 1 || id == 8) expected = "%d";
        if (id == 29 || id == 62 || id == 63) expected = "%s";
        if (expected.empty()) {
            EXPECT_EQ(percents, 0u) << id << ": " << text;
        } else {
            EXPECT_EQ(percents, 1u) << id;
            EXPECT_NE(text.find(expected), std::string::npos) << id;
        }
    }
}

TEST_F(BuiltLibrary, TextsAreExact) {
    EXPECT_EQ(fetch(lib_, 1), "Process started, with a virtual memory buffer (KVTVBUFF) size of %d");
    EXPECT_EQ(fetch(lib_, 34), "KVT0034: Invalid or corrupted Book file");
    EXPECT_EQ(fetch(lib_, 60),
              "KVT0060: Unable to continue processing. All virtual memory buffers are in use.");
    EXPECT_EQ(fetch(lib_, 104), "   where... ");
    // Only the start is fixed here; whatever follows "eg. " is left open.
    EXPECT_EQ(fetch(lib_, 114).rfind(
                  "      'lexisname' name of the Lexis file (ie. dictionary). eg. ", 0),
              0u);
    // For these three ids only the indent of 18 blanks is checked.
    for (unsigned id = 115; id <= 117; ++id) {
        EXPECT_EQ(fetch(lib_, id).rfind(std::string(18, ' '), 0), 0u) << id;
    }
}

#ifndef _WIN32
// A library file in the data layout: magic, count, then (id, length, text).
std::string library_bytes(const std::vector<std::pair<unsigned, std::string>>& entries) {
    // The magic takes bytes 0 to 7, the count bytes 8 and 9. The first entry then has its id at
    // 10, its length at 12 and its text from 14 on.
    std::string out = "KVTMSG01";
    // Numbers are stored high byte first: 300 becomes 0x01 0x2C. Anything above 65535 would lose
    // its upper bits.
    auto put16 = [&out](unsigned v) {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v & 0xFF));
    };
    put16(static_cast<unsigned>(entries.size()));
    for (const auto& [id, text] : entries) {
        put16(id);
        put16(static_cast<unsigned>(text.size()));
        out += text;
    }
    return out;
}

TEST(MessageLibraryFile, MalformedFilesReadAsMissing) {
    TempDir dir;
    // This file has 24 bytes: 10 of header and two entries of 4 + 3 bytes.
    const std::string good = library_bytes({{1, "one"}, {2, "two"}});
    const std::string name = dir.file("KVT.DLL");
    write_file(name, good);
    // The undamaged file must open first. It shows that the builder's layout is accepted, so each
    // refusal below comes from the one change made.
    platform::MessageLibrary* lib = platform::open_message_library(name.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(fetch(lib, 2), "two");
    platform::close_message_library(lib);

    std::string bad_magic = good;
    bad_magic[0] = 'X';
    std::string count_too_large = good;
    // Byte 9 is the low byte of the count: the file now claims three entries but holds two.
    count_too_large[9] = 3;
    std::string length_too_large = good;
    // Byte 13 is the low byte of the first length: 100 bytes are claimed where 10 remain.
    length_too_large[13] = 100;
    // The cuts fall inside the count and inside the last text. The case with an added "x" shows
    // that the file must also end exactly where its last entry ends.
    const std::string cases[] = {
        "",
        good.substr(0, 9),
        good.substr(0, good.size() - 1),
        good + "x",
        bad_magic,
        count_too_large,
        length_too_large,
    };
    for (const std::string& bytes : cases) {
        write_file(name, bytes);
        platform::MessageLibrary* broken = platform::open_message_library(name.c_str());
        EXPECT_EQ(broken, nullptr) << "file of " << bytes.size() << " bytes";
        int n = -1;
        EXPECT_EQ(fetch(broken, 1, &n), "");
        EXPECT_EQ(n, 0);
        platform::close_message_library(broken);
    }
    EXPECT_EQ(platform::open_message_library(dir.file("absent.DLL").c_str()), nullptr);
}

#else
// Anything but a library image (an empty file, a file in the data layout of
// other systems) reads as a missing library.
TEST(MessageLibraryFile, FilesThatAreNoLibraryReadAsMissing) {
    TempDir dir;
    const std::string name = dir.file("KVT.DLL");
    // The length 17 is given because the data holds zero bytes; without it the string would end
    // after the magic. The bytes are one well-formed entry, id 1 with the text "one".
    for (const std::string& bytes : {std::string(), std::string("MZ"),
                                    std::string("KVTMSG01\0\1\0\1\0\3one", 17)}) {
        write_file(name, bytes);
        platform::MessageLibrary* lib = platform::open_message_library(name.c_str());
        EXPECT_EQ(lib, nullptr) << bytes.size();
        int n = -1;
        EXPECT_EQ(fetch(lib, 1, &n), "");
        EXPECT_EQ(n, 0);
        platform::close_message_library(lib);
    }
}
#endif

// Only a regular file is read as the library: a named pipe (whose open would
// wait for a writer), a device reached through a link (an endless source of
// zero bytes) and a directory read as missing, at once.
TEST(MessageLibraryFile, SpecialFilesReadAsMissing) {
    TempDir dir;
    testsupport::make_named_pipe(dir.file("fifo.DLL"));
    testsupport::make_device_link(dir.file("zero.DLL"), "/dev/zero");
    std::filesystem::create_directory(dir.file("folder.DLL"));
    // An open that waited for the pipe's writer would hang the test here instead of failing it.
    for (const char* name : {"fifo.DLL", "zero.DLL", "folder.DLL"}) {
        EXPECT_EQ(platform::open_message_library(dir.file(name).c_str()), nullptr) << name;
    }
}

#ifndef _WIN32
TEST(MessageLibraryFile, LongTextsAreCutToTheBuffer) {
    TempDir dir;
    const std::string name = dir.file("KVT.DLL");
    // A length of 300 needs both bytes of the length field, and the file itself is well formed:
    // only the caller's buffer limits the text.
    write_file(name, library_bytes({{7, std::string(300, 'x')}}));
    platform::MessageLibrary* lib = platform::open_message_library(name.c_str());
    int n = 0;
    EXPECT_EQ(fetch(lib, 7, &n), std::string(254, 'x'));
    // The result is the number of characters copied, not the 300 stored in the file.
    EXPECT_EQ(n, 254);
    platform::close_message_library(lib);
}
#endif

// A text longer than the buffer is cut to what fits before the terminator.
TEST_F(BuiltLibrary, TextsAreCutToTheBuffer) {
    // Ten bytes take nine characters and the terminator, so the cut falls just after the blank of
    // "Indexing ".
    char buf[10];
    EXPECT_EQ(platform::load_message(lib_, 2, buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "Indexing ");
    // A size of 1 has room for the terminator alone, which gives the same result as an unknown id.
    EXPECT_EQ(platform::load_message(lib_, 2, buf, 1), 0);
    EXPECT_STREQ(buf, "");
}

#ifdef _WIN32
// The library holds texts and nothing to run: a program that loaded it as
// code would be refused by its entry point, and the program's own loading
// as data never runs it.
TEST_F(BuiltLibrary, IsADataOnlyLibrary) {
    // The full path makes the system load this very file and not another of the same name on its
    // search path.
    const std::string name = platform::program_directory() + "\\KVT.DLL";
    HMODULE code = LoadLibraryA(name.c_str());
    EXPECT_EQ(code, nullptr);
    // Reached with a handle only when the expectation above has failed; the module is then
    // released again.
    if (code) FreeLibrary(code);
    // Loaded as a data file, the image is mapped without running its entry point, and its string
    // resources stay readable.
    HMODULE data = LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    char buf[255];
    // The message id serves directly as the string resource id. The count of 25 leaves out the
    // terminator.
    EXPECT_EQ(LoadStringA(data, 6, buf, sizeof buf), 25);
    EXPECT_STREQ(buf, "Index processing complete");
    FreeLibrary(data);
}
#endif

}  // namespace
