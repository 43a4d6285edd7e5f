// KVTSCMNG — the block buffer pool: buffer control, replacement ring,
// reserve queue of transient buffers, block maps, block reads, checkpoints.
//
// Control area of a pool (one allocation of gssize bytes; its address is the
// pool token):
//
//   GSA image (its first word holds the area's own address)
//   bfctl table, n + 2 entries (n = budget in kilobytes / 4)
//
// Blocks are read from the active file at (frstb + block - 1) * 4096.
#include "booklib/buffer_pool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "booklib/book_error.h"
#include "booklib/control_block.h"
#include "core/stderr_report.h"
#include "core/thread_state.h"
#include "platform/file_io.h"
#include "platform/regular_file.h"

thread_local constinit GSA SCg{};

thread_local constinit void* SCgtoken = nullptr;

namespace {

constexpr int kReopenTries = 10;

// Control areas of the pools that exist, in the order they were created.
std::vector<void*>& live_pools() {
    struct LivePools;
    return kvt::thread_state<std::vector<void*>, LivePools>();
}

GSA* image(void* token) {
    return static_cast<GSA*>(token);
}

// The active file's storage control.
SV0S* active() {
    return SC0;
}

// Map slot of `block` in `ctl`, creating missing overflow pages when
// `create`; nullptr when a page is missing and not created.
uint16_t* mapslot(SV0S* ctl, uint16_t block, bool create) {
    if (block <= SC_BASEMAP) return &ctl->blkmap[block - 1];
    uint32_t r = block - SC_BASEMAP;
    uint16_t* link = &ctl->mapchain;
    for (;;) {
        if (*link == 0) {
            if (!create) return nullptr;
            uint16_t page = SCgetbuf(SC_CLS_HELD);
            *link = page;
        }
        auto* words = reinterpret_cast<uint16_t*>(SCbufadr(*link));
        if (r <= SC_MAPPAGE) return &words[r];
        r -= SC_MAPPAGE;
        link = &words[0];
    }
}

void queue_transient(uint16_t i) {
    SCg.wz[i].bf4n = 0;
    if (SCg.bf4qtail) {
        SCg.wz[SCg.bf4qtail].bf4n = i;
    } else {
        SCg.bf4qhead = i;
    }
    SCg.bf4qtail = i;
}

// Offset of the buffer control table in a control area, and the area's
// size for n + 2 table entries.
constexpr size_t kTableOffset =
    (sizeof(GSA) + alignof(bfctl) - 1) / alignof(bfctl) * alignof(bfctl);
size_t control_area_size(uint32_t n) {
    return kTableOffset + (n + 2) * sizeof(bfctl);
}

}  // namespace

uint32_t SCpoolbufs(int32_t nk) {
    if (nk < 0) return 0;
    const uint32_t n = static_cast<uint32_t>(nk) / 4;
    const size_t pages = (control_area_size(n) + SC_BLKSIZE - 1) / SC_BLKSIZE;
    return n > pages ? static_cast<uint32_t>(n - pages) : 0;
}

bool SCispool(const void* token) {
    if (token == nullptr) return false;
    const std::vector<void*>& pools = live_pools();
    if (std::find(pools.begin(), pools.end(), token) == pools.end()) return false;
    return *static_cast<void* const*>(token) == token;
}

void SCloadpool(void* token) {
    SCg = *image(token);
}

void SCsavepool() {
    if (SCispool(SCg.gsaddr)) *image(SCg.gsaddr) = SCg;
}

int32_t SC_sopen(int32_t nk, void** token) {
    const SCoperation operation("SC_sopen");
    *token = nullptr;
    if (nk < 50) SCerror(err::PoolTooSmall);
    // A file still active (of an earlier pool) is checkpointed first: its
    // pool's working state is saved into that pool's image and its handle
    // closed, so that it can be activated again later.
    SCcheckpt(0);
    const uint32_t n = static_cast<uint32_t>(nk) / 4;
    if (n + 2 > 0xFFFF) SCerror(err::PoolNoMemory);  // buffer indexes are 16-bit
    const size_t table_off = kTableOffset;
    const size_t gssize = control_area_size(n);
    void* area = std::calloc(1, gssize);
    if (!area) SCerror(err::PoolNoMemory);
    SCg = GSA{};
    SCg.gsaddr = area;
    SCg.gssize = static_cast<uint32_t>(gssize);
    SCg.wz = reinterpret_cast<bfctl*>(static_cast<uint8_t*>(area) + table_off);
    for (uint32_t i = 0; i < n + 2; ++i) new (&SCg.wz[i]) bfctl{};
    // The control area's pages count against the budget.
    SCg.maxbuf = static_cast<uint16_t>(SCpoolbufs(nk));
    SCg.nextfree = 1;
    SCg.oldest = SCg.availbufs = 0;
    *image(area) = SCg;
    live_pools().push_back(area);
    SCgtoken = area;
    SCcheckpt(0);
    SCcheckpt(0);
    *token = area;
    return 0;
}

