// The bookshelf update: replaced header records, dropped groups, line ends,
// numbered backups, and failures that must leave the bookshelf as it was.
#include "driver/bookshelf_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "core/messages.h"
#include "core/run_end.h"
#include "support/test_support.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_captured;
using testsupport::TempDir;
using testsupport::write_file;

// A fixed date handed to the update, so that the rewritten BKIDATETIME= record can be compared
// exactly.
constexpr const char* kDate = "12/31/26 23:59:58";
constexpr const char* kUpdated = "Bookshelf updated\n";

// Each test gets a new fixture and with it a new folder. Tests write a bookshelf there, run the
// update through the helper, then compare the printed line, the file's bytes and the names left in
// the folder.
class BookshelfUpdateTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }

    // The index name is fixed as NEWIDX, and books becomes the BKIBOOKS= value. With remove_backup
    // at 0 the old bookshelf stays as a numbered backup; 1 has it removed after the update.
    testsupport::RunResult update(const std::string& shelf, int16_t remove_backup = 0,
                                  const std::string& lexis = "LEX", int32_t books = 3) {
        return run_captured(
            [&] { kvtUpdateBookshelf(shelf, "NEWIDX", books, remove_backup, lexis, kDate); });
    }

    // Lists bare names in a set, since a directory iterator gives no fixed order.
    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            out.insert(e.path().filename().string());
        }
        return out;
    }

    // After a failure: the folder holds `expected` and, when the new file
    // had been created, that file too (a failed update leaves it behind,
    // never anything else).  The left file is removed for the next case.
    void expect_files_after_failure(const std::set<std::string>& expected, bool temp_left,
                                    const char* what) {
        std::set<std::string> extra;
        for (const std::string& f : files()) {
            if (!expected.count(f)) extra.insert(f);
        }
        // One extra file is allowed if the failure came after the new file was created, and none
        // otherwise.
        EXPECT_EQ(extra.size(), temp_left ? 1u : 0u) << what;
        for (const std::string& f : extra) {
            // The full name of the new file is not known in advance, so the check rests on its
            // "KVT" prefix.
            EXPECT_EQ(f.rfind("KVT", 0), 0u) << what << ": " << f;
            std::filesystem::remove(dir.file(f));
        }
        for (const std::string& f : expected) EXPECT_TRUE(file_exists(dir.file(f))) << what << f;
    }

    TempDir dir;
};

TEST_F(BookshelfUpdateTest, ReplacesHeaderRecordsAndDropsMarkedGroups) {
    // A record of 608 characters plus its line end, placed in a group that is kept, must be copied
    // whole.
    const std::string long_line = "LONGKEY=" + std::string(600, 'x') + "\n";
    // Header records are matched in any letter case and rewritten in place with an upper-case key:
    // "bkibooks=12" becomes "BKIBOOKS=3". A group is dropped if its BKFLAG value starts with X in
    // either case, so X and xyz drop it while I, N and IX do not. The flag may come after other
    // records, as in SH 2, and those must vanish as well. Remaining groups keep their numbers.
    const struct {
        const char* what;
        std::string before;
        std::string after;
        std::string lexis;
    } cases[] = {
        {"typical shelf",
         "BKSTITLE=Title\n"
         "bkibooks=12\n"
         "BKIDATETIME=01/01/01 00:00:00\n"
         "\n"
         "BksIndex=OLDIDX\n"
         "BKSLEXIS=OLDLEX\n"
         "BKSDEFQUAL=Q\n"
         "SH 1\nBKNAME=A\nBKDATETIME=d\nBKFLAG=I\n"
         "SH 2\nBKNAME=B\nBKFLAG=X\n"
         "SH 3\nBKNAME=C\nBKFLAG=N\n" +
             long_line +
             "SH 4\nbkflag=xyz\nBKNAME=D\n"
             "sh 5\nBKNAME=E\nBKFLAG=IX\n",
         "BKSTITLE=Title\n"
         "BKIBOOKS=3\n"
         "BKIDATETIME=12/31/26 23:59:58\n"
         "\n"
         "BKSINDEX=NEWIDX\n"
         "BKSLEXIS=LEX\n"
         "BKSDEFQUAL=Q\n"
         "SH 1\nBKNAME=A\nBKDATETIME=d\nBKFLAG=I\n"
         "SH 3\nBKNAME=C\nBKFLAG=N\n" +
             long_line + "sh 5\nBKNAME=E\nBKFLAG=IX\n",
         "LEX"},
        {"CR LF line ends, missing records not added, empty lexis",
         "BKSTITLE=T\r\nBKIBOOKS=1\r\n\r\nBKSLEXIS=OLD\r\nSH 1\r\nBKFLAG=X\r\nSH 2\r\nBKNAME=B\r\n",
         "BKSTITLE=T\r\nBKIBOOKS=3\r\n\r\nBKSLEXIS=\r\nSH 2\r\nBKNAME=B\r\n", ""},
        {"last line without a line end", "BKSINDEX=X\nSH 1\nBKNAME=A",
         "BKSINDEX=NEWIDX\nSH 1\nBKNAME=A", "LEX"},
        {"every group dropped", "BKSINDEX=X\nSH 1\nBKFLAG=X\n", "BKSINDEX=NEWIDX\n", "LEX"},
    };
    for (const auto& c : cases) {
        const std::string shelf = dir.file("SHELF.BKS");
        write_file(shelf, c.before);
        const auto r = update(shelf, 1, c.lexis);
        EXPECT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.out, kUpdated) << c.what;
        EXPECT_EQ(read_file(shelf), c.after) << c.what;
        // The backup was to be removed, so neither it nor the temporary new file may remain.
        EXPECT_EQ(files(), std::set<std::string>{"SHELF.BKS"}) << c.what;
    }
}

