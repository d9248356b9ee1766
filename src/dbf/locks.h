#pragma once
// Byte-range locks on open file descriptions (fcntl F_OFD_SETLK): owned by
// the open file, so two work areas of one process conflict like two
// processes and closing one descriptor never drops another's locks.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace ctb::dbf::locks {

// Positions on the .DBF (see README.md).
constexpr off_t kHeader = 0x7FFFFFFE;          // append / record count
constexpr off_t kRecordBase = 0x7FFFFFFE;      // record n at kRecordBase - n
constexpr off_t kTableStart = 0x77FFFFFF;      // whole table (never taken here)
constexpr off_t kTableLen = 0x07FFFFFF;
constexpr off_t kOpenMarker = 0x7FFFFFFF;      // shared: read lock, exclusive: write lock
// Network mode, on the .DBF and the .CDX: read-locked while a station reads
// the header and count (.DBF) or index pages (.CDX), write-locked only while
// a station writes them (see README.md).  Beyond every range of the format.
constexpr off_t kPublish = 0x80000010LL;
constexpr off_t kPublishGate = 0x80000011LL;   // (0x80000000 is the company's numbering lock)
// On any file: read-locked by whoever waits for a lock of that file, for as
// long as it waits, so that a holder that keeps its locks across a run (a
// batch of the posting engine) can tell that someone waits and let it in.
constexpr off_t kWaiting = 0x80000012LL;
// On the .CDX and .FPT.
constexpr off_t kIndexUpdate = 0x7FFFFFFE;
constexpr off_t kMemoAlloc = 0x7FFFFFFE;
// Taken with ours (kMemoAlloc, 2 bytes from it): the byte after it, which
// some engines take to allocate.
constexpr off_t kMemoAllocOther = 0x7FFFFFFF;
// The byte other FoxPro-compatible engines lock on the .FPT (1 byte) while
// they take memo blocks: taken after kMemoAlloc, so that blocks are never
// handed out by both programs at once.
constexpr off_t kMemoAllocForeign = 0x40000000;

inline off_t recordOffset(uint32_t recno) { return kRecordBase - static_cast<off_t>(recno); }

enum class Kind { Read, Write };

/// Tries once; false when another open file holds a conflicting lock.
/// Other failures (a file system that refuses locks) throw DbfError naming
/// the folder and its mount: they are never taken as "busy".
bool tryLock(int fd, off_t start, off_t len, Kind kind);
// Counts the locks this process was granted: what a network client cached
// before the last one may be stale, what it fetched after it is not.
uint64_t generation();
// A lock taken outside these functions was granted (it counts like theirs).
void noteGranted();
/// Waits until the lock is had (only where the holder is known to be quick).
bool waitLock(int fd, off_t start, off_t len, Kind kind);
/// Tries once, then waits for at most `seconds` in the kernel, woken the
/// moment the holder lets go (a lock another program takes and releases in
/// a tight loop is had in one of its gaps; on a network file system, where
/// an interrupted request may still be granted at the server, it tries with
/// growing pauses); while it waits it holds the read lock on the file's
/// waiting byte (kWaiting).
bool lockWithin(int fd, off_t start, off_t len, Kind kind, double seconds);
void unlock(int fd, off_t start, off_t len);
/// The engine's rule for a lock it waits for: at most 5 seconds.
constexpr double kWaitSeconds = 5.0;
/// The wait in use (kWaitSeconds; tests shorten it).
double waitSeconds();
void setWaitSeconds(double seconds);
/// Holds the read lock on the waiting byte of `fd` for a scope (none when
/// the file system refuses it: the announcement is only a courtesy).
class Announce {
public:
    explicit Announce(int fd);
    ~Announce();
    Announce(const Announce&) = delete;
    Announce& operator=(const Announce&) = delete;

private:
    int fd_ = -1;
};
/// True when some other open file waits for a lock of this file (holds its
/// waiting byte).  A failed query gives false.
bool othersWaiting(int fd);
/// True when some other open file holds a lock conflicting with `kind`
/// (a failed query throws, as tryLock).
bool heldElsewhere(int fd, off_t start, off_t len, Kind kind);

