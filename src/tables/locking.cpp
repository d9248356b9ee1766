#include "tables/locking.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <optional>

#include "dbf/coherent.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "dbf/parked.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/text.h"

namespace ctb::tables {

namespace {

// Runs `attempt` until it succeeds or the rule gives up.
// Without `ask` the attempts go on quietly for the rule's time.  With it,
// the user is asked Retry/Cancel once the first attempts (for `quiet`
// seconds) failed: Cancel gives up at once, Retry goes on for the rule's time.
// While it waits, the waiting byte of `announceOn` (a file descriptor, -1
// for none) tells the holder that someone waits.
// With `spaced`, the pauses grow from the rule's interval to kSpacedPause:
// on a share every attempt is a round trip to the server, and stations
// asking hundreds of times a second slow down the one that holds the lock.
constexpr double kSpacedPause = 0.008;

template <class F>
bool retry(F attempt, const RetryRule& rule, const std::string& text,
           const std::string& caption, int announceOn = -1, bool spaced = false) {
    // One box per call: the engine's own waits inside the attempts ask
    // nothing (they fail after their quiet wait), this rule asks once;
    // inside a caller that asks for its whole call, nothing is asked here.
    RetryRule r = rule;
    if (dbf::locks::callerAsks()) r.ask = false;
    const dbf::locks::CallerAsks oneBox;
    if (attempt()) return true;
    std::optional<dbf::locks::Announce> waiting;
    if (announceOn >= 0) waiting.emplace(announceOn);
    double pause = r.interval;
    auto next = [&] {
        sleepSeconds(pause);
        if (spaced) pause = std::min(std::max(pause, pause * 1.5), std::max(r.interval, kSpacedPause));
        return attempt();
    };
    if (r.ask) {
        const double quietStart = seconds();
        while (seconds() - quietStart < r.quiet)
            if (next()) return true;
        if (!dbf::locks::askBusy(text, caption)) return false;
        pause = r.interval;
    }
    const double start = seconds();
    while (seconds() - start <= r.seconds)
        if (next()) return true;
    return false;
}

template <class F>
bool retry(F attempt, const RetryRule& rule) {
    return retry(attempt, rule, busyRecordText(), "Modifica Record");
}

std::string upper3(const std::string& file) {
    std::string base = file;
    auto slash = base.find_last_of("/\\");
    if (slash != std::string::npos) base = base.substr(slash + 1);
    return upper(base.substr(0, 3));
}

}  // namespace

std::string busyRecordText() {
    return oemToAnsi(cp850("Il Record è occupato da un altro utente !"));
}

std::string busyTableText(const std::string& file) {
    return oemToAnsi(cp850("L'Archivio " + file + " è occupato da un altro utente !"));
}

namespace {
OpenFailure g_openFailure;
}  // namespace

const OpenFailure& lastOpenFailure() { return g_openFailure; }

std::string OpenFailure::text() const {
    switch (kind) {
        case Kind::None: return {};
        case Kind::Busy: return "è occupato da un altro utente";
        case Kind::Refused: return "non si può aprire (" + fileErrorText(code) + ")";
        case Kind::Damaged: return "è danneggiato o mancante";
        case Kind::Missing:
            return "non esiste: manca il file " + std::filesystem::path(dbf::resolveFile(file, ".DBF")).filename().string();
    }
    return {};
}

Status openFailed(std::string_view before, std::string_view after) {
    const OpenFailure& f = g_openFailure;
    const std::string cause = f.kind == OpenFailure::Kind::None ? "non si può aprire" : f.text();
    return Status::failed(f.kind == OpenFailure::Kind::Busy ? Fail::Busy : Fail::Io,
                          std::string(before) + utf8ToCp1252(cause) + std::string(after));
}

std::string fileErrorText(int err) {
    switch (err) {
        case EACCES:
        case EPERM: return "permesso negato";
        case EROFS: return "il disco è montato in sola lettura";
        case ENOSPC: return "il disco è pieno";
        case EDQUOT: return "lo spazio concesso all'utente è esaurito";
        case ENOTDIR: return "una parte del percorso è un file, non una cartella";
        case EEXIST: return "esiste già un file con quel nome";
        case ENAMETOOLONG: return "il percorso è troppo lungo";
        case ENOENT: return "il percorso non esiste";
        default: return osErrorText(err);
    }
}

int openSideFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
        likeFolder(fd, path);
        return fd;
    }
    if (errno != EEXIST) return -1;
    return ::open(path.c_str(), O_RDWR | O_CLOEXEC);   // made before (by whoever came first)
}

