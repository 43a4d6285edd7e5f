// The whole-index reader: decodes every section
// and checks every structural rule of the format (the layouts are shown at
// each section's reader below).
#include "indexread/index_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "indexread/block_source.h"
#include "indexread/code_page_500.h"
#include "indexread/vocabulary_nodes.h"
#include "core/byte_order.h"

namespace indexread {

const char* section_name(Section s) {
    switch (s) {
        case Section::Header:
            return "header";
        case Section::VocabularyIndex:
            return "vocabulary index";
        case Section::VocabularyData:
            return "vocabulary data";
        case Section::LemmaBlocks:
            return "lemma blocks";
        case Section::LemmaIndex:
            return "lemma first-level index";
        case Section::BookTable:
            return "book table";
        case Section::XrefRecords:
            return "cross-reference records";
        case Section::XrefIndex:
            return "cross-reference first-level index";
        case Section::XrefRoot:
            return "cross-reference root";
        case Section::CatalogVocabulary:
            return "catalog vocabulary";
        case Section::CatalogVocabularyIndex:
            return "catalog vocabulary index";
        case Section::CatalogText:
            return "catalog text";
        case Section::CatalogChunks:
            return "catalog chunk table";
        case Section::CatalogTopics:
            return "catalog topic table";
        case Section::CatalogDocnums:
            return "catalog document numbers";
    }
    return "?";
}

const Word* Index::word(uint32_t number) const {
    if (number < kFirstWordNumber || number - kFirstWordNumber >= words.size()) return nullptr;
    const Word& w = words[number - kFirstWordNumber];
    return w.number == number ? &w : nullptr;
}

const CatalogWord* Index::catalog_word(uint32_t number) const {
    const uint32_t base = catalog.code1 * 256;
    if (number < base || number - base >= catalog.words.size()) return nullptr;
    const CatalogWord& w = catalog.words[number - base];
    return w.number == number ? &w : nullptr;
}

// Location list: a sequence of items, each known by its first byte b:
//   00-7F  delta b                                   (1 byte)
//   80-BF  delta ((b & 3F) << 8) + next byte          (2 bytes)
//   C0-DF  delta ((b & 3F) << 16) + next two bytes    (3 bytes)
//   E0-FF  bitmask group of (b & 1F) + 2 bytes: bit i (bit 7 - i mod 8 of
//          byte i div 8, the first byte being byte 0) set, for i of 8 or
//          more, marks the sentence p + i - 7, p being the sentence before
//          the group; the last set bit's sentence is p after it.
// A delta d marks the sentence p + d + 1; p starts at 0.
bool decode_location_list(const uint8_t* p, size_t n, std::vector<uint32_t>& sentences,
                          std::string& why) {
    uint64_t prev = 0;
    for (size_t pos = 0; pos < n;) {
        const uint8_t b = p[pos];
        if (b >= 0xE0) {
            const size_t len = (b & 0x1Fu) + 2;
            if (len > n - pos) {
                why = "a bitmask group runs past the end of the list";
                return false;
            }
            uint64_t last = 0;
            for (size_t i = 8; i < 8 * len; ++i) {
                if (p[pos + i / 8] & (0x80u >> (i % 8))) {
                    last = prev + i - 7;
                    if (last > UINT32_MAX) break;
                    sentences.push_back(static_cast<uint32_t>(last));
                }
            }
            if (last == 0) {
                why = "a bitmask group marks no sentence";
                return false;
            }
            prev = last;
            pos += len;
            continue;
        }
        uint64_t delta;
        if (b < 0x80) {
            delta = b;
            pos += 1;
        } else if (b < 0xC0) {
            if (n - pos < 2) {
                why = "a delta runs past the end of the list";
                return false;
            }
            delta = ((b & 0x3Fu) << 8) | p[pos + 1];
            pos += 2;
        } else {
            if (n - pos < 3) {
                why = "a delta runs past the end of the list";
                return false;
            }
            delta = (uint64_t{b & 0x3Fu} << 16) | (uint64_t{p[pos + 1]} << 8) | p[pos + 2];
            pos += 3;
        }
        prev += delta + 1;
        if (prev > UINT32_MAX) {
            why = "a sentence number beyond 32 bits";
            return false;
        }
        sentences.push_back(static_cast<uint32_t>(prev));
    }
    return true;
}

namespace {

constexpr uint8_t kFill[4] = {0xBA, 0xBE, 0xFA, 0xCE};
constexpr uint32_t kCatalogRootEnd = 896;  // the catalog root node ends by this offset
constexpr uint32_t kDocnumEnd = 4092;      // the catalog tables end below this offset

uint32_t round4(uint32_t v) {
    return (v + 3) & ~3u;
}

// The catalog's byte-to-small-letter table: the code page's letters, and
// the byte 04 taken as 10.
uint8_t catalog_lower(uint8_t b) {
    return b == 0x04 ? 0x10 : cp500_lower(b);
}

std::string catalog_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(catalog_lower(static_cast<uint8_t>(c)));
    return out;
}

class Reader {
   public:
    Reader(const BlockSource& file, bool whole) : file_(file), whole_(whole) {}
    Index run();

   private:
    struct Region {
        uint32_t start, end;
        std::string what;
    };

    const BlockSource& file_;
    const bool whole_;  // every section, or the header, book table and catalog only
    Index ix_;
    uint32_t nblocks_ = 0;
    std::vector<int> owner_;  // per block: the section that holds it, -1 none
    std::vector<Region> regions_;
    std::vector<uint32_t> fill_exempt_;  // header bytes a table covers that keep the fill

#if defined(__MINGW32__)  // checked as the standard printf that MinGW's ANSI stdio provides
    __attribute__((format(gnu_printf, 2, 3)))
#elif defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    void
    fault(const char* fmt, ...);
    const uint8_t* block(uint32_t n) const {
        return n >= 1 && n <= nblocks_ ? file_.block(n) : nullptr;
    }
    const uint8_t* header() const {
        return file_.block(1);
    }
    bool claim(uint32_t b, Section s);
    void region(uint32_t start, uint32_t end, const std::string& what);
    bool zero_from(const uint8_t* p, size_t from, size_t to) const;

    std::vector<const uint8_t*> read_table(uint32_t off, size_t esize, Section s, const char* what,
                                           uint32_t header_limit, size_t* header_count);
    std::vector<NodeEntry> index_node(const uint8_t* node, size_t used, int width,
                                      const std::string& where);
    bool data_node(const uint8_t* node, uint32_t blk, bool catalog, std::vector<VocabEntry>& out,
                   uint32_t& expected, uint32_t& forms);
    bool level1(const uint8_t* rec, size_t len, const std::string& where, bool catalog,
                std::vector<VocabEntry>& out, uint32_t& expected, uint32_t& forms);

