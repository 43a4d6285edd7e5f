// Look-ups in an index file, one word at a time (layouts in
// index_lookup.h).  Every number read is checked before it is followed:
// bytes that break the format end the look-up with DamagedIndex, never with
// a read outside a block or a walk without end.
#include "indexread/index_lookup.h"

#include <algorithm>
#include <iterator>

#include "core/byte_order.h"

namespace indexread {

namespace {

// Answers each question by walking the stored structures for one word. Vocabulary questions turn a
// text or number into a Probe; locate descends from the root to a data block and stops at a
// level-1 record, which words_of unpacks. Cross-reference questions take two calls: lists_of
// follows root, first-level index and record to the list places, and sentences decodes one such
// place. Block addresses live as long as the source, so nodes and cursors hold plain pointers. The
// lemma pairs, kept after their first reading, are the only state that changes after construction.
[[noreturn]] void damaged(const std::string& what) {
    throw DamagedIndex(what);
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The first-level index of the cross-references holds at most this many
// entries in a block, and a full lemma block this many pairs.
constexpr size_t kXrefEntries = 511;
// Both limits come from a 4-byte head: 4 + 511 * 8 = 4092 and 4 + 682 * 6 = 4096, so a count
// within them keeps its entries inside the block.
constexpr size_t kLemmaPairs = 682;

}  // namespace

// A place in the data blocks of the vocabulary: the block, the end of the
// level-2 record being walked and the next record in it (the next level-2
// record once `pos` reaches `l2_end`).
struct IndexLookup::Cursor {
    uint32_t block = 0;
    Node n;
    // Equal positions mean that no level-2 record is open: a new cursor stands just after the node
    // head, and next_level1 opens the first record from there.
    size_t l2_end = 4;
    size_t pos = 4;
};

IndexLookup::IndexLookup(const BlockSource& file, const Index& tables)
    : file_(file), h_(tables.header), books_(tables.books) {
    stream_size_ = uint64_t{h_.xrfblks} * kBlockSize;
    // An empty vocabulary gives 0, which lies below kFirstWordNumber, so no number passes the
    // range tests.
    last_word_ = h_.lfwrds ? kFirstWordNumber + h_.lfwrds - 1 : 0;
}

IndexLookup::Node IndexLookup::node(uint32_t b, uint8_t type, const char* what) const {
    const uint8_t* p = file_.block(b);
    // Block 1 is the header, so a link to it is as wrong as one past the end.
    if (!p || b < 2)
        damaged(std::string(what) + ": block " + std::to_string(b) + " is not in the file");
    const size_t used = SCxGETI(p + 2);
    if (p[0] != type || p[1] != 0 || used < 4 || used > kBlockSize)
        damaged(std::string(what) + ": block " + std::to_string(b) + " is not a node of type " +
                std::to_string(type));
    return {p, used};
}

// Descends from the root to the data block that holds `key` if any block
// does: at each level the last entry whose key is not greater.  0 when the
// key sorts before every word.
uint32_t IndexLookup::data_block_for(const Probe& key) const {
    const uint8_t* h = file_.block(1);
    if (h_.lf < 128 || h_.lf > kBlockSize - 4) damaged("vocabulary: no root node");
    const uint8_t* root = h + h_.lf;
    const size_t used = SCxGETI(root + 2);
    // The root shares its block with the header, so its used length is measured against what
    // follows lf: at lf 1024 that is 3072 bytes.
    if (root[0] != 3 || used < 4 || used > kBlockSize - h_.lf)
        damaged("vocabulary: the root is not an index node");
    Node n{root, used};
    const char* where = "vocabulary root";
    // A sound descent meets a block at most once, so more steps than the file has blocks prove a
    // loop.
    for (uint32_t steps = 0; steps <= file_.whole_blocks(); ++steps) {
        std::vector<NodeEntry> entries;
        size_t bad_at = 0;
        if (!decode_index_node(n.p, n.used, 3, entries, bad_at) || entries.empty())
            damaged(std::string(where) + ": a malformed entry");
        // Finds the first entry that sorts after the key; the one before it leads to the child.
        // With entries B, F and M, the key H stops at M and follows F.
        auto it = std::upper_bound(
            entries.begin(), entries.end(), key,
            [](const Probe& k, const NodeEntry& e) { return k.before(e.number, e.text); });
        if (it == entries.begin()) {
            if (n.p == root) return 0;
            // Below the root, the parent's entry was already not greater than the key, so the
            // child's first key must not be greater either.
            damaged(std::string(where) + ": its first key is not the key that leads to it");
        }
        const uint32_t child = std::prev(it)->child;
        const uint8_t* c = file_.block(child);
        if (!c || child < 2)
            damaged("vocabulary: an index entry names block " + std::to_string(child));
        if (c[0] == 1) return child;
        n = node(child, 3, "vocabulary index");
        where = "vocabulary index";
    }
    damaged("vocabulary: the index blocks lead round in a circle");
}

// Steps to the next level-1 record, opening level-2 records on the way. False means the end of the
// block, or with `cross_blocks` that the step limit was passed.
bool IndexLookup::next_level1(Cursor& c, bool cross_blocks, const uint8_t*& rec,
                              size_t& len) const {
    for (uint32_t steps = 0;; ++steps) {
        const uint8_t* p = c.n.p;
        size_t hl = 0;
        if (c.pos < c.l2_end) {
            if (!short_length(p, c.l2_end, c.pos, len, hl) || len > c.l2_end - c.pos - hl)
                damaged("vocabulary: block " + std::to_string(c.block) +
                        ": a level-1 record runs past its level-2 record");
            rec = p + c.pos + hl;
            c.pos += hl + len;
            return true;
        }
        if (c.l2_end < c.n.used) {
            size_t len2 = 0;
            uint32_t number = 0;
            std::string key;
            if (!short_length(p, c.n.used, c.l2_end, len2, hl) || len2 > c.n.used - c.l2_end - hl ||
                !record_key(p + c.l2_end + hl, len2, false, number, key))
                damaged("vocabulary: block " + std::to_string(c.block) +
                        ": a malformed level-2 record");
            // The level-1 records start after the level-2 key: 3 bytes of number, 1 of text
            // length, then the text. A head without records leaves `pos` equal to `l2_end`, and
            // the loop passes on to the next one.
            c.pos = c.l2_end + hl + 4 + key.size();
            c.l2_end += hl + len2;
            continue;
        }
        if (!cross_blocks || steps > file_.whole_blocks()) return false;
        c.block += 1;
        c.n = node(c.block, 1, "vocabulary data");
        c.l2_end = c.pos = 4;
    }
}

std::vector<VocabEntry> IndexLookup::words_of(const uint8_t* rec, size_t len,
                                              uint32_t block) const {
    std::vector<VocabEntry> words;
    std::string why;
    if (!decode_level1(rec, len, false, words, why))
        damaged("vocabulary: block " + std::to_string(block) + ": " + why);
    for (const VocabEntry& w : words)
        if (w.number < kFirstWordNumber || w.number > last_word_)
            damaged("vocabulary: block " + std::to_string(block) + ": word number " +
                    std::to_string(w.number) + " outside the vocabulary");
    return words;
}

// Places `at` on the last level-1 record whose key is not greater than
// `key`; false (and `at` on the first record) when the key sorts before
// every word.
bool IndexLookup::locate(const Probe& key, Cursor& at) const {
    const uint32_t b = data_block_for(key);
    Cursor c;
    // A key before every word has no data block of its own, so the cursor goes to the first one.
    c.block = b ? b : h_.lfblk;
    c.n = node(c.block, 1, "vocabulary data");
    at = c;
    bool found = false;
    for (;;) {
        // next_level1 moves past the record it returns; the copy taken before lets the caller read
        // the chosen record again.
        const Cursor before = c;
        const uint8_t* rec = nullptr;
        size_t len = 0;
        if (!next_level1(c, false, rec, len)) break;
        uint32_t number = 0;
        std::string text;
        if (!record_key(rec, len, false, number, text))
            damaged("vocabulary: block " + std::to_string(c.block) + ": a malformed level-1 key");
        // Keys ascend, so the first greater one ends the search. With keys AB, AK and AT, the text
        // AL leaves `at` on AK.
        if (key.before(number, text)) break;
        at = before;
        found = true;
    }
    if (b != 0 && !found)
        damaged("vocabulary: block " + std::to_string(b) + " does not start with its key");
    return found;
}

std::optional<Word> IndexLookup::find_word(std::string_view text) const {
    if (h_.lfwrds == 0) return std::nullopt;
    Cursor c;
    if (!locate(Probe{false, 0, text}, c)) return std::nullopt;
    const uint8_t* rec = nullptr;
    size_t len = 0;
    // The result needs no test: locate has just read this same record from the same place.
    next_level1(c, false, rec, len);
    for (VocabEntry& w : words_of(rec, len, c.block))
        if (w.text == text) return Word{w.number, std::move(w.text)};
    return std::nullopt;
}

// Numbers ascend in the same order as texts, so the same tree serves a descent by number.
std::optional<Word> IndexLookup::word_numbered(uint32_t number) const {
    if (number < kFirstWordNumber || number > last_word_ || h_.lfwrds == 0) return std::nullopt;
    Cursor c;
    if (!locate(Probe{true, number, {}}, c)) return std::nullopt;
    const uint8_t* rec = nullptr;
    size_t len = 0;
    next_level1(c, false, rec, len);
    for (VocabEntry& w : words_of(rec, len, c.block))
        if (w.number == number) return Word{w.number, std::move(w.text)};
    return std::nullopt;
}

std::vector<Word> IndexLookup::words_with_prefix(std::string_view prefix, size_t limit) const {
    std::vector<Word> out;
    if (h_.lfwrds == 0 || limit == 0) return out;
    Cursor c;
    // The result is not needed: when the prefix sorts before every word, `at` is on the first
    // record, which is where the walk must start.
    locate(Probe{false, 0, prefix}, c);
    const uint8_t* rec = nullptr;
    size_t len = 0;
    while (next_level1(c, true, rec, len)) {
        const std::vector<VocabEntry> words = words_of(rec, len, c.block);
        for (const VocabEntry& w : words) {
            // The record found may begin before the prefix and still hold matches: one keyed BOX
            // can contain CAB for the prefix CA.
            if (w.text < prefix) continue;
            if (!starts_with(w.text, prefix)) return out;
            if (!out.empty() && w.number <= out.back().number)
                damaged("vocabulary: words out of order in block " + std::to_string(c.block));
            out.push_back({w.number, w.text});
            if (out.size() == limit) return out;
        }
        // Stops at the last word, before next_level1 would take the block after the vocabulary for
        // a data block.
        if (words.back().number >= last_word_) break;
    }
    return out;
}

uint8_t IndexLookup::stream_byte(uint64_t pos) const {
    if (pos >= stream_size_) damaged("cross-references: a record runs past the record blocks");
    // Position 5000 is byte 904 of block xrefb + 1.
    const uint8_t* b = file_.block(static_cast<uint32_t>(h_.xrefb + pos / kBlockSize));
    if (!b) damaged("cross-references: the record blocks run past the end of the file");
    return b[pos % kBlockSize];
}

std::vector<ListPlace> IndexLookup::lists_of(uint32_t word) const {
    std::vector<ListPlace> out;
    if (h_.xrefn == 0 || h_.xrefflib == 0) return out;

    // Root: the last entry not above the word names its first-level index
    // block.  Segments: the first in the header block, the others at the
    // start of the blocks their next numbers name.
    const uint8_t* h = file_.block(1);
    if (h_.xrefroot < 128 || h_.xrefroot > kBlockSize - 4)
        damaged("cross-reference root: header offset " + std::to_string(h_.xrefroot));
    const uint8_t* seg = h + h_.xrefroot;
    // Entries that fit after the segment's 4-byte head: at offset 4000, 92 / 3 = 30.
    size_t room = (kBlockSize - h_.xrefroot - 4) / 3;
    int64_t index = -1;  // the root entry found
    size_t base = 0;     // entries of the segments before this one
    for (uint32_t segments = 0;; ++segments) {
        const size_t count = SCxGETI(seg);
        if (count > room || segments > file_.whole_blocks())
            damaged("cross-reference root: a segment counts more entries than it holds");
        // A segment may be empty: when the header block has no room left,
        // the whole root lies in the blocks its next number names.
        if (count > 0) {
            // Segments ascend too, so a first entry above the word leaves the result of the
            // segment before it standing.
            if (SCxGET3(seg + 4) > word) break;
            size_t lo = 0, hi = count;  // the last entry not above the word
            // Entry `lo` is not above the word, and `hi` is either above it or the end; the check
            // before the search makes this true at the start.
            while (hi - lo > 1) {
                const size_t mid = (lo + hi) / 2;
                if (SCxGET3(seg + 4 + 3 * mid) <= word)
                    lo = mid;
                else
                    hi = mid;
            }
            // Entries count on across segments: after 30 in the header block, entry 5 of the next
            // segment is number 35.
            index = static_cast<int64_t>(base + lo);
            base += count;
        }
        const uint32_t next = SCxGETI(seg + 2);
        if (next == 0) break;
        seg = file_.block(next);
        if (!seg || next < 2) damaged("cross-reference root: names block " + std::to_string(next));
        room = (kBlockSize - 4) / 3;
    }
    if (index < 0) return out;
    if (index >= h_.xrefnfli)
        damaged("cross-reference root: entry " + std::to_string(index) + " names no index block");
    const uint32_t fb = h_.xrefflib + static_cast<uint32_t>(index);
    const uint8_t* fli = file_.block(fb);
    if (!fli || fb < 2)
        damaged("cross-reference first-level index: block " + std::to_string(fb) +
                " is not in the file");
    const size_t n = SCxGETI(fli);
    if (n > kXrefEntries)
        damaged("cross-reference first-level index: block " + std::to_string(fb) + " counts " +
                std::to_string(n) + " entries");
    size_t lo = 0, hi = n;  // the entry of the word
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (SCxGET3(fli + 4 + 8 * mid) < word)
            lo = mid + 1;
        else
            hi = mid;
    }
    // A missing entry is a normal answer, a word without a cross-reference record, and not damage.
    if (lo == n || SCxGET3(fli + 4 + 8 * lo) != word) return out;
    const uint8_t* e = fli + 4 + 8 * lo;
    const uint32_t rb = SCxGETI(e + 4), ro = SCxGETI(e + 6);
    // The first test keeps the unsigned subtraction in the second from wrapping.
    if (rb < h_.xrefb || rb - h_.xrefb >= h_.xrfblks || ro >= kBlockSize)
        damaged("cross-references: the record of word " + std::to_string(word) +
                " lies outside the record blocks");
    uint64_t pos = uint64_t{rb - h_.xrefb} * kBlockSize + ro;