TEST_F(BookshelfUpdateTest, KeepsNumberedBackups) {
    const std::string shelf = dir.file("SHELF.BKS");
    const std::string original = "BKIBOOKS=1\nSH 1\nBKNAME=A\n";
    write_file(shelf, original);
    write_file(dir.file("SHELF.BK0"), "older 0");
    write_file(dir.file("SHELF.BK1"), "older 1");

    // BK0 and BK1 are taken, so the old bookshelf must become BK2 and the two older files keep
    // their content.
    ASSERT_EQ(update(shelf).rc, 0);
    EXPECT_EQ(read_file(dir.file("SHELF.BK2")), original);
    EXPECT_EQ(read_file(dir.file("SHELF.BK0")), "older 0");
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=3\nSH 1\nBKNAME=A\n");

    // Asked to drop the backup: the shelf still moves to the next free
    // name first, and that file is then removed.
    ASSERT_EQ(update(shelf, 1, "LEX", 5).rc, 0);
    // BK3 was the next free name for this run and is gone again, while BK2 from the run before is
    // kept.
    EXPECT_EQ(files(), (std::set<std::string>{"SHELF.BKS", "SHELF.BK0", "SHELF.BK1", "SHELF.BK2"}));
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=5\nSH 1\nBKNAME=A\n");

    // Names written in another letter case and with "\" are found.
    const std::string other_case = dir.path() + "\\shelf.bks";
    // The path ends in "\shelf.bks" but must reach SHELF.BKS. BK3 is free again after the previous
    // run, so this backup takes it.
    ASSERT_EQ(update(other_case, 0, "LEX", 7).rc, 0);
    EXPECT_EQ(read_file(dir.file("SHELF.BK3")), "BKIBOOKS=5\nSH 1\nBKNAME=A\n");
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=7\nSH 1\nBKNAME=A\n");
}