Status diskRoom(const std::string& folder, unsigned long long need, const std::string& operation) {
    struct statvfs v {};
    if (::statvfs(folder.c_str(), &v) != 0) return Status::done();
    const unsigned long long free = static_cast<unsigned long long>(v.f_bavail) * v.f_frsize;
    if (free >= need) return Status::done();
    auto kb = [](unsigned long long bytes) {
        std::string n = std::to_string((bytes + 1023) / 1024);
        for (int at = int(n.size()) - 3; at > 0; at -= 3) n.insert(size_t(at), ".");
        return n + " KB";
    };
    return Status::failed(Fail::Io, "spazio su disco esaurito: " + operation + " richiede almeno " + kb(need) +
                                        " liberi, sul disco ne restano " + kb(free) +
                                        ".\rLiberare spazio sul disco e ripetere");
}

void likeFolder(int fd, const std::string& path) {
    struct stat dir {};
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (::stat(parent.empty() ? "." : parent.c_str(), &dir) != 0) return;
    // The folder's group, as far as this process may give it (a member of
    // it), then its permissions without execution; the owner keeps reading
    // and writing.  The permissions after the group: a change of group may
    // clear bits.
    (void)!::fchown(fd, uid_t(-1), dir.st_gid);
    (void)!::fchmod(fd, (dir.st_mode & 0666) | S_IRUSR | S_IWUSR);
}

dbf::Area openTable(const std::string& file, bool exclusive, const RetryRule& rule,
                    bool withIndex) {
    dbf::Area result;
    g_openFailure = OpenFailure{};
    g_openFailure.file = file;
    bool broken = false;   // refused for another reason than a busy table: no retry
    int refusal = 0;       // the system's refusal of the last attempt
    auto attempt = [&] {
        setNetErr(false);
        dbf::OpenOptions opt;
        opt.mode = exclusive ? dbf::OpenMode::Exclusive : dbf::OpenMode::Shared;
        opt.area = dbf::firstFreeArea();
        opt.alias = upper3(file) + "_" + std::to_string(opt.area);
        opt.openIndex = withIndex;
        opt.missingQuiet = true;
        try {
            result = dbf::open(file, opt);
        } catch (...) {
            dbf::area(opt.area).close();
            throw;
        }
        if (result.used()) return true;
        // The engine raises the busy flag for every refusal of the system;
        // only a table held by another user is worth waiting for.
        refusal = dbf::lastOpenRefusal();
        broken = !netErr() || (refusal != 0 && refusal != EBUSY);
        dbf::area(opt.area).close();   // free the area the refused open kept
        if (broken) setNetErr(false);
        return broken;
    };
    // An open costs more than a lock: it is not tried more often than every 20 ms.
    RetryRule opening = rule;
    opening.interval = std::max(rule.interval, 0.02);
    retry(attempt, opening, busyTableText(file), "Apertura Archivio");
    if (result.used()) return result;
    if (!broken) {
        setNetErr(true);
        g_openFailure.kind = OpenFailure::Kind::Busy;
    } else if (refusal == ENOENT || refusal == ENOTDIR) {
        g_openFailure.kind = OpenFailure::Kind::Missing;
    } else if (refusal != 0 && refusal != EBUSY) {
        g_openFailure.kind = OpenFailure::Kind::Refused;
        g_openFailure.code = refusal;
    } else {
        g_openFailure.kind = OpenFailure::Kind::Damaged;   // the engine said why
    }
    return result;
}

bool lockKeeping(dbf::Area& a, uint32_t recno, const RetryRule& rule) {
    if (a.exclusive()) return a.used();
    return retry([&] { return a.lockRecord(recno, false); }, rule);
}

bool lockAppeared(dbf::Area& a, std::span<const uint32_t> had, std::span<const uint32_t> found) {
    const RetryRule now{false, 0.0};
    for (uint32_t rec : found)
        if (std::find(had.begin(), had.end(), rec) == had.end() && !lockKeeping(a, rec, now)) return false;
    return true;
}

bool lockAll(dbf::Area& a, std::span<const uint32_t> recnos, const RetryRule& rule) {
    if (a.exclusive()) return a.used();
    // One box for the whole list: once the user chose to retry, the other
    // records are waited for quietly by the same rule.
    RetryRule r = rule;
    for (size_t i = 0; i < recnos.size(); ++i) {
        if (a.lockRecord(recnos[i], false)) continue;
        if (!lockKeeping(a, recnos[i], r)) {
            a.unlock();
            return false;
        }
        r.ask = false;
    }
    return true;
}

