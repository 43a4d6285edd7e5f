// A book edited after it was indexed, as a user edits one: the source is
// changed and compiled again by bookc, without .date or .time.  The new
// book gets a stamp of its own (the time its source was written), so the
// next build ends with message 63 naming it, and taviq-search, still on the
// old index, reports the book as changed instead of showing sentences that
// are no longer there.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "programs.h"
#include "support/test_support.h"

namespace {

using e2e::message;

// Writes the source `text` into `path`, written at the moment `t`; the
// stamp bookc gives its book (local time).
std::string write_source(const std::string& path, const std::string& text, std::time_t t) {
    testsupport::write_file(path, text);
    std::filesystem::last_write_time(
        path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)));
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%y %H:%M:%S", std::localtime(&t));
    return stamp;
}

std::string shelf(const std::string& stamp) {
    return "BKSTITLE=Edited\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=0\n"
           "BKIDATETIME=01/01/26 00:00:00\nSH ED-1\nBKNAME=EDITED\nBKDATETIME=" +
           stamp + "\nBKFLAG=I\n";
}

TEST(EditedBook, ANewStampEndsTheNextBuildAndTheSearchReportsTheBook) {
    testsupport::unset_env("SOURCE_DATE_EPOCH");
    const testsupport::TempDir dir;
    const std::string head = "CDOCNUM=ED-1\nCTITLE=Edited\n.topic\n";
    const std::string first =
        write_source(dir.file("edited.txt"), head + " Bees make honey in summer.\n", 1767268800);
    ASSERT_EQ(e2e::run_program(dir.path(), "bookc", {"edited.txt", "EDITED.BOO"}).rc, 0);
    testsupport::write_file(dir.file("SHELF.BKS"), shelf(first));
    const e2e::ProgramRun built =
        e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI"});
    ASSERT_EQ(built.rc, 0) << built.out << built.err;
    const e2e::ProgramRun found =
        e2e::run_program(dir.path(), "taviq-search", {"SHELF.BKI", "honey"});
    ASSERT_EQ(found.rc, 0) << found.out << found.err;
    EXPECT_NE(found.out.find("[honey]"), std::string::npos) << found.out;

    // Edited an hour later and compiled again.
    const std::string second =
        write_source(dir.file("edited.txt"), head + " Wasps make paper in autumn.\n", 1767272400);
    ASSERT_NE(second, first);
    ASSERT_EQ(e2e::run_program(dir.path(), "bookc", {"edited.txt", "EDITED.BOO"}).rc, 0);

    const e2e::ProgramRun search =
        e2e::run_program(dir.path(), "taviq-search", {"SHELF.BKI", "honey"});
    EXPECT_EQ(search.rc, 3) << search.out;  // an incomplete answer
    EXPECT_EQ(search.out, "");
    EXPECT_NE(search.err.find("EDITED.BOO"), std::string::npos) << search.err;
    EXPECT_NE(search.err.find("its date and time " + second +
                              " are not those it was indexed with (" + first + ")"),
              std::string::npos)
        << search.err;

    const std::string bookshelf = testsupport::read_file(dir.file("SHELF.BKS"));
    const std::string index = testsupport::read_file(dir.file("SHELF.BKI"));
    const e2e::ProgramRun again =
        e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI"});
    EXPECT_EQ(again.rc, 1);
    const std::vector<std::string> lines = e2e::lines_of(again.out);
    ASSERT_FALSE(lines.empty());
    const std::string m63 = message(63, "");
    const std::string before_name = m63.substr(0, m63.find(" does not")),
                      after_name = m63.substr(m63.find(" does not"));
    EXPECT_EQ(lines.back().rfind(before_name, 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("EDITED.BOO" + after_name), std::string::npos) << lines.back();
    EXPECT_EQ(again.err.rfind("Taviq32: ", 0), 0u) << again.err;
    EXPECT_NE(again.err.find("EDITED.BOO: book does not match its bookshelf entry (error 21: "),
              std::string::npos)
        << again.err;
    EXPECT_TRUE(testsupport::read_file(dir.file("SHELF.BKS")) == bookshelf);
    EXPECT_TRUE(testsupport::read_file(dir.file("SHELF.BKI")) == index);
}

}  // namespace
