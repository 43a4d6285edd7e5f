// KVTCTSCN — look-ups in the catalog vocabulary.
//
// Texts are zero-terminated byte strings of the catalog source (code page
// 500); "byte order" compares them as unsigned bytes, a shorter text that
// is the start of a longer one coming first.
#pragma once

#include <cstdint>

struct CatalogBuild;

// <0, 0, >0 as `a` comes before, equals or comes after `b` in byte order.
int cat_bytecmp(const uint8_t* a, const uint8_t* b);

// Compares after mapping every byte through `lowercase`: 0 equal, 1 when
// the first differing mapped byte of `a` is greater, else -1.
int strcmpn(const uint8_t* a, const uint8_t* b);

// Index of `word` among the first `sorted` vocabulary entries (found by
// halving), or -1.
int32_t catscan(const CatalogBuild& st, const uint8_t* word);

// catscan, then a search of the entries added since the last sort.
int32_t cat_find(const CatalogBuild& st, const uint8_t* word);

// One-byte code of `word` (its index among the `ultras` tokens of
// cat_uhfl, found by halving), or -1.
int32_t catscanu(const CatalogBuild& st, const uint8_t* word);
