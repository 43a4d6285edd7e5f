// KVTCTSRT — the sorts of the catalog vocabulary: the whole vocabulary into
// byte order, the normalised order with its groups, the order by count, and
// the tokens that get one-byte codes.
#include "catalog/catalog_sort.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "catalog/catalog_lookup.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "core/error_exit.h"

namespace {

// The diminishing-increment insertion sort; after(x, y) tells that x must
// come after y.
template <class T, class After>
void shell_sort(T* a, int32_t n, After after) {
    for (int32_t gap = n / 2; gap > 0; gap /= 2) {
        for (int32_t i = gap; i < n; ++i) {
            for (int32_t j = i - gap; j >= 0 && after(a[j], a[j + gap]); j -= gap) {
                std::swap(a[j], a[j + gap]);
            }
        }
    }
}

// Every byte of `t` maps to itself through `table`.
bool keeps(const uint8_t* t, const uint8_t* table) {
    for (; *t != 0; ++t) {
        if (table[*t] != *t) return false;
    }
    return true;
}

}  // namespace

void catsorta(CatalogBuild& st) {
    // The entries are distinct, so byte order is one order whatever the
    // method: the part sorted before is merged with the entries added
    // since, which keeps the frequent re-sorts of the reading pass cheap.
    const int32_t n = st.cat_wrds;
    std::vector<std::pair<const uint8_t*, int32_t>> e;
    cat_resize(e, static_cast<size_t>(n), err::CatalogMemory, "CATREAD");
    for (int32_t i = 0; i < n; ++i) e[i] = {st.cat_vhfl[i], st.wordcnt[i]};
    auto before = [](const auto& x, const auto& y) { return cat_bytecmp(x.first, y.first) < 0; };
    const int32_t head = std::min(st.sorted, n);
    std::sort(e.begin() + head, e.end(), before);
    std::inplace_merge(e.begin(), e.begin() + head, e.end(), before);
    for (int32_t i = 0; i < n; ++i) {
        st.cat_vhfl[i] = e[i].first;
        st.wordcnt[i] = e[i].second;
    }
    st.tail.clear();  // every entry is in the sorted part now
}

void catsortn(const CatalogBuild& st, const uint8_t* const* v, int32_t n, uint16_t* axptr,
              uint8_t* normflgs) {
    for (int32_t i = 0; i < n; ++i) axptr[i] = static_cast<uint16_t>(i);
    shell_sort(axptr, n, [v](uint16_t x, uint16_t y) { return strcmpn(v[x], v[y]) == 1; });

    uint8_t cap[kTokenMax + 2];
    int32_t k = 1;
    for (int32_t p = 0; p < n; p += k) {
        k = 1;
        while (p + k < n && strcmpn(v[axptr[p + k]], v[axptr[p]]) == 0) ++k;
        uint8_t flags = 0;
        if (k > 1) {
            const int32_t end = p + k;
            // The small-letter member first.
            for (int32_t i = p; i < end; ++i) {
                if (keeps(v[axptr[i]], lowercase)) {
                    std::swap(axptr[p], axptr[i]);
                    break;
                }
            }
            int32_t next = p + 1;
            // The all-capitals member: never the small-letter member itself,
            // which stays first even when no byte of it has a case.
            for (int32_t i = next; i < end; ++i) {
                if (keeps(v[axptr[i]], upcase)) {
                    std::swap(axptr[next++], axptr[i]);
                    flags |= kGroupAllCaps;
                    break;
                }
            }
            // The capitalised member, looked for among the members not yet
            // placed: when it equals the all-capitals form it is that member.
            const uint8_t* low = v[axptr[p]];
            const size_t len = std::strlen(reinterpret_cast<const char*>(low));
            bool letter_after_first = false;
            for (size_t i = 1; i < len; ++i) letter_after_first |= st.alpha[low[i]] != 0;
            if (len > 1 && letter_after_first && len <= kTokenMax) {
                std::memcpy(cap, low, len + 1);
                cap[0] = upcase[cap[0]];
                for (int32_t i = next; i < end; ++i) {
                    if (cat_bytecmp(v[axptr[i]], cap) == 0) {
                        std::swap(axptr[next++], axptr[i]);
                        flags |= kGroupCapitalised;
                        break;
                    }
                }
            }
            const int32_t others = end - next;
            if (others > kGroupOthers) SC_error(err::CatalogVocabulary, "CATVHFL");
            flags |= static_cast<uint8_t>(others);
            shell_sort(axptr + next, others,
                       [v](uint16_t x, uint16_t y) { return cat_bytecmp(v[x], v[y]) > 0; });
        }
        normflgs[p] = flags;
    }
}

void catsortf(const int32_t* counts, int32_t n, uint16_t* axptr) {
    for (int32_t i = 0; i < n; ++i) axptr[i] = static_cast<uint16_t>(i);
    shell_sort(axptr, n, [counts](uint16_t x, uint16_t y) { return counts[y] > counts[x]; });
}

void catsortu(const uint8_t** v, int32_t n) {
    shell_sort(v, n, [](const uint8_t* x, const uint8_t* y) { return cat_bytecmp(x, y) > 0; });
}
