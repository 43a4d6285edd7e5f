// KVTCTFRQ — the catalog vocabulary lists: word numbers, one-byte codes and
// the vocabulary tree of the catalog book.
#pragma once

struct CatalogBuild;

// Numbers the vocabulary in groups of case variants, chooses the tokens
// with one-byte codes and writes their table into the header copy, builds
// the vocabulary data blocks in work2 and the root node in the header copy
// (with index blocks in work2 behind the data blocks when the root would
// not fit).  Leaves wordnum, max_uhfs, uhfl_max, cat_uhfl, ultras,
// vhf_blks, vhf_ndx, anptr and work2 for the text writer.  Returns only on
// success.
void catvhfl(CatalogBuild& st);
