// KVTCTTXT — the catalog book text.
//
// Every source record becomes one line of word codes; lines are grouped
// into chunks, chunks into text blocks.  All numbers big-endian.
//
//   word code    one byte c (c < code1): the token of one-byte code c;
//                else two bytes: the word number (code1 * 256 + position)
//   line         [short length][word codes]; single blanks after tokens
//                are not coded: 01 4B / 01 6B stand for a period / comma
//                right after a token, 01 for two tokens that touch
//   chunk        [short length][lines]; a chunk ends before a record that
//                brings it to 255 tokens, where the block is full, and
//                before every book's "SH" record
//   text block   [00 00][used length: 2, these 4 bytes included][chunks][zeros]
//   short length 1 byte up to 239, else 2 bytes F000 + length
//
// Tables, each an indexed table: segments [count: 2][next block: 2]
// [2-byte entries], continuation segments at offset 0 of the block named
// by next (at most 2046 entries a block):
//   chunk table            entry n: the first chunk of text block n
//   topic table            entry n: the first chunk of book n
//   document-number table  entry n: the word number of book n's document
//                          number (0 for a book without one)
//
// Header block, from `chunks` (bki_hfree when the catalog starts):
//   [chunk table segment][topic table segment][document-number segment]
// each as much as the room allows (the document-number entries up to
// offset 4092); what does not fit goes to blocks.  Index blocks appended:
//   bkiblks + 1 ..    vocabulary data blocks, then its index blocks, if any (V)
//   then              text blocks (T)
//   then              the chunk table, when it is not in the header
//   then              the topic table's continuation blocks
//   then              the rest of the document-number table
// When the document-number segment would start at offset 4090 or later,
// the header holds only the three segment heads: the chunk table goes to
// blocks, then the whole topic table (its first segment included), and the
// document-number segment starts at chunks + 8.  A chunk table of more than
// 2046 text blocks goes on in continuation blocks like the other tables.
//
// Work files in the work directory, 4096-byte records: "EXJTMP.TXT" the
// text blocks, "EXJTMP.TPC" the topic segments once they outgrow the header
// room, "EXJTMP.DOC" the document-number segments.  Kept with DEBUG.
#include "catalog/catalog_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "catalog/catalog_lookup.h"
#include "catalog/catalog_source.h"
#include "catalog/catalog_state.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "indexfile/block_output.h"
#include "indexfile/index_file.h"
#include "indexfile/short_length.h"
#include "platform/file_io.h"
#include "platform/work_files.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);
constexpr int kSegEntries = 2046;  // entries of a table segment in a block
constexpr int kChunkWords = 255;   // a chunk ends before reaching this
constexpr int kHeaderEnd = 4092;   // the catalog's tables end here
constexpr int kMendAt = 4090;      // no room left for a document-number head
constexpr const char* kRtn = "CATTEXT";

// A word code: one or two bytes.
struct WordCode {
    uint8_t b[2] = {0, 0};
    int n = 0;
};

// A table segment as one block: [count][next][entries], the rest zero.
void segment_block(uint8_t* blk, const uint16_t* e, size_t count, int next) {
    std::memset(blk, 0, kIndexBlockSize);
    SCxPUTI(blk, static_cast<uint16_t>(count));
    SCxPUTI(blk + 2, static_cast<uint16_t>(next));
    for (size_t i = 0; i < count; ++i) SCxPUTI(blk + 4 + 2 * i, e[i]);
}

// A work file of the build whose index is `bki`, made (and noted in the
// build's record of its work files).
CatFile create_work(const IndexFile& bki, const std::string& name) {
    CatFile f(platform::create_work_file(bki.work_files, name, "wb"));
    if (!f) {
        report_file_failure(name, errno);
        SC_error(err::CatalogCreate, kRtn);
    }
    return f;
}