int32_t SC_sclose(void* token) {
    const SCoperation operation("SC_sclose");
    if (!SCispool(token)) SCerror(err::PoolNotAPool);
    if (SC0 && SC0->gslink == token && SC0->bfileid) {
        platform::file_close(SC0->bfileid);
        SC0->bfileid = nullptr;
    }
    if (SCg.gsaddr != token) SCloadpool(token);  // else the working copy is the latest
    for (uint16_t i = 1; i < SCg.nextfree; ++i) {
        uint8_t* b = SCg.wz[i].bfa;
        if (!b) continue;
        std::memset(b, 0, sizeof(void*));  // a control-block token living here dies
        std::free(b);
    }
    *image(token) = GSA{};
    std::vector<void*>& pools = live_pools();
    pools.erase(std::find(pools.begin(), pools.end(), token));
    std::free(token);
    SCg = GSA{};
    SC0 = nullptr;
    if (SCgtoken == token) SCgtoken = nullptr;
    return 0;
}

void SCreset() {
    while (!live_pools().empty()) {
        void* token = live_pools().back();
        if (SCg.gsaddr != token) SCloadpool(token);
        // Every control block of the pool lets go of its file.
        for (uint16_t i = 1; i < SCg.nextfree; ++i) {
            if (SCg.wz[i].bfa && SCg.wz[i].cls == SC_CLS_CTL && SCg.wz[i].bfn == 0) {
                auto* ctl = reinterpret_cast<SV0S*>(SCg.wz[i].bfa);
                if (ctl->gslink == token && ctl->bfileid) {
                    platform::file_close(ctl->bfileid);
                    ctl->bfileid = nullptr;
                }
            }
        }
        SC_sclose(token);
    }
    SCg = GSA{};
    SC0 = nullptr;
    SCgtoken = nullptr;
    SCopname = "";
}

uint16_t SCgetbuf(uint16_t cls) {
    const SCroutine routine("SCgetbuf");
    if (SCg.availbufs == 0 && SCg.oldest != 0) SCerror(err::PoolRingNoHead);
    if (SCg.availbufs != 0 && SCg.oldest == 0) SCerror(err::PoolRingHeadNoCount);
    uint16_t chosen = 0;
    if (SCg.availbufs == 0 || SCg.wz[SCg.oldest].block != 0) {
        uint16_t i = SCg.nextfree;
        for (uint16_t k = 1; k < SCg.nextfree; ++k) {
            if (!SCg.wz[k].bfa) {
                i = k;
                break;
            }
        }
        if (i <= SCg.maxbuf) {
            SCg.wz[i].bfa = static_cast<uint8_t*>(std::malloc(SC_BLKSIZE));
            if (SCg.wz[i].bfa) {
                chosen = i;
                if (i == SCg.nextfree) ++SCg.nextfree;
            } else {
                SCg.maxbuf = static_cast<uint16_t>(SCg.nextfree - 1);
            }
        }
    }
    if (!chosen) {
        if (SCg.availbufs < 4) SC43avail(4);
        chosen = SCg.oldest;
        if (!chosen) SCerror(err::PoolNoMemory);
        SCdiscnct(chosen);
    }
    bfctl& e = SCg.wz[chosen];
    if (e.book) SCflushbuf(chosen);
    e.cls = cls;
    e.bf4n = 0;
    if (cls == SC_CLS_TRANSIENT) queue_transient(chosen);
    std::memset(e.bfa, 0, SC_BLKSIZE);
    return chosen;
}

