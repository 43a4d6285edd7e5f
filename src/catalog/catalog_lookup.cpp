// KVTCTSCN — look-ups in the catalog vocabulary: the sorted part by
// halving, the entries added since the last sort one by one, and the tokens
// with one-byte codes.
#include "catalog/catalog_lookup.h"

#include <cstring>

#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"

int cat_bytecmp(const uint8_t* a, const uint8_t* b) {
    return std::strcmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b));
}

int strcmpn(const uint8_t* a, const uint8_t* b) {
    for (;; ++a, ++b) {
        const uint8_t x = lowercase[*a];
        const uint8_t y = lowercase[*b];
        if (x != y) return x > y ? 1 : -1;
        if (x == 0) return 0;
    }
}

namespace {

// Halving search of `word` in the byte-ordered texts v[0 .. n-1].
int32_t halve(const uint8_t* const* v, int32_t n, const uint8_t* word) {
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (lo <= hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        const int c = cat_bytecmp(word, v[mid]);
        if (c == 0) return mid;
        if (c < 0) {
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return -1;
}

}  // namespace

int32_t catscan(const CatalogBuild& st, const uint8_t* word) {
    return halve(st.cat_vhfl.data(), st.sorted, word);
}

int32_t cat_find(const CatalogBuild& st, const uint8_t* word) {
    const int32_t k = catscan(st, word);
    if (k >= 0) return k;
    const auto it = st.tail.find(reinterpret_cast<const char*>(word));
    return it == st.tail.end() ? -1 : it->second;
}

int32_t catscanu(const CatalogBuild& st, const uint8_t* word) {
    return halve(st.cat_uhfl.data(), st.ultras, word);
}
