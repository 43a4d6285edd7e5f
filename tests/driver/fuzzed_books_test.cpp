// The books the build fuzzer (tools/fuzz/) and the sweep of damaged
// books (damaged_books_test.cpp) found faults with, each built in the
// fuzzer's bookshelf beside a good book: every one must now end with a
// verified index of a book that the inspector reads whole, or with its
// numbered message, losing nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzzed_shelf.h"
#include "support/test_support.h"

namespace {

TEST(FuzzedBooks, EachBuildsOrEndsWithItsMessage) {
    const char* source = std::getenv("TAVIQ_SOURCE_DIR");
    ASSERT_NE(source, nullptr) << "TAVIQ_SOURCE_DIR names the source tree";
    std::vector<std::filesystem::path> books;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(source) / "tests/driver/fuzzed_books"))
        if (e.path().extension() == ".BOO") books.push_back(e.path());
    ASSERT_FALSE(books.empty());
    testsupport::TempDir dir;
    for (const auto& book : books) {
        const fuzzshelf::Verdict v = fuzzshelf::run_checked(dir.path(), testsupport::read_file(book.string()));
        EXPECT_EQ(v.broken, "") << book.filename() << "\n" << v.out;
        if (v.outcome == "built") {
            EXPECT_EQ(wholerun::bookdump_rc(book.string()), 0)
                << book.filename() << ": built, though bookdump cannot read it whole";
        }
        std::printf("%s: %s\n", book.filename().string().c_str(), v.outcome.c_str());
    }
}

}  // namespace
