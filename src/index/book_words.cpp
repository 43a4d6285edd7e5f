// KVTBKEXT — book word extraction.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/book_words.h"

#include "core/error_exit.h"
#include "index/build_state.h"

int exjbook(BuildState&, BookListEntry&) { SC_error(err::IndexPhaseMissing, "exjbook"); }
