// KVTBILEM, KVTBIXRF — a table of 3-byte word numbers that starts in the
// free room of the index header block and continues in chained blocks: the
// lemma tables' first-level index and the cross-reference root.
//
// Every part has the same layout (numbers big-endian):
//
//   offset  size  field
//   0       2     count: entries n in this part
//   2       2     next: block of the next part, 0 in the last part
//   4       3n    entries: word numbers, most significant byte first
//
// The first part lies in the header block at the free offset `hfree` the
// table started at; it holds as many entries as the room free then allows
// (4096 - hsave - hfree, its own 4-byte head counted).  When it is full,
// `hfree` advances past the bytes it uses (4 + 3n, rounded up to 4) and the
// entries go on in whole 4096-byte blocks of 1364 entries, spooled to a work
// file.  At the end those blocks are copied behind the last block of the
// index, in order: the header part's next names the first copied block,
// every copied block names the one after it, the last one 0.  Bytes after
// the last entry of the last block are zero.
#pragma once

#include <cstdint>
#include <string>

#include "index/section_work_files.h"

struct IndexFile;

// The failure codes and texts of one such table.
struct ChainedIndexErrors {
    int32_t create_full;           // work file not created for a full block
    int32_t create_last;           // work file not created for the last block
    const char* create_text;
    int io_full;                   // a full block not written to the work file
    const char* io_full_text;
    int io_last;                   // the last block not written to the work file
    const char* io_last_text;
    int32_t reopen;                // work file not reopened for copying
    const char* reopen_text;
    int io_copy;                   // a block not copied into the index
    const char* io_copy_text;
};

class ChainedWordIndex {
  public:
    // Starts the table at the header's free offset (which the caller has
    // aligned).  `block_area` is a 4096-byte work area for the whole-block
    // parts; `file_name` names the work file, created on first need.
    ChainedWordIndex(IndexFile& bki, const ChainedIndexErrors& errors, std::string file_name,
                     uint8_t* block_area);

    // Header offset of the first part.
    int32_t offset() const { return offset_; }
    // Parts closed so far.
    int parts() const { return parts_; }

    // Appends the 3 bytes at `wn`.
    void add(const uint8_t* wn);
    // Closes the last part and copies the spooled blocks behind the index's
    // last block; `next_block` (the number the next index block gets)
    // advances by the blocks copied.  The index file is at its end.
    void finish(std::FILE* index, uint32_t& next_block);
    // Removes the work file, unless DEBUG keeps it.
    void remove_file() const { sections::remove_work_file(bki_, file_name_); }

  private:
    void close_part(bool last);

    IndexFile& bki_;
    const ChainedIndexErrors& errors_;
    std::string file_name_;
    sections::WorkFile file_;
    uint8_t* block_;         // the whole-block part being filled
    int32_t offset_;         // header offset of the first part
    int32_t whats_left_;     // room of the first part
    int parts_ = 0;          // parts closed
    int32_t off_ = 4;        // fill offset in the current part
};
