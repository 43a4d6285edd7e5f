// KVTBIMLC — location lists.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/location_lists.h"

#include "core/error_exit.h"
#include "index/build_state.h"

void exjmloc(BuildState&, const uint8_t*, uint8_t*) { SC_error(err::IndexPhaseMissing, "exjmloc"); }
void exjmlocx(BuildState&) { SC_error(err::IndexPhaseMissing, "exjmlocx"); }
