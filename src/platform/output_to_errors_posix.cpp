// Standard output sent to standard error (POSIX).
#include "platform/output_to_errors.h"

#include <cstdio>

#include <unistd.h>

namespace platform {

OutputToErrors::OutputToErrors() {
    std::fflush(stdout);
    saved_ = dup(fileno(stdout));
    if (saved_ >= 0) dup2(fileno(stderr), fileno(stdout));
}

OutputToErrors::~OutputToErrors() {
    std::fflush(stdout);
    if (saved_ >= 0) {
        dup2(saved_, fileno(stdout));
        close(saved_);
    }
}

}  // namespace platform
