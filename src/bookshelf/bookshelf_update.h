// KVTBIMAI — the bookshelf update: after a build the bookshelf is rewritten
// to name its new index, and the previous bookshelf is kept as a numbered
// backup.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The first of <shelf minus its last character><digit 0-9> that names no
// file (SHELF.BK0 ... SHELF.BK9), or nothing when all ten are taken.
std::optional<std::string> free_backup_name(const std::string& shelf);

// Ends the run because every backup name of `shelf` is taken (message 56),
// with one line on standard error that says what to do.
[[noreturn]] void fail_no_backup_name(const std::string& shelf);

// Rewrites the bookshelf `pszBookshelfName`: the header records BKIBOOKS=,
// BKIDATETIME=, BKSINDEX= and BKSLEXIS= get `iIndexedBooks`,
// `acDateBuffer`, `pszBKIname` and `pszLexisName`; book groups marked
// BKFLAG=X are dropped; everything else is copied unchanged.  The previous
// bookshelf becomes <name minus its last character><digit 0-9> (the first
// free one; message 56 when all ten are taken); when `sRemoveBackupBKS` is
// 1 no backup is made and no backup name is needed: the new bookshelf
// replaces the old one, which stays until the new one is complete and on
// the disk.  Prints message 7.  Returns only on success; every failure ends
// the run through SC_error and leaves the bookshelf as it was.
//
// `install_index`, when given, puts the run's new index in place: it is
// called once the new bookshelf has taken the bookshelf's name, the
// previous one still kept aside, so that a failing install gives the
// previous bookshelf its name back and leaves an earlier index as it was
// too.  It returns 0, or the system's error number, which ends the run
// (message 42) with the bookshelf unchanged.
void kvtUpdateBookshelf(const std::string& pszBookshelfName, const std::string& pszBKIname,
                        int32_t iIndexedBooks, int16_t sRemoveBackupBKS,
                        const std::string& pszLexisName, const std::string& acDateBuffer,
                        const std::function<int()>& install_index = {});
