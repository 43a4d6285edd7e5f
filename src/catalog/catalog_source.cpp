// KVTCTPIO / KVTCTREA — reading the catalog source work file: its records
// (0D 0A ended, read through an 8192-byte transfer buffer), the tokens of a
// record, and the first pass that collects every distinct token with its
// number of occurrences.
//
//   record   <text: at most 256 bytes> 0D 0A  (bytes at the end of the
//            file without their 0D 0A are no record)
//   tokens   "ST" records: runs of letters and digits, runs of one repeated
//            byte, single separators, runs of other bytes; other records:
//            the text between blanks; a run of blanks inside a record is a
//            token of its own.  A token has at most 63 bytes, the rest of a
//            longer run is the next token.
#include "catalog/catalog_source.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "catalog/catalog_lookup.h"
#include "catalog/catalog_sort.h"
#include "catalog/catalog_state.h"
#include "catalog/catalog_tables.h"
#include "core/error_exit.h"
#include "core/stderr_report.h"
#include "core/switches.h"
#include "indexfile/block_output.h"
#include "platform/file_io.h"

bool catfopen(CatalogBuild& st, const std::string& SOURCE_name) {
    st.SOURCE.reset(platform::file_open(SOURCE_name, "rb"));
    if (!st.SOURCE) {
        report_file_failure(SOURCE_name, errno);
        return false;
    }
    if (!st.xbuf_st) st.xbuf_st = bksgstor("EXJCAT", kXbufSize);
    st.xpos = 0;
    st.xlen = 0;
    st.xread = kXbufSize;
    return true;
}

namespace {

// Reads the next piece of the source into the transfer buffer; false when
// it reads nothing.  A failed read ends the run: a record lost there would
// leave the catalog silently short.
bool refill(CatalogBuild& st) {
    st.xread = platform::file_read(st.xbuf_st.get(), 1, kXbufSize, st.SOURCE.get());
    if (platform::file_error(st.SOURCE.get())) {
        report_stream_failure(st.SOURCE.get(), errno);
        io_error(errno, 262, "CATREAD");
    }
    st.xpos = 0;
    st.xlen = st.xread;
    return st.xread > 0;
}

}  // namespace

int catfgets(CatalogBuild& st, int MAX) {
    uint8_t* line = st.line;
    int n = 0;
    st.line_ended = false;
    for (;;) {
        if (n >= MAX) {
            st.line_len = n;  // incomplete: no new line among MAX bytes
            return 1;
        }
        if (st.xpos == st.xlen) {
            if (st.xread < kXbufSize) return 0;  // the last read reached the end
            refill(st);
            continue;
        }
        const uint8_t b = st.xbuf_st[st.xpos++];
        line[n++] = b;
        if (b != 0x0D) continue;
        if (st.xpos == st.xlen && !refill(st)) return 0;
        if (st.xbuf_st[st.xpos] == 0x0A) {
            ++st.xpos;
            line[n - 1] = 0x0A;
            line[n] = 0;
            st.line_len = n;
            st.line_ended = true;
            return 1;
        }
    }
}

bool cat_record(CatalogBuild& st) {
    if (!st.line_ended) return false;
    const int nl = st.line_len - 1;
    for (int i = 0; i < nl; ++i) st.line[i] = st.tr[st.line[i]];
    st.line[nl] = kEndMarker;
    return true;
}

bool cat_is_sh(const CatalogBuild& st) { return st.line[0] == 0xE2 && st.line[1] == 0xC8; }
bool cat_is_st(const CatalogBuild& st) { return st.line[0] == 0xE2 && st.line[1] == 0xE3; }

int cat_docnum(const CatalogBuild& st, uint8_t* out) {
    // The rest of the record; a zero byte ends it as it ends any text here.
    // Document numbers are written at most 58 bytes long; one longer than a
    // token is cut to a token's length, which every vocabulary record holds.
    int end = 2;
    while (end < st.line_len && st.line[end] != kEndMarker && st.line[end] != 0) ++end;
    while (end > 2 && st.line[end - 1] == kBlank) --end;
    int n = 0;
    for (int i = 2; i < end && n < kTokenMax; ++i) out[n++] = lowercase[st.line[i]];
    out[n] = 0;
    return n;
}

int catnext(CatalogBuild& st, int word) {
    uint8_t* b = st.line;
    // Zero bytes where a token starts are blanks.
    for (int i = word; b[i] == 0 && i < st.line_len; ++i) b[i] = kBlank;

    int len = 0;
    if (b[word] == kBlank) {
        int i = word;
        while (b[i] == kBlank) ++i;
        if (b[i] == kEndMarker) return 0;
        len = i - word;
        if (len > kTokenMax) len = kTokenMax;
    } else if (b[word] == kEndMarker) {
        return 0;
    } else if (!cat_is_st(st)) {
        // Up to the next blank or end marker; a zero byte ends it too, so
        // that the token stays one text.
        while (len < kTokenMax) {
            const uint8_t c = b[word + len];
            if (c == kBlank || c == kEndMarker || c == 0) break;
            ++len;
        }
    } else {
        const uint8_t c = b[word];
        const uint8_t next = b[word + 1];
        if (st.alphanum[c] != 0) {
            while (len < kTokenMax && st.alphanum[b[word + len]] != 0) ++len;
        } else if (next == c) {
            while (len < kTokenMax && b[word + len] == c) ++len;
        } else if (chartype[c] == kCatSeparator || chartype[next] != 0 || next == b[word + 2]) {
            len = 1;
        } else {
            while (len < kTokenMax) {
                const uint8_t x = b[word + len];
                if (chartype[x] != 0 || x == 0 || x == b[word + len + 1]) break;
                ++len;
            }
        }
    }
    std::memcpy(st.inwdcopy, b + word, static_cast<size_t>(len));
    st.inwdcopy[len] = 0;
    return len;
}