    const uint32_t nbooks = h_.books ? h_.books - 1u : 0u;
    // Bit 0 belongs to the unused book 0, so 8 books need 9 bits and thus 2 bytes.
    const uint32_t mask = nbooks / 8 + 1;
    for (uint32_t i = 0; i < mask; ++i) {
        const uint8_t m = stream_byte(pos + i);
        for (uint32_t bit = 0; bit < 8; ++bit) {
            if (!(m & (0x80u >> bit))) continue;
            // Bit 0x40 of byte 1 gives 8 * 1 + 1, book 9.
            const uint32_t book = 8 * i + bit;
            if (book == 0 || book > nbooks || book >= books_.size())
                damaged("cross-references: the record of word " + std::to_string(word) +
                        " names book " + std::to_string(book) + ", which is not indexed");
            out.push_back({book, 0, 0});
        }
    }
    pos += mask;
    if (out.empty())
        damaged("cross-references: the record of word " + std::to_string(word) + " names no book");
    for (ListPlace& l : out) {
        // The length is read byte by byte because it may straddle two blocks. The bytes 81 2C give
        // (1 << 8) + 44 = 300.
        const uint8_t v = stream_byte(pos);
        if (v < 0x80) {
            l.length = v;
            pos += 1;
        } else if (v < 0xC0) {
            l.length = ((v & 0x3Fu) << 8) | stream_byte(pos + 1);
            pos += 2;
        } else {
            l.length =
                ((v & 0x3Fu) << 16) | (uint32_t{stream_byte(pos + 1)} << 8) | stream_byte(pos + 2);
            pos += 3;
        }
    }
    for (ListPlace& l : out) {
        l.at = pos;
        // The lengths may already have carried `pos` past the stream; the minimum keeps the
        // subtraction from wrapping, and the list is then refused.
        if (l.length == 0 || l.length > stream_size_ - std::min(pos, stream_size_))
            damaged("cross-references: the list of word " + std::to_string(word) + " in book " +
                    std::to_string(l.book) + " runs past the record blocks");
        pos += l.length;
    }
    return out;
}

std::vector<uint32_t> IndexLookup::sentences(const ListPlace& place) const {
    std::vector<uint8_t> bytes(place.length);
    for (uint32_t done = 0; done < place.length;) {
        // As much as the block of the next byte holds.
        const uint64_t pos = place.at + done;
        stream_byte(pos);  // checks that the block is there
        const uint8_t* b = file_.block(static_cast<uint32_t>(h_.xrefb + pos / kBlockSize));
        // A list may cross blocks that are not adjacent in memory, so it is gathered in pieces:
        // 200 bytes from position 4000 come as 96 and 104.
        const uint32_t in_block = static_cast<uint32_t>(
            std::min<uint64_t>(kBlockSize - pos % kBlockSize, place.length - done));
        std::copy(b + pos % kBlockSize, b + pos % kBlockSize + in_block, bytes.begin() + done);
        done += in_block;
    }
    std::vector<uint32_t> out;
    std::string why;
    if (!decode_location_list(bytes.data(), bytes.size(), out, why))
        damaged("cross-references: a list of book " + std::to_string(place.book) + ": " + why);
    // A book outside the table gets the bound 0, which refuses any sentence. Numbers in a list
    // ascend, so testing the last one covers the rest.
    const uint32_t bound = place.book < books_.size() ? books_[place.book].txt : 0;
    if (!out.empty() && out.back() > bound)
        damaged("cross-references: a list names sentence " + std::to_string(out.back()) +
                " of book " + std::to_string(place.book) + ", which has " + std::to_string(bound));
    return out;
}

const std::vector<LemmaPair>& IndexLookup::lemma_pairs() const {
    if (lemmas_read_ || h_.lemfli == 0) return lemmas_;
    std::vector<LemmaPair> pairs;
    uint32_t b = h_.lembfst;
    for (uint32_t k = 0; k < h_.lemblks && b != 0; ++k) {
        const uint8_t* p = file_.block(b);
        if (!p || b < 2) damaged("lemma: block " + std::to_string(b) + " is not in the file");
        const size_t n = SCxGETI(p);
        if (n > kLemmaPairs)
            damaged("lemma: block " + std::to_string(b) + " counts " + std::to_string(n) +
                    " pairs");
        for (size_t i = 0; i < n; ++i)
            pairs.push_back({SCxGET3(p + 4 + 6 * i), SCxGET3(p + 7 + 6 * i)});
        const uint32_t next = SCxGETI(p + 2);
        if (next != 0 && next != b + 1)
            damaged("lemma: block " + std::to_string(b) + " names block " + std::to_string(next) +
                    " as the next");
        b = next;
    }
    lemmas_ = std::move(pairs);
    // Set only after the whole chain was read: a look-up that throws keeps no partial pairs, and
    // the next call starts over.
    lemmas_read_ = true;
    return lemmas_;
}

}  // namespace indexread
