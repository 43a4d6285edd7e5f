// KVTBIXRF — the book table and the cross-reference records with their
// first-level index and root.
#pragma once

struct BuildState;

int exjxref(BuildState& st);
