#include "dbf/memo.h"

#include "dbf/dbffile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "rt/error.h"

namespace ctb::dbf {

namespace {
// The allocation lock: this program's bytes (kMemoAlloc, 2 bytes), then the
// byte other FoxPro-compatible engines take (kMemoAllocForeign), always in
// this order, so that blocks are taken by one program at a time.  A process
// playing the other engine in the tests takes that byte alone.
class AllocLock {
public:
    // Waits as the engine waits (lockOrAsk); `quick`: tried once, held()
    // tells whether it was had.
    AllocLock(int fd, const std::string& path, bool quick) {
        const locks::Waiting busy = locks::memoBusy(path);
        const auto take = [&](off_t at, off_t len) {
            if (!quick) {
                locks::lockOrAsk(fd, at, len, locks::Kind::Write, busy);
                return true;
            }
            return locks::tryLock(fd, at, len, locks::Kind::Write);
        };
        if (!foreignEngineForTests()) {
            if (!take(locks::kMemoAlloc, 2)) return;
            own_ = locks::Guard(fd, locks::kMemoAlloc, 2);
        }
        if (!take(locks::kMemoAllocForeign, 1)) {   // (a throw releases ours)
            own_.release();
            return;
        }
        foreign_ = locks::Guard(fd, locks::kMemoAllocForeign, 1);
    }
    bool held() const { return foreign_.held(); }

private:
    locks::Guard own_, foreign_;   // released in reverse order
};
}  // namespace


namespace {

constexpr uint32_t kNewHeader = 1024;
constexpr uint32_t kNewBlock = 64;
constexpr uint64_t kMaxMemo = 64u << 20;
constexpr uint64_t kHeaderBytes = 512;   // longest memo accepted when reading

uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

bool readAll(int fd, void* buf, size_t len, off_t at) {
    auto* p = static_cast<uint8_t*>(buf);
    while (len > 0) {
        ssize_t n = pread(fd, p, len, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        len -= size_t(n);
        at += n;
    }
    return true;
}


}  // namespace

std::unique_ptr<MemoFile> MemoFile::open(const std::string& path, MemoKind kind, bool writable, bool network,
                                         bool owned) {
    if (kind == MemoKind::Dbt) writable = false;
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        throw OpenRefused("Impossibile aprire il file memo " + path + ": " + osErrorText(e), e);
    }
    std::unique_ptr<MemoFile> m(new MemoFile);
    m->path_ = path;
    m->fd_ = fd;
    if (owned && !network) {
        if (!writable || !dropClientCache(path, fd))
            throw DbfError("Impossibile aggiornare la cache del file memo " + path, path);
        m->owned_ = true;
    }
    if (network) {
        m->net_ = true;
        const std::string incoherent = m->reader_.open(path, fd);
        if (!incoherent.empty()) throw DbfError(incoherent, path);
    }
    m->writable_ = writable;
    m->kind_ = kind;
    uint8_t h[32] = {};
    if (!m->readAt(h, sizeof h, 0)) m->damaged("intestazione troppo corta");
    if (kind == MemoKind::Fpt) {
        m->blockSize_ = uint32_t(h[6]) << 8 | h[7];
        if (m->blockSize_ == 0) m->damaged("dimensione dei blocchi nulla");
    } else {
        m->dbt4_ = h[16] != 0;
        uint32_t bs = uint32_t(h[20]) | uint32_t(h[21]) << 8;
        m->blockSize_ = (m->dbt4_ && bs != 0) ? bs : 512;
    }
    return m;
}

void MemoFile::create(const std::string& path) {
    std::vector<uint8_t> h(kNewHeader, 0);
    putBe32(h.data(), kNewHeader / kNewBlock);
    h[6] = 0;
    h[7] = kNewBlock;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        throw DbfError("Impossibile creare il file memo " + path + ": " + osErrorText(errno), path);
    try {
        writeAll(fd, h.data(), h.size(), 0, path, "sul file memo");
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

MemoFile::~MemoFile() {
    unmapRun();
    if (owned_) writeBack(fd_);
    if (fd_ >= 0) ::close(fd_);
}

void MemoFile::unmapRun() noexcept {
    if (runMap_) {
        munmap(runMap_, runMapLen_);
        unmappedForWriting();
    }
    runMap_ = nullptr;
    runMapLen_ = 0;
}

// Blocks [from, end) made part of the file and mapped; false (texts then written one by one)
// when the file cannot be made longer or mapped.
bool MemoFile::mapRun(uint32_t from, uint32_t end) {
    unmapRun();
    const uint64_t first = uint64_t(from) * blockSize_ & ~uint64_t(4095);
    const uint64_t last = uint64_t(end) * blockSize_;
    noteWrite();
    if (last > fileSize() && ftruncate(fd_, off_t(last)) != 0) return false;
    void* m = mmap(nullptr, size_t(last - first), PROT_READ | PROT_WRITE, MAP_SHARED, fd_, off_t(first));
    if (m == MAP_FAILED) return false;
    runMap_ = static_cast<uint8_t*>(m);
    mappedForWriting();
    runMapLen_ = size_t(last - first);
    runMapOff_ = first;
#ifdef MADV_POPULATE_WRITE
    // One call, not a fault per page; refused (a full disk), the texts are written one by one
    // and the write tells the error (a store into the mapping would kill the process).
    if (madvise(m, runMapLen_, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
        unmapRun();
        return false;
    }
#endif
    return true;
}

void MemoFile::damaged(const std::string& why) const {
    throw DbfError("File memo " + path_ + " danneggiato: " + why, path_);
}

bool MemoFile::readAt(void* buf, size_t len, uint64_t at) const {
    if (!net_) return readAll(fd_, buf, len, off_t(at));
    return reader_.read(buf, len, off_t(at)) == ssize_t(len);
}

uint64_t MemoFile::fileSize() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0) return 0;
    return uint64_t(st.st_size);
}

uint64_t MemoFile::blockAt(uint32_t block) const {
    const uint64_t at = uint64_t(block) * blockSize_;
    // The first 512 bytes hold the file's header (a DBT's block 0): a pointer
    // into them is damage, never an empty text or a place to write.
    if (at < kHeaderBytes) damaged("puntatore al blocco " + std::to_string(block) + " dentro l'intestazione");
    return at;
}

std::string MemoFile::read(uint32_t block) {
    if (block == 0) return {};
    reader_.refresh();   // a text another station wrote since the client cached the file
    uint64_t at = blockAt(block);
    uint64_t size = fileSize();
    if (at >= size) damaged("puntatore al blocco " + std::to_string(block) + " oltre la fine del file");
    if (kind_ == MemoKind::Fpt || dbt4_) {
        uint8_t h[8];
        if (!readAt(h, 8, at))
            damaged("blocco " + std::to_string(block) + " troncato");
        uint64_t len;
        uint64_t start = at + 8;
        if (kind_ == MemoKind::Fpt) {
            len = be32(h + 4);
        } else {
            uint32_t l = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
            len = l >= 8 ? l - 8 : 0;
        }
        if (len > kMaxMemo || start + len > size)
            damaged("lunghezza del memo al blocco " + std::to_string(block) + " oltre la fine del file");
        std::string s(size_t(len), '\0');
        if (len && !readAt(s.data(), size_t(len), start))
            damaged("blocco " + std::to_string(block) + " troncato");
        return s;
    }
    // dBase III: the text runs to the first 0x1A.
    std::string s;
    std::vector<char> buf(blockSize_);
    uint64_t pos = at;
    while (pos < size && s.size() < kMaxMemo) {
        size_t want = size_t(std::min<uint64_t>(buf.size(), size - pos));
        if (!readAt(buf.data(), want, pos)) break;
        const void* eof = std::memchr(buf.data(), 0x1A, want);
        if (eof) {
            s.append(buf.data(), static_cast<const char*>(eof) - buf.data());
            return s;
        }
        s.append(buf.data(), want);
        pos += want;
    }
    return s;
}

uint32_t MemoFile::write(std::string_view text, uint32_t oldBlock, bool shared) {
    if (!writable_)
        throw DbfError("Il file memo " + path_ + " non puo' essere scritto", path_);
    if (text.empty()) return 0;
    const uint64_t need = (8 + text.size() + blockSize_ - 1) / blockSize_;
    std::vector<uint8_t> buf(size_t(need * blockSize_), 0);
    putBe32(buf.data(), 1);
    putBe32(buf.data() + 4, uint32_t(text.size()));
    std::memcpy(buf.data() + 8, text.data(), text.size());
    if (oldBlock != 0) {
        uint8_t h[8];
        uint64_t at = blockAt(oldBlock);
        if (at < fileSize() && readAt(h, 8, at)) {
            uint64_t had = (8 + uint64_t(be32(h + 4)) + blockSize_ - 1) / blockSize_;
            if (need <= had && at + 8 + be32(h + 4) <= fileSize()) {
                writeAll(fd_, buf.data(), size_t(8 + text.size()), off_t(at), path_, "sul file memo");
                return oldBlock;
            }
        }
    }
    if (reserving_ && run_.end - run_.next >= need) {
        const uint32_t at = run_.next;
        const uint64_t off = uint64_t(at) * blockSize_;
        if (runMap_ && off >= runMapOff_ && off + buf.size() <= runMapOff_ + runMapLen_)
            std::memcpy(runMap_ + (off - runMapOff_), buf.data(), buf.size());
        else
            writeAll(fd_, buf.data(), buf.size(), off_t(off), path_, "sul file memo");
        run_.next = uint32_t(at + need);
        return at;
    }
    // A run ahead grows from 16 KB to 1 MB as a batch goes on.
    uint64_t extra = 0;
    if (reserving_) {
        runBlocks_ = std::min<uint32_t>(std::max<uint32_t>(runBlocks_ * 2, (16u << 10) / blockSize_),
                                        std::max<uint32_t>(1, (1u << 20) / blockSize_));
        extra = runBlocks_;
    }
    std::optional<AllocLock> guard;
    if (shared) guard.emplace(fd_, path_, false);
    reader_.refresh();   // the header and size as the server holds them
    uint8_t h[4];
    if (!readAt(h, 4, 0)) damaged("intestazione troppo corta");
    uint32_t next = be32(h);
    uint64_t minNext = (fileSize() + blockSize_ - 1) / blockSize_;
    if (next < 1) damaged("primo blocco libero non valido");
    if (next < minNext) next = uint32_t(minNext);   // never overwrite what lies past it
    if (uint64_t(next) + need + extra > 0xFFFFFFFFull / blockSize_) {
        extra = 0;
        if (uint64_t(next) + need > 0xFFFFFFFFull / blockSize_)
            throw DbfError("Il file memo " + path_ + " ha raggiunto la dimensione massima", path_);
    }
    const uint64_t off = uint64_t(next) * blockSize_;
    if (reserving_ && mapRuns_ && extra && mapRun(next, uint32_t(next + need + extra)))
        std::memcpy(runMap_ + (off - runMapOff_), buf.data(), buf.size());
    else
        writeAll(fd_, buf.data(), buf.size(), off_t(off), path_, "sul file memo");
    uint8_t nh[4];
    putBe32(nh, uint32_t(next + need + extra));
    writeAll(fd_, nh, 4, 0, path_, "sul file memo");
    if (reserving_) run_ = {uint32_t(next + need), uint32_t(next + need + extra)};
    return next;
}

void MemoFile::setReserving(bool on, bool shared, bool mapped) {
    if (on == reserving_ || !writable_) return;
    reserving_ = on;
    if (on) {
        runBlocks_ = 0;
        mapRuns_ = mapped;
        return;
    }
    unmapRun();
    const Run run = run_;
    run_ = {};
    if (run.next == run.end) return;
    std::optional<AllocLock> guard;
    if (shared) {
        // Giving back is only a saving: when the lock is not had at once the run stays taken.
        guard.emplace(fd_, path_, true);
        if (!guard->held()) return;
    }
    reader_.refresh();   // the header and size as the server holds them
    uint8_t h[4];
    if (!readAt(h, 4, 0) || be32(h) != run.end) return;   // others took blocks after it
    uint8_t nh[4];
    putBe32(nh, run.next);
    writeAll(fd_, nh, 4, 0, path_, "sul file memo");
    // A mapped run made the file longer: it ends again where the last text ends.
    const uint64_t end = uint64_t(run.next) * blockSize_;
    noteWrite();
    if (fileSize() > end && ftruncate(fd_, off_t(end)) != 0) {
        // only space: the next run starts past it
    }
}

}  // namespace ctb::dbf
