// Finding files along path lists and the standard order (Windows): the
// system's search, directories tried in turn, names in any letter case and
// with "/" or "\" separators, directories that bear the name passed over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_search.h"
#include "platform/message_library.h"
#include "support/test_support.h"

namespace {

using testsupport::comparable_path;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

// Runs the list search and the standard-order search against a small directory tree, with names in
// varying letter case and with either separator. Windows ignores letter case, so the tests do not
// compare spellings: they identify a found file by its content, or compare paths after
// comparable_path. The tree puts directories named like books in "one" to show that the search
// passes them over. Tests that change the current directory or PATH restore them for the whole
// process.
class FileSearchTest : public ::testing::Test {
   protected:
    void SetUp() override {
        root = dir.path();
        // Parents come before their children, because create_directory makes only the last
        // component of a path.
        for (const char* d : {"one", "two", "two\\QUAL", "one\\SHELF.BOO", "one\\FOLDER.BOO"}) {
            std::filesystem::create_directory(root + "\\" + d);
        }
        // Each file has its own content, so reading the result tells which one was found.
        write_file(root + "\\one\\BOTH.BOO", "1");
        write_file(root + "\\two\\BOTH.BOO", "2");
        write_file(root + "\\two\\only2.boo", "only2");
        // "one" holds a directory of this name, so only a search that goes on past it can find the
        // file.
        write_file(root + "\\two\\SHELF.BOO", "shelf");
        write_file(root + "\\two\\QUAL\\Inner.Boo", "inner");
    }
    TempDir dir;
    std::string root;
};

TEST_F(FileSearchTest, SearchPathListTakesTheFirstDirectoryThatHoldsTheFile) {
    const std::string one = root + "\\one";
    // The mixed separators and the trailing one must not hinder the search.
    const std::string two = root + "/two/";  // "/" separators and a trailing one
    struct Case {
        std::string path_list;
        std::string name;
        std::optional<std::string> found;  // the file found, by its content
    };
    // The two lists name the same directories in opposite order, so "BOTH.BOO" gives "1" and then
    // "2". An empty item, as in ";;", is passed over.
    const Case cases[] = {
        {one + ";" + two, "BOTH.BOO", "1"},
        {two + ";" + one, "both.boo", "2"},
        {one + ";;" + two, "ONLY2.BOO", "only2"},
        {one + ";" + two, "qual\\INNER.BOO", "inner"},
        {one + ";" + two, "Qual/inner.boo", "inner"},
        {one + ";" + two, "SHELF.BOO", "shelf"},        // a directory in "one" is passed over
        {one + ";" + two, "FOLDER.BOO", std::nullopt},  // only a directory has that name
        {one + ";" + two, "missing.BOO", std::nullopt},
        {"", "BOTH.BOO", std::nullopt},
        {one, "", std::nullopt},
        {one, root + "\\TWO\\only2.BOO", "only2"},  // a full name: taken as it is
    };
    for (const Case& c : cases) {
        const std::optional<std::string> found = platform::search_path_list(c.path_list, c.name);
        // Fatal on purpose: once both sides agree, the expected content can be read whenever a
        // file was found.
        ASSERT_EQ(found.has_value(), c.found.has_value()) << c.path_list << " | " << c.name;
        if (found) {
            EXPECT_EQ(read_file(*found), *c.found) << *found;
        }
    }
}

TEST_F(FileSearchTest, SearchResultsAreFullPaths) {
    const std::filesystem::path old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(root);
    // The file is only in "two", and the path with ".." must come back as the plain full path.
    const auto found = platform::search_path_list("one;.\\two\\..\\two", "ONLY2.BOO");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(comparable_path(*found), comparable_path(root + "\\two\\only2.boo"));
    // This relative name, written with "/", is found from the current directory.
    const auto here = platform::search_standard_order("two/QUAL/INNER.BOO");
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(comparable_path(*here), comparable_path(root + "\\two\\QUAL\\Inner.Boo"));
    // Windows does not remove a directory that is a process's current one, so this must happen
    // before dir is cleaned up.
    std::filesystem::current_path(old_cwd);
}

// The standard order: the program's directory, the current one, then the
// directories of PATH.
TEST_F(FileSearchTest, StandardOrderSearchesProgramDirectoryAndPath) {
    // Asked for before PATH is changed; the result must be the KVT.DLL beside the program,
    // whatever the letter case of the request.
    const auto library = platform::search_standard_order("kvt.dll");
    ASSERT_TRUE(library.has_value());
    EXPECT_EQ(comparable_path(*library),
              comparable_path(platform::program_directory() + "\\KVT.DLL"));

    const char* old = std::getenv("PATH");
    // Copied because changing the environment may invalidate the pointer from getenv.
    const std::string saved = old ? old : "";
    // "two" comes first here, so "both.boo" must give the content "2".
    testsupport::set_env("PATH", (root + "\\two;" + root + "\\one").c_str());
    // All searches finish and PATH is restored before the first assertion on them, so a failure
    // cannot leave the altered PATH behind.
    const auto both = platform::search_standard_order("both.boo");
    const auto only2 = platform::search_standard_order("ONLY2.BOO");
    const auto none = platform::search_standard_order("no-such-file.taviq");
    // Only a directory bears this name, and it lies in "one", which PATH includes.
    const auto folder = platform::search_standard_order("FOLDER.BOO");
    testsupport::set_env("PATH", saved.c_str());
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(read_file(*both), "2");
    ASSERT_TRUE(only2.has_value());
    EXPECT_EQ(read_file(*only2), "only2");
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(folder, std::nullopt);
}

TEST(FileNames, SeparatorsAreMadeBackslashes) {
    // The letter case is left as written; only the separators change.
    EXPECT_EQ(platform::find_existing_case("Books/Vol1.BOO"), "Books\\Vol1.BOO");
    EXPECT_EQ(platform::find_existing_case("a\\b/c"), "a\\b\\c");
    EXPECT_EQ(platform::find_existing_case(""), "");
}

}  // namespace
