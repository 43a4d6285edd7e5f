// KVTBKVCB, KVTBIVNX, KVTBIVMS — the bookshelf vocabulary.
//
// Word k of the merged word chain (k = 0, 1, ...) gets the 3-byte number
// 2^23 + k: the three leading bytes of 0x80000000 + k * 256.  The words are
// written as a tree of nodes (numbers big-endian):
//
//   node     0  type       1  1 data node, 3 index node
//            1  0          1
//            2  used       2  bytes used, these 4 included; the rest is zero
//            4  records
//
//   record   length        1 byte n (n <= 239) or 2 bytes 0xF000 + n, n the
//                          bytes after the length field
//            key           word number 3, text length 1, text
//
//   data node (one per data block): level-2 records
//     level-2 record: length, key (its first word), up to 10 level-1 records
//     level-1 record: length, key (its first word), then one variant entry
//                     for each further word, up to 32 words in all; each
//                     word's number is the previous one's plus 1
//     variant entry:  against the previous word w of the level-1 record,
//                     keep = leading characters shared with w:
//                       0x40 + keep   only when w is longer than keep
//                       0xC0 + add    add = characters after the shared part
//                       those add characters
//   index node: records of length (1 byte), key (the first word of the node
//     it leads to), child block (2 bytes)
//
//   root       header block offset 1024 (header field lf), an index node:
//              one entry per data block when they all fit into the header
//              room (4096 - hsave - 1024 bytes), else the single first entry
//              of the first index block, leading to that block
//   index      blocks bkiblks + 1 ...: index nodes leading to data blocks;
//   blocks     every one but the last ends with the first entry of the next
//              index block, leading to that block
//   data       blocks lfblk ... bkiblks: data nodes, in word order
//   blocks
//
// Header fields set: lf (1024), lfwrds (4 bytes: words), code_n2 (0x80),
// lfblk (first data block), bkiblks (last data block).  hfree ends up at
// the end of the root node.
//
// Data nodes are spooled to the work file "EXJTMP.LFV" and index nodes to
// "EXJTMP.LFI" while the chain is walked once; both are copied into the
// index at the end, index blocks first.
#include "index/vocabulary_blocks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/switches.h"
#include "index/build_state.h"
#include "index/section_work_files.h"
#include "indexfile/block_output.h"
#include "indexfile/short_length.h"
#include "storage/work_storage.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);  // blklen
constexpr uint32_t max_vhf = 0x80000000u;                // number of word 0, shifted
constexpr int v1_limit = 32;                              // words per level-1 record
constexpr int v2_limit = 10;                              // level-1 records per level-2 record
constexpr uint8_t kDataNode = 1;
constexpr uint8_t kIndexNode = 3;
constexpr const char* kRtn = "EXJVCB";
constexpr const char* kWriteMode = "wb, recfm=f, lrecl=%d";
// I/O failure numbers of reading the work files back.
constexpr int kReadIndexBlocks = 325;
constexpr int kReadDataBlocks = 326;
// I/O failure number of finding the index file's end.
constexpr int kSeekIndexEnd = 329;
// Numbers io_error receives when a written work file does not close.
constexpr int kCloseDataFile = 330;
constexpr int kCloseIndexFile = 331;

// A word as the tree stores it.
struct Word {
    uint8_t num[3] = {};
    int len = 0;
    uint8_t text[64] = {};
};

// Stores a word as a key (number, text length, text); returns its size.
int put_key(uint8_t* p, const Word& w) {
    std::memcpy(p, w.num, 3);
    p[3] = static_cast<uint8_t>(w.len);
    std::memcpy(p + 4, w.text, w.len);
    return 4 + w.len;
}

// Size of an index node entry for a key of `len` characters, length byte
// included.
int index_entry_size(int len) {
    return len + 7;
}

// The working state of one vocabulary phase.
struct VocabularyPhase {
    explicit VocabularyPhase(BuildState& s)
        : bki(s.bki),
          BK_dname(sections::work_file_name(s.bki.work_qual, "EXJTMP.LFV")),
          BK_ndx(sections::work_file_name(s.bki.work_qual, "EXJTMP.LFI")) {}

