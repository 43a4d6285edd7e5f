// KVTBIMWC — the merged word chain of all books and its lemma relation list.
#pragma once

#include <cstdint>

struct BuildState;

// Working state kept in the BuildState between calls.
struct ChainMergeState {};

// Merges the book word table of the book just extracted (`bwc` table
// indexes, base `b2`) into the chain.
int exjmwc(BuildState& st, uint16_t b2, uint32_t bwc);
