#include "dbf/fileio.h"

#include "dbf/coherent.h"

#include <fcntl.h>
#include <linux/aio_abi.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "dbf/dbffile.h"
#include "rt/error.h"

namespace ctb::dbf {

namespace {

struct Fault {
    long nth = 0;
    bool shortWrite = false;
    long calls = 0;
    bool kill = false;
    bool torn = false;
};

Fault& fault() {
    static Fault f;
    return f;
}

[[noreturn]] void writeFailed(int err, const std::string& path, const char* where) {
    throw DbfError(std::string("Errore di scrittura ") + where + " " + path + ": " + osErrorText(err), path);
}

// The writes not synced yet, per file (device and inode), each with what
// it overwrote; the file is held open to put them back.
struct Unsynced {
    struct Undo {
        off_t at;
        std::string old;
        off_t sizeBefore;
    };
    int fd = -1;
    std::vector<Undo> undo;
};
struct Kept {
    bool on = false;
    std::map<std::pair<dev_t, ino_t>, Unsynced> files;
};
Kept& kept() {
    static auto* k = new Kept;   // never destroyed: tables still open at exit close after it
    return *k;
}

void remember(int fd, size_t len, off_t at) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    Unsynced& u = kept().files[{st.st_dev, st.st_ino}];
    if (u.fd < 0) u.fd = ::dup(fd);
    std::string old(len, '\0');
    const ssize_t n = pread(fd, old.data(), len, at);
    old.resize(n > 0 ? size_t(n) : 0);
    u.undo.push_back({at, std::move(old), st.st_size});
}

void forget(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return;
    auto it = kept().files.find({st.st_dev, st.st_ino});
    if (it == kept().files.end()) return;
    ::close(it->second.fd);
    kept().files.erase(it);
}

}  // namespace

void keepUnsynced(bool on) {
    if (!on) {
        for (auto& [key, u] : kept().files) ::close(u.fd);
        kept().files.clear();
    }
    kept().on = on;
}

void powerCut() {
    noteWrite();
    for (auto& [key, u] : kept().files) {
        for (auto it = u.undo.rbegin(); it != u.undo.rend(); ++it) {
            if (!it->old.empty()) (void)!pwrite(u.fd, it->old.data(), it->old.size(), it->at);
            struct stat st {};
            if (fstat(u.fd, &st) == 0 && st.st_size > it->sizeBefore) (void)!ftruncate(u.fd, it->sizeBefore);
        }
        ::close(u.fd);
    }
    kept().files.clear();
}

void setWriteFault(long nth, bool shortWrite) {
    fault() = Fault{nth, shortWrite, 0};
}

void setWriteKill(long nth, bool torn) {
    fault() = Fault{nth, false, 0, true, torn};
}

long writeCalls() { return fault().calls; }

namespace {
// Counted atomically: a sync may run on a helper thread (together).
struct SyncFault {
    std::atomic<long> nth{0};
    std::atomic<long> calls{0};
};
SyncFault& syncFault() {
    static SyncFault f;
    return f;
}
}  // namespace

void setSyncFault(long nth) {
    syncFault().calls = 0;
    syncFault().nth = nth;
}
long syncCalls() { return syncFault().calls; }

void writeAll(int fd, const void* data, size_t len, off_t at, const std::string& path, const char* where) {
    const auto* p = static_cast<const uint8_t*>(data);
    noteWrite(fd, path, data, len, at);   // what this process keeps of the file takes the bytes
    if (kept().on) remember(fd, len, at);
    Fault& f = fault();
    ++f.calls;
    if (f.nth > 0 && f.calls == f.nth && f.kill) {
        if (f.torn) {
            const size_t first = std::min(len, size_t(4096 - at % 4096));
            (void)!pwrite(fd, p, first, at);
        }
        ::raise(SIGKILL);
    }
    if (f.nth > 0 && f.calls == f.nth) {
        noteWrite(path);   // what is kept of the file is read again
        if (!f.shortWrite || len < 2) writeFailed(EIO, path, where);
        // Part of the bytes reach the file, as when the disk fills up.
        ssize_t n = pwrite(fd, p, len / 2, at);
        (void)n;
        writeFailed(ENOSPC, path, where);
    }
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            noteWrite(path);   // likewise
            writeFailed(errno, path, where);
        }
        p += n;
        len -= size_t(n);
        at += n;
    }
}

namespace {

// The helper threads of together(): started at their first use, kept
// waiting for the next calls (starting threads for each would cost more
// than some round trips), and started anew in a forked child, which
// inherits none of them (what the parent had is left alone there: a
// mutex held by one of its threads at the fork stays held).
struct Helpers {
    std::mutex m;
    std::condition_variable work;
    std::deque<std::function<void()>> queue;
    size_t threads = 0;
    pid_t owner = 0;
};

Helpers& helpers() {
    static std::mutex made;
    static Helpers* h = nullptr;
    const std::lock_guard<std::mutex> g(made);
    if (!h || h->owner != ::getpid()) {
        h = new Helpers;   // never destroyed: its threads wait on it until the process ends
        h->owner = ::getpid();
    }
    return *h;
}

void helperLoop(Helpers* h) {
    std::unique_lock<std::mutex> g(h->m);
    for (;;) {
        h->work.wait(g, [h] { return !h->queue.empty(); });
        std::function<void()> f = std::move(h->queue.front());
        h->queue.pop_front();
        g.unlock();
        f();
        g.lock();
    }
}

}  // namespace

