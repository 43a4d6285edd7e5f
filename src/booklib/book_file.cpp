// KVTSCUTL — opening, activating, describing and closing a book.
//
// Reads the book file format (layout in book_file.h):
//
//   file bytes 0-1   frstb
//   block 1          header SC1S (104 bytes) and the tables it points to
//   file length      (frstb + pagblks) * 4096
//
// Every header field is outside input.  Before a field is used to address
// block 1 it is checked; a field that would make a reader leave its buffer
// or index past a table ends the run with error 20 (the corrupted-book
// message).  Open reads no block but block 1 and the vocabulary: the
// continuation segments of the tables are checked link by link by the
// readers that follow them (SCidxtbl, SClemnext).
#include "booklib/book_file.h"

#include <cstring>
#include <new>
#include <string>

#include "booklib/book_error.h"
#include "booklib/bookshelf_object.h"
#include "booklib/code_pages.h"
#include "booklib/word_table.h"
#include "core/byte_order.h"
#include "core/error_exit.h"
#include "platform/file_io.h"
#include "platform/file_search.h"

thread_local constinit uint8_t* SC1 = nullptr;
thread_local constinit uint16_t SCcode1 = 0;
thread_local constinit uint8_t SChfmax[2] = {0, 0};
thread_local constinit uint8_t* SCPuhf = nullptr;
thread_local constinit uint16_t SCuhfwrds = 0;
thread_local constinit uint8_t* SCPuhfb = nullptr;
thread_local constinit uint16_t SCvcbindex = 0;
thread_local constinit uint16_t SCvcbtype = 2;
thread_local constinit uint8_t* SCPspcls = nullptr;
thread_local constinit uint8_t* SCPprfxuhf = nullptr;
thread_local constinit uint16_t SCxrefb = 0, SCxrefs = 0, SClemtoff = 0, SCchstrt = 0;
thread_local constinit uint8_t* SCPchunks = nullptr;
thread_local constinit uint16_t SCchmax = 0, SCchcnt = 0, SCmsiz = 0;
thread_local constinit uint8_t* SCPtopics = nullptr;
thread_local constinit uint16_t SCtpmax = 0;

// Printable host characters to their EBCDIC (code page 500) bytes; every
// other byte to 0x3F, which never occurs in a stamp.
uint8_t SCdtxin[256] = {
    0x00, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x40, 0x4F, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x4A, 0xE0, 0x5A, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0xBB, 0xD0, 0xA1, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,
};

namespace {

constexpr uint8_t kEbcdicBlank = 0x40;

uint16_t hdr16(int offset) {
    return SCxGETI(SC1 + offset);
}

// A table of `count` entries of `size` bytes behind a 4-byte segment header
// at `offset` must lie inside its block.
bool segment_fits(uint32_t offset, uint32_t count, uint32_t size) {
    return offset + 4 + count * size <= SC_BLKSIZE;
}

// Checks every header field that addresses block 1.
void check_header(uint16_t pagblks) {
    const uint32_t code1 = SC1[sc1s::code_n1];
    const uint32_t hfwrds = hdr16(sc1s::hfwrds);
    if (code1 > sizeof(SC0->prfxuhf)) SCerror(err::BookCorrupted);
    if (hfwrds == 0 || code1 * 256 + hfwrds - 1 > 0xFFFF) SCerror(err::BookCorrupted);
    if (hdr16(sc1s::uhf) + 2 * code1 > SC_BLKSIZE) SCerror(err::BookCorrupted);
    if (hdr16(sc1s::spclwds) + 6u * hdr16(sc1s::nspcls) > SC_BLKSIZE) SCerror(err::BookCorrupted);
    if (hdr16(sc1s::hf) + 4u > SC_BLKSIZE) SCerror(err::BookCorrupted);
    const uint16_t chcnt = hdr16(sc1s::chcnt);
    if (chcnt) {
        const uint32_t chblk = hdr16(sc1s::chblk);
        if (chblk == 0 || chblk + chcnt - 1 > pagblks) SCerror(err::BookCorrupted);
        const uint16_t off = hdr16(sc1s::chunks);
        if (off + 4u > SC_BLKSIZE || !segment_fits(off, SCxGETI(SC1 + off), 2))
            SCerror(err::BookCorrupted);
    }
    if (hdr16(sc1s::tpmax)) {
        const uint16_t off = hdr16(sc1s::topics);
        if (off + 4u > SC_BLKSIZE || !segment_fits(off, SCxGETI(SC1 + off), 2))
            SCerror(err::BookCorrupted);
    }
    if (const uint16_t off = hdr16(sc1s::lemtoff)) {
        if (off + 4u > SC_BLKSIZE || !segment_fits(off, SCxGETI(SC1 + off), 4))
            SCerror(err::BookCorrupted);
    }
}

}  // namespace

