// KVTBIREA — the book text reader.
//
// Not in place yet: each entry point ends the run as an internal error that
// names it, so that a build never pretends to have written this section.
#include "index/book_text_reader.h"

#include "core/error_exit.h"
#include "index/build_state.h"

void initNWord(BuildState&) { SC_error(err::IndexPhaseMissing, "initNWord"); }
int NextWord(BuildState&) { SC_error(err::IndexPhaseMissing, "NextWord"); }
void initNLemm(BuildState&) { SC_error(err::IndexPhaseMissing, "initNLemm"); }
int NextLemm(BuildState&, uint16_t*) { SC_error(err::IndexPhaseMissing, "NextLemm"); }
void initNSent(BuildState&) { SC_error(err::IndexPhaseMissing, "initNSent"); }
int NextSent(BuildState&, BKSENT&) { SC_error(err::IndexPhaseMissing, "NextSent"); }
int sent_delim(BuildState&, int) { SC_error(err::IndexPhaseMissing, "sent_delim"); }
void catdata(BuildState&, const std::string&, SC0S*) { SC_error(err::IndexPhaseMissing, "catdata"); }
