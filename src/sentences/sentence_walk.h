// KVTBIREA — the sentence walk of the active book: how a book's lines are
// numbered as sentences, once, for the index builder (which records every
// word under its sentence's number) and for taviq-search (which finds a
// sentence's text again by its number).
//
// The walk reads the book that the book access library holds as active:
// the title lines by prefix search in the profile topic, then every text
// line from topic 1 on, chunk after chunk, to the last chunk of the book.
// A book whose topic 1 cannot be located (its only topic is the profile)
// reads on from where the title searches left the position, through the
// rest of the profile topic and every chunk after it; a book whose topic 1
// has no chunk (its table entry lies beyond the last chunk) has no text.
//
// Sentence categories and counters (the book's BKSENT while it is read; a
// sentence's number is its counter right after the step):
//
//   line                                    NxS_type  counter steps        number
//   "CTITLE=", "CSTITLE=", each "CSUBJECT"  1 title   bttl + 3             bttl
//     (when it holds a vocabulary word)
//   text line starting with an SI word      2         si + 3               si
//   text line starting with an ST word      3         st + 3, then txt + 2 st
//   text line starting with an SR word      4         txt + 2, then + 1    txt
//   plain text line                         4         txt + 1              txt
//   sentence delimiter inside a text line   4         txt + sent_delim     txt
//
// A sentence delimiter is an indexed word of a text line that the line
// decoder marks as a special word of type 1: the book's own, and the
// delimiters appended once the titles are read ("." joined, ".", "?",
// "!").  The words after it belong to the new number.
//
// bttl + si is a 16-bit bound of the book table, so a book with more title
// and SI sentences than 16 bits can number does not number as the index
// does.
//
// Special-word buffer entry appended for a delimiter (6 bytes):
//   [wnum: 2 or 3, as a scan key][type: 1 = 1][qtn: 1 = 0][flags: 1 = 0x81]
#pragma once

#include <cstdint>

#include "booklib/control_block.h"
#include "sentences/sentence_counters.h"

// Sentence categories (NxS_type).
inline constexpr int32_t kSentenceTitle = 1;
inline constexpr int32_t kSentenceSI = 2;
inline constexpr int32_t kSentenceST = 3;
inline constexpr int32_t kSentenceText = 4;

// Capacity of the special-word buffer of a book (4096 / 6 entries).
inline constexpr uint16_t kSpecialWordsMax = 682;

// What a step of the walk found.
enum class SentenceStatus {
    Sentence,    // a sentence was delivered
    End,         // the book has no sentence left
    LineType,    // a text line of a kind that is no sentence (it opens with a delimiter)
    TitleCount,  // more title and SI sentences than 16 bits number
};

// The walk's cursor.
struct SentenceWalk {
    int32_t NxS_stat = 0;      // 0 start, 1 CTITLE=, 2 CSTITLE=, 3 CSUBJECT, 4 text, 5 end
    int32_t NxS_type = 0;      // category of the sentence delivered last
    uint32_t NxS_lastnum = 0;  // its number within the category
};

// Starts the walk of the active book.
void initNSent(SentenceWalk& w);

// The next sentence: its words in the control block's words[1 .. wcount - 1]
// (a text line's first word, its prefix, in words[0]), its category in
// NxS_type and its number in NxS_lastnum; `e` is the book's table entry,
// whose counters the walk advances.  The words of a title line are its
// vocabulary words as their word forms' numbers, none special, each with
// the number of its term (qtn) in the control block's qtm, over the title
// text in qry.  After End or a failure the walk stays at its end.
SentenceStatus NextSent(SentenceWalk& w, BKSENT& e);

// True when word `word` of a sentence of category `type` is a sentence
// delimiter, provided it is indexed: a special word of a text sentence.
inline bool is_delimiter(int32_t type, const WINNT_WORD& word) {
    return type == kSentenceText && word.spcln >= 0;
}

// After the indexed word `wi` of the sentence just delivered: at a
// sentence delimiter the text counter steps by sent_delim.  The number that
// the words after `wi` belong to.
uint32_t number_after(SentenceWalk& w, BKSENT& e, int wi);

// The step of the text counter for the special word at index `wi` of the
// text line just delivered: 0 at the start of the line or before the
// joining mark, 1 at its end, else 2.
int sent_delim(int wi);

// Splits a title line (display code page, zero-terminated) into words and
// keeps those of the book's vocabulary in words[1 .. wcount - 1], each as
// its word form's number, none special, with its term's number in qtn.
void ParseLine(const char* Cline);

// Appends a sentence delimiter (special word of type 1) to the active book's
// special-word buffer; nothing for the number 0 or when the buffer is full.
void SXputspcl(uint16_t num, uint8_t flags);
