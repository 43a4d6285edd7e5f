// The pieces of a vocabulary tree, decoded the same way by the whole-index
// reader and by the look-ups.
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
// the form before them.  The index vocabulary has 3-byte word numbers and
// forms only; the catalog book has 2-byte word numbers and case variants.
// Short length: one byte below F0, else (first - F0) * 256 + second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace indexread {

// Short length at `p[pos]` within `end`: its value and its own size; false
// when it runs past `end`.
bool short_length(const uint8_t* p, size_t end, size_t pos, size_t& value, size_t& size);

// An entry of an index node: a key word and a child block.
struct NodeEntry {
    uint32_t number = 0;
    std::string text;
    uint32_t child = 0;
};

// The entries of an index node of `used` bytes whose keys have `width`-byte
// word numbers.  Stops at a malformed entry: false, its offset in `bad_at`,
// the entries before it in `out`.
bool decode_index_node(const uint8_t* node, size_t used, int width, std::vector<NodeEntry>& out,
                       size_t& bad_at);

// A vocabulary entry as a level-1 record yields it.
struct VocabEntry {
    uint32_t number = 0;
    std::string text;
    uint32_t normal = 0;  // number of the word form (its own for a form)
};

// The words of the level-1 record at `rec` (`len` bytes after its length),
// numbered on from its key's number, appended to `out`.  False, with `why`,
// when the record is malformed; the words before the fault stay in `out`.
bool decode_level1(const uint8_t* rec, size_t len, bool catalog, std::vector<VocabEntry>& out,
                   std::string& why);

// The key word of the level-1 or level-2 record at `rec` (`len` bytes):
// false when it does not fit.
bool record_key(const uint8_t* rec, size_t len, bool catalog, uint32_t& number, std::string& text);

}  // namespace indexread
