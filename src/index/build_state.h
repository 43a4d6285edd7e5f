// KVTBIGEN — the state of one index build.
//
// Everything a build keeps from one phase to the next lives in one
// BuildState that exjindex owns and hands to every phase; no phase keeps
// state of its own between calls.  Several builds can therefore run one
// after the other in one process (the tests do).  The book access library
// and work storage keep their own module state, as their callers expect.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "booklib/control_block.h"
#include "core/book_list.h"
#include "index/book_text_reader.h"
#include "index/book_words.h"
#include "index/build_timing.h"
#include "index/location_lists.h"
#include "index/word_chain.h"
#include "index/word_records.h"
#include "indexfile/index_file.h"
#include "platform/file_io.h"

// A file that is closed when its holder goes, on the failure path too.
using UniqueFile = platform::OwnedFile;

struct BuildState {
    // ---- From the caller ----
    int32_t bks_code_page = 850;  // host code page of the bookshelf
    int32_t bki_vsize = 0;        // working storage size (KVTVBUFF=)
    int32_t nfiles = 0;           // entries of the book list
    BookList* files = nullptr;    // the book list (entry 0 the bookshelf)
    std::string catbook_filename; // the catalog source work file "EXJTMP00.CAT"

    // ---- The index being written ----
    IndexFile bki;  // file, header block, table room, build date and time

    // ---- Book access ----
    void* Bsession = nullptr;  // book buffer pool
    SC0S* BKStoken = nullptr;  // the bookshelf object
    int32_t bks_slct = 0;      // books selected in the bookshelf
    int32_t bki_books = 0;     // books indexed
    int32_t bki_cur_book = 0;  // the book being read, 1 .. bki_books
    uint8_t xin[256] = {};     // host (850) to index (500) characters
    bool bki_nwdt = false;     // the bookshelf has BKINEWDATE=
    char bki_date[9] = {};     // its first 8 characters

    // ---- Shared tables ----
    std::vector<BKSENT> pBKSENT;   // the book table: bki_books + 1 entries
    std::vector<uint8_t> pBWT;     // the book word table: 65536 entries of 4 bytes
    MWCA mwca;                     // the merged word chain
    MXTA mxta;                     // the lemma relation list
    std::array<MPTE, 8> MPT{};     // each merge part's current SM block

    // ---- Per-phase working state ----
    TextReaderState reader;   // the vocabulary, lemma and sentence walks
    BookWordsState words;     // the book being extracted
    ChainMergeState chain;    // the merge of one book into the chain
    LocationListState mloc;   // the location list encoder

    TimingLog bki_timelog;  // exjtime.log with TIME
};
