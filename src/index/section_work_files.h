// KVTBKVCB, KVTBILEM, KVTBIXRF — the work files and block output of the
// word section writers (vocabulary blocks, lemma tables, cross-references).
//
// A work file is named work directory + "EXJTMP" + a suffix and holds whole
// 4096-byte blocks, written in order and read back in the same order.  The
// handle closes the file when it goes (also when a run ends early), but a
// work file is removed only by the phase that made it, at its normal end,
// and never with DEBUG on.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/error_exit.h"
#include "core/switches.h"
#include "indexfile/index_file.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace sections {

struct FileCloser {
    void operator()(std::FILE* f) const { platform::file_close(f); }
};
using WorkFile = std::unique_ptr<std::FILE, FileCloser>;

// The work file `suffix` (for example "EXJTMP.LFV") in the work directory.
inline std::string work_file_name(const std::string& work_qual, const char* suffix) {
    return platform::native_path(work_qual) + suffix;
}

inline WorkFile open_work_file(const std::string& name, const char* mode) {
    return WorkFile(platform::file_open(name, mode));
}

// Removes a phase's work file at the phase's end, unless DEBUG keeps it.
inline void remove_work_file(const std::string& name) {
    if (!bki_debug) platform::file_remove(name);
}

// Writes one 4096-byte block at the file's current position; a failed write
// ends the run through the I/O error report with `en` and `text`.
inline void write_block(std::FILE* f, const uint8_t* block, int en, const char* text) {
    errno = 0;
    if (platform::file_write(block, 1, kIndexBlockSize, f) != kIndexBlockSize ||
        platform::file_error(f)) {
        io_error(errno, en, text);
    }
}

// Reads the next 4096-byte block of a work file; a short read ends the run
// through the I/O error report with `en` and `text`.
inline void read_block(std::FILE* f, uint8_t* block, int en, const char* text) {
    errno = 0;
    if (platform::file_read(block, 1, kIndexBlockSize, f) != kIndexBlockSize)
        io_error(errno, en, text);
}

// Puts the index file's position at its end, where the next block goes; a
// failed seek ends the run through the I/O error report with `en` and
// `text` (blocks written elsewhere would overwrite sections before them).
inline void seek_index_end(std::FILE* f, int en, const char* text) {
    errno = 0;
    if (platform::file_seek(f, 0, SEEK_END) != 0) io_error(errno, en, text);
}

// Raises `v` to the next multiple of 4 (an aligned value stays).
inline int32_t round4(int32_t v) {
    return (v + 3) & ~3;
}

}  // namespace sections
