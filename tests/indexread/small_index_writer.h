// A small writer of index files (.BKI) for the index reader's tests: it lays
// out the documented sections byte by byte from a plain description (words,
// lemma pairs, book bounds, sentence lists, catalog records), sharing no
// code with the program that writes real indexes nor with the index
// reader.  It covers what small indexes hold: one vocabulary root in the
// header, lemma and cross-reference first-level indexes that start in the
// header, a book table that may continue in blocks, a catalog whose tables
// lie in the header.  All text is code page 500.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace smallindex {

struct Book {
    uint32_t bttl = 0, si = 0, st = 0, txt = 0;  // cumulative bounds
};

struct Description {
    std::vector<std::string> words;                                              // any order
    std::vector<std::pair<std::string, std::string>> lemmas;                     // (variant, lemma)
    std::vector<Book> books;                                                     // books 1, 2, ...
    std::map<std::string, std::map<uint32_t, std::vector<uint32_t>>> locations;  // word, book
    std::vector<std::vector<std::string>> catalog;  // topic 0's records, then each book's
    int one_byte_codes = -1;        // one-byte codes of the catalog; -1: as many as code1 allows
    int book_table_in_header = -1;  // book table entries in the header; -1: as many as fit
    int index_block_entries = 0;    // > 0: vocabulary index blocks of this many entries
    bool xref_root_in_block = false;  // the header keeps an empty cross-reference root segment
                                      // whose next number names a block holding every entry
};

// Where the writer put some of what it wrote (file offsets), for tests that
// damage it.
struct Marks {
    std::map<std::string, size_t> at;
};

namespace detail {

constexpr size_t kB = 4096;

inline void put2(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}
inline void put3(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 16);
    put2(s, at + 1, v);
}
inline void put4(std::string& s, size_t at, uint32_t v) {
    put2(s, at, v >> 16);
    put2(s, at + 2, v);
}
inline void app2(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}
inline void app3(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 16);
    app2(s, v);
}
inline std::string varint(uint32_t v) {
    std::string s;
    if (v < 128) {
        s += static_cast<char>(v);
    } else if (v < 16384) {
        app2(s, v | 0x8000);
    } else {
        s += static_cast<char>(0xC0 | (v >> 16));
        app2(s, v & 0xFFFF);
    }
    return s;
}
inline std::string short_length(size_t n) {
    std::string s;
    if (n <= 239) {
        s += static_cast<char>(n);
    } else {
        app2(s, static_cast<uint32_t>(0xF000 + n));
    }
    return s;
}
inline size_t round4(size_t v) {
    return (v + 3) & ~size_t{3};
}

// Code page 500 letters: small a-i 81-89, j-r 91-99, s-z A2-A9; capitals
// 40 above.  Enough for the tests' catalog texts.
inline bool small_letter(uint8_t c) {
    return (c >= 0x81 && c <= 0x89) || (c >= 0x91 && c <= 0x99) || (c >= 0xA2 && c <= 0xA9);
}
inline bool capital_letter(uint8_t c) {
    return (c >= 0xC1 && c <= 0xC9) || (c >= 0xD1 && c <= 0xD9) || (c >= 0xE2 && c <= 0xE9);
}
inline uint8_t lower(uint8_t c) {
    return capital_letter(c) ? c - 0x40 : c;
}
inline uint8_t upper(uint8_t c) {
    return small_letter(c) ? c + 0x40 : c;
}
inline std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(lower(static_cast<uint8_t>(c)));
    return s;
}
inline std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(upper(static_cast<uint8_t>(c)));
    return s;
}