    void read_header();
    void read_vocabulary();
    void read_lemmas();
    void read_book_table();
    void read_xrefs();
    void read_xref_record(XrefRecord& r, size_t pos, size_t end, size_t stream_size,
                          const uint8_t* stream, bool last);
    void read_catalog();
    void read_catalog_codes(uint32_t base, uint32_t end_number);
    uint32_t read_catalog_vocabulary(uint32_t base, std::vector<VocabEntry>& entries,
                                     uint32_t& forms);
    uint32_t read_catalog_tree(std::vector<NodeEntry> top, uint32_t base,
                               std::vector<VocabEntry>& entries, uint32_t& forms);
    std::vector<NodeEntry> catalog_index_block(const NodeEntry& e, const uint8_t* node);
    void check_catalog_words(uint32_t base, uint32_t forms);
    void read_catalog_text(std::vector<uint32_t>& block_first_chunk,
                           std::vector<std::vector<CatalogLine>>& chunk_lines);
    void read_catalog_tables(const std::vector<uint32_t>& block_first_chunk);
    void read_catalog_topics(const std::vector<std::vector<CatalogLine>>& chunk_lines);
    void check_catalog_docnum(CatalogTopic& topic, size_t t);
    void check_header_fill();
    void check_blocks();
};

void Reader::fault(const char* fmt, ...) {
    char buf[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    ix_.faults.emplace_back(buf);
}

// Records that section `s` holds block `b`; false (with a fault) when the
// block is not a section block of this file or is held already, so that a
// chain which comes back to a block stops there.
bool Reader::claim(uint32_t b, Section s) {
    const char* name = section_name(s);
    if (b < 2) {
        fault("%s: names block %u, which cannot hold a section", name, b);
        return false;
    }
    if (b > nblocks_) {
        fault("%s: names block %u beyond the end of the file (%u blocks)", name, b, nblocks_);
        return false;
    }
    if (owner_[b] == static_cast<int>(s)) {
        fault("%s: block %u is named twice (a chain that loops)", name, b);
        return false;
    }
    if (owner_[b] >= 0) {
        fault("block %u belongs to both %s and %s", b,
              section_name(static_cast<Section>(owner_[b])), name);
        return false;
    }
    owner_[b] = static_cast<int>(s);
    return true;
}

// Records that a table of the header block covers bytes [start, end).
void Reader::region(uint32_t start, uint32_t end, const std::string& what) {
    if (end > kBlockSize) {
        fault("header: %s runs past the end of the header block", what.c_str());
        end = kBlockSize;
    }
    if (start < end) regions_.push_back({start, end, what});
}

bool Reader::zero_from(const uint8_t* p, size_t from, size_t to) const {
    for (size_t i = from; i < to; ++i)
        if (p[i] != 0) return false;
    return true;
}

Index Reader::run() {
    if (file_.size() < kBlockSize) {
        fault("file: %zu bytes, less than one block of 4096", file_.size());
        return std::move(ix_);
    }
    if (file_.size() % kBlockSize != 0)
        fault("file: %zu bytes, not a whole number of 4096-byte blocks", file_.size());
    const size_t whole = file_.size() / kBlockSize;
    if (whole > 65535) fault("file: %zu blocks, more than 65535", whole);
    nblocks_ = static_cast<uint32_t>(std::min<size_t>(whole, 65535));
    ix_.file_blocks = nblocks_;
    owner_.assign(nblocks_ + 1, -1);
    owner_[1] = static_cast<int>(Section::Header);
    regions_.push_back({0, 128, "header record"});

    read_header();
    if (!whole_) {
        read_book_table();
        read_catalog();
        return std::move(ix_);
    }
    read_vocabulary();
    read_lemmas();
    read_book_table();
    read_xrefs();
    read_catalog();
    check_header_fill();
    check_blocks();
    return std::move(ix_);
}

// ---------------------------------------------------------------------------
// Header record (layout in index_reader.h).

void Reader::read_header() {
    const uint8_t* h = header();
    Header& x = ix_.header;
    x.dummy = SCxGETL(h + 0);
    x.relver.assign(reinterpret_cast<const char*>(h + 4), 4);
    x.curdate.assign(reinterpret_cast<const char*>(h + 8), 8);
    x.curtime.assign(reinterpret_cast<const char*>(h + 16), 8);
    x.bkicdpg = SCxGETI(h + 24);
    x.bkiblks = SCxGETI(h + 26);
    x.modlvl = SCxGETI(h + 28);
    x.dummy0 = SCxGETI(h + 30);
    x.code_n1 = h[32];
    x.code_n2 = h[33];
    x.uhf = SCxGETI(h + 34);
    x.uhfwrds = SCxGETI(h + 36);
    x.hf = SCxGETI(h + 38);
    x.hfblk = SCxGETI(h + 40);
    x.hfnorm = SCxGETI(h + 42);
    x.hfwrds = SCxGETI(h + 44);
    x.chunks = SCxGETI(h + 46);
    x.chmax = SCxGETI(h + 48);
    x.chblk = SCxGETI(h + 50);
    x.txtblks = SCxGETI(h + 52);
    x.topics = SCxGETI(h + 54);
    x.tpmax = SCxGETI(h + 56);
    x.docnums = SCxGETI(h + 58);
    x.dummy2 = SCxGETL(h + 60);
    x.lf = SCxGETI(h + 64);
    x.lfndxb = SCxGETI(h + 66);
    x.lfwrds = SCxGETL(h + 68);
    x.lfblk = SCxGETI(h + 72);
    x.vcbmsk = SCxGETI(h + 80);
    x.lemfli = SCxGETI(h + 88);
    x.lembfst = SCxGETI(h + 90);
    x.lemblks = SCxGETI(h + 92);
    x.dummy5 = SCxGETI(h + 94);
    x.bksent = SCxGETI(h + 96);
    x.books = SCxGETI(h + 98);
    x.xrefroot = SCxGETI(h + 112);
    x.xrefnfli = SCxGETI(h + 114);
    x.xrefflib = SCxGETI(h + 116);
    x.xrefb = SCxGETI(h + 118);
    x.xrefn = SCxGETL(h + 120);
    x.xrfblks = SCxGETI(h + 124);
    x.dummy7 = SCxGETI(h + 126);

    // Fields that stay zero: (offset, size, name).
    struct Zero {
        uint32_t off, size;
        const char* name;
    };
    static const Zero zeros[] = {{0, 4, "dummy"},   {30, 2, "dummy0"}, {60, 4, "dummy2"},
                                 {66, 2, "lfndxb"}, {74, 6, "dummy3"}, {80, 2, "vcbmsk"},
                                 {82, 6, "dummy4"}, {94, 2, "dummy5"}, {100, 12, "dummy6"},
                                 {126, 2, "dummy7"}};
    for (const Zero& z : zeros)
        if (!zero_from(h, z.off, z.off + z.size))
            fault("header: %s (offset %u) is not zero", z.name, z.off);
    if (x.relver != "\xF1\x4B\xF2\x40") fault("header: relver is not the release text 1.2");
    auto digits_with = [](const std::string& t, uint8_t sep) {
        for (size_t i = 0; i < 8; ++i) {
            const auto c = static_cast<uint8_t>(t[i]);
            if (i == 2 || i == 5 ? c != sep : (c < 0xF0 || c > 0xF9)) return false;
        }
        return true;
    };
    if (!digits_with(x.curdate, 0x61)) fault("header: curdate is not a date MM/DD/YY");
    if (!digits_with(x.curtime, 0x7A)) fault("header: curtime is not a time HH:MM:SS");
    if (x.bkicdpg != 500) fault("header: bkicdpg is %u, expected 500", x.bkicdpg);
    if (x.modlvl != 7) fault("header: modlvl is %u, expected 7", x.modlvl);
    if (x.code_n2 != 0x80) fault("header: code_n2 is 0x%02X, expected 0x80", x.code_n2);
    if (x.bkiblks != nblocks_)
        fault("header: bkiblks is %u, but the file holds %u blocks", x.bkiblks, nblocks_);
}

// ---------------------------------------------------------------------------
// Indexed tables: a first segment in the header block at `off`, further
// segments at offset 0 of the blocks that the next numbers name, each block
// naming the block after it:
//
//   0  2  count
//   2  2  next block (0 in the last segment)
//   4  count * esize  entries

std::vector<const uint8_t*> Reader::read_table(uint32_t off, size_t esize, Section s,
                                               const char* what, uint32_t header_limit,
                                               size_t* header_count) {
    std::vector<const uint8_t*> out;
    if (header_count) *header_count = 0;
    const uint8_t* h = header();
    if (off < 128 || off + 4 > header_limit) {
        fault("%s: header offset %u lies outside the table area", what, off);
        return out;
    }
    size_t count = SCxGETI(h + off);
    uint32_t next = SCxGETI(h + off + 2);
    const size_t room = (header_limit - off - 4) / esize;
    if (count > room) {
        fault("%s: %zu entries do not fit into the header block", what, count);
        count = room;
    }
    if (header_count) *header_count = count;
    region(off, static_cast<uint32_t>(off + 4 + count * esize), what);
    for (size_t i = 0; i < count; ++i) out.push_back(h + off + 4 + i * esize);
    const size_t per_block = (kBlockSize - 4) / esize;
    for (uint32_t prev = 0; next != 0;) {
        if (prev != 0 && next != prev + 1)
            fault("%s: block %u names block %u as the next, not the block after it", what, prev,
                  next);
        if (!claim(next, s)) break;
        const uint8_t* p = block(next);
        count = SCxGETI(p);
        if (count > per_block) {
            fault("%s: block %u counts %zu entries, more than a block holds", what, next, count);
            count = per_block;
        }
        for (size_t i = 0; i < count; ++i) out.push_back(p + 4 + i * esize);
        prev = next;
        next = SCxGETI(p + 2);
    }
    return out;
}

// ---------------------------------------------------------------------------
// Vocabulary tree (index vocabulary: 3-byte word numbers; catalog book:
// 2-byte word numbers).
//
// Node: [type: 1][0: 1][used length: 2, including these 4 bytes][records].
// Index node (type 3) record: [length: 1][word number][text length: 1]
// [text][child block: 2].
// Data node (type 1): level-2 records [short length][key][level-1 records]
// (the node's last one may be a head alone, its level-1 records having
// moved on to the next block);
// level-1 record [short length][key][variant entries], key = [word number]
// [text length: 1][text].  Variant entry, first byte vt * 64 + n:
//   vt 0  n positions follow: the form in capitals, those positions small
//   vt 2  n positions follow: the form in small letters, those in capitals
//   vt 1  cut the form to n characters; next byte m (low 6 bits), m
//         characters follow and are appended: a new form
//   vt 3  n characters follow and are appended: a new form
// Each entry takes the next word number; case variants (vt 0, 2) belong to
// the form before them.  The index vocabulary holds forms only.

std::vector<NodeEntry> Reader::index_node(const uint8_t* node, size_t used, int width,
                                          const std::string& where) {
    std::vector<NodeEntry> out;
    size_t bad_at = 0;
    if (!decode_index_node(node, used, width, out, bad_at))
        fault("%s: the entry at offset %zu is malformed", where.c_str(), bad_at);
    return out;
}

bool Reader::level1(const uint8_t* rec, size_t len, const std::string& where, bool catalog,
                    std::vector<VocabEntry>& out, uint32_t& expected, uint32_t& forms) {
    std::vector<VocabEntry> words;
    std::string why;
    const bool sound = decode_level1(rec, len, catalog, words, why);
    if (words.empty()) {
        fault("%s: %s", where.c_str(), why.c_str());
        return false;
    }
    if (words.front().number != expected)
        fault("%s: word number %u where %u follows", where.c_str(), words.front().number,
              expected);
    uint32_t groups = 0;
    for (VocabEntry& w : words) {
        if (w.normal == w.number) {
            ++groups;
            if (groups > 1 && w.text.size() > 63)
                fault("%s: a word of %zu characters", where.c_str(), w.text.size());
        }
        out.push_back(std::move(w));
    }
    expected = out.back().number + 1;
    if (!sound) {
        fault("%s: %s", where.c_str(), why.c_str());
        return false;
    }
    forms += groups;
    if (groups > 32)
        fault("%s: %u words in one level-1 record, more than 32", where.c_str(), groups);
    return true;
}

bool Reader::data_node(const uint8_t* node, uint32_t blk, bool catalog,
                       std::vector<VocabEntry>& out, uint32_t& expected, uint32_t& forms) {
    const char* what = catalog ? "catalog vocabulary" : "vocabulary";
    const size_t used = SCxGETI(node + 2);
    if (node[0] != 1 || node[1] != 0) {
        fault("%s: block %u is not a data node (type %u)", what, blk, node[0]);
        return false;
    }
    if (used < 4 || used > kBlockSize) {
        fault("%s: block %u has a used length of %zu", what, blk, used);
        return false;
    }
    const size_t width = catalog ? 2 : 3;
    for (size_t pos = 4; pos < used;) {
        const std::string where =
            std::string(what) + ": block " + std::to_string(blk) + " offset " + std::to_string(pos);
        size_t len, hl;
        if (!short_length(node, used, pos, len, hl) || len > used - pos - hl) {
            fault("%s: a level-2 record runs past the node", where.c_str());
            return false;
        }
        const size_t end = pos + hl + len;
        size_t p = pos + hl;
        if (len < width + 1 || node[p + width] > end - p - width - 1) {
            fault("%s: malformed level-2 key", where.c_str());
            return false;
        }
        const uint32_t key_number = catalog ? SCxGETI(node + p) : SCxGET3(node + p);
        const std::string key_text(reinterpret_cast<const char*>(node + p + width + 1),
                                   node[p + width]);
        p += width + 1 + node[p + width];
        unsigned records = 0;
        while (p < end) {
            size_t l1, h1;
            if (!short_length(node, end, p, l1, h1) || l1 > end - p - h1) {
                fault("%s: a level-1 record runs past its level-2 record", where.c_str());
                return false;
            }
            const size_t first = out.size();
            if (!level1(node + p + h1, l1, where, catalog, out, expected, forms)) return false;
            if (records == 0 && (out[first].number != key_number || out[first].text != key_text))
                fault("%s: the level-2 key is not its first word", where.c_str());
            ++records;
            p += h1 + l1;
        }
        // A level-2 record whose first level-1 record moved on to the next
        // block stays behind as an empty head, the last record of its node.
        if (records == 0 && end < used)
            fault("%s: a level-2 record without level-1 records", where.c_str());
        if (records > 10) fault("%s: %u level-1 records, more than 10", where.c_str(), records);
        pos = end;
    }
    return true;
}

// Index vocabulary: the root node at header offset lf (1024) leads either to
// every data block (zero after its used length), or through one entry to the first index block;
// index blocks lead to data blocks, each but the last ending with an entry for the next index
// block.  Index blocks come first, then the data blocks from lfblk on.  Word k has the number 2^23
// + k; words ascend in byte order.
void Reader::read_vocabulary() {
    const Header& x = ix_.header;
    const uint8_t* h = header();
    if (x.lf != 1024) fault("vocabulary: lf is %u, expected 1024", x.lf);
    if (x.lf < 128 || x.lf > kBlockSize - 4) {
        fault("vocabulary: no root node at header offset %u", x.lf);
        return;
    }
    const uint8_t* root = h + x.lf;
    const size_t used = SCxGETI(root + 2);
    if (root[0] != 3 || root[1] != 0) fault("vocabulary: the root is not an index node");
    if (used < 4 || used > kBlockSize - x.lf) {
        fault("vocabulary: the root's used length %zu does not fit the header block", used);
        return;
    }
    region(x.lf, static_cast<uint32_t>(x.lf + used), "vocabulary root");

    // Depth-first over the entries, in order, without recursion.
    std::vector<NodeEntry> pending = index_node(root, used, 3, "vocabulary root");
    std::reverse(pending.begin(), pending.end());
    std::vector<uint32_t> index_blocks, data_blocks;
    std::vector<VocabEntry> entries;
    uint32_t expected = kFirstWordNumber, forms = 0;
    while (!pending.empty()) {
        const NodeEntry e = pending.back();
        pending.pop_back();
        const uint8_t* child = block(e.child);
        if (!child || e.child < 2) {
            claim(e.child, Section::VocabularyData);
            continue;
        }
        if (child[0] == 3) {
            if (!claim(e.child, Section::VocabularyIndex)) continue;
            index_blocks.push_back(e.child);
            const size_t cu = SCxGETI(child + 2);
            const std::string where = "vocabulary: index block " + std::to_string(e.child);
            if (child[1] != 0 || cu < 4 || cu > kBlockSize) {
                fault("%s: malformed node head", where.c_str());
                continue;
            }
            std::vector<NodeEntry> sub = index_node(child, cu, 3, where);
            if (sub.empty() || sub.front().number != e.number || sub.front().text != e.text)
                fault("%s: its first entry is not the key that leads to it", where.c_str());
            pending.insert(pending.end(), sub.rbegin(), sub.rend());
            continue;
        }
        if (!claim(e.child, Section::VocabularyData)) continue;
        data_blocks.push_back(e.child);
        const size_t first = entries.size();
        if (data_node(child, e.child, false, entries, expected, forms) &&
            !zero_from(child, SCxGETI(child + 2), kBlockSize))
            fault("vocabulary: data block %u is not zero after its used length", e.child);
        if (entries.size() == first || entries[first].number != e.number ||
            entries[first].text != e.text)
            fault("vocabulary: data block %u does not start with the key that leads to it",
                  e.child);
    }
    for (size_t i = 0; i < data_blocks.size(); ++i) {
        if (data_blocks[i] != x.lfblk + i) {
            fault("vocabulary: data blocks are not consecutive from lfblk %u", x.lfblk);
            break;
        }
    }
    for (size_t i = 0; i < index_blocks.size(); ++i) {
        if (index_blocks[i] + index_blocks.size() != x.lfblk + i) {
            fault("vocabulary: index blocks do not directly precede the data blocks");
            break;
        }
    }
    if (data_blocks.empty()) fault("vocabulary: no data block");
    for (VocabEntry& v : entries) ix_.words.push_back({v.number, std::move(v.text)});
    if (ix_.words.size() != x.lfwrds)
        fault("vocabulary: %zu words, but lfwrds is %u", ix_.words.size(), x.lfwrds);
    for (size_t i = 1; i < ix_.words.size(); ++i) {
        if (!(ix_.words[i - 1].text < ix_.words[i].text)) {
            fault("vocabulary: word %u does not follow word %u in byte order", ix_.words[i].number,
                  ix_.words[i - 1].number);
        }
    }
}

// ---------------------------------------------------------------------------
// Lemma table.  Lemma blocks, consecutive from lembfst, lemblks of them:
//   0  2  entries n (at most 682)
//   2  2  next lemma block (this + 1), 0 in the last
//   4  6n entries: variant word number (3), lemma word number (3)
// ordered by variant; bytes after the last entry of the last block are 0.
// First-level index: an indexed table of 3-byte entries at header offset
// lemfli, entry k the first variant of lemma block lembfst + k.

void Reader::read_lemmas() {
    const Header& x = ix_.header;
    if (x.lemfli == 0) {
        if (x.lembfst != 0 || x.lemblks != 0)
            fault("lemma: lemfli is 0, but lembfst is %u and lemblks %u", x.lembfst, x.lemblks);
        return;
    }
    std::vector<uint32_t> firsts;
    uint32_t count = 0;
    for (uint32_t b = x.lembfst; b != 0;) {
        if (!claim(b, Section::LemmaBlocks)) break;
        const uint8_t* p = block(b);
        size_t n = SCxGETI(p);
        const uint32_t next = SCxGETI(p + 2);
        if (n > 682) {
            fault("lemma: block %u counts %zu entries, more than 682", b, n);
            n = 682;
        }
        firsts.push_back(SCxGET3(p + 4));
        for (size_t i = 0; i < n; ++i)
            ix_.lemmas.push_back({SCxGET3(p + 4 + 6 * i), SCxGET3(p + 7 + 6 * i)});
        ++count;
        if (next == 0 && !zero_from(p, 4 + 6 * n, kBlockSize))
            fault("lemma: block %u, the last, is not zero after its entries", b);
        if (next != 0 && next != b + 1)
            fault("lemma: block %u names block %u as the next, not the block after it", b, next);
        b = next;
    }
    if (count != x.lemblks) fault("lemma: %u lemma blocks, but lemblks is %u", count, x.lemblks);
    const uint32_t words = static_cast<uint32_t>(ix_.words.size());
    for (size_t i = 0; i < ix_.lemmas.size(); ++i) {
        const LemmaPair& l = ix_.lemmas[i];
        if (l.variant < kFirstWordNumber || l.variant - kFirstWordNumber >= words ||
            l.lemma < kFirstWordNumber || l.lemma - kFirstWordNumber >= words)
            fault("lemma: pair %zu (%u, %u) names a word outside the vocabulary", i, l.variant,
                  l.lemma);
        if (i > 0) {
            const LemmaPair& o = ix_.lemmas[i - 1];
            if (l.variant < o.variant || (l.variant == o.variant && l.lemma < o.lemma))
                fault("lemma: pair %zu (%u, %u) is out of order", i, l.variant, l.lemma);
        }
    }
    const std::vector<const uint8_t*> fli = read_table(
        x.lemfli, 3, Section::LemmaIndex, "lemma first-level index", kBlockSize, nullptr);
    if (fli.size() != firsts.size())
        fault("lemma first-level index: %zu entries for %zu lemma blocks", fli.size(),
              firsts.size());
    for (size_t k = 0; k < std::min(fli.size(), firsts.size()); ++k)
        if (SCxGET3(fli[k]) != firsts[k])
            fault("lemma first-level index: entry %zu is %u, but lemma block %zu starts with %u", k,
                  SCxGET3(fli[k]), k, firsts[k]);
}

// ---------------------------------------------------------------------------
// Book table: an indexed table of 12-byte entries at header offset bksent,
// books entries: bttl (2), si (2), st (4), txt (4), cumulative bounds of a
// book's title, "SI", "ST" and text sentences; entry 0 is zero.

void Reader::read_book_table() {
    const Header& x = ix_.header;
    const std::vector<const uint8_t*> entries =
        read_table(x.bksent, 12, Section::BookTable, "book table", kBlockSize, nullptr);
    for (const uint8_t* e : entries)
        ix_.books.push_back({SCxGETI(e), SCxGETI(e + 2), SCxGETL(e + 4), SCxGETL(e + 8)});
    if (entries.size() != x.books)
        fault("book table: %zu entries, but books is %u", entries.size(), x.books);
    if (ix_.books.size() < 2) fault("book table: no book");
    for (size_t b = 0; b < ix_.books.size(); ++b) {
        const BookBounds& k = ix_.books[b];
        if (b == 0 && (k.bttl || k.si || k.st || k.txt)) fault("book table: entry 0 is not zero");
        if (k.bttl > k.si || k.si > k.st || k.st > k.txt)
            fault("book table: the bounds of book %zu do not ascend (%u %u %u %u)", b, k.bttl, k.si,
                  k.st, k.txt);
    }
}

// ---------------------------------------------------------------------------
// Cross-references.
// Records: blocks xrefb to xrefb + xrfblks - 1, one byte stream, the last
// block padded with zeros; per word with cross-references, in word-number
// order: book mask (books div 8 + 1 bytes over the books 1 to books - 1,
// book b being bit 80 >> (b mod 8) of byte b div 8), the byte length of
// each of its books' location lists as a VARINT (first byte below 80: one
// byte; 80-BF: two bytes, 14 bits; C0-FF: three bytes, 22 bits), then the
// lists, in increasing book number.
// First-level index: blocks from xrefflib, xrefnfli of them, chained:
//   0  2  entries n (at most 511)
//   2  2  next block (this + 1), 0 in the last
//   4  8n entries: word number (3), 0 (1), record block (2), record offset (2)
// xrefn entries in all; bytes after the last entry are 0.
// Root: an indexed table of 3-byte entries at header offset xrefroot, entry
// k the first word number of first-level index block xrefflib + k.

void Reader::read_xrefs() {
    const Header& x = ix_.header;
    size_t stream_blocks = 0;
    if (x.xrefb == 0) {
        fault("cross-reference records: xrefb is 0");
    } else {
        for (uint32_t i = 0; i < x.xrfblks; ++i, ++stream_blocks)
            if (!claim(x.xrefb + i, Section::XrefRecords)) break;
    }
    if (x.xrfblks == 0) fault("cross-reference records: xrfblks is 0");
    const uint8_t* stream = stream_blocks ? block(x.xrefb) : nullptr;
    const size_t stream_size = stream_blocks * kBlockSize;

    std::vector<uint32_t> firsts;
    uint32_t count = 0;
    for (uint32_t b = x.xrefflib; b != 0;) {
        if (!claim(b, Section::XrefIndex)) break;
        const uint8_t* p = block(b);
        size_t n = SCxGETI(p);
        const uint32_t next = SCxGETI(p + 2);
        if (n > 511) {
            fault("cross-reference first-level index: block %u counts %zu entries, more than 511",
                  b, n);
            n = 511;
        }
        firsts.push_back(SCxGET3(p + 4));
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = p + 4 + 8 * i;
            if (e[3] != 0)
                fault("cross-reference first-level index: block %u entry %zu: byte 3 is not 0", b,
                      i);
            ix_.xrefs.push_back({SCxGET3(e), SCxGETI(e + 4), SCxGETI(e + 6), {}});
        }
        ++count;
        if (next == 0 && !zero_from(p, 4 + 8 * n, kBlockSize))
            fault(
                "cross-reference first-level index: block %u, the last, is not zero after its "
                "entries",
                b);
        if (next != 0 && next != b + 1)
            fault(
                "cross-reference first-level index: block %u names block %u as the next, not "
                "the block after it",
                b, next);
        b = next;
    }
    if (x.xrefflib == 0) fault("cross-reference first-level index: xrefflib is 0");
    if (count != x.xrefnfli)
        fault("cross-reference first-level index: %u blocks, but xrefnfli is %u", count,
              x.xrefnfli);
    if (ix_.xrefs.size() != x.xrefn)
        fault("cross-reference first-level index: %zu entries, but xrefn is %u", ix_.xrefs.size(),
              x.xrefn);
    const std::vector<const uint8_t*> root =
        read_table(x.xrefroot, 3, Section::XrefRoot, "cross-reference root", kBlockSize, nullptr);
    if (root.size() != firsts.size())
        fault("cross-reference root: %zu entries for %zu first-level index blocks", root.size(),
              firsts.size());
    for (size_t k = 0; k < std::min(root.size(), firsts.size()); ++k)
        if (SCxGET3(root[k]) != firsts[k])
            fault(
                "cross-reference root: entry %zu is %u, but first-level index block %zu starts "
                "with %u",
                k, SCxGET3(root[k]), k, firsts[k]);

    // Where each record starts in the stream; a record ends where the next
    // one starts, the last one before the zero padding.
    const uint32_t words = static_cast<uint32_t>(ix_.words.size());
    std::vector<size_t> starts;
    for (size_t i = 0; i < ix_.xrefs.size(); ++i) {
        const XrefRecord& r = ix_.xrefs[i];
        if (r.word < kFirstWordNumber || r.word - kFirstWordNumber >= words)
            fault("cross-references: word %u is not in the vocabulary", r.word);
        if (i > 0 && r.word <= ix_.xrefs[i - 1].word)
            fault("cross-references: word %u does not follow word %u", r.word,
                  ix_.xrefs[i - 1].word);
        size_t pos = SIZE_MAX;
        if (r.block < x.xrefb || r.block - x.xrefb >= stream_blocks || r.offset >= kBlockSize)
            fault(
                "cross-references: the record of word %u lies outside the record blocks "
                "(block %u offset %u)",
                r.word, r.block, r.offset);
        else
            pos = size_t{r.block - x.xrefb} * kBlockSize + r.offset;
        if (pos != SIZE_MAX && !starts.empty() && starts.back() != SIZE_MAX && pos <= starts.back())
            fault("cross-references: the record of word %u does not start after the one before it",
                  r.word);
        starts.push_back(pos);
    }
    for (size_t i = 0; i < ix_.xrefs.size(); ++i) {
        if (starts[i] == SIZE_MAX) continue;
        size_t end = stream_size;
        bool last = true;
        for (size_t j = i + 1; j < starts.size(); ++j) {
            if (starts[j] != SIZE_MAX) {
                end = starts[j] > starts[i] ? starts[j] : starts[i];
                last = false;
                break;
            }
        }
        read_xref_record(ix_.xrefs[i], starts[i], end, stream_size, stream, last);
    }
    if (ix_.xrefs.empty() && stream && !zero_from(stream, 0, stream_size))
        fault("cross-reference records: no word, but the record blocks are not zero");
}

void Reader::read_xref_record(XrefRecord& r, size_t pos, size_t end, size_t stream_size,
                              const uint8_t* stream, bool last) {
    const uint32_t nbooks = ix_.header.books ? ix_.header.books - 1u : 0u;
    const size_t mask = nbooks / 8 + 1;
    size_t p = pos;
    if (mask > end - p) {
        fault("cross-references: the record of word %u ends inside its book mask", r.word);
        return;
    }
    for (uint32_t b = 0; b < mask * 8; ++b) {
        if (!(stream[p + b / 8] & (0x80u >> (b % 8)))) continue;
        if (b == 0 || b > nbooks) {
            fault("cross-references: the book mask of word %u names book %u, which is not indexed",
                  r.word, b);
            continue;
        }
        r.books.push_back({b, {}});
    }
    p += mask;
    if (r.books.empty()) fault("cross-references: the record of word %u names no book", r.word);
    std::vector<size_t> lengths;
    for (size_t i = 0; i < r.books.size(); ++i) {
        if (p >= end) {
            fault("cross-references: the record of word %u ends inside its list lengths", r.word);
            r.books.clear();
            return;
        }
        const uint8_t v = stream[p];
        const size_t n = v < 0x80 ? 1 : v < 0xC0 ? 2 : 3;
        if (n > end - p) {
            fault("cross-references: the record of word %u ends inside its list lengths", r.word);
            r.books.clear();
            return;
        }
        size_t len = v;
        if (n == 2) len = SCxGETI(stream + p) & 0x3FFFu;
        if (n == 3) len = (size_t{v & 0x3Fu} << 16) | SCxGETI(stream + p + 1);
        lengths.push_back(len);
        p += n;
    }
    for (size_t i = 0; i < r.books.size(); ++i) {
        BookLocations& b = r.books[i];
        if (lengths[i] > end - p) {
            fault("cross-references: the list of word %u in book %u runs past its record", r.word,
                  b.book);
            r.books.resize(i);
            return;
        }
        std::string why;
        if (lengths[i] == 0) {
            fault("cross-references: the list of word %u in book %u is empty", r.word, b.book);
        } else if (!decode_location_list(stream + p, lengths[i], b.sentences, why)) {
            fault("cross-references: the list of word %u in book %u: %s", r.word, b.book,
                  why.c_str());
        } else if (b.book < ix_.books.size() && !b.sentences.empty() &&
                   b.sentences.back() > ix_.books[b.book].txt) {
            fault(
                "cross-references: the list of word %u in book %u names sentence %u, beyond "
                "the book's %u",
                r.word, b.book, b.sentences.back(), ix_.books[b.book].txt);
        }
        p += lengths[i];
    }
    if (last) {
        if (!zero_from(stream, p, stream_size))
            fault("cross-references: the bytes after the last record (word %u) are not zero",
                  r.word);
    } else if (p != end) {
        fault("cross-references: the record of word %u ends %zu bytes before the next one starts",
              r.word, end - p);
    }
}

// ---------------------------------------------------------------------------
// Catalog book: a book with 2-byte word numbers from code1 * 256 (code_n1),
// hfwrds words in hfnorm forms, whose tables lie in the header block:
//   128  one-byte codes: uhfwrds word numbers of 2 bytes, their words in
//        byte order
//   hf   vocabulary root: [03][BE, the fill][length of the entries: 2]
//        [entries: length (1), word number (2), text length (1), text,
//        block (2)], one per data block hfblk, hfblk + 1, ...; ends by 896.
//        When those entries would not end by 896, the root holds one entry
//        that leads to the first of the index blocks that follow the data
//        blocks: index nodes [03][00][used length: 2][entries], zero after
//        the used length, leading to data blocks, each but the last ending
//        with an entry for the next index block.
//   chunks, topics, docnums: indexed tables of 2-byte entries, one after the
//        other: the first chunk of each text block (the header holding
//        [0][block] when the table lies in a block of its own), the first
//        chunk of each topic 1 to tpmax, the word number of each topic's
//        document number; the last ends by 4092.
// Text blocks chblk to chblk + txtblks - 1: [00 00][used length: 2, 5 to
// 4096][chunks], zero after the used length; chunk = [short length][lines];
// line = [short length][word codes]; a byte below code1 is a one-byte code,
// else two bytes are a word number.  Word numbers code1 * 256, + 1, + 2 are
// the joining mark (no blank between two tokens), the joined period and
// the joined comma.  Topic 0 (chunk 1) holds the index-level records; each
// later topic starts with its book's "SH" record.

void Reader::read_catalog() {
    const Header& x = ix_.header;
    Catalog& c = ix_.catalog;
    c.code1 = x.code_n1;
    if (x.hfwrds == 0) {
        fault("catalog: no catalog book (hfwrds is 0)");
        return;
    }
    const uint32_t base = c.code1 * 256;
    if (c.code1 > 240) fault("catalog: code1 is %u, more than 240", c.code1);
    if (base + x.hfwrds > 65536)
        fault("catalog: %u words from %u exceed the 2-byte word numbers", x.hfwrds, base);
    read_catalog_codes(base, base + x.hfwrds);

    std::vector<VocabEntry> entries;
    uint32_t forms = 0;
    const uint32_t vblocks = read_catalog_vocabulary(base, entries, forms);
    for (VocabEntry& v : entries) c.words.push_back({v.number, std::move(v.text), v.normal});
    check_catalog_words(base, forms);

    // Text, then the tables that point into it.
    if (x.chblk != x.hfblk + vblocks)
        fault("catalog: chblk is %u, not the block after the catalog vocabulary (%u)", x.chblk,
              x.hfblk + vblocks);
    std::vector<uint32_t> block_first_chunk;
    std::vector<std::vector<CatalogLine>> chunk_lines;
    read_catalog_text(block_first_chunk, chunk_lines);
    c.chunks = static_cast<uint32_t>(chunk_lines.size());
    if (c.chunks != x.chmax)
        fault("catalog: %u chunks in the text, but chmax is %u", c.chunks, x.chmax);
    read_catalog_tables(block_first_chunk);
    read_catalog_topics(chunk_lines);
}

// The one-byte codes: word numbers from `base` up to `end_number`.
void Reader::read_catalog_codes(uint32_t base, uint32_t end_number) {
    const Header& x = ix_.header;
    Catalog& c = ix_.catalog;
    if (x.uhf != 128) fault("catalog: uhf is %u, expected 128", x.uhf);
    if (x.uhfwrds > c.code1)
        fault("catalog: %u one-byte codes, more than code1 %u", x.uhfwrds, c.code1);
    const uint32_t ncodes = std::min<uint32_t>(x.uhfwrds, 240);
    region(128, 128 + 2 * ncodes, "catalog one-byte codes");
    for (uint32_t i = 0; i < ncodes; ++i) {
        const uint32_t n = SCxGETI(header() + 128 + 2 * i);
        if (n < base || n >= end_number)
            fault("catalog: one-byte code %u stands for %u, not a catalog word", i, n);
        c.single_byte_codes.push_back(n);
    }
}

// The vocabulary root in the header and the tree under it; the blocks the
// vocabulary holds (data blocks, then index blocks).
uint32_t Reader::read_catalog_vocabulary(uint32_t base, std::vector<VocabEntry>& entries,
                                         uint32_t& forms) {
    const Header& x = ix_.header;
    if (x.hf != round4(128 + 2 * x.uhfwrds))
        fault("catalog: hf is %u, expected %u", x.hf, round4(128 + 2 * x.uhfwrds));
    if (x.hf < 128 || x.hf > kBlockSize - 4) {
        fault("catalog: no vocabulary root at header offset %u", x.hf);
        return 0;
    }
    const uint8_t* root = header() + x.hf;
    const uint32_t end = x.hf + 4 + SCxGETI(root + 2);
    if (root[0] != 3) fault("catalog: the vocabulary root is not an index node");
    if (end > kCatalogRootEnd)
        fault("catalog: the vocabulary root ends at header offset %u, beyond 896", end);
    if (end > kBlockSize) {
        fault("catalog: the vocabulary root runs past the header block");
        return 0;
    }
    region(x.hf, end, "catalog vocabulary root");
    fill_exempt_.push_back(x.hf + 1u);
    return read_catalog_tree(index_node(root, end - x.hf, 2, "catalog vocabulary root"), base,
                             entries, forms);
}

// The tree under the root's entries `top`, depth-first in order without
// recursion: index blocks lead on, data blocks hold the words.  The blocks
// it holds.
uint32_t Reader::read_catalog_tree(std::vector<NodeEntry> top, uint32_t base,
                                   std::vector<VocabEntry>& entries, uint32_t& forms) {
    const Header& x = ix_.header;
    const size_t root_entries = top.size();
    std::vector<NodeEntry> pending(top.rbegin(), top.rend());
    std::vector<uint32_t> index_blocks;
    uint32_t expected = base;
    uint32_t vblocks = 0;
    while (!pending.empty()) {
        const NodeEntry e = pending.back();
        pending.pop_back();
        const uint8_t* child = block(e.child);
        if (child && e.child >= 2 && child[0] == 3) {
            if (!claim(e.child, Section::CatalogVocabularyIndex)) continue;
            index_blocks.push_back(e.child);
            std::vector<NodeEntry> sub = catalog_index_block(e, child);
            pending.insert(pending.end(), sub.rbegin(), sub.rend());
            continue;
        }
        if (e.child != x.hfblk + vblocks)
            fault(
                "catalog vocabulary: the entry of data block %u names block %u, "
                "expected %u",
                vblocks, e.child, x.hfblk + vblocks);
        if (!claim(e.child, Section::CatalogVocabulary)) continue;
        ++vblocks;
        const size_t first = entries.size();
        data_node(block(e.child), e.child, true, entries, expected, forms);
        if (entries.size() == first || entries[first].number != e.number ||
            entries[first].text != e.text)
            fault(
                "catalog vocabulary: block %u does not start with the key that leads "
                "to it",
                e.child);
    }
    if (!index_blocks.empty() && root_entries != 1)
        fault("catalog vocabulary: a root of %zu entries leads to index blocks", root_entries);
    for (size_t i = 0; i < index_blocks.size(); ++i) {
        if (index_blocks[i] != x.hfblk + vblocks + i) {
            fault(
                "catalog vocabulary: index blocks do not directly follow the data "
                "blocks");
            break;
        }
    }
    return vblocks + static_cast<uint32_t>(index_blocks.size());
}

// The entries of the index block `node` that the entry `e` leads to; none
// when its head is malformed.
std::vector<NodeEntry> Reader::catalog_index_block(const NodeEntry& e, const uint8_t* node) {
    const size_t used = SCxGETI(node + 2);
    const std::string where = "catalog vocabulary: index block " + std::to_string(e.child);
    if (node[1] != 0 || used < 4 || used > kBlockSize) {
        fault("%s: malformed node head", where.c_str());
        return {};
    }
    if (!zero_from(node, used, kBlockSize))
        fault("%s: not zero after its used length", where.c_str());
    std::vector<NodeEntry> sub = index_node(node, used, 2, where);
    if (sub.empty() || sub.front().number != e.number || sub.front().text != e.text)
        fault("%s: its first entry is not the key that leads to it", where.c_str());
    return sub;
}

// The words read against the header's counts, the fixed tokens, the order
// of the one-byte codes and of the word forms.
void Reader::check_catalog_words(uint32_t base, uint32_t forms) {
    const Header& x = ix_.header;
    const Catalog& c = ix_.catalog;
    // The one-byte codes stand for their words in byte order of the texts.
    for (size_t i = 1; i < c.single_byte_codes.size(); ++i) {
        const CatalogWord* a = ix_.catalog_word(c.single_byte_codes[i - 1]);
        const CatalogWord* b = ix_.catalog_word(c.single_byte_codes[i]);
        if (a && b && !(a->text < b->text))
            fault("catalog: one-byte codes %zu and %zu are not in byte order of their words", i - 1,
                  i);
    }
    if (c.words.size() != x.hfwrds)
        fault("catalog vocabulary: %zu words, but hfwrds is %u", c.words.size(), x.hfwrds);
    if (forms != x.hfnorm)
        fault("catalog vocabulary: %u word forms, but hfnorm is %u", forms, x.hfnorm);
    static const char* const fixed[] = {"\x01", "\x01\x4B", "\x01\x6B"};
    for (size_t i = 0; i < 3; ++i)
        if (c.words.size() <= i || c.words[i].text != fixed[i])
            fault("catalog vocabulary: word %zu is not the fixed token of the text layout",
                  base + i);
    // Forms ascend when compared through the small-letter table.
    const CatalogWord* prev = nullptr;
    for (const CatalogWord& w : c.words) {
        if (w.normal != w.number) continue;
        if (prev && !(catalog_lower(prev->text) < catalog_lower(w.text)))
            fault("catalog vocabulary: word %u does not follow word %u", w.number, prev->number);
        prev = &w;
    }
}

// The chunk, topic and document-number tables, one after the other in the
// header (or continued in blocks of their own); `block_first_chunk` is the
// first chunk of each text block as the text gave it.
void Reader::read_catalog_tables(const std::vector<uint32_t>& block_first_chunk) {
    const Header& x = ix_.header;
    Catalog& c = ix_.catalog;
    size_t chunks_in_header = 0, topics_in_header = 0;
    for (const uint8_t* e : read_table(x.chunks, 2, Section::CatalogChunks, "catalog chunk table",
                                       kDocnumEnd, &chunks_in_header))
        c.chunk_table.push_back(SCxGETI(e));
    if (c.chunk_table.size() != x.txtblks)
        fault("catalog chunk table: %zu entries, but txtblks is %u", c.chunk_table.size(),
              x.txtblks);
    for (size_t i = 0; i < std::min(c.chunk_table.size(), block_first_chunk.size()); ++i)
        if (c.chunk_table[i] != block_first_chunk[i])
            fault("catalog chunk table: entry %zu is %u, but text block %zu starts with chunk %u",
                  i + 1, c.chunk_table[i], i + 1, block_first_chunk[i]);
    if (x.topics != x.chunks + 4 + 2 * chunks_in_header)
        fault("catalog: the topic table (offset %u) does not follow the chunk table", x.topics);
    for (const uint8_t* e : read_table(x.topics, 2, Section::CatalogTopics, "catalog topic table",
                                       kDocnumEnd, &topics_in_header))
        c.topic_table.push_back(SCxGETI(e));
    if (c.topic_table.size() != x.tpmax)
        fault("catalog topic table: %zu entries, but tpmax is %u", c.topic_table.size(), x.tpmax);
    if (x.docnums != x.topics + 4 + 2 * topics_in_header)
        fault("catalog: the document-number table (offset %u) does not follow the topic table",
              x.docnums);
    for (const uint8_t* e : read_table(x.docnums, 2, Section::CatalogDocnums,
                                       "catalog document numbers", kDocnumEnd, nullptr))
        c.docnum_table.push_back(SCxGETI(e));
    if (c.docnum_table.size() != x.tpmax)
        fault("catalog document numbers: %zu entries, but tpmax is %u", c.docnum_table.size(),
              x.tpmax);
    if (!ix_.books.empty() && x.tpmax != ix_.books.size() - 1)
        fault("catalog: %u topics for %zu books", x.tpmax, ix_.books.size() - 1);
}

// Topics: topic 0 from chunk 1, topic t from its table entry, each up to
// the next topic's first chunk; the lines of each chunk in `chunk_lines`.
void Reader::read_catalog_topics(const std::vector<std::vector<CatalogLine>>& chunk_lines) {
    Catalog& c = ix_.catalog;
    uint32_t first = 1;
    for (size_t t = 0; t <= c.topic_table.size(); ++t) {
        const uint32_t next = t < c.topic_table.size() ? c.topic_table[t] : c.chunks + 1;
        if (t < c.topic_table.size() && (next <= first || next > c.chunks)) {
            fault(
                "catalog topic table: topic %zu starts at chunk %u, not after chunk %u and up "
                "to %u",
                t + 1, next, first, c.chunks);
            break;
        }
        CatalogTopic topic;
        topic.first_chunk = first;
        for (uint32_t k = first; k < next && k <= c.chunks; ++k)
            for (const CatalogLine& l : chunk_lines[k - 1]) topic.lines.push_back(l);
        if (t > 0) check_catalog_docnum(topic, t);
        c.topics.push_back(std::move(topic));
        first = next;
    }
    if (c.topic_table.empty() == false && c.topic_table[0] != 2)
        fault("catalog topic table: topic 1 starts at chunk %u, not 2", c.topic_table[0]);
}

// Topic t (from 1) starts with its book's "SH" record, whose document
// number its entry of the document-number table names.
void Reader::check_catalog_docnum(CatalogTopic& topic, size_t t) {
    const Catalog& c = ix_.catalog;
    topic.docnum_word = t - 1 < c.docnum_table.size() ? c.docnum_table[t - 1] : 0;
    const std::string& rec = topic.lines.empty() ? std::string() : topic.lines[0].text;
    const CatalogWord* w = ix_.catalog_word(topic.docnum_word);
    if (rec.compare(0, 2, "\xE2\xC8") != 0) {
        fault("catalog: topic %zu does not start with its document number record", t);
    } else if (!w) {
        fault("catalog document numbers: entry %zu (%u) is not a catalog word", t,
              topic.docnum_word);
    } else {
        std::string want = catalog_lower(std::string_view(rec).substr(2));
        while (!want.empty() && want.back() == '\x40') want.pop_back();
        if (w->text != want)
            fault("catalog document numbers: entry %zu is not topic %zu's document number", t, t);
    }
}

void Reader::read_catalog_text(std::vector<uint32_t>& block_first_chunk,
                               std::vector<std::vector<CatalogLine>>& chunk_lines) {
    const Header& x = ix_.header;
    Catalog& c = ix_.catalog;
    const uint32_t base = c.code1 * 256;
    const uint32_t end_number = base + x.hfwrds;
    auto text_of = [&](uint32_t n) -> const std::string* {
        const CatalogWord* w = ix_.catalog_word(n);
        return w ? &w->text : nullptr;
    };
    for (uint32_t i = 0; i < x.txtblks; ++i) {
        const uint32_t b = x.chblk + i;
        if (!claim(b, Section::CatalogText)) break;
        const uint8_t* p = block(b);
        block_first_chunk.push_back(static_cast<uint32_t>(chunk_lines.size() + 1));
        const size_t used = SCxGETI(p + 2);
        if (p[0] != 0 || p[1] != 0) fault("catalog text: block %u does not start with 00 00", b);
        if (used < 5 || used > kBlockSize) {
            fault("catalog text: block %u has a used length of %zu", b, used);
            continue;
        }
        if (!zero_from(p, used, kBlockSize))
            fault("catalog text: block %u is not zero after its used length", b);
        for (size_t pos = 4; pos < used;) {
            size_t clen, chl;
            if (!short_length(p, used, pos, clen, chl) || clen > used - pos - chl) {
                fault("catalog text: block %u offset %zu: a chunk runs past the block", b, pos);
                break;
            }
            const size_t cend = pos + chl + clen;
            std::vector<CatalogLine>& lines = chunk_lines.emplace_back();
            for (size_t q = pos + chl; q < cend;) {
                size_t llen, lhl;
                if (!short_length(p, cend, q, llen, lhl) || llen > cend - q - lhl) {
                    fault("catalog text: block %u offset %zu: a line runs past its chunk", b, q);
                    break;
                }
                CatalogLine line;
                const size_t lend = q + lhl + llen;
                for (size_t k = q + lhl; k < lend;) {
                    uint32_t n;
                    if (p[k] < c.code1) {
                        if (p[k] >= c.single_byte_codes.size()) {
                            fault("catalog text: block %u offset %zu: one-byte code %u has no word",
                                  b, k, p[k]);
                            break;
                        }
                        n = c.single_byte_codes[p[k]];
                        k += 1;
                    } else {
                        if (lend - k < 2) {
                            fault(
                                "catalog text: block %u offset %zu: a word number runs past "
                                "its line",
                                b, k);
                            break;
                        }
                        n = SCxGETI(p + k);
                        if (n < base || n >= end_number) {
                            fault(
                                "catalog text: block %u offset %zu: word number %u is not a "
                                "catalog word",
                                b, k, n);
                            break;
                        }
                        k += 2;
                    }
                    line.codes.push_back(n);
                }
                // Spell the record: tokens apart by one blank, except after a
                // run of blanks or where the joining mark stands; the joined
                // period and comma follow their token directly.
                bool blank = false;
                for (uint32_t n : line.codes) {
                    if (n == base) {
                        blank = false;
                    } else if (n == base + 1 || n == base + 2) {
                        line.text += n == base + 1 ? '\x4B' : '\x6B';
                        blank = true;
                    } else if (const std::string* t = text_of(n)) {
                        if (blank) line.text += '\x40';
                        line.text += *t;
                        blank = t->find_first_not_of('\x40') != std::string::npos;
                    }
                }
                lines.push_back(std::move(line));
                q = lend;
            }
            pos = cend;
        }
    }
}

// ---------------------------------------------------------------------------

void Reader::check_header_fill() {
    std::sort(regions_.begin(), regions_.end(),
              [](const Region& a, const Region& b) { return a.start < b.start; });
    for (size_t i = 1; i < regions_.size(); ++i)
        if (regions_[i].start < regions_[i - 1].end)
            fault("header: %s (offsets %u-%u) overlaps %s (offsets %u-%u)",
                  regions_[i].what.c_str(), regions_[i].start, regions_[i].end - 1,
                  regions_[i - 1].what.c_str(), regions_[i - 1].start, regions_[i - 1].end - 1);
    std::vector<bool> covered(kBlockSize, false);
    for (const Region& r : regions_)
        for (uint32_t o = r.start; o < r.end; ++o) covered[o] = true;
    for (uint32_t o : fill_exempt_)
        if (o < kBlockSize) covered[o] = false;
    const uint8_t* h = header();
    for (uint32_t o = 128; o < kBlockSize;) {
        if (covered[o] || h[o] == kFill[o % 4]) {
            ++o;
            continue;
        }
        uint32_t e = o;
        while (e + 1 < kBlockSize && !covered[e + 1] && h[e + 1] != kFill[(e + 1) % 4]) ++e;
        fault("header: the fill pattern is damaged at offsets %u-%u", o, e);
        o = e + 1;
    }
}

void Reader::check_blocks() {
    int latest = 0;
    std::vector<bool> reported(16, false);
    for (uint32_t b = 1; b <= nblocks_;) {
        uint32_t e = b;
        while (e + 1 <= nblocks_ && owner_[e + 1] == owner_[b]) ++e;
        const int s = owner_[b];
        if (s < 0) {
            fault(b == e ? "block %u belongs to no section" : "blocks %u-%u belong to no section",
                  b, e);
        } else if (s < latest && !reported[s]) {
            reported[s] = true;
            fault("block %u (%s) lies after blocks of %s", b, section_name(static_cast<Section>(s)),
                  section_name(static_cast<Section>(latest)));
        }
        if (s > latest) latest = s;
        ix_.block_map.push_back({b, e, s < 0 ? "" : section_name(static_cast<Section>(s))});
        b = e + 1;
    }
}

}  // namespace

Index read_index(const std::vector<uint8_t>& file) {
    // The cross-reference records are read as one stream: the whole file
    // lies in memory, its blocks one after the other.
    const MemoryBlocks blocks(file);
    return Reader(blocks, true).run();
}

Index read_index_tables(const BlockSource& file) {
    return Reader(file, false).run();
}

}  // namespace indexread
