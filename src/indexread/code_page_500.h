// Code page 500 for the readers of an index: the index's text shown as
// UTF-8, and words given on a command line taken back into the index's
// bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace indexread {

// The text of code page 500 bytes as UTF-8 (every byte has its own
// character, control bytes included).
std::string cp500_to_utf8(std::string_view text);

// The code page 500 bytes of a UTF-8 text; false when the text is not UTF-8
// or holds a character that code page 500 lacks.
bool utf8_to_cp500(std::string_view utf8, std::string& out);

// Small-letter and capital-letter form of a byte (itself when it has none).
uint8_t cp500_lower(uint8_t b);
uint8_t cp500_upper(uint8_t b);

}  // namespace indexread
