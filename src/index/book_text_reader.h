// KVTBIREA — the book text reader: the vocabulary and lemma walks of the
// active book, the builder's use of the sentence walk (sentence_walk.h), and
// the catalog records of each book being indexed.
//
// Every walk reads the book that the book access library holds as active,
// through its control block (SC0) and globals; its cursor lives in the
// build's TextReaderState.  A start call abandons an earlier walk of its
// kind.
#pragma once

#include <cstdint>
#include <string>

#include "booklib/book_file.h"
#include "sentences/sentence_walk.h"

struct BuildState;
struct BKSENT;
struct SC0S;

// Where the vocabulary record being walked lies, as a search by number
// leaves the scanner on it (block, and offset of its number), where it
// ends, and its first and last numbers (the last known once it is done).
struct WalkedRecord {
    uint16_t block = 0;
    uint16_t dptr = 0;
    uint16_t end = 0;
    uint32_t first = 0;
    uint32_t last = 0;
};

// Cursors of the walks, kept in the BuildState between calls.
struct TextReaderState {
    // ---- Vocabulary walk ----
    uint16_t lst_block = 0;   // block and scanner offset at which the record
    uint16_t lst_dptr = 0;    //   walked last was started
    WalkedRecord record;      // the record being walked
    int32_t bookcdpg = 500;   // code page of the words walked: 351 or 500
    bool words_over = false;  // the walk has ended (or found no vocabulary)
    // A code page 351 word as the book stores it, before the characters
    // that code page 500 encodes differently were marked with 0xFF; the
    // scanner decodes the next word from it.
    uint8_t stored_word[64] = {};
    bool word_marked = false;

    // ---- Lemma walk ----
    LEMP lemma{};

    // ---- Sentence walk ----
    SentenceWalk sentences;
};

// Vocabulary walk: the base words of the active book in number order, the
// reserved first word (code1 * 256) left out.  NextWord: 0 with the word in
// s_word, its number in s_nnum and its last case variant's in s_wnum; 1 at
// the end.  Ends the run (-431) for a book code page field other than 0
// (code page 351) and 500.  In a code page 351 book every character that
// code page 500 encodes differently is delivered as 0xFF.
void initNWord(BuildState& st);
int NextWord(BuildState& st);

// Lemma walk: the (variant, lemma) word numbers of the active book's lemma
// table.  NextLemm: 0 with a pair, 1 at the end with both 0xFFFF.  Empty
// segments are passed over.
void initNLemm(BuildState& st);
int NextLemm(BuildState& st, uint16_t lmpair[2]);

// The sentence walk as the builder takes it (sentence_walk.h): 0 a
// sentence, 1 the end; a book whose lines do not number as sentences ends
// the run (-433 for a line that opens with a delimiter, -432 for more title
// and SI sentences than 16 bits number).
void initNSent(BuildState& st);
int NextSent(BuildState& st, BKSENT& e);

// The same walks over cursors of their own, for a thread that reads a book
// in a book access library context of its own (book_pipeline.h).
void initNWord(TextReaderState& r);
int NextWord(TextReaderState& r);
void initNLemm(TextReaderState& r);
int NextLemm(TextReaderState& r, uint16_t lmpair[2]);
void initNSent(TextReaderState& r);
int NextSent(TextReaderState& r, BKSENT& e);

// Appends the catalog record of the book `booktoken` (the bookshelf object
// being positioned on its entry) to the catalog source work file
// `catbook_file`.  Leaves the book active.
void catdata(BuildState& st, const std::string& catbook_file, SC0S* booktoken);
