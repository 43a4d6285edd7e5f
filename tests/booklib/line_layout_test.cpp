// The layout of a line's words as its text, worked out from the words'
// shapes, against the rule applied to the characters themselves (joining
// marks drop the blank before or after a word, a word ending with a blank
// is followed by no other, the last blank goes, 255 characters at most),
// over many lines of words made to meet every case: marks alone and before
// letters, blanks alone, at the end and all through, empty words.
#include "booklib/line_layout.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "booklib/code_pages.h"
#include "core/run_end.h"
#include "support/test_support.h"

namespace {

constexpr char kBlank = 0x40;  // code page 500

// The line's text by the rule, on characters; false when it would pass
// 255 characters.
bool text_by_characters(const std::vector<std::string>& words, std::string& out) {
    out.clear();
    bool suppressed = false;
    for (const std::string& w : words) {
        std::string chars = w;
        bool suppress = false;
        if (!chars.empty() && static_cast<uint8_t>(chars[0]) < 4) {
            const int m = chars[0];
            chars.erase(0, 1);
            if (!out.empty() && (m == 0 || m == 1)) {
                if (out.back() == kBlank) out.pop_back();
                if (m == 0 || chars.empty()) suppress = true;
            }
            if (m == 2) suppress = true;
        }
        if (out.size() + chars.size() > 255) return false;
        out += chars;
        if (!chars.empty() && chars.back() == kBlank) suppress = true;
        if (!suppress) out += kBlank;
        suppressed = suppress;
    }
    if (!words.empty() && !suppressed && out.size() > 1) out.pop_back();
    return true;
}

// The same text laid out from the shapes; false when the layout ends the
// run.
bool text_by_shapes(const std::vector<std::string>& words, std::string& out) {
    out.assign(kLineTextBuffer, '?');
    try {
        LineLayout layout;
        for (const std::string& w : words) {
            std::string prefixed(1, static_cast<char>(w.size()));
            prefixed += w;
            const WordShape s = shape_of(reinterpret_cast<const uint8_t*>(prefixed.data()));
            const uint32_t at = layout.place(s);
            out.replace(at, s.length, w.substr(s.mark == kNoMark ? 0 : 1));
            if (layout.blank_follows()) out[at + s.length] = kBlank;
        }
        out.resize(layout.length());
        return true;
    } catch (const kvt::RunEnd& end) {
        EXPECT_EQ(end.code, -66);
        return false;
    }
}

std::string random_word(std::mt19937& rng) {
    std::string w;
    switch (rng() % 8) {
        case 0:
            return "";
        case 1:
            return std::string(1, static_cast<char>(rng() % 4));  // a mark alone
        case 2:
            w = std::string(1 + rng() % 3, kBlank);  // blanks alone
            break;
        default:
            if (rng() % 3 == 0) w += static_cast<char>(rng() % 4);
            for (size_t n = 1 + rng() % 60; n > 0; --n) w += static_cast<char>(0xC1 + rng() % 9);
            if (rng() % 4 == 0) w += std::string(1 + rng() % 2, kBlank);
    }
    return w.substr(0, 63);
}

TEST(LineLayout, ShapesGiveTheTextThatTheCharactersGive) {
    SCcdpg(500, 500);
    std::mt19937 rng(2601);
    int too_long = 0;
    std::string differs;  // the first line the two disagree on
    testing::internal::CaptureStdout();  // the message of each line too long
    for (int line = 0; line < 20000 && differs.empty(); ++line) {
        std::vector<std::string> words(rng() % 12);
        for (std::string& w : words) w = random_word(rng);
        std::string want, got;
        const bool fits = text_by_characters(words, want);
        if (text_by_shapes(words, got) != fits || (fits && got != want)) {
            differs = "line " + std::to_string(line) + ": \"" + got + "\" for \"" + want + "\"";
        }
        too_long += !fits;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(differs, "");
    EXPECT_GT(too_long, 100) << "lines past 255 characters were tried";
}

}  // namespace
