// Run locks: one holder at a time, given up with the lock file gone, never
// blocked by a lock file that nobody holds, and (POSIX) given up by the
// system when the holder is killed.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "support/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using platform::FileLock;
using Outcome = FileLock::Outcome;
using testsupport::TempDir;

TEST(FileLock, OneHolderAtATimeAndNoFileLeft) {
    TempDir dir;
    const std::string name = dir.file("SHELF.BKS.LCK");
    {
        FileLock first, second;
        ASSERT_EQ(first.take(name), Outcome::taken);
        EXPECT_TRUE(first.held());
        EXPECT_TRUE(testsupport::file_exists(name));
        EXPECT_EQ(second.take(name), Outcome::busy);
        EXPECT_FALSE(second.held());
        first.release();
        EXPECT_FALSE(testsupport::file_exists(name));
        ASSERT_EQ(second.take(name), Outcome::taken);
        EXPECT_EQ(first.take(name), Outcome::busy);
    }
    // Given up when it goes.
    EXPECT_FALSE(testsupport::file_exists(name));
    FileLock again;
    EXPECT_EQ(again.take(name), Outcome::taken);
}

// A lock file that a killed run left holds no lock: the next run takes it
// over, and it goes when that run lets go.
TEST(FileLock, ALeftLockFileBlocksNothing) {
    TempDir dir;
    const std::string name = dir.file("EXJTMP.LCK");
    testsupport::write_file(name, "");
    FileLock lock;
    ASSERT_EQ(lock.take(name), Outcome::taken);
    lock.release();
    EXPECT_FALSE(testsupport::file_exists(name));
}

TEST(FileLock, ALockFileThatCannotBeMadeFails) {
    TempDir dir;
    FileLock lock;
    errno = 0;
    EXPECT_EQ(lock.take(dir.file("no-such-folder") + "/EXJTMP.LCK"), Outcome::failed);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(lock.held());
    lock.release();  // nothing to give up
}

#ifndef _WIN32
// Another process holds the lock until it is killed; the system gives the
// lock up with it.
TEST(FileLock, AKilledHolderLetsGo) {
    TempDir dir;
    const std::string name = dir.file("SHELF.BKI.LCK");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        FileLock held;
        const char c = held.take(name) == Outcome::taken ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(2);
        for (;;) pause();
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    FileLock lock;
    EXPECT_EQ(lock.take(name), Outcome::busy);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(testsupport::file_exists(name)) << "a killed holder cannot remove it";
    EXPECT_EQ(lock.take(name), Outcome::taken);
}
#endif

}  // namespace
