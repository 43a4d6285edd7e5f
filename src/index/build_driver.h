// KVTBIGEN — the index build: runs every phase in order over the selected
// books of a bookshelf and writes the index file.
#pragma once

#include <cstdint>
#include <string>

#include "core/book_list.h"

struct BuildState;

// Builds the index file `outbki` over the selected books of `books`
// (nfiles entries; a book entry's file name is replaced by its full path
// before the book is read).  Fills `date_time` with the run's date and time
// ("mm/dd/yy hh:mm:ss").  Returns only on success; every failure ends the
// run through SC_error.
void exjindex(int32_t nfiles, BookList& books, int32_t code_page, const std::string& outbki,
              const std::string& wq, int32_t nvbuff, std::string& date_time,
              const std::string& bki_name, const std::string& lexis_name);

// With TIME, writes the timing log line of phase `program` (eight
// characters); a non-empty `message` is written after it as a format with
// `filename`, and printed too when `f_statmsg` is not 0.
void exjstat(BuildState& st, const char* program, const char* message, const char* filename,
             int f_statmsg);
