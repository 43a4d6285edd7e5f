// KVTBIGEN — the index file (.BKI): its container, the header record SX1S
// and the header block kept in memory while the index is built.
//
// A sequence of 4096-byte blocks numbered from 1 (block n at file offset
// (n - 1) * 4096), at most 65535 of them.  Every number is big-endian and
// every text is in code page 500.
//
//   block 1                    header block
//     0    .. 127              header record SX1S (field offsets below)
//     128  .. 1023             catalog one-byte-code table and vocabulary root
//     1024 .. 4095 - hsave     table area: small tables the sections place,
//                              from `hfree` on
//     4096 - hsave .. 4095     reserve kept for the sections still to come
//   blocks 2 ..                sections, each appended behind the last:
//                              vocabulary, lemma tables, book table and
//                              cross-references, catalog book
//
// Bytes 128 to 4095 start as the pattern BA BE FA CE repeated; what no
// section overwrites keeps it.  The header field `bkiblks` always holds the
// number of the last block written: the next section block is bkiblks + 1.
//
// The file is written under a unique name of its own in the index's
// directory and takes the index name only once it is complete (final
// header written, flushed and closed), so that a failed build never
// touches an index that exists already.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace platform {
class WorkFileRecord;
}

// Block size of the index file (`blklen`).
inline constexpr uint32_t kIndexBlockSize = 4096;
// Largest block count the 16-bit block numbers allow.
inline constexpr uint32_t kIndexMaxBlocks = 65535;

// Field offsets of the header record SX1S in the header block.
namespace sx1s {
inline constexpr int dummy = 0;      // 4  zero
inline constexpr int relver = 4;     // 4  "1.2 " in code page 500: F1 4B F2 40
inline constexpr int curdate = 8;    // 8  MM/DD/YY, code page 500
inline constexpr int curtime = 16;   // 8  HH:MM:SS, code page 500
inline constexpr int bkicdpg = 24;   // 2  500
inline constexpr int bkiblks = 26;   // 2  number of the last block written
inline constexpr int modlvl = 28;    // 2  7
inline constexpr int dummy0 = 30;    // 2  zero
inline constexpr int code_n1 = 32;   // 1  code1 of the catalog book
inline constexpr int code_n2 = 33;   // 1  0x80
inline constexpr int uhf = 34;       // 2  offset of the catalog one-byte-code table
inline constexpr int uhfwrds = 36;   // 2  number of catalog one-byte codes
inline constexpr int hf = 38;        // 2  offset of the catalog vocabulary root
inline constexpr int hfblk = 40;     // 2  first catalog vocabulary block
inline constexpr int hfnorm = 42;    // 2  catalog word groups
inline constexpr int hfwrds = 44;    // 2  catalog word numbers
inline constexpr int chunks = 46;    // 2  offset of the catalog chunk table
inline constexpr int chmax = 48;     // 2  highest catalog chunk
inline constexpr int chblk = 50;     // 2  first catalog text block
inline constexpr int txtblks = 52;   // 2  catalog text blocks
inline constexpr int topics = 54;    // 2  offset of the catalog topic table
inline constexpr int tpmax = 56;     // 2  catalog topics (books)
inline constexpr int docnums = 58;   // 2  offset of the catalog document-number table
inline constexpr int dummy2 = 60;    // 4  zero
inline constexpr int lf = 64;        // 2  offset of the vocabulary root (1024)
inline constexpr int lfndxb = 66;    // 2  zero
inline constexpr int lfwrds = 68;    // 4  vocabulary words
inline constexpr int lfblk = 72;     // 2  first vocabulary data block
inline constexpr int dummy3 = 74;    // 6  zero
inline constexpr int vcbmsk = 80;    // 2  zero
inline constexpr int dummy4 = 82;    // 6  zero
inline constexpr int lemfli = 88;    // 2  offset of the lemma first-level index, 0 none
inline constexpr int lembfst = 90;   // 2  first lemma block
inline constexpr int lemblks = 92;   // 2  lemma blocks
inline constexpr int dummy5 = 94;    // 2  zero
inline constexpr int bksent = 96;    // 2  offset of the book table's first segment
inline constexpr int books = 98;     // 2  book table entries (books + 1)
inline constexpr int dummy6 = 100;   // 12 zero
inline constexpr int xrefroot = 112; // 2  offset of the cross-reference root
inline constexpr int xrefnfli = 114; // 2  cross-reference first-level index blocks
inline constexpr int xrefflib = 116; // 2  first such block
inline constexpr int xrefb = 118;    // 2  first cross-reference data block
inline constexpr int xrefn = 120;    // 4  words with cross-references
inline constexpr int xrfblks = 124;  // 2  cross-reference data blocks
inline constexpr int dummy7 = 126;   // 2  zero
inline constexpr int size = 128;
}  // namespace sx1s