    IndexFile& bki;
    std::string BK_dname;  // data blocks
    std::string BK_ndx;    // index blocks
    sections::WorkFile dfile;
    sections::WorkFile xfile;

    std::unique_ptr<uint8_t[]> bksd_str;  // the data node being filled
    int bks_vcb = 4;                      // its fill offset
    int vl2len = 0;                       // length field of the open level-2 record, 0 none
    int vl2ct = 0;                        // level-1 records in it
    std::unique_ptr<uint8_t[]> word_dat;  // the level-1 record being built
    int word_len = 0;                     // its length, 0 when none is open
    int vl1ct = 0;                        // words in it
    Word grpwd;                           // the previous word of the level-1 record

    std::unique_ptr<uint8_t[]> work9;  // the index node being filled
    int ix_fill = 4;                   // its fill offset
    int ix_last = 0;                   // offset of its last entry

    uint16_t VOC_blk = 0;  // relative number of the current data block
    int SH_vblks = 0;      // data blocks written
    int SH_nblks = 0;      // index blocks written
    int32_t rgnum = 0;     // level-1 records completed
    uint8_t* root() { return bki.header + kIndexTableArea; }

    void set_up();
    void open_l2(const Word& w);
    void start_l1(const Word& w);
    void add_variant(const Word& w);
    void exjl1adl(int len);
    void exjl2adl();
    bool l1_fits() const;
    void finish_data_node();
    void move_pending_l1();
    void add_index_entry(const Word& w, uint16_t child);
    void root_from_first_entry(const uint8_t* node);
    void finish_index();
    void copy_to_index();
};

void VocabularyPhase::set_up() {
    bki.hfree = kIndexTableArea;
    SCxPUTI(bki.header + sx1s::lf, kIndexTableArea);
    if (bki_msgs) std::printf("\nEXJVCB: Creating BookShelf vocabulary blocks\n\n");

    work9 = bksgstor(kRtn, kBlk);
    work9[0] = kIndexNode;
    bksd_str = bksgstor(kRtn, kBlk);
    word_dat = bksgstor(kRtn, kBlk);
    dfile = sections::open_work_file(bki, BK_dname, "wb");
    if (!dfile) {
        char mode[64];
        std::snprintf(mode, sizeof mode, kWriteMode, kBlk);
        std::printf("FNAME=<%s>\n", BK_dname.c_str());
        std::printf("  MSG=<%s>\n", mode);
        SC_error(err::VocabDataCreate, kRtn);
    }
}

// Opens a level-2 record with `w` as its key: two length bytes reserved.
void VocabularyPhase::open_l2(const Word& w) {
    vl2len = bks_vcb;
    bks_vcb += 2;
    bks_vcb += put_key(bksd_str.get() + bks_vcb, w);
    vl2ct = 0;
}

void VocabularyPhase::start_l1(const Word& w) {
    word_len = put_key(word_dat.get(), w);
    vl1ct = 1;
    grpwd = w;
}

// Front-codes `w` against the previous word of the level-1 record.
void VocabularyPhase::add_variant(const Word& w) {
    int keep = 0;
    while (keep < w.len && keep < grpwd.len && w.text[keep] == grpwd.text[keep]) ++keep;
    const int add = w.len - keep;
    uint8_t* p = word_dat.get() + word_len;
    if (grpwd.len > keep) *p++ = static_cast<uint8_t>(0x40 + keep);
    *p++ = static_cast<uint8_t>(0xC0 + add);
    std::memcpy(p, w.text + keep, add);
    p += add;
    word_len = static_cast<int>(p - word_dat.get());
    grpwd = w;
    ++vl1ct;
}

// Appends the level-1 record being built (`len` bytes) with its length.
void VocabularyPhase::exjl1adl(int len) {
    uint8_t* p = bksd_str.get() + bks_vcb;
    const int ls = put_short_length(p, len);
    std::memcpy(p + ls, word_dat.get(), len);
    bks_vcb += ls + len;
    ++rgnum;
}