TEST_F(BookshelfUpdateTest, KeepsTheBookshelfsPermissions) {
    const std::string shelf = dir.file("SHELF.BKS");
    write_file(shelf, "BKIBOOKS=1\nSH 1\n");
    ASSERT_EQ(chmod(shelf.c_str(), 0640), 0);
    ASSERT_EQ(update(shelf, 1).rc, 0);
    struct stat st;
    ASSERT_EQ(stat(shelf.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permission bits to compare
    // with 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each failure prints its message, ends with return code 1, and leaves the
// bookshelf byte for byte as it was; only the new file stays beside it.
TEST_F(BookshelfUpdateTest, FailuresLeaveTheBookshelfUnchanged) {
    // The update needs an SH record to end the header. Without one it reaches the end of the file
    // and reports a read error. A record that is not a header record, here BKQUAL=, gives internal
    // error 370 if it comes before the first SH.
    const struct {
        const char* what;
        std::string content;
        const char* out;
    } cases[] = {
        {"empty bookshelf", "",
         "KVT0054: A read error occurred while updating the Bookshelf file\n"},
        {"header up to the end", "BKSTITLE=T\nBKIBOOKS=2\n",
         "KVT0054: A read error occurred while updating the Bookshelf file\n"},
        {"record before the first SH", "BKSTITLE=T\nBKQUAL=Q\nSH 1\n",
         "KVT0049: Internal processing error 370, Did not get expected SH "
         "record..kvtUpdateBookshelf\n"},
    };
    for (const auto& c : cases) {
        const std::string shelf = dir.file("SHELF.BKS");
        write_file(shelf, c.content);
        const auto r = update(shelf);
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(read_file(shelf), c.content) << c.what;
        // This also deletes the leftover new file, so the next case starts with the bookshelf
        // alone.
        expect_files_after_failure({"SHELF.BKS"}, true, c.what);
    }
}

TEST_F(BookshelfUpdateTest, MissingBookshelfOrDirectoryFails) {
    // An ordinary file used as a folder name in one case below, so that the path cannot be
    // resolved.
    write_file(dir.file("plainfile"), "x");
    // A folder whose name looks like a bookshelf must be refused with the same message as a
    // missing file.
    std::filesystem::create_directory(dir.file("folder.BKS"));
    const struct {
        std::string shelf;
        const char* out;
    } cases[] = {
        {dir.file("NONE.BKS"), "KVT0031: Unable to open BookShelf file\n"},
        {dir.file("nodir/SHELF.BKS"), "KVT0031: Unable to open BookShelf file\n"},
        {dir.file("plainfile/SHELF.BKS"), "KVT0031: Unable to open BookShelf file\n"},
        {dir.file("folder.BKS"), "KVT0031: Unable to open BookShelf file\n"},
    };
    for (const auto& c : cases) {
        const auto r = update(c.shelf);
        EXPECT_EQ(r.rc, 1) << c.shelf;
        EXPECT_EQ(r.out, c.out) << c.shelf;
        // The bookshelf fails to open before a new file exists, so the folder must hold just the
        // two entries made above.
        EXPECT_EQ(files(), (std::set<std::string>{"plainfile", "folder.BKS"})) << c.shelf;
    }
}

// A backup name ends in one digit, 0 to 9. With all ten taken there is no name to move the
// bookshelf to, so the update fails, leaves the new file behind and must not overwrite an old
// backup.
TEST_F(BookshelfUpdateTest, TenBackupsAreTheLimit) {
    const std::string shelf = dir.file("SHELF.BKS");
    const std::string original = "BKIBOOKS=1\nSH 1\nBKNAME=A\n";
    write_file(shelf, original);
    std::set<std::string> before{"SHELF.BKS"};
    for (char d = '0'; d <= '9'; ++d) {
        write_file(dir.file(std::string("SHELF.BK") + d), "old");
        before.insert(std::string("SHELF.BK") + d);
    }
    const auto r = update(shelf);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.out, "KVT0056: The backup and original Bookshelf files are incorrectly named\n");
    EXPECT_EQ(read_file(shelf), original);
    expect_files_after_failure(before, true, "ten backups");
    for (char d = '0'; d <= '9'; ++d) {
        EXPECT_EQ(read_file(dir.file(std::string("SHELF.BK") + d)), "old");
    }
}

// Runs the update in a child process after `limit` has set up the failure
// to inject; returns the child's return code (77: the set-up failed) and
// what it printed.
struct ChildRun {
    // The child's exit code, or -1 if the fork or wait failed or a signal ended the child.
    int rc;
    std::string out;
};

// The limits set here, such as a dropped user id, cannot be undone in the same process, so they
// are confined to a child.
ChildRun update_in_child(const std::string& shelf, const std::function<bool()>& limit) {
    // The output goes to a folder of its own, so it does not show up in the listing of the
    // bookshelf's folder.
    TempDir out_dir;
    const std::string out_file = out_dir.file("out");
    // Text still buffered at the fork would be copied into the child and printed a second time.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        // Standard output is redirected before the limit is applied, because afterwards the child
        // may have no right or no handle left to open the file.
        const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(76);
        close(fd);
        if (!limit()) _exit(77);
        int rc = 0;
        try {
            // A normal return leaves rc at 0. A failing update ends by throwing RunEnd, whose code
            // becomes the exit code.
            kvtUpdateBookshelf(shelf, "NEWIDX", 3, 0, "LEX", kDate);
        } catch (const kvt::RunEnd& end) {
            rc = end.rc;
        }
        // _exit does not flush stdio buffers, so the message would be lost without this. _exit
        // itself is used so that the child does not run the destructors and exit handlers it
        // shares with the test program.
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, {}};
    return {WEXITSTATUS(status), read_file(out_file)};
}

// A folder that takes no new file, a process out of file handles, a disk
// that fills up while the new bookshelf is written: the bookshelf stays as
// it was.
TEST_F(BookshelfUpdateTest, InjectedFailuresLeaveTheBookshelfUnchanged) {
    const std::string shelf = dir.file("SHELF.BKS");
    // The long line takes the new file far past the 4096 bytes allowed in the disk full case.
    const std::string original = "BKIBOOKS=1\nSH 1\nBKNAME=A\n" + std::string(100000, 'z') + "\n";
    const struct {
        const char* what;
        std::function<bool()> limit;
        const char* out;
        bool temp_left;
    } cases[] = {
        {"unwritable folder (an unprivileged user in a read-only folder)",
         [] { return setgid(65534) == 0 && setuid(65534) == 0; },
         "KVT0053: The updated Bookshelf file cannot be created or opened\n", false},
        {"no file handle left for the new file",
         [] {
             // Closes handles inherited from the test program, so that the bookshelf gets number 3
             // and uses up the last one.
             for (int fd = 3; fd < 1024; ++fd) close(fd);
             // The limit is one above the highest number allowed: 4 permits handles 0 to 3.
             const struct rlimit limit = {4, 4};  // 0-2 and the bookshelf
             return setrlimit(RLIMIT_NOFILE, &limit) == 0;
         },
         "KVT0053: The updated Bookshelf file cannot be created or opened\n", false},
        {"disk full (file size limit)",
         [] {
             // By default this signal ends the process, and the parent would then see -1 in place
             // of the return code.
             signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
             // The limit applies to each file, so the short message still fits in the redirected
             // output.
             const struct rlimit limit = {4096, 4096};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         },
         "KVT0055: A write error occurred while updating the Bookshelf file\n", true},
    };
    // Others may enter and list the folder but not create files in it, which the first case relies
    // on after changing user. The bookshelf itself is made readable below, so that the failure
    // comes from creating the new file and not from opening the old one.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    for (const auto& c : cases) {
        write_file(shelf, original);
        ASSERT_EQ(chmod(shelf.c_str(), 0644), 0);
        const ChildRun r = update_in_child(shelf, c.limit);
        // Changing to another user needs privileges, for example. A set-up that fails stops the
        // test here and is not mistaken for a wrong result of the update.
        ASSERT_NE(r.rc, 77) << c.what << ": the failure could not be set up";
        EXPECT_EQ(r.rc, 1) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(read_file(shelf), original) << c.what;
        expect_files_after_failure({"SHELF.BKS"}, c.temp_left, c.what);
    }
}

// The update itself succeeds, but its closing message cannot be found. That must give return code
// 2 and an empty line, with the bookshelf already rewritten: BKIBOOKS= goes from 1 to 3.
TEST_F(BookshelfUpdateTest, MissingMessageGivesReturnCodeTwoAfterTheUpdate) {
    const std::string shelf = dir.file("SHELF.BKS");
    write_file(shelf, "BKIBOOKS=1\nSH 1\n");
    msg_use_library("NO-SUCH-KVT.DLL");
    msg_reset();
    const auto r = update(shelf, 1);
    EXPECT_EQ(r.rc, 2);
    EXPECT_EQ(r.out, "\n");
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=3\nSH 1\n");
}

}  // namespace
