// KVTBKVCB, KVTBIVNX, KVTBIVMS — the bookshelf vocabulary: every word of the
// merged word chain numbered 2^23 + k, in chain order, and written into the
// index as a vocabulary tree (layout in vocabulary_blocks.cpp).
#pragma once

#include <cstdint>

#include "index/word_records.h"

struct BuildState;

// Writes the vocabulary section behind the index's last block, its root
// into the header block at offset 1024, and the header fields lf, lfwrds,
// code_n2, lfblk and bkiblks.  Stores every word's number into its chain
// entry.  Failures end the run.
void exjvcb(BuildState& st);

// The walk over the chain that numbers the words, one word per call.
struct VocabularyWalk {
    bool started = false;  // the first word has been asked for
    MWCEP cur;             // the entry handed out last
    uint32_t last = 0;     // the number given to it
    uint8_t text[64] = {}; // its text, rebuilt from the front-coded entries
    int len = 0;
};

// Moves to the next chain word (the first one on the first call), stores the
// three leading bytes of `wordnum` as its number (from its field delta_len
// on, where its text no longer matters) and returns 1 with the word's text,
// zero-terminated, in `word_out` (64 bytes).  Returns 0 after the last word.
// Every call after the first must pass the previous `wordnum` plus 256.
int next_search_word(BuildState& st, VocabularyWalk& walk, uint32_t wordnum, int32_t rgnum,
                     char* word_out);

// Called for every word; does nothing.
int exjvmsk(uint32_t wordnum, int32_t rgnum, const char* word_text);