CatFile reopen_work(const std::string& name) {
    CatFile f(platform::file_open(name, "rb"));
    if (!f) {
        report_file_failure(name, errno);
        SC_error(err::CatalogWorkReopen, kRtn);
    }
    return f;
}

void close_written(CatFile& f) {
    const std::string name = platform::stream_name(f.get());
    if (platform::file_close(f.release()) != 0) {
        report_file_failure(name, errno);
        SC_error(err::CatalogClose, kRtn);
    }
}

void read_block(CatFile& f, uint8_t* blk) {
    errno = 0;
    if (platform::file_read(blk, 1, kIndexBlockSize, f.get()) != kIndexBlockSize) {
        report_stream_failure(f.get(), errno);
        io_error(errno, 268, kRtn);
    }
}

// Removes a work file at the end of its use, unless DEBUG keeps it.  A
// removal that fails is reported; the build goes on.
void remove_work(const IndexFile& bki, const std::string& name) {
    if (bki_debug) return;
    if (platform::remove_work_file(bki.work_files, name) != 0 && errno != ENOENT)
        report_removal_failure(name, errno);
}

class TextWriter {
  public:
    explicit TextWriter(CatalogBuild& st)
        : st_(st),
          bki_(st.bki),
          txt_name_(bki_.work_qual + "EXJTMP.TXT"),
          tpc_name_(bki_.work_qual + "EXJTMP.TPC"),
          doc_name_(bki_.work_qual + "EXJTMP.DOC") {}

    void run() {
        if (bki_msgs) std::printf("\nCATTEXT: Adding Catalog BOOK compressed text\n\n");
        if (kBlk - bki_.hfree < 12) SC_error(err::CatalogHeaderRoom, kRtn);
        max_tnum_ = (4084 - bki_.hfree) / 2;
        block_ = bksgstor("EXJCAT", kIndexBlockSize);
        spool_ = bksgstor("EXJCAT", kIndexBlockSize);
        if (!catfopen(st_, st_.BKS_SRC)) SC_error(err::CatalogReopen, kRtn);
        txt_ = create_work(bki_, txt_name_);
        st_.records = 0;
        join_ = code_of(st_.cat_vhfl[kJoinMark]);
        period_ = code_of(st_.cat_vhfl[kJoinedPeriod]);
        comma_ = code_of(st_.cat_vhfl[kJoinedComma]);

        for (;;) {
            std::memset(st_.line, 0, sizeof st_.line);
            if (catfgets(st_, kRecordMax) == 0) break;
            ++st_.records;
            if (st_.records % 10000 == 0) records_line();
            // catread took the same records, so none is too long here.
            if (!cat_record(st_)) SC_error(err::CatalogRecordTooLong, kRtn);
            if (st_.records > kMaxRecs) {
                --st_.records;  // where the reading pass stopped
                break;
            }
            code_record();
        }
        end_of_source();
        place_tables();
        append_blocks();
    }

  private:
    // The one-byte code of a token, else its word number.
    WordCode code_of(const uint8_t* tok) const {
        WordCode wc;
        const int32_t c = catscanu(st_, tok);
        if (c >= 0) {
            wc.b[0] = static_cast<uint8_t>(c);
            wc.n = 1;
            return wc;
        }
        const int32_t wn = word_number(tok);
        wc.b[0] = static_cast<uint8_t>(wn >> 8);
        wc.b[1] = static_cast<uint8_t>(wn);
        wc.n = 2;
        return wc;
    }

    int32_t word_number(const uint8_t* tok) const {
        const int32_t k = catscan(st_, tok);
        if (k < 0) SC_error(err::CatalogVocabulary, kRtn);  // every token was read before
        return st_.max_uhfs + st_.wordnum[k];
    }

    void append(const WordCode& wc) {
        work_.push_back(wc.b[0]);
        if (wc.n == 2) work_.push_back(wc.b[1]);
    }

    void next_chunk() {
        if (++chunk_ > 0xFFFF) SC_error(err::CatalogTooBig, kRtn);
    }

