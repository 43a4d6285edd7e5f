// A lock that one run holds for its whole
// length and that the system gives up for it when the process ends, however
// it ends (a crash or a kill included).
//
// The lock is held on a small lock file of its own, never on the file it
// protects, so that readers of that file (an index being searched, a
// bookshelf being read) are never held up.  The lock file is empty; what
// blocks a second run is the system's lock on it, never its presence:
//
//   POSIX    the file is created when missing and locked with flock()
//            (exclusive, without waiting); it is removed while still locked
//            when the lock is given up.  A file left behind by a killed run
//            blocks nothing: the next run takes it over.  Whoever locks a
//            file that its holder has just removed sees that the name no
//            longer leads to it, and tries again.
//   Windows  the file is opened without sharing and with delete-on-close:
//            a second open fails with a sharing violation, and the system
//            removes the file when the handle closes, at the end of the
//            process at the latest.
//
// flock() locks belong to the open file, so two locks of one process on
// the same file exclude each other just as two processes do; an fcntl()
// lock would be given up by any close of that file within the process.
//
// Lock files are not among the file operations a test makes fail
// (file_faults.h): they hold no data of the run.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

class FileLock {
   public:
    enum class Outcome {
        taken,   // held by this object until release()
        busy,    // another process (or another FileLock) holds it
        failed,  // the lock file cannot be made or locked; errno says why
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Takes the lock of the lock file `name` (made when missing) without
    // waiting.  A lock already held by this object is given up first.
    Outcome take(const std::string& name);

    // Gives the lock up and removes the lock file; nothing when not held.
    void release();

    bool held() const { return handle_ != kNone; }

   private:
    static constexpr intptr_t kNone = -1;
    std::string name_;         // the lock file, as it was made
    intptr_t handle_ = kNone;  // POSIX: file descriptor; Windows: HANDLE
};

}  // namespace platform
