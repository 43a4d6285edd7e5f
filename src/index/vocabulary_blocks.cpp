// KVTBKVCB — the bookshelf vocabulary.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/vocabulary_blocks.h"

#include "core/error_exit.h"
#include "index/build_state.h"

void exjvcb(BuildState&) { SC_error(err::IndexPhaseMissing, "exjvcb"); }