uint8_t* SCpfix(const uint8_t* field) {
    return SC1 + SCxGETI(field);
}

void SCbookvars() {
    const SCroutine routine("SCbookvars");
    SC1 = SCmakeres(1, SC_CLS_BLOCK);
    if (SC1[sc1s::curdate + 2] != 0x61 || SC1[sc1s::curdate + 5] != 0x61) SCerror(err::BookCorrupted);
    const uint8_t* v = SC1 + sc1s::cbver;
    if (v[0] != 0x40 || v[1] != 0xF1 || v[2] != 0x4B || v[3] < 0xF0 || v[3] > 0xF2) {
        SCerror(err::BookVersion);
    }
    int32_t cdpg = 351;
    if (v[3] == 0xF1) {
        cdpg = hdr16(sc1s::bookcdpg) ? hdr16(sc1s::bookcdpg) : 351;
    } else if (v[3] == 0xF2) {
        cdpg = hdr16(sc1s::bookcdpg);
    }
    SCcdpg(cdpg, SC0->dispcdpg);
    check_header(hdr16(sc1s::pagblks));

    SCcode1 = SC1[sc1s::code_n1];
    SCxPUTI(SChfmax, static_cast<uint16_t>(SCcode1 * 256 + hdr16(sc1s::hfwrds) - 1));
    SCPuhf = SCpfix(SC1 + sc1s::uhf);
    SCuhfwrds = hdr16(sc1s::uhfwrds);
    SCPuhfb = SCbufadr(SC0->uhfbuf);
    SCusewords();
    SCvcbindex = hdr16(sc1s::hf);
    SCvcbtype = 2;
    SCPspcls = SC0->spcls ? SCbufadr(SC0->spcls) : nullptr;
    SCPprfxuhf = SC0->prfxuhf;
    SCxrefb = hdr16(sc1s::xrefb);
    SCxrefs = hdr16(sc1s::xrefs);
    SClemtoff = hdr16(sc1s::lemtoff);
    SCchstrt = hdr16(sc1s::chblk);
    SCPchunks = SCpfix(SC1 + sc1s::chunks);
    SCchmax = hdr16(sc1s::chmax);
    SCchcnt = hdr16(sc1s::chcnt);
    SCmsiz = static_cast<uint16_t>((SCchmax + 8) / 8);
    SCPtopics = SCpfix(SC1 + sc1s::topics);
    SCtpmax = hdr16(sc1s::tpmax);
}

void SCinitspcl() {
    const SCroutine routine("SCinitspcl");
    if (!SC0->spcls) SCerror(err::BookNoSpecialWords);
    const uint16_t n = hdr16(sc1s::nspcls);  // fits block 1, so at most 682 entries
    SCPspcls = SCbufadr(SC0->spcls);
    std::memcpy(SCPspcls, SCpfix(SC1 + sc1s::spclwds), n * sizeof(SPCL));
    SC0->nspcls = n;
    SCspclchanged();
}

int32_t SC_setactive(void* token) {
    const SCoperation operation("SC_setactive");
    if (SC0) SCcheckpt(0);
    if (!token || SCispool(token)) SCerror(err::BookBadToken);
    auto* cb = static_cast<SC0S*>(token);
    if (!cb->gslink || !SCispool(cb->gslink)) SCerror(err::BookBadToken);
    if (cb->bkshelf != SC_KIND_BOOK && cb->bkshelf != SC_KIND_BOOKSHELF) SCerror(err::BookBadToken);
    SCloadpool(cb->gslink);
    SC0 = cb;
    if (cb->bkshelf == SC_KIND_BOOK) {
        SCbookvars();
    } else {
        SCixvars();
    }
    return 0;
}

// A file of the working pool is closed with its buffers; of any other file
// only the handle goes.
void SCerror_closeactive() {
    if (SC0 && SC0->gslink == SCg.gsaddr && SCispool(SC0->gslink)) {
        SCclose();
    } else if (SC0) {
        if (SC0->bfileid) platform::file_close(SC0->bfileid);
        SC0->bfileid = nullptr;
        SC0 = nullptr;
    }
}

