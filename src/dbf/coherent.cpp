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
#include <system_error>
#include <thread>
#include <vector>

#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "rt/error.h"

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

// Pieces a view reads a table's records in, and the bytes of every piece
// of a view kept at most (past it the pieces are read again as needed; the
// headers and the whole indexes stay).
constexpr size_t kViewPiece = 256 * 1024;
constexpr size_t kViewBound = 256u * 1024 * 1024;
// The largest read of a view: a whole index is read in reads of this size,
// and a pass that goes on through a table's pieces in order reads the next
// ones together, growing from one piece to this many bytes.  A FUSE client
// splits a large direct read into requests that go to the server together
// (on the loopback volume 45 MB in 4 MB reads took a third of the time of
// 256 KB reads), so one read of 4 MB costs little more than one of 256 KB.
constexpr size_t kViewLargeRead = 4 * 1024 * 1024;
constexpr size_t kViewRunPieces = kViewLargeRead / kViewPiece;
// A view by pages reads a table or index block by block where the pass
// skips about it (one account's rows spread over the whole table, the
// pages of a few keys): a piece read for each would fetch the file whole.
// Once this many of its block reads in a row went on from where the one
// before ended, the pass goes through the file in order: it reads pieces.
constexpr size_t kViewBlockRun = 4;
// Reads a prefetch keeps in flight at most.
constexpr size_t kPrefetchReads = 8;

