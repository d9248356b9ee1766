#include "dbf/parked.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "dbf/cdx.h"
#include "dbf/dbffile.h"
#include "dbf/locks.h"
#include "dbf/memo.h"
#include "dbf/netfs.h"

namespace ctb::dbf::parked {

Files::Files() = default;
Files::Files(Files&& o) noexcept { *this = std::move(o); }
Files& Files::operator=(Files&& o) noexcept {
    if (this == &o) return *this;
    close();
    path = std::move(o.path);
    readOnly = o.readOnly;
    withIndex = o.withIndex;
    dbf = std::move(o.dbf);
    memo = std::move(o.memo);
    cdx = std::move(o.cdx);
    cdxFd = o.cdxFd;
    o.cdxFd = -1;
    cdxPath = std::move(o.cdxPath);
    indexMissing = std::move(o.indexMissing);
    return *this;
}
Files::~Files() { close(); }
void Files::close() noexcept {
    cdx.reset();
    if (cdxFd >= 0) ::close(cdxFd);
    cdxFd = -1;
    memo.reset();
    dbf.reset();   // closing the descriptor drops the open marker
}

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxKept = 16;

struct Entry {
    Files f;
    pid_t pid = 0;
    Clock::time_point at;
    bool released = false;   // the marker was let go: closed, never used again
};

// Never destroyed: the thread that lets go of the markers may still wait
// on it while the process exits.
struct Pool {
    std::mutex m;
    std::condition_variable cv;
    std::vector<Entry> items;
    bool reaper = false;
};

void unmark(Entry& e) {
    if (e.released || !e.f.dbf) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = locks::kOpenMarker;
    fl.l_len = 1;
    (void)::fcntl(e.f.dbf->fd(), F_OFD_SETLK, &fl);   // nothing else is held on it
    e.released = true;
}

Pool& pool();

void reap() {
    Pool& p = pool();
    std::unique_lock lk(p.m);
    for (;;) {
        Clock::time_point next = Clock::time_point::max();
        const auto keep = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kKeepSeconds));
        const Clock::time_point now = Clock::now();
        for (Entry& e : p.items) {
            if (e.released) continue;
            if (now - e.at >= keep)
                unmark(e);
            else
                next = std::min(next, e.at + keep);
        }
        if (next == Clock::time_point::max())
            p.cv.wait(lk);
        else
            p.cv.wait_until(lk, next);
    }
}

Pool& pool() {
    static Pool* p = [] {
        auto* made = new Pool;
        // A fork while the thread holds the lock must not leave the child
        // a lock nobody will release; the child has no such thread either.
        pthread_atfork([] { pool().m.lock(); }, [] { pool().m.unlock(); },
                       [] {
                           // The parent's thread may have been waiting on
                           // them: the child starts with both afresh.
                           Pool& q = pool();
                           new (&q.m) std::mutex;
                           new (&q.cv) std::condition_variable;
                           q.reaper = false;
                       });
        return made;
    }();
    return *p;
}

bool sameFile(const std::string& path, int fd) {
    struct stat byName {}, byFd {};
    return fd >= 0 && ::stat(path.c_str(), &byName) == 0 && ::fstat(fd, &byFd) == 0 &&
           byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    auto a = std::filesystem::absolute(path, ec);
    return ec ? path : a.lexically_normal().string();
}

// Closes what may not be used any more: let go of, from another process
// (a forked child closes its copies and touches no lock: the parent's
// stay its own), or beyond the bound.  Called with the lock held.
void purge(Pool& p, const std::string& path) {
    const pid_t me = getpid();
    std::vector<Entry> gone;
    for (size_t i = 0; i < p.items.size();) {
        Entry& e = p.items[i];
        if (e.pid == me && (path.empty() || e.f.path == path) && !e.released) unmark(e);
        if (e.released || e.pid != me || path.empty() || e.f.path == path) {
            gone.push_back(std::move(e));
            p.items.erase(p.items.begin() + long(i));
        } else {
            ++i;
        }
    }
    // Closed outside nothing: the objects only close their descriptors.
    gone.clear();
}

}  // namespace

namespace {
bool gLocalToo = false;
}  // namespace

void keepOnLocalDiskForTests(bool on) { gLocalToo = on; }

bool wanted(const std::string& path) { return gLocalToo || !networkFileSystem(path).empty(); }

void park(Files&& f) {
    Pool& p = pool();
    std::lock_guard lk(p.m);
    purge(p, "\x01");   // what was let go or is not this process's (no path matches)
    f.path = absolute(f.path);
    while (p.items.size() >= kMaxKept) {
        unmark(p.items.front());
        p.items.erase(p.items.begin());
    }
    p.items.push_back(Entry{std::move(f), getpid(), Clock::now(), false});
    if (!p.reaper) {
        std::thread(reap).detach();
        p.reaper = true;
    }
    p.cv.notify_all();
}

bool take(const std::string& path, bool readOnly, bool withIndex, Files& out) {
    Pool& p = pool();
    std::lock_guard lk(p.m);
    if (p.items.empty()) return false;
    purge(p, "\x01");
    const std::string a = absolute(path);
    for (size_t i = p.items.size(); i-- > 0;) {
        Entry& e = p.items[i];
        if (e.f.path != a || e.f.readOnly != readOnly || e.f.withIndex != withIndex) continue;
        // Still the files the names lead to (this process may have removed
        // or replaced them since; nobody else can while the marker is held).
        if (!sameFile(e.f.path, e.f.dbf ? e.f.dbf->fd() : -1) ||
            (e.f.cdxFd >= 0 && !sameFile(e.f.cdxPath, e.f.cdxFd))) {
            unmark(e);
            Entry gone = std::move(e);
            p.items.erase(p.items.begin() + long(i));
            return false;
        }
        out = std::move(e.f);
        p.items.erase(p.items.begin() + long(i));
        return true;
    }
    return false;
}

void drop(const std::string& path) {
    Pool& p = pool();
    std::lock_guard lk(p.m);
    if (p.items.empty()) return;
    purge(p, path.empty() ? std::string() : absolute(path));
}

}  // namespace ctb::dbf::parked