void cat_vocabulary_start(CatalogBuild& st) {
    st.vocab_chunks.push_back(bksgstor("EXJCAT", kStringChunk));
    st.vocab = st.vocab_st = st.vocab_chunks.back().get();
    cat_resize(st.cat_vhfl, kVhflMax, err::CatalogClearedMemory, "EXJCAT");
    cat_resize(st.wordcnt, kVhflMax, err::CatalogClearedMemory, "EXJCAT");
    static const uint8_t fixed[3][3] = {{kJoin, 0, 0}, {kJoin, kPeriod, 0}, {kJoin, kComma, 0}};
    for (const uint8_t* f : fixed) {
        const size_t len = std::strlen(reinterpret_cast<const char*>(f));
        std::memcpy(st.vocab, f, len + 1);
        st.cat_vhfl[st.cat_wrds] = st.vocab;
        st.wordcnt[st.cat_wrds] = 0;
        st.tail.emplace(reinterpret_cast<const char*>(st.vocab), st.cat_wrds);
        st.vocab += len + 1;
        ++st.cat_wrds;
    }
    st.newwords = st.cat_wrds;
}

void catavhfl(CatalogBuild& st, const uint8_t* word) {
    if (st.VHF_core == kVhflMax) SC_error(err::CatalogTooManyWords, "CATAVHFL");
    const size_t len = std::strlen(reinterpret_cast<const char*>(word));
    const size_t used = static_cast<size_t>(st.vocab - st.vocab_st);
    if (used > kStringChunk - 65 || kStringChunk - used < len + 1) {
        st.vocab_chunks.push_back(bksgstor("CATREAD", kStringChunk));
        st.vocab = st.vocab_st = st.vocab_chunks.back().get();
    }
    std::memcpy(st.vocab, word, len + 1);
    if (st.inwdcopy[0] != kBlank) ++st.non_sp;
    st.cat_vhfl[st.cat_wrds] = st.vocab;
    st.wordcnt[st.cat_wrds] = 1;
    st.tail.emplace(reinterpret_cast<const char*>(st.vocab), st.cat_wrds);
    st.vocab += len + 1;
    ++st.cat_wrds;
    ++st.VHF_core;
    if (++st.newwords >= kSortEvery) {
        catsorta(st);
        st.sorted = st.cat_wrds;
        st.newwords = 0;
    }
}

namespace {

void totals(const CatalogBuild& st) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "Source records read: %ld,  Unique character strings: %ld",
                  static_cast<long>(st.records), static_cast<long>(st.cat_wrds));
    bksmsg("CATREAD", msg);
}

// Counts a token, adding it (and its small-letter copy) when new.
void count_token(CatalogBuild& st) {
    const int32_t k = cat_find(st, st.inwdcopy);
    if (k >= 0) {
        ++st.wordcnt[k];
        return;
    }
    catavhfl(st, st.inwdcopy);
    bool differs = false;
    int i = 0;
    for (; st.inwdcopy[i] != 0; ++i) {
        st.wordcopy[i] = lowercase[st.inwdcopy[i]];
        differs |= st.wordcopy[i] != st.inwdcopy[i];
    }
    st.wordcopy[i] = 0;
    if (differs && cat_find(st, st.wordcopy) < 0) catavhfl(st, st.wordcopy);
}

}  // namespace

void catread(CatalogBuild& st) {
    if (bki_msgs) std::printf("\nCATREAD: Reading catalog source interchange file\n\n");
    uint8_t docnum[kTokenMax + 1];
    for (;;) {
        std::memset(st.line, 0, sizeof st.line);
        if (catfgets(st, kRecordMax) == 0) break;
        ++st.records;
        if (st.records % 10000 == 0) totals(st);
        if (!cat_record(st)) SC_error(err::CatalogRecordTooLong, "CATREAD");
        if (st.records > kMaxRecs) {
            --st.records;  // the rest stays out of the vocabulary
            break;
        }
        if (cat_is_sh(st) && cat_docnum(st, docnum) > 0 && cat_find(st, docnum) < 0) {
            catavhfl(st, docnum);
        }
        int word = 0;
        int len;
        while ((len = catnext(st, word)) > 0) {
            count_token(st);
            word += len;
            if (st.inwdcopy[0] == kBlank) continue;  // a run of blanks
            const uint8_t c = st.line[word];
            if (c == kBlank) {
                ++word;
            } else if (c == kPeriod || c == kComma) {
                ++st.wordcnt[c == kPeriod ? kJoinedPeriod : kJoinedComma];
                ++word;
                if (st.line[word] == kBlank) ++word;
            } else if (c != kEndMarker) {
                ++st.wordcnt[kJoinMark];  // two tokens touch
            }
        }
    }
    catsorta(st);
    st.sorted = st.cat_wrds;
    totals(st);
}
