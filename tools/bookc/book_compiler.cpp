// The book file format, written by the book compiler.
// bookc (book compiler): compiles a plain-text book source (README.md) into
// a .BOO book file of 4096-byte blocks; all numbers big-endian.
//
//   file block           content
//   0 .. frstb-1         leading blocks: bytes 0-1 = frstb, the rest zero
//   frstb (block 1)      header, tables and vocabulary root (below)
//   2 .. 1+V             vocabulary blocks: leaf nodes, then index nodes
//   chblk .. chblk+T-1   text blocks
//   then                 continuation segments: chunk, topic, lemma tables
//
//   block 1   offset  size  field
//             0       4     dummy (0)
//             4..15         lfnorm, lfwrds, lflemtbk, lflemtnm (0)
//             16      4     cbver: 40 F1 4B F0|F1|F2 (" 1.0" .. " 1.2")
//             20      1     code_n1 = code1 (one-byte codes 0 .. code1-1)
//             21      1     code_n2 (0)
//             22      2     pagblks
//             24      2     in_lines (lines, at most 65535)
//             26      4     xrefs, xrefb (0)
//             30      2     spclwds: offset of the special-word table
//             32      2     nspcls
//             34      2     uhf: offset of the single-byte-code table
//             36      2     uhfwrds: highest one-byte code
//             38      2     hf: offset of the vocabulary root node
//             40      2     hfblk: first vocabulary block (0 when none)
//             42      2     hfnorm: word forms
//             44      2     hfwrds: word numbers (code1*256 .. +hfwrds-1)
//             46..51        hflemtnm, lfndx, lfblk (0)
//             52      2     chunks: offset of the chunk table
//             54      2     chmax
//             56      2     chcnt: text blocks
//             58      2     chblk: first text block
//             60      2     topics: offset of the topic table
//             62      2     tpmax
//             64      2     lemtoff: offset of the lemma table
//             66      2     lemtcnt (pairs, at most 65535)
//             68      8     curdate "mm/dd/yy" (EBCDIC)
//             76      2     bookcdpg
//             78      8     curtime (EBCDIC)
//             86      18    spare (0)
//             104           single-byte-code table [code1 x 2]
//                           special words [nspcls x (wnum 3, type, qtn, flags)]
//                           vocabulary root node
//                           first segments of the chunk, topic, lemma tables
//
//   short length   1 byte below 0xF0, else 2 bytes 0xF000 + value
//   node           [type 1][0][length 2, with this header][records]
//   leaf record    [short len][word number 2][text len 1][text][variants]
//   index record   [short len][word number 2][text len 1][text][block 2]
//   variant        vartype*64+n: 0 capitals, n small positions; 2 small,
//                  n capital positions; 1 cut to n, [C0+m], m chars;
//                  3 n chars appended
//   indexed table  [count 2][next block 2][count x 2 bytes]
//   lemma table    [count 2][next block 2][count x (variant 2, lemma 2)]
//   text block     [00 00][used length 2, with this header][chunks]
//   chunk          [short len][lines];  line  [short len][word codes]
//   word code      byte < code1: one-byte code; else 2-byte word number
#include "bookc/book_compiler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "booklib/code_page_tables.h"
#include "indexfile/short_length.h"
#include "platform/regular_file.h"