// Reads `len` bytes at `at` (fewer at the end of the file); -1 and errno on
// failure.  A short read is not always the end: the rest is asked for (a
// FUSE client may cut a read, always at a whole block).  One that stops
// inside a block stopped at the end of the file: asking again would only
// cost a round trip to the server.
ssize_t readFull(int fd, uint8_t* b, size_t len, off_t at) {
    size_t got = 0;
    while (got < len) {
        const ssize_t n = pread(fd, b + got, len - got, at + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += size_t(n);
        if (got < len && (uint64_t(at) + got) % kAlign != 0) break;
    }
    return ssize_t(got);
}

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

namespace {
// What writtenSince needs: the last write that named no file, the last write
// of each file name, the mappings for writing alive.
std::atomic<uint64_t> gUnnamedWrite{0};
std::atomic<int> gWritableMaps{0};
std::mutex gNamedMutex;
std::unordered_map<std::string, uint64_t>& namedWrites() {
    // Never destroyed: tables still open at exit close after it.
    static auto* m = new std::unordered_map<std::string, uint64_t>;
    return *m;
}
std::string fileName(const std::string& path) {
    std::string n = path.substr(path.find_last_of('/') + 1);
    for (char& c : n)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return n;
}
}  // namespace

void noteWrite() { gUnnamedWrite.store(gWrites.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

namespace {
void noteNamed(const std::string& path) {
    const uint64_t w = gWrites.fetch_add(1, std::memory_order_relaxed) + 1;
    std::string name = fileName(path);
    std::lock_guard<std::mutex> g(gNamedMutex);
    uint64_t& at = namedWrites()[std::move(name)];
    at = std::max(at, w);
}
}  // namespace

void noteWrite(const std::string& path) {
    noteNamed(path);
    CoherentReader::changed(path);
}

void noteWrite(int fd, const std::string& path, const void* data, size_t len, off_t at) {
    noteNamed(path);
    CoherentReader::wrote(fd, path, data, len, at);
}

namespace {
// The readers open in this process, for its own writes.
std::mutex gReadersMutex;
std::unordered_multimap<std::string, const CoherentReader*>& openReaders() {
    // Never destroyed: tables still open at exit close after it.
    static auto* m = new std::unordered_multimap<std::string, const CoherentReader*>;
    return *m;
}
}  // namespace

void CoherentReader::wrote(int fd, const std::string& path, const void* data, size_t len, off_t at) {
    const std::string name = fileName(path);
    std::lock_guard<std::mutex> g(gReadersMutex);
    auto [from, to] = openReaders().equal_range(name);
    for (auto it = from; it != to; ++it) {
        const CoherentReader* r = it->second;
        if (r->fd_ == fd && !r->blocks_.empty())
            r->patch(static_cast<const uint8_t*>(data), len, at);
        else
            r->blocks_.clear();
    }
}

void CoherentReader::enlist() {
    name_ = fileName(path_);
    std::lock_guard<std::mutex> g(gReadersMutex);
    openReaders().emplace(name_, this);
}

void CoherentReader::changed(const std::string& path) {
    const std::string name = fileName(path);
    std::lock_guard<std::mutex> g(gReadersMutex);
    auto [from, to] = openReaders().equal_range(name);
    for (auto it = from; it != to; ++it) it->second->blocks_.clear();
}

// The bytes written put into the blocks kept; a block the write leaves
// unknown bytes in (the write starts past its end, the file's end inside
// it) is read again.
void CoherentReader::patch(const uint8_t* data, size_t len, off_t at) const {
    const uint64_t first = uint64_t(at), end = first + len;
    for (auto it = blocks_.begin(); it != blocks_.end();) {
        const uint64_t b = it->first * kAlign;
        Block& blk = it->second;
        const bool touches = first < b + kAlign && end > b;
        const bool grows = blk.len < kAlign && end > b + blk.len;
        if (!touches && !grows) {
            ++it;
            continue;
        }
        if (first > b + blk.len) {
            it = blocks_.erase(it);
            continue;
        }
        const uint64_t from = std::max(first, b), to = std::min(end, b + kAlign);
        if (to > from) {
            std::memcpy(blk.bytes.get() + (from - b), data + (from - first), size_t(to - from));
            blk.len = std::max<uint32_t>(blk.len, uint32_t(to - b));
        }
        ++it;
    }
}

uint64_t writeStamp() { return gWrites.load(std::memory_order_relaxed); }

bool writtenSince(const std::string& path, uint64_t stamp) {
    if (gWritableMaps.load(std::memory_order_relaxed) > 0 || gUnnamedWrite.load(std::memory_order_relaxed) > stamp)
        return true;
    std::lock_guard<std::mutex> g(gNamedMutex);
    auto it = namedWrites().find(fileName(path));
    return it != namedWrites().end() && it->second > stamp;
}

void mappedForWriting() { gWritableMaps.fetch_add(1, std::memory_order_relaxed); }

void unmappedForWriting() {
    noteWrite();   // what was stored through it counts as written after it
    gWritableMaps.fetch_sub(1, std::memory_order_relaxed);
}

bool dropClientCache(const std::string& path, int fd) {
    const std::string type = networkFileSystem(path);
    if (type.empty()) return true;
    if (type.rfind("fuse", 0) == 0 && !punch(fd)) return false;
    // The pages the kernel keeps of the file (clean ones: this process
    // wrote none yet under the marker).
    (void)posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    noteWrite();   // blocks kept by this process's readers of the file go too
    return true;
}

void writeBack(int fd) {
    if (fd < 0) return;
    while (sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) != 0 &&
           errno == EINTR) {
    }
}

// --- read views ----------------------------------------------------------------

namespace {
// The next pieces of a table read by a helper thread while the pass works
// on those before: a pass that goes through the table in order finds them
// read.  One such read per file at most (kViewLargeRead bytes), through a
// descriptor of its own (the table may be closed meanwhile); its end is
// waited for before its pieces are used or dropped.
struct ReadAhead {
    uint64_t first = 0;   // its first piece
    size_t run = 0;       // pieces asked for
    std::unique_ptr<void, Aligned> buf;
    ssize_t got = -1;     // bytes read, -1: failed (the pieces are then read as ever)
    std::thread thread;
    pid_t owner = getpid();

    ReadAhead() = default;
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { wait(); }
    void wait() {
        if (!thread.joinable()) return;
        if (getpid() != owner) {
            // A child forked while the read went on: the thread is not in
            // this process (nothing to wait for), the read counts as failed.
            new std::thread(std::move(thread));   // never joined here
            got = -1;
            return;
        }
        thread.join();
    }
    bool holds(uint64_t k) const { return k >= first && k < first + run; }

    // Starts the read of `run` pieces from `first` through a copy of `fd`;
    // nullptr when it cannot start (no memory, descriptor or thread).
    static std::unique_ptr<ReadAhead> start(int fd, uint64_t first, size_t run) {
        auto a = std::make_unique<ReadAhead>();
        a->first = first;
        a->run = run;
        void* p = nullptr;
        if (posix_memalign(&p, kAlign, run * kViewPiece) != 0) return nullptr;
        a->buf.reset(p);
        const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0) return nullptr;
        try {
            a->thread = std::thread([r = a.get(), own] {
                r->got = readFull(own, static_cast<uint8_t*>(r->buf.get()), r->run * kViewPiece,
                                  off_t(r->first * kViewPiece));
                ::close(own);
            });
        } catch (const std::system_error&) {
            ::close(own);
            return nullptr;
        }
        return a;
    }
};
}  // namespace

namespace {
std::atomic<uint64_t> gViewSerials{0};
}

struct ReadView::State {
    struct File {
        bool whole = false;
        std::vector<uint8_t> all;   // whole: the file as taken
        std::vector<uint8_t> head;  // the first bytes as taken, kept over pieces read again
        std::unordered_map<uint64_t, std::vector<uint8_t>> pieces;   // kViewPiece each, shorter at the end
        // The pieces read by the last read and how many: a read of the
        // piece right after them reads twice as many (kViewRunPieces at
        // most); at that many the next ones are read ahead.
        uint64_t runEnd = 0;
        size_t run = 0;
        std::unique_ptr<ReadAhead> ahead;
        // The piece the last read ended in: the next record is most often
        // in it.  Forgotten whenever pieces go.
        uint64_t lastK = 0;
        const std::vector<uint8_t>* last = nullptr;
        // By pages: the blocks (kAlign each, shorter at the end) read on
        // their own, the block after the last such read and how many such
        // reads in a row went on from the one before (kViewBlockRun: pieces
        // from then on).
        std::unordered_map<uint64_t, std::vector<uint8_t>> blocks;
        uint64_t blocksEnd = 0;
        size_t inOrder = 0;
    };
    // Which view this is, for the readers that keep where it holds their file.
    const uint64_t serial = gViewSerials.fetch_add(1, std::memory_order_relaxed) + 1;
    std::unordered_map<std::string, File> files;
    uint64_t writes = 0;   // gWrites when the files were taken
    size_t bytes = 0;      // of the pieces kept
    std::string gatePath;
    off_t gateByte = 0;
    int gateFd = -1;
    int gateDepth = 0;
    bool gateKept = false;   // by pages: the gate stays held from the first take to the end

    bool spoilt = false;   // this process wrote: the pass goes on without the view
    bool pages = false;    // indexes taken by pages, under locks held until the end
    std::vector<std::pair<uint64_t, std::function<void()>>> holds;
    uint64_t nextHold = 0;

    // The gate kept by a view by pages let go.
    void releaseGate() {
        if (!gateKept) return;
        gateKept = false;
        locks::unlock(gateFd, gateByte, 1);
    }

    // The holds let go, the last first.
    void releaseHolds() {
        while (!holds.empty()) {
            std::function<void()> release = std::move(holds.back().second);
            holds.pop_back();
            try {
                release();
            } catch (...) {
            }
        }
    }

    // Whether the view still serves reads: a write of this process during
    // the pass drops what it read, and the rest of the pass reads as
    // without a view (taking the files again after every write would cost
    // more than it saves).
    bool live() {
        if (!spoilt && gWrites.load(std::memory_order_relaxed) != writes) {
            spoilt = true;
            files.clear();
            bytes = 0;
        }
        return !spoilt;
    }

    // Room for `more` bytes of pieces: past the bound the pieces go, all
    // but the first of each file (which holds its header as taken).
    void makeRoom(size_t more) {
        if (bytes + more <= kViewBound) return;
        for (auto& [path, file] : files) {
            file.last = nullptr;
            std::erase_if(file.pieces, [&](auto& e) {
                if (e.first == 0) return false;
                bytes -= e.second.size();
                return true;
            });
            dropBlocks(file);
        }
    }

    void dropBlocks(File& f) {
        for (auto& [b, p] : f.blocks) bytes -= p.size();
        f.blocks.clear();
    }

    // By pages, the `len` bytes at `pos` (in no piece had) from the blocks
    // kept, those missing read together: the bytes served, 0 past the end
    // of the file; -1 and errno on failure; -2 when the pass goes through
    // the file in order (it reads pieces from now on).
    ssize_t fromBlocks(File& f, int fd, uint64_t pos, size_t len, uint8_t* out) {
        const uint64_t b0 = pos / kAlign, b1 = (pos + len - 1) / kAlign;
        uint64_t missing = b0;
        while (missing <= b1) {
            auto it = f.blocks.find(missing);
            if (it == f.blocks.end()) break;
            if (it->second.size() < kAlign) {   // the file ends in it
                missing = b1 + 1;
                break;
            }
            ++missing;
        }
        if (missing <= b1 && f.inOrder >= kViewBlockRun) return -2;
        if (missing <= b1) {
            if (bytes + size_t(b1 + 1 - b0) * kAlign > kViewBound) {
                makeRoom(size_t(b1 + 1 - b0) * kAlign);   // the blocks had go too
                missing = b0;
            }
            f.inOrder = missing == f.blocksEnd ? f.inOrder + 1 : 0;
            if (f.inOrder >= kViewBlockRun) return -2;
            const size_t span = size_t(b1 + 1 - missing) * kAlign;
            uint8_t* b = bounce(span);
            if (!b) {
                errno = ENOMEM;
                return -1;
            }
            const ssize_t n = readFull(fd, b, span, off_t(missing * kAlign));
            if (n < 0) return -1;
            for (size_t i = 0; i * kAlign < size_t(n) || i == 0; ++i) {
                const size_t got = std::min(kAlign, size_t(n) - std::min(size_t(n), i * kAlign));
                auto& blk = f.blocks[missing + i];
                bytes += got;
                bytes -= blk.size();
                blk.assign(b + i * kAlign, b + i * kAlign + got);
                if (got < kAlign) break;
            }
            f.blocksEnd = b1 + 1;
        }
        size_t done = 0;
        while (done < len) {
            const uint64_t at = pos + done;
            auto it = f.blocks.find(at / kAlign);
            if (it == f.blocks.end()) break;
            const size_t from = size_t(at % kAlign);
            if (from >= it->second.size()) break;   // the file ends before
            const size_t n = std::min(len - done, it->second.size() - from);
            std::memcpy(out + done, it->second.data() + from, n);
            done += n;
            if (it->second.size() < kAlign) break;
        }
        return ssize_t(done);
    }

    // The pieces from `k` read into `b` (`n` bytes of `run` pieces asked
    // for) kept: every piece the read reached, the one it ends in short
    // (the end of the file), perhaps empty.  Pieces already had stay.
    void keep(File& f, uint64_t k, size_t run, const uint8_t* b, size_t n) {
        makeRoom(n);
        for (size_t i = 0; i < run && i * kViewPiece <= n; ++i) {
            const size_t len = std::min(kViewPiece, n - i * kViewPiece);
            if (f.pieces.emplace(k + i, std::vector<uint8_t>(b + i * kViewPiece, b + i * kViewPiece + len)).second)
                bytes += len;
            if (len < kViewPiece) break;
        }
        f.runEnd = k + run;
        f.run = n < run * kViewPiece ? 0 : run;   // 0: the file ended, nothing to read ahead
    }

    // After a read that ended a run of kViewRunPieces: the next ones read
    // ahead, unless one is under way, they are had, or they would pass the
    // bound.
    void readAhead(File& f, int fd) {
        if (f.ahead || f.run < kViewRunPieces || f.pieces.count(f.runEnd) ||
            bytes + 2 * kViewLargeRead > kViewBound)
            return;
        f.ahead = ReadAhead::start(fd, f.runEnd, kViewRunPieces);
    }

    // The file as the view holds it; nullptr when not taken (or when the
    // view no longer serves reads).
    File* find(const std::string& path) {
        if (!live()) return nullptr;
        auto it = files.find(path);
        return it == files.end() ? nullptr : &it->second;
    }
};

namespace {
thread_local ReadView::State* gView = nullptr;
}

namespace {
// CTB_READ_VIEW=0 turns views off (to measure the reads without them).
bool viewsOn() {
    static const bool on = [] {
        const char* e = std::getenv("CTB_READ_VIEW");
        return !(e && (std::string(e) == "0" || std::string(e) == "off"));
    }();
    return on;
}
}  // namespace

ReadView::ReadView() {
    if (gView || !viewsOn()) return;   // joins the view already open
    gView = new State;
    gView->writes = gWrites.load(std::memory_order_relaxed);
    outer_ = true;
}

ReadView::ReadView(Index index) : ReadView() {
    if (outer_) gView->pages = index == Index::Pages;
}

ReadView::ReadView(std::string gatePath, off_t gateByte) : ReadView(std::move(gatePath), gateByte, Index::Whole) {}

ReadView::ReadView(std::string gatePath, off_t gateByte, Index index) : ReadView(index) {
    if (!outer_) return;
    gView->gatePath = std::move(gatePath);
    gView->gateByte = gateByte;
}

ReadView::~ReadView() {
    if (!outer_) return;
    gView->releaseHolds();
    if (gView->gateFd >= 0) ::close(gView->gateFd);   // its lock (if any) goes with it
    delete gView;
    gView = nullptr;
}

bool ReadView::active() { return gView != nullptr && gView->live(); }

bool ReadView::pages() { return gView != nullptr && gView->pages; }

uint64_t ReadView::hold(std::function<void()> release) {
    if (!gView) return 0;
    const uint64_t id = ++gView->nextHold;
    gView->holds.emplace_back(id, std::move(release));
    return id;
}

void ReadView::releaseHold(uint64_t id) {
    if (!gView) return;
    auto& holds = gView->holds;
    auto it = std::find_if(holds.begin(), holds.end(), [id](const auto& h) { return h.first == id; });
    if (it == holds.end()) return;
    std::function<void()> release = std::move(it->second);
    holds.erase(it);
    release();
}

void ReadView::yieldHolds() {
    if (!gView || (gView->holds.empty() && !gView->gateKept)) return;
    gView->spoilt = true;
    gView->files.clear();
    gView->bytes = 0;
    gView->releaseHolds();
    gView->releaseGate();
}

ReadView::Taking::Taking() {
    State* v = gView;
    if (!v || !v->live() || v->gatePath.empty() || v->gateKept) return;
    if (v->gateDepth == 0) {
        if (v->gateFd < 0) v->gateFd = ::open(v->gatePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (v->gateFd < 0) return;   // no such file: nobody changes it
        locks::lockOrAsk(v->gateFd, v->gateByte, 1, locks::Kind::Read, locks::headerBusy(v->gatePath));
    }
    ++v->gateDepth;
    held_ = true;
}

ReadView::Taking::~Taking() {
    if (!held_ || !gView) return;
    if (--gView->gateDepth != 0) return;
    // By pages the files taken stay of one moment with those taken later:
    // the gate is kept until the view ends (the writers that take it wait).
    if (gView->pages && !gView->spoilt) gView->gateKept = true;
    else locks::unlock(gView->gateFd, gView->gateByte, 1);
}

void* CoherentReader::viewed() const {
    if (!viewable_ || !gView || !gView->live()) return nullptr;
    if (viewFile_ && viewSerial_ == gView->serial) return viewFile_;
    ReadView::State::File* f = gView->find(path_);
    if (f) {
        viewFile_ = f;   // the view's files stay where they are while it lives and serves
        viewSerial_ = gView->serial;
    }
    return f;
}

bool CoherentReader::inView() const { return viewed() != nullptr; }

void CoherentReader::enterView(bool whole) const {
    if (!viewable_ || !gView || !gView->live() || viewed()) return;
    // The client's cache dropped once for the view (the caller holds the
    // file's publishing lock).
    if (punchFd_ >= 0) {
        blocks_.clear();
        if (punch(punchFd_)) refreshedAt_ = locks::generation();
    }
    ReadView::State::File& f = gView->files[path_];
    if (!whole) return;
    std::vector<uint8_t> all;
    const int fd = direct_ >= 0 ? direct_ : fd_;
    uint8_t* b = bounce(kViewLargeRead);
    if (!b) throw std::system_error(ENOMEM, std::generic_category());
    for (off_t at = 0;; at += off_t(kViewLargeRead)) {
        const ssize_t n = readFull(fd, b, kViewLargeRead, at);
        if (n < 0) throw std::system_error(errno, std::generic_category());
        all.insert(all.end(), b, b + n);
        if (size_t(n) < kViewLargeRead) break;
    }
    for (auto& [k, p] : f.pieces) gView->bytes -= p.size();
    f.pieces.clear();
    gView->dropBlocks(f);
    f.last = nullptr;
    f.ahead.reset();
    f.all = std::move(all);
    f.whole = true;
}

namespace {
// Blocks read together: the runs of neighbouring ones (a piece at most),
// a few reads in flight.  A run whose read failed has `got` -1.
struct Run {
    uint64_t first = 0;
    size_t blocks = 0;
    std::unique_ptr<void, Aligned> buf;
    ssize_t got = -1;
};

std::vector<Run> readRuns(int fd, std::vector<uint64_t> want) {
    std::sort(want.begin(), want.end());
    want.erase(std::unique(want.begin(), want.end()), want.end());
    std::vector<Run> runs;
    for (uint64_t b : want) {
        if (!runs.empty() && runs.back().first + runs.back().blocks == b && runs.back().blocks < kViewPiece / kAlign)
            ++runs.back().blocks;
        else
            runs.push_back(Run{b, 1, nullptr, -1});
    }
    for (Run& r : runs) {
        void* p = nullptr;
        if (posix_memalign(&p, kAlign, r.blocks * kAlign) != 0) return {};
        r.buf.reset(p);
    }
    // Each helper takes the next run not yet read.
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < runs.size();) {
            Run& r = runs[i];
            r.got = readFull(fd, static_cast<uint8_t*>(r.buf.get()), r.blocks * kAlign, off_t(r.first * kAlign));
        }
    };
    std::vector<std::thread> helpers;
    const size_t count = std::min<size_t>(kPrefetchReads, runs.size());
    for (size_t i = 1; i < count; ++i) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;   // fewer in flight
        }
    }
    work();
    for (std::thread& t : helpers) t.join();
    return runs;
}

