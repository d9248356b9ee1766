#pragma once
// A DBF table file: header, field descriptors and records.
//
// The file is mapped shared, so reads cost no system call and always see what
// other processes wrote; records are written through the mapping, appends
// with one pwrite (record and end-of-file byte).  The mapping covers the file
// with room to grow and moves (mremap) when the table outgrows it, so record
// pointers are valid only until the next append or size check; only bytes
// inside the file (as last seen with fstat) are ever touched.  On a local
// disk the mapping is kept after the close for the next open of the same
// file (README.md, "Reading what other processes write").
//
// Network mode (a folder on a file server, see README.md): nothing is
// mapped.  The header is kept in memory and read again under the header
// read lock (or the header lock this process holds) whenever the record
// count is wanted; records are read with pread into a few record buffers.
// The record being changed is kept whole in this object (its field writes
// collect there) and reaches the file with one pwrite when the work area
// leaves it, locks, unlocks, commits or closes, and before this process
// reads another record of any table from the file.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/coherent.h"
#include "dbf/expr.h"

namespace ctb::dbf {

/// A damaged or unusable file: what() is an Italian message naming the file.
class DbfError : public std::runtime_error {
public:
    DbfError(const std::string& message, std::string file)
        : std::runtime_error(message), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

/// A refused open (file in use, access denied, missing): errno in code().
class OpenRefused : public std::runtime_error {
public:
    OpenRefused(const std::string& message, int err) : std::runtime_error(message), err_(err) {}
    int code() const { return err_; }

private:
    int err_;
};

struct DbfField {
    std::string name;     // as stored (case kept), up to 10 characters
    char type = 'C';
    int len = 0;
    int dec = 0;
    uint32_t offset = 0;  // from the start of the record (deletion flag = 0)
    uint8_t flags = 0;
};

enum class MemoKind { None, Fpt, Dbt };

/// Tests: this process writes the tables as another FoxPro-compatible
/// engine would: index pages and the index file's change counter, never
/// this program's own header bytes (update sequence, index stamp, deletion
/// mark), and the memo file's allocation under the other engines' lock
/// byte alone.
bool foreignEngineForTests();
void setForeignEngineForTests(bool on);

class DbfFile {
public:
    /// Opens and validates.  Throws OpenRefused when the file cannot be
    /// opened, DbfError when it is damaged.
    static std::unique_ptr<DbfFile> open(const std::string& path, bool writable, bool network = false);
    /// The header alone, read-only, without looking at the record count
    /// (what the repair of a count past the end of the file reads).
    static std::unique_ptr<DbfFile> openHeader(const std::string& path);
    /// The mappings of closed tables kept for their next open, unmapped.
    static void dropKeptMappings();
    /// Writes a new table (fails when the file exists).  Field lengths are
    /// normalised (D 8, L 1, M 10); version 0xF5 when a memo field exists.
    static void create(const std::string& path, std::span<const FieldDesc> fields);
    /// The fields as they will be stored (normalised, names upper case);
    /// throws DbfError (naming path) on an invalid field.
    static std::vector<FieldDesc> normalise(const std::string& path,
                                            std::span<const FieldDesc> fields);

    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const std::string& path() const { return path_; }
    /// After the file was renamed (a replacement moved into place).
    void setPath(std::string p) { path_ = std::move(p); }
    /// The header as stored (headerLen() bytes).
    const uint8_t* headerBytes() const { return map_; }
    int fd() const { return fd_; }
    // Network mode: a record's lock was just had; what the client cached of
    // the file is dropped and the record is read again from the server.
    void lockedRecord(uint32_t recno);
    // Network mode: a lock of the table's index was just had and records are
    // to be read under no lock of the table's own: what the client cached of
    // the file is dropped before the next read (once, even when the record's
    // lock comes first), so that they are read as the server holds them,
    // never older than the keys that led to them.
    void indexTaken();
    // Reads as the server holds the file (network mode; else through fd()).
    ssize_t readAt(void* buf, size_t len, off_t at) const;
    bool writable() const { return writable_; }
    uint8_t version() const { return version_; }
    uint32_t headerLen() const { return headerLen_; }
    uint32_t recLen() const { return recLen_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    /// The layout for the expression compiler (names upper case).
    std::span<const FieldDesc> layout() const { return layout_; }
    int fieldIndex(std::string_view name) const;   // -1 when absent
    MemoKind memoKind() const { return memoKind_; }
    bool hasMemo() const { return memoKind_ != MemoKind::None; }

    bool cdxFlag() const;
    void setCdxFlag(bool on);

    bool network() const { return net_; }
    /// Network mode on a share (not a local disk read the network way): each
    /// read, write and lock is a round trip to the server.
    bool overServer() const { return net_ && reader_.direct(); }
    /// Network mode: a ReadView open on this thread holds the file.
    bool inView() const { return net_ && reader_.inView(); }
    /// Network mode, inside a read view by pages that took the table: the
    /// records `recnos` (past the count left out) read now, together, for a
    /// pass about to visit them in another order.  Nothing otherwise.
    void prefetch(std::span<const uint32_t> recnos) const;
    /// Network mode, the view having just taken the table's index: the
    /// records it read of the table before are read again at their next use
    /// (the index may hold keys of records written since); the header and
    /// its count stay as the view took them.
    void indexTakenByView() {
        if (!net_) return;
        reader_.rereadInView(headerLen_);
        ++epoch_;
    }

    /// Record count from the header (re-read every call; in network mode
    /// under the header read lock, or as read when the current HeaderScope
    /// began).  Throws DbfError when it points past the end of the file.
    uint32_t recCount();
    /// Network mode: the highest record count read so far through this
    /// object (0 elsewhere).  A table open shared never loses records while
    /// it is open (pack and zap need it alone), so a record up to it exists
    /// without the header read again.
    uint32_t countSeen() const { return seenCount_; }
    /// Pointer to record recno (1-based); recno must be <= recCount().
    /// Valid until the next append, truncate or recCount() (in network mode
    /// until three more other records are read).
    const uint8_t* record(uint32_t recno) const {
        if (net_) return readRecord(recno);
        return map_ + headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
    }
    /// Records first .. first + count - 1 (all within the count), for a
    /// pass over the table: the mapping's own bytes on a local disk; on a
    /// share read into `buf` in one large sequential piece (a record, or a
    /// page of the mapping, at a time is a round trip each), with this
    /// process's records not on the file yet over them.  Valid as record()
    /// is, or while `buf` is.
    const uint8_t* records(uint32_t first, uint32_t count, std::vector<uint8_t>& buf) const;
    /// Asks the processor for record recno ahead of its read (a walk in key
    /// order meets the records at random places of the file); nothing on a
    /// network share or outside the mapping.  Always inlined: a call to a
    /// function that only prefetches counts as having no effect, and the
    /// compiler drops it.
    [[gnu::always_inline]] void prefetch(uint32_t recno) const {
        const uint64_t at = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
        if (net_ || recno == 0 || at + recLen_ > mapLen_) return;
        __builtin_prefetch(map_ + at);
        __builtin_prefetch(map_ + at + recLen_ - 1);
    }
    /// Writes len bytes at `offset` of record recno (the deletion flag is
    /// byte 0).  In network mode the bytes go into the kept image of the
    /// record (taken from the file first when another record was kept) and
    /// reach the file at flushRecord().
    void writeRecord(uint32_t recno, uint32_t offset, const void* data, size_t len);
    /// Network mode: the record about to be changed, as just read under its
    /// lock (nothing elsewhere).  A record kept before is written first.
    void keepRecord(uint32_t recno, const uint8_t* image);
    /// Network mode: the kept record's changed bytes, from the first to the
    /// last, written with one pwrite (a record appended inside a batch whole,
    /// with the end byte).  The record stays kept (its lock is still held).
    /// Records appended inside the batch and set aside (`keepAppended`) are
    /// written first, with the kept one when it follows them, in one pwrite.
    /// Throws DbfError when the write fails; the bytes stay pending then.
    /// With `keepAppended`, a record appended inside the batch is set aside
    /// instead, after the others set aside (up to 64 KB of them): nobody
    /// looks past the count the batch holds, so they reach the file together
    /// when the batch publishes its count, or before any other table of the
    /// process reads from a file (each write is a round trip on a share).
    void flushRecord(bool keepAppended = false);
    /// flushRecord(), then the record is no longer kept (its lock goes, or
    /// the area moved on): the next read takes it from the file (or from
    /// the records set aside).
    void dropRecord(bool keepAppended = false);
    /// The kept record forgotten, written or not (the area is closing after
    /// the write failed).
    void forgetRecord() noexcept;
    /// Writes the kept records of every other table of the process (before
    /// a read from a file, which must see them).
    static void flushOtherRecords(const DbfFile* except);

    /// Network mode: while one is alive, the header is read once, under the
    /// header read lock taken for the scope (unless this process holds the
    /// header lock already), and recCount() answers from it.  Elsewhere it
    /// does nothing.  A header lock held elsewhere past the engine's wait
    /// (and the user's Retry/Cancel answer) throws locks::Busy.
    /// `underLock`, when given, runs once the lock is had and before the
    /// header is read (only where the scope reads it): an operation takes
    /// the table's index there, so that the records it reads are never
    /// older than the index (the index's lock is had after the table's, as
    /// writers take them).
    class HeaderScope {
    public:
        explicit HeaderScope(DbfFile& f, const std::function<void()>& underLock = {});
        ~HeaderScope();
        HeaderScope(const HeaderScope&) = delete;
        HeaderScope& operator=(const HeaderScope&) = delete;

    private:
        DbfFile* f_ = nullptr;
        bool locked_ = false;
    };
    /// This process holds the header lock (append, batch): the header is read
    /// without taking the read lock.
    void setHeaderLocked(bool on) { headerLocked_ = on; }
    /// Opened exclusively: nobody else writes the file, the header kept in
    /// memory stays current.
    void setOwned(bool on) { owned_ = on; }
    /// Network mode, the open marker held for writing (an exclusive open):
    /// nobody else reads or writes the file until it is let go, so the
    /// client's cache of it is made current once and the file is worked as
    /// on a local disk from then on: mapped, read and written through the
    /// client's page cache, which writes it back in large pieces (at the
    /// latest when the file is closed, before the marker goes).  False (the
    /// file stays in network mode) when the cache cannot be dropped or the
    /// file cannot be mapped.
    bool ownShared();
    /// ownShared() made this file of a share local (a new file replacing
    /// such a one is marked the same).
    bool sharedOwned() const { return sharedOwned_; }
    void setSharedOwned(bool on) { sharedOwned_ = on; }
    /// Writes rec as record count+1 and the new count (caller holds the
    /// header lock or exclusive use).  Returns the new record number.
    uint32_t append(const uint8_t* rec);
    /// While held, appends write their records but keep the new count in
    /// this object (recCount() returns it): other processes go on seeing
    /// the count of before until publishCount() writes it to the header.
    void holdCount();
    /// Writes what the batch set aside, then the count; a record that could
    /// not be written is left out of the count and the failure thrown after.
    void publishCount();
    /// The first half of publishCount ahead of it: what the batch set aside
    /// written now (past the count others read, nobody sees it), a failure
    /// kept for publishCount to leave out and throw.  Throws nothing.
    void writeHeldRecords() noexcept;
    bool countHeld() const { return holding_; }
    /// Keeps the first n records (exclusive use): new count, end byte,
    /// file truncated.
    void truncate(uint32_t n);
    /// Sequence of index updates, kept in reserved header bytes 24-27: odd
    /// while an update is being written, bumped by 2 for every update, so
    /// that readers of other processes notice it without a system call.
    uint32_t indexSeq() const {
        if (net_) return readSeq();
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 24)).load(std::memory_order_acquire);
    }
    void setIndexSeq(uint32_t v) {
        if (!writable_ || foreignEngineForTests()) return;
        if (net_) return writeHeaderBytes(24, &v, 4);
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 24)).store(v, std::memory_order_release);
    }
    /// The index file's change counter (its header bytes 8-11, which every
    /// FoxPro-compatible engine moves on when it writes the index) as this
    /// program's last index update left it, kept in reserved header bytes
    /// 20-23 (not on a network share, where the index is never read without
    /// its lock).  A counter other than this one means another program
    /// wrote the index since: its pages are then read under the index lock.
    uint32_t indexStamp() const {
        if (net_) return 0;
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 20)).load(std::memory_order_acquire);
    }
    void setIndexStamp(uint32_t v) {
        if (!writable_ || net_ || foreignEngineForTests()) return;
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 20)).store(v, std::memory_order_release);
    }
    /// Mark of the records' deletion flags, kept in reserved header bytes 16-19: a delete or
    /// recall writes a new value before and after it writes the flag, so a reader that kept
    /// the set of deleted records and finds the same mark as before and after it read the
    /// flags knows the set still holds (the same mark for the same file and record count).
    uint32_t deleteMark() const {
        if (net_) return readWord(16);
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 16)).load(std::memory_order_acquire);
    }
    void newDeleteMark();
    /// Date of last update := today.
    void touch();
    /// A blank record (deletion flag blank, every field blank).
    std::vector<uint8_t> blankRecord() const;

