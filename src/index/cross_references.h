// KVTBIXRF — the book table and the cross-reference records with their
// first-level index and root (layout in cross_references.cpp).
#pragma once

struct BuildState;

// Writes the book table and the cross-reference section behind the index's
// last block, their first parts into the header block's free room, and the
// header fields bksent, books, xrefroot, xrefnfli, xrefflib, xrefb, xrefn,
// xrfblks and bkiblks.  Returns 0; failures end the run.
int exjxref(BuildState& st);
