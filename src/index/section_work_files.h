// KVTBKVCB, KVTBILEM, KVTBIXRF — the work files and block output of the
// word section writers (vocabulary blocks, lemma tables, cross-references).
//
// A work file is named work directory + "EXJTMP" + a suffix and holds whole
// 4096-byte blocks, written in order and read back in the same order.  The
// handle closes the file when it goes (also when a run ends early).  A work
// file is removed by the phase that made it, at its normal end, and never
// with DEBUG on; one that a failed build leaves is removed by the build,
// which knows it from its record of work files (platform/work_files.h).
// Every failed call on a work file or the index is reported on standard
// error, with the file's name, before the run ends.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "indexfile/index_file.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/work_files.h"

namespace sections {

using WorkFile = platform::OwnedFile;

// The work file `suffix` (for example "EXJTMP.LFV") in the work directory.
inline std::string work_file_name(const std::string& work_qual, const char* suffix) {
    return platform::native_path(work_qual) + suffix;
}

// Opens the work file `name` of the build whose index is `bki`: a mode
// beginning with "w" makes it (and notes it in the build's record), any
// other opens it again for reading.  A file that does not open is reported
// on standard error; the caller ends the run.
inline WorkFile open_work_file(const IndexFile& bki, const std::string& name, const char* mode) {
    std::FILE* f = mode[0] == 'w' ? platform::create_work_file(bki.work_files, name, mode)
                                  : platform::file_open(name, mode);
    if (!f) report_file_failure(name, errno);
    return WorkFile(f);
}

// Closes a work file that was written, before it is read back; a close
// that fails (what was written may not all be in the file) ends the run
// through the I/O error report with `en` and `text`.
inline void close_written(WorkFile& f, int en, const char* text) {
    if (!f) return;
    const std::string name = platform::stream_name(f.get());
    errno = 0;
    if (platform::file_close(f.release()) != 0) {
        report_file_failure(name, errno);
        io_error(errno, en, text);
    }
}

// Removes a phase's work file at the phase's end, unless DEBUG keeps it.
// A removal that fails is reported; the run goes on.
inline void remove_work_file(const IndexFile& bki, const std::string& name) {
    if (bki_debug) return;
    if (platform::remove_work_file(bki.work_files, name) != 0 && errno != ENOENT)
        report_removal_failure(name, errno);
}

// Writes one 4096-byte block at the file's current position; a failed write
// ends the run through the I/O error report with `en` and `text`.
inline void write_block(std::FILE* f, const uint8_t* block, int en, const char* text) {
    errno = 0;
    if (platform::file_write(block, 1, kIndexBlockSize, f) != kIndexBlockSize ||
        platform::file_error(f)) {
        report_stream_failure(f, errno);
        io_error(errno, en, text);
    }
}

// Reads the next 4096-byte block of a work file; a short read ends the run
// through the I/O error report with `en` and `text`.
inline void read_block(std::FILE* f, uint8_t* block, int en, const char* text) {
    errno = 0;
    if (platform::file_read(block, 1, kIndexBlockSize, f) != kIndexBlockSize) {
        report_stream_failure(f, errno);
        io_error(errno, en, text);
    }
}

// Puts the index file's position at its end, where the next block goes; a
// failed seek ends the run through the I/O error report with `en` and
// `text` (blocks written elsewhere would overwrite sections before them).
inline void seek_index_end(std::FILE* f, int en, const char* text) {
    errno = 0;
    if (platform::file_seek(f, 0, SEEK_END) != 0) {
        report_stream_failure(f, errno);
        io_error(errno, en, text);
    }
}

// Raises `v` to the next multiple of 4 (an aligned value stays).
inline int32_t round4(int32_t v) {
    return (v + 3) & ~3;
}

}  // namespace sections