namespace bookc {
namespace {

// Blocks, chunks and lines all have to fit in this size, and short lengths reach just below it
// (0xF000 + 4095 is the largest).
constexpr unsigned kBlockSize = 4096;
constexpr unsigned char kBlank = 0x40;
constexpr unsigned char kPeriod = 0x4B;
constexpr unsigned char kComma = 0x6B;
constexpr unsigned char kEquals = 0x7E;
// The longest word, since the count in a variant byte has 6 bits and so ends at 63. Longer runs in
// the text are cut into several words, while a longer word in a directive is an error.
constexpr std::size_t kMaxWord = 63;
constexpr std::size_t kMaxLineChars = 255;
constexpr std::size_t kMaxLineWords = 255;
// 252 * 256. The automatic choice of code1 keeps code1 * 256 plus the number of words within it.
constexpr unsigned kMaxWords = 64512;
constexpr unsigned kMaxSpecials = 678;
constexpr unsigned kGroupsPerRecord = 32;
// At most half a leaf block, so that every leaf block but the last holds at
// least two records: a reader walking the vocabulary in number order tells
// a new record from the one it walked last by its offset in the block, and
// two records alone at the front of consecutive blocks could share it.
constexpr unsigned kMaxRecordContent = (kBlockSize - 4) / 2 - 2;
// The first table of block 1 starts at this offset, right behind the spare bytes.
constexpr unsigned kHeaderSize = 104;
// Each head is a count and a next block, 4 bytes. This room is set aside before the vocabulary
// root is sized, so the three tables can start in block 1 even when none of their entries fits
// there.
constexpr unsigned kTableHeads = 12;  // three segment heads in block 1
// Short length, word number, text length, the longest text and the block: 69 bytes. The short
// length takes one byte, as the 68 it counts is below 0xF0.
constexpr unsigned kMaxIndexRecord = 1 + 2 + 1 + kMaxWord + 2;

// A mark stands between two words with no blank between them; with a period or comma behind it, it
// also stands for that character. The byte 01 can't come from the source, because encode refuses
// control characters, so a mark can't be mistaken for text.
const std::string kMark("\x01", 1);
const std::string kMarkPeriod("\x01\x4B", 2);
const std::string kMarkComma("\x01\x6B", 2);

[[noreturn]] void fail(int line, std::string message) {
    throw CompileError{line, std::move(message)};
}

// ---------------------------------------------------------------- code pages

struct CodePage {
    // All tables but from_latin1 are indexed by a book byte. Words are compared, sorted and
    // changed in case as book bytes, and Unicode matters only on the way in and out.
    unsigned id = 0;
    std::array<std::uint8_t, 256> cls{};  // 1 letter, 2 digit, 0 other
    std::array<std::uint8_t, 256> low{}, up{};
    std::array<std::int16_t, 256> from_latin1{};  // code point to byte, -1 none
    std::array<std::uint16_t, 256> to_unicode{};  // byte to code point
};

// The C0 controls, DEL and the C1 controls: code points that must not enter a book from the
// source.
bool is_control(unsigned cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

CodePage make_500() {
    CodePage p;
    p.id = 500;
    p.from_latin1.fill(-1);
    for (unsigned b = 0; b < 256; ++b) {
        p.cls[b] = (SCchar500[b] & SC_CLASS_LETTER) ? 1 : (SCchar500[b] & SC_CLASS_DIGIT) ? 2 : 0;
        p.low[b] = SCxlow500[b];
        p.up[b] = SCxup500[b];
        // Bytes below 0x40 are shown as the code point of the same number, so a mark decodes to
        // U+0001 and not to whatever control the code page has there.
        p.to_unicode[b] = b < 0x40 ? static_cast<std::uint16_t>(b) : kCp500ToUnicode[b];
        unsigned cp = kCp500ToUnicode[b];
        // Only printable characters get a way back to a byte, which leaves the bytes below 0x40 to
        // the compiler itself.
        if (b >= 0x40 && !is_control(cp)) p.from_latin1[cp] = static_cast<std::int16_t>(b);
    }
    return p;
}

// Starts with no letters, no case and no characters, then adds what this code page has. Bytes that
// stay without a character decode to U+FFFD.
CodePage make_351() {
    CodePage p;
    p.id = 351;
    p.from_latin1.fill(-1);
    for (unsigned b = 0; b < 256; ++b) {
        p.low[b] = p.up[b] = static_cast<std::uint8_t>(b);
        p.to_unicode[b] = b < 0x40 ? static_cast<std::uint16_t>(b) : 0xFFFD;
    }
    // A capital lies 0x40 above its small letter: 0x81 pairs with 0xC1. Only the three runs below
    // are letters, so accented letters aren't part of a word in this code page.
    auto letters = [&](unsigned lo, unsigned hi) {
        for (unsigned b = lo; b <= hi; ++b) {
            p.cls[b] = p.cls[b + 0x40] = 1;
            p.up[b] = static_cast<std::uint8_t>(b + 0x40);
            p.low[b + 0x40] = static_cast<std::uint8_t>(b);
        }
    };
    letters(0x81, 0x89);
    letters(0x91, 0x99);
    letters(0xA2, 0xA9);
    for (unsigned b = 0xF0; b <= 0xF9; ++b) p.cls[b] = 2;
    for (unsigned b = 0x40; b < 256; ++b) {
        unsigned x = SC351to500[b];
        // Bytes without a printable counterpart in code page 500 are passed over and keep U+FFFD.
        if (x == 0xFF || x < 0x40) continue;
        unsigned cp = kCp500ToUnicode[x];
        if (is_control(cp)) continue;
        p.to_unicode[b] = static_cast<std::uint16_t>(cp);
        // Where several bytes show the same character, the lowest is used for encoding; the others
        // can still be decoded.
        if (p.from_latin1[cp] < 0) p.from_latin1[cp] = static_cast<std::int16_t>(b);
    }
    return p;
}

// The tables are built once and live until the program ends, so a pointer to one may be kept, as
// the compiler does. Any number but 351 gives code page 500; callers check the number first where
// that matters.
const CodePage& code_page(unsigned id) {
    static const CodePage p500 = make_500();
    static const CodePage p351 = make_351();
    return id == 351 ? p351 : p500;
}

// UTF-8 to book bytes; `line` is used for errors.
std::string encode(std::string_view utf8, const CodePage& cp, int line) {
    // One byte comes out for each character, so lengths checked on the result are lengths in
    // characters. The input is checked strictly and the first bad character ends the compilation.
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    while (i < n) {
        unsigned c = static_cast<unsigned char>(utf8[i]);
        unsigned code = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            code = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            code = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            code = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            code = c & 0x07;
            len = 4;
        } else {
            fail(line, "invalid UTF-8");
        }
        if (i + len > n) fail(line, "invalid UTF-8");
        // The length was compared with the end of the text just before, so these reads stay inside
        // it.
        for (std::size_t k = 1; k < len; ++k) {
            unsigned d = static_cast<unsigned char>(utf8[i + k]);
            if ((d & 0xC0) != 0x80) fail(line, "invalid UTF-8");
            code = (code << 6) | (d & 0x3F);
        }
        // The smallest code point that needs each length. C1 81, for example, gives 0x41, which is
        // below 0x80 and so an overlong form of "A"; it is refused, as are the surrogates and
        // values above U+10FFFF.
        static constexpr unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (code < kMin[len] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            fail(line, "invalid UTF-8");
        // Tested before the code page, so a tab is reported as a control character and not as one
        // missing from the code page.
        if (code < 256 && is_control(code)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "control character U+%04X not allowed", code);
            fail(line, buf);
        }
        // The size test has to come first, since the table has just 256 entries.
        if (code >= 256 || cp.from_latin1[code] < 0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "character U+%04X is not in code page %u", code, cp.id);
            fail(line, buf);
        }
        out.push_back(static_cast<char>(cp.from_latin1[code]));
        i += len;
    }
    return out;
}

// The way back from encode, but without failure: a byte with no character becomes U+FFFD. Three
// bytes are the longest form needed, because the table holds 16-bit code points.
std::string decode(std::string_view bytes, const CodePage& cp) {
    std::string out;
    for (unsigned char b : bytes) {
        unsigned code = cp.to_unicode[b];
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

// Changes byte for byte, so the length stays the same. The case variants rely on this when they
// compare two spellings by position.
std::string lower_of(std::string_view s, const CodePage& cp) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(cp.low[static_cast<unsigned char>(c)]);
    return out;
}

std::string upper_of(std::string_view s, const CodePage& cp) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(cp.up[static_cast<unsigned char>(c)]);
    return out;
}

// ------------------------------------------------------------ byte helpers

void put16(std::string& b, std::size_t off, unsigned v) {
    b[off] = static_cast<char>((v >> 8) & 0xFF);
    b[off + 1] = static_cast<char>(v & 0xFF);
}
// Appends where put16 overwrites; both write the high byte first, as all numbers in the file are
// big-endian.
void push16(std::string& b, unsigned v) {
    b.push_back(static_cast<char>((v >> 8) & 0xFF));
    b.push_back(static_cast<char>(v & 0xFF));
}
unsigned short_len_size(std::size_t v) {
    return static_cast<unsigned>(short_length_size(static_cast<int>(v)));
}
// For example, 200 is the single byte C8 and 300 (0x12C) is F1 2C. A first byte of F0 or more
// tells a reader that a second one follows.
void push_short_len(std::string& b, std::size_t v) {
    uint8_t len[2];
    b.append(reinterpret_cast<const char*>(len),
             static_cast<std::size_t>(put_short_length(len, static_cast<int>(v))));
}

// ---------------------------------------------------------------- source

struct StrHash {
    using is_transparent = void;
    // Together with is_transparent this lets the word table be searched with a view, so no string
    // is built for a word that is already known.
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

enum class EventKind : std::uint8_t { line, chunk_break, topic };
// The source as a sequence of lines and breaks. Text can't be encoded while it is read, because
// codes depend on how often each word occurs in the whole book; this list is what build_text works
// through afterwards.
struct Event {
    EventKind kind;
    std::uint32_t first;  // into words of the line list
    std::uint32_t count;
    int source_line;
};

// Values from the settings directives. The have_ flags catch a directive given twice and tell a
// chosen value from a default, which for the version and the code page field depends on other
// settings.
struct Settings {
    bool have_codepage = false, have_version = false, have_field = false, have_date = false,
         have_time = false, have_leading = false, have_code1 = false;
    unsigned codepage = 500;
    std::string version;
    unsigned field = 0;
    std::string date, time;                               // as written (UTF-8)
    int time_line = 0;                                    // source line of .time
    std::string date_bytes, time_bytes;                   // in the book's code page
    unsigned leading = 0;
    unsigned code1 = 0;
};

// The text is a view into the source string, which therefore has to outlive the compiler. Numbers
// start at 1.
struct SourceLine {
    std::string_view text;
    int number;
};

std::vector<SourceLine> split_lines(const std::string& src) {
    std::vector<SourceLine> out;
    // A byte order mark is passed over, as it would otherwise become part of the first line and
    // hide a directive there.
    std::size_t pos = src.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    int number = 0;
    while (pos < src.size()) {
        std::size_t end = src.find('\n', pos);
        if (end == std::string::npos) end = src.size();
        std::string_view l(src.data() + pos, end - pos);
        // Windows line ends are accepted: the file is read in binary mode, so the CR is still
        // there.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        out.push_back({l, ++number});
        // A newline at the very end doesn't make another, empty line.
        pos = end + 1;
    }
    return out;
}

// Only blanks separate the parts and several count as one. A line that starts with a period gives
// at least one part, which is why callers may take the first without asking.
std::vector<std::string_view> split_args(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        std::size_t j = i;
        while (j < s.size() && s[j] != ' ') ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

bool parse_number(std::string_view s, unsigned max, unsigned& out) {
    // Six digits at most, so the value can't overflow. Leading zeros count as digits: 000042 is 42
    // but 0000042 is refused. On failure the caller's value stays as it was.
    if (s.empty() || s.size() > 6) return false;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > max) return false;
    out = v;
    return true;
}

// The first word of a vocabulary record or block: its number and text, and
// the block it leads to in an index record.
struct VocabularyKey {
    unsigned number;
    std::string text;
    unsigned block;
};

// Where block 1 puts each of its parts, and the blocks the book takes.
struct BlockOneLayout {
    unsigned uhf = 0, specials = 0, nspecials = 0, hf = 0;  // offsets, special words
    unsigned end = 0;                                       // the end of what is written so far
    unsigned chunks = 0, topics = 0, lemmas = 0;            // table offsets
    unsigned chunk_head = 0, topic_head = 0, lemma_head = 0;  // entries in block 1
    unsigned chunk_cont = 0, topic_cont = 0, lemma_cont = 0;  // continuation blocks
    unsigned chblk = 0;                                        // first text block
    std::size_t pagblks = 0;                                   // blocks from block 1 on
};

// Compiles one source in one call of run. Words are held as ids in order of first appearance while
// the source is read; after that order_, number_, normal_ and code_ translate an id into what the
// file needs. Those tables are valid only once number_words and choose_codes have run.
class Compiler {
   public:
    Compiler(const std::string& source, const BookStamp& stamp) : lines_(split_lines(source)) {
        // The caller's stamp is the default, replaced by .date and .time where the source has
        // them.
        set_.date = stamp.date;
        set_.time = stamp.time;
    }
    CompiledBook run();

