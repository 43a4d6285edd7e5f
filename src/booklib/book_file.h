// KVTSCUTL — book files: the control block of an open file, the active-book
// globals, and opening, activating, describing and closing a book.
//
// Book file (.BOO): a sequence of 4096-byte blocks, every number big-endian.
//
//   file bytes 0-1      frstb: file block holding the header (blocks before it are never read)
//   block k (1..pagblks) at file offset (frstb + k - 1) * 4096
//   file length         exactly (frstb + pagblks) * 4096
//
// Header SC1S (block 1, offset 0, 104 bytes):
//
//   offset size field     offset size field     offset size field
//   0      4    dummy     34     2    uhf       60     2    topics
//   4      4    lfnorm    36     2    uhfwrds   62     2    tpmax
//   8      4    lfwrds    38     2    hf        64     2    lemtoff
//   12     2    lflemtbk  40     2    hfblk     66     2    lemtcnt
//   14     2    lflemtnm  42     2    hfnorm    68     8    curdate (EBCDIC mm/dd/yy)
//   16     4    cbver     44     2    hfwrds    76     2    bookcdpg
//   20     1    code_n1   46     2    hflemtnm  78     8    curtime (EBCDIC)
//   21     1    code_n2   48     2    lfndx     86     18   spare1
//   22     2    pagblks   50     2    lfblk
//   24     2    in_lines  52     2    chunks
//   26     2    xrefs     54     2    chmax
//   28     2    xrefb     56     2    chcnt
//   30     2    spclwds   58     2    chblk
//   32     2    nspcls
//
// Tables in block 1 at the offsets the header gives:
//
//   single-byte codes  code1 entries [word number: 2]
//   special words      nspcls entries [wnum: 3][type: 1][qtn: 1][flags: 1]
//   chunk, topic table indexed table: segments [count: 2][next block: 2][count x 2 bytes]
//   lemma table        chained pairs: segments [count: 2][next block: 2]
//                      [count x (variant: 2, lemma: 2)]
//   vocabulary root    node [type: 1][-: 1][length: 2][records]
//
// Continuation segments start at offset 0 of the block named by next.
#pragma once

#include <cstdint>

#include "booklib/buffer_pool.h"
#include "booklib/control_block.h"

// Header field offsets in block 1.
namespace sc1s {
inline constexpr int cbver = 16;
inline constexpr int code_n1 = 20;
inline constexpr int pagblks = 22;
inline constexpr int xrefs = 26;
inline constexpr int xrefb = 28;
inline constexpr int spclwds = 30;
inline constexpr int nspcls = 32;
inline constexpr int uhf = 34;
inline constexpr int uhfwrds = 36;
inline constexpr int hf = 38;
inline constexpr int hfwrds = 44;
inline constexpr int chunks = 52;
inline constexpr int chmax = 54;
inline constexpr int chcnt = 56;
inline constexpr int chblk = 58;
inline constexpr int topics = 60;
inline constexpr int tpmax = 62;
inline constexpr int lemtoff = 64;
inline constexpr int curdate = 68;
inline constexpr int bookcdpg = 76;
inline constexpr int curtime = 78;
inline constexpr int size = 104;
}  // namespace sc1s

// ---- Active-book globals (set each time a book becomes active) ----
extern thread_local constinit uint8_t* SC1;  // resident header block (block 1)
extern thread_local constinit uint16_t SCcode1;
extern thread_local constinit uint8_t SChfmax[2];  // highest word number, big-endian
extern thread_local constinit uint8_t* SCPuhf;     // single-byte-code table
extern thread_local constinit uint16_t SCuhfwrds;
extern thread_local constinit uint8_t* SCPuhfb;     // single-byte-word text cache
extern thread_local constinit uint16_t SCvcbindex;  // offset of the vocabulary root in block 1
extern thread_local constinit uint16_t SCvcbtype;   // key length of word numbers: 2 for books
extern thread_local constinit uint8_t* SCPspcls;    // special-word buffer
extern thread_local constinit uint8_t* SCPprfxuhf;  // prfxuhf of the active control block
extern thread_local constinit uint16_t SCxrefb, SCxrefs, SClemtoff, SCchstrt;
extern thread_local constinit uint8_t* SCPchunks;
extern thread_local constinit uint16_t SCchmax, SCchcnt, SCmsiz;
extern thread_local constinit uint8_t* SCPtopics;
extern thread_local constinit uint16_t SCtpmax;

// Display to book conversion of the bookshelf's date-and-time text before it
// is compared with a book's stamp.  Holds the host-to-EBCDIC conversion of
// printable characters until the index builder installs its own input table.
extern uint8_t SCdtxin[256];

// ---- Operations ----
int32_t SC_close();
// The error routine's clean-up of the active file (and its pool's share of
// it) before the run ends; nothing when no file is active.
void SCerror_closeactive();
// Makes another open file active: a book's variables are set up anew, or
// the bookshelf object's, as the file's kind says.
int32_t SC_setactive(void* token);
int32_t SC_datetime(char* buffer);
void SCbookvars();
void SCinitspcl();
// Every change to the special-word table other than an append (a reload,
// an entry rewritten) must be announced, so that line decoding does not go
// on with the hits of the table as it was.  The writers of the library and
// of the index builder call it after every change.
void SCspclchanged();
void SCclose();
uint8_t* SCpfix(const uint8_t* field);

// Walks the lemma table of the active book: `SClemfirst` starts, every
// `SClemnext` gives the next pair and returns 0, or 1 after the last.
struct LEMP {
    uint16_t block;  // block of the current segment (1 for the first)
    uint16_t off;    // offset of the next entry in that block
    uint16_t left;   // entries left in the segment
    uint16_t next;   // block of the next segment, 0 in the last
    uint16_t segs;   // segments visited
};
void SClemfirst(LEMP* pos);
int32_t SClemnext(LEMP* pos, uint16_t* variant, uint16_t* lemma);