private:
    DbfFile() = default;
    static std::unique_ptr<DbfFile> openFile(const std::string& path, bool writable, bool network, bool checkCount);
    void parseHeader();
    void refreshSize();
    void ensureMapped(uint64_t bytes);
    [[noreturn]] void damaged(const std::string& why) const;
    const uint8_t* readRecord(uint32_t recno) const;
    uint32_t readSeq() const { return readWord(24); }
    uint32_t readWord(off_t at) const;
    void readHeaderBytes(uint32_t len);
    void writeHeaderBytes(uint32_t at, const void* data, size_t len);
    void putCount(uint32_t n);
    void grewTo(uint64_t end);

    std::string path_;
    int fd_ = -1;
    dev_t dev_ = 0;   // the file opened (its mapping is kept by them after the close)
    ino_t ino_ = 0;
    CoherentReader reader_;   // network mode: reads as the server holds the file
    bool writable_ = false;
    uint8_t* map_ = nullptr;
    size_t mapLen_ = 0;
    off_t size_ = 0;
    uint8_t version_ = 0;
    uint32_t headerLen_ = 0;
    uint32_t recLen_ = 0;
    std::vector<DbfField> fields_;
    std::vector<FieldDesc> layout_;
    MemoKind memoKind_ = MemoKind::None;
    std::vector<uint8_t> appendBuf_;
    bool grown_ = false;   // the file was made longer ahead of appends (settle() cuts it)
    bool unmappedAppends_ = false;   // the mapping could not be made present (a full disk)
    uint64_t faulted_ = 0;     // appends through the mapping: the file's pages up to here were made present
    bool sizeKnown_ = false;   // size_ read afresh since the header lock (or the table) was had
    void settle() noexcept;
    bool holding_ = false;
    uint32_t heldCount_ = 0;
    std::exception_ptr heldFailure_;   // writeHeldRecords' failure, for publishCount
    uint32_t seenCount_ = 0;
    bool checkCount_ = true;

    // Network mode.
    bool net_ = false;
    std::vector<uint8_t> head_;       // the header (map_ points at it)
    int scopes_ = 0;                  // HeaderScopes alive: head_ is current
    bool headerLocked_ = false;
    bool owned_ = false;
    bool sharedOwned_ = false;
    bool mappedForWriting_ = false;   // map_ is a mapping for writing (counted by coherent.h)
    struct Slot {
        uint32_t recno = 0;
        uint64_t epoch = 0;
        std::vector<uint8_t> bytes;
    };
    mutable std::array<Slot, 4> slots_;
    mutable unsigned nextSlot_ = 0;
    uint64_t epoch_ = 1;              // record buffers of older epochs are read again
    // The record being changed: its whole image, the range of bytes not yet
    // on the file (lo < hi), and whether it was appended inside a batch and
    // is not on the file at all (then written whole, with the end byte).
    struct Kept {
        uint32_t recno = 0;
        std::vector<uint8_t> bytes;
        uint32_t lo = 0, hi = 0;
        bool fresh = false;
        bool pending() const { return hi > lo; }
    };
    Kept kept_;
    // Records appended inside the batch, set aside one after the other from
    // record setAsideFirst_, none on the file yet (written with the end byte).
    std::vector<uint8_t> setAside_;
    uint32_t setAsideFirst_ = 0;
    uint32_t setAsideCount() const { return recLen_ ? uint32_t(setAside_.size() / recLen_) : 0; }
    bool pendingAny() const { return kept_.pending() || !setAside_.empty(); }
    void markPending(uint32_t lo, uint32_t hi);
};

}  // namespace ctb::dbf