// Each block of the runs read, with its length (shorter at the end of the file).
template <class F>
void forEachBlock(const std::vector<Run>& runs, F fn) {
    for (const Run& r : runs) {
        if (r.got <= 0) continue;
        const auto* b = static_cast<const uint8_t*>(r.buf.get());
        for (size_t i = 0; i * kAlign < size_t(r.got); ++i)
            fn(r.first + i, b + i * kAlign, std::min(kAlign, size_t(r.got) - i * kAlign));
    }
}
}  // namespace

bool CoherentReader::prefetch(std::span<const std::pair<uint64_t, uint32_t>> ranges) const {
    const int fd = direct_ >= 0 ? direct_ : fd_;
    auto blocksOf = [&](auto wanted) {
        std::vector<uint64_t> want;
        for (const auto& [at, len] : ranges)
            for (uint64_t b = at / kAlign; len != 0 && b <= (at + len - 1) / kAlign; ++b)
                if (wanted(b)) want.push_back(b);
        return want;
    };
    if (viewable_ && gView && gView->live()) {
        if (!gView->pages) return false;
        auto* f = static_cast<ReadView::State::File*>(viewed());
        if (!f) return false;   // not taken yet: read at its take
        if (f->whole) return false;
        // The blocks the view holds in no piece and no block (the first
        // piece, with the header, is always read whole).
        const std::vector<uint64_t> want = blocksOf([&](uint64_t b) {
            return b >= kViewPiece / kAlign && !f->pieces.count(b * kAlign / kViewPiece) && !f->blocks.count(b);
        });
        if (want.empty()) return true;
        const std::vector<Run> runs = readRuns(fd, want);
        size_t total = 0;
        for (const Run& r : runs) total += r.got > 0 ? size_t(r.got) : 0;
        gView->makeRoom(total);
        forEachBlock(runs, [&](uint64_t k, const uint8_t* b, size_t len) {
            auto& blk = f->blocks[k];
            gView->bytes -= blk.size();
            blk.assign(b, b + len);
            gView->bytes += len;
        });
        return true;
    }
    // No view: into the blocks kept until the next lock, as read() keeps them.
    if (direct_ < 0 && fd_ < 0) return false;
    if (refreshFirst_) refresh();
    (void)cacheValid();
    const std::vector<uint64_t> want = blocksOf([&](uint64_t b) { return !blocks_.count(b); });
    if (want.empty()) return true;
    if (want.size() < 2 || blocks_.size() + want.size() >= kMaxBlocks) return false;
    const std::vector<Run> runs = readRuns(fd, want);
    forEachBlock(runs, [&](uint64_t k, const uint8_t* b, size_t len) {
        Block& blk = blocks_[k];
        blk.len = uint32_t(len);
        if (!blk.bytes) blk.bytes = std::make_unique<uint8_t[]>(kAlign);
        std::memcpy(blk.bytes.get(), b, len);
    });
    return true;
}