// Offset where the vocabulary root, and the table area after it, start.
inline constexpr int kIndexTableArea = 1024;
// The catalog vocabulary root must end by this header offset.
inline constexpr int kIndexCatalogRootEnd = 896;

// A complete index file, closed, under the name it was written under,
// waiting to take the index name.  When it goes without having been
// installed it is removed (kept with DEBUG), so that a run that fails after
// its build leaves an earlier index as it was.
class FinishedIndex {
  public:
    FinishedIndex() = default;
    FinishedIndex(const FinishedIndex&) = delete;
    FinishedIndex& operator=(const FinishedIndex&) = delete;
    ~FinishedIndex();

    // Puts the file in place under the index name, replacing an earlier
    // index.  0, or the system's error number; the earlier index is then
    // unchanged.  Installing a second time does nothing.
    int install();

  private:
    friend struct IndexFile;
    std::string temp_name_;  // empty once installed, or when nothing was handed over
    std::string name_;
};

// The index being written: its file, the header block in memory and the
// room left in it.  One per build; every section writer works on it.
struct IndexFile {
    std::FILE* file = nullptr;  // bki_file: open for reading and writing
    std::string name;           // the index file name the build completes
    std::string temp_name;      // the file being written, until it is installed
    std::string work_qual;      // work directory: empty or ending in a separator
    // The build's record of the work files it makes, which a failed build
    // removes; none when a phase runs on its own (a test).
    platform::WorkFileRecord* work_files = nullptr;
    uint8_t header[kIndexBlockSize] = {};  // bki_header
    int32_t hfree = sx1s::size;  // bki_hfree: next free byte of the table area
    int32_t hsave = 40;          // bki_hsave: reserve kept at the block's end
    uint8_t cdate[8] = {};       // bki_cdate: build date, code page 500
    uint8_t ctime[8] = {};       // bki_ctime: build time, code page 500

    // `bkiblks`, the number of the last block written.
    uint16_t blocks() const;
    void set_blocks(uint16_t n);
    // Room of the table area: 4096 - hsave - hfree.
    int32_t room() const { return static_cast<int32_t>(kIndexBlockSize) - hsave - hfree; }
    // Raises `hfree` to the next multiple of 4 (an aligned value stays).
    void align_hfree() { hfree = (hfree + 3) & ~3; }

    IndexFile() = default;
    IndexFile(const IndexFile&) = delete;
    IndexFile& operator=(const IndexFile&) = delete;
    // Closes a file that create() opened and, unless DEBUG is on, removes
    // the file being written when it was never installed (a failed build).
    // Never touches the index name itself nor any work file.
    ~IndexFile();

    // Creates the file being written for the index `index_name`: a new file
    // under a unique name in the same directory, opened for reading and
    // writing.  False when it cannot be created.
    bool create(const std::string& index_name);
    // The provisional header block: record cleared, bytes 128 to 4095 the
    // fill pattern, hfree 128, hsave 40, bkiblks 1.
    void init_header();
    // Writes the header block at file offset 0 (block 1).  0, or the
    // system's error number when the file reports a failure.
    int write_header();
    // Flushes and closes the file, then puts it in place under `name`,
    // replacing an earlier index.  0, or the system's error number; the
    // earlier index is then unchanged.
    int install();
    // Flushes and closes the file and hands it over to `finished`, which
    // installs it later.  0, or the system's error number (the file then
    // stays with this object).
    int finish(FinishedIndex& finished);

  private:
    bool owns_file_ = false;
};
