// KVTBIMLC — location lists: each word's occurrences in a book, encoded into its part's SM store.
#pragma once

#include <cstdint>

struct BuildState;

// Working state kept in the BuildState between calls.
struct LocationListState {};

// Appends the current book's location record of the word whose chain entry
// is at `pMWCE`, from its occurrence node `pBLAB`.
void exjmloc(BuildState& st, const uint8_t* pBLAB, uint8_t* pMWCE);
// End of a book's batch of location lists.
void exjmlocx(BuildState& st);
