// Where the index readers take the blocks of an index file from:
// the whole file held in memory, or the file itself, each block read when it
// is first asked for and kept from then on.
//
// Block n (numbered from 1) is the 4096 bytes at file offset (n-1)*4096; a
// tail of less than 4096 bytes is not a block.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace indexread {

class BlockSource {
   public:
    virtual ~BlockSource() = default;
    // Bytes in the file.
    virtual size_t size() const = 0;
    // Block n, or nullptr when n is 0 or beyond the last whole block.  The
    // address stays valid for the life of the source.
    virtual const uint8_t* block(uint32_t n) const = 0;
    uint32_t whole_blocks() const;
};

// The bytes of a file already in memory; the vector must outlive the source.
class MemoryBlocks : public BlockSource {
   public:
    explicit MemoryBlocks(const std::vector<uint8_t>& file) : file_(file) {}
    size_t size() const override { return file_.size(); }
    const uint8_t* block(uint32_t n) const override;

   private:
    const std::vector<uint8_t>& file_;
};

// A block that cannot be read from a file whose length promised it.
struct BlockReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An index file read block by block: a look-up reads only the blocks it
// visits.  block() throws BlockReadError when a read fails.
class FileBlocks : public BlockSource {
   public:
    // Opens a regular file; nullptr with `why` set when it cannot be opened.
    static std::unique_ptr<FileBlocks> open(const std::string& name, std::string& why);
    ~FileBlocks() override;
    FileBlocks(const FileBlocks&) = delete;
    FileBlocks& operator=(const FileBlocks&) = delete;

    size_t size() const override { return size_; }
    const uint8_t* block(uint32_t n) const override;
    // Blocks read from the file so far.
    size_t blocks_read() const { return cache_.size(); }

   private:
    FileBlocks(std::FILE* f, size_t size) : file_(f), size_(size) {}
    std::FILE* file_;
    size_t size_;
    mutable std::unordered_map<uint32_t, std::unique_ptr<uint8_t[]>> cache_;
};

}  // namespace indexread
