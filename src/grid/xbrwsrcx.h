// The grid's other sources: record sets, queries, worksheet ranges, trees
// and table-like objects.  Each is reached through a small interface holding
// only what the grid calls; SqlRowSet is a real record set and query over an
// SQLite table, the others are implemented by the program that binds them.
//
// Typed search and filter text never becomes program text: a search or a
// filter is a SourceCriterion (a field of the source, a comparison, a value)
// and the SQL made from it binds the value as a parameter; field names are
// checked against the source's own fields before they are quoted.
#pragma once

#include <functional>
#include <memory>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "dbf/expr.h"
#include "grid/xbrwseek.h"
#include "rt/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace ctb::grid {

class TXBrowse;
class TXBrwColumn;

// One field of a record set.  type is the record set's data-type number
// (the published numbers: 3 integer, 5 double, 7 date, 11 boolean, 131
// numeric, 135 timestamp, 200 variable text, 201 long text, 136 chapter...).
struct RsField {
    std::string name;
    int type = 200;
    long definedSize = 0;
    int precision = 0;
    int numericScale = 0;
};

// A record set: a current row among ordered rows, positions from 1.
class IRecordset {
public:
    virtual ~IRecordset() = default;
    virtual long RecordCount() = 0;
    virtual bool Bof() = 0;
    virtual bool Eof() = 0;
    virtual void MoveFirst() = 0;
    virtual void MoveLast() = 0;
    virtual void Move(long n) = 0;               // past either end: Bof / Eof
    virtual long AbsolutePosition() = 0;         // 0 at either end or without rows
    virtual void SetAbsolutePosition(long n) = 0;
    virtual Value Bookmark() = 0;
    virtual void SetBookmark(const Value& b) = 0;
    virtual int FieldCount() = 0;
    virtual RsField Field(int i) = 0;            // 0-based
    virtual Value FieldValue(int i) = 0;         // nil at either end
    virtual bool SetFieldValue(int i, const Value& v) = 0;
    virtual std::string Sort() = 0;              // "FIELD [ASC|DESC], ..."; empty: none
    virtual int LockType() = 0;                  // 1 read-only ... 4 batch optimistic
    virtual bool Update() = 0;
    virtual bool UpdateBatch() = 0;
    // The first row meeting the criterion from the current row on (from the
    // first row when fromStart); none: at the end (Eof) and false.
    virtual bool Find(const SourceCriterion& c, bool fromStart) = 0;
    // Narrows the rows to those meeting the criterion; none clears it.  The
    // first row becomes current.
    virtual void SetFilter(const std::optional<SourceCriterion>& c) = 0;
    int FieldIndex(const std::string& name);    // -1 when absent; no case
};

// One field of a query: a one-letter type (C N D L M), width, decimals.
struct QueryField {
    std::string name;
    char type = 'C';
    int len = 0;
    int dec = 0;
};

// A query result: rows numbered from 1, the record number moved by GoTo.
class IQuery {
public:
    virtual ~IQuery() = default;
    virtual long RecCount() = 0;
    virtual long RecNo() = 0;                    // 0 without rows
    virtual void GoTo(long n) = 0;
    virtual void GoTop() = 0;
    virtual void GoBottom() = 0;
    virtual bool Bof() = 0;
    virtual bool Eof() = 0;
    virtual std::vector<QueryField> Structure() = 0;
    virtual Value FieldGet(int i) = 0;           // 0-based
    virtual std::string SortField() = 0;         // empty: unsorted
    // The search from a record on: the first row from `from` whose field
    // meets the criterion becomes current; false when none (no move).
    virtual bool HasLocate() const { return false; }
    virtual bool Locate(const SourceCriterion&, long /*from*/) { return false; }
    // Queries that narrow their rows: the rows meeting the criterion (none:
    // all rows); the first row becomes current.
    virtual bool HasFilter() const { return false; }
    virtual void SetFilter(const std::optional<SourceCriterion>& /*c*/) {}
    // Queries that move and page themselves (SetDolphin).
    virtual long Skip(long n);                   // default: GoTo(RecNo() + n), clamped
    virtual bool Paged() const { return false; }
    virtual void CheckPages() {}                 // loads the pages next to the current row
    virtual long PageFirst() { return 1; }       // record numbers of the loaded page
    virtual long PageLast() { return RecCount(); }
    virtual bool MorePages(int /*direction*/) { return false; }
    int FieldPos(const std::string& name);       // 0-based, -1 when absent; no case
};