void CoherentReader::rereadInView(size_t keep) const {
    if (!viewable_ || !gView) return;
    auto* f = static_cast<ReadView::State::File*>(viewed());
    if (!f || f->whole) return;
    f->ahead.reset();   // read perhaps before the index was taken
    gView->dropBlocks(*f);
    f->inOrder = 0;
    if (f->pieces.empty()) return;
    auto first = f->pieces.find(0);
    if (first != f->pieces.end() && f->head.size() < keep) {
        const std::vector<uint8_t>& p = first->second;
        f->head.assign(p.begin(), p.begin() + std::ptrdiff_t(std::min(keep, p.size())));
    }
    for (auto& [k, p] : f->pieces) gView->bytes -= p.size();
    f->pieces.clear();
    f->last = nullptr;
}

ssize_t CoherentReader::readFrom(void* file, int fd, void* buf, size_t len, off_t at) const {
    ReadView::State* v = gView;
    auto* f = static_cast<ReadView::State::File*>(file);
    auto* out = static_cast<uint8_t*>(buf);
    if (f->whole) {
        if (at < 0 || size_t(at) >= f->all.size()) return 0;
        const size_t n = std::min(len, f->all.size() - size_t(at));
        std::memcpy(out, f->all.data() + at, n);
        return ssize_t(n);
    }
    size_t done = 0;
    if (at >= 0 && size_t(at) < f->head.size()) {
        done = std::min(len, f->head.size() - size_t(at));
        std::memcpy(out, f->head.data() + at, done);
    }
    while (done < len) {
        const uint64_t pos = uint64_t(at) + done;
        const uint64_t k = pos / kViewPiece;
        if (f->last && f->lastK == k) {
            const std::vector<uint8_t>& p = *f->last;
            const size_t from = size_t(pos - k * kViewPiece);
            if (from + (len - done) <= p.size()) {   // the rest lies in it
                std::memcpy(out + done, p.data() + from, len - done);
                return ssize_t(len);
            }
        }
        auto it = f->pieces.find(k);
        if (it == f->pieces.end() && f->ahead && f->ahead->holds(k)) {
            // Read ahead: its pieces taken (a failed read leaves them to be
            // read here).
            std::unique_ptr<ReadAhead> a = std::move(f->ahead);
            a->wait();
            if (a->got >= 0) {
                v->keep(*f, a->first, a->run, static_cast<const uint8_t*>(a->buf.get()), size_t(a->got));
                v->readAhead(*f, fd);
                it = f->pieces.find(k);
            }
        }
        if (it == f->pieces.end() && v->pages && k != 0) {
            // By pages, where the pass skips about: the blocks alone (the
            // first piece, with the header, always whole).
            const ssize_t n = v->fromBlocks(*f, fd, pos, len - done, out + done);
            if (n == -1) return -1;
            if (n >= 0) return ssize_t(done + size_t(n));
        }
        if (it == f->pieces.end()) {
            // Pieces asked in order are read several at a time (up to the
            // first one already had).
            size_t run = k != 0 && k == f->runEnd ? std::clamp<size_t>(f->run * 2, 1, kViewRunPieces) : 1;
            for (size_t i = 1; i < run; ++i)
                if (f->pieces.count(k + i)) {
                    run = i;
                    break;
                }
            uint8_t* b = bounce(run * kViewPiece);
            if (!b) {
                errno = ENOMEM;
                return -1;
            }
            const ssize_t n = readFull(fd, b, run * kViewPiece, off_t(k * kViewPiece));
            if (n < 0) return -1;
            v->keep(*f, k, run, b, size_t(n));
            v->readAhead(*f, fd);
            it = f->pieces.find(k);
        }
        const std::vector<uint8_t>& p = it->second;
        f->lastK = k;
        f->last = &p;
        const size_t from = size_t(pos - k * kViewPiece);
        if (from >= p.size()) break;   // the file ends before
        const size_t n = std::min(len - done, p.size() - from);
        std::memcpy(out + done, p.data() + from, n);
        done += n;
        if (p.size() < kViewPiece) break;
    }
    return ssize_t(done);
}

