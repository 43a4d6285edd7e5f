// KVTBKIND — block output shared by the index and catalog writers.
#include "indexfile/block_output.h"

#include <cerrno>
#include <new>

#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "indexfile/index_file.h"
#include "platform/file_io.h"

std::unique_ptr<uint8_t[]> bksgstor(const char*, size_t size) {
    // The trailing parentheses zero the array, and nothrow yields a null pointer to test instead
    // of an exception.
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[size]());
    if (!p) SC_error(err::CatalogClearedMemory, "EXJCAT");
    return p;
}

std::unique_ptr<uint8_t[]> bkshstor(const char* rtn, size_t size) {
    // Without the parentheses the bytes are indeterminate, so set each one before reading it.
    std::unique_ptr<uint8_t[]> p(new (std::nothrow) uint8_t[size]);
    if (!p) SC_error(err::CatalogMemory, rtn);
    return p;
}

void bksfrite(const char* rtn, const uint8_t* bfr, std::FILE* FBP) {
    // Counted in single bytes, so a short write of 4095 fails too.
    if (platform::file_write(bfr, 1, kIndexBlockSize, FBP) != kIndexBlockSize ||
        platform::file_error(FBP)) {
        // Reported first, because SC_error ends the run.
        report_stream_failure(FBP, errno);
        SC_error(err::CatalogWrite, rtn);
    }
}

void bksmsg(const char* rtn, const char* msg) {
    if (bki_msgs) std::printf("%s: %s\n", rtn, msg);
}
