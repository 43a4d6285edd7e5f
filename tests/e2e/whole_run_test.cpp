// A whole run as the user sees it: what it prints, the updated bookshelf
// and its backup, and the files it leaves (none but its results; with
// DEBUG its work files too).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "bookc/book_compiler.h"
#include "programs.h"
#include "shelf_model.h"
#include "support/test_support.h"

namespace {

using e2e::message;

// A progress message followed by a file name.
std::string message_with_name(unsigned id, const std::string& name) {
    return message(id) + " " + name;
}

std::string book(const std::string& docnum) {
    return ".date 09/08/26\n.time 07:06:05\nCDOCNUM=" + docnum + "\nCTITLE=Run " + docnum +
           "\n.topic\nST One\n A few words. More words.\nSI words\n";
}

const char kStamp[] = "09/08/26 07:06:05";

std::string header_date(const std::string& dir) {
    const e2e::ProgramRun dump = e2e::run_program(dir, "bkidump", {"--json", "SHELF.BKI"});
    EXPECT_EQ(dump.rc, 0) << dump.err;
    const nlohmann::json j = nlohmann::json::parse(dump.out);
    return j["header"]["curdate"].get<std::string>() + " " +
           j["header"]["curtime"].get<std::string>();
}

TEST(WholeRun, PrintsItsProgressUpdatesTheBookshelfAndKeepsABackup) {
    const testsupport::TempDir dir;
    for (const char* name : {"R1", "R2", "R3"})
        testsupport::write_file(dir.file(std::string(name) + ".BOO"),
                                bookc::compile_book(book(std::string("RUN-") + name)));
    // A header with a record in small letters and an empty line; a
    // group of a book that is not selected, one with a record of its own,
    // one marked for removal (whose book does not exist).
    const std::string groups = std::string("SH RUN-R1\nBKNAME=R1\nBKDATETIME=") + kStamp +
                               "\nBKFLAG=I\nBKNOTE=kept as it is\n" +
                               "SH RUN-R2\nBKNAME=R2\nBKDATETIME=" + kStamp + "\nBKFLAG=N\n" +
                               "SH RUN-R3\nBKNAME=R3\nBKDATETIME=" + kStamp + "\nBKFLAG=I\n" +
                               "SH GONE-4\nBKNAME=R4\nBKDATETIME=" + kStamp + "\nBKFLAG=X\n";
    const std::string kept = groups.substr(0, groups.find("SH GONE-4"));
    const std::string original =
        "BKSTITLE=Whole run\nBKSINDEX=OLDNAME\nBKSLEXIS=OLD\nBKIBOOKS=7\n"
        "bkidatetime=01/01/20 00:00:00\n\n" +
        groups;
    testsupport::write_file(dir.file("SHELF.BKS"), original);

    const e2e::ProgramRun first =
        e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI", "KVTLEXIS=ENGUS"});
    ASSERT_EQ(first.rc, 0) << first.out << first.err;
    EXPECT_EQ(first.err, "");
    const std::vector<std::string> progress = {
        message(2),
        message_with_name(4, "R1.BOO"),
        message_with_name(4, "R3.BOO"),
        message_with_name(5, "SHELF.BKI"),
        message(6),
        message(7),
    };
    std::vector<std::string> want = {message(10), message(11), message(1, "24000")};
    want.insert(want.end(), progress.begin(), progress.end());
    EXPECT_EQ(e2e::lines_of(first.out), want);

    // The run's date and time, the same in the bookshelf and in the index.
    const std::string shelf = testsupport::read_file(dir.file("SHELF.BKS"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        shelf, m, std::regex("BKIDATETIME=(\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)\n")))
        << shelf;
    const std::string date = m[1];
    EXPECT_EQ(header_date(dir.path()), date);
    EXPECT_EQ(shelf,
              "BKSTITLE=Whole run\nBKSINDEX=SHELF\nBKSLEXIS=ENGUS\nBKIBOOKS=2\nBKIDATETIME=" +
                  date + "\n\n" + kept);
    EXPECT_EQ(testsupport::read_file(dir.file("SHELF.BK0")), original);
    EXPECT_EQ(e2e::files_in(dir.path()),
              std::vector<std::string>(
                  {"R1.BOO", "R2.BOO", "R3.BOO", "SHELF.BK0", "SHELF.BKI", "SHELF.BKS"}));
    const e2e::ProgramRun verified =
        e2e::run_program(dir.path(), "bkidump", {"--verify", "SHELF.BKI"});
    EXPECT_EQ(verified.rc, 0) << verified.out;

    // A second run over the updated bookshelf: it announces the books of
    // the index it replaces; no lexis name this time, and no backup kept.
    const e2e::ProgramRun second = e2e::run_program(
        dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI", "TESTBKI", "KVTBKSBACKUP=no"});
    ASSERT_EQ(second.rc, 0) << second.out << second.err;
    want = {message(10), message(11), message(1, "24000"), message(8, "2")};
    want.insert(want.end(), progress.begin(), progress.end());
    EXPECT_EQ(e2e::lines_of(second.out), want);
    const std::string again = testsupport::read_file(dir.file("SHELF.BKS"));
    ASSERT_TRUE(std::regex_search(
        again, m, std::regex("BKIDATETIME=(\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d)\n")));
    EXPECT_EQ(again, "BKSTITLE=Whole run\nBKSINDEX=SHELF\nBKSLEXIS=\nBKIBOOKS=2\nBKIDATETIME=" +
                         std::string(m[1]) + "\n\n" + kept);
    // With TESTBKI the index carries no date; the bookshelf carries the real one.
    EXPECT_EQ(header_date(dir.path()), "00/00/00 00:00:00");
    EXPECT_EQ(testsupport::read_file(dir.file("SHELF.BK0")), original);
    EXPECT_EQ(e2e::files_in(dir.path()),
              std::vector<std::string>(
                  {"R1.BOO", "R2.BOO", "R3.BOO", "SHELF.BK0", "SHELF.BKI", "SHELF.BKS"}));
}

// The work files a build writes in the work directory: removed at the
// end, all of them kept with DEBUG; DEBUG does not change the index.
TEST(WholeRun, DebugKeepsTheWorkFiles) {
    const e2e::Shelf shelf = e2e::generated_shelf(11);
    std::string indexes[2];
    for (const bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "DEBUG" : "no DEBUG");
        const testsupport::TempDir dir;
        e2e::write_shelf(dir.path(), shelf);
        std::filesystem::create_directory(dir.file("work"));
        const std::vector<std::string> books = e2e::files_in(dir.path());
        std::vector<std::string> args = {"SHELF.BKS", "SHELF.BKI", "TESTBKI", "KVTWORK=work"};
        if (debug) args.push_back("DEBUG");
        const e2e::ProgramRun run = e2e::run_program(dir.path(), "Taviq32", args);
        ASSERT_EQ(run.rc, 0) << run.out << run.err;
        indexes[debug] = testsupport::read_file(dir.file("SHELF.BKI"));

        std::vector<std::string> left = books;
        for (const char* f : {"SHELF.BK0", "SHELF.BKI"}) left.push_back(f);
        std::sort(left.begin(), left.end());
        EXPECT_EQ(e2e::files_in(dir.path()), left);

        const std::vector<std::string> work = e2e::files_in(dir.file("work"));
        if (!debug) {
            EXPECT_EQ(work, std::vector<std::string>());
            continue;
        }
        for (const char* f :
             {"EXJTMP00.CAT", "EXJTMP00.XRF", "EXJTMP.LFV", "EXJTMP.TXT", "EXJTMP.DOC"})
            EXPECT_NE(std::find(work.begin(), work.end(), f), work.end()) << f;
        for (const std::string& f : work) EXPECT_EQ(f.rfind("EXJTMP", 0), 0u) << f;
        // The trace names the files of the run; the progress messages
        // still come in their order among the trace lines.
        const std::vector<std::string> lines = e2e::lines_of(run.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "EXJMAIN: BKI out file is: SHELF.BKI"),
                  lines.end());
        std::vector<std::string> progress, want = {message(2)};
        for (const std::string& l : lines)
            if (l == message(2) || l == message(6) || l == message(7) ||
                l.rfind(message(4) + " ", 0) == 0 || l.rfind(message(5) + " ", 0) == 0)
                progress.push_back(l);
        for (const e2e::ShelfBook& b : shelf.books)
            if (b.flag == "I") want.push_back(message_with_name(4, b.name + ".BOO"));
        for (const std::string& l : {message_with_name(5, "SHELF.BKI"), message(6), message(7)})
            want.push_back(l);
        EXPECT_EQ(progress, want);
    }
    EXPECT_TRUE(indexes[0] == indexes[1]) << "DEBUG changed the index";
}

