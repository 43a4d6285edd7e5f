// KVTBKIND — the catalog book: the catalog of every indexed book, built from
// the catalog source work file into the index as a small book of its own.
#pragma once

#include <string>

struct IndexFile;

// Builds the catalog book from the catalog source `catbook_file` and appends
// it to the index `bki` (at its end); leaves the finished header block in
// bki.header.  Returns only on success.
void exjcat(const std::string& catbook_file, IndexFile& bki);
