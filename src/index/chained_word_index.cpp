// KVTBILEM, KVTBIXRF — the word-number table continued in chained blocks
// (layout in chained_word_index.h).
#include "index/chained_word_index.h"

#include <cstring>
#include <utility>

#include "core/byte_order.h"
#include "core/error_exit.h"
#include "indexfile/index_file.h"

using sections::round4;

ChainedWordIndex::ChainedWordIndex(IndexFile& bki, const ChainedIndexErrors& errors,
                                   std::string file_name, uint8_t* block_area)
    : bki_(bki),
      errors_(errors),
      file_name_(std::move(file_name)),
      block_(block_area),
      offset_(bki.hfree),
      whats_left_(bki.room()) {}

void ChainedWordIndex::add(const uint8_t* wn) {
    const int32_t limit = parts_ == 0 ? whats_left_ : static_cast<int32_t>(kIndexBlockSize);
    if (off_ + 3 > limit) close_part(false);
    uint8_t* part = parts_ == 0 ? bki_.header + offset_ : block_;
    std::memcpy(part + off_, wn, 3);
    off_ += 3;
}

// Sets the current part's count and puts the part away: the header part
// stays where it is and `hfree` moves past it; a whole block goes to the
// work file.  Filling goes on at offset 4 of the block area.
void ChainedWordIndex::close_part(bool last) {
    const uint16_t count = static_cast<uint16_t>((off_ - 4) / 3);
    if (parts_ == 0) {
        uint8_t* part = bki_.header + offset_;
        SCxPUTI(part, count);
        SCxPUTI(part + 2, 0);
        bki_.hfree += round4(off_);
    } else {
        if (last) std::memset(block_ + off_, 0, kIndexBlockSize - off_);
        SCxPUTI(block_, count);
        SCxPUTI(block_ + 2, 0);
        if (!file_) {
            file_ = sections::open_work_file(bki_, file_name_, "w+b");
            if (!file_) {
                SC_error(last ? errors_.create_last : errors_.create_full, errors_.create_text);
            }
        }
        if (last) {
            sections::write_block(file_.get(), block_, errors_.io_last, errors_.io_last_text);
        } else {
            sections::write_block(file_.get(), block_, errors_.io_full, errors_.io_full_text);
        }
    }
    ++parts_;
    off_ = 4;
}

void ChainedWordIndex::finish(std::FILE* index, uint32_t& next_block) {
    close_part(true);
    sections::close_written(file_, errors_.io_last, errors_.io_last_text);
    if (parts_ < 2) return;

    sections::WorkFile in = sections::open_work_file(bki_, file_name_, "rb");
    if (!in) SC_error(errors_.reopen, errors_.reopen_text);
    SCxPUTI(bki_.header + offset_ + 2, static_cast<uint16_t>(next_block));
    for (int k = 1; k < parts_; ++k) {
        sections::read_block(in.get(), block_, errors_.io_copy, errors_.io_copy_text);
        const bool last = k == parts_ - 1;
        SCxPUTI(block_ + 2, last ? 0 : static_cast<uint16_t>(next_block + 1));
        sections::write_block(index, block_, errors_.io_copy, errors_.io_copy_text);
        ++next_block;
    }
}