bool appendRetry(dbf::Area& a, const RetryRule& rule) {
    if (!a.used()) return false;
    // The rule's pauses are the only waits: the engine's own wait for the
    // append lock would add to them (5 s must stay 5 s).
    struct Quick {
        double saved = dbf::appendLockTimeout();
        Quick() { dbf::setAppendLockTimeout(0); }
        ~Quick() { dbf::setAppendLockTimeout(saved); }
    } quick;
    if (a.append()) {
        setNetErr(false);
        return true;
    }
    // Waiting: said on a descriptor of our own, so that a station holding
    // the table's header across a batch lets us in.
    const int fd = ::open(a.fileName().c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = retry([&] { return a.append(); }, rule, busyRecordText(), "Modifica Record", fd);
    if (fd >= 0) ::close(fd);
    if (ok) setNetErr(false);
    return ok;
}

LockWaiters::~LockWaiters() {
    for (auto& [path, fd] : files_)
        if (fd >= 0) ::close(fd);
}

void LockWaiters::watch(const std::string& path) {
    for (auto& f : files_)
        if (f.first == path) return;
    files_.emplace_back(path, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

bool LockWaiters::any() const {
    for (auto& [path, fd] : files_)
        if (fd >= 0 && dbf::locks::othersWaiting(fd)) return true;
    return false;
}

namespace {

// The descriptors of numbering locks let go of, kept for a moment for the
// next NumberingLock of this process on the same file (a posting on its own
// makes one for each entry).  Only with nothing held on them; never passed
// to a forked child (a child sharing the parent's open file would share
// its locks); taken only when the caller's open table is the same file
// (a table replaced meanwhile is another file: its numbering is locked on
// the new one).
struct KeptNumbering {
    pid_t pid = 0;
    std::string path;
    int fd = -1, queueFd = -1;
    std::string queuePath;
    std::unique_ptr<dbf::CoherentReader> queueReader;
    std::chrono::steady_clock::time_point at;
};
constexpr auto kKeepNumbering = std::chrono::milliseconds(500);
std::mutex gKeptMutex;
std::vector<KeptNumbering> gKept;

void closeKept(KeptNumbering& k) {
    // A forked child closes its copies too: they hold nothing, and the
    // parent's open files stay open in the parent.
    k.queueReader.reset();
    if (k.fd >= 0) ::close(k.fd);
    if (k.queueFd >= 0) ::close(k.queueFd);
    k.fd = k.queueFd = -1;
}

// Drops what is too old or another process's; called with the mutex held.
void pruneKept() {
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(gKept, [&](KeptNumbering& k) {
        if (k.pid == ::getpid() && now - k.at < kKeepNumbering) return false;
        closeKept(k);
        return true;
    });
}

}  // namespace

NumberingLock::~NumberingLock() {
    if (held_) release();
    // Kept only after an ordinary end (a throw may have left a place of the
    // queue taken) and on a share.
    if (fd_ >= 0 && std::uncaught_exceptions() == 0 && dbf::parked::wanted(path_)) {
        std::lock_guard lk(gKeptMutex);
        pruneKept();
        if (gKept.size() >= 4) {
            closeKept(gKept.front());
            gKept.erase(gKept.begin());
        }
        gKept.push_back({::getpid(), path_, fd_, queueFd_, queuePath_, std::move(queueReader_),
                         std::chrono::steady_clock::now()});
        fd_ = queueFd_ = -1;
        return;
    }
    if (fd_ >= 0) ::close(fd_);   // closing the descriptor drops its lock
    queueReader_.reset();
    if (queueFd_ >= 0) ::close(queueFd_);   // and a ticket left (never, but a throw)
}

bool NumberingLock::takeKept(const std::string& dbfPath, std::pair<uint64_t, uint64_t> table) {
    if (table.second == 0) return false;
    std::lock_guard lk(gKeptMutex);
    pruneKept();
    for (size_t i = gKept.size(); i-- > 0;) {
        KeptNumbering& k = gKept[i];
        if (k.path != dbfPath) continue;
        struct stat st {};
        if (::fstat(k.fd, &st) != 0 || uint64_t(st.st_dev) != table.first || uint64_t(st.st_ino) != table.second) {
            closeKept(k);
            gKept.erase(gKept.begin() + long(i));
            return false;
        }
        fd_ = k.fd;
        path_ = k.path;
        queueFd_ = k.queueFd;
        queuePath_ = std::move(k.queuePath);
        queueReader_ = std::move(k.queueReader);
        gKept.erase(gKept.begin() + long(i));
        return true;
    }
    return false;
}

namespace {

bool setByteLock(int fd, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = NumberingLock::kOffset;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) return false;
    if (type != F_UNLCK) dbf::locks::noteGranted();   // what was read before it may be stale
    return true;
}

// The queue, in the ticket file beside the table: the next ticket is the
// file's first 8 bytes (little endian), read and advanced under the ticket
// lock; a station waiting with ticket t holds the write lock on the byte
// kSlots + t mod kSlotCount (its place in the queue) until it has the
// numbering lock or gives up.  A dead station's place goes with it.  The
// bytes locked lie beyond what the file holds (a share that enforces locks
// never refuses the reads of the counter).
constexpr off_t kTicketLock = 0x7FFFFFFF;
constexpr off_t kSlots = 0x80000000LL;
constexpr uint64_t kSlotCount = uint64_t(1) << 20;
// How far before its own ticket a station looks for the stations ahead of
// it (half the slots: a later ticket never shows in that window).
constexpr uint64_t kWindow = kSlotCount / 2;

off_t slotOf(uint64_t t) { return kSlots + static_cast<off_t>(t % kSlotCount); }

bool setQueueLock(int fd, off_t at, short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    for (;;) {
        if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// A place taken by another open file within slots [from, from + len): the
// slot found, -1 when none; a failed query counts as a place taken (never
// as a free queue), at `from`.
off_t takenIn(int fd, off_t from, off_t len) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = from;
    fl.l_len = len;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0) return from;
    if (fl.l_type == F_UNLCK) return -1;
    return std::max<off_t>(fl.l_start, from);
}

// Some ticket of [a, b) still waiting (its station alive): the ticket, or
// nullopt.  The range is at most kWindow long, so its slots wrap once at most.
std::optional<uint64_t> waitingIn(int fd, uint64_t a, uint64_t b) {
    if (a >= b) return std::nullopt;
    const uint64_t sa = a % kSlotCount, n = b - a;
    const uint64_t first = std::min<uint64_t>(n, kSlotCount - sa);
    off_t at = takenIn(fd, kSlots + static_cast<off_t>(sa), static_cast<off_t>(first));
    if (at >= 0) return a + static_cast<uint64_t>(at - kSlots) - sa;
    if (first < n) {
        at = takenIn(fd, kSlots, static_cast<off_t>(n - first));
        if (at >= 0) return a + first + static_cast<uint64_t>(at - kSlots);
    }
    return std::nullopt;
}

// The earliest ticket of [a, b) still waiting, b when none.
uint64_t earliestWaiting(int fd, uint64_t a, uint64_t b) {
    while (std::optional<uint64_t> t = waitingIn(fd, a, b)) b = *t;
    return b;
}

std::string ticketFile(const std::string& dbfPath) {
    const size_t slash = dbfPath.find_last_of('/');
    const size_t dot = dbfPath.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string ext = hasExt ? dbfPath.substr(dot + 1) : std::string("DBF");
    const bool lower = std::any_of(ext.begin(), ext.end(), [](unsigned char c) { return std::islower(c); });
    return (hasExt ? dbfPath.substr(0, dot) : dbfPath) + (lower ? ".tkt" : ".TKT");
}

}  // namespace

bool NumberingLock::openQueue() {
    if (queueFd_ >= 0) return true;
    queuePath_ = ticketFile(path_);
    queueFd_ = openSideFile(queuePath_);
    if (queueFd_ < 0) return false;   // a folder we may not write: waits by polling
    queueReader_ = std::make_unique<dbf::CoherentReader>();
    if (!queueReader_->open(queuePath_, queueFd_).empty()) {
        // A share that cannot give coherent reads: the counter could be
        // read stale (two stations with one ticket); waits by polling.
        queueReader_.reset();
        ::close(queueFd_);
        queueFd_ = -1;
        return false;
    }
    return true;
}

// The lock when nobody queues for it: taken, and given back at once when
// a station waits in the queue (it asked first).
bool NumberingLock::tryFast() {
    if (!setByteLock(fd_, F_WRLCK)) return false;
    if (queueFd_ >= 0 && takenIn(queueFd_, kSlots, static_cast<off_t>(kSlotCount)) >= 0) {
        setByteLock(fd_, F_UNLCK);
        return false;
    }
    return true;
}

// A ticket and its place: the counter read as the server holds it under
// the ticket lock, the place locked, then the counter advanced.
bool NumberingLock::takeTicket(uint64_t& ticket) {
    try {
        if (!dbf::locks::waitLock(queueFd_, kTicketLock, 1, dbf::locks::Kind::Write)) return false;
        dbf::locks::Guard ticketLock(queueFd_, kTicketLock, 1);
        queueReader_->refresh();
        unsigned char b[8] = {};
        uint64_t next = 0;
        if (queueReader_->read(b, sizeof b, 0) == static_cast<ssize_t>(sizeof b))
            for (int i = 7; i >= 0; --i) next = (next << 8) | b[i];
        // A place still held under this number (a counter put back by hand)
        // is passed over.
        int tries = 0;
        while (!setQueueLock(queueFd_, slotOf(next), F_WRLCK))
            if (++tries > 64) return false;
            else ++next;
        ticket = next++;
        for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(next >> (8 * i));
        dbf::writeAll(queueFd_, b, sizeof b, 0, queuePath_, "sul file dei turni");
        return true;
    } catch (const std::exception&) {
        setQueueLock(queueFd_, slotOf(ticket), F_UNLCK);
        return false;   // the counter not advanced: waits by polling
    }
}

// Waits for the lock, in the queue when there is one, until it has been
// `quietFor` seconds without a move of the queue.  The place is given up
// whatever the outcome.
bool NumberingLock::waitTurn(double quietFor, const RetryRule& rule, bool spaced) {
    double pause = rule.interval;
    auto sleepNext = [&] {
        sleepSeconds(pause);
        if (spaced) pause = std::min(std::max(pause, pause * 1.5), std::max(rule.interval, kSpacedPause));
    };
    uint64_t ticket = 0;
    if (queueFd_ < 0 || !takeTicket(ticket)) {
        // No queue: the old way, attempts for the rule's time.
        const double start = seconds();
        while (seconds() - start <= quietFor) {
            if (setByteLock(fd_, F_WRLCK)) return true;
            sleepNext();
        }
        return false;
    }
    lastTicket_ = static_cast<int64_t>(ticket);
    struct Place {
        int fd;
        off_t at;
        ~Place() { setQueueLock(fd, at, F_UNLCK); }
    } place{queueFd_, slotOf(ticket)};
    const uint64_t from = ticket > kWindow ? ticket - kWindow : 0;
    uint64_t head = earliestWaiting(queueFd_, from, ticket);
    double moved = seconds();
    for (;;) {
        if (head == ticket) {
            if (setByteLock(fd_, F_WRLCK)) return true;
        } else if (takenIn(queueFd_, slotOf(head), 1) < 0) {
            // The station ahead had its turn (or gave up, or died).
            head = earliestWaiting(queueFd_, head + 1, ticket);
            moved = seconds();
            continue;
        }
        if (seconds() - moved > quietFor) return false;
        sleepNext();
    }
}

bool NumberingLock::acquire(const std::string& dbfPath, const RetryRule& rule,
                            std::pair<uint64_t, uint64_t> table) {
    release();
    // A read view by pages of this thread may keep this very byte as its
    // gate: let go first, or the lock would wait for its own view.
    dbf::ReadView::yieldHolds();
    if (fd_ >= 0 && path_ != dbfPath) {
        ::close(fd_);
        fd_ = -1;
        queueReader_.reset();
        if (queueFd_ >= 0) ::close(queueFd_);
        queueFd_ = -1;
    }
    if (fd_ < 0) (void)takeKept(dbfPath, table);
    if (fd_ < 0) {
        fd_ = ::open(dbfPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return false;
        path_ = dbfPath;
    }
    (void)openQueue();
    // One box per call, as every retry here.
    RetryRule r = rule;
    if (dbf::locks::callerAsks()) r.ask = false;
    const dbf::locks::CallerAsks oneBox;
    held_ = tryFast();
    if (held_) return true;
    const dbf::locks::Announce waiting(fd_);
    const bool spaced = !dbf::networkFileSystem(dbfPath).empty();
    if (r.ask) {
        // The place is given up while the question is on the screen: the
        // stations behind must not wait for the user.
        held_ = waitTurn(r.quiet, r, spaced);
        if (held_) return true;
        if (!dbf::locks::askBusy(busyTableText(dbfPath), "Apertura Archivio")) return false;
    }
    held_ = waitTurn(r.seconds, r, spaced);
    return held_;
}

void NumberingLock::release() {
    if (held_ && fd_ >= 0) setByteLock(fd_, F_UNLCK);
    held_ = false;
}

}  // namespace ctb::tables