   private:
    // --- parsing
    void read_settings();
    void read_book();
    void book_line(std::string_view text, int number);
    void cut_words(std::string_view s, bool control);
    std::uint32_t word_id(std::string_view text);
    std::uint32_t directive_word(std::string_view utf8, int number);

    // --- building
    void number_words();
    void choose_codes();
    void build_text();
    void build_vocabulary();
    std::string case_variants(std::uint32_t first, std::uint32_t end) const;
    void vocabulary_records(std::vector<std::string>& records, std::vector<VocabularyKey>& keys);
    void finish_node(std::string& node, int type);
    std::vector<VocabularyKey> leaf_blocks(const std::vector<std::string>& records,
                                           const std::vector<VocabularyKey>& record_keys);
    std::vector<VocabularyKey> index_levels(std::vector<VocabularyKey> keys, unsigned room);
    void assemble();
    void put_header_tables(std::string& b1, BlockOneLayout& at);
    void put_tables(std::string& b1, BlockOneLayout& at, std::vector<std::string>& cont_blocks);
    void put_header(std::string& b1, const BlockOneLayout& at) const;
    void report(const BlockOneLayout& at);

    std::vector<SourceLine> lines_;
    Settings set_;
    const CodePage* cp_ = nullptr;

    // words: id -> text, count
    std::vector<std::string> texts_;
    // How often a word occurs in the text. A word named only in a directive or added as a
    // small-letter form keeps 0.
    std::vector<std::uint32_t> counts_;
    std::unordered_map<std::string, std::uint32_t, StrHash, std::equal_to<>> ids_;

    // Views into the line being cut or into the marks above, so they hold only until book_line has
    // turned them into ids.
    std::vector<std::string_view> cut_;  // words of the line being cut
    std::vector<std::uint32_t> line_words_;
    // In step with the line events alone; breaks and topics have no entry here.
    std::vector<std::string> line_texts_;  // per line event, book bytes
    std::vector<Event> events_;
    // Kept as ids, because word numbers don't exist yet when the directive is read; assemble
    // translates them.
    struct LemmaSrc {
        std::uint32_t variant, lemma;
    };
    std::vector<LemmaSrc> lemma_src_;
    struct SpecialSrc {
        std::uint32_t id;
        unsigned type, qtn, flags;
    };
    std::vector<SpecialSrc> special_src_;

    // numbering
    unsigned code1_ = 0;
    std::vector<std::uint32_t> order_;        // position -> id
    std::vector<std::uint32_t> number_;       // id -> word number
    std::vector<std::uint32_t> normal_;       // id -> normal number
    std::vector<std::int16_t> code_;          // id -> one-byte code, -1
    std::vector<std::uint32_t> group_start_;  // positions where groups start (+ end)

    // text
    std::vector<std::string> text_blocks_;
    // Chunks are numbered from 1 through the whole book. This holds the first chunk of each text
    // block, so a reader can find the block of a chunk by searching the list.
    std::vector<unsigned> block_first_chunk_;
    // The first entry is for topic 1. What comes before the first .topic is topic 0; it begins
    // with chunk 1 and isn't listed.
    std::vector<unsigned> topic_first_chunk_;
    // Chunks closed so far, so the open one has the number chunks_ + 1.
    unsigned chunks_ = 0;
    unsigned line_count_ = 0;

    // vocabulary
    std::string root_;                       // root node, header included
    std::vector<std::string> vocab_blocks_;  // leaf then index blocks
    // 0 when the root holds the records itself, 1 when it leads to leaf blocks, and one more for
    // each level of index blocks between.
    int levels_ = 0;
    unsigned leaf_blocks_ = 0;

    // the lemma pairs as word numbers
    std::vector<std::pair<unsigned, unsigned>> lemmas_;

