// The work files one build has made, so that a
// build that fails can remove them again.
//
// Work files (work directory + "EXJTMP" + a suffix) are made by many
// phases, each removing its own at its normal end.  A build that ends early
// leaves the rest: this record knows which of them the build made itself,
// and the build removes exactly those (unless DEBUG keeps them), never a
// file of the same kind that it did not make.  A file counts as made by the
// build once the build has opened it for writing, which replaces what the
// file held before.
//
// The record belongs to the build (exjindex keeps one for its length and
// hands it to the phases through the index file object and to work storage
// through SX_sopen); a phase run on its own by a test has none, and its
// work files are then made and removed as plain files.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace platform {

class WorkFileRecord {
   public:
    WorkFileRecord() = default;
    WorkFileRecord(const WorkFileRecord&) = delete;
    WorkFileRecord& operator=(const WorkFileRecord&) = delete;

    // The work files made and not yet removed, in the order they were made.
    const std::vector<std::string>& names() const { return names_; }

    struct Failure {
        std::string name;
        int error;  // errno of the failed removal
    };

    // Removes every work file of the record (those already gone are passed
    // over) and empties it.  Every file must be closed.  Returns the files
    // that could not be removed.
    std::vector<Failure> remove_all();

   private:
    friend std::FILE* create_work_file(WorkFileRecord*, const std::string&, const char*);
    friend int remove_work_file(WorkFileRecord*, const std::string&);
    void made(const std::string& name);
    void removed(const std::string& name);

    std::vector<std::string> names_;
};

// Opens the work file `name` for writing with `mode` ("wb", "w+b"), as
// file_open does; the file is noted in `record` (when there is one) once it
// is open.
std::FILE* create_work_file(WorkFileRecord* record, const std::string& name, const char* mode);

// Removes the work file `name`, as file_remove does; it leaves `record`
// (when there is one) once it is gone.
int remove_work_file(WorkFileRecord* record, const std::string& name);

}  // namespace platform
