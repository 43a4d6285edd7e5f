// KVTBKVCB — the bookshelf vocabulary: every word of the chain numbered
// 2^23 + k and written to the index as a vocabulary tree.
#pragma once

struct BuildState;

void exjvcb(BuildState& st);