void SCclose() {
    const SCroutine routine("SCclose");
    SC0S* cb = SC0;
    SC43avail(-1);
    for (uint16_t k = 0; k < SC_BASEMAP; ++k) {
        if (cb->blkmap[k]) SCpurgebuf(cb->blkmap[k]);
    }
    for (uint16_t page = cb->mapchain; page;) {
        const auto* words = reinterpret_cast<const uint16_t*>(SCbufadr(page));
        for (uint16_t k = 1; k <= SC_MAPPAGE; ++k) {
            if (words[k]) SCpurgebuf(words[k]);
        }
        const uint16_t next = words[0];
        SCpurgebuf(page);
        page = next;
    }
    cb->mapchain = 0;
    for (uint16_t* held : {&cb->spcls, &cb->uhfbuf, &cb->hitchks, &cb->rkbuf, &cb->rnxtbuf,
                           &cb->rprvbuf, &cb->aidbuf, &cb->lemfli}) {
        if (*held) SCpurgebuf(*held);
        *held = 0;
    }
    if (cb->bkshelf == SC_KIND_BOOKSHELF) SCixclose();
    if (cb->bfileid) platform::file_close(cb->bfileid);
    cb->bfileid = nullptr;
    cb->gslink = nullptr;
    const uint16_t own = cb->cbook;
    SC0 = nullptr;
    SC1 = SCPuhf = SCPuhfb = SCPspcls = SCPprfxuhf = SCPchunks = SCPtopics = nullptr;
    SCPwordshape = nullptr;
    SCPwordline = nullptr;
    SCwordslimit = 0;
    SCpurgebuf(own);
    SCsavepool();
}

int32_t SC_close() {
    const SCoperation operation("SC_close");
    if (!SC0) SCerror(err::BookCloseNoFile);
    SCclose();
    return 0;
}

int32_t SC_datetime(char* buffer) {
    const SCoperation operation("SC_datetime");
    SCcheckZ();
    char blank = ' ';
    char zero = '0';
    if (SC0->bkshelf != SC_KIND_BOOK) {
        std::memset(buffer, ' ', 18);
        buffer[18] = '\0';
    } else {
        blank = static_cast<char>(SCmapout[kEbcdicBlank]);
        zero = static_cast<char>(SCmapout[0xF0]);
        auto put = [&](int at, int field) {
            for (int i = 0; i < 8; ++i) {
                const uint8_t b = SC1[field + i];
                buffer[at + i] = static_cast<char>(SCmapout[b ? b : kEbcdicBlank]);
            }
        };
        put(0, sc1s::curdate);
        buffer[8] = blank;
        put(9, sc1s::curtime);
        buffer[17] = '\0';
    }
    if (buffer[0] == blank) buffer[0] = zero;
    return 0;
}

void SClemfirst(LEMP* pos) {
    *pos = LEMP{};
    if (!SClemtoff) return;  // no lemma table
    pos->block = 1;
    pos->off = static_cast<uint16_t>(SClemtoff + 4);
    pos->left = SCxGETI(SC1 + SClemtoff);
    pos->next = SCxGETI(SC1 + SClemtoff + 2);
    pos->segs = 1;
}

int32_t SClemnext(LEMP* pos, uint16_t* variant, uint16_t* lemma) {
    const SCroutine routine("SClemnext");
    while (pos->left == 0) {
        if (pos->block == 0 || pos->next == 0) return 1;
        // A chain that visits more segments than the book has blocks loops.
        if (pos->next > SC0->pagblks || pos->segs > SC0->pagblks) SCerror(err::BookCorrupted);
        const uint16_t block = pos->next;
        // Block 1 is the resident header block: read in place, never
        // pinned or released here, so that a link to it cannot unpin it.
        const uint8_t* b = block == 1 ? SC1 : SCmakeres(block, SC_CLS_BLOCK);
        const uint16_t count = SCxGETI(b);
        const uint16_t next = SCxGETI(b + 2);
        if (block != 1) SCmarkuse(block);
        if (!segment_fits(0, count, 4)) SCerror(err::BookCorrupted);
        pos->block = block;
        pos->off = 4;
        pos->left = count;
        pos->next = next;
        ++pos->segs;
    }
    const uint8_t* b = pos->block == 1 ? SC1 : SCmakeres(pos->block, SC_CLS_BLOCK);
    *variant = SCxGETI(b + pos->off);
    *lemma = SCxGETI(b + pos->off + 2);
    if (pos->block != 1) SCmarkuse(pos->block);
    pos->off = static_cast<uint16_t>(pos->off + 4);
    --pos->left;
    return 0;
}
