// KVTBIREA — the book text reader: the vocabulary, lemma and sentence walks
// of the active book, and the catalog records of each book being indexed.
//
// Every walk reads the book that the book access library holds as active,
// through its control block (SC0) and globals; its cursor lives in the
// build's TextReaderState.  A start call abandons an earlier walk of its
// kind.
//
// Sentence categories and counters (the book's BKSENT while it is read):
//
//   line                                    NxS_type  counter steps        number
//   "CTITLE=", "CSTITLE=", each "CSUBJECT"  1 title   bttl + 3             bttl
//   text line starting with an SI word      2         si + 3               si
//   text line starting with an ST word      3         st + 3, then txt + 2 st
//   text line starting with an SR word      4         txt + 2, then + 1    txt
//   plain text line                         4         txt + 1              txt
//   sentence delimiter inside a text line   4         txt + sent_delim     txt
//
// bttl + si is a 16-bit bound of the book table, so a book with more title
// and SI sentences than 16 bits can number is refused as corrupted.
#pragma once

#include <cstdint>
#include <string>

#include "booklib/book_file.h"

struct BuildState;
struct BKSENT;
struct SC0S;

// Sentence categories (NxS_type).
inline constexpr int32_t kSentenceTitle = 1;
inline constexpr int32_t kSentenceSI = 2;
inline constexpr int32_t kSentenceST = 3;
inline constexpr int32_t kSentenceText = 4;

// Capacity of the special-word buffer of a book (4096 / 6 entries).
inline constexpr uint16_t kSpecialWordsMax = 682;

// Cursors of the walks, kept in the BuildState between calls.
struct TextReaderState {
    // ---- Vocabulary walk ----
    uint16_t lst_block = 0;   // block and scanner offset at which the record
    uint16_t lst_dptr = 0;    //   walked last was started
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
    int32_t NxS_stat = 0;      // 0 start, 1 CTITLE=, 2 CSTITLE=, 3 CSUBJECT, 4 text, 5 end
    int32_t NxS_type = 0;      // category of the sentence delivered last
    uint32_t NxS_lastnum = 0;  // its number within the category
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

// Sentence walk: the title lines of the profile topic, then every text line
// from topic 1 on, each delivered in the control block's words/wcount with
// its category (NxS_type) and number (NxS_lastnum).  `e` is the book's
// table entry, whose counters the walk advances.  0 a sentence, 1 the end.
void initNSent(BuildState& st);
int NextSent(BuildState& st, BKSENT& e);

// The step of the text counter for the special word at index `wi` of the
// text line just delivered: 0 at the start of the line or before the
// joining mark, 1 at its end, else 2.
int sent_delim(BuildState& st, int wi);

// Splits a title line (display code page, zero-terminated) into words and
// keeps those of the book's vocabulary in words[1 .. wcount - 1], each as
// its word form's number, none special.
void ParseLine(const char* Cline);

// Appends a sentence delimiter (special word of type 1) to the active book's
// special-word buffer; nothing for the number 0 or when the buffer is full.
void SXputspcl(uint16_t num, uint8_t flags);

// Appends the catalog record of the book `booktoken` (the bookshelf object
// being positioned on its entry) to the catalog source work file
// `catbook_file`.  Leaves the book active.
void catdata(BuildState& st, const std::string& catbook_file, SC0S* booktoken);
