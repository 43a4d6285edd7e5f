// KVTSCUTL — the control block of an open file of the book access library
// (a book or the bookshelf object) and the pointer to the active one.
//
// A control block lives in a class-0 pool buffer; its address is the file's
// token.  Its first part, SV0S, is what the block buffer pool keeps about
// the file; the rest is the state of the readers that work on the file.
// These are in-memory records only: nothing here is read from or written to
// a file as it stands.
#pragma once

#include <cstdint>
#include <cstdio>

// Storage control of a file: the first part of every file control block.
struct SV0S {
    void* gslink;          // pool token of the pool the file belongs to; 0 when closed
    uint16_t cbook;        // buffer index holding this control block
    std::FILE* bfileid;    // the open file, or none (closed at every checkpoint)
    char bfile[128];       // file name, zero-terminated
    uint16_t frstb;        // file block holding the file header
    uint32_t file_len;     // file length in bytes
    uint16_t pagblks;      // blocks 1..pagblks
    uint16_t basemap;      // direct map entries, always 200
    uint16_t mapchain;     // first overflow map page, 0 if none
    uint16_t blkmap[200];  // buffer caching block k at element k - 1
};

// A reading position in a book (18 bytes).
struct POSITION {
    uint16_t curtopic;  // 0xFFFF = no position
    uint16_t fileline;  // line within the topic, every line, from 1
    uint16_t textline;  // text line within the topic, from 1
    uint8_t postype;    // class of the last line turned into text
    uint8_t rankflag;
    uint16_t qhits;      // hits in the last decoded line
    uint16_t curchunk;   // 0 = none
    uint16_t curchblk;   // block holding the current chunk, 0 = none
    uint16_t line_crsr;  // offset of the next line to read
    uint16_t line_eob;   // offset of the end of the current chunk
};
static_assert(sizeof(POSITION) == 18);

// One decoded word of a line.
struct WINNT_WORD {
    uint8_t wnum[3];  // the word code as stored
    uint8_t wpos;     // offset of the word in the line's text
    int16_t spcln;    // matching special-word entry, -1 if none
    uint8_t qtn;
    uint8_t hitnum;
};

// One query term.
struct QTRM {
    uint8_t pn;
    uint8_t flags;
    uint8_t pos;
    uint8_t len;
    uint8_t mintrms;
    uint8_t df;
    uint16_t refs;
};

// One special-word entry as it is stored (6 bytes).
struct SPCL {
    uint8_t wnum[3];
    uint8_t type;
    uint8_t qtn;
    uint8_t flags;
};
static_assert(sizeof(SPCL) == 6);

// Kinds of a file of the pool (SC0S::bkshelf): what activating, closing
// and the error routine's clean-up do with it follows from its kind alone.
inline constexpr int16_t SC_KIND_BOOK = 0;
inline constexpr int16_t SC_KIND_BOOKSHELF = 3;  // the bookshelf object

// Control block of an open book or of the bookshelf object; lives in a
// class-0 pool buffer whose address is the file's token.
struct SC0S : SV0S {
    int16_t bkshelf;  // its kind: SC_KIND_BOOK or SC_KIND_BOOKSHELF
    uint16_t bksbuf, bksmask, bksmskln, bkstpmax, bks_slct, bksadnda;
    uint16_t dispcdpg;  // display code page given at open
    uint16_t uhfbuf;    // held buffer caching texts of single-byte-coded words
    // Scan state of the word scanner.
    uint16_t s_block, s_dptr, s_eptr;
    uint32_t s_wnum, s_nnum;
    uint8_t s_word[64];  // length-prefixed
    POSITION p;
    int16_t linelen, wcount;
    WINNT_WORD words[256];
    POSITION p0, p1;
    uint16_t lemfli;
    // Query fields.
    uint8_t qry[256];
    uint8_t qopt, wcard, psep, padbyte;
    uint16_t nqt;
    QTRM qtm[64];
    // Special words and further held buffers.
    uint16_t nspcls, spcls, hitchks, rkbuf, rprvbuf, rnxtbuf, aidbuf;
    // Line-class word ranges.
    uint16_t lo_prfxblnk, hi_prfxblnk, lo_prfxSI, hi_prfxSI;
    uint16_t lo_prfxST, hi_prfxST, lo_prfxSR, hi_prfxSR;
    // Delimiter word numbers.
    uint16_t wn_bs, wn_bsprd, wn_bscom, wn_period, wn_qmark, wn_exclm;
    uint8_t prfxuhf[240];  // line class of each single-byte code
    uint32_t openid;       // serial number of the open that made this block (books)
};
static_assert(sizeof(SC0S) <= 4096, "the control block must fit one pool buffer");

// The active control block, or none.
extern thread_local constinit SC0S* SC0;
