// Standard output sent to standard error (Windows).
#include "platform/output_to_errors.h"

#include <cstdio>

#include <io.h>

namespace platform {

OutputToErrors::OutputToErrors() {
    std::fflush(stdout);
    saved_ = _dup(_fileno(stdout));
    if (saved_ >= 0) _dup2(_fileno(stderr), _fileno(stdout));
}

OutputToErrors::~OutputToErrors() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        _dup2(saved_, _fileno(stdout));
        _close(saved_);
    }
}

}  // namespace platform
