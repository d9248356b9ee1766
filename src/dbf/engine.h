#pragma once
// The table engine: work areas over DBF tables with their compound index
// (CDX) and memo file (FPT), shared between processes under byte-range locks.
//
// Every table is read and written through an `Area`, a small handle on one
// work area.  A handle never dangles: it names its area by number and
// generation, so a handle kept after the area was closed (or an alias whose
// open failed) answers every operation with a failure and never touches
// another area.
//
// Errors: a refused open, append or lock returns false and raises the
// network-error flag (ctb::setNetErr) where the caller must test it; a damaged
// file, a wrong field value or an expression error goes through
// ctb::raiseError with an Italian description naming the file (with no handler
// installed that throws ctb::RuntimeError); the operation then fails.
// Every call that can fail is [[nodiscard]]: a caller tests the result or
// discards it with `(void)` and a comment saying why it may.
//
// Field indexes are 0-based.  Record numbers start at 1.
#include <cstdint>
#include <utility>
#include <functional>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/expr.h"
#include "rt/value.h"

namespace ctb::dbf {

/// One field of a table structure (the expression compiler's layout entry).
/// Names are upper case, at most 10 characters.  Types written by this
/// engine: C, N, D, L, M; other tools' I, T, B, Y, F, G, P are read.
using FieldInfo = FieldDesc;

enum class OpenMode { Shared, Exclusive };

/// One tag of an index rebuild (Area::rebuildIndex).
struct TagSpec {
    std::string name;
    std::string key;
    std::string forExpr;      ///< empty: every record
    bool unique = false;
    bool descending = false;
};

struct OpenOptions {
    OpenMode mode = OpenMode::Shared;
    bool readOnly = false;   ///< open for reading only (files of other programs)
    std::string alias;       ///< empty: the file's base name, upper case
    int area = 0;            ///< 0: the first free work area
    bool openIndex = true;   ///< open the production index (false to rebuild a damaged one)
    /// A table file that does not exist fails the open without raising an
    /// error: lastOpenRefusal() says ENOENT (or ENOTDIR), for the caller's
    /// own message.
    bool missingQuiet = false;
};

/// A handle on one work area.  Cheap to copy.
class Area {
public:
    Area() = default;

    // --- identity --------------------------------------------------------
    bool used() const;                 ///< a table is open in the area
    int number() const { return num_; }
    std::string alias() const;         ///< empty for a closed area
    std::string fileName() const;      ///< path of the .DBF as opened
    /// The open .DBF's device and inode (from its descriptor: no name looked
    /// up); {0, 0} for a closed area.
    std::pair<uint64_t, uint64_t> fileIdentity() const;
    bool exclusive() const;
    bool readOnly() const;

    // --- structure -------------------------------------------------------
    int fieldCount() const;
    std::vector<FieldInfo> structure() const;
    FieldInfo fieldInfo(int idx) const;
    int fieldIndex(std::string_view name) const;   ///< -1 when absent; no case

    // --- navigation (honour the filter and the hidden deleted records) ----
    bool goTop();
    bool goBottom();
    [[nodiscard]] bool goTo(uint32_t recno);         ///< any record, even filtered or deleted
    long skip(long n = 1);             ///< returns the number of records moved
    bool eof() const;
    bool bof() const;
    bool found() const;                ///< result of the last seek
    uint32_t recNo() const;            ///< recCount()+1 at end of table
    uint32_t recCount();               ///< deleted records included; re-read
    bool deleted() const;              ///< current record marked deleted

