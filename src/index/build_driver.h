// KVTBIGEN — the index build: runs every phase in order over the selected
// books of a bookshelf and writes the index file.
#pragma once

#include <cstdint>
#include <string>

#include "core/book_list.h"

struct BuildState;
struct IndexFile;
class FinishedIndex;

// The phases exjindex runs, in this order: every selected book, then the
// vocabulary blocks, the lemma tables, the cross-references, and the
// catalog book, which leaves the finished header block in bki.header.
// A build uses the real phases; a test may put its own in their place.
struct BuildPhases {
    int (*book)(BuildState& st, BookListEntry& bookfile);
    void (*vocabulary)(BuildState& st);
    int (*lemmas)(BuildState& st);
    int (*cross_references)(BuildState& st);
    void (*catalog)(const std::string& catbook_file, IndexFile& bki);
};

// The real phases.
BuildPhases index_phases();

// Builds the index file `outbki` over the selected books of `books`
// (nfiles entries; a book entry's file name is replaced by its full path
// before the book is read).  Fills `date_time` with the run's date and time
// ("mm/dd/yy hh:mm:ss").  The index is written under a name of its own in
// the index's directory and replaces `outbki` only when it is complete: a
// failed build leaves an earlier index as it was.  With `finished` the
// complete index is handed over to it instead, for the caller to install
// once the rest of the run has succeeded.  Returns only on success; every
// failure ends the run through SC_error, and a failed build first removes
// the work files it made (not those of the same names it did not make),
// unless DEBUG keeps them.
void exjindex(int32_t nfiles, BookList& books, int32_t code_page, const std::string& outbki,
              const std::string& wq, int32_t nvbuff, std::string& date_time,
              const std::string& bki_name, const std::string& lexis_name,
              FinishedIndex* finished = nullptr);
void exjindex(const BuildPhases& phases, int32_t nfiles, BookList& books, int32_t code_page,
              const std::string& outbki, const std::string& wq, int32_t nvbuff,
              std::string& date_time, const std::string& bki_name, const std::string& lexis_name,
              FinishedIndex* finished = nullptr);
