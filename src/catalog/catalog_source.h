// KVTCTPIO / KVTCTREA — the catalog source work file and the reading pass
// that collects the catalog vocabulary.
//
// Catalog source (code page 500): records of at most 256 bytes, each ended
// by the two bytes 0D 0A; a 0D not followed by 0A, and a 0A alone, are
// ordinary text.  The kind of a record is given by its first characters:
//
//   BKINDEX= BKITITLE= BKIDATETIME= BKILEXIS=   index-level records
//   SH<document number>                         first record of a book
//   ST  <title>                                 the title, cut into words
//   anything else (DOCNUM= , BKNAME=, C...)     cut at blanks only
//
// A record read is passed through tr_table and its new line replaced by the
// end marker 25 before it is cut into tokens.
#pragma once

#include <cstdint>
#include <string>

struct CatalogBuild;

// Opens the catalog source for reading and resets the reader; the transfer
// buffer is made on first use and kept.  false when it cannot be opened
// (reported on standard error; the caller ends the run).
bool catfopen(CatalogBuild& st, const std::string& SOURCE_name);

// Reads the next record of the open source into st.line, at most MAX
// bytes: 1 with a record (st.line_len bytes; when st.line_ended, its 0D 0A
// became one 0A and a zero byte follows), 0 at the end of the file.
int catfgets(CatalogBuild& st, int MAX);

// Maps the record before its new line through the input filter and puts
// the end marker in place of the new line; false when the record has no
// new line (it is longer than 256 bytes).
bool cat_record(CatalogBuild& st);

// The reading pass: every token of every record counted in the vocabulary,
// which ends sorted.
void catread(CatalogBuild& st);

// Cuts the next token out of the current record at position `word` into
// st.inwdcopy; returns the bytes it takes, 0 at the end of the record.
int catnext(CatalogBuild& st, int word);

// Sets up the vocabulary: the first string chunk, the entry arrays and the
// three fixed tokens (count 0).
void cat_vocabulary_start(CatalogBuild& st);

// Adds `word` to the vocabulary with count 1.
void catavhfl(CatalogBuild& st, const uint8_t* word);

// The document number of the current "SH" record into `out` (room for 64
// bytes): the rest of the record in small letters, trailing blanks removed,
// at most 63 bytes.  Returns its length.
int cat_docnum(const CatalogBuild& st, uint8_t* out);

// The record begins with "SH" (E2 C8) or with "ST" (E2 E3).
bool cat_is_sh(const CatalogBuild& st);
bool cat_is_st(const CatalogBuild& st);
