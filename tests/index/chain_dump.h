// Reads back what the merge left in work storage: the word
// chain with each word's status, part, lemma and location records, and the
// lemma relation list, all named by word texts so that builds with other
// parts or pool sizes compare equal; plus a decoder of location lists.
//
// Reads SM blocks back with SM_makeres: use it only after the last book.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "generated_books.h"
#include "index/build_state.h"
#include "index/word_records.h"
#include "indexfile/varint.h"
#include "storage/work_storage.h"

namespace chaindump {

struct LocationRecord {
    int book = 0;
    std::vector<uint8_t> list;
    bool operator==(const LocationRecord&) const = default;
};

struct ChainWord {
    std::string text;       // ASCII
    uint16_t status = 0;    // 0x4000, 0x6000, 0x8000, 0xA000
    int part = 0;
    std::string lemma;      // a single variant's lemma
    std::vector<LocationRecord> records;  // oldest book first
    bool operator==(const ChainWord&) const = default;
};

struct Chain {
    std::vector<ChainWord> words;
    std::vector<std::pair<std::string, std::string>> mxt;  // (variant, lemma) in list order
    bool operator==(const Chain&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const ChainWord& w) {
    os << w.text << " " << std::hex << w.status << std::dec << " part " << w.part;
    if (!w.lemma.empty()) os << " lemma " << w.lemma;
    for (const auto& r : w.records) os << " [book " << r.book << ": " << r.list.size() << " bytes]";
    return os;
}

// `n` bytes of part `part`'s stream from block `blk`, offset `off` on
// (offset 4096 is the start of the next block).
inline std::vector<uint8_t> read_stream(int part, uint16_t blk, uint32_t off, uint32_t n) {
    std::vector<uint8_t> out;
    SM_setpart(static_cast<int16_t>(part));
    while (n > 0) {
        if (off >= kWorkBufferSize) {
            ++blk;
            off = 0;
        }
        const uint8_t* a = SM_makeres(blk);
        const uint32_t take = std::min<uint32_t>(n, kWorkBufferSize - off);
        out.insert(out.end(), a + off, a + off + take);
        off += take;
        n -= take;
    }
    return out;
}

// The location records of a word whose newest header is at `head`.
inline std::vector<LocationRecord> records(int part, MLOCP head) {
    std::vector<LocationRecord> out;
    while (head.blk != 0) {
        std::vector<uint8_t> h = read_stream(part, head.blk, head.offstat, mloc::len + 1);
        const int more = varint_len(h.data() + mloc::len) - 1;
        if (more > 0) h = read_stream(part, head.blk, head.offstat, static_cast<uint32_t>(mloc::len + 1 + more));
        uint32_t len = 0;
        varint_unpack(h.data() + mloc::len, &len);
        const uint32_t pos = (head.blk - 1u) * kWorkBufferSize + head.offstat - len;
        LocationRecord r;
        r.book = static_cast<int16_t>(ld16(h.data() + mloc::book));
        r.list = read_stream(part, static_cast<uint16_t>(pos / kWorkBufferSize + 1), pos % kWorkBufferSize, len);
        out.insert(out.begin(), r);
        head = ldp(h.data() + mloc::prv);
    }
    return out;
}

inline Chain dump(BuildState& st) {
    Chain c;
    std::map<uint32_t, std::string> text_at;  // (blk << 16 | offset) -> text
    auto key = [](MWCEP a) { return (uint32_t{a.blk} << 16) | (a.offstat & kOffsetMask); };
    std::string text;
    MWCEP next = ldp(st.mwca.frst + mwce::nxt);
    std::vector<std::pair<MWCEP, uint8_t*>> entries;
    while (next.blk != 0) {
        uint8_t* e = entry_at(next);
        text = text.substr(0, e[mwce::delta_len]) + reinterpret_cast<const char*>(e + mwce::text);
        text_at[key(next)] = genbook::ascii(text);
        ChainWord w;
        w.text = genbook::ascii(text);
        w.status = ldp(e + mwce::nxt).offstat & kStatusMask;
        w.part = e[mwce::part];
        c.words.push_back(w);
        entries.push_back({next, e});
        next = ldp(e + mwce::nxt);
    }
    for (size_t k = 0; k < entries.size(); ++k) {
        ChainWord& w = c.words[k];
        const uint8_t* e = entries[k].second;
        const MWCEP u = ldp(e + mwce::u);
        if (w.status == kMwcSingleVariant) {
            const auto lemma = text_at.find(key(u));
            w.lemma = lemma != text_at.end() ? lemma->second : "?";
        } else if (u.blk != 0) {
            w.records = records(w.part, u);
        }
    }
    MXTP node = st.mxta.root;
    while (node.blk != 0) {
        const uint8_t* n = MS.bufpool[node.blk].bfa + node.offstat;
        c.mxt.push_back({text_at.at(key(ldp(n + mxt::lv))), text_at.at(key(ldp(n + mxt::lm)))});
        node = ldp(n + mxt::right);
    }
    return c;
}

inline const ChainWord* find(const Chain& c, const std::string& text) {
    for (const auto& w : c.words)
        if (w.text == text) return &w;
    return nullptr;
}

// The book-wide sentence numbers of an encoded location list.
inline std::vector<uint32_t> decode(const std::vector<uint8_t>& list) {
    std::vector<uint32_t> out;
    uint32_t p = 0;
    size_t k = 0;
    while (k < list.size()) {
        const uint8_t b = list[k];
        if (b >= 0xE0) {
            const size_t len = (b & 0x1Fu) + 2;
            for (size_t bit = 8; bit < len * 8; ++bit) {
                if (list[k + bit / 8] & (0x80 >> (bit % 8))) out.push_back(p + static_cast<uint32_t>(bit) - 7);
            }
            if (!out.empty()) p = out.back();
            k += len;
        } else {
            uint32_t d = 0;
            k += static_cast<size_t>(varint_unpack(list.data() + k, &d));
            p += d + 1;
            out.push_back(p);
        }
    }
    return out;
}

}  // namespace chaindump
