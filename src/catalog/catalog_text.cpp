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
//   bkiblks + 1 ..    vocabulary data blocks (V)
//   then              text blocks (T)
//   then              the chunk table, when it is not in the header
//   then              the topic table's continuation blocks
//   then              the rest of the document-number table
// When the document-number segment would start at offset 4090 or later,
// the header holds only the three segment heads: the chunk table goes to
// blocks, then the whole topic table (its first segment included), and the
// document-number segment starts at chunks + 8.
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
#include "core/switches.h"
#include "indexfile/block_output.h"
#include "indexfile/index_file.h"

namespace {

constexpr int kBlk = static_cast<int>(kIndexBlockSize);
constexpr int kSegEntries = 2046;  // entries of a table segment in a block
constexpr int kShortMax = 239;
constexpr int kChunkWords = 255;   // a chunk ends before reaching this
constexpr int kHeaderEnd = 4092;   // the catalog's tables end here
constexpr int kMendAt = 4090;      // no room left for a document-number head
constexpr const char* kRtn = "CATTEXT";

// A word code: one or two bytes.
struct WordCode {
    uint8_t b[2] = {0, 0};
    int n = 0;
};

void put_short(uint8_t* p, int n, int& fill) {
    if (n <= kShortMax) {
        p[fill++] = static_cast<uint8_t>(n);
    } else {
        SCxPUTI(p + fill, static_cast<uint16_t>(0xF000 + n));
        fill += 2;
    }
}

// A table segment as one block: [count][next][entries], the rest zero.
void segment_block(uint8_t* blk, const uint16_t* e, size_t count, int next) {
    std::memset(blk, 0, kIndexBlockSize);
    SCxPUTI(blk, static_cast<uint16_t>(count));
    SCxPUTI(blk + 2, static_cast<uint16_t>(next));
    for (size_t i = 0; i < count; ++i) SCxPUTI(blk + 4 + 2 * i, e[i]);
}

CatFile create_work(const std::string& name) {
    CatFile f(std::fopen(name.c_str(), "wb"));
    if (!f) SC_error(err::CatalogCreate, kRtn);
    return f;
}

CatFile reopen_work(const std::string& name) {
    CatFile f(std::fopen(name.c_str(), "rb"));
    if (!f) SC_error(err::CatalogWorkReopen, kRtn);
    return f;
}

void close_written(CatFile& f) {
    if (std::fclose(f.release()) != 0) SC_error(err::CatalogClose, kRtn);
}

void read_block(CatFile& f, uint8_t* blk) {
    if (std::fread(blk, 1, kIndexBlockSize, f.get()) != kIndexBlockSize) {
        io_error(errno, 268, kRtn);
    }
}

void remove_work(const std::string& name) {
    if (!bki_debug) std::remove(name.c_str());
}

// Writes a table segment from memory to its work file.
void spool_segment(CatFile& f, uint8_t* blk, std::vector<uint16_t>& seg) {
    segment_block(blk, seg.data(), seg.size(), 0);
    bksfrite(kRtn, blk, f.get());
    seg.clear();
}

}  // namespace