// The encoded location list of ascending sentence numbers: deltas
// (sentence - previous - 1) as VARINT items, runs of small deltas as
// bitmask groups where that is shorter.
inline std::string location_list(const std::vector<uint32_t>& sentences) {
    std::vector<uint32_t> d;
    uint32_t prev = 0;
    for (uint32_t s : sentences) {
        d.push_back(s - prev - 1);
        prev = s;
    }
    std::string out;
    for (size_t i = 0; i < d.size();) {
        if (d[i] >= 7) {
            out += varint(d[i++]);
            continue;
        }
        uint32_t bit = 7, last_bit = 0;
        std::vector<uint32_t> queue;
        uint8_t mask[33] = {};
        auto add = [&](uint32_t v) {
            bit += v + 1;
            last_bit = bit % 8;
            queue.push_back(v);
            mask[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
        };
        add(d[i++]);
        while (i < d.size() && last_bit + d[i] < 15 && bit + d[i] < 263) add(d[i++]);
        const size_t bytes = (bit + 8) / 8;
        if (bytes < queue.size()) {
            mask[0] = static_cast<uint8_t>(0xE0 + (bytes - 2));
            out.append(reinterpret_cast<const char*>(mask), bytes);
        } else {
            for (uint32_t v : queue) out += static_cast<char>(v);
        }
    }
    return out;
}

// Appends a front-coded level-1/level-2 vocabulary of `keys` (each entry the
// key word and the variant entries behind it) to data nodes; returns the
// nodes and the index of the first entry of each.
struct Group {
    uint32_t number;
    std::string text;      // the form
    std::string variants;  // variant entries for the case variants of the form
};
inline std::string form_entry(const std::string& prev, const std::string& v) {
    size_t keep = 0;
    while (keep < prev.size() && keep < v.size() && prev[keep] == v[keep]) ++keep;
    std::string s;
    if (prev.size() > keep) s += static_cast<char>(0x40 + keep);
    s += static_cast<char>(0xC0 + (v.size() - keep));
    s += v.substr(keep);
    return s;
}
inline std::vector<std::pair<std::string, size_t>> data_nodes(const std::vector<Group>& groups,
                                                              int width) {
    auto key = [&](const Group& g) {
        std::string k;
        if (width == 3)
            app3(k, g.number);
        else
            app2(k, g.number);
        k += static_cast<char>(g.text.size());
        return k + g.text;
    };
    std::vector<std::pair<std::string, size_t>> nodes;
    std::string node, level2;
    size_t level2_records = 0;
    auto close_level2 = [&]() {
        if (level2.empty()) return;
        node += short_length(level2.size()) + level2;
        level2.clear();
        level2_records = 0;
    };
    auto close_node = [&]() {
        close_level2();
        if (node.empty()) return;
        std::string n(4, '\0');
        n[0] = 1;
        put2(n, 2, static_cast<uint32_t>(4 + node.size()));
        nodes.back().first = n + node;
        node.clear();
    };
    for (size_t i = 0; i < groups.size();) {
        std::string rec = key(groups[i]) + groups[i].variants;
        size_t j = i + 1;
        for (; j < groups.size() && j - i < 32; ++j)
            rec += form_entry(groups[j - 1].text, groups[j].text) + groups[j].variants;
        const std::string rec_len = short_length(rec.size());
        const size_t need = rec_len.size() + rec.size() +
                            (level2.empty() ? 2 + key(groups[i]).size() : 0) +
                            (level2.empty() ? 0 : 2);
        if (nodes.empty() || 4 + node.size() + level2.size() + need + 8 > kB) {
            close_node();
            nodes.push_back({"", i});
        }
        if (level2.empty()) level2 = key(groups[i]);
        level2 += rec_len + rec;
        if (++level2_records == 10) close_level2();
        i = j;
    }
    close_node();
    return nodes;
}

}  // namespace detail

