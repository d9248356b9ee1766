#include "dbf/locks.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "dbf/coherent.h"
#include "dbf/dbffile.h"
#include "rt/codepage.h"
#include "rt/error.h"

namespace ctb::dbf::locks {

namespace {

// The folder and the mount of an open file, for the message of a lock the
// file system refuses.
std::string whereIs(int fd) {
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (n <= 0) return "?";
    std::string path(buf, size_t(n));
    std::string folder = path.substr(0, path.find_last_of('/'));
    std::ifstream in("/proc/self/mounts");
    std::string dev, mnt, type, best, bestType, line;
    while (in >> dev >> mnt >> type && std::getline(in, line)) {
        if (folder.compare(0, mnt.size(), mnt) == 0 && mnt.size() >= best.size()) {
            best = mnt;
            bestType = type;
        }
    }
    return "la cartella " + folder + " (" + (best.empty() ? std::string("?") : best) + ", file system " +
           (bestType.empty() ? std::string("?") : bestType) + ")";
}

// A lock refused for another reason than a conflict (a share mounted
// without locks, a server that does not answer) is no busy table: it is
// reported with the folder and the mount, the first time loudly.
[[noreturn]] void lockFailed(int fd, int err) {
    static auto& told = *new std::set<std::string>;   // never destroyed: tables still open at exit close after it
    std::string where = whereIs(fd);
    std::string text = "Blocchi non disponibili per " + where + ": " + osErrorText(err);
    if (told.insert(where).second)
        text += ". La cartella dei dati deve essere su un file system che gestisce i blocchi "
                "(condivisione NFS o SMB montata con i blocchi attivi, non solo locali)";
    throw DbfError(text, where);
}

std::atomic<uint64_t> gGeneration{1};

bool conflict(int err) { return err == EAGAIN || err == EACCES || err == EDEADLK; }

bool setLock(int fd, off_t start, off_t len, short type, int cmd) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    for (;;) {
        if (fcntl(fd, cmd, &fl) == 0) {
            if (type != F_UNLCK) gGeneration.fetch_add(1, std::memory_order_relaxed);
            return true;
        }
        if (errno == EINTR) continue;
        if (conflict(errno) || type == F_UNLCK) return false;
        lockFailed(fd, errno);
    }
}

}  // namespace

uint64_t generation() { return gGeneration.load(std::memory_order_relaxed); }

void noteGranted() { gGeneration.fetch_add(1, std::memory_order_relaxed); }

bool tryLock(int fd, off_t start, off_t len, Kind kind) {
    return setLock(fd, start, len, kind == Kind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
}

bool waitLock(int fd, off_t start, off_t len, Kind kind) {
    return setLock(fd, start, len, kind == Kind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLKW);
}

Announce::Announce(int fd) {
    struct flock fl {};
    fl.l_type = F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaiting;
    fl.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &fl) == 0) fd_ = fd;
}

Announce::~Announce() {
    if (fd_ < 0) return;
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaiting;
    fl.l_len = 1;
    (void)fcntl(fd_, F_OFD_SETLK, &fl);
}

