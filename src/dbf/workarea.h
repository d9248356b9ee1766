#pragma once
// One work area: an open table with its memo file and production index, the
// record position, the controlling order, the filter, the record locks held
// and the index changes not yet written.
//
// Methods throw DbfError / CdxError / ExprError on damage or misuse; the
// public handle (engine.cpp) turns them into run-time errors.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "dbf/cdx.h"
#include "dbf/dbffile.h"
#include "dbf/engine.h"
#include "dbf/expr.h"
#include "dbf/memo.h"

namespace ctb::dbf {

/// Misuse or a refused write (no lock, wrong type, value too wide, exclusive
/// use needed...): genCode is one of ctb::gencode.
class EngineError : public std::runtime_error {
public:
    EngineError(int genCode, const std::string& message, std::string file)
        : std::runtime_error(message), genCode_(genCode), file_(std::move(file)) {}
    int genCode() const { return genCode_; }
    const std::string& file() const { return file_; }

private:
    int genCode_;
    std::string file_;
};

class WorkArea;

/// The record an expression sees: a record image of a work area.
class RecordImage : public RecordView {
public:
    RecordImage(const WorkArea& wa, const uint8_t* rec, uint32_t recno)
        : wa_(wa), rec_(rec), recno_(recno) {}
    Value field(int idx) const override;
    bool deleted() const override { return rec_ && rec_[0] == '*'; }
    uint32_t recno() const override { return recno_; }

private:
    const WorkArea& wa_;
    const uint8_t* rec_;
    uint32_t recno_;
};

class WorkArea {
public:
    WorkArea(int number, uint64_t gen, std::string alias)
        : number_(number), gen_(gen), alias_(std::move(alias)) {}
    ~WorkArea();

    /// Opens the table; throws OpenRefused (nothing open, caller raises the
    /// network-error flag) or DbfError/CdxError (damaged).
    void open(const std::string& path, const OpenOptions& opt);
    void close() noexcept;
    bool isOpen() const { return dbf_ != nullptr; }

    int number() const { return number_; }
    uint64_t gen() const { return gen_; }
    const std::string& alias() const { return alias_; }
    const std::string& path() const { return path_; }
    bool exclusive() const { return exclusive_; }
    bool readOnly() const { return readOnly_; }
    DbfFile& dbf() { return *dbf_; }
    const DbfFile& dbf() const { return *dbf_; }

    // Field values.
    Value decode(int idx, const uint8_t* rec) const;
    Value blankValue(int idx) const;
    Value get(int idx) const;
    // The stored bytes of a C, N, F or D field of the current record; type
    // 0 at end of table and for the other types.
    std::string_view recordBytes() const;
    std::pair<char, std::string_view> stored(int idx) const;
    void put(int idx, const Value& v);

    // Position.
    uint32_t recNo() const { settled(); return recno_; }
    bool eof() const { settled(); return eof_; }
    bool bof() const { settled(); return bof_; }
    bool found() const { settled(); return found_; }
    /// A kept table reopened on a share stands on its first record only
    /// once something looks at the position (the reads it takes are round
    /// trips to the server, and most opens seek at once): true until then.
    bool positionPending() const { return topPending_; }
    /// Takes the first record now if the position is still pending.
    void settlePosition() { if (topPending_) takeTop(); }
    uint32_t recCount() { return dbf_->recCount(); }
    bool deleted() const;
    /// After a failed move (a damaged index): end of table, so that a loop
    /// over the records stops.
    void stopAtEnd() noexcept;
    void goTop();
    void goBottom();
    void goTo(uint32_t recno);
    long skip(long n);
    bool seek(const Value& key, bool soft, bool last);
    std::optional<uint32_t> keyRecord(const Value& key);
    bool keyMatches(const Value& key);
    bool prefetchKeys(const Value& key);
    void prefetchRecords(std::span<const uint32_t> recnos);
    bool prefetching() const;
    uint32_t keyNo();
    uint32_t keyCount();
    // The deleted records read so far (this area's and the process's) are
    // read again at the next count.
    void forgetDeleted();
    // A list's refresh: forgets them when the table looks changed since the
    // last refresh (its modification time, size and record count, the
    // index's change counter: one fstat, nothing else read), since another
    // program may have deleted or recalled records without the deletion
    // mark.  True when they were forgotten.
    bool forgetDeletedIfChanged();
    bool keyGoTo(uint32_t n);