CoherentReader::~CoherentReader() { close(); }

bool CoherentReader::cacheValid() const {
    // A write of this process naming the file went into the blocks or
    // dropped them (wrote, changed); one naming no file drops every block.
    const uint64_t g = locks::generation(), w = gWrites.load(std::memory_order_relaxed);
    if (held_) {
        if (gUnnamedWrite.load(std::memory_order_relaxed) <= cacheWrites_ && blocks_.size() < kMaxBlocks) return true;
        blocks_.clear();
        cacheWrites_ = w;
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    if (g == cacheGeneration_ && gUnnamedWrite.load(std::memory_order_relaxed) <= cacheWrites_ &&
        now - cacheSince_ < kKeepBlocks && blocks_.size() < kMaxBlocks)
        return true;
    blocks_.clear();
    cacheGeneration_ = g;
    cacheWrites_ = w;
    cacheSince_ = now;
    return false;
}

void CoherentReader::close() {
    blocks_.clear();
    if (!name_.empty()) {
        std::lock_guard<std::mutex> g(gReadersMutex);
        auto [from, to] = openReaders().equal_range(name_);
        for (auto it = from; it != to; ++it)
            if (it->second == this) {
                openReaders().erase(it);
                break;
            }
        name_.clear();
    }
    if (direct_ >= 0) ::close(direct_);
    if (punchFd_ >= 0 && punchFd_ != fd_) ::close(punchFd_);
    direct_ = punchFd_ = -1;
    fd_ = -1;
}

std::string CoherentReader::open(const std::string& path, int fd, bool viewable) {
    close();
    fd_ = fd;
    path_ = path;
    viewable_ = viewable;
    enlist();
    const std::string type = networkFileSystem(path);
    if (type.empty()) return {};   // one page cache for every process
    if (inOwnedFolder(path)) return {};   // nobody else's writes to see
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
                enlist();
                return problem(path, "file in sola lettura");
            }
            ok = punch(punchFd_);
        }
        if (ok) refreshedAt_ = locks::generation();   // a refresh before the next lock finds it done
        if (!ok) {
            const int e = errno;
            close();
            fd_ = fd;
            enlist();
            return problem(path, osErrorText(e).c_str());
        }
    }
    return {};
}

