// KVTBIMAI — the bookshelf update: after a build the bookshelf is rewritten
// to name its new index, and the previous bookshelf is kept as a numbered
// backup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Rewrites the bookshelf `pszBookshelfName`: the header records BKIBOOKS=,
// BKIDATETIME=, BKSINDEX= and BKSLEXIS= get `iIndexedBooks`,
// `acDateBuffer`, `pszBKIname` and `pszLexisName`; book groups marked
// BKFLAG=X are dropped; everything else is copied unchanged.  The previous
// bookshelf becomes <name minus its last character><digit 0-9>, removed
// again when `sRemoveBackupBKS` is 1.  Prints message 7.  Returns only on
// success; every failure ends the run through SC_error and leaves the
// bookshelf as it was.
//
// `install_index`, when given, puts the run's new index in place: it is
// called once the new bookshelf is written and its backup name is free,
// right before the bookshelf is replaced, so that a failing update leaves
// an earlier index as it was too.  It returns 0, or the system's error
// number, which ends the run (message 42) with the bookshelf unchanged.
void kvtUpdateBookshelf(const std::string& pszBookshelfName, const std::string& pszBKIname,
                        int32_t iIndexedBooks, int16_t sRemoveBackupBKS,
                        const std::string& pszLexisName, const std::string& acDateBuffer,
                        const std::function<int()>& install_index = {});
