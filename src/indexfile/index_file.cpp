// KVTBIGEN — the index file: its header block in memory, and the file
// written under a name of its own until the build installs it (layout in
// index_file.h).
#include "indexfile/index_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "core/byte_order.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/temp_file.h"

namespace {

constexpr uint8_t kFill[4] = {0xBA, 0xBE, 0xFA, 0xCE};
constexpr int32_t kInitialReserve = 40;

}  // namespace

// The count is kept only in the header bytes, so write_header() needs no separate counter copied
// in first.
uint16_t IndexFile::blocks() const {
    return SCxGETI(header + sx1s::bkiblks);
}

void IndexFile::set_blocks(uint16_t n) {
    SCxPUTI(header + sx1s::bkiblks, n);
}

namespace {

// Removes the unfinished or uninstalled index `temp` written for `name`,
// unless DEBUG keeps it; a removal that fails is said on standard error.
void remove_unused(const std::string& temp, const std::string& name) {
    if (temp.empty() || bki_debug) return;
    if (platform::file_remove(temp) != 0 && errno != ENOENT)
        report_removal_failure(name + " (written as " + temp + ")", errno);
}

}  // namespace

IndexFile::~IndexFile() {
    if (owns_file_ && file) platform::file_close(file);
    remove_unused(temp_name, name);
}

bool IndexFile::create(const std::string& index_name) {
    name = index_name;
    const std::string::size_type sep = platform::last_separator(index_name);
    const std::string directory =
        sep == std::string::npos ? std::string() : index_name.substr(0, sep + 1);
    std::string attempted;
    std::optional<platform::TempFile> t =
        platform::create_temp_file(directory, index_name, attempted, "w+b");
    if (!t) return false;
    file = t->file;
    temp_name = t->name;
    owns_file_ = true;
    // Failures while it is written are the index's, whatever it is called now.
    platform::set_stream_name(file, index_name);
    return true;
}

void IndexFile::init_header() {
    std::memset(header, 0, sx1s::size);
    // Indexing by block offset puts BA at every multiple of 4, starting at 128.
    for (uint32_t i = sx1s::size; i < kIndexBlockSize; ++i) header[i] = kFill[i % 4];
    hfree = sx1s::size;
    align_hfree();
    hsave = kInitialReserve;
    set_blocks(1);
}

int IndexFile::write_header() {
    // Cleared so that a leftover value from an earlier call is not returned as this write's error;
    // EIO stands in when none is set.
    errno = 0;
    if (platform::file_seek(file, 0, SEEK_SET) != 0 ||
        platform::file_write(header, 1, kIndexBlockSize, file) != kIndexBlockSize ||
        platform::file_error(file)) {
        return errno ? errno : EIO;
    }
    return 0;
}

int IndexFile::install() {
    FinishedIndex finished;
    // If the install below fails, the destructor of the local `finished` removes the file unless
    // DEBUG is on.
    if (const int err = finish(finished)) return err;
    return finished.install();
}

int IndexFile::finish(FinishedIndex& finished) {
    errno = 0;
    const bool synced = platform::sync_file(file);
    int err = synced ? 0 : (errno ? errno : EIO);
    std::FILE* f = file;
    // Given up before the close, whatever its result, so that the destructor cannot close the same
    // stream twice.
    file = nullptr;
    owns_file_ = false;
    // The close runs even after a failed sync, and the sync's error takes precedence.
    if (platform::file_close(f) != 0 && err == 0) err = errno ? errno : EIO;
    if (err != 0) return err;
    finished.temp_name_ = temp_name;
    finished.name_ = name;
    // From here only `finished` may remove the file; a name left here would let this destructor
    // delete it before installation.
    temp_name.clear();
    return 0;
}

FinishedIndex::~FinishedIndex() {
    remove_unused(temp_name_, name_);
}

int FinishedIndex::install() {
    if (temp_name_.empty()) return 0;
    errno = 0;
    if (!platform::replace_file(temp_name_, name_)) return errno ? errno : EIO;
    // Cleared only on success, so after a failed replace install() can be called again or the
    // destructor cleans up.
    temp_name_.clear();
    return 0;
}
