// KVTBIGEN — characters of the index (tables described in index_characters.h).
#include "index/index_characters.h"

#include "booklib/code_pages.h"

namespace {

constexpr uint8_t kEbcdicSubstitute = 0x3F;
constexpr uint8_t kHostNoBreakSpace = 0xFF;   // code page 850
constexpr uint8_t kIndexNoBreakSpace = 0x41;  // code page 500

// The inverse of the code page 500 to 850 table for the printable
// characters of code page 500 (0x40 and above).
std::array<uint8_t, 256> make_c850_500() {
    std::array<uint8_t, 256> t{};
    t.fill(kEbcdicSubstitute);
    t[0] = 0;
    for (int b = 0x40; b < 0xFF; ++b) {
        const uint8_t host = SC500to850[b];
        if (host != 0xFF) t[host] = static_cast<uint8_t>(b);
    }
    t[kHostNoBreakSpace] = kIndexNoBreakSpace;
    return t;
}

}  // namespace

const std::array<uint8_t, 256> c850_500 = make_c850_500();

size_t xincpy(const uint8_t* xin, uint8_t* to, const char* from) {
    size_t n = 0;
    for (;; ++n) {
        const auto c = static_cast<uint8_t>(from[n]);
        const uint8_t x = c == 0 ? 0 : xin[c];
        to[n] = x;
        if (x == 0) return n;
    }
}
