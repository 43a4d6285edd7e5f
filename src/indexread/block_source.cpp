// The blocks of an index file, from memory or read on demand.
#include "indexread/block_source.h"

#include <cerrno>
#include <cstring>

#include "platform/regular_file.h"

namespace indexread {

namespace {
// Hands out the 4096-byte blocks of an index file by number, counted from 1. Both sources share
// one range test: 0 and numbers above whole_blocks give null, so a tail shorter than a block is
// out of reach. The memory source points into the caller's vector, while the file source reads a
// block at its first request and serves later requests from its map.
constexpr size_t kBlock = 4096;
// Block numbers are 16-bit in the index: no reader asks for more.
constexpr uint32_t kMaxBlock = 65535;
}  // namespace

uint32_t BlockSource::whole_blocks() const {
    const size_t n = size() / kBlock;
    return n > kMaxBlock ? kMaxBlock : static_cast<uint32_t>(n);
}

const uint8_t* MemoryBlocks::block(uint32_t n) const {
    if (n == 0 || n > whole_blocks()) return nullptr;
    return file_.data() + size_t{n - 1} * kBlock;
}

std::unique_ptr<FileBlocks> FileBlocks::open(const std::string& name, std::string& why) {
    std::FILE* f = platform::open_regular_file(name, "rb");
    if (!f) {
        why = errno ? std::strerror(errno) : "not a regular file";
        return nullptr;
    }
    long end = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) end = std::ftell(f);
    if (end < 0) {
        why = "its length cannot be found";
        std::fclose(f);
        return nullptr;
    }
    return std::unique_ptr<FileBlocks>(new FileBlocks(f, static_cast<size_t>(end)));
}

FileBlocks::~FileBlocks() {
    std::fclose(file_);
}

const uint8_t* FileBlocks::block(uint32_t n) const {
    if (n == 0 || n > whole_blocks()) return nullptr;
    auto it = cache_.find(n);
    if (it != cache_.end()) return it->second.get();
    auto buf = std::make_unique<uint8_t[]>(kBlock);
    if (std::fseek(file_, static_cast<long>(n - 1) * static_cast<long>(kBlock), SEEK_SET) != 0 ||
        std::fread(buf.get(), 1, kBlock, file_) != kBlock)
        throw BlockReadError("block " + std::to_string(n) + " cannot be read");
    // The map holds the buffer by pointer, so growth moves the pointer but not the bytes, and
    // addresses handed out earlier stay valid.
    return cache_.emplace(n, std::move(buf)).first->second.get();
}

}  // namespace indexread