// A rectangle of worksheet cells: rows and columns from 1.
class IRange {
public:
    virtual ~IRange() = default;
    virtual long RowCount() = 0;
    virtual long ColCount() = 0;
    virtual Value Cell(long row, long col) = 0;
    virtual void SetCell(long row, long col, const Value& v) = 0;
};

// A table-like object: navigation, fields by name, and what it may offer
// besides (each has* tells whether the object has it).
class IDbfObject {
public:
    virtual ~IDbfObject() = default;
    virtual void GoTop() = 0;
    virtual void GoBottom() = 0;
    virtual long Skipper(long n) = 0;
    virtual bool Bof() = 0;
    virtual bool Eof() = 0;
    virtual long RecCount() = 0;
    virtual Value FieldGet(const std::string& name) = 0;
    virtual bool FieldPut(const std::string& name, const Value& v) = 0;
    virtual bool hasBookmark() const { return false; }
    virtual Value Bookmark(const Value* /*goTo*/) { return Value(); }
    virtual long RecNo() { return 0; }
    virtual void GoTo(long /*n*/) {}
    virtual bool hasKeys() const { return false; }
    virtual long KeyNo() { return 0; }
    virtual void KeyGoTo(long /*n*/) {}
    virtual long KeyCount() { return 0; }
    // Field names and types: the object's own list, else its table's, else
    // its record set's (each empty when it has none).
    virtual std::vector<dbf::FieldDesc> Structure() { return {}; }
    virtual std::vector<dbf::FieldDesc> AreaStructure() { return {}; }
    virtual std::shared_ptr<IRecordset> Recordset() { return nullptr; }
    virtual bool hasSave() const { return false; }
    virtual void Save() {}
    virtual bool hasSeek() const { return false; }
    virtual bool Seek(const std::string& /*text*/, bool /*wild*/) { return false; }
    // An object that binds grids itself answers true.
    virtual bool SetXBrowse(TXBrowse&, const std::vector<std::string>& /*fields*/, bool /*autoOrder*/,
                            bool /*addCols*/) {
        return false;
    }
};

// ---- the tree ---------------------------------------------------------------------------

// One item of a tree: a prompt, a level (1 for the top items), children
// shown when open, and the source row it stands for.
class TXTreeItem {
public:
    std::string cPrompt;
    int nLevel = 1;
    bool lOpened = true;
    Value Cargo;                                  // bookmark of the source row
    TXTreeItem* oParent = nullptr;
    std::vector<std::unique_ptr<TXTreeItem>> aItems;

    bool HasChildren() const { return !aItems.empty(); }
    void Toggle() { lOpened = !lOpened; }
    // The next / previous item shown (children of closed items are not);
    // nullptr at either end.
    TXTreeItem* Next();
    TXTreeItem* Prev();
    // Moves n items among those shown; *to becomes the item reached and the
    // result is the number of items moved (negative backwards).
    long Skip(long n, TXTreeItem** to);
    TXTreeItem* Add(const std::string& prompt, const Value& cargo = {});
};

// A tree is an object a value can hold (a grid source by its kind).
class TXTree : public Object {
public:
    std::string className() const override { return "TXTREE"; }
    TXTreeItem oRoot;                             // holds the top items; never shown
    TXTreeItem* First() { return oRoot.aItems.empty() ? nullptr : oRoot.aItems.front().get(); }
    TXTreeItem* Last();
    long Count();                                 // items shown
    long ItemNo(TXTreeItem* item);                // 1-based among the items shown; 0 none
    TXTreeItem* Add(const std::string& prompt, const Value& cargo = {}) { return oRoot.Add(prompt, cargo); }
};

// ---- the SQLite record set -------------------------------------------------------------

// A record set and query over one table of an SQLite database: its rows in
// the sort order (rowid last), a current row, fields read and written
// through prepared statements with bound values.  Errors raise
// ctb::raiseError with an Italian message naming the table.
class SqlRowSet : public IRecordset, public IQuery {
public:
    // Opens `table` of the database at `file` (SQLITE_OPEN_READWRITE).
    static std::shared_ptr<SqlRowSet> open(const std::string& file, const std::string& table,
                                           const std::string& sort = {}, int lockType = 3);
    // Over an open connection (kept open by the caller).
    SqlRowSet(sqlite3* db, const std::string& table, const std::string& sort = {}, int lockType = 3);
    ~SqlRowSet() override;
    SqlRowSet(const SqlRowSet&) = delete;
    SqlRowSet& operator=(const SqlRowSet&) = delete;

