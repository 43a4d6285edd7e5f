// KVTBIMAI — the locks one run holds, so that no second run uses the same
// files at the same time (the locks themselves: platform/file_lock.h).
//
// Before it writes anything, a run takes one lock for each thing that a
// second run at the same time would spoil, and holds them to its end:
//
//   what it protects               lock file                     in use: message
//   the work directory's files     <work directory>EXJTMP.LCK    41
//   the bookshelf the run rewrites <bookshelf name>.LCK          31
//   the index name it installs     <index name>.LCK              30
//
// The lock files of the bookshelf and the index lie beside them, in
// folders the run must be able to write to anyway; runs with different
// work directories, bookshelves and indexes hold different locks and run
// side by side.  A lock held by another run ends this run at once, with the
// message above and one line on standard error naming what is in use.  A
// lock file that cannot be made ends it with the message the run would
// give later for that folder (41, 53 for the bookshelf's folder, 30), and
// the line names what the lock protects with the system's reason
// ("Taviq32: /data/LIBRARY.BKI: Read-only file system").  The lock files go
// when the run ends.
#pragma once

#include <string>

#include "platform/file_lock.h"

class RunLocks {
   public:
    // `wq` as given with KVTWORK= (empty: the current directory).
    void lock_work_directory(const std::string& wq);
    // The bookshelf file as the run reads it.
    void lock_bookshelf(const std::string& shelf);
    // The full index file name the run installs.
    void lock_index(const std::string& index);

   private:
    platform::FileLock work_;
    platform::FileLock shelf_;
    platform::FileLock index_;
};

// The lock file of the work directory `wq` (empty, or a folder name with or
// without a separator at its end).
std::string work_directory_lock_name(const std::string& wq);
