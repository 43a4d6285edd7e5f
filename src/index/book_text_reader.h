// KVTBIREA — the book text reader: the vocabulary, lemma and sentence walks of the active book and its catalog records.
#pragma once

#include <cstdint>
#include <string>

struct BuildState;

// Working state kept in the BuildState between calls.
struct TextReaderState {};

struct BKSENT;
struct SC0S;

// Vocabulary walk: base words of the active book in order (s_word, s_nnum,
// s_wnum of its control block).  NextWord: 0 a word, 1 the end.
void initNWord(BuildState& st);
int NextWord(BuildState& st);
// Lemma walk: (variant, lemma) word numbers.  NextLemm: 0 a pair, 1 the end
// (both 0xFFFF).
void initNLemm(BuildState& st);
int NextLemm(BuildState& st, uint16_t lmpair[2]);
// Sentence walk: title lines, then text lines, each delivered in the
// control block's words/wcount with its category (NxS_type) and number
// (NxS_lastnum); `e` is the book's table entry, whose counters it advances.
void initNSent(BuildState& st);
int NextSent(BuildState& st, BKSENT& e);
// The text counter's step for the special word at index `wi` of a text line.
int sent_delim(BuildState& st, int wi);
// Appends the active book's catalog records to the catalog source work file.
void catdata(BuildState& st, const std::string& catbook_file, SC0S* booktoken);
