// The bookshelf update: replaced header records, dropped groups, line ends,
// numbered backups, and failures that must leave the bookshelf as it was.
#include "bookshelf/bookshelf_update.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/messages.h"
#include "core/run_end.h"
#include "core/switches.h"
#include "support/test_support.h"

namespace {

using testsupport::file_exists;
using testsupport::read_file;
using testsupport::run_captured;
using testsupport::TempDir;
using testsupport::write_file;

constexpr const char* kDate = "12/31/26 23:59:58";
constexpr const char* kUpdated = "Bookshelf updated\n";

class BookshelfUpdateTest : public ::testing::Test {
   protected:
    void SetUp() override { testsupport::reset_run_state(); }
    void TearDown() override { testsupport::reset_run_state(); }

    testsupport::RunResult update(const std::string& shelf, int16_t remove_backup = 0,
                                  const std::string& lexis = "LEX", int32_t books = 3) {
        return run_captured(
            [&] { kvtUpdateBookshelf(shelf, "NEWIDX", books, remove_backup, lexis, kDate); });
    }

    std::set<std::string> files() const {
        std::set<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            out.insert(e.path().filename().string());
        }
        return out;
    }

    // Every file of the folder with its content.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> out;
        for (const std::string& f : files()) out[f] = read_file(dir.file(f));
        return out;
    }

    TempDir dir;
};

TEST_F(BookshelfUpdateTest, ReplacesHeaderRecordsAndDropsMarkedGroups) {
    const std::string long_line = "LONGKEY=" + std::string(600, 'x') + "\n";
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
        EXPECT_EQ(files(), std::set<std::string>{"SHELF.BKS"}) << c.what;
    }
}

TEST_F(BookshelfUpdateTest, KeepsNumberedBackups) {
    const std::string shelf = dir.file("SHELF.BKS");
    const std::string original = "BKIBOOKS=1\nSH 1\nBKNAME=A\n";
    write_file(shelf, original);
    write_file(dir.file("SHELF.BK0"), "older 0");
    write_file(dir.file("SHELF.BK1"), "older 1");

    ASSERT_EQ(update(shelf).rc, 0);
    EXPECT_EQ(read_file(dir.file("SHELF.BK2")), original);
    EXPECT_EQ(read_file(dir.file("SHELF.BK0")), "older 0");
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=3\nSH 1\nBKNAME=A\n");

    // Asked to drop the backup: the shelf still moves to the next free
    // name first, and that file is then removed.
    ASSERT_EQ(update(shelf, 1, "LEX", 5).rc, 0);
    EXPECT_EQ(files(), (std::set<std::string>{"SHELF.BKS", "SHELF.BK0", "SHELF.BK1", "SHELF.BK2"}));
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=5\nSH 1\nBKNAME=A\n");

    // Names written in another letter case and with "\" are found.
    const std::string other_case = dir.path() + "\\shelf.bks";
    ASSERT_EQ(update(other_case, 0, "LEX", 7).rc, 0);
    EXPECT_EQ(read_file(dir.file("SHELF.BK3")), "BKIBOOKS=5\nSH 1\nBKNAME=A\n");
    EXPECT_EQ(read_file(shelf), "BKIBOOKS=7\nSH 1\nBKNAME=A\n");
}

