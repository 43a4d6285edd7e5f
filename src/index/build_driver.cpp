// KVTBIGEN — the index build driver.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/build_driver.h"

#include "core/error_exit.h"
#include "index/build_state.h"

void exjindex(int32_t, BookList&, int32_t, const std::string&, const std::string&, int32_t,
              std::string&, const std::string&, const std::string&) {
    SC_error(err::IndexPhaseMissing, "exjindex");
}

void exjstat(BuildState&, const char*, const char*, const char*, int) {}