void together(const std::vector<std::function<void()>>& calls) {
    std::vector<std::exception_ptr> failed(calls.size());
    auto run = [&](size_t i) {
        try {
            calls[i]();
        } catch (...) {
            failed[i] = std::current_exception();
        }
    };
    std::mutex m;
    std::condition_variable ended;
    size_t handed = 0, left = 0;
    if (fault().nth == 0 && syncFault().nth == 0 && !kept().on && calls.size() > 1) {
        Helpers& h = helpers();
        const std::lock_guard<std::mutex> g(h.m);
        for (size_t i = 1; i < calls.size(); ++i) {
            if (h.threads < calls.size() - 1) {
                try {
                    std::thread(helperLoop, &h).detach();
                    ++h.threads;
                } catch (const std::system_error&) {
                    if (h.threads == 0) break;   // none to hand it to: the rest on this thread
                }
            }
            h.queue.emplace_back([&, i] {
                run(i);
                const std::lock_guard<std::mutex> d(m);
                if (--left == 0) ended.notify_one();
            });
            ++handed;
            ++left;
        }
        h.work.notify_all();
    }
    run(0);
    for (size_t i = 1 + handed; i < calls.size(); ++i) run(i);
    {
        std::unique_lock<std::mutex> d(m);
        ended.wait(d, [&] { return left == 0; });
    }
    for (const std::exception_ptr& e : failed)
        if (e) std::rethrow_exception(e);
}

namespace {

// The process's context of the kernel's asynchronous I/O, made at its first
// use (and again in a forked child, which does not inherit it); 0 where the
// kernel has none to give.
aio_context_t aioContext() {
    static std::mutex m;
    static aio_context_t ctx = 0;
    static pid_t owner = 0;
    static bool refused = false;
    std::lock_guard<std::mutex> g(m);
    if (owner != ::getpid()) {
        ctx = 0;
        refused = false;
        owner = ::getpid();
    }
    if (ctx == 0 && !refused && ::syscall(SYS_io_setup, 64, &ctx) != 0) {
        ctx = 0;
        refused = true;
    }
    return ctx;
}

int syncOne(int fd) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) return 0;   // nothing that could be synced
        return errno;
    }
    return 0;
}

}  // namespace

void syncFile(int fd, const std::string& path) {
    SyncFault& f = syncFault();
    if (const long n = f.nth; ++f.calls == n && n > 0) writeFailed(EIO, path, "sul disco per");
    if (const int err = syncOne(fd)) writeFailed(err, path, "sul disco per");
    if (kept().on) forget(fd);
}

std::vector<int> syncFiles(const std::vector<int>& fds) {
    std::vector<int> err(fds.size(), 0);
    size_t submitted = 0;
    const aio_context_t ctx = fds.size() > 1 && fds.size() <= 64 ? aioContext() : 0;
    if (ctx != 0) {
        std::vector<iocb> cbs(fds.size());
        std::vector<iocb*> list(fds.size());
        for (size_t i = 0; i < fds.size(); ++i) {
            cbs[i] = iocb{};
            cbs[i].aio_fildes = uint32_t(fds[i]);
            cbs[i].aio_lio_opcode = IOCB_CMD_FSYNC;
            cbs[i].aio_data = i;
            list[i] = &cbs[i];
        }
        for (;;) {
            const long n = ::syscall(SYS_io_submit, ctx, long(fds.size()), list.data());
            if (n < 0 && errno == EINTR) continue;
            submitted = n > 0 ? size_t(n) : 0;   // the rest one after the other (below)
            break;
        }
        std::vector<io_event> ev(fds.size());
        for (size_t got = 0; got < submitted;) {
            const long n = ::syscall(SYS_io_getevents, ctx, long(submitted - got), long(submitted - got), ev.data(), nullptr);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {   // cannot be: the syncs still run; wait for them by the ordinary call
                for (size_t i = 0; i < submitted; ++i) err[i] = syncOne(fds[i]);
                break;
            }
            for (long k = 0; k < n; ++k) {
                const int res = int(ev[size_t(k)].res);
                err[size_t(ev[size_t(k)].data)] = res < 0 && res != -EINVAL && res != -EROFS ? -res : 0;
            }
            got += size_t(n);
        }
    }
    for (size_t i = submitted; i < fds.size(); ++i) err[i] = syncOne(fds[i]);
    if (kept().on)
        for (size_t i = 0; i < fds.size(); ++i)
            if (err[i] == 0) forget(fds[i]);
    return err;
}

void syncFolder(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

void replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw DbfError("Impossibile sostituire " + to + " con " + from + ": " + osErrorText(errno), to);
}

}  // namespace ctb::dbf