// Closes the open level-2 record: its length goes into the two bytes kept
// for it; a length of 239 or less takes one byte, and the record's content
// moves one byte to the front.
void VocabularyPhase::exjl2adl() {
    uint8_t* data = bksd_str.get();
    const int len = bks_vcb - vl2len - 2;
    if (close_short_length(data + vl2len, len) == 1) {
        --bks_vcb;
        data[bks_vcb] = 0;
    }
    vl2len = 0;
}

// Whether the pending level-1 record, with its length field, still fits
// into the data node.
bool VocabularyPhase::l1_fits() const {
    return bks_vcb + short_length_size(word_len) + word_len <= kBlk;
}

// Closes the open level-2 record and writes the data node to the work file.
// A level-2 record that holds nothing but its key (its first level-1
// record went on to the next node) is left out.
void VocabularyPhase::finish_data_node() {
    uint8_t* data = bksd_str.get();
    if (vl2len != 0) {
        if (vl2ct > 0) {
            exjl2adl();
        } else {
            std::memset(data + vl2len, 0, bks_vcb - vl2len);
            bks_vcb = vl2len;
            vl2len = 0;
        }
    }
    data[0] = kDataNode;
    data[1] = 0;
    SCxPUTI(data + 2, static_cast<uint16_t>(bks_vcb));
    bksfrite(kRtn, data, dfile.get());
    std::memset(data, 0, kBlk);
    bks_vcb = 4;
    ++SH_vblks;
    ++VOC_blk;
}

// The pending level-1 record does not fit: it opens the next data node, in
// a level-2 record of its own, and the index gets an entry for that node.
void VocabularyPhase::move_pending_l1() {
    finish_data_node();
    Word first;
    std::memcpy(first.num, word_dat.get(), 3);
    first.len = word_dat[3];
    std::memcpy(first.text, word_dat.get() + 4, first.len);
    open_l2(first);
    exjl1adl(word_len);
    vl2ct = 1;
    add_index_entry(first, VOC_blk);
    word_len = 0;
    vl1ct = 0;
}

// With index blocks the root is the first index node's head and first
// entry (whose child becomes the first index block's number).
void VocabularyPhase::root_from_first_entry(const uint8_t* node) {
    uint8_t* r = root();
    const int first = 1 + node[4];
    std::memcpy(r, node, 4);
    std::memcpy(r + 4, node + 4, first);
    SCxPUTI(r + 2, static_cast<uint16_t>(4 + first));
    bki.hfree = kIndexTableArea + 4 + first;
}

// Adds the index entry of a data block.  An index node is finished when a
// new entry with 70 bytes to spare no longer fits, so that the entry that
// later chains it to the next index block (the next node's first entry, at
// most 70 bytes) has room.  Should that entry still not fit, the node's last
// entry moves to the next node and becomes the chaining entry.
void VocabularyPhase::add_index_entry(const Word& w, uint16_t child) {
    uint8_t* node = work9.get();
    if (ix_fill + w.len + 70 > kBlk) {
        int moved = 0;
        uint8_t keep[80];
        if (ix_fill + index_entry_size(w.len) > kBlk) {
            moved = ix_fill - ix_last;
            std::memcpy(keep, node + ix_last, moved);
            std::memset(node + ix_last, 0, moved);
            ix_fill = ix_last;
        }
        SCxPUTI(node + 2, static_cast<uint16_t>(ix_fill));
        if (!xfile) {
            xfile = sections::open_work_file(bki, BK_ndx, "wb");
            if (!xfile) SC_error(err::VocabIndexCreate, kRtn);
            root_from_first_entry(node);
        }
        bksfrite(kRtn, node, xfile.get());
        ++SH_nblks;
        std::memset(node, 0, kBlk);
        node[0] = kIndexNode;
        ix_fill = 4;
        if (moved) {
            std::memcpy(node + 4, keep, moved);
            ix_last = 4;
            ix_fill = 4 + moved;
        }
    }
    uint8_t* p = node + ix_fill;
    p[0] = static_cast<uint8_t>(index_entry_size(w.len) - 1);
    put_key(p + 1, w);
    SCxPUTI(p + 1 + 4 + w.len, child);
    ix_last = ix_fill;
    ix_fill += index_entry_size(w.len);
}

