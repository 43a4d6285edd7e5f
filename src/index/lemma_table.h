// KVTBILEM — the lemma tables and their first-level index.
#pragma once

struct BuildState;

// 1 when the word chain is empty (nothing written), else 0.
int exjlemm(BuildState& st);
