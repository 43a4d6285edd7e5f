// Finding files along path lists and the standard order (POSIX), and
// matching names written in another letter case or with "\" separators.
#include "platform/file_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::TempDir;
using testsupport::write_file;

// Looks up files whose names on disk mix capitals and small letters, using requests spelled
// differently, and compares the exact path returned. The fixture builds a small tree in a
// temporary directory; find_existing_case corrects the spelling of one name, while
// search_path_list and search_standard_order try directories in turn. Current directory and PATH
// belong to the whole process, so tests that change them put them back.
class FileSearchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        root = dir.path();
        mkdir((root + "/Books").c_str(), 0755);
        mkdir((root + "/one").c_str(), 0755);
        mkdir((root + "/two").c_str(), 0755);
        mkdir((root + "/two/QUAL").c_str(), 0755);
        mkdir((root + "/two/SHELF.BOO").c_str(), 0755);  // a directory, never a match
        write_file(root + "/Books/Vol1.BOO", "x");
        // BOTH.BOO lies in both directories, so the order of the list decides which is found.
        // only2.boo can be reached only by going on past "one".
        write_file(root + "/one/BOTH.BOO", "1");
        write_file(root + "/two/BOTH.BOO", "2");
        write_file(root + "/two/only2.boo", "2");
        write_file(root + "/two/QUAL/Inner.Boo", "q");
    }
    TempDir dir;
    std::string root;
};

TEST_F(FileSearchTest, FindExistingCaseMatchesEachComponent) {
    struct Case {
        std::string name;
        std::string expected;
    };
    // When any component is missing, the request comes back with only its separators changed. Thus
    // "/books/none.boo" keeps its small "b" although the directory is "Books".
    const Case cases[] = {
        {root + "/Books/Vol1.BOO", root + "/Books/Vol1.BOO"},    // exact
        {root + "\\BOOKS\\VOL1.BOO", root + "/Books/Vol1.BOO"},  // "\" and capitals
        {root + "/books/vol1.boo", root + "/Books/Vol1.BOO"},    // lower case
        {root + "/books//vol1.boo", root + "/Books//Vol1.BOO"},  // doubled separator kept
        {root + "/books/none.boo", root + "/books/none.boo"},    // missing: converted only
        {root + "\\nodir\\Vol1.BOO", root + "/nodir/Vol1.BOO"},  // missing directory
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::find_existing_case(c.name), c.expected) << c.name;
    }
}

TEST_F(FileSearchTest, FindExistingCaseRelativeToCurrentDirectoryAndStableTieBreak) {
    // The two names differ only in letter case, so the test needs a file system that keeps them
    // apart.
    write_file(root + "/a.boo", "lower");
    write_file(root + "/A.BOO", "upper");
    // Saved because chdir affects the whole process, including later tests.
    const std::string old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(platform::find_existing_case("BOOKS\\vol1.boo"), "Books/Vol1.BOO");
    // The leading "./" stays in the result; only the components after it are corrected.
    EXPECT_EQ(platform::find_existing_case("./books/VOL1.boo"), "./Books/Vol1.BOO");
    // Two spellings match: the one that sorts first by byte value wins.
    EXPECT_EQ(platform::find_existing_case("a.Boo"), "A.BOO");
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST_F(FileSearchTest, SearchPathListTakesTheFirstDirectoryThatHoldsTheFile) {
    const std::string one = root + "/one";
    // The trailing separator must not be doubled in the result: the expected path is root +
    // "/two/BOTH.BOO".
    const std::string two = root + "\\two\\";  // "\" separators and a trailing one
    struct Case {
        std::string path_list;
        std::string name;
        std::optional<std::string> expected;
    };
    // An empty item between two semicolons is passed over. A directory part in the name is looked
    // up below each listed directory, also without regard to letter case.
    const Case cases[] = {
        {one + ";" + two, "BOTH.BOO", root + "/one/BOTH.BOO"},
        {two + ";" + one, "BOTH.BOO", root + "/two/BOTH.BOO"},
        {one + ";;" + two, "ONLY2.BOO", root + "/two/only2.boo"},
        {one + ";" + two, "qual\\INNER.BOO", root + "/two/QUAL/Inner.Boo"},
        {one + ";" + two, "SHELF.BOO", std::nullopt},  // only a directory has that name
        {one + ";" + two, "missing.BOO", std::nullopt},
        {"", "BOTH.BOO", std::nullopt},
        {one, "", std::nullopt},
        {one, root + "/TWO/only2.BOO", root + "/two/only2.boo"},  // absolute: taken as it is
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::search_path_list(c.path_list, c.name), c.expected)
            << c.path_list << " | " << c.name;
    }
}

TEST_F(FileSearchTest, SearchResultsAreFullPaths) {
    const std::string old_cwd = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(root.c_str()), 0);
    // "one" has no such file, so the second item is taken, and its "." and ".." steps are
    // resolved: "./two/../two" ends as root + "/two".
    EXPECT_EQ(platform::search_path_list("one;./two/../two", "ONLY2.BOO"), root + "/two/only2.boo");
    // The name is found from the current directory, yet comes back as a full path.
    EXPECT_EQ(platform::search_standard_order("BOOKS/VOL1.BOO"), root + "/Books/Vol1.BOO");
    ASSERT_EQ(chdir(old_cwd.c_str()), 0);
}

TEST_F(FileSearchTest, StandardOrderSearchesCurrentDirectoryThenPath) {
    const char* old = std::getenv("PATH");
    // Copied at once, as setenv may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    // PATH separates its directories with colons, unlike the semicolons of the path lists.
    setenv("PATH", (root + "/one:" + root + "/two").c_str(), 1);
    // Both directories hold the file and "one" stands first in PATH. The request in small letters
    // returns the spelling on disk.
    EXPECT_EQ(platform::search_standard_order("both.boo"), root + "/one/BOTH.BOO");
    EXPECT_EQ(platform::search_standard_order("only2.boo"), root + "/two/only2.boo");
    EXPECT_EQ(platform::search_standard_order("no-such-file.taviq"), std::nullopt);
    // A PATH that was not set before is left set to an empty value.
    setenv("PATH", saved.c_str(), 1);
}

}  // namespace