void cattext(CatalogBuild& st) {
    IndexFile& bki = st.bki;
    if (bki_msgs) std::printf("\nCATTEXT: Adding Catalog BOOK compressed text\n\n");
    if (kBlk - bki.hfree < 12) SC_error(err::CatalogHeaderRoom, kRtn);
    int32_t max_tnum = (4084 - bki.hfree) / 2;

    const std::string txt_name = bki.work_qual + "EXJTMP.TXT";
    const std::string tpc_name = bki.work_qual + "EXJTMP.TPC";
    const std::string doc_name = bki.work_qual + "EXJTMP.DOC";
    std::unique_ptr<uint8_t[]> block = bksgstor("EXJCAT", kIndexBlockSize);
    std::unique_ptr<uint8_t[]> spool = bksgstor("EXJCAT", kIndexBlockSize);
    int fill = 4;
    if (!catfopen(st, st.BKS_SRC)) SC_error(err::CatalogReopen, kRtn);
    CatFile txt = create_work(txt_name);
    CatFile tpc;
    CatFile doc;
    st.records = 0;

    // The open chunk's lines, then the line being coded.
    std::vector<uint8_t> work;
    size_t open_len = 0;
    std::vector<uint16_t> chunk_table{1};  // chunk 1 starts text block 1
    std::vector<uint16_t> topic_seg;
    std::vector<uint16_t> doc_seg;
    int32_t chunk = 1;
    int32_t ch_wds = 0;
    int32_t ch_cnt = 0;
    int32_t txt_blks = 0;
    int32_t top_num = 0;
    int32_t num_docs = 0;
    int32_t doc_limit = 0;
    int32_t tpc_blocks = 0;      // P
    int32_t doc_blocks = 0;      // D
    int32_t topic_limit = 0;     // topics when a segment last went to the file
    bool first_record = true;

    // Word codes of the tokens and of the fixed tokens.
    auto code_of = [&st](const uint8_t* tok) {
        WordCode wc;
        const int32_t c = catscanu(st, tok);
        if (c >= 0) {
            wc.b[0] = static_cast<uint8_t>(c);
            wc.n = 1;
            return wc;
        }
        const int32_t k = catscan(st, tok);
        if (k < 0) SC_error(err::CatalogVocabulary, kRtn);  // every token was read before
        const int32_t wn = st.max_uhfs + st.wordnum[k];
        wc.b[0] = static_cast<uint8_t>(wn >> 8);
        wc.b[1] = static_cast<uint8_t>(wn);
        wc.n = 2;
        return wc;
    };
    const WordCode join_code = code_of(st.cat_vhfl[kJoinMark]);
    const WordCode period_code = code_of(st.cat_vhfl[kJoinedPeriod]);
    const WordCode comma_code = code_of(st.cat_vhfl[kJoinedComma]);
    auto append = [&work](const WordCode& wc) {
        work.push_back(wc.b[0]);
        if (wc.n == 2) work.push_back(wc.b[1]);
    };
    auto next_chunk = [&chunk]() {
        if (++chunk > 0xFFFF) SC_error(err::CatalogTooBig, kRtn);
    };
    auto records_line = [&st]() {
        char msg[64];
        std::snprintf(msg, sizeof msg, "Catalog BOOK Text records built: %ld",
                      static_cast<long>(st.records));
        bksmsg(kRtn, msg);
    };
    // Finishes the text block and writes it to "EXJTMP.TXT".
    auto write_block = [&]() {
        SCxPUTI(block.get() + 2, static_cast<uint16_t>(fill));
        bksfrite(kRtn, block.get(), txt.get());
        std::memset(block.get(), 0, kIndexBlockSize);
        fill = 4;
        ++txt_blks;
    };

    uint8_t docnum[kTokenMax + 1];
    for (;;) {
        std::memset(st.line, 0, sizeof st.line);
        if (catfgets(st, kRecordMax) == 0) break;
        ++st.records;
        if (st.records % 10000 == 0) records_line();
        if (!cat_record(st)) SC_error(err::CatalogRecordTooLong, kRtn);
        if (st.records > kMaxRecs) {
            --st.records;  // where the reading pass stopped
            break;
        }

        // The line: two bytes for its length, then the word codes.
        work.resize(open_len + 2);
        int32_t line_wds = 0;
        bool new_book = false;
        int word = 0;
        int len;
        while ((len = catnext(st, word)) > 0) {
            ++ch_wds;
            ++line_wds;
            if (word == 0 && cat_is_sh(st)) {
                // A new book: its document number and its topic.
                const int32_t entry =
                    cat_docnum(st, docnum) > 0 ? st.max_uhfs + st.wordnum[catscan(st, docnum)] : 0;
                if (num_docs == doc_limit) {
                    if (!doc) {
                        doc = create_work(doc_name);
                    } else {
                        spool_segment(doc, spool.get(), doc_seg);
                        ++doc_blocks;
                    }
                    doc_limit += kSegEntries;
                }
                doc_seg.push_back(static_cast<uint16_t>(entry));
                ++num_docs;
                if (top_num >= max_tnum) {
                    if (!tpc) tpc = create_work(tpc_name);
                    spool_segment(tpc, spool.get(), topic_seg);
                    ++tpc_blocks;
                    topic_limit = top_num;
                    max_tnum += kSegEntries;
                }
                next_chunk();
                topic_seg.push_back(static_cast<uint16_t>(chunk));
                new_book = true;
                if (++top_num > 0xFFFF) SC_error(err::CatalogTooBig, kRtn);
            }
            append(code_of(st.inwdcopy));
            word += len;
            if (st.inwdcopy[0] == kBlank) continue;  // a run of blanks
            const uint8_t c = st.line[word];
            if (c == kBlank) {
                ++word;
            } else if (c == kPeriod || c == kComma) {
                append(c == kPeriod ? period_code : comma_code);
                ++word;
                const uint8_t after = st.line[word];
                if (after == kBlank) {
                    ++word;
                } else if (after != kEndMarker) {
                    append(join_code);
                }
            } else if (c != kEndMarker) {
                append(join_code);  // two tokens touch
            }
        }

        // Its short length: one byte moves the codes one byte to the front.
        const int n = static_cast<int>(work.size() - open_len - 2);
        if (n <= kShortMax) {
            work[open_len] = static_cast<uint8_t>(n);
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(open_len) + 1);
        } else {
            SCxPUTI(work.data() + open_len, static_cast<uint16_t>(0xF000 + n));
        }
        const int line_len = static_cast<int>(work.size() - open_len);
        const int olen = static_cast<int>(open_len);

        const bool ends = ch_wds >= kChunkWords || fill + olen + line_len + 1 >= kBlk ||
                          (new_book && !first_record);
        first_record = false;
        if (!ends) {
            ch_cnt += line_wds;
            open_len = work.size();
            continue;
        }
        if (!new_book) next_chunk();
        put_short(block.get(), olen, fill);
        std::memcpy(block.get() + fill, work.data(), open_len);
        int32_t carried;
        if (fill + olen + line_len + 1 >= kBlk) {
            // This line starts the next block: its chunk is the block's first.
            chunk_table.push_back(static_cast<uint16_t>(chunk));
            --max_tnum;
            fill += olen;
            write_block();
            carried = ch_wds - 1;
        } else {
            fill += olen;
            carried = ch_wds - ch_cnt;
        }
        ch_wds = ch_cnt = carried;
        work.erase(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(open_len));
        open_len = work.size();
    }

    // End of the source.
    st.SOURCE.reset();
    st.xbuf_st.reset();
    records_line();
    st.cat_uhfl.clear();

    const int32_t T_entries = static_cast<int32_t>(chunk_table.size());
    put_short(block.get(), static_cast<int>(open_len), fill);
    std::memcpy(block.get() + fill, work.data(), open_len);
    fill += static_cast<int>(open_len);
    write_block();
    close_written(txt);
    uint8_t* h = cat_header(st);
    SCxPUTI(h + sx1s::chmax, static_cast<uint16_t>(chunk));

    if (tpc) {
        spool_segment(tpc, spool.get(), topic_seg);
        ++tpc_blocks;
        close_written(tpc);
    }
    if (!doc) doc = create_work(doc_name);  // a shelf without books: an empty table
    spool_segment(doc, spool.get(), doc_seg);
    ++doc_blocks;
    close_written(doc);
    SCxPUTI(h + sx1s::tpmax, static_cast<uint16_t>(top_num));

    const int32_t B = bki.blocks();
    const int32_t V = st.vhf_blks;
    const int32_t T = txt_blks;
    const int32_t P = tpc_blocks;
    const int32_t D = doc_blocks;
    // The chunk table takes one block for every 2046 text blocks.
    const int32_t Cb = (T_entries + kSegEntries - 1) / kSegEntries;
    if (B + V + T + P + D + 2 + (Cb - 1) >= static_cast<int32_t>(kIndexMaxBlocks)) {
        SC_error(err::CatalogTooBig, kRtn);
    }
    SCxPUTI(h + sx1s::chblk, static_cast<uint16_t>(B + V + 1));
    SCxPUTI(h + sx1s::txtblks, static_cast<uint16_t>(T));

    // Placement in the header.
    const int C = bki.hfree;
    const int32_t topic_room = 8 + 2 * (P > 0 ? topic_limit : top_num);
    bool chunks_in_header = kBlk - C - topic_room >= 4 + 2 * T_entries;
    std::vector<uint16_t> first_topics;  // the topic table's first segment
    CatFile tpc_in;
    std::unique_ptr<uint8_t[]> tpc_first = bksgstor("EXJCAT", kIndexBlockSize);
    if (P > 0) {
        tpc_in = reopen_work(tpc_name);
        read_block(tpc_in, tpc_first.get());
        const int count = SCxGETI(tpc_first.get());
        for (int i = 0; i < count; ++i) first_topics.push_back(SCxGETI(tpc_first.get() + 4 + 2 * i));
    } else {
        first_topics = topic_seg;
    }
    const int n1 = static_cast<int>(first_topics.size());
    int topics = chunks_in_header ? C + 4 + 2 * T_entries : C + 4;
    int docnums = topics + 4 + 2 * n1;
    const bool mended = docnums >= kMendAt;
    if (mended) {
        chunks_in_header = false;
        topics = C + 4;
        docnums = C + 8;
    }
    if (docnums + 4 > kBlk) SC_error(err::CatalogHeaderRoom, kRtn);

    int32_t next_blk = B + V + T + 1;  // the next block to place
    const int32_t chunk_blk = chunks_in_header ? 0 : next_blk;
    if (chunks_in_header) {
        SCxPUTI(h + C, static_cast<uint16_t>(T_entries));
        SCxPUTI(h + C + 2, 0);
        for (int i = 0; i < T_entries; ++i) SCxPUTI(h + C + 4 + 2 * i, chunk_table[i]);
    } else {
        SCxPUTI(h + C, 0);
        SCxPUTI(h + C + 2, static_cast<uint16_t>(chunk_blk));
        next_blk += Cb;
    }
    // Topic blocks: in the mended layout all P segments (or the one in
    // memory), otherwise the continuation blocks 2 .. P.
    const int32_t topic_blk = next_blk;
    const int32_t topic_blocks = mended ? (P > 0 ? P : 1) : (P > 0 ? P - 1 : 0);
    next_blk += topic_blocks;
    SCxPUTI(h + sx1s::topics, static_cast<uint16_t>(topics));
    if (mended) {
        SCxPUTI(h + topics, 0);
        SCxPUTI(h + topics + 2, static_cast<uint16_t>(topic_blk));
    } else {
        SCxPUTI(h + topics, static_cast<uint16_t>(n1));
        SCxPUTI(h + topics + 2, static_cast<uint16_t>(P > 0 ? topic_blk : 0));
        for (int i = 0; i < n1; ++i) SCxPUTI(h + topics + 4 + 2 * i, first_topics[i]);
    }

    // Document numbers: as many entries as end by offset 4092.
    SCxPUTI(h + sx1s::docnums, static_cast<uint16_t>(docnums));
    CatFile doc_in = reopen_work(doc_name);
    std::unique_ptr<uint8_t[]> doc_first = bksgstor("EXJCAT", kIndexBlockSize);
    read_block(doc_in, doc_first.get());
    const int d1 = SCxGETI(doc_first.get());
    const int fit = std::max(0, (kHeaderEnd - (docnums + 4)) / 2);
    const bool docs_fit = d1 <= fit;
    const int in_header = docs_fit ? d1 : fit;
    const int32_t doc_blk = next_blk;
    SCxPUTI(h + docnums, static_cast<uint16_t>(in_header));
    SCxPUTI(h + docnums + 2, static_cast<uint16_t>(docs_fit ? 0 : doc_blk));
    std::memcpy(h + docnums + 4, doc_first.get() + 4, static_cast<size_t>(2 * in_header));
    if (docs_fit) {
        close_written(doc_in);
    } else {
        next_blk += D;
    }
    bki.hfree = docnums + 4 + 2 * in_header;
    std::memcpy(bki.header, h, kIndexBlockSize);

    // Append everything to the index, behind the blocks already there.
    std::fseek(bki.file, 0, SEEK_END);
    for (int32_t i = 0; i < V; ++i) {
        bksfrite(kRtn, st.work2.data() + static_cast<size_t>(kBlk) * (1 + i), bki.file);
    }
    {
        CatFile txt_in = reopen_work(txt_name);
        for (int32_t i = 0; i < T; ++i) {
            read_block(txt_in, spool.get());
            bksfrite(kRtn, spool.get(), bki.file);
        }
    }
    remove_work(txt_name);
    if (!chunks_in_header) {
        for (int32_t b = 0; b < Cb; ++b) {
            const size_t from = static_cast<size_t>(b) * kSegEntries;
            const size_t count = std::min<size_t>(kSegEntries, chunk_table.size() - from);
            segment_block(spool.get(), chunk_table.data() + from, count,
                          b + 1 < Cb ? chunk_blk + b + 1 : 0);
            bksfrite(kRtn, spool.get(), bki.file);
        }
    }
    int32_t blk_no = topic_blk;
    if (mended && P == 0) {
        segment_block(spool.get(), topic_seg.data(), topic_seg.size(), 0);
        bksfrite(kRtn, spool.get(), bki.file);
        ++blk_no;
    }
    if (P > 0) {
        for (int32_t k = mended ? 1 : 2; k <= P; ++k) {
            if (k == 1) {
                std::memcpy(spool.get(), tpc_first.get(), kIndexBlockSize);
            } else {
                read_block(tpc_in, spool.get());
            }
            SCxPUTI(spool.get() + 2, static_cast<uint16_t>(k < P ? blk_no + 1 : 0));
            bksfrite(kRtn, spool.get(), bki.file);
            ++blk_no;
        }
        tpc_in.reset();
        remove_work(tpc_name);
    }
    if (!docs_fit) {
        // The rest of the first segment, then the further segments.
        segment_block(spool.get(), nullptr, 0, D > 1 ? doc_blk + 1 : 0);
        const int rest = d1 - in_header;
        SCxPUTI(spool.get(), static_cast<uint16_t>(rest));
        std::memcpy(spool.get() + 4, doc_first.get() + 4 + 2 * in_header, static_cast<size_t>(2 * rest));
        bksfrite(kRtn, spool.get(), bki.file);
        for (int32_t k = 2; k <= D; ++k) {
            read_block(doc_in, spool.get());
            SCxPUTI(spool.get() + 2, static_cast<uint16_t>(k < D ? doc_blk + k : 0));
            bksfrite(kRtn, spool.get(), bki.file);
        }
        doc_in.reset();
    }
    remove_work(doc_name);
    bki.set_blocks(static_cast<uint16_t>(next_blk - 1));
}
