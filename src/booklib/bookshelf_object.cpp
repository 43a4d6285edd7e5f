// KVTSCBKS — the bookshelf object: opening it over the book list, the
// selection mask, the addendum table of the books, and closing it.
//
// Reads the bookshelf file (format: bookshelf/bookshelf_format.h) in lines of at
// most its line buffer (BookshelfLineReading::BufferLines), looking only at:
//
//   SH<document number>      starts a book group
//   BKNAME=<book name>       the group's book name
//   BKFLAG=<flag>            "I" selects the book for indexing
//
// and builds, in held pool buffers (no file stays behind the object):
//
//   bksbuf:   [selection mask: bksmskln bytes][first addendum segment]
//   segment:  [count: 2][next buffer index: 2][entries]
//   entry:    document number \0 book name \0 file name \0
//
// Numbers in segments are big-endian like every other table of the library.
#include "booklib/bookshelf_object.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "booklib/book_error.h"
#include "booklib/buffer_pool.h"
#include "booklib/word_table.h"
#include "bookshelf/bookshelf_format.h"
#include "core/byte_order.h"
#include "core/stderr_report.h"
#include "booklib/code_pages.h"
#include "booklib/topic_location.h"
#include "platform/file_io.h"
#include "platform/file_search.h"
#include "platform/regular_file.h"

namespace {

constexpr int kLineLen = 256;
constexpr uint16_t kNoTopic = 0xFFFF;

}  // namespace

void SCixclose() {
    SC0S* cb = SC0;
    if (!cb->bksbuf) return;
    uint16_t next = SCxGETI(SCbufadr(cb->bksbuf) + cb->bksadnda + 2);
    SCpurgebuf(cb->bksbuf);
    cb->bksbuf = 0;
    for (uint32_t n = 0; next != 0 && next < SCg.nextfree && n < SCg.nextfree; ++n) {
        const uint16_t i = next;
        next = SCxGETI(SCbufadr(i) + 2);
        SCpurgebuf(i);
    }
}