    // Record set.
    long RecordCount() override { return long(rows_.size()); }
    bool Bof() override { return rows_.empty() || pos_ < 1; }
    bool Eof() override { return rows_.empty() || pos_ > long(rows_.size()); }
    void MoveFirst() override { moveTo(1); }
    void MoveLast() override { moveTo(long(rows_.size())); }
    void Move(long n) override;
    long AbsolutePosition() override { return Bof() || Eof() ? 0 : pos_; }
    void SetAbsolutePosition(long n) override { moveTo(n); }
    Value Bookmark() override;
    void SetBookmark(const Value& b) override;
    int FieldCount() override { return int(fields_.size()); }
    RsField Field(int i) override;
    Value FieldValue(int i) override;
    bool SetFieldValue(int i, const Value& v) override;
    std::string Sort() override { return sort_; }
    void SetSort(const std::string& sort);        // field names checked; rows read again
    int LockType() override { return lockType_; }
    bool Update() override { return true; }       // every change is written at once
    bool UpdateBatch() override { return true; }
    bool Find(const SourceCriterion& c, bool fromStart) override;
    void SetFilter(const std::optional<SourceCriterion>& c) override;

    // Query.
    long RecCount() override { return long(rows_.size()); }
    long RecNo() override { return rows_.empty() ? 0 : std::clamp(pos_, 1L, long(rows_.size())); }
    void GoTo(long n) override { moveTo(rows_.empty() ? 0 : std::clamp(n, 1L, long(rows_.size()))); }
    void GoTop() override { moveTo(1); }
    void GoBottom() override { moveTo(long(rows_.size())); }
    std::vector<QueryField> Structure() override;
    Value FieldGet(int i) override { return FieldValue(i); }
    std::string SortField() override;
    bool HasLocate() const override { return true; }
    bool Locate(const SourceCriterion& c, long from) override;
    bool HasFilter() const override { return true; }

private:
    struct Col {
        std::string name, decl;
        RsField rs;
        QueryField q;
    };
    void load();                                  // the ordered rowids
    void moveTo(long n);
    std::string where(const SourceCriterion& c, std::vector<Value>& binds) const;
    std::string orderBy(const std::string& sort) const;
    int colOf(const std::string& name) const;
    sqlite3_stmt* prepare(const std::string& sql) const;
    void bind(sqlite3_stmt* st, int at, const Value& v) const;
    Value read(sqlite3_stmt* st, int col, const Col& c) const;
    [[noreturn]] void fail(const std::string& what) const;
    long firstFrom(const SourceCriterion& c, long from);   // position, 0 none

    sqlite3* db_ = nullptr;
    bool ownDb_ = false;
    std::string table_, sort_;
    int lockType_ = 3;
    std::vector<Col> fields_;
    std::optional<SourceCriterion> filter_;
    std::vector<long long> rows_;                 // rowids in order
    long pos_ = 0;
    long cachedPos_ = -1;
    std::vector<Value> cached_;
};

// ---- the grid side -------------------------------------------------------------------

// The record set's rows moved by n, stopping on the first / last row;
// answers the rows moved (0 without rows).
long ADOSKIP(IRecordset& rs, long n);
// Same field count, names and types (names without regard to case).
bool SAMEADOSTRUCT(TXBrowse& b, IRecordset& rs);
// A value callback for an expression over the record set's fields; none
// when it does not compile or fails on the current row.
std::function<Value()> RSEXPRNBLOCK(IRecordset& rs, const std::string& expr);
// A value callback reading (and writing) a cell of a range's current row.
std::function<Value(const Value*)> EXCELCOLBLOCK(TXBrowse& b, long nCol);
// The item's position among those shown (1-based).
long TREERECNO(TXTreeItem* item);
// Column of a table-like object's field.
std::shared_ptr<TXBrwColumn> ADDODBFCOL(TXBrowse& b, const std::string& field,
                                        const std::vector<dbf::FieldDesc>& st = {});

// Typing searches of the sources.
bool AdoIncrSeek(TXBrowse& b, const std::string& text, Value& bookmark);
bool MYSQLSEEK(IQuery& q, const std::string& text, bool soft, bool wild);
// A query grid's typing search: MYSQLSEEK, or the caller's criterion
// (bFilterExp); in filter mode the query's rows are narrowed when it can.
bool QueryIncrSeek(TXBrowse& b, const std::string& text, Value& bookmark);
bool DOLPHINSEEK(const std::string& text, IQuery& q, TXBrowse& b);
// The criterion a typed text makes on a field of the given kind (C N D L);
// none when the text does not make a value of that kind.  `current` is the
// field's value now (a date is completed from it).
std::optional<SourceCriterion> typedCriterion(const std::string& field, char kind, const std::string& text,
                                              bool wild, bool exact, const Value& current);

}  // namespace ctb::grid
