// KVTBIGEN — index build driver.
//
// The build's phases are not in place yet: until they are, a build ends the
// run as an internal error instead of pretending to have written an index.
#include "index/index_build.h"

#include "core/error_exit.h"

void exjindex(int32_t, const BookList&, int32_t, const std::string&, const std::string&, int32_t,
              std::string&, const std::string&, const std::string&) {
    SC_error(err::IndexPhaseMissing, "exjindex");
}