bool othersWaiting(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = kWaiting;
    fl.l_len = 1;
    return fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

namespace {

// A wait for a lock is a blocking request to the kernel, made by a thread of
// its own: the kernel wakes it the moment the holder lets go, so a lock that
// another program takes and releases in a tight loop is still had in one of
// its gaps (pauses between tries would miss them).  At the end of the wait
// the thread's request is interrupted by this signal (no handler restarts
// it); a lock granted meanwhile is kept.
void onWake(int) {}

int wakeSignal() {
    static const int sig = [] {
        const int s = SIGRTMAX - 2;
        struct sigaction sa {};
        sa.sa_handler = onWake;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return sig;
}

struct Request {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool had = false;
    int err = 0;
    std::atomic<bool> stop{false};
};

bool waitInKernel(int fd, off_t start, off_t len, Kind kind, double seconds) {
    const int sig = wakeSignal();
    auto req = std::make_shared<Request>();
    std::thread waiter([req, fd, start, len, kind, sig] {
        sigset_t only;
        sigfillset(&only);
        sigdelset(&only, sig);
        pthread_sigmask(SIG_SETMASK, &only, nullptr);
        struct flock fl {};
        fl.l_type = kind == Kind::Write ? F_WRLCK : F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = start;
        fl.l_len = len;
        bool had = false;
        int err = 0;
        while (!req->stop.load()) {
            if (fcntl(fd, F_OFD_SETLKW, &fl) == 0) {
                had = true;
                break;
            }
            if (errno != EINTR) {
                err = errno;
                break;
            }
        }
        const std::lock_guard<std::mutex> g(req->m);
        req->done = true;
        req->had = had;
        req->err = err;
        req->cv.notify_all();
    });
    {
        std::unique_lock<std::mutex> g(req->m);
        req->cv.wait_for(g, std::chrono::duration<double>(seconds), [&] { return req->done; });
    }
    req->stop = true;
    for (;;) {   // a signal sent before the request began is lost: sent again until it ends
        std::unique_lock<std::mutex> g(req->m);
        if (req->done) break;
        pthread_kill(waiter.native_handle(), sig);
        req->cv.wait_for(g, std::chrono::milliseconds(1), [&] { return req->done; });
    }
    waiter.join();
    if (req->err && !conflict(req->err)) lockFailed(fd, req->err);
    if (req->had) gGeneration.fetch_add(1, std::memory_order_relaxed);
    return req->had;
}

// A file on a network file system: an interrupted blocking request may be
// granted at the server all the same, a lock nobody here knows of.  Such a
// wait tries with growing pauses instead.
bool onNetworkFileSystem(int fd) {
    struct statfs st {};
    if (fstatfs(fd, &st) != 0) return true;
    switch (static_cast<unsigned long>(st.f_type)) {
        case 0x6969:       // NFS
        case 0x517B:       // SMB
        case 0xFF534D42:   // CIFS
        case 0xFE534D42:   // SMB2
        case 0x65735546:   // FUSE (GlusterFS, sshfs ...)
        case 0x01021997:   // 9p
        case 0x00C36400:   // Ceph
        case 0x6B414653:   // AFS
        case 0x564C:       // NCP
            return true;
        default:
            return false;
    }
}

bool tryWithPauses(int fd, off_t start, off_t len, Kind kind, double seconds) {
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    auto pause = std::chrono::microseconds(20);
    while (clock::now() < end) {
        std::this_thread::sleep_for(pause);
        if (tryLock(fd, start, len, kind)) return true;
        if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
    return false;
}

}  // namespace

bool lockWithin(int fd, off_t start, off_t len, Kind kind, double seconds) {
    if (tryLock(fd, start, len, kind)) return true;
    if (seconds <= 0) return false;
    const Announce waiting(fd);
    if (onNetworkFileSystem(fd)) return tryWithPauses(fd, start, len, kind, seconds);
    return waitInKernel(fd, start, len, kind, seconds);
}

void unlock(int fd, off_t start, off_t len) { setLock(fd, start, len, F_UNLCK, F_OFD_SETLK); }

bool heldElsewhere(int fd, off_t start, off_t len, Kind kind) {
    struct flock fl {};
    fl.l_type = kind == Kind::Write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) lockFailed(fd, errno);   // never taken as free
    return fl.l_type != F_UNLCK;
}

namespace {
// "è" in the Windows code page of the boxes.
const std::string& isBusy() {
    // Never destroyed: tables still open at exit close after it.
    static const auto* s = new std::string(" " + cp1252("\xC3\xA8") + " occupato da un altro utente !");
    return *s;
}
}  // namespace

Waiting indexBusy(const std::string& path, bool update) {
    return {"L'Indice " + path + isBusy(), update ? "Aggiornamento Indice" : "Lettura Indice",
            "L'indice " + path + " e' occupato da un altro utente", path};
}

Waiting memoBusy(const std::string& path) {
    return {"Il File Memo " + path + isBusy(), "Modifica Record",
            "Il file memo " + path + " e' occupato da un altro utente", path};
}

Waiting headerBusy(const std::string& path) {
    return {"L'Archivio " + path + isBusy(), "Lettura Archivio",
            "L'archivio " + path + " e' occupato da un altro utente", path};
}

namespace {
double gWait = kWaitSeconds;
}

double waitSeconds() { return gWait; }
void setWaitSeconds(double seconds) { gWait = seconds; }

namespace {
thread_local int gCallerAsks = 0;
}

CallerAsks::CallerAsks() { ++gCallerAsks; }
CallerAsks::~CallerAsks() { --gCallerAsks; }
bool callerAsks() { return gCallerAsks > 0; }

namespace {
BusyQuestion& busyQuestion() {
    static auto* ask = new BusyQuestion;   // never destroyed: tables still open at exit close after it
    return *ask;
}
}  // namespace

void setBusyQuestion(BusyQuestion ask) { busyQuestion() = std::move(ask); }

bool askBusy(const std::string& text, const std::string& caption) {
    const BusyQuestion& ask = busyQuestion();
    return ask && ask(text, caption);
}

void lockOrAsk(int fd, off_t start, off_t len, Kind kind, const Waiting& w) {
    if (lockWithin(fd, start, len, kind, std::min(kQuietSeconds, gWait))) return;
    if (callerAsks()) throw Busy(w.message, w.file);   // the caller's one box decides
    if (askBusy(w.text, w.caption) && lockWithin(fd, start, len, kind, gWait)) return;
    throw Busy(w.message, w.file);
}

void lockPublished(int fd, Kind kind, const Waiting& w) {
    static_assert(kPublishGate == kPublish + 1);
    // A read view of this thread may hold publishing locks that a write
    // would wait for (on another descriptor of the same file).
    if (kind == Kind::Write) ReadView::yieldHolds();
    // Nobody in the way (the usual case): the gate and the publishing byte
    // in one call; on a share every call is a round trip to the server.  A
    // reader lets the gate go at once; a writer keeps it until it lets the
    // publishing byte go (both in one call, kPublishedBytes): readers would
    // wait for the publishing byte all the same.
    if (tryLock(fd, kPublish, 2, kind)) {
        if (kind == Kind::Read) unlock(fd, kPublishGate, 1);
        return;
    }
    lockOrAsk(fd, kPublishGate, 1, kind, w);
    try {
        lockOrAsk(fd, kPublish, 1, kind, w);
    } catch (...) {
        unlock(fd, kPublishGate, 1);
        throw;
    }
    if (kind == Kind::Read) unlock(fd, kPublishGate, 1);
}

}  // namespace ctb::dbf::locks
