#include "company/locking.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <optional>

#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/prompt.h"
#include "rt/text.h"

namespace ctb::company {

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
        if (!msgRetryCancel(text, caption)) return false;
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
    }
    return {};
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
        default: return std::strerror(err);
    }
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
    } else if (refusal != 0 && refusal != EBUSY) {
        g_openFailure.kind = OpenFailure::Kind::Refused;
        g_openFailure.code = refusal;
        if (rule.ask)
            msgStop(cp1252("L'Archivio " + file + " " + g_openFailure.text() + " !"),
                    "Apertura Archivio");
    } else {
        g_openFailure.kind = OpenFailure::Kind::Damaged;   // the engine said why
    }
    return result;
}

bool lockKeeping(dbf::Area& a, uint32_t recno, const RetryRule& rule) {
    if (a.exclusive()) return a.used();
    return retry([&] { return a.lockRecord(recno, false); }, rule);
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

NumberingLock::~NumberingLock() {
    if (fd_ >= 0) ::close(fd_);   // closing the descriptor drops its lock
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
}  // namespace

bool NumberingLock::acquire(const std::string& dbfPath, const RetryRule& rule) {
    release();
    if (fd_ >= 0 && path_ != dbfPath) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        fd_ = ::open(dbfPath.c_str(), O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return false;
        path_ = dbfPath;
    }
    held_ = retry([&] { return setByteLock(fd_, F_WRLCK); }, rule, busyTableText(dbfPath),
                  "Apertura Archivio", fd_, !dbf::networkFileSystem(dbfPath).empty());
    return held_;
}

void NumberingLock::release() {
    if (held_ && fd_ >= 0) setByteLock(fd_, F_UNLCK);
    held_ = false;
}

}  // namespace ctb::company
