// KVTBIMWC — the merged word chain.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/word_chain.h"

#include "core/error_exit.h"
#include "index/build_state.h"

int exjmwc(BuildState&, uint16_t, uint32_t) { SC_error(err::IndexPhaseMissing, "exjmwc"); }