// The eleventh run: with SHELF.BK0 to SHELF.BK9 all taken a run that keeps
// a backup ends with message 56 before it reads any book; one without a
// backup needs no backup name and goes through, leaving the ten as they
// were and no other file.
TEST(WholeRun, TenBackupsStopOnlyARunThatKeepsOne) {
    const testsupport::TempDir dir;
    testsupport::write_file(dir.file("R1.BOO"), bookc::compile_book(book("RUN-R1")));
    const std::string shelf = std::string("BKSTITLE=Ten backups\nBKSINDEX=SHELF\nBKSLEXIS=\n"
                                          "BKIBOOKS=0\nBKIDATETIME=01/01/26 00:00:00\n"
                                          "SH RUN-R1\nBKNAME=R1\nBKDATETIME=") +
                              kStamp + "\nBKFLAG=I\n";
    testsupport::write_file(dir.file("SHELF.BKS"), shelf);
    testsupport::write_file(dir.file("SHELF.BKI"), "an earlier index");
    for (char d = '0'; d <= '9'; ++d)
        testsupport::write_file(dir.file(std::string("SHELF.BK") + d), std::string("backup ") + d);
    const std::vector<std::string> files = e2e::files_in(dir.path());

    const e2e::ProgramRun kept = e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI"});
    EXPECT_EQ(kept.rc, 1);
    EXPECT_EQ(e2e::lines_of(kept.out),
              (std::vector<std::string>{message(10), message(11), message(1, "24000"),
                                        message(56)}));
    EXPECT_EQ(kept.err,
              "Taviq32: SHELF.BKS: its backup names SHELF.BK0 to SHELF.BK9 are all taken (remove "
              "one, or give KVTBKSBACKUP=NO)\n");
    EXPECT_EQ(e2e::files_in(dir.path()), files);
    EXPECT_EQ(testsupport::read_file(dir.file("SHELF.BKS")), shelf);
    EXPECT_EQ(testsupport::read_file(dir.file("SHELF.BKI")), "an earlier index");

    const e2e::ProgramRun none =
        e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI", "KVTBKSBACKUP=NO"});
    ASSERT_EQ(none.rc, 0) << none.out << none.err;
    EXPECT_EQ(none.err, "");
    EXPECT_EQ(e2e::lines_of(none.out).back(), message(7));
    EXPECT_EQ(e2e::files_in(dir.path()), files);
    for (char d = '0'; d <= '9'; ++d)
        EXPECT_EQ(testsupport::read_file(dir.file(std::string("SHELF.BK") + d)),
                  std::string("backup ") + d);
    EXPECT_NE(testsupport::read_file(dir.file("SHELF.BKS")).find("BKIBOOKS=1\nBKIDATETIME="),
              std::string::npos);
    const e2e::ProgramRun verified = e2e::run_program(dir.path(), "bkidump", {"--verify", "SHELF.BKI"});
    EXPECT_EQ(verified.rc, 0) << verified.out;
}

// An argument the run cannot place is ignored as ever, and said so on
// standard error; what the run does and prints is as without it.
TEST(WholeRun, AMisspeltKeywordIsIgnoredAndSaid) {
    const testsupport::TempDir dir;
    testsupport::write_file(dir.file("R1.BOO"), bookc::compile_book(book("RUN-R1")));
    testsupport::write_file(dir.file("SHELF.BKS"),
                            std::string("BKSTITLE=Typo\nBKSINDEX=SHELF\nBKSLEXIS=\nBKIBOOKS=0\n"
                                        "SH RUN-R1\nBKNAME=R1\nBKDATETIME=") +
                                kStamp + "\nBKFLAG=I\n");
    const e2e::ProgramRun r =
        e2e::run_program(dir.path(), "Taviq32", {"SHELF.BKS", "SHELF.BKI", "KVTPAHT=books"});
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(r.err,
              "Taviq32: KVTPAHT=books: ignored (neither a keyword nor the bookshelf or index name)\n");
    EXPECT_EQ(e2e::lines_of(r.out).back(), message(7));
}

}  // namespace
