// Locks that a routine takes before it changes anything, so that a refusal
// changes nothing: several record locks held at once in one work area, and
// the journal's numbering lock that serialises the drawing of entry numbers
// between stations.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dbf/coherent.h"
#include "dbf/engine.h"
#include "rt/result.h"

namespace ctb::tables {

// How a refused lock or open is retried: every `interval` for at most
// `seconds`.  With `ask`, the user is first asked Retry/Cancel (Cancel gives
// up at once) through the busy question the window layer installs
// (dbf::locks::setBusyQuestion; without one the answer is Cancel).
struct RetryRule {
    bool ask = false;
    double seconds = 5.0;
    double interval = 0.1;
    double quiet = 0;     // with `ask`: quiet attempts before the question
};

// The rule of the posting engine: short waits, since the locks it meets are
// held for a fraction of a millisecond by the other stations.
inline RetryRule quickRule(bool ask) { return RetryRule{ask, 5.0, 0.002, 1.0}; }

// Opens a table (bare name or path) in the first free work area under an
// alias like openTableAlias's ("PRI_7"), retrying a refused open by the rule; with
// `ask` the user is offered to retry with the busy-table question.  A closed
// handle when the table could not be opened: the network-error flag is
// raised only when another user holds it.  Any other cause is never retried
// nor called busy: a damaged or missing file is reported by the table
// engine, a refusal of the system (no permission, read-only disk...) is
// never retried; nor is a table whose file does not exist (deleted by hand,
// a folder copied incompletely), which is no error of the engine either.
// lastOpenFailure() tells which it was and says its cause, for the
// caller's result.
dbf::Area openTable(const std::string& file, bool exclusive, const RetryRule& rule,
                    bool withIndex = true);

// Why the last openTable failed.
struct OpenFailure {
    enum class Kind { None, Busy, Refused, Damaged, Missing };
    Kind kind = Kind::None;
    int code = 0;            // Refused: the system's error number
    std::string file;        // as passed to openTable
    // In Italian (UTF-8), to follow a table's name: "è occupato da un
    // altro utente", "non si può aprire (permesso negato)", "è danneggiato
    // o mancante", "non esiste: manca il file PRINOTA2.DBF".
    std::string text() const;
};
const OpenFailure& lastOpenFailure();
// The last openTable's failure as the caller's result: Fail::Busy while
// another user holds the table, Fail::Io for any other cause; the message
// is `before`, the cause and `after` (the program's code page):
// openFailed("l'archivio di Prima Nota ") gives "l'archivio di Prima Nota
// \xE8 occupato da un altro utente".
[[nodiscard]] Status openFailed(std::string_view before, std::string_view after = {});

// The cause of a failed file operation (errno), in Italian (UTF-8).
std::string fileErrorText(int err);

// A side file of a company folder (the intent log, the station slots, a
// numbering queue, a copy of the log) opened for reading and writing, made
// when missing: a file made now takes the folder's group and permissions
// (likeFolder), not those the process's file-creation mask leaves, so that
// stations logged in as different users share the folder.  -1 with errno
// set when it cannot be opened.
int openSideFile(const std::string& path);

// Whether the disk of `folder` has `need` bytes free: done when it has (or
// the disk cannot be asked); otherwise Fail::Io with what the user is told
// (UTF-8), naming `operation` ("la registrazione"), the space it needs and
// the space left: "spazio su disco esaurito: ...".
[[nodiscard]] Status diskRoom(const std::string& folder, unsigned long long need, const std::string& operation);
void likeFolder(int fd, const std::string& path);

// Locks one record of the area keeping the area's other record locks.
[[nodiscard]] bool lockKeeping(dbf::Area& a, uint32_t recno, const RetryRule& rule);
// Locks every record of the list, keeping the others; when one is refused
// every lock taken here is released and false is returned.
[[nodiscard]] bool lockAll(dbf::Area& a, std::span<const uint32_t> recnos, const RetryRule& rule);
// Locks at once the records of `found` that are not in `had` (already held):
// false when one is refused (the locks taken stay with the area).
[[nodiscard]] bool lockAppeared(dbf::Area& a, std::span<const uint32_t> had, std::span<const uint32_t> found);
// Appends a record, retrying a refused append lock by the rule.
[[nodiscard]] bool appendRetry(dbf::Area& a, const RetryRule& rule);

// The numbering lock of a table: one byte beyond every range the table
// format and the engine use, held on a descriptor of its own.  While one
// station holds it, no other station can draw a number from that table.
// Stations that find it held queue for it and get it in the order they
// asked (the ticket file beside the table, "<table>.TKT", README.md); the
// rule's time counts from the last move of the queue, so a station is
// refused as busy only when the queue before it stops moving.
class NumberingLock {
public:
    NumberingLock() = default;
    ~NumberingLock();
    NumberingLock(const NumberingLock&) = delete;
    NumberingLock& operator=(const NumberingLock&) = delete;

    // Takes the lock on `dbfPath` (waited for by the rule); false when refused.
    // The descriptors stay open between acquisitions of the same file.
    // `table`: the identity (device, inode) of that file as the caller has
    // it open; with it, the descriptors another NumberingLock of this
    // process let go of a moment ago on the same file are taken over (on a
    // share each open and close is a round trip to the server).
    [[nodiscard]] bool acquire(const std::string& dbfPath, const RetryRule& rule,
                               std::pair<uint64_t, uint64_t> table = {0, 0});
    void release();
    bool held() const { return held_; }
    // The ticket this object last queued with (-1: it never queued), for
    // the tests of the queue's order.
    int64_t lastTicket() const { return lastTicket_; }

    static constexpr int64_t kOffset = 0x80000000LL;

private:
    bool tryFast();
    bool takeKept(const std::string& dbfPath, std::pair<uint64_t, uint64_t> table);
    bool openQueue();
    bool takeTicket(uint64_t& ticket);
    bool waitTurn(double quietFor, const RetryRule& rule, bool spaced);

    int fd_ = -1;
    std::string path_;
    bool held_ = false;
    int queueFd_ = -1;                     // the ticket file, -1: no queue (waits by polling)
    std::string queuePath_;
    std::unique_ptr<dbf::CoherentReader> queueReader_;
    int64_t lastTicket_ = -1;
};

// Whether anyone waits for a lock of some files (a station, or another
// open file of this process): waiters hold the file's waiting byte while
// they wait.  For a holder that keeps locks across a run and lets waiters in.
class LockWaiters {
public:
    LockWaiters() = default;
    ~LockWaiters();
    LockWaiters(const LockWaiters&) = delete;
    LockWaiters& operator=(const LockWaiters&) = delete;

    void watch(const std::string& path);   // opened once, kept open
    bool any() const;

private:
    std::vector<std::pair<std::string, int>> files_;
};

// The questions shown when a record or a table stays busy.
std::string busyRecordText();
std::string busyTableText(const std::string& file);

}  // namespace ctb::tables
