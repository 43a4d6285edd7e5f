// bookdump --json: the output for small books checked against what the
// book compiler put into them, and a rejected book.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <iterator>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "bookc/book_compiler.h"
#include "support/test_support.h"

namespace {

using Output = testsupport::RunResult;

// Runs the inspector that lies next to the test program (the current
// directory of the test run).
Output bookdump(const std::string& args) {
    const std::string exe = (std::filesystem::current_path() / "bookdump").string();
    return testsupport::run_command("\"" + exe + "\" " + args + " 2>&1");
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Range of a line-class prefix, worked out from the compiler's word list:
// each word form whose text begins with the prefix in small letters counts
// as its first member that begins with the prefix as written, else as the
// form itself.
std::string range(const bookc::CompiledBook& b, const std::string& prefix_utf8) {
    const std::string as_written = bookc::encode_text(prefix_utf8, b.codepage);
    std::string small_utf8 = prefix_utf8;
    for (char& c : small_utf8) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string small = bookc::encode_text(small_utf8, b.codepage);
    unsigned lo = 0, hi = 0;
    for (size_t i = 0; i < b.words.size(); ++i) {
        const bookc::WordInfo& form = b.words[i];
        if (form.normal != form.number || form.text.rfind(small, 0) != 0) continue;
        unsigned value = form.number;
        for (size_t k = i; k < b.words.size() && b.words[k].normal == form.number; ++k) {
            if (b.words[k].text.rfind(as_written, 0) == 0) {
                value = b.words[k].number;
                break;
            }
        }
        if (!lo) lo = value;
        hi = value;
    }
    return "[" + std::to_string(lo) + ", " + std::to_string(hi) + "]";
}

// Class of a source line as its first word gives it: text lines (a blank
// first, or no words), SI, ST and SR lines, and any other line (0).  The
// test books hold no line that starts with a delimiter.
int expected_class(const std::string& utf8) {
    if (utf8.empty() || utf8[0] == ' ') return 8;
    if (utf8.rfind("SI", 0) == 0) return 1;
    if (utf8.rfind("ST", 0) == 0) return 3;
    if (utf8.rfind("SR", 0) == 0) return 12;
    return 0;
}

const char* const kControlKeys[] = {"CDOCNUM=",  "CSTITLE=",    "CTITLE=",    "CBASENUM=", "CDOCLEVEL=",
                                    "CSOURCE=",  "CCOPYRIGHT=", "CSECURITY=", "CRESMAT1=", "CVERSION=",
                                    "CDATE=",    "CAUTHOR=",    "CALINE="};

// Value of the first heading line of topic 0 that begins with `key`, as
// the source wrote it, or null.
std::string expected_control(const bookc::CompiledBook& b, const std::string& key) {
    for (const bookc::BookLine& line : b.book_lines) {
        if (line.topic != 0) break;
        if (expected_class(line.utf8) == 8) break;  // the heading ends at a text line
        if (line.utf8.rfind(key, 0) == 0) return "\"" + line.utf8.substr(key.size()) + "\"";
    }
    return "null";
}

std::string expected_json(const bookc::CompiledBook& b) {
    auto n = [](unsigned v) { return std::to_string(v); };
    std::string out = "{\n";
    out += "  \"header\": {\"frstb\": " + n(b.frstb) + ", \"version\": \"" + b.version +
           "\", \"code1\": " + n(b.code1) + ", \"pagblks\": " + n(b.pagblks) +
           ", \"hfwrds\": " + n(b.words.size()) + ", \"chmax\": " + n(b.chmax) +
           ", \"chcnt\": " + n(b.chcnt) + ", \"tpmax\": " + n(b.tpmax) +
           ", \"codepage\": " + n(b.codepage) + ", \"date\": \"" + b.date + "\", \"time\": \"" +
           b.time + "\"},\n";
    out += "  \"uhf\": [";
    for (size_t c = 0; c < b.uhf.size(); ++c) out += (c ? ", " : "") + n(b.uhf[c]);
    out += "],\n  \"words\": [";
    for (size_t i = 0; i < b.words.size(); ++i) {
        out += i ? ",\n" : "\n";
        out += "    {\"num\": " + n(b.words[i].number) + ", \"normal\": " + n(b.words[i].normal) +
               ", \"hex\": \"" + hex(b.words[i].text) + "\"}";
    }
    out += "\n  ],\n";
    out += "  \"ranges\": {\"blank\": " + range(b, " ") + ", \"SI\": " + range(b, "SI") +
           ", \"ST\": " + range(b, "ST") + ", \"SR\": " + range(b, "SR") + "},\n";
    out += "  \"lemmas\": [";
    for (size_t i = 0; i < b.lemmas.size(); ++i) {
        out += (i ? ", [" : "[") + n(b.lemmas[i].first) + ", " + n(b.lemmas[i].second) + "]";
    }
    out += "],\n";
    out += "  \"topics\": [";
    for (unsigned t = 0; t <= b.tpmax; ++t) {
        out += t ? ",\n    [" : "\n    [";
        bool first = true;
        for (const bookc::BookLine& line : b.book_lines) {
            if (line.topic != t) continue;
            out += first ? "\n      " : ",\n      ";
            first = false;
            out += "{\"class\": " + n(expected_class(line.utf8)) + ", \"codes\": [";
            for (size_t i = 0; i < line.words.size(); ++i) out += (i ? ", " : "") + n(line.words[i]);
            out += "], \"hex\": \"" + hex(line.text) + "\"}";
        }
        out += first ? "]" : "\n    ]";
    }
    out += "\n  ],\n";
    out += "  \"controls\": {";
    for (size_t i = 0; i < std::size(kControlKeys); ++i) {
        out += i ? ",\n    " : "\n    ";
        out += "\"" + std::string(kControlKeys[i]) + "\": " + expected_control(b, kControlKeys[i]);
    }
    out += "\n  }\n}\n";
    return out;
}

TEST(Bookdump, JsonOfSmallBooksMatchesTheirSource) {
    const char* sources[] = {
        ".date 12/15/26\n.time 07:30:00\n"
        "CTITLE=Keeping Bees\n"
        ".topic\n"
        "ST Getting started\n"
        " Bees live in colonies. BEES bees, Bees!\n"
        "SI hive\n"
        ".topic\n"
        "SR Frames, boxes and covers.\n"
        " Stand still; start STARTING.\n"
        ".lemma bees bee\n.lemma colonies colony\n.lemma Bees bee\n",
        // Code page 351, one leading block, no one-byte codes, a date with a
        // leading blank.
        ".codepage 351\n.version 1.1\n.leading 1\n.code1 0\n.date  3/04/25\n.time 23:59:58\n"
        ".topic\n Wow! [x] a|b SIMPLE simple\n",
        // A catalog record: the first CALINE= counts, and the heading ends at
        // the first text line.
        "CDOCNUM=TQ-7\nCSTITLE=Short\nCTITLE=The Long Title\nCALINE=First\nCALINE=Second\n"
        " Text of the profile.\nCAUTHOR=Too Late\n"
        ".topic\n.topic\nST Two\n one\n.chunk\n two\n",
    };
    testsupport::TempDir dir;
    for (const char* source : sources) {
        const bookc::CompiledBook book = bookc::compile_book_full(source);
        const std::string path = dir.file("DUMP.BOO");
        testsupport::write_file(path, book.bytes);
        Output o = bookdump("--json " + path);
        EXPECT_EQ(o.rc, 0) << o.out;
        std::string expected = expected_json(book);
        if (book.date[0] == ' ')
            expected.replace(expected.find("\"date\": \" "), 10, "\"date\": \"0");
        // The same JSON content, however the library lays it out.
        EXPECT_EQ(nlohmann::ordered_json::parse(o.out), nlohmann::ordered_json::parse(expected))
            << source << "\n" << o.out;
    }
}

TEST(Bookdump, RejectedBookAndUsage) {
    testsupport::TempDir dir;
    const bookc::CompiledBook book = bookc::compile_book_full(".topic\n hello\n");
    const std::string path = dir.file("BAD.BOO");
    testsupport::write_file(path, book.bytes + "x");
    Output o = bookdump("--json " + path);
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, "KVT0034: Invalid or corrupted Book file\n");
    o = bookdump("--json " + dir.file("MISSING.BOO"));
    EXPECT_EQ(o.rc, 1);
    EXPECT_EQ(o.out, "KVT0029: Unable to access the Book named " + dir.file("MISSING.BOO") + "\n");
    o = bookdump(path);
    EXPECT_EQ(o.rc, 2);
    EXPECT_EQ(o.out, "bookdump: --json is needed (bookdump --help shows the usage)\n");
}

}  // namespace