uint8_t* SCmakeres(uint16_t block, uint16_t cls) {
    const SCroutine routine("SCmakeres");
    SV0S* ctl = active();
    uint16_t i = SCgetmap(ctl, block);
    if (!i) {
        i = SCgetbuf(cls);
        SCrdblk(block, i);
        SCg.wz[i].book = ctl->cbook;
        SCg.wz[i].block = block;
        SCsetmap(ctl, block, i);
    } else if (SCg.wz[i].cls == SC_CLS_BLOCK) {
        SCdiscnct(i);
    }
    return SCg.wz[i].bfa;
}

void SCmarkuse(uint16_t block) {
    const SCroutine routine("SCmarkuse");
    const uint16_t i = SCgetmap(active(), block);
    if (i) SCmru(i);
}

uint16_t SCgetmap(const SV0S* ctl, uint16_t block) {
    const SCroutine routine("SCgetmap");
    if (block == 0) SCerror(err::PoolMapReadZero);
    if (block > ctl->pagblks) SCerror(err::PoolMapReadBeyond);
    const uint16_t* slot = mapslot(const_cast<SV0S*>(ctl), block, false);
    return slot ? *slot : 0;
}

void SCsetmap(SV0S* ctl, uint16_t block, uint16_t index) {
    const SCroutine routine("SCsetmap");
    if (block == 0) SCerror(err::PoolMapSetZero);
    if (block > ctl->pagblks) SCerror(err::PoolMapSetBeyond);
    *mapslot(ctl, block, true) = index;
}

void SCrdblk(uint16_t block, uint16_t index) {
    const SCroutine routine("SCrdblk");
    SV0S* ctl = active();
    if (block == 0) SCerror(err::PoolReadBlockZero);
    if (block > ctl->pagblks) SCerror(err::PoolReadBeyond);
    for (int tries = 0; !ctl->bfileid && tries < kReopenTries; ++tries) {
        // Reopened as it was opened: only while the name still gives a
        // regular file (never a pipe or a device put in its place).
        ctl->bfileid = platform::open_regular_file(ctl->bfile, "rb");
    }
    if (!ctl->bfileid) {
        report_open_failure(ctl->bfile, errno);
        SCerror(err::BookReopen);
    }
    // At most 131069 blocks of 4096 bytes: the offset fits a 32-bit long.
    const long offset = static_cast<long>(ctl->frstb + block - 1) * static_cast<long>(SC_BLKSIZE);
    errno = 0;
    if (platform::file_seek(ctl->bfileid, offset, SEEK_SET) != 0 ||
        platform::file_read(SCg.wz[index].bfa, 1, SC_BLKSIZE, ctl->bfileid) != SC_BLKSIZE) {
        report_file_failure(ctl->bfile, errno);
        SCerror(err::BookRead);
    }
}

void SCmru(uint16_t i) {
    const SCroutine routine("SCmru");
    bfctl* wz = SCg.wz;
    if (wz[i].cls == SC_CLS_TRANSIENT) SCerror(err::PoolTransientMru);
    if (wz[i].bfn) SCdiscnct(i);
    if (SCg.oldest == 0) {
        wz[i].bfn = wz[i].bfp = i;
        SCg.oldest = i;
    } else {
        const uint16_t head = SCg.oldest;
        const uint16_t tail = wz[head].bfp;
        wz[tail].bfn = i;
        wz[i].bfp = tail;
        wz[i].bfn = head;
        wz[head].bfp = i;
    }
    ++SCg.availbufs;
}

void SCdiscnct(uint16_t i) {
    const SCroutine routine("SCdiscnct");
    bfctl* wz = SCg.wz;
    if (i == 0 || wz[i].bfn == 0) return;
    if (i == SCg.oldest) SCg.oldest = wz[i].bfn;
    wz[wz[i].bfp].bfn = wz[i].bfn;
    wz[wz[i].bfn].bfp = wz[i].bfp;
    wz[i].bfn = wz[i].bfp = 0;
    --SCg.availbufs;
    if (SCg.availbufs == 0 && i != SCg.oldest) SCerror(err::PoolUnlinkNotHead);
    if (i == SCg.oldest) {  // it was the only member
        SCg.oldest = 0;
        if (SCg.availbufs != 0) SCerror(err::PoolUnlinkCount);
    }
}

void SC43avail(int32_t n) {
    const SCroutine routine("SC43avail");
    while (n != 0 && SCg.bf4qhead) {
        const uint16_t i = SCg.bf4qhead;
        SCg.bf4qhead = SCg.wz[i].bf4n;
        if (!SCg.bf4qhead) SCg.bf4qtail = 0;
        SCg.wz[i].bf4n = 0;
        SCg.wz[i].cls = SC_CLS_BLOCK;
        SCmru(i);
        if (n > 0) --n;
    }
}

