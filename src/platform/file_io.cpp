// The file operations of a run, and the plan
// by which a test makes one of them fail (file_io.h, file_faults.h).
//
// Without a plan every function is the standard library's own after one
// test of a flag.  With a plan the layer keeps, for every stream opened
// through it, its name and what a failure would have done to it: the
// stream's error indicator as the failure left it, the characters left of
// the buffer that character reads are served from, and the bytes written
// since the last flush (lost when the close fails).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_io.h"

namespace platform {

namespace faults {

namespace {

// The buffer size of a stream as the system sees its reads and writes.
constexpr size_t kStreamBuffer = 4096;

struct Stream {
    std::string name;
    bool writes = false;
    bool buffered = true;
    bool failed = false;     // error indicator set by a failed operation
    size_t fill_left = 0;    // characters left before the next buffer refill
    uint64_t unflushed = 0;  // bytes written since the last flush
};

struct State {
    bool active = false;
    Plan plan;
    uint64_t count = 0;
    uint64_t failed = 0;
    std::vector<Operation> trace;
    std::unordered_map<std::FILE*, Stream> streams;
};

State& state() {
    static State s;
    return s;
}

// The name of every stream open through this layer, plan or no plan: a
// failure found far from the open (a write deep inside a phase) can still
// say which file it was.
// Several threads open files at once (the build reads books ahead on
// threads of its own), so the names are kept under a lock; opens and closes
// are few beside the reads and writes.
std::mutex& open_names_lock() {
    static std::mutex lock;
    return lock;
}

std::unordered_map<std::FILE*, std::string>& open_names() {
    static std::unordered_map<std::FILE*, std::string> names;
    return names;
}

void name_stream(std::FILE* file, const std::string& name) {
    const std::lock_guard<std::mutex> hold(open_names_lock());
    open_names()[file] = name;
}

void forget_stream(std::FILE* file) {
    const std::lock_guard<std::mutex> hold(open_names_lock());
    open_names().erase(file);
}

std::string named_stream(std::FILE* file) {
    const std::lock_guard<std::mutex> hold(open_names_lock());
    const auto& names = open_names();
    const auto it = names.find(file);
    return it == names.end() ? std::string() : it->second;
}

// The stream's record while a plan runs, or nullptr.
Stream* stream_of(std::FILE* file) {
    State& s = state();
    if (!s.active) return nullptr;
    return &s.streams[file];  // a stream opened before the plan gets a record now
}

}  // namespace

const char* op_name(Op op) {
    switch (op) {
    case Op::open: return "open";
    case Op::create: return "create";
    case Op::read: return "read";
    case Op::write: return "write";
    case Op::seek: return "seek";
    case Op::tell: return "tell";
    case Op::flush: return "flush";
    case Op::close: return "close";
    case Op::rename: return "rename";
    case Op::remove: return "remove";
    case Op::search: return "search";
    }
    return "?";
}

void start(const Plan& plan) {
    State& s = state();
    s = State{};
    s.active = true;
    s.plan = plan;
}

void stop() {
    state() = State{};
}

bool active() {
    return state().active;
}

uint64_t operations() {
    return state().count;
}

const std::vector<Operation>& trace() {
    return state().trace;
}

uint64_t failures() {
    return state().failed;
}

bool fails(Op op, const std::string& name) {
    State& s = state();
    if (!s.active) return false;
    ++s.count;
    s.trace.push_back(Operation{op, name});
    const uint64_t at = s.plan.fail_at;
    if (at == 0 || s.count < at || (s.count > at && !s.plan.persistent)) return false;
    ++s.failed;
    errno = s.plan.error;
    return true;
}

bool short_transfers() {
    return state().plan.short_transfer;
}

void note_stream(std::FILE* file, const std::string& name, bool writes) {
    name_stream(file, name);
    if (Stream* st = stream_of(file)) {
        *st = Stream{};
        st->name = name;
        st->writes = writes;
    }
}

std::string name_of(std::FILE* file) {
    const State& s = state();
    const auto it = s.streams.find(file);
    return it == s.streams.end() ? std::string() : it->second.name;
}

namespace {

// What a failed close does to a stream that was written: the bytes still in
// its buffer never reach the file.
void lose_unflushed(const Stream& st) {
    if (!st.writes || st.unflushed == 0 || st.name.empty()) return;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(st.name, ec);
    if (ec) return;
    const uintmax_t lost = std::min<uintmax_t>({size, st.unflushed, kStreamBuffer});
    std::filesystem::resize_file(st.name, size - lost, ec);
}

}  // namespace

}  // namespace faults

using faults::Op;

std::FILE* file_open(const std::string& name, const char* mode) {
    const bool creates = mode[0] == 'w' || mode[0] == 'a';
    if (faults::fails(creates ? Op::create : Op::open, name)) return nullptr;
    std::FILE* file = std::fopen(name.c_str(), mode);
    if (file) faults::note_stream(file, name, creates || std::strchr(mode, '+'));
    return file;
}

size_t file_read(void* buffer, size_t size, size_t count, std::FILE* file) {
    if (faults::Stream* st = faults::stream_of(file)) {
        st->fill_left = 0;
        if (faults::fails(Op::read, st->name)) {
            const int error = errno;
            st->failed = true;
            size_t moved = 0;
            if (faults::short_transfers() && size != 0) {
                moved = std::fread(buffer, 1, size * count / 2, file) / size;
            }
            errno = error;
            return moved;
        }
    }
    return std::fread(buffer, size, count, file);
}

size_t file_write(const void* data, size_t size, size_t count, std::FILE* file) {
    faults::Stream* st = faults::stream_of(file);
    if (st) {
        st->fill_left = 0;
        if (faults::fails(Op::write, st->name)) {
            const int error = errno;
            st->failed = true;
            size_t moved = 0;
            if (faults::short_transfers() && size != 0) {
                moved = std::fwrite(data, 1, size * count / 2, file) / size;
            }
            errno = error;
            return moved;
        }
    }
    const size_t moved = std::fwrite(data, size, count, file);
    if (st && st->buffered) st->unflushed += moved * size;
    return moved;
}

int file_getc(std::FILE* file) {
    if (faults::Stream* st = faults::stream_of(file)) {
        if (st->fill_left == 0) {
            if (faults::fails(Op::read, st->name)) {
                st->failed = true;
                return EOF;
            }
            st->fill_left = faults::kStreamBuffer;
        }
        --st->fill_left;
    }
    return std::getc(file);
}

char* file_gets(char* buffer, int size, std::FILE* file) {
    faults::Stream* st = faults::stream_of(file);
    if (st && st->fill_left == 0) {
        if (faults::fails(Op::read, st->name)) {
            st->failed = true;
            return nullptr;
        }
        st->fill_left = faults::kStreamBuffer;
    }
    char* line = std::fgets(buffer, size, file);
    if (st && line) {
        const size_t n = std::strlen(line);
        st->fill_left = n >= st->fill_left ? 0 : st->fill_left - n;
    }
    return line;
}

int file_seek(std::FILE* file, long offset, int origin) {
    faults::Stream* st = faults::stream_of(file);
    if (st) {
        if (faults::fails(Op::seek, st->name)) return -1;
        st->fill_left = 0;
    }
    const int rc = std::fseek(file, offset, origin);
    if (st && rc == 0) st->unflushed = 0;  // a seek writes the buffer out first
    return rc;
}

long file_tell(std::FILE* file) {
    if (faults::Stream* st = faults::stream_of(file)) {
        if (faults::fails(Op::tell, st->name)) return -1L;
    }
    return std::ftell(file);
}

int file_flush(std::FILE* file) {
    faults::Stream* st = faults::stream_of(file);
    if (st && faults::fails(Op::flush, st->name)) {
        st->failed = true;
        return EOF;
    }
    const int rc = std::fflush(file);
    if (st && rc == 0) st->unflushed = 0;
    return rc;
}

int file_close(std::FILE* file) {
    faults::forget_stream(file);
    faults::State& s = faults::state();
    if (s.active) {
        faults::Stream st;
        if (const auto it = s.streams.find(file); it != s.streams.end()) {
            st = std::move(it->second);
            s.streams.erase(it);
        }
        if (faults::fails(Op::close, st.name)) {
            const int error = errno;
            std::fclose(file);
            faults::lose_unflushed(st);
            errno = error;
            return EOF;
        }
    }
    return std::fclose(file);
}

void FileCloser::operator()(std::FILE* file) const {
    if (file) file_close(file);
}

std::string stream_name(std::FILE* file) {
    return faults::named_stream(file);
}

void set_stream_name(std::FILE* file, const std::string& name) {
    faults::name_stream(file, name);
}

bool file_error(std::FILE* file) {
    const faults::State& s = faults::state();
    if (s.active) {
        const auto it = s.streams.find(file);
        if (it != s.streams.end() && it->second.failed) return true;
    }
    return std::ferror(file) != 0;
}

bool file_eof(std::FILE* file) {
    return std::feof(file) != 0;
}

void file_clear_error(std::FILE* file) {
    if (faults::Stream* st = faults::stream_of(file)) st->failed = false;
    std::clearerr(file);
}

void file_unbuffered(std::FILE* file) {
    if (faults::Stream* st = faults::stream_of(file)) st->buffered = false;
    std::setvbuf(file, nullptr, _IONBF, 0);
}

int file_rename(const std::string& from, const std::string& to) {
    if (faults::fails(Op::rename, from)) return -1;
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int file_remove(const std::string& name) {
    if (faults::fails(Op::remove, name)) return -1;
    return std::remove(name.c_str()) == 0 ? 0 : -1;
}

bool name_is_free(const std::string& name) {
    if (faults::fails(Op::search, name)) return false;
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(name, ec);
    return st.type() == std::filesystem::file_type::not_found;
}

}  // namespace platform