    // Filled by several steps, starting with choose_codes, and moved out at the end of run.
    CompiledBook out_;
};

// A pass of its own before the text is read, because a line can't be encoded until the code page
// is known. Settings may therefore stand anywhere in the source. Directives that aren't settings
// are left for read_book, which also reports the unknown ones.
void Compiler::read_settings() {
    for (const SourceLine& l : lines_) {
        if (l.text.empty() || l.text[0] != '.') continue;
        std::vector<std::string_view> a = split_args(l.text);
        std::string_view d = a[0];
        // For settings with a single value. The repetition is checked before the number of values,
        // and it is an error even if both values agree.
        auto once = [&](bool& have) {
            if (have) fail(l.number, std::string(d) + " given twice");
            have = true;
            if (a.size() != 2) fail(l.number, std::string(d) + " takes one value");
        };
        if (d == ".codepage") {
            once(set_.have_codepage);
            if (a[1] == "500") {
                set_.codepage = 500;
            } else if (a[1] == "351") {
                set_.codepage = 351;
            } else {
                fail(l.number, "code page must be 500 or 351");
            }
        } else if (d == ".version") {
            once(set_.have_version);
            if (a[1] != "1.0" && a[1] != "1.1" && a[1] != "1.2")
                fail(l.number, "version must be 1.0, 1.1 or 1.2");
            set_.version = std::string(a[1]);
        } else if (d == ".codepagefield") {
            once(set_.have_field);
            if (!parse_number(a[1], 65535, set_.field)) fail(l.number, "bad code page field");
        } else if (d == ".date" || d == ".time") {
            // The value is the 8 characters after one blank, blanks included.
            bool& have = d == ".date" ? set_.have_date : set_.have_time;
            if (have) fail(l.number, std::string(d) + " given twice");
            have = true;
            // Cut from the line and not from the split parts, since blanks belong to the value: "
            // 1/ 2/26" is a good date. A line with nothing after the name gives an empty value,
            // which the length checks refuse.
            std::string_view v = l.text.substr(std::min<std::size_t>(6, l.text.size()));
            if (d == ".date") {
                bool ok = v.size() == 8 && v[2] == '/' && v[5] == '/';
                for (std::size_t i = 0; ok && i < 8; ++i)
                    if (i != 2 && i != 5 && !((v[i] >= '0' && v[i] <= '9') || v[i] == ' '))
                        ok = false;
                if (!ok) fail(l.number, "date must be mm/dd/yy");
                set_.date = std::string(v);
            } else {
                // Checked once the code page is known (below): 8 book characters.
                set_.time = std::string(v);
                set_.time_line = l.number;
            }
        } else if (d == ".leading") {
            once(set_.have_leading);
            if (!parse_number(a[1], 1000, set_.leading))
                fail(l.number, "leading blocks must be 0..1000");
        } else if (d == ".code1") {
            once(set_.have_code1);
            if (!parse_number(a[1], 240, set_.code1)) fail(l.number, "code1 must be 0..240");
        }
    }
    // The defaults are chosen after the loop, since they depend on each other: first the version
    // from the code page, then the code page field from both.
    if (!set_.have_version) set_.version = set_.codepage == 351 ? "1.1" : "1.2";
    if (set_.version == "1.0" && set_.codepage == 500)
        fail(0, "version 1.0 books are always code page 351");
    if (!set_.have_field)
        set_.field = set_.codepage == 500 ? 500 : (set_.version == "1.2" ? 351 : 0);
    cp_ = &code_page(set_.codepage);
    // The header holds exactly 8 characters of each, in the book's code page.
    set_.date_bytes = encode(set_.date, *cp_, 0);
    set_.time_bytes = encode(set_.time, *cp_, set_.time_line);
    // Counted after encoding, as a character may take two bytes in UTF-8 but takes one in the
    // header.
    if (set_.time_bytes.size() != 8) fail(set_.time_line, "time must be 8 characters");
}

// Ids are handed out in the order of first appearance without gaps, so they index the tables of
// texts and counts. Counting an occurrence is left to the caller.
std::uint32_t Compiler::word_id(std::string_view text) {
    auto it = ids_.find(text);
    if (it != ids_.end()) return it->second;
    auto id = static_cast<std::uint32_t>(texts_.size());
    texts_.emplace_back(text);
    counts_.push_back(0);
    ids_.emplace(texts_.back(), id);
    return id;
}

// Puts a word into the vocabulary without counting it, so .words, .lemma and .special can name
// words that the text doesn't have. The word isn't cut as text would be; it is taken whole.
std::uint32_t Compiler::directive_word(std::string_view utf8, int number) {
    std::string w = encode(utf8, *cp_, number);
    if (w.size() > kMaxWord) fail(number, "word longer than 63 characters");
    return word_id(w);
}

// Cuts one line (book bytes, trailing blanks removed) into words.
void Compiler::cut_words(std::string_view s, bool control) {
    // One blank between two words is implied and not written; what has to be written is its
    // absence, by a mark. "Tea, milk." gives "Tea", mark with comma, "milk", mark with period.
    // "a-b" gives "a", mark, "-", mark, "b".
    cut_.clear();
    const std::size_t n = s.size();
    const auto& cls = cp_->cls;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    std::size_t i = 0;
    // Deals with what follows a word that isn't blank. At the end of the line nothing is added, so
    // a reader needs no mark there.
    auto after_word = [&]() {
        if (i >= n) return;
        unsigned char c = at(i);
        if (c == kBlank) {
            ++i;
            return;
        }
        // A period or comma is joined to the mark, which saves a word in the usual case. If the
        // next character follows directly, a plain mark comes after it: "3.5" gives "3", mark with
        // period, mark, "5".
        if (c == kPeriod || c == kComma) {
            cut_.push_back(c == kPeriod ? kMarkPeriod : kMarkComma);
            ++i;
            if (i >= n) return;
            if (at(i) == kBlank) {
                ++i;
                return;
            }
        }
        cut_.push_back(kMark);
    };
    if (n == 0) {
        cut_.push_back(std::string_view("\x40", 1));  // a line of blanks: one blank
        return;
    }
    if (control) {
        // The name and its equals sign are one word, such as "CTITLE=". book_line has checked that
        // an equals sign is there and that the word isn't too long.
        std::size_t eq = s.find(static_cast<char>(kEquals));
        cut_.push_back(s.substr(0, eq + 1));
        i = eq + 1;
        after_word();
    }
    while (i < n) {
        unsigned char c = at(i);
        std::size_t j = i + 1;
        // Reached for blanks at the start of a line or beyond the one that was implied. Three
        // blanks after a word give one implied blank and a word of two. No mark follows, as blanks
        // show the gap themselves.
        if (c == kBlank) {
            while (j < n && at(j) == kBlank && j - i < kMaxWord) ++j;
            cut_.push_back(s.substr(i, j - i));
            i = j;
            continue;
        }
        // A run of letters and digits, or a run of one repeated other character. A run beyond 63
        // characters is cut there, and after_word puts a mark between the pieces so that they join
        // up again.
        if (cls[c] != 0) {
            while (j < n && cls[at(j)] != 0 && j - i < kMaxWord) ++j;
        } else {
            while (j < n && at(j) == c && j - i < kMaxWord) ++j;
        }
        cut_.push_back(s.substr(i, j - i));
        i = j;
        after_word();
    }
}

// Turns one line of text into word ids and a line event. The limits of 255 are checked here, so
// build_text may count on a line taking at most 510 bytes of codes.
void Compiler::book_line(std::string_view text, int number) {
    std::string s = encode(text, *cp_, number);
    while (!s.empty() && static_cast<unsigned char>(s.back()) == kBlank) s.pop_back();
    if (s.size() > kMaxLineChars) fail(number, "line longer than 255 characters");
    // A control line: a letter, letters or digits, then "=" before any blank.
    bool control = false;
    if (!s.empty() && cp_->cls[static_cast<unsigned char>(s[0])] == 1) {
        std::size_t k = 1;
        while (k < s.size() && cp_->cls[static_cast<unsigned char>(s[k])] != 0) ++k;
        // The equals sign is part of the word, so the name may have 62 characters. A line such as
        // "CSUBJECT Tea" has a blank first and is cut like any other.
        control = k < s.size() && static_cast<unsigned char>(s[k]) == kEquals && k + 1 <= kMaxWord;
    }
    cut_words(s, control);
    if (cut_.size() > kMaxLineWords) fail(number, "line with more than 255 words");
    // Blanks at the end are lost, but a line of nothing but blanks keeps one, to match the single
    // blank word it was cut into.
    line_texts_.push_back(s.empty() ? std::string(1, static_cast<char>(kBlank)) : s);
    Event e{EventKind::line, static_cast<std::uint32_t>(line_words_.size()),
            static_cast<std::uint32_t>(cut_.size()), number};
    for (std::string_view w : cut_) {
        std::uint32_t id = word_id(w);
        ++counts_[id];
        line_words_.push_back(id);
    }
    events_.push_back(e);
}

void Compiler::read_book() {
    // The three marks get the first ids and enter the vocabulary even if the text doesn't use
    // them. There is thus no book with an empty vocabulary, which leaf_blocks and number_words
    // rely on.
    word_id(kMark);
    word_id(kMarkPeriod);
    word_id(kMarkComma);
    for (const SourceLine& l : lines_) {
        std::string_view t = l.text;
        // Empty lines and comments leave no trace in the book. A text line that begins with # or a
        // period needs a blank in front of it; an empty line in the book is written as .empty or
        // as blanks.
        if (t.empty() || t[0] == '#') continue;
        if (t[0] != '.') {
            book_line(t, l.number);
            continue;
        }
        std::vector<std::string_view> a = split_args(t);
        std::string_view d = a[0];
        if (d == ".codepage" || d == ".version" || d == ".codepagefield" || d == ".date" ||
            d == ".time" || d == ".leading" || d == ".code1") {
            continue;  // read_settings
        }
        if (d == ".topic" || d == ".chunk" || d == ".empty") {
            if (a.size() != 1) fail(l.number, std::string(d) + " takes no value");
            if (d == ".empty") {
                // A line without words, unlike a line of blanks, which holds one blank word. It
                // takes a place in line_texts_ all the same, so the list stays in step with the
                // events.
                events_.push_back(
                    {EventKind::line, static_cast<std::uint32_t>(line_words_.size()), 0, l.number});
                line_texts_.emplace_back();
            } else {
                events_.push_back(
                    {d == ".topic" ? EventKind::topic : EventKind::chunk_break, 0, 0, l.number});
            }
        } else if (d == ".lemma") {
            if (a.size() != 3) fail(l.number, ".lemma takes a variant and a lemma");
            lemma_src_.push_back({directive_word(a[1], l.number), directive_word(a[2], l.number)});
        } else if (d == ".special") {
            if (a.size() < 2 || a.size() > 5)
                fail(l.number, ".special takes a word and up to three numbers");
            SpecialSrc sp{directive_word(a[1], l.number), 1, 0, 0};
            // The numbers fill these fields from the left; those not given keep the defaults 1, 0
            // and 0.
            unsigned* fields[3] = {&sp.type, &sp.qtn, &sp.flags};
            for (std::size_t k = 2; k < a.size(); ++k)
                if (!parse_number(a[k], 255, *fields[k - 2]))
                    fail(l.number, "special-word values must be 0..255");
            special_src_.push_back(sp);
            if (special_src_.size() > kMaxSpecials) fail(l.number, "more than 678 special words");
        } else if (d == ".words") {
            if (a.size() < 2) fail(l.number, ".words takes at least one word");
            for (std::size_t k = 1; k < a.size(); ++k) directive_word(a[k], l.number);
        } else {
            fail(l.number, "unknown directive " + std::string(d));
        }
    }
}

// ---------------------------------------------------------------- numbering

void Compiler::number_words() {
    const std::size_t used = texts_.size();
    // Adds the small-letter form of each word that lacks it, since a group of spellings is stored
    // as that form and its variants. The number of words is fixed before the loop because word_id
    // adds to the same list.
    for (std::size_t id = 0; id < used; ++id) word_id(lower_of(texts_[id], *cp_));
    const std::size_t n = texts_.size();
    if (n > kMaxWords) fail(0, "more than 64512 distinct words");
    if (set_.have_code1) {
        code1_ = set_.code1;
        if (code1_ > n) fail(0, "code1 is larger than the number of words");
        // Numbers start at code1 * 256 and must stay within 16 bits: a code1 of 240 leaves 65536 -
        // 61440 = 4096 of them.
        if (code1_ * 256 + n > 65536)
            fail(0, "code1 leaves too few word numbers for the vocabulary");
    } else {
        // As many one-byte codes as possible, up to 240, one per word, and so that the numbers end
        // at 64511 or below. With 5000 words that is (64512 - 5000) / 256 = 232.
        code1_ = std::min<unsigned>(
            {240u, static_cast<unsigned>(n), (kMaxWords - static_cast<unsigned>(n)) / 256});
    }

    std::vector<std::string> lowers(n);
    // The place among spellings of the same word: small letters, all capitals, first letter
    // capital, then anything else. A single capital letter counts as all capitals.
    std::vector<std::uint8_t> rank(n);
    for (std::size_t id = 0; id < n; ++id) {
        const std::string& t = texts_[id];
        lowers[id] = lower_of(t, *cp_);
        if (t == lowers[id]) {
            rank[id] = 0;
        } else if (t == upper_of(t, *cp_)) {
            rank[id] = 1;
        } else if (t[0] != lowers[id][0] && t.compare(1, std::string::npos, lowers[id], 1) == 0) {
            rank[id] = 2;
        } else {
            rank[id] = 3;
        }
    }
    order_.resize(n);
    for (std::size_t k = 0; k < n; ++k) order_[k] = static_cast<std::uint32_t>(k);
    // Sorted by the small-letter form first, so the spellings of a word stand together with that
    // form in front. The text itself decides last, which makes the order complete and the file the
    // same on each run.
    std::sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        int c = lowers[a].compare(lowers[b]);
        if (c != 0) return c < 0;
        if (rank[a] != rank[b]) return rank[a] < rank[b];
        return texts_[a] < texts_[b];
    });
    number_.assign(n, 0);
    normal_.assign(n, 0);
    // Starting at code1 * 256 keeps the high byte of each number at code1 or above, so a reader
    // can tell a two-byte number from a one-byte code by its first byte. With 100 words and as
    // many codes the numbers run from 25600 (0x6400) to 25699.
    const unsigned base = code1_ * 256;
    for (std::size_t p = 0; p < n; ++p) {
        std::uint32_t id = order_[p];
        number_[id] = base + static_cast<std::uint32_t>(p);
        // Each group has exactly one member of rank 0, and it sorts first, so it opens the group
        // and the members after it take its number as their normal number.
        if (rank[id] == 0) group_start_.push_back(static_cast<std::uint32_t>(p));
        normal_[id] = number_[order_[group_start_.back()]];
    }
    // The end of the last group, so group g runs from entry g to entry g + 1 without a special
    // case.
    group_start_.push_back(static_cast<std::uint32_t>(n));
}