    // --- orders ------------------------------------------------------------
    int orderCount() const;            ///< tags of the open index files
    [[nodiscard]] bool setOrder(int n);              ///< 1..orderCount(); 0 = record order
    [[nodiscard]] bool setOrder(std::string_view tag);   ///< by tag name, no case
    int order() const;                 ///< controlling order, 0 = none
    std::string orderName(int n = 0) const;   ///< 0: the controlling order
    std::string orderKey(int n = 0) const;
    std::string orderFor(int n = 0) const;
    /// Reverses the controlling order's direction for this area only.
    bool setDescending(bool on);
    bool descending() const;
    /// Seek in the controlling order: a text shorter than the key matches the
    /// keys that begin with it; a miss stops on the next key in order (end of
    /// table when none) and reports not found.  `last` finds the last match.
    [[nodiscard]] bool seek(const Value& key, bool soft = true, bool last = false);
    /// The record the first key of the controlling order that begins with
    /// `key` (as seek compares) points at, read from the index alone: on a
    /// share its publishing lock, no table header and no record (a seek
    /// reads both, two lock calls, a cache drop and a read more).  Nothing
    /// when no key matches, the order is descending or a filter is set (the
    /// caller seeks then).  The position does not move; the record found is
    /// not looked at (it may be deleted): go to it, under its lock when it is
    /// to be changed, and ask keyMatches().
    std::optional<uint32_t> keyRecord(const Value& key);
    /// The current record is shown (not a hidden deleted record) and its key
    /// in the controlling order begins with `key`: the record keyRecord()
    /// found still holds the key once read (under its lock, if taken).
    bool keyMatches(const Value& key);
    /// On a share, inside a read view by pages (a pass over a few keys of a
    /// large table): the records of every key of the controlling order that
    /// begins with `key` read now, together (a few reads in flight), where
    /// the pass would read them one round trip each as it reaches them.
    /// The position and what every read gives are unchanged.  False when
    /// nothing was fetched (no such view, no usable order, no key).
    bool prefetchKeys(const Value& key);
    /// The same for records known by number (their keys found by keyRecord).
    void prefetchRecords(std::span<const uint32_t> recnos);
    /// This area's reads go through a read view by pages on a share: where
    /// the prefetches fetch anything.
    bool prefetching() const;
    /// Position of the current record among the visible keys (1-based; 0 when
    /// none) and the number of visible keys; both honour filter and deleted.
    /// Without a controlling order they count records in record order.
    uint32_t keyNo();
    uint32_t keyCount();
    [[nodiscard]] bool keyGoTo(uint32_t n);
    /// Forgets the deleted records this process knew of the table, so that
    /// the next count reads the deletion flags again: for a list's refresh,
    /// since a program that does not renew the deletion mark (another
    /// FoxPro-compatible engine) may have deleted or recalled records.
    /// Every open does the same.
    void refreshCounts();
    /// The same, only when the table looks changed since this area's last
    /// call (one fstat and the header's count and index counter; nothing
    /// read otherwise): what a list's or grid's refresh calls.  True when the
    /// counts are read again.
    bool refreshCountsIfChanged();

    /// Adds (or replaces) a tag in the production index (created when
    /// missing).  The tag becomes neither controlling nor selected.
    [[nodiscard]] bool createTag(std::string_view tag, std::string_view keyExpr,
                   std::string_view forExpr = {}, bool unique = false,
                   bool descending = false);
    /// Closes and erases the production index (exclusive use only).
    [[nodiscard]] bool dropIndex();
    /// Makes a new production index holding exactly `tags`, in this order,
    /// after removing the deleted records when `pack` (exclusive use only).
    /// Nothing is changed in place: the new table (when records go) and the
    /// new index are written beside the old ones, synced to disk and moved
    /// over them by renames, so a crash at any moment leaves either the old
    /// files or the new ones (an open finishes or undoes a replacement left
    /// half done).  The index keeps its file name; a new one is named like
    /// the table with the extension in the letter case of the table's.
    [[nodiscard]] bool rebuildIndex(std::span<const TagSpec> tags, bool pack);
    /// Opens an index file by name; naming the production index again keeps
    /// it open once and makes its first tag controlling.
    [[nodiscard]] bool openIndex(std::string_view file);

