// The small indexes that the reader's tests and bkidump's tests lay out
// with the test writer (small_index_writer.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "indexread/small_index_writer.h"

namespace smallindex {

// Code page 500 bytes of a plain ASCII test text.
inline std::string e(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        uint8_t b;
        if (c >= 'a' && c <= 'i')
            b = 0x81 + (c - 'a');
        else if (c >= 'j' && c <= 'r')
            b = 0x91 + (c - 'j');
        else if (c >= 's' && c <= 'z')
            b = 0xA2 + (c - 's');
        else if (c >= 'A' && c <= 'I')
            b = 0xC1 + (c - 'A');
        else if (c >= 'J' && c <= 'R')
            b = 0xD1 + (c - 'J');
        else if (c >= 'S' && c <= 'Z')
            b = 0xE2 + (c - 'S');
        else if (c >= '0' && c <= '9')
            b = 0xF0 + (c - '0');
        else {
            const std::string_view from = " .,=-/:()";
            const uint8_t to[] = {0x40, 0x4B, 0x6B, 0x7E, 0x60, 0x61, 0x7A, 0x4D, 0x5D};
            const size_t at = from.find(c);
            if (at == std::string_view::npos) throw std::invalid_argument("no test character");
            b = to[at];
        }
        out += static_cast<char>(b);
    }
    return out;
}

// A few books, words with every kind of location list item (one-, two- and
// three-byte deltas, bitmask groups, small deltas written one by one),
// lemma pairs (a variant of two lemmas, a word that is its own lemma) and a
// catalog with case variants, joined periods and commas and a token cut in
// two.
inline Description small_index() {
    Description d;
    d.words = {e("a"),     e("bee"),   e("bees"),  e("colonies"), e("colony"), e("hive"),
               e("hives"), e("honey"), e("queen"), e("swarm"),    e("---")};
    d.lemmas = {{e("bees"), e("bee")},
                {e("colonies"), e("colony")},
                {e("hives"), e("swarm")},
                {e("hives"), e("hive")},
                {e("hive"), e("hive")}};
    d.books = {{2, 5, 8, 120}, {1, 1, 3, 250}, {0, 0, 0, 100001}};
    d.locations = {
        {e("a"), {{1, {1, 2, 3}}, {2, {5}}}},
        {e("bee"), {{1, {3, 4, 6, 7, 9, 30, 31, 120}}}},
        {e("hive"), {{1, {1}}, {3, {100001}}}},
        {e("honey"), {{2, {200, 201}}}},
        {e("queen"), {{1, {7, 8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 30}}}},
        {e("---"), {{2, {1, 2}}}},
    };
    d.catalog = {
        {e("BKINDEX=TEST"), e("BKITITLE=Bee shelf"), e("BKIDATETIME=00/00/00 00:00:00"),
         e("BKILEXIS=")},
        {e("SHTQ-1"), e("DOCNUM= TQ-1"), e("ST  Keeping Bees, the hive."), e("BKNAME=BEES"),
         e("CTITLE=A The THE tHe")},
        {e("SHTQ-2"), e("DOCNUM= TQ-2"), e("ST  Honey"), e("BKNAME=HONEY"),
         e("CALINE=" + std::string(70, 'x'))},
        {e("SHtq 3"), e("DOCNUM= tq 3"), e("ST  Swarms (late)."), e("BKNAME=SWARM")},
    };
    return d;
}

// Enough for several vocabulary data blocks (behind index blocks), two
// lemma blocks, two cross-reference index blocks, a book table block, two
// catalog text blocks and two-byte word codes in the catalog text.
inline Description large_index() {
    Description d;
    char buf[64];
    for (int i = 0; i < 1500; ++i) {
        std::snprintf(buf, sizeof buf, "word-%04d-long-text", i);
        d.words.push_back(e(buf));
    }
    for (int i = 0; i < 700; ++i) d.lemmas.push_back({d.words[2 * i + 1], d.words[2 * i]});
    for (int i = 0; i < 600; ++i)
        d.locations[d.words[i]] = {{1, {static_cast<uint32_t>(i % 50 + 1)}},
                                   {2, {1, static_cast<uint32_t>(2 + i % 7)}}};
    d.books = {{0, 0, 0, 60}, {0, 0, 0, 60}};
    d.catalog = {
        {e("BKINDEX=BIG")}, {e("SHB-1"), e("DOCNUM= B-1")}, {e("SHB-2"), e("DOCNUM= B-2")}};
    for (int t = 1; t <= 2; ++t)
        for (int i = 0; i < 200; ++i) {
            std::snprintf(buf, sizeof buf, "CALINE=line %d of book %d, here.", i, t);
            d.catalog[t].push_back(e(buf));
        }
    d.one_byte_codes = 3;
    d.book_table_in_header = 1;
    d.index_block_entries = 2;
    return d;
}

}  // namespace smallindex
