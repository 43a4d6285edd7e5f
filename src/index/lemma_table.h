// KVTBILEM — the lemma tables and their first-level index (layout in
// lemma_table.cpp).
#pragma once

struct BuildState;

// Writes the lemma tables behind the index's last block and the first part
// of their first-level index into the header block's free room.  Returns 1
// when the word chain is empty (nothing is written), else 0; failures end
// the run.
int exjlemm(BuildState& st);