// Gives the one-byte codes to the most frequent words, where they save the most. It needs the
// numbers and must run before build_text, which writes the codes.
void Compiler::choose_codes() {
    const std::size_t n = texts_.size();
    code_.assign(n, -1);
    std::vector<std::uint32_t> byfreq(order_);
    // Stable, so words of equal frequency keep the order of their numbers and the choice doesn't
    // depend on the sort. Words that don't occur can get a code too when there are more codes than
    // used words.
    std::stable_sort(byfreq.begin(), byfreq.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return counts_[a] > counts_[b]; });
    byfreq.resize(code1_);
    // Among the chosen words the codes rise with the word numbers, so the table in the header is
    // ascending.
    std::sort(byfreq.begin(), byfreq.end(),
              [&](std::uint32_t a, std::uint32_t b) { return number_[a] < number_[b]; });
    for (unsigned c = 0; c < code1_; ++c) {
        code_[byfreq[c]] = static_cast<std::int16_t>(c);
        out_.uhf.push_back(number_[byfreq[c]]);
    }
}

// ---------------------------------------------------------------- text

void Compiler::build_text() {
    // The first 4 bytes of a block are its head. They count in its used length, which is filled in
    // when the block is finished.
    std::string block(4, '\0');
    std::string chunk;  // lines of the open chunk
    unsigned chunk_words = 0;
    // Topic 0 has a chunk even if the source starts with .topic, so the first chunk after such a
    // start is number 2.
    bool chunk_open = true;  // topic 0's chunk
    bool block_has_chunk = false;
    std::string line;

    auto finish_block = [&]() {
        put16(block, 2, static_cast<unsigned>(block.size()));
        block.resize(kBlockSize, '\0');
        text_blocks_.push_back(std::move(block));
        block.assign(4, '\0');
        block_has_chunk = false;
    };
    // Chunks with lines were fitted to the block as they grew, so the test for room matters for an
    // empty chunk, which takes one byte and may meet a full block. The first chunk of a block is
    // noted after that test, when it is certain which block gets it.
    auto close_chunk = [&]() {
        std::size_t need = short_len_size(chunk.size()) + chunk.size();
        if (block.size() + need > kBlockSize) finish_block();
        if (!block_has_chunk) block_first_chunk_.push_back(chunks_ + 1);
        block_has_chunk = true;
        push_short_len(block, chunk.size());
        block += chunk;
        ++chunks_;
        if (chunks_ > 65535) fail(0, "more than 65535 chunks");
        chunk.clear();
        chunk_words = 0;
        chunk_open = false;
    };

    unsigned topic = 0;
    std::size_t line_index = 0;
    for (const Event& e : events_) {
        if (e.kind == EventKind::topic) {
            ++topic;
            // Closed even when it is empty, so a topic without lines still has a chunk of its own
            // and no two topics share a first chunk.
            if (chunk_open) close_chunk();
            topic_first_chunk_.push_back(chunks_ + 1);
            if (topic_first_chunk_.size() > 65535) fail(e.source_line, "more than 65535 topics");
            chunk_open = true;
            continue;
        }
        if (e.kind == EventKind::chunk_break) {
            // An empty chunk isn't closed, so repeated .chunk lines have the effect of one.
            if (chunk_open && !chunk.empty()) close_chunk();
            chunk_open = true;
            continue;
        }
        line.clear();
        for (std::uint32_t k = 0; k < e.count; ++k) {
            std::uint32_t id = line_words_[e.first + k];
            // The short form wherever the word has one. Codes start at 0, so -1 is free to mean
            // none.
            if (code_[id] >= 0) {
                line.push_back(static_cast<char>(code_[id]));
            } else {
                push16(line, number_[id]);
            }
        }
        std::size_t lsize = short_len_size(line.size()) + line.size();
        if (!chunk.empty()) {
            std::size_t grown = chunk.size() + lsize;
            // A chunk of several lines stays below 255 words: 200 words and a line of 55 would
            // make 255, so the chunk is closed first. A single line of 255 is still allowed as a
            // chunk of its own. The size is tested with the chunk's own short length, which grows
            // to two bytes at 240.
            if (chunk_words + e.count >= 255 ||
                block.size() + short_len_size(grown) + grown > kBlockSize)
                close_chunk();
        }
        // A new chunk that can't even take its first line here starts in the next block. At most
        // 514 bytes are needed with both lengths, so an empty block has room for any line.
        if (chunk.empty() && block_has_chunk &&
            block.size() + short_len_size(lsize) + lsize > kBlockSize)
            finish_block();
        chunk_open = true;
        push_short_len(chunk, line.size());
        chunk += line;
        chunk_words += e.count;
        ++line_count_;

        BookLine bl;
        bl.topic = topic;
        // The open chunk has this number already, as it can't be moved to another place in the
        // count.
        bl.chunk = chunks_ + 1;
        bl.source_line = e.source_line;
        bl.words.reserve(e.count);
        for (std::uint32_t k = 0; k < e.count; ++k)
            bl.words.push_back(number_[line_words_[e.first + k]]);
        // Advances for line events only; the breaks left the loop before this point.
        bl.text = std::move(line_texts_[line_index++]);
        bl.utf8 = decode(bl.text, *cp_);
        out_.book_lines.push_back(std::move(bl));
    }
    if (chunk_open) close_chunk();
    // The last block holds at least one chunk, since a chunk is open at the end of any source.
    finish_block();
}

// ---------------------------------------------------------------- vocabulary