    // --- fields ------------------------------------------------------------
    /// The value of a field of the current record (a blank value of the
    /// field's type at end of table, nil for a bad index or a closed area).
    /// C: text as stored; N: number with the field's width and decimals;
    /// D: date; L: logical; M: the memo text.
    Value get(int idx) const;
    Value get(std::string_view name) const;
    /// The bytes of a character, numeric or date field as the current
    /// record stores them, for reads that decode them themselves (what get()
    /// makes of them, without a value built).  Type 0 and no bytes at end of
    /// table and for the other types (get() then); type ' ' where get() would
    /// give nil (a bad index, a closed area, a read that failed and was
    /// reported).  Valid until the area moves or writes.
    struct Stored {
        char type = 0;
        std::string_view bytes;
    };
    Stored stored(int idx) const;
    /// The current record's bytes as stored (the deletion flag, then each
    /// field where stored() finds it), for passes that read several fields
    /// of very many records: one look at the area per record.  Empty at end
    /// of table, for a closed area or a read that failed.  Valid until the
    /// area moves or writes.
    std::string_view recordBytes() const;
    /// Assigns a field of the current record.  On a shared table the record
    /// must be locked by this area.  Indexes follow when the record is left,
    /// locked, unlocked or committed.
    [[nodiscard]] bool put(int idx, const Value& v);
    [[nodiscard]] bool put(std::string_view name, const Value& v);

    // --- writing -----------------------------------------------------------
    /// Appends a blank record: it becomes current and locked; the area's
    /// other locks are released.  Refused: network-error flag, nothing added.
    [[nodiscard]] bool append();
    /// Locks the current record (releasing the area's other record locks).
    [[nodiscard]] bool lock();
    /// Locks the current record, waiting up to `seconds` while another
    /// program holds it (had the moment it lets go, however soon it locks
    /// it again).
    [[nodiscard]] bool lockWaiting(double seconds);
    [[nodiscard]] bool lockRecord(uint32_t recno, bool releaseOthers = true);
    void unlock();
    bool isLocked(uint32_t recno = 0) const;    ///< 0: current record
    [[nodiscard]] bool deleteRecord();               ///< needs the lock on a shared table
    [[nodiscard]] bool recall();
    [[nodiscard]] bool pack();                       ///< exclusive use only; atomic as rebuildIndex
    [[nodiscard]] bool zap();                        ///< exclusive use only; atomic as rebuildIndex
    /// Writes pending index changes; false when the write failed (error raised).
    [[nodiscard]] bool commit();
    /// A batch of updates, the counterpart of a transaction: on a shared
    /// table the area keeps the append (header) lock and the index lock
    /// until endBatch(), so appends and writes of a run cost no lock round;
    /// the index pages and the new record count are written together at
    /// endBatch() (and at close): other processes see the table as it was
    /// before the batch until then.  Meanwhile their appends are refused
    /// after the usual wait and their index updates wait.  Refused (header
    /// lock busy): network-error flag, no batch.  Exclusive use: commits
    /// inside it leave the index pages to endBatch().
    [[nodiscard]] bool beginBatch();
    /// False when writing the batch failed (error raised).
    [[nodiscard]] bool endBatch();
    bool inBatch() const;

    // --- filters and evaluation ---------------------------------------------
    /// Filter from a program text compiled once; user-typed values are passed
    /// as bound parameters, never spliced into the text.
    [[nodiscard]] bool setFilter(std::string_view expr, std::span<const Value> params = {});
    /// Filter as a predicate over the current record.
    void setFilter(std::function<bool(Area&)> pred);
    void clearFilter();
    bool filtered() const;
    /// Calls fn for every visible record from the top; fn returns false to
    /// stop.  Returns the number of calls.
    long forEach(const std::function<bool(Area&)>& fn);
    /// Evaluates an expression text against the current record.
    Value eval(std::string_view expr, std::span<const Value> params = {});
    /// Compiles an expression once against this table (errors raised, empty
    /// result on failure) and evaluates it on the current record.
    CompiledExpr compile(std::string_view expr, std::span<const Value> params = {});
    Value eval(const CompiledExpr& e);
    /// Moves to the first visible record, in the controlling order, whose key
    /// contains `text` (compared as bytes, taken literally); stays put and
    /// returns false when none does.
    bool seekContaining(std::string_view text);
    /// Moves to the first visible record, in the controlling order, whose key
    /// matches a pattern of a program ("*" any run of bytes, "?" any byte;
    /// the key's trailing blanks need not be matched); stays put and returns
    /// false when none does.  Typed text goes through seekContaining instead.
    bool seekWild(std::string_view pattern);