// Finishes the last index node: it is the root when no index block exists
// and it fits into the header room, else it becomes the last index block.
void VocabularyPhase::finish_index() {
    uint8_t* node = work9.get();
    SCxPUTI(node + 2, static_cast<uint16_t>(ix_fill));
    const int room = kBlk - bki.hsave - kIndexTableArea;
    if (SH_nblks > 0) {
        bksfrite(kRtn, node, xfile.get());
        ++SH_nblks;
    } else if (ix_fill <= room) {
        std::memcpy(root(), node, ix_fill);
    } else {
        xfile = sections::open_work_file(bki, BK_ndx, "wb");
        if (!xfile) SC_error(err::VocabIndexCreateLast, kRtn);
        root_from_first_entry(node);
        bksfrite(kRtn, node, xfile.get());
        ++SH_nblks;
    }
    bki.hfree = kIndexTableArea + SCxGETI(root() + 2);
    sections::close_written(xfile, kCloseIndexFile, kRtn);
}

// Gives the blocks their numbers and copies them into the index: index
// blocks first, then the data blocks.
void VocabularyPhase::copy_to_index() {
    char msg[80];
    if (SH_nblks > 0) {
        std::snprintf(msg, sizeof msg, "BookShelf vocabulary block index blocks: %d", SH_nblks);
        bksmsg(kRtn, msg);
    }
    const uint32_t start = bki.blocks();
    if (start + SH_nblks + SH_vblks >= kIndexMaxBlocks) SC_error(err::VocabTooBig, kRtn);
    const uint16_t first_ix = static_cast<uint16_t>(start + 1);
    const uint16_t lfblk = static_cast<uint16_t>(start + SH_nblks + 1);
    bki.set_blocks(static_cast<uint16_t>(lfblk + SH_vblks - 1));
    SCxPUTI(bki.header + sx1s::lfblk, lfblk);

    // Children: relative data block r becomes lfblk + r.
    auto convert = [lfblk](uint8_t* node) {
        const int used = SCxGETI(node + 2);
        for (int at = 4; at < used; at += 1 + node[at]) {
            uint8_t* child = node + at + 1 + node[at] - 2;
            SCxPUTI(child, static_cast<uint16_t>(lfblk + SCxGETI(child)));
        }
    };
    uint8_t* r = root();
    if (SH_nblks > 0) {
        SCxPUTI(r + 4 + r[4] - 1, first_ix);
    } else {
        convert(r);
    }

    std::FILE* index = bki.file;
    sections::seek_index_end(index, kSeekIndexEnd, kRtn);
    if (SH_nblks > 0) {
        sections::WorkFile in = sections::open_work_file(bki, BK_ndx, "rb");
        if (!in) SC_error(err::VocabIndexReopen, kRtn);
        std::unique_ptr<uint8_t[]> cur = bksgstor(kRtn, kBlk);
        std::unique_ptr<uint8_t[]> next = bksgstor(kRtn, kBlk);
        sections::read_block(in.get(), cur.get(), kReadIndexBlocks, kRtn);
        for (int k = 1; k <= SH_nblks; ++k) {
            convert(cur.get());
            if (k < SH_nblks) {
                sections::read_block(in.get(), next.get(), kReadIndexBlocks, kRtn);
                // The next block's first entry, leading to that block.
                const int used = SCxGETI(cur.get() + 2);
                const int size = 1 + next[4];
                std::memcpy(cur.get() + used, next.get() + 4, size);
                SCxPUTI(cur.get() + used + size - 2, static_cast<uint16_t>(first_ix + k));
                SCxPUTI(cur.get() + 2, static_cast<uint16_t>(used + size));
            }
            bksfrite(kRtn, cur.get(), index);
            cur.swap(next);
        }
        in.reset();
        sections::remove_work_file(bki, BK_ndx);
    }

    std::snprintf(msg, sizeof msg, "BookShelf vocabulary blocks: %d", SH_vblks);
    bksmsg(kRtn, msg);
    sections::WorkFile in = sections::open_work_file(bki, BK_dname, "rb");
    if (!in) SC_error(err::VocabDataReopen, kRtn);
    for (int k = 0; k < SH_vblks; ++k) {
        sections::read_block(in.get(), bksd_str.get(), kReadDataBlocks, kRtn);
        bksfrite(kRtn, bksd_str.get(), index);
    }
    in.reset();
    sections::remove_work_file(bki, BK_dname);
}

}  // namespace