// The case variant entries of the group of word forms at positions
// first .. end - 1 (its form first), each from the text decoded before it.
std::string Compiler::case_variants(std::uint32_t first, std::uint32_t end) const {
    const CodePage& cp = *cp_;
    std::string cases;
    // Starts from the group's small-letter form. Each entry then builds on the spelling before it,
    // as a reader has that one decoded.
    std::string prev = texts_[order_[first]];
    for (std::uint32_t p = first + 1; p < end; ++p) {
        const std::string& m = texts_[order_[p]];
        std::string best;
        // Both ways are tried and the shorter entry wins, on a tie the one from small letters.
        // "Water" is 81 00: small but for position 0, while starting from capitals would take five
        // bytes. "WATER" is the single byte 00.
        for (int vt : {2, 0}) {
            std::string sim = vt == 2 ? lower_of(prev, cp) : upper_of(prev, cp);
            std::string pos;
            for (std::size_t i = 0; i < m.size(); ++i) {
                if (sim[i] != m[i]) {
                    sim[i] = static_cast<char>(vt == 2 ? cp.up[static_cast<unsigned char>(sim[i])]
                                                       : cp.low[static_cast<unsigned char>(sim[i])]);
                    pos.push_back(static_cast<char>(i));
                }
            }
            // Changing the case at the listed positions doesn't always lead to the wanted
            // spelling, as not all letters have a partner in the code page. Such an attempt is
            // dropped, and if both fail the word is an error.
            if (sim != m) continue;
            std::string entry(1, static_cast<char>(vt * 64 + static_cast<int>(pos.size())));
            entry += pos;
            if (best.empty() || entry.size() < best.size()) best = entry;
        }
        if (best.empty()) fail(0, "cannot encode the capitalisation of " + decode(m, cp));
        cases += best;
        prev = m;
    }
    return cases;
}

// The head of a form's group after the first of its record: the form as a
// variant of the record's previous form `prev`.
std::string form_variant(const std::string& prev, const std::string& form) {
    // After "water", the form "watch" shares 3 characters and becomes 43 C2 and "ch": cut to 3,
    // append 2. After "tea", "teapot" needs no cut and is C3 and "pot". The forms are ascending
    // and distinct, so there is at least one character to append.
    std::string head;
    std::size_t keep = 0;
    while (keep < prev.size() && keep < form.size() && prev[keep] == form[keep]) ++keep;
    const std::size_t add = form.size() - keep;
    if (prev.size() > keep) head.push_back(static_cast<char>(0x40 + keep));
    head.push_back(static_cast<char>(0xC0 + add));
    head.append(form, keep, add);
    return head;
}

// The leaf records of the vocabulary, each with its short length, and the
// key (number, text) of each.
void Compiler::vocabulary_records(std::vector<std::string>& records,
                                  std::vector<VocabularyKey>& keys) {
    // A record opens with the number and full text of its first form. The spellings and forms
    // after it come in number order without gaps, so their numbers aren't stored and a reader
    // finds them by counting. This is why a group may not be left out or moved.
    std::string content;  // record being built, without its short length
    unsigned groups_in_record = 0;
    const std::string* prev_form = nullptr;
    auto close_record = [&]() {
        std::string r;
        push_short_len(r, content.size());
        r += content;
        records.push_back(std::move(r));
        content.clear();
        groups_in_record = 0;
    };
    const std::size_t ngroups = group_start_.size() - 1;
    out_.forms = static_cast<unsigned>(ngroups);
    for (std::size_t g = 0; g < ngroups; ++g) {
        const std::uint32_t first = group_start_[g];
        const std::string& form = texts_[order_[first]];
        const std::string cases = case_variants(first, group_start_[g + 1]);
        // The head that depends on the form before is needed only inside a record. If the group
        // starts a new record below, its full form is written instead and this text goes unused.
        const std::string group = (groups_in_record > 0 ? form_variant(*prev_form, form) : "") + cases;
        if (groups_in_record > 0 && (groups_in_record >= kGroupsPerRecord ||
                                     content.size() + group.size() > kMaxRecordContent)) {
            close_record();
        }
        if (groups_in_record == 0) {
            push16(content, number_[order_[first]]);
            content.push_back(static_cast<char>(form.size()));
            content += form;
            content += cases;
            // A group can't be split over two records, so one with too many spellings for a record
            // of its own ends the compilation.
            if (content.size() > kMaxRecordContent)
                fail(0, "too many capitalisations of the word " + decode(form, *cp_));
            // The block is filled in later by leaf_blocks, which gives each block the key of its
            // first record.
            keys.push_back({number_[order_[first]], form, 0});
        } else {
            content += group;
        }
        ++groups_in_record;
        prev_form = &form;
    }
    if (groups_in_record > 0) close_record();
}

// A node block of type `type` from `node` (its 4-byte head kept for it).
void Compiler::finish_node(std::string& node, int type) {
    node[0] = static_cast<char>(type);
    put16(node, 2, static_cast<unsigned>(node.size()));
    node.resize(kBlockSize, '\0');
    vocab_blocks_.push_back(std::move(node));
    node.clear();
}

// An index record: [short length][word number][text length][text][block].
std::string index_record(const VocabularyKey& k) {
    std::string r;
    push_short_len(r, 2 + 1 + k.text.size() + 2);
    push16(r, k.number);
    r.push_back(static_cast<char>(k.text.size()));
    r += k.text;
    push16(r, k.block);
    return r;
}

// The leaf blocks over `records`; the key of each block's first record,
// with the block.
std::vector<VocabularyKey> Compiler::leaf_blocks(const std::vector<std::string>& records,
                                                 const std::vector<VocabularyKey>& record_keys) {
    std::vector<VocabularyKey> keys;
    std::string node;
    for (std::size_t r = 0; r < records.size(); ++r) {
        // A record isn't split, so one that doesn't fit begins the next block.
        if (!node.empty() && node.size() + records[r].size() > kBlockSize) finish_node(node, 0);
        if (node.empty()) {
            node.assign(4, '\0');
            // The node isn't in the list yet, so the size of the list is its place there, and the
            // first vocabulary block is block 2 of the book.
            keys.push_back({record_keys[r].number, record_keys[r].text,
                            2 + static_cast<unsigned>(vocab_blocks_.size())});
        }
        node += records[r];
    }
    finish_node(node, 0);
    // Taken before any index block is added to the same list; report gets the number of index
    // blocks by subtracting it.
    leaf_blocks_ = static_cast<unsigned>(vocab_blocks_.size());
    return keys;
}

// Levels of index blocks over `keys` until their records fit the root's
// `room`; the keys the root holds.
std::vector<VocabularyKey> Compiler::index_levels(std::vector<VocabularyKey> keys, unsigned room) {
    // Each round puts one level over the last. A block holds at least 59 records of 69 bytes, so
    // the number of keys shrinks quickly, and build_vocabulary has made sure that the root can
    // take one key. The loop therefore ends.
    std::string node;
    for (;;) {
        std::size_t size = 4;
        for (const VocabularyKey& k : keys) size += index_record(k).size();
        if (size <= room) return keys;
        std::vector<VocabularyKey> upper;
        for (const VocabularyKey& k : keys) {
            std::string r = index_record(k);
            if (!node.empty() && node.size() + r.size() > kBlockSize) finish_node(node, 3);
            if (node.empty()) {
                node.assign(4, '\0');
                // As in leaf_blocks, this is the number the node gets once it is finished.
                upper.push_back({k.number, k.text, 2 + static_cast<unsigned>(vocab_blocks_.size())});
            }
            node += r;
        }
        finish_node(node, 3);
        keys = std::move(upper);
        ++levels_;
    }
}

void Compiler::build_vocabulary() {
    std::vector<std::string> records;  // each with its short length
    std::vector<VocabularyKey> record_keys;
    vocabulary_records(records, record_keys);

    out_.specials.clear();
    // Room in block 1 for the root node.
    const unsigned fixed =
        kHeaderSize + 2 * code1_ + 6 * static_cast<unsigned>(special_src_.size());
    // The root must have room for one index record of the largest size, or index_levels could find
    // no end. With 240 one-byte codes that leaves space for 571 special words: 104 + 480 + 6 * 571
    // = 4010, and 85 more bytes just fit in 4096.
    if (fixed + 4 + kMaxIndexRecord + kTableHeads > kBlockSize)
        fail(0, "special words do not fit in the header block");
    const unsigned room = kBlockSize - fixed - kTableHeads;

    std::size_t total = 0;
    for (const std::string& r : records) total += r.size();
    root_.assign(4, '\0');
    // A small vocabulary goes into the root itself, whose type stays 0, and the book has no
    // vocabulary blocks. Otherwise the root is an index node, type 3.
    if (4 + total <= room) {
        // The leaf records fit in the root.
        for (const std::string& r : records) root_ += r;
        levels_ = 0;
    } else {
        levels_ = 1;
        const std::vector<VocabularyKey> top = index_levels(leaf_blocks(records, record_keys), room);
        root_[0] = 3;
        for (const VocabularyKey& k : top) root_ += index_record(k);
    }
    put16(root_, 2, static_cast<unsigned>(root_.size()));
}

