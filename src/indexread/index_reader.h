// The reader of an index file (.BKI), for the tools that read an index
// (bkidump, taviq-search) and the tests that check the builder.
//
// It decodes every section of the index from the file's bytes alone, with
// no code of the program that writes indexes, so that it can check that
// program.  Every read is bounds-checked and every chain is cycle-checked:
// a damaged index yields faults, one line each, never a crash or a hang.
//
// Container: blocks of 4096 bytes numbered from 1 (block n at file offset
// (n-1)*4096); numbers most significant byte first; text in code page 500.
// Block 1 is the header block:
//
//   0    4  dummy (0)              64   2  lf (vocabulary root offset, 1024)
//   4    4  relver F1 4B F2 40     66   2  lfndxb (0)
//   8    8  curdate MM/DD/YY       68   4  lfwrds (vocabulary words)
//   16   8  curtime HH:MM:SS       72   2  lfblk (first vocabulary data block)
//   24   2  bkicdpg (500)          74   6  dummy3 (0)
//   26   2  bkiblks (file blocks)  80   2  vcbmsk (0)
//   28   2  modlvl (7)             82   6  dummy4 (0)
//   30   2  dummy0 (0)             88   2  lemfli (lemma first-level index offset)
//   32   1  code_n1 (catalog code1) 90  2  lembfst (first lemma block)
//   33   1  code_n2 (0x80)         92   2  lemblks (lemma blocks)
//   34   2  uhf (128)              94   2  dummy5 (0)
//   36   2  uhfwrds                96   2  bksent (book table offset)
//   38   2  hf (catalog root)      98   2  books (book table entries)
//   40   2  hfblk                  100 12  dummy6 (0)
//   42   2  hfnorm                 112  2  xrefroot (cross-reference root offset)
//   44   2  hfwrds                 114  2  xrefnfli
//   46   2  chunks                 116  2  xrefflib
//   48   2  chmax                  118  2  xrefb
//   50   2  chblk                  120  4  xrefn
//   52   2  txtblks                124  2  xrfblks
//   54   2  topics                 126  2  dummy7 (0)
//   56   2  tpmax
//   58   2  docnums
//   60   4  dummy2 (0)
//
// Bytes 128 to 4095 of the header block start as the repeated pattern
// BA BE FA CE; the sections place small tables there and every byte no
// table covers keeps the pattern.  The other blocks follow in this order:
// vocabulary (index blocks, then data blocks), lemma blocks, lemma
// first-level index blocks, book table blocks, cross-reference records,
// cross-reference first-level index, cross-reference root blocks, then the
// catalog book (vocabulary, text, chunk table, topic table, document
// numbers).  Each section's own layout is shown where it is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace indexread {

class BlockSource;

constexpr uint32_t kBlockSize = 4096;
constexpr uint32_t kFirstWordNumber = 0x800000;  // word k of the vocabulary: 2^23 + k

// The header record, field by field.
struct Header {
    uint32_t dummy = 0;
    std::string relver, curdate, curtime;  // code page 500 bytes
    uint16_t bkicdpg = 0, bkiblks = 0, modlvl = 0, dummy0 = 0;
    uint8_t code_n1 = 0, code_n2 = 0;
    uint16_t uhf = 0, uhfwrds = 0, hf = 0, hfblk = 0, hfnorm = 0, hfwrds = 0;
    uint16_t chunks = 0, chmax = 0, chblk = 0, txtblks = 0, topics = 0, tpmax = 0, docnums = 0;
    uint32_t dummy2 = 0;
    uint16_t lf = 0, lfndxb = 0;
    uint32_t lfwrds = 0;
    uint16_t lfblk = 0, vcbmsk = 0;
    uint16_t lemfli = 0, lembfst = 0, lemblks = 0, dummy5 = 0;
    uint16_t bksent = 0, books = 0;
    uint16_t xrefroot = 0, xrefnfli = 0, xrefflib = 0, xrefb = 0;
    uint32_t xrefn = 0;
    uint16_t xrfblks = 0, dummy7 = 0;
};

// The sections that own blocks, in the order they follow each other.
enum class Section {
    Header,
    VocabularyIndex,
    VocabularyData,
    LemmaBlocks,
    LemmaIndex,
    BookTable,
    XrefRecords,
    XrefIndex,
    XrefRoot,
    CatalogVocabulary,
    CatalogVocabularyIndex,
    CatalogText,
    CatalogChunks,
    CatalogTopics,
    CatalogDocnums,
};
const char* section_name(Section s);

// A run of blocks that one section holds; `section` is empty for blocks
// that no section names.
struct BlockRange {
    uint32_t first = 0, last = 0;
    std::string section;
};

struct Word {
    uint32_t number = 0;
    std::string text;  // code page 500
};

struct LemmaPair {
    uint32_t variant = 0, lemma = 0;
};

// A book's entry of the book table: the cumulative bounds of its title,
// "SI", "ST" and text sentences.
struct BookBounds {
    uint32_t bttl = 0, si = 0, st = 0, txt = 0;
};

// The sentences (book-wide numbers) of one book in which a word occurs.
struct BookLocations {
    uint32_t book = 0;
    std::vector<uint32_t> sentences;
};

struct XrefRecord {
    uint32_t word = 0;
    uint32_t block = 0, offset = 0;  // where the record starts
    std::vector<BookLocations> books;
};

// A word of the catalog book: its number, its text and the number of the
// word form it is a case variant of (its own number for a form).
struct CatalogWord {
    uint32_t number = 0;
    std::string text;
    uint32_t normal = 0;
};

// A line of the catalog text: its word numbers and the record text they
// spell.
struct CatalogLine {
    std::vector<uint32_t> codes;
    std::string text;  // code page 500
};

// Topic 0 holds the index-level records, topic n the n-th book's records.
struct CatalogTopic {
    uint32_t first_chunk = 0;
    uint32_t docnum_word = 0;  // 0 for topic 0
    std::vector<CatalogLine> lines;
};

struct Catalog {
    uint32_t code1 = 0;
    std::vector<uint32_t> single_byte_codes;  // word number of each one-byte code
    std::vector<CatalogWord> words;
    std::vector<uint32_t> chunk_table, topic_table, docnum_table;
    uint32_t chunks = 0;  // chunks found in the text blocks
    std::vector<CatalogTopic> topics;
};

struct Index {
    uint32_t file_blocks = 0;  // whole blocks in the file
    Header header;
    std::vector<BlockRange> block_map;
    std::vector<Word> words;
    std::vector<LemmaPair> lemmas;
    std::vector<BookBounds> books;  // entry 0 first
    std::vector<XrefRecord> xrefs;
    Catalog catalog;
    std::vector<std::string> faults;

    // The vocabulary word with this number, or nullptr.
    const Word* word(uint32_t number) const;
    // The catalog word with this number, or nullptr.
    const CatalogWord* catalog_word(uint32_t number) const;
};

// Decodes and checks a whole index file.
Index read_index(const std::vector<uint8_t>& file);

// Decodes and checks only the header, the book table and the catalog book,
// reading no other block: `words`, `lemmas` and `xrefs` stay empty and the
// checks that need the whole file (header fill, block map) are not made.
// The rest is looked up word by word (index_lookup.h).
Index read_index_tables(const BlockSource& file);

// Decodes a location list (the encoded sentence numbers of one word in one
// book); false with `why` set when the bytes do not form a list.
bool decode_location_list(const uint8_t* p, size_t n, std::vector<uint32_t>& sentences,
                          std::string& why);

}  // namespace indexread