void SCflushbuf(uint16_t i) {
    const SCroutine routine("SCflushbuf");
    if (i == 0) SCerror(err::PoolBufferIndex);
    bfctl& e = SCg.wz[i];
    if (e.book == 0) {
        if (e.block != 0) SCerror(err::PoolFlushStrayBlock);
        return;
    }
    if (e.block == 0) SCerror(err::PoolFlushNoBlock);
    auto* owner = reinterpret_cast<SV0S*>(SCg.wz[e.book].bfa);
    if (!owner || SCg.wz[e.book].cls != SC_CLS_CTL) SCerror(err::PoolFlushNoOwner);
    if (SCgetmap(owner, e.block) != i) SCerror(err::PoolFlushNotMapped);
    SCsetmap(owner, e.block, 0);
    e.book = 0;
    e.block = 0;
}

void SCpurgebuf(uint16_t i) {
    const SCroutine routine("SCpurgebuf");
    SCflushbuf(i);
    SCmru(i);
    SCg.oldest = i;
}

void SCcheckpt(int32_t /*freestor*/) {
    const SCroutine routine("SCcheckpt");
    // Releasing storage at a checkpoint (freestor) is not offered: the
    // buffers stay with the pool, which is what every caller here asks for.
    SV0S* ctl = active();
    if (ctl) {
        SC43avail(-1);
        for (uint16_t k = 0; k < SC_BASEMAP; ++k) {
            const uint16_t i = ctl->blkmap[k];
            if (i && SCg.wz[i].bfn == 0) SCmru(i);
        }
        for (uint16_t page = ctl->mapchain; page;) {
            const auto* words = reinterpret_cast<const uint16_t*>(SCbufadr(page));
            for (uint16_t k = 1; k <= SC_MAPPAGE; ++k) {
                const uint16_t i = words[k];
                if (i && SCg.wz[i].bfn == 0) SCmru(i);
            }
            page = words[0];
        }
        SCg.bf4qhead = SCg.bf4qtail = 0;
        if (ctl->bfileid) {
            platform::file_close(ctl->bfileid);
            ctl->bfileid = nullptr;
        }
    }
    SC0 = nullptr;
    SCsavepool();
}

void SCcheckZ() {
    if (!SC0 || SC0->gslink != SCg.gsaddr || !SCispool(SC0->gslink)) SCerror(err::BookNoActiveFile);
}

int32_t SC_checkpt(int32_t freestor) {
    const SCoperation operation("SC_checkpt");
    if (!SC0) return 0;
    SCcheckZ();
    SCcheckpt(freestor);
    return 0;
}

int32_t SC_markuse(uint16_t block) {
    const SCoperation operation("SC_markuse");
    SCcheckZ();
    SCmarkuse(block);
    return 0;
}

uint8_t* SC_makeres(uint16_t block) {
    const SCoperation operation("SC_makeres");
    SCcheckZ();
    return SCmakeres(block, SC_CLS_BLOCK);
}

namespace {
// Operations that also work with no active file use the last pool's image.
bool load_idle_pool() {
    if (SC0) return false;
    if (!SCispool(SCgtoken)) SCerror(err::PoolNoIdlePool);
    SCloadpool(SCgtoken);
    return true;
}
}  // namespace

int32_t SC_purgebuf(uint16_t index) {
    const SCoperation operation("SC_purgebuf");
    const bool idle = load_idle_pool();
    if (index == 0 || index >= SCg.nextfree || !SCg.wz[index].bfa) SCerror(err::PoolBufferIndex);
    SCpurgebuf(index);
    if (idle) SCsavepool();
    return 0;
}

uint16_t SC_getbuf() {
    const SCoperation operation("SC_getbuf");
    const bool idle = load_idle_pool();
    const uint16_t i = SCgetbuf(SC_CLS_GENERAL);
    if (idle) SCsavepool();
    return i;
}

int32_t SC_bufadr(uint16_t index, uint8_t** address) {
    const SCoperation operation("SC_bufadr");
    *address = (index && index < SCg.nextfree) ? SCg.wz[index].bfa : nullptr;
    return 0;
}

int32_t SC_prnbuf() {
    return 0;
}
