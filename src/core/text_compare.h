// KVTBKLST — case-insensitive comparisons of host texts (keywords of the
// command line, record keys of the bookshelf).  Only the ASCII letters a-z
// and A-Z are folded; every other byte compares as it is.
#pragma once

#include <cstddef>
#include <string_view>

// 0 when `p` and `q` are equal in any letter case, else non-zero.
int strcmpI(std::string_view p, std::string_view q);

// 0 when the first `n` characters of `p` equal those of `q` in any letter
// case (and `p` has at least `n` characters); otherwise the number of
// characters left uncompared.
int strcmpNI(std::string_view p, std::string_view q, size_t n);
