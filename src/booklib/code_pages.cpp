// KVTSCCDP — selection of the active code page tables and the case-folding
// copies of words.
#include "booklib/code_pages.h"

#include <cstring>

#include "booklib/book_error.h"

thread_local constinit uint8_t SCattrtbl[256];
thread_local constinit uint8_t SCxlatlow[256];
thread_local constinit uint8_t SCxlatup[256];
thread_local constinit uint8_t SCmapout[256];
thread_local constinit uint8_t SCmapin[256];

thread_local constinit int32_t SCbookcdpg = 0;
thread_local constinit int32_t SCdispcdpg = 0;
thread_local constinit uint8_t SCdbcsbook = 0;
thread_local constinit uint16_t SCspace = 0;
thread_local constinit uint16_t SCeqchar = 0;
thread_local constinit uint16_t SCschar = 0;
thread_local constinit uint16_t SCichar = 0;
thread_local constinit uint16_t SCtchar = 0;

namespace {


// Until a pair has been selected there is no output map: every book byte is
// "without a display character".
struct InitialMaps {
    InitialMaps() { std::memset(SCmapout, 0xFF, sizeof SCmapout); }
} initial_maps;

void set_identity(uint8_t* map) {
    for (int b = 0; b < 256; ++b) map[b] = static_cast<uint8_t>(b);
}

// map[table[b]] = b for every b in ascending order, 0xFF elsewhere (the
// highest b wins where several bytes share a value).
void set_inverse(uint8_t* map, const uint8_t* table) {
    std::memset(map, 0xFF, 256);
    for (int b = 0; b < 256; ++b) map[table[b]] = static_cast<uint8_t>(b);
}

// The conversion table from a single-byte book code page to a PC display
// code page, or nullptr when the display code page is not one of them.
const uint8_t* pc_table(int32_t bookcdpg, int32_t dispcdpg) {
    const bool from351 = bookcdpg == 351;
    switch (dispcdpg) {
        case 437: return from351 ? SC351to437 : SC500to437;
        case 850: return from351 ? SC351to850 : SC500to850;
        case 860: return from351 ? SC351to860 : SC500to860;
        case 863: return from351 ? SC351to863 : SC500to863;
        case 865: return from351 ? SC351to865 : SC500to865;
        default: return nullptr;
    }
}

// A first byte of a double-byte character in code page 942.
bool dbcs_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Copies the word through `xlat`; the characters go through a local copy so
// that `to` may overlap `from` in any way.
void case_copy(uint8_t* to, const uint8_t* from, const uint8_t* xlat) {
    const unsigned len = from[0];
    uint8_t text[256];
    std::memcpy(text, from + 1, len);
    unsigned i = 0;
    if (SCdbcsbook) {
        while (i < len) {
            if (dbcs_lead(text[i])) {
                if (i + 1 == len) SCerror(err::BookCutDoubleByte);
                i += 2;  // both bytes stay as they are
            } else {
                text[i] = xlat[text[i]];
                ++i;
            }
        }
    } else {
        for (; i < len; ++i) text[i] = xlat[text[i]];
    }
    to[0] = static_cast<uint8_t>(len);
    std::memcpy(to + 1, text, len);
}

}  // namespace

void SCcdpg(int32_t bookcdpg, int32_t dispcdpg) {
    const SCroutine routine("SCcdpg");
    if (bookcdpg != 351 && bookcdpg != 500 && bookcdpg != 942) SCerror(err::BookCodePage);
    SCbookcdpg = bookcdpg;
    SCdispcdpg = dispcdpg;

    if (bookcdpg == 942) {
        SCdbcsbook = 1;
        SCspace = 0x8140;
        SCeqchar = 0x824F;
        SCschar = 0x8272;
        SCichar = 0x8268;
        SCtchar = 0x8273;
        std::memcpy(SCattrtbl, SCchar1041, 256);
        std::memcpy(SCxlatlow, SCxlow1041, 256);
        std::memcpy(SCxlatup, SCxup1041, 256);
        if (dispcdpg == 942) {
            set_identity(SCmapout);
        } else if (dispcdpg != 939) {  // 939 has no table: the map in force stays
            SCerror(err::DisplayCodePage);
        }
    } else {
        const bool is351 = bookcdpg == 351;
        SCdbcsbook = 0;
        SCspace = 0x40;
        SCeqchar = 0x7E;
        SCschar = 0xE2;
        SCichar = 0xC9;
        SCtchar = 0xE3;
        std::memcpy(SCattrtbl, is351 ? SCchar351 : SCchar500, 256);
        std::memcpy(SCxlatlow, is351 ? SCxlow351 : SCxlow500, 256);
        std::memcpy(SCxlatup, is351 ? SCxup351 : SCxup500, 256);
        if (dispcdpg == bookcdpg) {
            set_identity(SCmapout);
        } else if (is351 && dispcdpg == 500) {
            std::memcpy(SCmapout, SC351to500, 256);
        } else if (!is351 && dispcdpg == 351) {
            set_inverse(SCmapout, SC351to500);
        } else if (const uint8_t* table = pc_table(bookcdpg, dispcdpg)) {
            std::memcpy(SCmapout, table, 256);
        } else {
            SCerror(err::DisplayCodePage);
        }
    }

    set_inverse(SCmapin, SCmapout);
    // A book character without a display character is shown as 0xB0.
    for (uint8_t& out : SCmapout) {
        if (out == 0xFF) out = 0xB0;
    }
    if (dispcdpg == 850) {
        SCmapin[0xF5] = 0xB5;
        SCmapin[0xF4] = 0xB6;
    }
}

int32_t SC_cdpg(int32_t bookcdpg, int32_t dispcdpg) {
    const SCoperation operation("SC_cdpg");
    SCcdpg(bookcdpg, dispcdpg);
    return 0;
}

void SClowcopy(uint8_t* to, const uint8_t* from) {
    const SCroutine routine("SClowcopy");
    case_copy(to, from, SCxlatlow);
}

void SCupcopy(uint8_t* to, const uint8_t* from) {
    const SCroutine routine("SCupcopy");
    case_copy(to, from, SCxlatup);
}

void SCtblsinit() {
    SCdbcsbook = 0;
    set_inverse(SCmapin, SC351to437);
}