namespace {

// Copies `src` into `dst` of `size` bytes, cut to fit, zero-terminated.
void copy_cut(char* dst, size_t size, const char* src) {
    if (!dst || size == 0) return;
    size_t n = std::strlen(src);
    if (n > size - 1) n = size - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Appends the entries of the addendum table as they are read.
class AddendumWriter {
   public:
    AddendumWriter(uint8_t* buffer, uint32_t offset)
        : base_(buffer), seg_(offset), off_(offset + 4) {}

    // Each text is stored up to its first zero byte: a zero inside one (a
    // name read from a hostile bookshelf may hold one) would otherwise end
    // it early and shift every entry after it in the segment.
    void add(const std::string& doc_text, const std::string& name_text,
             const std::string& file_text) {
        const std::string_view doc(doc_text.c_str()), name(name_text.c_str()),
            file(file_text.c_str());
        const size_t need = doc.size() + name.size() + file.size() + 3;
        if (need > SC_BLKSIZE - 4) SCerror(err::ShelfTooLarge);
        if (off_ + need > SC_BLKSIZE) {
            const uint16_t next = SCgetbuf(SC_CLS_HELD);
            finish(next);
            base_ = SCbufadr(next);
            seg_ = 0;
            off_ = 4;
            count_ = 0;
        }
        for (const std::string_view s : {doc, name, file}) {
            std::memcpy(base_ + off_, s.data(), s.size());
            base_[off_ + s.size()] = 0;
            off_ += static_cast<uint32_t>(s.size() + 1);
        }
        ++count_;
    }

    // Closes the current segment with its count and link.
    void finish(uint16_t next) {
        SCxPUTI(base_ + seg_, count_);
        SCxPUTI(base_ + seg_ + 2, next);
    }

   private:
    uint8_t* base_;
    uint32_t seg_;
    uint32_t off_;
    uint16_t count_ = 0;
};

}  // namespace

thread_local constinit std::FILE* SCbksfile = nullptr;

void SCerror_closeshelf() {
    if (SCbksfile) {
        std::FILE* f = SCbksfile;
        SCbksfile = nullptr;
        platform::file_close(f);
    }
}

SC0S* SCixopen(void* pool, int16_t kind, int32_t dispcdpg) {
    const SCroutine routine("SCixopen");
    if (!SCispool(pool)) SCerror(err::ShelfNotAPool);
    if (SC0) SCcheckpt(0);  // a file left active is checkpointed, not overwritten
    SCloadpool(pool);
    const uint16_t cbook = SCgetbuf(SC_CLS_CTL);
    SC0S* cb = new (SCbufadr(cbook)) SC0S{};
    cb->gslink = pool;
    cb->cbook = cbook;
    cb->basemap = SC_BASEMAP;
    cb->pagblks = 0;
    cb->bkshelf = kind;
    cb->dispcdpg = static_cast<uint16_t>(dispcdpg);
    cb->p.curtopic = cb->p0.curtopic = cb->p1.curtopic = kNoTopic;
    SC0 = cb;
    SCixvars();
    return cb;
}

void SCixvars() {
    const SCroutine routine("SCixvars");
    SCchmax = 0;
    SCtpmax = 0;
    SCcdpg(500, SC0->dispcdpg);
    // The object has no blocks: nothing of the book that was active before
    // stays addressable through the active-book globals.
    SCchcnt = 0;
    SCmsiz = 0;
    SC1 = SCPuhf = SCPuhfb = SCPspcls = SCPchunks = SCPtopics = nullptr;
    SCPwordshape = nullptr;
    SCPwordline = nullptr;
    SCwordslimit = 0;
    SCPprfxuhf = SC0->prfxuhf;
}

int32_t SC_xopen(void* pool, int32_t nfiles, const BookList& files, int32_t dispcdpg,
                 SC0S** token) {
    const SCoperation operation("SC_xopen");
    *token = nullptr;
    const int32_t entries =
        nfiles < static_cast<int32_t>(files.size()) ? nfiles : static_cast<int32_t>(files.size());
    // A list of a single entry names an index file, not a bookshelf.
    if (entries < 2) SCerror(err::ShelfOpen);
    const std::string name = platform::find_existing_case(files[0].file_name);
    // Only a regular file is read as the bookshelf: a directory, a pipe or
    // a device is a bookshelf that cannot be opened.
    std::FILE* file = platform::open_regular_file(name, "r");
    if (!file) {
        report_open_failure(name, errno);
        SCerror(err::ShelfOpen);
    }
    SCbksfile = file;  // closed by the error routine on any failure below

    SC0S* cb = SCixopen(pool, SC_KIND_BOOKSHELF, dispcdpg);
    const uint32_t books = static_cast<uint32_t>(entries - 2);
    const uint32_t masklen = books / 8 + 1;
    if (masklen + 4 > SC_BLKSIZE) SCerror(err::ShelfTooLarge);
    cb->bksbuf = SCgetbuf(SC_CLS_HELD);
    uint8_t* buffer = SCbufadr(cb->bksbuf);
    cb->bksmask = 0;
    buffer[cb->bksmask] |= 0x80;  // topic 0, the bookshelf itself
    cb->bksmskln = static_cast<uint16_t>(masklen);
    cb->bksadnda = static_cast<uint16_t>(cb->bksmask + cb->bksmskln);
    cb->bkstpmax = static_cast<uint16_t>(books);

    uint32_t made = 0, selected = 0;
    if (books > 0) {
        AddendumWriter table(buffer, cb->bksadnda);
        char line[kLineLen];
        for (uint32_t k = 0; k < books; ++k) {
            const char* sh = SCbksline(line, kLineLen, bks::kGroup, file);
            if (!sh) break;
            const std::string doc = sh;
            const char* bkname = SCbksline(line, kLineLen, bks::kBookName, file);
            const std::string book = bkname ? bkname : "";
            const char* flag = SCbksline(line, kLineLen, bks::kFlag, file);
            const std::string& path = files[2 + k].file_name;
            if (flag && flag[0] == 'I' && !path.empty()) {
                const uint32_t t = k + 1;
                buffer[cb->bksmask + t / 8] |= static_cast<uint8_t>(0x80 >> (t % 8));
                ++selected;
            }
            table.add(doc, book, path);
            ++made;
        }
        table.finish(0);
    }
    if (made != books) SCerror(err::ShelfFewerBooks);
    cb->bks_slct = static_cast<uint16_t>(selected);
    SCbksfile = nullptr;
    platform::file_close(file);
    SCloctopic(0);
    *token = cb;
    return 0;
}

uint32_t SCbksbufs(int32_t nfiles, const BookList& files) {
    const int32_t entries =
        nfiles < static_cast<int32_t>(files.size()) ? nfiles : static_cast<int32_t>(files.size());
    if (entries < 2) return 0;
    const uint32_t books = static_cast<uint32_t>(entries - 2);
    size_t file = 0;
    for (int32_t k = 2; k < entries; ++k) {
        file = std::max(file, std::strlen(files[static_cast<size_t>(k)].file_name.c_str()));
    }
    const size_t doc = kLineLen - 1 - std::strlen(bks::kGroup);
    const size_t name = kLineLen - 1 - std::strlen(bks::kBookName);
    const size_t entry = doc + 1 + name + 1 + file + 1;
    const uint32_t masklen = books / 8 + 1;
    // A table that cannot be built (the open refuses it) needs no more than
    // one buffer per book.
    if (entry > SC_BLKSIZE - 4 || masklen + 4 > SC_BLKSIZE) return 1 + books;
    const uint32_t first = static_cast<uint32_t>((SC_BLKSIZE - masklen - 4) / entry);
    const uint32_t more = static_cast<uint32_t>((SC_BLKSIZE - 4) / entry);
    const uint32_t rest = books > first ? books - first : 0;
    return 1 + (rest + more - 1) / more;
}

int32_t SCselected(int32_t topic) {
    const SC0S* cb = SC0;
    if (cb->bkshelf == SC_KIND_BOOK) return 1;
    if (topic < 0 || topic > cb->bkstpmax || !cb->bksbuf) return 0;
    const uint8_t* mask = SCbufadr(cb->bksbuf) + cb->bksmask;
    return (mask[topic / 8] & (0x80 >> (topic % 8))) ? 1 : 0;
}

int32_t SC_selected(int32_t topic) {
    const SCoperation operation("SC_selected");
    SCcheckZ();
    return SCselected(topic);
}

int32_t SCgetadid(char* docnum, char* bookname, char* filename, size_t docsize, size_t namesize,
                  size_t filesize) {
    const SC0S* cb = SC0;
    if (cb->bkshelf != SC_KIND_BOOKSHELF || !cb->bksbuf) return 1;
    const uint32_t topic = cb->p.curtopic;
    if (topic == 0 || topic > cb->bkstpmax) return 1;
    const uint8_t* seg = SCbufadr(cb->bksbuf) + cb->bksadnda;
    const uint8_t* end = SCbufadr(cb->bksbuf) + SC_BLKSIZE;
    uint32_t s = 1;  // topic of the segment's first entry
    for (uint32_t hops = 0;; ++hops) {
        const uint16_t count = SCxGETI(seg);
        if (topic < s + count) break;
        s += count;
        const uint16_t next = SCxGETI(seg + 2);
        if (next == 0 || next >= SCg.nextfree || hops >= SCg.nextfree) return 1;
        seg = SCbufadr(next);
        end = seg + SC_BLKSIZE;
    }
    const char* e = reinterpret_cast<const char*>(seg + 4);
    const char* stop = reinterpret_cast<const char*>(end);
    const char* texts[3] = {};
    for (uint32_t k = 0; k <= 3 * (topic - s) + 2; ++k) {
        const void* zero = std::memchr(e, 0, static_cast<size_t>(stop - e));
        if (!zero) return 1;
        if (k >= 3 * (topic - s)) texts[k - 3 * (topic - s)] = e;
        e = static_cast<const char*>(zero) + 1;
    }
    copy_cut(docnum, docsize, texts[0]);
    copy_cut(bookname, namesize, texts[1]);
    copy_cut(filename, filesize, texts[2]);
    return 0;
}

const char* SCbksline(char* line, int buflen, const char* key, std::FILE* file) {
    if (buflen < 2) return nullptr;
    const size_t klen = std::strlen(key);
    // A last line without a line end is examined like any other.
    while (platform::file_gets(line, buflen, file)) {
        if (std::strncmp(line, key, klen) != 0) continue;
        size_t n = std::strlen(line);
        while (n > klen && (line[n - 1] == ' ' || line[n - 1] == '\n' || line[n - 1] == '\r'))
            line[--n] = '\0';
        return line + klen;
    }
    // A read that failed is no end of the bookshelf: a record missed there
    // would make a book seem absent.
    if (platform::file_error(file)) {
        report_stream_failure(file, errno);
        SCerror(err::ShelfOpen);
    }
    return nullptr;
}

void strip(const char* source, char* dest, char what, char pad) {
    size_t b = 0, e = std::strlen(source);
    const bool left = what == 'L' || what == 'l' || what == 'B' || what == 'b';
    const bool right = what == 'T' || what == 't' || what == 'B' || what == 'b';
    if (left) {
        while (b < e && source[b] == pad) ++b;
    }
    if (right) {
        while (e > b && source[e - 1] == pad) --e;
    }
    std::memmove(dest, source + b, e - b);
    dest[e - b] = '\0';
}
