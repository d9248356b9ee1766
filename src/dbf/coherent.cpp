#include "dbf/coherent.h"

#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "dbf/locks.h"
#include "dbf/netfs.h"

namespace ctb::dbf {

namespace {

constexpr size_t kAlign = 4096;
// Where the hole is punched: beyond every file the engine writes (tables
// stop below 2 GB, index and memo files far below this) and below the
// largest file size of the servers' file systems.
constexpr off_t kPunchAt = off_t(1) << 40;

struct Aligned {
    void operator()(void* p) const { std::free(p); }
};

// One bounce buffer per thread, grown as needed.
uint8_t* bounce(size_t len) {
    thread_local std::unique_ptr<void, Aligned> buf;
    thread_local size_t have = 0;
    if (len > have) {
        void* p = nullptr;
        if (posix_memalign(&p, kAlign, len) != 0) return nullptr;
        buf.reset(p);
        have = len;
    }
    return static_cast<uint8_t*>(buf.get());
}

// How long blocks are kept when no lock or write of this process made
// them older: reads under no lock see the other stations' writes this late
// at most (the client's own caches keep about a second).
constexpr auto kKeepBlocks = std::chrono::milliseconds(200);
// Blocks kept per file at most (then the file's blocks are dropped).
constexpr size_t kMaxBlocks = 256;

std::atomic<uint64_t> gWrites{0};

bool punch(int fd) {
    for (;;) {
        if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, kPunchAt, 1) == 0) return true;
        if (errno != EINTR) return false;
    }
}

std::string mountOf(const std::string& path, std::string& type) {
    std::string folder = path.substr(0, path.find_last_of('/'));
    if (folder.empty()) folder = ".";
    char real[4096];
    if (realpath(folder.c_str(), real)) folder = real;
    FILE* f = std::fopen("/proc/self/mounts", "r");
    std::string best;
    if (!f) return best;
    char dev[1024], mnt[1024], fstype[256];
    while (std::fscanf(f, "%1023s %1023s %255s %*[^\n]", dev, mnt, fstype) == 3) {
        const std::string m = mnt;
        if (folder.compare(0, m.size(), m) != 0) continue;
        if (m.size() > 1 && folder.size() > m.size() && folder[m.size()] != '/') continue;
        if (m.size() >= best.size()) {
            best = m;
            type = fstype;
        }
    }
    std::fclose(f);
    return best;
}

std::string problem(const std::string& path, const char* why) {
    std::string type;
    const std::string mnt = mountOf(path, type);
    return "La cartella dei dati " + path.substr(0, path.find_last_of('/')) + " e' sul montaggio " +
           (mnt.empty() ? "?" : mnt) + " (" + (type.empty() ? "?" : type) +
           ") che non garantisce letture aggiornate fra le postazioni (" + why +
           "): i dati letti potrebbero non essere quelli scritti dalle altre postazioni";
}

}  // namespace

void noteWrite() { gWrites.fetch_add(1, std::memory_order_relaxed); }

CoherentReader::~CoherentReader() { close(); }

bool CoherentReader::cacheValid() const {
    const uint64_t g = locks::generation(), w = gWrites.load(std::memory_order_relaxed);
    const auto now = std::chrono::steady_clock::now();
    if (g == cacheGeneration_ && w == cacheWrites_ && now - cacheSince_ < kKeepBlocks && blocks_.size() < kMaxBlocks)
        return true;
    blocks_.clear();
    cacheGeneration_ = g;
    cacheWrites_ = w;
    cacheSince_ = now;
    return false;
}

void CoherentReader::close() {
    blocks_.clear();
    if (direct_ >= 0) ::close(direct_);
    if (punchFd_ >= 0 && punchFd_ != fd_) ::close(punchFd_);
    direct_ = punchFd_ = -1;
    fd_ = -1;
}

std::string CoherentReader::open(const std::string& path, int fd) {
    close();
    fd_ = fd;
    const std::string type = networkFileSystem(path);
    if (type.empty()) return {};   // one page cache for every process
    direct_ = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (direct_ < 0) return problem(path, "lettura diretta rifiutata");
    if (type.rfind("fuse", 0) == 0) {
        punchFd_ = fd;
        bool ok = punch(punchFd_);
        if (!ok && errno == EBADF) {
            // Opened for reading only: the hole is punched through a descriptor of its own.
            punchFd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            if (punchFd_ < 0) {
                close();
                fd_ = fd;
                return problem(path, "file in sola lettura");
            }
            ok = punch(punchFd_);
        }
        if (!ok) {
            const int e = errno;
            close();
            fd_ = fd;
            return problem(path, std::strerror(e));
        }
    }
    return {};
}

ssize_t CoherentReader::read(void* buf, size_t len, off_t at) const {
    const int fd = direct_ >= 0 ? direct_ : fd_;
    auto* out = static_cast<uint8_t*>(buf);
    // Whole aligned blocks: from those kept when every one is there, else
    // read together into the bounce buffer (and kept).
    const off_t first = at / off_t(kAlign) * off_t(kAlign);
    const size_t span = (size_t(at - first) + len + kAlign - 1) / kAlign * kAlign;
    const size_t skip = size_t(at - first);
    if (cacheValid()) {
        size_t done = 0;
        bool all = true;
        for (size_t b = 0; b < span / kAlign && done < len; ++b) {
            auto it = blocks_.find(uint64_t(first) / kAlign + b);
            if (it == blocks_.end()) {
                all = false;
                break;
            }
            const size_t from = b == 0 ? skip : 0;
            if (it->second.len <= from) break;   // the file ends before
            const size_t n = std::min(len - done, size_t(it->second.len) - from);
            std::memcpy(out + done, it->second.bytes.get() + from, n);
            done += n;
            if (it->second.len < kAlign) break;
        }
        if (all) return ssize_t(done);
    }
    uint8_t* b = bounce(span);
    if (!b) {
        errno = ENOMEM;
        return -1;
    }
    size_t got = 0;
    while (got < span) {
        const ssize_t n = pread(fd, b + got, span - got, first + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);   // a short read is not the end: the rest is asked for (a FUSE client may cut a read)
    }
    for (size_t k = 0; k * kAlign < got || (k == 0 && got == 0); ++k) {
        Block& blk = blocks_[uint64_t(first) / kAlign + k];
        blk.len = uint32_t(std::min(kAlign, got - k * kAlign));
        if (!blk.bytes) blk.bytes = std::make_unique<uint8_t[]>(kAlign);
        std::memcpy(blk.bytes.get(), b + k * kAlign, blk.len);
    }
    if (got <= skip) return 0;
    const size_t n = std::min(len, got - skip);
    std::memcpy(out, b + skip, n);
    return ssize_t(n);
}

void CoherentReader::refresh() const {
    if (punchFd_ < 0) return;
    // Once per lock granted: fetched since the last one, the file is as the server holds it.
    const uint64_t g = locks::generation();
    if (g == refreshedAt_) return;
    blocks_.clear();
    if (punch(punchFd_)) refreshedAt_ = g;
}

off_t CoherentReader::size() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}

}  // namespace ctb::dbf
