// KVTBIGEN — the index build.
#pragma once

#include <cstdint>
#include <string>

#include "core/book_list.h"

// Builds the index file `outbki` over the selected books of `books`
// (nfiles entries).  Fills `date_time` with the run's date and time
// ("mm/dd/yy hh:mm:ss").  Returns only on success; every failure ends the
// run through SC_error.
void exjindex(int32_t nfiles, const BookList& books, int32_t code_page, const std::string& outbki,
              const std::string& wq, int32_t nvbuff, std::string& date_time,
              const std::string& bki_name, const std::string& lexis_name);
