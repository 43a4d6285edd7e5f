// KVTBKLST — case-insensitive comparisons of host texts.
#include "core/text_compare.h"

#include <climits>

namespace {

char ascii_upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int strcmpI(std::string_view p, std::string_view q) {
    const size_t n = p.size() < q.size() ? p.size() : q.size();
    for (size_t i = 0; i < n; ++i) {
        const int d = ascii_upper(p[i]) - ascii_upper(q[i]);
        if (d != 0) return d;
    }
    // With the common part equal, the shorter text sorts first: "BK" against "bks" gives -1.
    return p.size() == q.size() ? 0 : (p.size() < q.size() ? -1 : 1);
}

// Counts n down per matching character: "bkx" against "bki" with n = 3 returns 1.
int strcmpNI(std::string_view p, std::string_view q, size_t n) {
    size_t i = 0;
    while (n > 0 && i < p.size() && i < q.size() && ascii_upper(p[i]) == ascii_upper(q[i])) {
        ++i;
        --n;
    }
    // Capped so that a large remainder cannot turn into 0, which would mean equal.
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