// ---------------------------------------------------------------- assembly

// Block 1 from the end of its fixed header on: the one-byte codes, the
// special words ascending by word number (source order among equals) and
// the vocabulary root.  The offsets of the three in `at`.
void Compiler::put_header_tables(std::string& b1, BlockOneLayout& at) {
    std::vector<SpecialSrc> specials = special_src_;
    // Sorted here and not earlier because the order is that of the word numbers. Several entries
    // for one word are allowed and all are written.
    std::stable_sort(
        specials.begin(), specials.end(),
        [&](const SpecialSrc& a, const SpecialSrc& b) { return number_[a.id] < number_[b.id]; });
    unsigned off = kHeaderSize;
    at.uhf = off;
    // Entry c is the number of the word with code c, which lets a reader turn a one-byte code back
    // into a word.
    for (unsigned c = 0; c < code1_; ++c, off += 2) put16(b1, off, out_.uhf[c]);
    at.specials = off;
    for (const SpecialSrc& sp : specials) {
        // The word number takes the first two bytes of its field of three, and the third stays 0.
        put16(b1, off, number_[sp.id]);
        b1[off + 2] = 0;
        b1[off + 3] = static_cast<char>(sp.type);
        b1[off + 4] = static_cast<char>(sp.qtn);
        b1[off + 5] = static_cast<char>(sp.flags);
        off += 6;
        out_.specials.push_back({number_[sp.id], sp.type, sp.qtn, sp.flags});
    }
    at.nspecials = static_cast<unsigned>(specials.size());
    at.hf = off;
    std::memcpy(&b1[off], root_.data(), root_.size());
    // build_vocabulary kept the root small enough that the three table heads fit behind this
    // point.
    at.end = off + static_cast<unsigned>(root_.size());
}

// Writes one table at `at.end` of block 1: its head segment of `head`
// entries there, the rest in continuation blocks (appended to
// `cont_blocks`) numbered from `next_block` + 1.  The table's offset.
template <class Entries, class PutEntry>
unsigned write_table(std::string& b1, unsigned& end, std::vector<std::string>& cont_blocks,
                     const Entries& entries, unsigned head, unsigned entry_size,
                     unsigned per_block, unsigned next_block, PutEntry put_entry) {
    const unsigned table_off = end;
    const std::size_t total = entries.size();
    put16(b1, end, head);
    // The link leads to the first continuation block, or is 0 when block 1 holds the whole table.
    // `next_block` is that block's number in the book.
    put16(b1, end + 2, total > head ? next_block : 0);
    end += 4;
    for (unsigned k = 0; k < head; ++k, end += entry_size) put_entry(b1, end, entries[k]);
    std::size_t done = head;
    while (done < total) {
        std::string blk(kBlockSize, '\0');
        std::size_t n = std::min<std::size_t>(per_block, total - done);
        // Moved on before the link is written, so it names the block after this one. The last
        // block has 0 and ends the chain.
        ++next_block;
        put16(blk, 0, static_cast<unsigned>(n));
        put16(blk, 2, done + n < total ? next_block : 0);
        unsigned p = 4;
        for (std::size_t k = 0; k < n; ++k, p += entry_size) put_entry(blk, p, entries[done + k]);
        done += n;
        cont_blocks.push_back(std::move(blk));
    }
    return table_off;
}

// The chunk, topic and lemma tables: as many entries of each as the rest of
// block 1 holds, the others in continuation blocks after the text blocks.
void Compiler::put_tables(std::string& b1, BlockOneLayout& at,
                          std::vector<std::string>& cont_blocks) {
    // Can't wrap below 0, as the root was sized with the heads already taken off.
    unsigned avail = kBlockSize - at.end - kTableHeads;
    // The tables share the room in order, so a long chunk table may leave nothing for the others.
    // With 1000 bytes, 300 chunks take 600, and of 250 topics 200 fit and 50 go to a continuation
    // block.
    auto take = [&](std::size_t n, unsigned size) {
        std::size_t k = std::min<std::size_t>(n, avail / size);
        avail -= static_cast<unsigned>(k * size);
        return static_cast<unsigned>(k);
    };
    at.chunk_head = take(block_first_chunk_.size(), 2);
    at.topic_head = take(topic_first_chunk_.size(), 2);
    at.lemma_head = take(lemmas_.size(), 4);
    auto blocks_for = [](std::size_t rest, std::size_t per) {
        return static_cast<unsigned>((rest + per - 1) / per);
    };
    // A block has 4092 bytes behind its head: 2046 entries of 2 bytes or 1023 lemma pairs of 4. A
    // table that fits in block 1 gets no block here.
    at.chunk_cont = blocks_for(block_first_chunk_.size() - at.chunk_head, 2046);
    at.topic_cont = blocks_for(topic_first_chunk_.size() - at.topic_head, 2046);
    at.lemma_cont = blocks_for(lemmas_.size() - at.lemma_head, 1023);

    const unsigned vblocks = static_cast<unsigned>(vocab_blocks_.size());
    const unsigned tblocks = static_cast<unsigned>(text_blocks_.size());
    at.chblk = 2 + vblocks;
    at.pagblks = 1ull + vblocks + tblocks + at.chunk_cont + at.topic_cont + at.lemma_cont;
    // The leading blocks count against the limit too, though block numbers in the book start after
    // them.
    if (at.pagblks + set_.leading > 65535) fail(0, "book larger than 65535 blocks");

    const unsigned first_cont = at.chblk + tblocks;
    auto put_u16 = [](std::string& b, unsigned p, unsigned v) { put16(b, p, v); };
    auto put_pair = [](std::string& b, unsigned p, const std::pair<unsigned, unsigned>& v) {
        put16(b, p, v.first);
        put16(b, p + 2, v.second);
    };
    // The three calls have to keep this order. Each is given the number of its first continuation
    // block, worked out from the tables before it, and the blocks are written to the file in the
    // order in which they are appended.
    at.chunks = write_table(b1, at.end, cont_blocks, block_first_chunk_, at.chunk_head, 2, 2046,
                            first_cont, put_u16);
    at.topics = write_table(b1, at.end, cont_blocks, topic_first_chunk_, at.topic_head, 2, 2046,
                            first_cont + at.chunk_cont, put_u16);
    at.lemmas = write_table(b1, at.end, cont_blocks, lemmas_, at.lemma_head, 4, 1023,
                            first_cont + at.chunk_cont + at.topic_cont, put_pair);
}

// The fixed header of block 1 (its layout at the top of this file).
void Compiler::put_header(std::string& b1, const BlockOneLayout& at) const {
    const unsigned vblocks = static_cast<unsigned>(vocab_blocks_.size());
    b1[16] = 0x40;
    b1[17] = static_cast<char>(0xF1);
    b1[18] = 0x4B;
    // The last digit of the version in EBCDIC: "1.2" gives F2.
    b1[19] = static_cast<char>(0xF0 + (set_.version[2] - '0'));
    b1[20] = static_cast<char>(code1_);
    put16(b1, 22, static_cast<unsigned>(at.pagblks));
    put16(b1, 24, std::min(line_count_, 65535u));
    put16(b1, 30, at.specials);
    put16(b1, 32, at.nspecials);
    put16(b1, 34, at.uhf);
    // The highest code and not their number, so 240 codes give 239. Without any codes it is 0 as
    // well, and byte 20 tells the two cases apart.
    put16(b1, 36, code1_ > 0 ? code1_ - 1 : 0);
    put16(b1, 38, at.hf);
    // Vocabulary blocks start right behind block 1; 0 says that the root holds the records itself.
    put16(b1, 40, vblocks > 0 ? 2 : 0);
    // Counts that may outgrow their 16 bits are held at 65535, so a reader can't take that value
    // as exact. The chunks and blocks need no such limit, since larger books were refused before.
    put16(b1, 42, std::min(out_.forms, 65535u));
    put16(b1, 44, static_cast<unsigned>(texts_.size()));
    put16(b1, 52, at.chunks);
    put16(b1, 54, chunks_);
    put16(b1, 56, static_cast<unsigned>(text_blocks_.size()));
    put16(b1, 58, at.chblk);
    put16(b1, 60, at.topics);
    put16(b1, 62, static_cast<unsigned>(topic_first_chunk_.size()));
    put16(b1, 64, at.lemmas);
    put16(b1, 66, static_cast<unsigned>(std::min<std::size_t>(lemmas_.size(), 65535)));
    std::memcpy(&b1[68], set_.date_bytes.data(), 8);
    put16(b1, 76, set_.field);
    std::memcpy(&b1[78], set_.time_bytes.data(), 8);
}

