// A book's entry of the book table (BKSENT): its four sentence counters
// while the book is read, which the sentence walk advances, and their
// cumulative bounds over the shelf afterwards.
#pragma once

#include <cstdint>

struct BKSENT {
    uint16_t bttl = 0;
    uint16_t si = 0;
    uint32_t st = 0;
    uint32_t txt = 0;
};