    void records_line() const {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Catalog BOOK Text records built: %ld",
                      static_cast<long>(st_.records));
        bksmsg(kRtn, msg);
    }

    // Writes a table segment from memory to its work file.
    void spool_segment(CatFile& f, std::vector<uint16_t>& seg) {
        segment_block(spool_.get(), seg.data(), seg.size(), 0);
        bksfrite(kRtn, spool_.get(), f.get());
        seg.clear();
    }

    // Finishes the text block and writes it to "EXJTMP.TXT".
    void write_block() {
        SCxPUTI(block_.get() + 2, static_cast<uint16_t>(fill_));
        bksfrite(kRtn, block_.get(), txt_.get());
        std::memset(block_.get(), 0, kIndexBlockSize);
        fill_ = 4;
        ++txt_blks_;
    }

    // An "SH" record: the book's document number and its topic.
    void new_book() {
        uint8_t docnum[kTokenMax + 1];
        const int32_t entry = cat_docnum(st_, docnum) > 0 ? word_number(docnum) : 0;
        if (num_docs_ == doc_limit_) {
            if (!doc_) {
                doc_ = create_work(bki_, doc_name_);
            } else {
                spool_segment(doc_, doc_seg_);
                ++doc_blocks_;
            }
            doc_limit_ += kSegEntries;
        }
        doc_seg_.push_back(static_cast<uint16_t>(entry));
        ++num_docs_;
        if (top_num_ >= max_tnum_) {
            if (!tpc_) tpc_ = create_work(bki_, tpc_name_);
            spool_segment(tpc_, topic_seg_);
            ++tpc_blocks_;
            topic_limit_ = top_num_;
            max_tnum_ += kSegEntries;
        }
        next_chunk();
        topic_seg_.push_back(static_cast<uint16_t>(chunk_));
        if (++top_num_ > 0xFFFF) SC_error(err::CatalogTooBig, kRtn);
    }

    // Codes the current record as a line behind the open chunk, then ends
    // the open chunk when it is due.
    void code_record() {
        work_.resize(open_len_ + 2);  // the line's length goes first
        int32_t line_wds = 0;
        bool new_book_started = false;
        int word = 0;
        int len;
        while ((len = catnext(st_, word)) > 0) {
            ++ch_wds_;
            ++line_wds;
            if (word == 0 && cat_is_sh(st_)) {
                new_book();
                new_book_started = true;
            }
            append(code_of(st_.inwdcopy));
            word += len;
            if (st_.inwdcopy[0] == kBlank) continue;  // a run of blanks
            const uint8_t c = st_.line[word];
            if (c == kBlank) {
                ++word;
            } else if (c == kPeriod || c == kComma) {
                append(c == kPeriod ? period_ : comma_);
                ++word;
                const uint8_t after = st_.line[word];
                if (after == kBlank) {
                    ++word;
                } else if (after != kEndMarker) {
                    append(join_);
                }
            } else if (c != kEndMarker) {
                append(join_);  // two tokens touch
            }
        }

        // Its short length: one byte moves the codes one byte to the front.
        const int n = static_cast<int>(work_.size() - open_len_ - 2);
        if (close_short_length(work_.data() + open_len_, n) == 1) work_.pop_back();
        const int line_len = static_cast<int>(work_.size() - open_len_);
        const int olen = static_cast<int>(open_len_);

        const bool ends = ch_wds_ >= kChunkWords || fill_ + olen + line_len + 1 >= kBlk ||
                          (new_book_started && !first_record_);
        first_record_ = false;
        if (!ends) {
            ch_cnt_ += line_wds;
            open_len_ = work_.size();
            return;
        }
        if (!new_book_started) next_chunk();
        fill_ += put_short_length(block_.get() + fill_, olen);
        std::memcpy(block_.get() + fill_, work_.data(), open_len_);
        fill_ += olen;
        int32_t carried;
        if (fill_ + line_len + 1 >= kBlk) {
            // This line starts the next block: its chunk is the block's first.
            chunk_table_.push_back(static_cast<uint16_t>(chunk_));
            --max_tnum_;
            write_block();
            carried = ch_wds_ - 1;
        } else {
            carried = ch_wds_ - ch_cnt_;
        }
        ch_wds_ = ch_cnt_ = carried;
        work_.erase(work_.begin(), work_.begin() + olen);
        open_len_ = work_.size();
    }

    // The last chunk and block, the tables' last segments, the header fields
    // of the text.
    void end_of_source() {
        st_.SOURCE.reset();
        st_.xbuf_st.reset();
        records_line();
        st_.cat_uhfl.clear();

        fill_ += put_short_length(block_.get() + fill_, static_cast<int>(open_len_));
        std::memcpy(block_.get() + fill_, work_.data(), open_len_);
        fill_ += static_cast<int>(open_len_);
        write_block();
        close_written(txt_);
        uint8_t* h = cat_header(st_);
        SCxPUTI(h + sx1s::chmax, static_cast<uint16_t>(chunk_));
        if (tpc_) {
            spool_segment(tpc_, topic_seg_);
            ++tpc_blocks_;
            close_written(tpc_);
        }
        if (!doc_) doc_ = create_work(bki_, doc_name_);  // a shelf without books: an empty table
        spool_segment(doc_, doc_seg_);
        ++doc_blocks_;
        close_written(doc_);
        SCxPUTI(h + sx1s::tpmax, static_cast<uint16_t>(top_num_));
    }

    // The chunk, topic and document-number tables in the header and the
    // numbers of the blocks that take what does not fit there.
    void place_tables() {
        uint8_t* h = cat_header(st_);
        B_ = bki_.blocks();
        V_ = st_.vhf_blks + st_.vhf_ndx;  // the vocabulary's index blocks follow its data blocks
        T_ = txt_blks_;
        P_ = tpc_blocks_;
        D_ = doc_blocks_;
        const int32_t entries = static_cast<int32_t>(chunk_table_.size());
        Cb_ = (entries + kSegEntries - 1) / kSegEntries;
        if (B_ + V_ + T_ + P_ + D_ + 2 + (Cb_ - 1) >= static_cast<int32_t>(kIndexMaxBlocks)) {
            SC_error(err::CatalogTooBig, kRtn);
        }
        SCxPUTI(h + sx1s::chblk, static_cast<uint16_t>(B_ + V_ + 1));
        SCxPUTI(h + sx1s::txtblks, static_cast<uint16_t>(T_));

        const int C = bki_.hfree;
        const int32_t topic_room = 8 + 2 * (P_ > 0 ? topic_limit_ : top_num_);
        chunks_in_header_ = kBlk - C - topic_room >= 4 + 2 * entries;
        tpc_first_ = bksgstor("EXJCAT", kIndexBlockSize);
        std::vector<uint16_t> first_topics;  // the topic table's first segment
        if (P_ > 0) {
            tpc_in_ = reopen_work(tpc_name_);
            read_block(tpc_in_, tpc_first_.get());
            const int count = SCxGETI(tpc_first_.get());
            for (int i = 0; i < count; ++i) first_topics.push_back(SCxGETI(tpc_first_.get() + 4 + 2 * i));
        } else {
            first_topics = topic_seg_;
        }
        const int n1 = static_cast<int>(first_topics.size());
        int topics = chunks_in_header_ ? C + 4 + 2 * entries : C + 4;
        int docnums = topics + 4 + 2 * n1;
        mended_ = docnums >= kMendAt;
        if (mended_) {
            chunks_in_header_ = false;
            topics = C + 4;
            docnums = C + 8;
        }
        if (docnums + 4 > kBlk) SC_error(err::CatalogHeaderRoom, kRtn);

        int32_t next_blk = B_ + V_ + T_ + 1;  // the next block to place
        if (chunks_in_header_) {
            SCxPUTI(h + C, static_cast<uint16_t>(entries));
            SCxPUTI(h + C + 2, 0);
            for (int i = 0; i < entries; ++i) SCxPUTI(h + C + 4 + 2 * i, chunk_table_[i]);
        } else {
            chunk_blk_ = next_blk;
            SCxPUTI(h + C, 0);
            SCxPUTI(h + C + 2, static_cast<uint16_t>(chunk_blk_));
            next_blk += Cb_;
        }
        // Topic blocks: in the mended layout all P segments (or the one in
        // memory), otherwise the continuation blocks 2 .. P.
        topic_blk_ = next_blk;
        next_blk += mended_ ? (P_ > 0 ? P_ : 1) : (P_ > 0 ? P_ - 1 : 0);
        SCxPUTI(h + sx1s::topics, static_cast<uint16_t>(topics));
        if (mended_) {
            SCxPUTI(h + topics, 0);
            SCxPUTI(h + topics + 2, static_cast<uint16_t>(topic_blk_));
        } else {
            SCxPUTI(h + topics, static_cast<uint16_t>(n1));
            SCxPUTI(h + topics + 2, static_cast<uint16_t>(P_ > 0 ? topic_blk_ : 0));
            for (int i = 0; i < n1; ++i) SCxPUTI(h + topics + 4 + 2 * i, first_topics[i]);
        }

        // Document numbers: as many entries as end by offset 4092.
        SCxPUTI(h + sx1s::docnums, static_cast<uint16_t>(docnums));
        doc_in_ = reopen_work(doc_name_);
        doc_first_ = bksgstor("EXJCAT", kIndexBlockSize);
        read_block(doc_in_, doc_first_.get());
        const int d1 = SCxGETI(doc_first_.get());
        const int fit = std::max(0, (kHeaderEnd - (docnums + 4)) / 2);
        docs_fit_ = d1 <= fit;
        docs_in_header_ = docs_fit_ ? d1 : fit;
        doc_blk_ = next_blk;
        SCxPUTI(h + docnums, static_cast<uint16_t>(docs_in_header_));
        SCxPUTI(h + docnums + 2, static_cast<uint16_t>(docs_fit_ ? 0 : doc_blk_));
        std::memcpy(h + docnums + 4, doc_first_.get() + 4, static_cast<size_t>(2 * docs_in_header_));
        if (docs_fit_) {
            close_written(doc_in_);
        } else {
            next_blk += D_;
        }
        last_blk_ = next_blk - 1;
        bki_.hfree = docnums + 4 + 2 * docs_in_header_;
        std::memcpy(bki_.header, h, kIndexBlockSize);
    }

    // Everything behind the blocks already in the index, in block order.
    void append_blocks() {
        uint8_t* b = spool_.get();
        if (platform::file_seek(bki_.file, 0, SEEK_END) != 0) {
            report_stream_failure(bki_.file, errno);
            SC_error(err::CatalogWrite, kRtn);
        }
        for (int32_t i = 0; i < V_; ++i) {
            bksfrite(kRtn, st_.work2.data() + static_cast<size_t>(kBlk) * (1 + i), bki_.file);
        }
        {
            CatFile txt_in = reopen_work(txt_name_);
            for (int32_t i = 0; i < T_; ++i) {
                read_block(txt_in, b);
                bksfrite(kRtn, b, bki_.file);
            }
        }
        remove_work(bki_, txt_name_);
        if (!chunks_in_header_) {
            for (int32_t k = 0; k < Cb_; ++k) {
                const size_t from = static_cast<size_t>(k) * kSegEntries;
                const size_t count = std::min<size_t>(kSegEntries, chunk_table_.size() - from);
                segment_block(b, chunk_table_.data() + from, count, k + 1 < Cb_ ? chunk_blk_ + k + 1 : 0);
                bksfrite(kRtn, b, bki_.file);
            }
        }
        int32_t blk_no = topic_blk_;
        if (mended_ && P_ == 0) {
            segment_block(b, topic_seg_.data(), topic_seg_.size(), 0);
            bksfrite(kRtn, b, bki_.file);
            ++blk_no;
        }
        if (P_ > 0) {
            for (int32_t k = mended_ ? 1 : 2; k <= P_; ++k) {
                if (k == 1) {
                    std::memcpy(b, tpc_first_.get(), kIndexBlockSize);
                } else {
                    read_block(tpc_in_, b);
                }
                SCxPUTI(b + 2, static_cast<uint16_t>(k < P_ ? blk_no + 1 : 0));
                bksfrite(kRtn, b, bki_.file);
                ++blk_no;
            }
            tpc_in_.reset();
            remove_work(bki_, tpc_name_);
        }
        if (!docs_fit_) {
            // The rest of the first segment, then the further segments.
            const int rest = SCxGETI(doc_first_.get()) - docs_in_header_;
            segment_block(b, nullptr, 0, D_ > 1 ? doc_blk_ + 1 : 0);
            SCxPUTI(b, static_cast<uint16_t>(rest));
            std::memcpy(b + 4, doc_first_.get() + 4 + 2 * docs_in_header_, static_cast<size_t>(2 * rest));
            bksfrite(kRtn, b, bki_.file);
            for (int32_t k = 2; k <= D_; ++k) {
                read_block(doc_in_, b);
                SCxPUTI(b + 2, static_cast<uint16_t>(k < D_ ? doc_blk_ + k : 0));
                bksfrite(kRtn, b, bki_.file);
            }
            doc_in_.reset();
        }
        remove_work(bki_, doc_name_);
        bki_.set_blocks(static_cast<uint16_t>(last_blk_));
    }

    CatalogBuild& st_;
    IndexFile& bki_;
    const std::string txt_name_;
    const std::string tpc_name_;
    const std::string doc_name_;
    CatFile txt_, tpc_, doc_;           // work files being written
    CatFile tpc_in_, doc_in_;           // read back at the end
    std::unique_ptr<uint8_t[]> block_;  // the text block being filled
    std::unique_ptr<uint8_t[]> spool_;  // one block on its way to a file
    std::unique_ptr<uint8_t[]> tpc_first_, doc_first_;  // first segments read back
    WordCode join_, period_, comma_;    // codes of the fixed tokens

    int fill_ = 4;                   // of the text block
    std::vector<uint8_t> work_;      // the open chunk's lines, then the line being coded
    size_t open_len_ = 0;            // bytes of the open chunk's lines
    std::vector<uint16_t> chunk_table_{1};  // chunk 1 starts text block 1
    std::vector<uint16_t> topic_seg_, doc_seg_;  // the segments being filled
    int32_t chunk_ = 1;              // the open chunk's number
    int32_t ch_wds_ = 0;             // tokens of the open chunk and the current line
    int32_t ch_cnt_ = 0;             // tokens of the open chunk's lines
    int32_t txt_blks_ = 0;
    int32_t top_num_ = 0;
    int32_t max_tnum_ = 0;           // the topic limit
    int32_t topic_limit_ = 0;        // topics when a segment last went to the file
    int32_t num_docs_ = 0;
    int32_t doc_limit_ = 0;
    int32_t tpc_blocks_ = 0;
    int32_t doc_blocks_ = 0;
    bool first_record_ = true;

    // Placement.
    int32_t B_ = 0, V_ = 0, T_ = 0, P_ = 0, D_ = 0, Cb_ = 0;
    bool chunks_in_header_ = false;
    bool mended_ = false;
    bool docs_fit_ = true;
    int docs_in_header_ = 0;
    int32_t chunk_blk_ = 0, topic_blk_ = 0, doc_blk_ = 0, last_blk_ = 0;
};

}  // namespace

void cattext(CatalogBuild& st) {
    TextWriter(st).run();
}