int next_search_word(BuildState& st, VocabularyWalk& walk, uint32_t wordnum, int32_t,
                     char* word_out) {
    MWCEP next;
    if (!walk.started) {
        next = ldp(st.mwca.frst + mwce::nxt);
    } else {
        if (wordnum != walk.last + 256) SC_error(err::VocabNextWord, "exjvnxtw");
        next = ldp(entry_at(walk.cur) + mwce::nxt);
    }
    if (next.blk == 0) return 0;

    uint8_t* e = entry_at(next);
    // Rebuild the text before its first bytes give way to the number.
    const int keep = e[mwce::delta_len] < walk.len ? e[mwce::delta_len] : walk.len;
    int len = keep;
    for (const uint8_t* t = e + mwce::text; *t != 0 && len < 63; ++t) walk.text[len++] = *t;
    walk.len = len;
    SCxPUT3(e + mwce::wordnum, wordnum >> 8);

    walk.started = true;
    walk.cur = next;
    walk.last = wordnum;
    std::memcpy(word_out, walk.text, len);
    word_out[len] = 0;
    return 1;
}

int exjvmsk(uint32_t, int32_t, const char*) {
    return 0;
}

void exjvcb(BuildState& st) {
    VocabularyPhase ph(st);
    ph.set_up();

    VocabularyWalk walk;
    char text[64];
    Word w;
    uint32_t count = 0;
    uint32_t wordnum = max_vhf;
    int rc = next_search_word(st, walk, wordnum, ph.rgnum, text);
    while (rc) {
        w.len = static_cast<int>(std::strlen(text));
        std::memcpy(w.text, text, w.len);
        SCxPUT3(w.num, wordnum >> 8);
        exjvmsk(wordnum, ph.rgnum, text);
        ++count;

        // A level-2 record opens where the node has room for about two
        // keys; where it has not, the node ends here and the word opens the
        // next one, so that every level-1 record lies in a level-2 record.
        if (ph.vl2len == 0) {
            if (kBlk - ph.bks_vcb < 2 * w.len + 15) {
                ph.finish_data_node();
                ph.open_l2(w);
                ph.add_index_entry(w, ph.VOC_blk);
            } else {
                ph.open_l2(w);
            }
        }
        bool opened = false;
        if (ph.word_len == 0) {
            ph.start_l1(w);
            opened = true;
        }
        if (count == 1) {
            ph.add_index_entry(w, 0);
        } else if (!opened) {
            ph.add_variant(w);
        }

        wordnum = max_vhf + count * 256;
        rc = next_search_word(st, walk, wordnum, ph.rgnum, text);
        if (!rc) break;

        if (!ph.l1_fits()) {
            ph.move_pending_l1();
        } else if (ph.vl1ct == v1_limit) {
            ph.exjl1adl(ph.word_len);
            ph.word_len = 0;
            ph.vl1ct = 0;
            if (++ph.vl2ct == v2_limit) ph.exjl2adl();
        }
    }

    uint8_t* h = st.bki.header;
    SCxPUTL(h + sx1s::lfwrds, count);
    h[sx1s::code_n2] = 0x80;

    if (ph.word_len > 0) {
        if (!ph.l1_fits()) {
            ph.move_pending_l1();
        } else {
            ph.exjl1adl(ph.word_len);
            ph.word_len = 0;
            ++ph.vl2ct;
        }
    }
    ph.finish_data_node();
    sections::close_written(ph.dfile, kCloseDataFile, kRtn);
    ph.finish_index();
    ph.copy_to_index();
}