/// A lock the engine waits for was not had: held elsewhere past the wait,
/// and the user did not want to wait any longer (Retry/Cancel box).
class Busy : public std::runtime_error {
public:
    Busy(const std::string& message, std::string file) : std::runtime_error(message), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

/// What a wait is for: the Retry/Cancel box's `text` (Windows code page)
/// and `caption`, the error's message and the file it names.
struct Waiting {
    std::string text;
    std::string caption;
    std::string message;
    std::string file;
};
/// The box's texts for an index, a memo file and a table header (append,
/// record count) held by another user.
Waiting indexBusy(const std::string& path, bool update);
Waiting memoBusy(const std::string& path);
Waiting headerBusy(const std::string& path);

/// The question asked when a lock (or a table's open) is still busy after
/// its quiet wait: the Retry/Cancel box's text and caption (Windows code
/// page); true to try again.  Every wait of the program asks it, from the
/// engine up, so it is one process-wide hook: the window layer installs the
/// box at start-up; without it (tests, tools) the answer is Cancel.
using BusyQuestion = std::function<bool(const std::string& text, const std::string& caption)>;
void setBusyQuestion(BusyQuestion ask);
/// Asks the installed question; false (Cancel) when none is installed.
bool askBusy(const std::string& text, const std::string& caption);

/// The quiet wait before the Retry/Cancel box, the same for every lock
/// (the engine's and the application's record, append and numbering locks).
constexpr double kQuietSeconds = 1.0;
/// The engine's rule for a lock it waits for: tries quietly for
/// kQuietSeconds (at most waitSeconds()); when the lock is still held
/// elsewhere the user is asked with the Retry/Cancel question (askBusy),
/// and Retry tries for waitSeconds(), once.
/// Throws Busy when the lock was not had (Cancel: at once).  Inside a
/// CallerAsks scope no box is shown: after the quiet wait Busy is thrown,
/// and the caller, which asks once for its whole call, decides.
void lockOrAsk(int fd, off_t start, off_t len, Kind kind, const Waiting& w);

/// For a scope: a caller that retries and asks the user itself (one box per
/// call) is under way, so the engine's waits ask nothing.
class CallerAsks {
public:
    CallerAsks();
    ~CallerAsks();
    CallerAsks(const CallerAsks&) = delete;
    CallerAsks& operator=(const CallerAsks&) = delete;
};
bool callerAsks();

/// The publishing lock of a file on a network share (kPublish), taken for
/// reading or writing through its gate (kPublishGate): a writer holds the
/// gate while it waits for the readers of the moment to finish, so that a
/// stream of readers of other stations never keeps it out; readers pass the
/// gate only while no writer waits.  Both follow lockOrAsk's rule.  A
/// reader holds the publishing byte alone afterwards (unlock kPublish, 1);
/// a writer holds the gate too until it lets go of both (kPublishedBytes
/// from kPublish).
void lockPublished(int fd, Kind kind, const Waiting& w);
constexpr off_t kPublishedBytes = 2;

/// Holds a lock for a scope.
class Guard {
public:
    Guard() = default;
    Guard(int fd, off_t start, off_t len) : fd_(fd), start_(start), len_(len) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& o) noexcept : fd_(o.fd_), start_(o.start_), len_(o.len_) { o.fd_ = -1; }
    Guard& operator=(Guard&& o) noexcept {
        if (this != &o) {
            release();
            fd_ = o.fd_;
            start_ = o.start_;
            len_ = o.len_;
            o.fd_ = -1;
        }
        return *this;
    }
    ~Guard() { release(); }
    void release() {
        if (fd_ >= 0) unlock(fd_, start_, len_);
        fd_ = -1;
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    off_t start_ = 0, len_ = 0;
};

}  // namespace ctb::dbf::locks
