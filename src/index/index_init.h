// KVTBIGEN — beginning an index build: the bookshelf checks, the index file
// with its provisional header block, the bookshelf object, the first
// records of the catalog source work file and the shared state of the
// build; and the build's date and time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/book_list.h"

struct BuildState;

// Begins the build `st` over the book list `books` (nfiles entries): checks
// that the bookshelf holds BKSTITLE=, BKSINDEX=, BKSLEXIS= and BKIBOOKS= in
// this order, creates the index file for `outbki` (written under a name of
// its own until it is complete), opens the bookshelf object in st.Bsession,
// writes the index records of the catalog source work file
// (wq + "EXJTMP00.CAT"), and sets up the book table, the word chain
// anchors and the first block of every work storage part.  `date_time`
// receives the run's "mm/dd/yy hh:mm:ss".  Returns only on success.
void bki_init(BuildState& st, int32_t nfiles, BookList& books, const std::string& wq,
              const std::string& outbki, std::string& date_time, const std::string& bki_name,
              const std::string& lexis_name);

// The build's date ("mm/dd/yy") and time ("hh:mm:ss") in code page 500 for
// the index: zeros with TESTBKI, else the date the bookshelf's BKINEWDATE=
// gives, else the local time `now` (the clock when none).  `date_time`
// always gets the real "mm/dd/yy hh:mm:ss" in host characters.
void bksdate(const BuildState& st, uint8_t ldate[8], uint8_t ltime[8], std::string& date_time,
             const std::tm* now = nullptr);
