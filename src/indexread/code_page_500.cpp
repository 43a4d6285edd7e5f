// Code page 500, as the index readers show the index's text.
//
// The index stores its text in code page 500 (EBCDIC).  The Unicode
// character of every byte (a one-to-one table, so that no byte is lost when
// text is shown as UTF-8 and read back) and the small-letter and
// capital-letter forms that the catalog vocabulary spells its case variants
// with come from the code page tables (data only, shared with the book
// access library and the book compiler).
#include "indexread/code_page_500.h"

#include "booklib/code_page_tables.h"

namespace indexread {

namespace {

const uint16_t* const kToUnicode = kCp500ToUnicode;
const uint8_t* const kLower = SCxlow500;
const uint8_t* const kUpper = SCxup500;

}  // namespace

uint8_t cp500_lower(uint8_t b) {
    return kLower[b];
}
uint8_t cp500_upper(uint8_t b) {
    return kUpper[b];
}

std::string cp500_to_utf8(std::string_view text) {
    std::string out;
    for (unsigned char b : text) {
        const uint16_t c = kToUnicode[b];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool utf8_to_cp500(std::string_view utf8, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[i]);
        uint32_t c;
        if (b0 < 0x80) {
            c = b0;
            i += 1;
        } else if ((b0 & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
            c = ((b0 & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
            i += 2;
        } else {
            return false;  // not UTF-8, or a character beyond the code page
        }
        int found = -1;
        for (int b = 0; b < 256 && found < 0; ++b)
            if (kToUnicode[b] == c) found = b;
        if (found < 0) return false;
        out += static_cast<char>(found);
    }
    return true;
}

}  // namespace indexread