    /// Walks every tag of the production index against the records (each
    /// record whose condition holds has exactly its key, nothing else is
    /// indexed) and checks the file structure.  Returns the problems found.
    std::vector<std::string> checkIndexes();
    /// Why the production index cannot be kept up to date (a tag whose
    /// expression does not compile, an index file the table names but that
    /// is missing); empty when it can.  Writes are refused meanwhile.
    std::string indexProblem() const;

    void close();

    bool operator==(const Area& o) const { return num_ == o.num_ && gen_ == o.gen_; }
    explicit operator bool() const { return used(); }

private:
    friend class Engine;
    Area(int num, uint64_t gen) : num_(num), gen_(gen) {}
    int num_ = 0;
    uint64_t gen_ = 0;
};

/// Opens a table (path, or bare name in the current folder; ".DBF" added
/// when missing; names found without regard to case, "\" a separator).
/// A refused open raises the network-error flag and returns a closed handle.
/// With OpenOptions::area set, that area is used (and keeps its alias, with
/// nothing open, when the open is refused).
[[nodiscard]] Area open(std::string_view file, const OpenOptions& opt = {});
/// Why the last open was refused: EBUSY when another user holds the table
/// (or its index), else the system's error number (EACCES, EROFS...); 0
/// after an open that succeeded or failed on a damaged file.
int lastOpenRefusal();
Area area(std::string_view alias);    ///< closed handle when unknown
Area area(int number);
int firstFreeArea();
Area current();                        ///< the selected area
void select(const Area& a);
void closeAll();

/// A glance at the production index of a table (path or bare name, as for
/// open()): its tags in index order and, when one cannot be kept (its key
/// does not compile against the table's fields or has another length),
/// why.  Read from the files alone, with no open marker, lock or cache
/// drop (on a share through the client's cache, which may be a second
/// old): for a quick look whether an index is whole, where the tags change
/// only when the index file is replaced.  nullopt when the table or its
/// index cannot be read so (open the table to know).  The glance also
/// tells damage its reads show (`damage`, the engine's text naming the
/// file): a header, a tag list or a tag's header that cannot be read, a
/// tag's root outside the file, a length that is no whole number of pages
/// (a cut file).  Pages further down are not read: their damage is found
/// by the read that meets it (indexFoundDamaged).
struct IndexGlance {
    std::vector<std::string> tags;
    std::string problem;
    std::string damage;
};
std::optional<IndexGlance> glanceAtIndex(std::string_view file);
/// The same, with the table's file open already (its header read): the
/// table is not opened again.
class DbfFile;
std::optional<IndexGlance> glanceAtIndex(std::string_view file, const DbfFile& table);

/// Indexes found damaged by this process's reads.  A read that meets
/// damage of an index (a page outside the file, keys out of order, a
/// header that cannot be read) fails with the engine's error, as ever; the
/// table is also noted here, so that the next check of its folder rebuilds
/// its index without waiting for a read to meet the damage again.  Tables
/// by path (as opened: resolveFile); a rebuilt index is forgotten.
/// The damage as the engine's error said it; "" when none was met.
std::string indexFoundDamaged(std::string_view table);
void forgetIndexDamage(std::string_view table);
/// What the user is told to do about a damaged index, after the engine's
/// text of the damage (the program sets it: the engine knows no menu).
void setIndexDamageAdvice(std::string text);

/// Creates a table from a field list (dates stored 8 wide, logicals 1, memos
/// 10, with an .FPT when any memo field).  Fails (error raised) when the file
/// exists or a field is invalid.
[[nodiscard]] bool createTable(std::string_view file, std::span<const FieldInfo> fields);

/// Finds an existing file whatever the case of its name (and of its folders),
/// "\" taken as a separator; defaultExt is appended when the name has none.
/// Returns the path to use (the given spelling when nothing exists).
std::string resolveFile(std::string_view name, std::string_view defaultExt = {});

/// Program-wide settings.
void setDeletedHidden(bool hidden);    ///< default true
bool deletedHidden();
/// How long an append waits for the header lock held by another process
/// before it is refused (default 2 s).
void setAppendLockTimeout(double seconds);
double appendLockTimeout();

}  // namespace ctb::dbf
