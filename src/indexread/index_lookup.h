// Look-ups in an index file, one word at a time: a word or the
// words of a prefix through the vocabulary tree (a descent from the root
// through the index blocks to one data block), the books and location lists
// of a word through the cross-reference root and first-level index, and the
// lemma pairs.  Only the blocks a look-up visits are read (with FileBlocks),
// and a location list is decoded only when it is asked for.
//
// Layouts (numbers most significant byte first):
//   vocabulary     vocabulary_nodes.h; root node at header offset lf, index
//                  blocks, data blocks from lfblk, words 2^23 + k ascending
//                  in byte order of their texts
//   xref root      indexed table at header offset xrefroot: [count: 2]
//                  [next block: 2][3-byte word numbers]; entry k is the first
//                  word of first-level index block xrefflib + k
//   xref index     blocks xrefflib ..: [count: 2][next: 2][entries of 8:
//                  word number (3), 0, record block (2), record offset (2)]
//   xref records   one byte stream over blocks xrefb .. xrefb + xrfblks - 1:
//                  book mask (books div 8 + 1 bytes, book b = bit
//                  0x80 >> (b mod 8) of byte b div 8), one VARINT list
//                  length per book of the mask, then the lists
//   lemma blocks   lembfst ..: [count: 2][next: 2][pairs: variant (3),
//                  lemma (3)], ordered by variant
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "indexread/block_source.h"
#include "indexread/index_reader.h"
#include "indexread/vocabulary_nodes.h"

namespace indexread {

// A look-up met bytes that break the format; the text says where.
struct DamagedIndex : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Where the encoded location list of a word in one book lies in the record
// stream.
struct ListPlace {
    uint32_t book = 0;
    uint64_t at = 0;      // byte position in the record stream
    uint32_t length = 0;  // bytes
};

class IndexLookup {
   public:
    // `tables` is what read_index_tables gave for the same file (its header
    // and book table are used); the source must outlive the look-up.
    IndexLookup(const BlockSource& file, const Index& tables);

    // The vocabulary word with exactly this text (code page 500), or nothing.
    std::optional<Word> find_word(std::string_view text) const;
    // The vocabulary words that begin with `prefix`, in word-number order
    // (every word for an empty prefix); the first `limit` of them when
    // there are more.
    std::vector<Word> words_with_prefix(std::string_view prefix,
                                        size_t limit = SIZE_MAX) const;
    // The vocabulary word with this number, or nothing.
    std::optional<Word> word_numbered(uint32_t number) const;

    // The books in which the word has locations of its own, in increasing
    // book number, with the places of its lists; empty when the index holds
    // no cross-reference record for it.
    std::vector<ListPlace> lists_of(uint32_t word) const;
    // The sentences (book-wide numbers, ascending) of one list.
    std::vector<uint32_t> sentences(const ListPlace& place) const;

    // Every lemma pair of the index, ordered by variant; read on first use.
    const std::vector<LemmaPair>& lemma_pairs() const;

   private:
    struct Node {
        const uint8_t* p = nullptr;
        size_t used = 0;
    };
    struct Cursor;
    // What a descent looks for: a text, or a word number.
    struct Probe {
        bool by_number = false;
        uint32_t number = 0;
        std::string_view text;
        // True when the probe sorts before the word (number, text).
        bool before(uint32_t n, std::string_view t) const {
            return by_number ? number < n : text < t;
        }
    };
    Node node(uint32_t b, uint8_t type, const char* what) const;
    uint32_t data_block_for(const Probe& key) const;
    bool locate(const Probe& key, Cursor& at) const;
    bool next_level1(Cursor& c, bool cross_blocks, const uint8_t*& rec, size_t& len) const;
    std::vector<VocabEntry> words_of(const uint8_t* rec, size_t len, uint32_t block) const;
    uint8_t stream_byte(uint64_t pos) const;

    const BlockSource& file_;
    Header h_;
    std::vector<BookBounds> books_;
    uint64_t stream_size_ = 0;
    uint32_t last_word_ = 0;  // number of the last vocabulary word
    mutable bool lemmas_read_ = false;
    mutable std::vector<LemmaPair> lemmas_;
};

}  // namespace indexread