    // Orders.
    int orderCount() const { return int(tags_.size()); }
    int order() const { return order_; }
    void setOrder(int n);
    int findTag(std::string_view name) const;
    const CdxTagInfo* tagInfo(int n) const;   // n 1-based, 0 = controlling
    void setDescending(bool on);
    bool descending() const;
    void createTag(const std::string& name, const std::string& key, const std::string& cond,
                   bool unique, bool descending);
    void dropIndex();
    bool openIndexFile(const std::string& file);

    // Writing.
    bool append();              // false: refused (header lock busy)
    bool lockRecord(uint32_t recno, bool releaseOthers, double waitSeconds = 0);
    void unlockAll();
    bool isLocked(uint32_t recno) const;
    void setDeleted(bool del);
    void pack();
    void zap();
    /// Which records a file replacement keeps.
    enum class Keep { All, Live, None };
    /// Writes the table (unless every record stays) and a new index with
    /// `tags` beside the old files and renames them into place.
    void replaceFiles(std::vector<TagSpec> tags, Keep keep);
    std::string indexProblem() const;
    void flush();
    /// Writes the index pages of the updates grouped so far (exclusive use).
    void endBatch();
    /// flush(), and the index pages grouped so far written, unless an
    /// exclusive area's batch is open (then closeBatch() writes them).
    void commit();
    bool dirty() const { return dirty_; }
    /// A batch of updates on a shared table (the counterpart of a
    /// transaction): the header (append) lock and the index lock are held
    /// until closeBatch(); appends and field writes go on without taking
    /// them again, the index pages and the new record count stay in this
    /// process and are written together at closeBatch(), so other processes
    /// see the table as before the batch until then, and as after it.
    /// false: refused (header lock busy past the append wait).  In an
    /// exclusive area it only groups the index writes.
    bool openBatch();
    void closeBatch();
    bool inBatch() const { return batchOpen_ || exclusiveBatch_; }

    // Filters.
    void setFilter(CompiledExpr e);
    void setFilter(std::function<bool()> pred);
    void clearFilter();
    bool filtered() const { return !filterExpr_.empty() || bool(filterPred_); }
    CompiledExpr compile(std::string_view text, std::span<const Value> params, bool condition) const;
    Value evalCurrent(const CompiledExpr& e) const;
    bool seekContaining(std::string_view text);
    // The first visible key matching a pattern ("*" any run, "?" any byte).
    bool seekWild(std::string_view pattern);

    /// Checks every tag against the records: each record whose condition
    /// holds has exactly its key, nothing else is indexed.  Returns the
    /// problems found (empty when consistent).
    std::vector<std::string> checkIndexes();

    MemoFile* memo() const { return memo_.get(); }
    uint32_t memoBlock(const uint8_t* field, int len) const;

private:
    struct Tag {
        int cdx = -1;              // index in the CdxFile
        CompiledExpr key;
        CompiledExpr cond;
        bool usable = false;       // expressions compiled and the key fits the tag
        std::string problem;       // why it cannot be maintained
    };