// The index file's bytes.
inline std::string write_index(const Description& d, Marks* marks = nullptr) {
    using namespace detail;
    Marks local;
    Marks& m = marks ? *marks : local;
    std::string hdr(kB, '\0');
    static const uint8_t fill[4] = {0xBA, 0xBE, 0xFA, 0xCE};
    for (size_t o = 128; o < kB; ++o) hdr[o] = static_cast<char>(fill[o % 4]);
    std::vector<std::string> blocks;  // blocks 2, 3, ...
    auto next_block = [&]() { return static_cast<uint32_t>(blocks.size() + 2); };
    size_t hfree = 128, hsave = 40;

    // Vocabulary: words in byte order, numbered 2^23 + k; data blocks behind
    // a root at header offset 1024.
    std::vector<std::string> words = d.words;
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    std::map<std::string, uint32_t> number;
    std::vector<Group> vgroups;
    for (size_t k = 0; k < words.size(); ++k) {
        number[words[k]] = static_cast<uint32_t>(0x800000 + k);
        vgroups.push_back({static_cast<uint32_t>(0x800000 + k), words[k], ""});
    }
    const auto vnodes = data_nodes(vgroups, 3);
    // Entries of the data blocks: in the root, or in index blocks of
    // index_block_entries entries each (each but the last ending with an
    // entry for the next one) behind a root of one entry.
    auto node_entry = [&](const Group& g, uint32_t child) {
        std::string e;
        app3(e, g.number);
        e += static_cast<char>(g.text.size());
        e += g.text;
        app2(e, child);
        return static_cast<char>(e.size()) + e;
    };
    const size_t per = d.index_block_entries > 0 ? static_cast<size_t>(d.index_block_entries) : 0;
    const size_t nindex = per ? (vnodes.size() + per - 1) / per : 0;
    const uint32_t first_index = next_block();
    const uint32_t lfblk = static_cast<uint32_t>(first_index + nindex);
    std::string root(4, '\0');
    root[0] = 3;
    for (size_t k = 0; k < nindex; ++k) {
        std::string node(4, '\0');
        node[0] = 3;
        for (size_t i = k * per; i < std::min(vnodes.size(), (k + 1) * per); ++i)
            node += node_entry(vgroups[vnodes[i].second], static_cast<uint32_t>(lfblk + i));
        if (k + 1 < nindex)
            node += node_entry(vgroups[vnodes[(k + 1) * per].second],
                               static_cast<uint32_t>(first_index + k + 1));
        put2(node, 2, static_cast<uint32_t>(node.size()));
        node.resize(kB, '\0');
        blocks.push_back(node);
    }
    if (nindex) root += node_entry(vgroups[0], first_index);
    for (size_t i = 0; i < vnodes.size(); ++i) {
        if (!nindex)
            root += node_entry(vgroups[vnodes[i].second], static_cast<uint32_t>(lfblk + i));
        std::string b = vnodes[i].first;
        b.resize(kB, '\0');
        blocks.push_back(b);
    }
    put2(root, 2, static_cast<uint32_t>(root.size()));
    if (1024 + root.size() > kB - hsave) throw std::runtime_error("vocabulary root too big");
    hdr.replace(1024, root.size(), root);
    m.at["vocabulary root"] = 1024;
    m.at["vocabulary data"] = size_t{lfblk - 1} * kB;
    put2(hdr, 64, 1024);
    put4(hdr, 68, static_cast<uint32_t>(words.size()));
    put2(hdr, 72, lfblk);
    hdr[33] = static_cast<char>(0x80);
    hfree = 1024 + root.size();

    // Lemma table: pairs in (variant, lemma) order, 682 to a block, the
    // first-level index in the header.
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    for (const auto& [v, l] : d.lemmas) pairs.push_back({number.at(v), number.at(l)});
    std::sort(pairs.begin(), pairs.end());
    hfree = round4(hfree);
    const uint32_t lembfst = next_block();
    std::string fli(4, '\0');
    size_t lemblks = 0;
    for (size_t i = 0; i < pairs.size() || lemblks == 0; i += 682) {
        const size_t n = std::min<size_t>(682, pairs.size() - std::min(i, pairs.size()));
        std::string b(kB, '\0');
        put2(b, 0, static_cast<uint32_t>(n));
        const bool last = i + 682 >= pairs.size();
        put2(b, 2, last ? 0 : next_block() + 1);
        for (size_t k = 0; k < n; ++k) {
            put3(b, 4 + 6 * k, pairs[i + k].first);
            put3(b, 7 + 6 * k, pairs[i + k].second);
        }
        app3(fli, n ? pairs[i].first : 0);
        blocks.push_back(b);
        ++lemblks;
    }
    put2(fli, 0, static_cast<uint32_t>(lemblks));
    m.at["lemma block"] = size_t{lembfst - 1} * kB;
    m.at["lemma index"] = hfree;
    put2(hdr, 88, static_cast<uint32_t>(hfree));
    put2(hdr, 90, lembfst);
    put2(hdr, 92, static_cast<uint32_t>(lemblks));
    hdr.replace(hfree, fli.size(), fli);
    hfree = round4(hfree + fli.size());
    hsave -= 4;

    // Book table: entry 0 and one per book; what does not fit into the
    // header continues in blocks of 341 entries.
    std::vector<Book> table{Book{}};
    table.insert(table.end(), d.books.begin(), d.books.end());
    auto entry = [](const Book& b) {
        std::string e;
        app2(e, b.bttl);
        app2(e, b.si);
        e += std::string(4, '\0');
        put4(e, 4, b.st);
        e += std::string(4, '\0');
        put4(e, 8, b.txt);
        return e.substr(0, 12);
    };
    const size_t room = kB - hsave - hfree;
    size_t in_header = 4 + 12 * table.size() <= room ? table.size() : (room - 4) / 12;
    if (d.book_table_in_header >= 0)
        in_header = std::min<size_t>(in_header, static_cast<size_t>(d.book_table_in_header));
    std::string seg(4, '\0');
    put2(seg, 0, static_cast<uint32_t>(in_header));
    put2(seg, 2, in_header < table.size() ? next_block() : 0);
    for (size_t i = 0; i < in_header; ++i) seg += entry(table[i]);
    m.at["book table"] = hfree;
    put2(hdr, 96, static_cast<uint32_t>(hfree));
    put2(hdr, 98, static_cast<uint32_t>(table.size()));
    hdr.replace(hfree, seg.size(), seg);
    hfree = round4(hfree + seg.size());
    for (size_t i = in_header; i < table.size(); i += 341) {
        const size_t n = std::min<size_t>(341, table.size() - i);
        std::string b(kB, '\0');
        put2(b, 0, static_cast<uint32_t>(n));
        put2(b, 2, i + n < table.size() ? next_block() + 1 : 0);
        for (size_t k = 0; k < n; ++k) b.replace(4 + 12 * k, 12, entry(table[i + k]));
        if (i == in_header) m.at["book table block"] = size_t{next_block() - 1} * kB;
        blocks.push_back(b);
    }
    hsave -= 4;

    // Cross-references: one record per word with locations, in word order.
    const uint32_t xrefb = next_block();
    const size_t nbooks = d.books.size();
    std::string stream;
    std::vector<std::string> fli_entries;
    for (const std::string& w : words) {
        const auto it = d.locations.find(w);
        if (it == d.locations.end()) continue;
        std::string e;
        app3(e, number.at(w));
        e += '\0';
        app2(e, static_cast<uint32_t>(xrefb + stream.size() / kB));
        app2(e, static_cast<uint32_t>(stream.size() % kB));
        fli_entries.push_back(e);
        m.at["record " + w] = size_t{xrefb - 1} * kB + stream.size();
        std::string mask(nbooks / 8 + 1, '\0'), lengths, lists;
        for (const auto& [book, sentences] : it->second) {
            mask[book / 8] = static_cast<char>(mask[book / 8] | (0x80 >> (book % 8)));
            const std::string list = location_list(sentences);
            lengths += varint(static_cast<uint32_t>(list.size()));
            lists += list;
        }
        stream += mask + lengths + lists;
    }
    stream.resize(std::max<size_t>(1, (stream.size() + kB - 1) / kB) * kB, '\0');
    for (size_t i = 0; i < stream.size(); i += kB) blocks.push_back(stream.substr(i, kB));
    const uint32_t xrefflib = next_block();
    std::vector<uint32_t> root_entries;
    size_t fli_blocks = 0;
    for (size_t i = 0; i < fli_entries.size() || fli_blocks == 0; i += 511) {
        const size_t n =
            std::min<size_t>(511, fli_entries.size() - std::min(i, fli_entries.size()));
        std::string b(kB, '\0');
        put2(b, 0, static_cast<uint32_t>(n));
        put2(b, 2, i + 511 < fli_entries.size() ? next_block() + 1 : 0);
        for (size_t k = 0; k < n; ++k) b.replace(4 + 8 * k, 8, fli_entries[i + k]);
        root_entries.push_back(
            n ? static_cast<uint32_t>((uint8_t(b[4]) << 16) | (uint8_t(b[5]) << 8) | uint8_t(b[6]))
              : 0);
        blocks.push_back(b);
        ++fli_blocks;
    }
    m.at["xref index"] = size_t{xrefflib - 1} * kB;
    std::string xroot(4, '\0');
    if (d.xref_root_in_block) {
        // As a build leaves it when the header block has no room left.
        std::string b(4, '\0');
        put2(b, 0, static_cast<uint32_t>(root_entries.size()));
        for (uint32_t r : root_entries) app3(b, r);
        b.resize(kB, '\0');
        put2(xroot, 2, next_block());
        blocks.push_back(b);
    } else {
        put2(xroot, 0, static_cast<uint32_t>(root_entries.size()));
        for (uint32_t r : root_entries) app3(xroot, r);
    }
    m.at["xref root"] = hfree;
    put2(hdr, 112, static_cast<uint32_t>(hfree));
    put2(hdr, 114, static_cast<uint32_t>(fli_blocks));
    put2(hdr, 116, xrefflib);
    put2(hdr, 118, xrefb);
    put4(hdr, 120, static_cast<uint32_t>(fli_entries.size()));
    put2(hdr, 124, static_cast<uint32_t>(stream.size() / kB));
    hdr.replace(hfree, xroot.size(), xroot);
    hfree = round4(hfree + xroot.size());

    // Catalog book.  Records are cut into tokens at blanks; a token that
    // ends with a period or comma is followed by the joined period or comma;
    // a token longer than 63 bytes goes in pieces joined by the joining mark.
    const std::string kJoin = "\x01", kPeriod = "\x01\x4B", kComma = "\x01\x6B";
    std::vector<std::vector<std::vector<std::string>>> lines;  // topic, record, tokens
    std::map<std::string, int> count{{kJoin, 0}, {kPeriod, 0}, {kComma, 0}};
    for (const auto& topic : d.catalog) {
        auto& tl = lines.emplace_back();
        for (const std::string& rec : topic) {
            auto& toks = tl.emplace_back();
            size_t p = 0;
            while (p < rec.size()) {
                if (rec[p] == '\x40') {
                    // A run of blanks is a token, unless it ends the record.
                    const size_t e = rec.find_first_not_of('\x40', p);
                    if (e == std::string::npos) break;
                    toks.push_back(rec.substr(p, e - p));
                    p = e;
                    continue;
                }
                size_t e = rec.find('\x40', p);
                if (e == std::string::npos) e = rec.size();
                std::string t = rec.substr(p, e - p);
                std::string mark;
                if (t.size() > 1 && (t.back() == '\x4B' || t.back() == '\x6B')) {
                    mark = t.back() == '\x4B' ? kPeriod : kComma;
                    t.pop_back();
                }
                while (t.size() > 63) {
                    toks.push_back(t.substr(0, 63));
                    toks.push_back(kJoin);
                    t.erase(0, 63);
                }
                toks.push_back(t);
                if (!mark.empty()) toks.push_back(mark);
                p = e < rec.size() ? e + 1 : e;
            }
            for (const std::string& t : toks) {
                ++count[t];
                count.emplace(lower(t), 0);
            }
        }
    }
    // Document numbers: each book's first record is "SH" + document number;
    // its small-letter form, without trailing blanks, is a word too.
    std::vector<std::string> docnums;
    for (size_t t = 1; t < d.catalog.size(); ++t) {
        std::string dn = lower(d.catalog[t].at(0).substr(2));
        while (!dn.empty() && dn.back() == '\x40') dn.pop_back();
        docnums.push_back(dn);
        count.emplace(dn, 0);
    }
    // Groups by small-letter form: the small-letter member, the capitals,
    // the capitalised form, the others in byte order.
    std::map<std::string, std::vector<std::string>> by_lower;
    for (const auto& [t, c] : count) by_lower[lower(t)].push_back(t);
    std::vector<Group> cgroups;
    std::map<std::string, uint32_t> cnum;
    std::vector<std::string> ctexts;
    size_t code1 = std::min<size_t>(240, (64512 - count.size()) / 256);
    const uint32_t base = static_cast<uint32_t>(code1 * 256);
    for (auto& [low, members] : by_lower) {
        Group g{static_cast<uint32_t>(base + ctexts.size()), low, ""};
        std::vector<std::string> rest;
        std::string caps, capitalised;
        const bool has_more = low.size() > 1 && std::any_of(low.begin() + 1, low.end(), [](char c) {
                                  return small_letter(static_cast<uint8_t>(c));
                              });
        for (const std::string& t : members) {
            if (t == low) continue;
            if (t == upper(low))
                caps = t;
            else if (has_more &&
                     t == std::string(1, static_cast<char>(upper(static_cast<uint8_t>(low[0])))) +
                              low.substr(1))
                capitalised = t;
            else
                rest.push_back(t);
        }
        ctexts.push_back(low);
        if (!caps.empty()) {
            g.variants += '\0';
            ctexts.push_back(caps);
        }
        if (!capitalised.empty()) {
            g.variants += "\x81";
            g.variants += '\0';
            ctexts.push_back(capitalised);
        }
        std::sort(rest.begin(), rest.end());
        for (const std::string& t : rest) {
            std::string pos;
            for (size_t i = 0; i < t.size(); ++i)
                if (upper(static_cast<uint8_t>(t[i])) != static_cast<uint8_t>(t[i]))
                    pos += static_cast<char>(i);
            g.variants += static_cast<char>(pos.size());
            g.variants += pos;
            ctexts.push_back(t);
        }
        cgroups.push_back(g);
    }
    for (size_t i = 0; i < ctexts.size(); ++i) cnum[ctexts[i]] = static_cast<uint32_t>(base + i);
    size_t ultras = std::min(code1, ctexts.size());
    if (d.one_byte_codes >= 0) ultras = std::min<size_t>(ultras, d.one_byte_codes);
    // One-byte codes for the most frequent tokens, the codes in byte order.
    std::vector<std::pair<int, std::string>> by_count;
    for (const std::string& t : ctexts) by_count.push_back({-count[t], t});
    std::stable_sort(by_count.begin(), by_count.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> coded;
    for (size_t i = 0; i < ultras; ++i) coded.push_back(by_count[i].second);
    std::sort(coded.begin(), coded.end());
    for (size_t c = 0; c < coded.size(); ++c) put2(hdr, 128 + 2 * c, cnum.at(coded[c]));
    const size_t hf = round4(128 + 2 * ultras);
    const uint32_t hfblk = next_block();
    const auto cnodes = data_nodes(cgroups, 2);
    std::string croot;
    for (size_t i = 0; i < cnodes.size(); ++i) {
        const Group& g = cgroups[cnodes[i].second];
        std::string e;
        app2(e, g.number);
        e += static_cast<char>(g.text.size());
        e += g.text;
        app2(e, static_cast<uint32_t>(hfblk + i));
        croot += static_cast<char>(e.size());
        croot += e;
        std::string b = cnodes[i].first;
        b.resize(kB, '\0');
        blocks.push_back(b);
    }
    if (hf + 4 + croot.size() > 896) throw std::runtime_error("catalog root too big");
    hdr[hf] = 3;
    put2(hdr, hf + 2, static_cast<uint32_t>(croot.size()));
    hdr.replace(hf + 4, croot.size(), croot);
    m.at["catalog root"] = hf;
    // Text: one chunk per topic, chunks packed into blocks.
    auto code = [&](const std::string& t) {
        const auto it = std::lower_bound(coded.begin(), coded.end(), t);
        std::string s;
        if (it != coded.end() && *it == t)
            s += static_cast<char>(it - coded.begin());
        else
            app2(s, cnum.at(t));
        return s;
    };
    const uint32_t chblk = next_block();
    std::vector<uint32_t> chunk_table, topic_table;
    std::string text(4, '\0');
    uint32_t chunk = 0;
    auto finish_text = [&]() {
        put2(text, 2, static_cast<uint32_t>(text.size()));
        text.resize(kB, '\0');
        blocks.push_back(text);
        text.assign(4, '\0');
    };
    for (size_t t = 0; t < lines.size(); ++t) {
        std::string ch;
        for (const auto& toks : lines[t]) {
            std::string codes;
            for (const std::string& tok : toks) codes += code(tok);
            ch += short_length(codes.size()) + codes;
        }
        const std::string with_len = short_length(ch.size()) + ch;
        if (text.size() + with_len.size() > kB) finish_text();
        if (text.size() == 4) chunk_table.push_back(chunk + 1);
        if (t == 0) m.at["catalog text"] = size_t{next_block() - 1} * kB + text.size();
        text += with_len;
        ++chunk;
        if (t > 0) topic_table.push_back(chunk);
    }
    finish_text();
    const uint32_t txtblks = static_cast<uint32_t>(blocks.size() + 2 - chblk);
    size_t at = hfree;
    put2(hdr, 46, static_cast<uint32_t>(at));
    put2(hdr, at, static_cast<uint32_t>(chunk_table.size()));
    put2(hdr, at + 2, 0);
    for (size_t i = 0; i < chunk_table.size(); ++i) put2(hdr, at + 4 + 2 * i, chunk_table[i]);
    at += 4 + 2 * chunk_table.size();
    m.at["topic table"] = at;
    put2(hdr, 54, static_cast<uint32_t>(at));
    put2(hdr, at, static_cast<uint32_t>(topic_table.size()));
    put2(hdr, at + 2, 0);
    for (size_t i = 0; i < topic_table.size(); ++i) put2(hdr, at + 4 + 2 * i, topic_table[i]);
    at += 4 + 2 * topic_table.size();
    m.at["docnum table"] = at;
    put2(hdr, 58, static_cast<uint32_t>(at));
    put2(hdr, at, static_cast<uint32_t>(docnums.size()));
    put2(hdr, at + 2, 0);
    for (size_t i = 0; i < docnums.size(); ++i) put2(hdr, at + 4 + 2 * i, cnum.at(docnums[i]));
    at += 4 + 2 * docnums.size();
    if (at > 4092) throw std::runtime_error("catalog tables too big");

    // Header record.
    hdr.replace(4, 4, "\xF1\x4B\xF2\x40");
    hdr.replace(8, 8, "\xF0\xF0\x61\xF0\xF0\x61\xF0\xF0");
    hdr.replace(16, 8, "\xF0\xF0\x7A\xF0\xF0\x7A\xF0\xF0");
    put2(hdr, 24, 500);
    put2(hdr, 26, static_cast<uint32_t>(blocks.size() + 1));
    put2(hdr, 28, 7);
    hdr[32] = static_cast<char>(code1);
    put2(hdr, 34, 128);
    put2(hdr, 36, static_cast<uint32_t>(ultras));
    put2(hdr, 38, static_cast<uint32_t>(hf));
    put2(hdr, 40, hfblk);
    put2(hdr, 42, static_cast<uint32_t>(cgroups.size()));
    put2(hdr, 44, static_cast<uint32_t>(ctexts.size()));
    put2(hdr, 48, chunk);
    put2(hdr, 50, chblk);
    put2(hdr, 52, txtblks);
    put2(hdr, 56, static_cast<uint32_t>(topic_table.size()));
    std::string file = hdr;
    for (const std::string& b : blocks) file += b;
    return file;
}

}  // namespace smallindex