// What the compiler decided, for the callers that check a reader.
void Compiler::report(const BlockOneLayout& at) {
    const unsigned vblocks = static_cast<unsigned>(vocab_blocks_.size());
    out_.frstb = set_.leading;
    out_.pagblks = static_cast<unsigned>(at.pagblks);
    out_.codepage = set_.codepage;
    out_.codepage_field = set_.field;
    out_.version = set_.version;
    out_.date = set_.date;
    out_.time = set_.time;
    out_.stamp = set_.date + " " + set_.time;
    out_.code1 = code1_;
    out_.vocabulary_levels = levels_;
    out_.leaf_blocks = leaf_blocks_;
    out_.index_blocks = vblocks - leaf_blocks_;
    out_.chmax = chunks_;
    out_.chcnt = static_cast<unsigned>(text_blocks_.size());
    out_.chblk = at.chblk;
    out_.tpmax = static_cast<unsigned>(topic_first_chunk_.size());
    out_.topic_first_chunk = topic_first_chunk_;
    out_.block_first_chunk = block_first_chunk_;
    out_.lines = line_count_;
    out_.chunk_table_in_header = at.chunk_head;
    out_.topic_table_in_header = at.topic_head;
    out_.lemma_table_in_header = at.lemma_head;
    out_.table_blocks = at.chunk_cont + at.topic_cont + at.lemma_cont;
    out_.lemmas = lemmas_;
    const std::size_t nwords = texts_.size();
    out_.words.resize(nwords);
    // In number order: entry p is the word with number code1 * 256 + p.
    for (std::size_t p = 0; p < nwords; ++p) {
        std::uint32_t id = order_[p];
        WordInfo& w = out_.words[p];
        w.number = number_[id];
        w.normal = normal_[id];
        w.text = texts_[id];
        w.utf8 = decode(texts_[id], *cp_);
        w.count = counts_[id];
    }
}

// The book file: leading blocks, block 1, the vocabulary blocks, the text
// blocks, the tables' continuation blocks.
void Compiler::assemble() {
    lemmas_.clear();
    // Translated in source order; the pairs are neither sorted nor checked for repeats.
    for (const LemmaSrc& l : lemma_src_) lemmas_.emplace_back(number_[l.variant], number_[l.lemma]);
    std::string b1(kBlockSize, '\0');
    BlockOneLayout at;
    std::vector<std::string> cont_blocks;
    put_header_tables(b1, at);
    put_tables(b1, at, cont_blocks);
    put_header(b1, at);

    std::string& file = out_.bytes;
    file.reserve((set_.leading + at.pagblks) * kBlockSize);
    // The leading blocks are zero but for their count in the first two bytes. Without any, block 1
    // is the very start of the file.
    if (set_.leading > 0) {
        file.assign(set_.leading * kBlockSize, '\0');
        put16(file, 0, set_.leading);
    }
    file += b1;
    // This order is what the block numbers were worked out from: vocabulary from block 2, text
    // from chblk, then the continuation blocks.
    for (const std::string& b : vocab_blocks_) file += b;
    for (const std::string& b : text_blocks_) file += b;
    for (const std::string& b : cont_blocks) file += b;
    report(at);
}

// Each step uses the results of those before it, so the order is fixed: settings give the code
// page, reading gives the words and their counts, numbering needs all words, and the text needs
// both numbers and codes. The result is moved out, so a compiler can be run once.
CompiledBook Compiler::run() {
    read_settings();
    read_book();
    number_words();
    choose_codes();
    build_text();
    build_vocabulary();
    assemble();
    return std::move(out_);
}

}  // namespace

// Looks for the exact spelling, capitals included. Text that can't be encoded in the book's code
// page can't be a word of it and is treated as not found.
unsigned CompiledBook::number_of(const std::string& utf8) const {
    std::string t;
    try {
        t = encode(utf8, code_page(codepage), 0);
    } catch (const CompileError&) {
        return 0;
    }
    for (const WordInfo& w : words)
        if (w.text == t) return w.number;
    return 0;
}

std::string compile_book(const std::string& source, const BookStamp& stamp) {
    return compile_book_full(source, stamp).bytes;
}

CompiledBook compile_book_full(const std::string& source, const BookStamp& stamp) {
    // The compiler keeps views into `source`, which is fine here because the call ends before the
    // string can go.
    return Compiler(source, stamp).run();
}

// Makes the mm/dd/yy and hh:mm:ss forms that the header holds. A time that can't be broken down
// gives the default stamp.
BookStamp stamp_of_time(std::time_t t, bool utc) {
    const std::tm* tm = utc ? std::gmtime(&t) : std::localtime(&t);
    if (!tm) return BookStamp{};
    // Two digits each: the year within its century.
    const auto two = [](int v) { return static_cast<unsigned>(v) % 100u; };
    char date[32], time[32];
    std::snprintf(date, sizeof date, "%02u/%02u/%02u", two(tm->tm_mon + 1), two(tm->tm_mday),
                  two(tm->tm_year));
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", two(tm->tm_hour), two(tm->tm_min),
                  two(tm->tm_sec));
    return BookStamp{date, time};
}

std::optional<BookStamp> source_stamp(const std::string& path, std::string& why) {
    // The variable takes precedence over the file's own time, so that a build gives the same book
    // whenever and wherever it runs. If it is set but empty it counts as not set.
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        // A number of seconds since 1970, and nothing else.
        std::time_t t = 0;
        const char* p = epoch;
        // The bound stops the loop before the number can overflow. A digit is then left over, so a
        // number that is too long is refused by the same test as a letter, a sign or a blank.
        for (; *p >= '0' && *p <= '9' && t < (std::time_t{1} << 40); ++p) t = t * 10 + (*p - '0');
        if (*p != '\0') {
            why = std::string("SOURCE_DATE_EPOCH must be a number of seconds since 1970, not \"") +
                  epoch + "\"";
            return std::nullopt;
        }
        // In UTC, so the book doesn't depend on the time zone of the machine. The time of a file
        // is shown in local time instead, as at the end of this function.
        return stamp_of_time(t, true);
    }
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec) {
        why = path + ": cannot read the time the source was written (" + ec.message() + ")";
        return std::nullopt;
    }
    // The file clock may have another epoch and a finer step than the system clock, so the time is
    // first moved to the system clock and then cast to its step, which to_time_t requires.
    const auto since_epoch = std::chrono::file_clock::to_sys(written);
    return stamp_of_time(
        std::chrono::system_clock::to_time_t(
            std::chrono::time_point_cast<std::chrono::system_clock::duration>(since_epoch)),
        false);
}

std::string encode_text(const std::string& utf8, unsigned codepage) {
    if (codepage != 500 && codepage != 351) throw CompileError{0, "code page must be 500 or 351"};
    return encode(utf8, code_page(codepage), 0);
}

std::string decode_text(const std::string& bytes, unsigned codepage) {
    return decode(bytes, code_page(codepage == 351 ? 351 : 500));
}

bool read_source_file(const std::string& path, std::string& source) {
    source.clear();
    // Binary mode keeps the bytes as they are; split_lines deals with the line ends.
    std::FILE* f = platform::open_regular_file(path, "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) source.append(chunk, n);
    // A short read ends the loop both at the end of the file and on an error, so the error is
    // asked for separately. On failure `source` may hold the part read so far and must not be
    // used.
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

}  // namespace bookc