bool CoherentReader::kept(void* buf, size_t len, off_t at) const {
    if (at < 0 || refreshFirst_ || viewed() || !cacheValid()) return false;
    auto* out = static_cast<uint8_t*>(buf);
    for (size_t done = 0; done < len;) {
        const uint64_t pos = uint64_t(at) + done;
        const auto it = blocks_.find(pos / kAlign);
        const size_t from = size_t(pos % kAlign);
        if (it == blocks_.end() || it->second.len <= from) return false;
        const size_t n = std::min(len - done, size_t(it->second.len) - from);
        std::memcpy(out + done, it->second.bytes.get() + from, n);
        done += n;
    }
    return true;
}

ssize_t CoherentReader::read(void* buf, size_t len, off_t at) const {
    if (refreshFirst_) refresh();
    const int fd = direct_ >= 0 ? direct_ : fd_;
    if (void* f = viewed()) return readFrom(f, fd, buf, len, at);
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
    const ssize_t red = readFull(fd, b, span, first);
    if (red < 0) return -1;
    const size_t got = size_t(red);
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

void CoherentReader::holdBlocks(bool held) const {
    if (held == held_) return;
    if (held) {
        (void)cacheValid();   // what was kept from before the lock goes
        held_ = true;
        return;
    }
    held_ = false;
    blocks_.clear();   // followed by the locks again from here
    cacheGeneration_ = locks::generation();
    cacheWrites_ = gWrites.load(std::memory_order_relaxed);
    cacheSince_ = std::chrono::steady_clock::now();
}

void CoherentReader::refresh() const {
    refreshFirst_ = false;
    if (viewed()) return;   // taken by the view: read as it was then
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
