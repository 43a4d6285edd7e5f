// The record of the work files a build made.
#include "platform/work_files.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/file_io.h"

namespace platform {

void WorkFileRecord::made(const std::string& name) {
    // A work file made again (the per-book spill file) stays one entry.
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) names_.push_back(name);
}

void WorkFileRecord::removed(const std::string& name) {
    names_.erase(std::remove(names_.begin(), names_.end(), name), names_.end());
}

std::vector<WorkFileRecord::Failure> WorkFileRecord::remove_all() {
    std::vector<Failure> failures;
    for (const std::string& name : names_) {
        if (file_remove(name) != 0 && errno != ENOENT) failures.push_back(Failure{name, errno});
    }
    names_.clear();
    return failures;
}

std::FILE* create_work_file(WorkFileRecord* record, const std::string& name, const char* mode) {
    std::FILE* file = file_open(name, mode);
    if (file && record) record->made(name);
    return file;
}

int remove_work_file(WorkFileRecord* record, const std::string& name) {
    const int rc = file_remove(name);
    // A file that is not there any more is not the build's to remove later.
    if (record && (rc == 0 || errno == ENOENT)) record->removed(name);
    return rc;
}

}  // namespace platform