#ifndef _WIN32  // file permissions
TEST_F(BookshelfUpdateTest, KeepsTheBookshelfsPermissions) {
    const std::string shelf = dir.file("SHELF.BKS");
    write_file(shelf, "BKIBOOKS=1\nSH 1\n");
    ASSERT_EQ(chmod(shelf.c_str(), 0640), 0);
    ASSERT_EQ(update(shelf, 1).rc, 0);
    struct stat st;
    ASSERT_EQ(stat(shelf.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}
#endif

// Only a regular file is read as the bookshelf: a directory, a named pipe
// (whose open would wait for a writer) or a device (an endless source of
// zero bytes, reached through a link) fails at once like a missing file.
TEST_F(BookshelfUpdateTest, MissingOrSpecialBookshelfFails) {
    write_file(dir.file("plainfile"), "x");
    std::filesystem::create_directory(dir.file("folder.BKS"));
    testsupport::make_named_pipe(dir.file("fifo.BKS"));
    testsupport::make_device_link(dir.file("zero.BKS"), "/dev/zero");
    const std::set<std::string> present{"plainfile", "folder.BKS", "fifo.BKS", "zero.BKS"};
    for (const char* name : {"NONE.BKS", "nodir/SHELF.BKS", "plainfile/SHELF.BKS", "folder.BKS",
                             "fifo.BKS", "zero.BKS"}) {
        const auto r = update(dir.file(name));
        EXPECT_EQ(r.rc, 1) << name;
        EXPECT_EQ(r.out, "KVT0031: Unable to open BookShelf file\n") << name;
        EXPECT_EQ(files(), present) << name;
    }
}

#ifndef _WIN32
// Runs the update in a child process after `limit` has set up the failure
// to inject; returns the child's return code (77: the set-up failed) and
// what it printed.
struct ChildRun {
    int rc;
    std::string out;
};

ChildRun update_in_child(const std::string& shelf, const std::function<bool()>& limit) {
    TempDir out_dir;
    const std::string out_file = out_dir.file("out");
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || dup2(fd, 1) < 0) _exit(76);
        close(fd);
        if (!limit()) _exit(77);
        int rc = 0;
        try {
            kvtUpdateBookshelf(shelf, "NEWIDX", 3, 0, "LEX", kDate);
        } catch (const kvt::RunEnd& end) {
            rc = end.rc;
        }
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {-1, {}};
    return {WEXITSTATUS(status), read_file(out_file)};
}
#endif

// Every failed update prints its message, ends with return code 1 and leaves
// its folder as it found it: the bookshelf byte for byte, the backups, and
// no new file beside them.  Some failures are set up in a child process
// (`limit`): a folder that takes no new file, a process out of file
// handles, a disk that fills up while the new bookshelf is written.
TEST_F(BookshelfUpdateTest, FailedUpdatesLeaveTheFolderAsItWas) {
    const std::string shelf = dir.file("SHELF.BKS");
    const std::string typical = "BKIBOOKS=1\nSH 1\nBKNAME=A\n";
    const std::string large = typical + std::string(100000, 'z') + "\n";
    const auto ten_backups = [this] {
        for (char d = '0'; d <= '9'; ++d) write_file(dir.file(std::string("SHELF.BK") + d), "old");
    };
    const char* const kReadFail = "KVT0054: A read error occurred while updating the Bookshelf file\n";
    const char* const kNoSh =
        "KVT0049: Internal processing error 370, Did not get expected SH "
        "record..kvtUpdateBookshelf\n";
    [[maybe_unused]] const char* const kCannotCreate =
        "KVT0053: The updated Bookshelf file cannot be created or opened\n";
    const struct {
        const char* what;
        std::string content;
        const char* out;
        std::function<void()> prepare = nullptr;
        std::function<bool()> limit = nullptr;
    } cases[] = {
        {"empty bookshelf", "", kReadFail},
        {"header only", "BKSTITLE=T\nBKIBOOKS=2\n", kReadFail},
        {"header record the update does not take", "BKSTITLE=T\nCOMMENT=made by hand\nSH 1\n", kNoSh},
        {"group record before the first SH", "BKSTITLE=T\nBKQUAL=Q\nSH 1\n", kNoSh},
        {"ten backups present", typical,
         "KVT0056: The backup and original Bookshelf files are incorrectly named\n", ten_backups},
#ifndef _WIN32  // set up in a child process (fork), with user ids and resource limits
        {"unwritable folder (an unprivileged user in a read-only folder)", large, kCannotCreate,
         nullptr, [] { return setgid(65534) == 0 && setuid(65534) == 0; }},
        {"no file handle left for the new file", large, kCannotCreate, nullptr,
         [] {
             for (int fd = 3; fd < 1024; ++fd) close(fd);
             const struct rlimit limit = {4, 4};  // 0-2 and the bookshelf
             return setrlimit(RLIMIT_NOFILE, &limit) == 0;
         }},
        {"disk full (file size limit)", large,
         "KVT0055: A write error occurred while updating the Bookshelf file\n", nullptr,
         [] {
             signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
             const struct rlimit limit = {4096, 4096};
             return setrlimit(RLIMIT_FSIZE, &limit) == 0;
         }},
#endif
    };
#ifndef _WIN32
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
#endif
    for (const auto& c : cases) {
        for (const std::string& f : files()) std::filesystem::remove(dir.file(f));
        write_file(shelf, c.content);
#ifndef _WIN32
        ASSERT_EQ(chmod(shelf.c_str(), 0644), 0);
#endif
        if (c.prepare) c.prepare();
        const auto before = snapshot();
        int rc;
        std::string out;
#ifndef _WIN32
        if (c.limit) {
            const ChildRun r = update_in_child(shelf, c.limit);
            ASSERT_NE(r.rc, 77) << c.what << ": the failure could not be set up";
            rc = r.rc;
            out = r.out;
        } else
#endif
        {
            const auto r = update(shelf);
            rc = r.rc;
            out = r.out;
        }
        EXPECT_EQ(rc, 1) << c.what;
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
}

TEST_F(BookshelfUpdateTest, DebugKeepsTheNewFileOfAFailedUpdate) {
    const std::string shelf = dir.file("SHELF.BKS");
    const std::string content = "BKSTITLE=T\nCOMMENT=x\nSH 1\n";
    write_file(shelf, content);
    bki_debug = 1;
    const auto r = update(shelf);
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(read_file(shelf), content);
    std::set<std::string> left = files();
    left.erase("SHELF.BKS");
    ASSERT_EQ(left.size(), 1u);
    const std::string kept = *left.begin();
    EXPECT_EQ(kept.rfind("KVT", 0), 0u) << kept;
    EXPECT_EQ(read_file(dir.file(kept)), "BKSTITLE=T\n") << "the header written so far";
}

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