    void openProductionIndex(bool create);
    // The first record in the record order (what an open stands on), the
    // order kept.
    void takeTop();
    void settled() const { if (topPending_) const_cast<WorkArea*>(this)->takeTop(); }
    bool topPending_ = false;
    void loadTags();
    void requireWritable(const char* op) const;
    void requireLock(const char* op) const;
    void beginChange();
    bool tagKey(const Tag& t, const uint8_t* rec, uint32_t recno, std::string& key) const;
    bool visible(uint32_t recno);
    void setEof();
    bool indexed() const { return order_ > 0; }
    CdxCursor& cursor();
    bool syncCursor(bool forward);
    bool moveCursor(bool forward);
    bool settle(bool forward);   // first visible record from the cursor on, moving forward or back
    std::string seekKey(const Value& v, const Tag& t) const;
    void indexRead();            // before reading the index: pending changes written
    friend class ReadScope;
    // Runs an index read.  Shared areas read without a lock when no index
    // update is under way (the update sequence in the table header is even
    // and unchanged across the read); otherwise, or when the read met an
    // inconsistent page, it runs again under the index read lock.
    template <class F>
    auto readOp(F&& f) -> decltype(f());
    struct Position {
        uint32_t recno;
        bool eof, bof, found;
    };
    friend class WriteScope;
    // The lock index reads take: the index update lock, or on a network
    // share the publishing lock.
    off_t indexReadLock() const;
    void requireUsableTags() const;
    std::vector<TagSpec> currentTags() const;
    std::string indexMissing_;    // the table names a production index that is not there
    bool withIndex_ = false;      // opened with its production index
    bool stepForward();
    bool stepBackward();
    uint32_t walkCount(uint32_t stopAt);
    bool anyDeleted();
    bool allVisible();
    struct HiddenKeys;
    std::shared_ptr<HiddenKeys> hidden_;   // keypos.cpp
    std::array<int64_t, 5> lastLook_{};    // forgetDeletedIfChanged: the table as last seen
    const HiddenKeys& hiddenKeys();
    uint32_t readCount(const std::function<uint32_t()>& f);   // readOp for keypos.cpp
    bool readMove(const std::function<bool()>& f);
    std::vector<uint32_t> deletedRecords();
    uint64_t tagTotal();
    bool seekFirstKey(const std::function<bool(std::string_view)>& accept);

    int number_;
    uint64_t gen_;
    std::string alias_;
    std::string path_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    std::unique_ptr<DbfFile> dbf_;
    std::unique_ptr<MemoFile> memo_;
    int cdxFd_ = -1;
    std::string cdxPath_;
    std::string droppedIndexName_;   // name of the index file dropIndex removed: a rebuild keeps it
    std::unique_ptr<CdxFile> cdx_;
    std::vector<Tag> tags_;
    int order_ = 0;
    std::unique_ptr<CdxCursor> cursor_;
    bool cursorDesc_ = false;

    uint32_t recno_ = 0;
    bool eof_ = true, bof_ = true, found_ = false;

    std::vector<uint32_t> locks_;
    bool dirty_ = false;
    bool dirtyNew_ = false;
    uint32_t dirtyRecno_ = 0;
    std::vector<uint8_t> oldImage_;
    std::vector<uint8_t> blank_;     // a blank record, made once
    std::string lastKey_;
    bool touched_ = false;
    bool cursorOk_ = false;       // the cursor stands on recno_
    int lockDepth_ = 0;           // nesting of index lock scopes
    uint64_t viewHold_ = 0;       // a read view by pages holds the index lock for this area (a depth of it)
    int readDepth_ = 0;           // nesting of index reads
    bool batched_ = false;        // an index batch of this exclusive area is open
    bool batchOpen_ = false;      // a shared batch holds the header and index locks
    bool exclusiveBatch_ = false; // an exclusive area's batch: commits leave the pages to its end
    uint32_t batchBase_ = 0;      // record count when the batch began
    uint32_t batchSeq_ = 0;       // the index's update sequence then (network mode: nobody else moves it meanwhile)
    bool realLock(uint32_t recno) const { return !exclusive_ && !(batchOpen_ && recno > batchBase_); }
    void endBatchQuietly() noexcept;
    void dropKeysPastCount(uint32_t count);

    CompiledExpr filterExpr_;
    std::function<bool()> filterPred_;
};

/// How long an append waits for the header lock before it is refused.
extern double appendLockSeconds;

/// Areas with index changes not yet written, flushed before any index read
/// so that every area of the process sees them.
void registerDirty(WorkArea* wa);
void flushAllDirty();

}  // namespace ctb::dbf
