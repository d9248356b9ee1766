// The grid's other sources: record sets, queries, worksheet ranges, trees
// and table-like objects, and the SQLite record set.
#include "grid/xbrwsrcx.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "kit/numfmt.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::grid {

namespace {

std::string upperAscii(std::string s) {
    // Each byte is cast to unsigned char before std::toupper, so the whole text compares in one
    // case.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return s;
}

// Outer blanks and case are ignored: " name " matches "NAME".
bool sameName(const std::string& a, const std::string& b) { return upperAscii(alltrim(a)) == upperAscii(alltrim(b)); }

std::string textOf(const Value& v) {
    // Texts are returned untrimmed; other values are converted and trimmed, and nil becomes empty.
    if (v.isText()) return v.asText();
    if (v.isNil()) return "";
    return alltrim(CVALTOCHAR(v));
}

// Post-edit of a column whose value callback writes: unless Esc was pressed.
void writeOnPostEdit(TXBrwColumn& c) {
    // The grid's own writer: under the row's lock, released right after.
    c.bOnPostEdit = [](TXBrwColumn& col, const Value& v, int lastKey) {
        // Nothing is written when the edit ends with Esc or when the column has no value callback.
        if (lastKey == int(kit::VK_ESCAPE) || !col.bEditValue) return;
        if (col.oBrw) (void)col.oBrw->writeCell(col, v, lastKey);   // a refused lock is told by the editor
        else (void)col.bEditValue(&v);
    };
}

}  // namespace

// ---- interfaces ------------------------------------------------------------------------------

int IRecordset::FieldIndex(const std::string& name) {
    // Returns the zero-based index of the first field whose name matches ignoring case and outer
    // blanks, or -1.
    for (int i = 0; i < FieldCount(); ++i)
        if (sameName(Field(i).name, name)) return i;
    return -1;
}

int IQuery::FieldPos(const std::string& name) {
    // Returns the zero-based position in the query's structure, or -1 when no field matches.
    auto st = Structure();
    for (size_t i = 0; i < st.size(); ++i)
        if (sameName(st[i].name, name)) return int(i);
    return -1;
}

long IQuery::Skip(long n) {
    long count = RecCount();
    if (count == 0) return 0;
    long old = RecNo();
    // The target is clamped to 1..count, so this skip never leaves the rows: with 10 rows, at 8,
    // Skip(5) goes to 10 and returns 2. An empty query returns 0 without moving.
    GoTo(std::clamp(old + n, 1L, count));
    return RecNo() - old;
}

// ---- the tree ------------------------------------------------------------------------------

TXTreeItem* TXTreeItem::Add(const std::string& prompt, const Value& cargo) {
    // The new item is owned by this item's aItems; the returned pointer stays valid while this
    // item keeps it.
    auto item = std::make_unique<TXTreeItem>();
    item->cPrompt = prompt;
    item->Cargo = cargo;
    item->oParent = this;
    // A child of an item without a parent (the root) is at level 1; deeper children add one per
    // level.
    item->nLevel = oParent ? nLevel + 1 : 1;
    aItems.push_back(std::move(item));
    return aItems.back().get();
}

TXTreeItem* TXTreeItem::Next() {
    // Visible order is depth first: an open item with children steps into its first child.
    if (lOpened && !aItems.empty()) return aItems.front().get();
    // Otherwise the walk climbs until some item on the path has a following sibling; past the last
    // visible item the result is nullptr.
    for (TXTreeItem* it = this; it->oParent; it = it->oParent) {
        auto& sib = it->oParent->aItems;
        for (size_t i = 0; i + 1 < sib.size(); ++i)
            if (sib[i].get() == it) return sib[i + 1].get();
    }
    return nullptr;
}

TXTreeItem* TXTreeItem::Prev() {
    if (!oParent) return nullptr;
    auto& sib = oParent->aItems;
    size_t i = 0;
    while (i < sib.size() && sib[i].get() != this) ++i;
    if (i == 0) return oParent->oParent ? oParent : nullptr;   // the root is never shown
    TXTreeItem* it = sib[i - 1].get();
    while (it->lOpened && !it->aItems.empty()) it = it->aItems.back().get();
    return it;
}

// Moves one visible item at a time and stops at either end. The return is the signed number of
// steps made, and `to` receives the item reached: with three items, Skip(5) from the first returns
// 2.
long TXTreeItem::Skip(long n, TXTreeItem** to) {
    TXTreeItem* at = this;
    long moved = 0;
    while (moved < n) {
        TXTreeItem* nx = at->Next();
        if (!nx) break;
        at = nx;
        ++moved;
    }
    while (moved > n) {
        TXTreeItem* pv = at->Prev();
        if (!pv) break;
        at = pv;
        --moved;
    }
    if (to) *to = at;
    return moved;
}

TXTreeItem* TXTree::Last() {
    // Each of Last, Count and ItemNo walks the visible items from the first, so their cost grows
    // with the visible count.
    TXTreeItem* it = First();
    if (!it) return nullptr;
    while (TXTreeItem* nx = it->Next()) it = nx;
    return it;
}

long TXTree::Count() {
    long n = 0;
    for (TXTreeItem* it = First(); it; it = it->Next()) ++n;
    return n;
}

long TXTree::ItemNo(TXTreeItem* item) {
    // The number is 1-based; an item that is not visible, or not in this tree, gives 0.
    long n = 1;
    for (TXTreeItem* it = First(); it; it = it->Next(), ++n)
        if (it == item) return n;
    return 0;
}

long TREERECNO(TXTreeItem* item) {
    if (!item) return 0;
    TXTreeItem* first = nullptr;
    // At most 10000 steps are taken backwards; the third visible item moves -2 and so yields 3.
    long moved = item->Skip(-10000, &first);
    return 1 - moved;
}

// ---- the SQLite record set -------------------------------------------------------------------

namespace {

std::string quoteName(const std::string& n) {
    std::string q = "\"";
    // Embedded double quotes are doubled, so a"b becomes "a""b" and any table or column name is a
    // quoted identifier.
    for (char c : n) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

// "NAME(a,b)" -> a, b.
std::pair<int, int> declSize(const std::string& decl) {
    auto open = decl.find('(');
    if (open == std::string::npos) return {0, 0};
    // atoi reads the leading digits after the parenthesis: "DECIMAL(10,2)" gives {10,2},
    // "VARCHAR(40)" gives {40,0}, and a type with no parenthesis gives {0,0}.
    int a = std::atoi(decl.c_str() + open + 1);
    auto comma = decl.find(',', open);
    int b = comma == std::string::npos ? 0 : std::atoi(decl.c_str() + comma + 1);
    return {a, b};
}

// Escapes the LIKE wildcards of a typed text ("\" the escape character).
std::string likeLiteral(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Each %, _ and backslash gets a backslash in front: 50%_x becomes 50\%\_x, which the LIKE
        // ... ESCAPE '\' clauses below read literally.
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::shared_ptr<SqlRowSet> SqlRowSet::open(const std::string& file, const std::string& table, const std::string& sort,
                                           int lockType) {
    sqlite3* db = nullptr;
    // The file is opened read-write without the create flag. On failure the handle, if any, is
    // closed, the error goes through raiseError and nullptr is returned.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        std::string why = db ? sqlite3_errmsg(db) : "memoria insufficiente";
        if (db) sqlite3_close(db);
        ErrorObject e;
        e.genCode = gencode::kOpen;
        e.subSystem = "SQLITE";
        e.description = "Impossibile aprire la base dati (" + why + ")";
        e.fileName = file;
        (void)raiseError(e);
        return nullptr;
    }
    try {
        // The constructor throws through fail when the table or sort is invalid; the handle is
        // closed before the exception goes on.
        auto rs = std::make_shared<SqlRowSet>(db, table, sort, lockType);
        // Only record sets made by open close their database in the destructor.
        rs->ownDb_ = true;
        return rs;
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
}

SqlRowSet::SqlRowSet(sqlite3* db, const std::string& table, const std::string& sort, int lockType)
    : db_(db), lockType_(lockType) {
    // The table's own spelling of its name: the name is never program text.
    sqlite3_stmt* st = prepare("SELECT name FROM sqlite_master WHERE type IN ('table','view') AND name = ?1 COLLATE NOCASE");
    // The name is bound as a parameter, and the stored spelling is kept for later quoted use.
    bind(st, 1, Value(table));
    if (sqlite3_step(st) == SQLITE_ROW) table_ = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (table_.empty()) {
        table_ = table;
        fail("La tabella " + table + " non esiste");
    }
    // Each row of table_info gives the column name in column 1 and the declared type in column 2;
    // a missing declared type becomes an empty text.
    st = prepare("PRAGMA table_info(" + quoteName(table_) + ")");
    while (sqlite3_step(st) == SQLITE_ROW) {
        Col c;
        c.name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        const unsigned char* d = sqlite3_column_text(st, 2);
        c.decl = upperAscii(d ? reinterpret_cast<const char*>(d) : "");
        auto [a, b] = declSize(c.decl);
        c.rs.name = c.q.name = c.name;
        const std::string& t = c.decl;
        // The declared type is tested by substring in this order, so "DATETIME" is caught before
        // the plain "DATE" test and "BOOL" before "INT".
        auto has = [&](const char* w) { return t.find(w) != std::string::npos; };
        if (has("BOOL")) {
            c.rs.type = 11;
            c.q = {c.name, 'L', 1, 0};
        } else if (has("INT")) {
            c.rs.type = 3;
            c.rs.precision = 10;
            c.q = {c.name, 'N', 10, 0};
        } else if (has("DEC") || has("NUMERIC")) {
            c.rs.type = 131;
            c.rs.precision = a > 0 ? a : 18;
            c.rs.numericScale = b;
            // One place is added for the point when there are decimals: DECIMAL(10,2) becomes
            // width 11 with 2 decimals.
            c.q = {c.name, 'N', c.rs.precision + (b > 0 ? 1 : 0), b};
        } else if (has("REAL") || has("FLOA") || has("DOUB")) {
            c.rs.type = 5;
            c.rs.precision = 15;
            c.q = {c.name, 'N', 15, 2};
        } else if (has("DATETIME") || has("TIMESTAMP")) {
            c.rs.type = 135;
            c.q = {c.name, 'D', 8, 0};
        } else if (has("DATE")) {
            c.rs.type = 133;
            c.q = {c.name, 'D', 8, 0};
        } else if (has("BLOB")) {
            c.rs.type = 205;
            c.q = {c.name, 'M', 10, 0};
        } else {
            // Text types with a size up to 254 become 'C' of that size; no size or a larger one
            // becomes 'M' of width 10.
            c.rs.type = a > 0 ? 200 : 201;
            c.rs.definedSize = a;
            c.q = {c.name, a > 0 && a <= 254 ? 'C' : 'M', a > 0 && a <= 254 ? a : 10, 0};
        }
        fields_.push_back(c);
    }
    sqlite3_finalize(st);
    // Loading the rows happens through SetSort, which also checks the sort text.
    SetSort(sort);
}

SqlRowSet::~SqlRowSet() {
    if (ownDb_ && db_) sqlite3_close(db_);
}

void SqlRowSet::fail(const std::string& what) const {
    ErrorObject e;
    e.genCode = gencode::kRead;
    e.subSystem = "SQLITE";
    e.description = what;
    e.fileName = table_;
    (void)raiseError(e);
    // The error is always thrown after raiseError returns, whatever the handler answered.
    throw RuntimeError(e);   // a handler that lets it go: the operation cannot go on
}

sqlite3_stmt* SqlRowSet::prepare(const std::string& sql) const {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &st, nullptr) != SQLITE_OK) {
        std::string why = sqlite3_errmsg(db_);
        if (st) sqlite3_finalize(st);
        // fail never returns, so callers always receive a prepared statement or an exception.
        fail("Errore nella base dati, tabella " + table_ + ": " + why);
    }
    return st;
}

void SqlRowSet::bind(sqlite3_stmt* st, int at, const Value& v) const {
    if (v.isText()) {
        // Texts are converted from code page 1252 to UTF-8, and SQLITE_TRANSIENT makes SQLite copy
        // the local string before it is freed.
        std::string u = cp1252ToUtf8(v.asText());
        sqlite3_bind_text(st, at, u.c_str(), int(u.size()), SQLITE_TRANSIENT);
    } else if (v.isNumber()) {
        const Decimal& d = v.asDecimal();
        // Numbers with no decimals are bound as integers, others as doubles.
        if (d.scale() == 0)
            sqlite3_bind_int64(st, at, d.toInt64());
        else
            sqlite3_bind_double(st, at, d.toDouble());
    } else if (v.isDate()) {
        Date d = v.asDate();
        if (d.empty()) {
            sqlite3_bind_null(st, at);
        } else {
            std::string s = d.dtos();
            // The date is bound as YYYY-MM-DD text: dtos "20130501" becomes "2013-05-01". An empty
            // date binds NULL.
            s = s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
            sqlite3_bind_text(st, at, s.c_str(), int(s.size()), SQLITE_TRANSIENT);
        }
    } else if (v.isLogical()) {
        sqlite3_bind_int(st, at, v.asBool() ? 1 : 0);
    } else {
        sqlite3_bind_null(st, at);
    }
}

Value SqlRowSet::read(sqlite3_stmt* st, int col, const Col& c) const {
    const bool null = sqlite3_column_type(st, col) == SQLITE_NULL;
    const unsigned char* raw = sqlite3_column_text(st, col);
    std::string text = raw ? std::string(reinterpret_cast<const char*>(raw), size_t(sqlite3_column_bytes(st, col))) : "";
    switch (c.q.type) {
    // A logical is true only for a non-NULL nonzero value.
    case 'L': return Value(!null && sqlite3_column_int64(st, col) != 0);
    case 'N': {
        // NULL numbers become zero with the column's width and decimals.
        if (null) return Value::number(Decimal(0), c.q.len, c.q.dec);
        auto d = Decimal::parse(text);
        // The text form is parsed first; when that fails the double value is used, and the result
        // is forced to the column's decimals.
        if (!d) d = Decimal::fromDouble(sqlite3_column_double(st, col), c.q.dec);
        return Value::number(c.q.dec > 0 ? d->withScale(c.q.dec) : *d, c.q.len, c.q.dec);
    }
    case 'D': {
        // Only the first ten characters are read as YYYY-MM-DD, so "2013-05-01 10:00" gives dtos
        // 20130501; shorter texts and NULL give an empty date.
        if (null || text.size() < 10) return Value(Date());
        return Value(Date::fromDtos(text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2)));
    }
    // Everything else is returned as text converted from UTF-8 back to code page 1252.
    default: return Value(utf8ToCp1252(text));
    }
}

int SqlRowSet::colOf(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (sameName(fields_[i].name, name)) return int(i);
    return -1;
}

// The ORDER BY of a sort text "FIELD [ASC|DESC], ...": names of this
// table only, quoted as the table spells them; anything else fails.
std::string SqlRowSet::orderBy(const std::string& sort) const {
    std::string out;
    size_t p = 0;
    while (p < sort.size()) {
        size_t comma = sort.find(',', p);
        // Each comma-separated part is trimmed; empty parts, as in "A,,B", are skipped.
        std::string part = alltrim(sort.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
        p = comma == std::string::npos ? sort.size() : comma + 1;
        if (part.empty()) continue;
        auto sp = part.find(' ');
        std::string dir = sp == std::string::npos ? "" : upperAscii(alltrim(part.substr(sp)));
        // With no blank in the part, substr takes the whole part as the field name.
        int i = colOf(part.substr(0, sp));
        if (i < 0 || !(dir.empty() || dir == "ASC" || dir == "DESC"))
            fail("Ordinamento non valido per la tabella " + table_ + ": " + part);
        out += quoteName(fields_[size_t(i)].name) + (dir == "DESC" ? " DESC, " : ", ");
    }
    // rowid is always the last key, so equal sort values keep a fixed order and an empty sort is
    // just ORDER BY rowid: "name desc, city" gives ORDER BY "NAME" DESC, "CITY", rowid in the
    // table's own spelling.
    return " ORDER BY " + out + "rowid";
}

void SqlRowSet::SetSort(const std::string& sort) {
    (void)orderBy(sort);   // checked before it is taken
    sort_ = sort;
    load();
}

// Builds the SQL condition with ?N placeholders and appends their values to binds; numbering
// continues from binds' current size, so the filter and a search criterion can share one vector.
std::string SqlRowSet::where(const SourceCriterion& c, std::vector<Value>& binds) const {
    if (c.op == SourceCriterion::AnyOf || c.op == SourceCriterion::AllOf) {
        // No terms: nothing meets "any of", everything meets "all of".
        if (c.terms.empty()) return c.op == SourceCriterion::AnyOf ? "0" : "1";
        std::string out;
        for (const auto& t : c.terms)
            out += (out.empty() ? "(" : c.op == SourceCriterion::AnyOf ? " OR " : " AND ") + where(t, binds);
        return out + ")";
    }
    int i = colOf(c.field);
    if (i < 0) fail("Il campo " + c.field + " non esiste nella tabella " + table_);
    const Col& col = fields_[size_t(i)];
    std::string f = quoteName(col.name);
    // The value is pushed before the placeholder number is taken, so ?N always names this term's
    // entry.
    binds.push_back(c.value);
    std::string n = "?" + std::to_string(binds.size());
    // Texts compare without regard to case, as LIKE does (the letters A-Z).
    const std::string nc = c.value.isText() && (col.q.type == 'C' || col.q.type == 'M') ? n + " COLLATE NOCASE" : n;
    switch (c.op) {
    case SourceCriterion::Equal: return f + " = " + nc;
    case SourceCriterion::StartsWith:
        // The bound value is replaced by the escaped pattern: typed "ab%" binds "ab\%%".
        binds.back() = Value(likeLiteral(textOf(c.value)) + "%");
        return f + " LIKE " + n + " ESCAPE '\\'";
    case SourceCriterion::Contains:
        binds.back() = Value("%" + likeLiteral(textOf(c.value)) + "%");
        return f + " LIKE " + n + " ESCAPE '\\'";
    case SourceCriterion::GreaterEq: return f + " >= " + nc;
    case SourceCriterion::Greater: return f + " > " + nc;
    case SourceCriterion::AnyOf:
    case SourceCriterion::AllOf: break;   // joined above
    }
    return "1";
}

void SqlRowSet::load() {
    std::vector<Value> binds;
    // Only rowids are loaded, in sort order and narrowed by the filter; field values are fetched
    // per row on demand.
    std::string sql = "SELECT rowid FROM " + quoteName(table_);
    if (filter_) sql += " WHERE " + where(*filter_, binds);
    sql += orderBy(sort_);
    sqlite3_stmt* st = prepare(sql);
    for (size_t i = 0; i < binds.size(); ++i) bind(st, int(i) + 1, binds[i]);
    rows_.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) rows_.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail("Errore nella lettura della tabella " + table_ + ": " + sqlite3_errmsg(db_));
    // The row cache is dropped because positions now index a new list.
    cachedPos_ = -1;
    pos_ = rows_.empty() ? 0 : 1;
}

void SqlRowSet::moveTo(long n) {
    // Positions run from 0 to size+1, one step outside each end of the rows; an empty list stays
    // at 0.
    pos_ = rows_.empty() ? 0 : std::clamp(n, 0L, long(rows_.size()) + 1);
}

void SqlRowSet::Move(long n) {
    if (rows_.empty()) return;
    moveTo(pos_ + n);
}

Value SqlRowSet::Bookmark() {
    // Outside the rows the bookmark is 0; inside it is the row's rowid.
    if (Bof() || Eof()) return Value(0);
    return Value(rows_[size_t(pos_ - 1)]);
}

void SqlRowSet::SetBookmark(const Value& b) {
    if (!b.isNumber()) return;
    long long id = b.asDecimal().toInt64();
    auto it = std::find(rows_.begin(), rows_.end(), id);
    // A rowid not in the loaded list, for example one the filter hides, leaves the position past
    // the last row; a non-numeric bookmark is ignored.
    pos_ = it == rows_.end() ? long(rows_.size()) + 1 : long(it - rows_.begin()) + 1;
}

RsField SqlRowSet::Field(int i) {
    if (i < 0 || i >= int(fields_.size())) return {};
    return fields_[size_t(i)].rs;
}

std::vector<QueryField> SqlRowSet::Structure() {
    std::vector<QueryField> out;
    for (const auto& c : fields_) out.push_back(c.q);
    return out;
}

std::string SqlRowSet::SortField() {
    std::string s = alltrim(sort_);
    // The first word of the sort text, without ASC or DESC: "NAME DESC, CITY" gives "NAME".
    return s.substr(0, s.find_first_of(" ,"));
}

Value SqlRowSet::FieldValue(int i) {
    if (i < 0 || i >= int(fields_.size()) || Bof() || Eof()) return Value();
    // The whole row is read once per position and cached; load and SetFieldValue drop the cache. A
    // row no longer in the table gives nil for every field.
    if (cachedPos_ != pos_) {
        std::string sql = "SELECT ";
        for (size_t k = 0; k < fields_.size(); ++k) sql += (k ? ", " : "") + quoteName(fields_[k].name);
        sql += " FROM " + quoteName(table_) + " WHERE rowid = ?1";
        sqlite3_stmt* st = prepare(sql);
        sqlite3_bind_int64(st, 1, rows_[size_t(pos_ - 1)]);
        cached_.assign(fields_.size(), Value());
        if (sqlite3_step(st) == SQLITE_ROW)
            for (size_t k = 0; k < fields_.size(); ++k) cached_[k] = read(st, int(k), fields_[k]);
        sqlite3_finalize(st);
        cachedPos_ = pos_;
    }
    return cached_[size_t(i)];
}

bool SqlRowSet::SetFieldValue(int i, const Value& v) {
    // Writes are refused outside the rows, for an unknown column, or when lockType_ is 1 or less.
    if (i < 0 || i >= int(fields_.size()) || Bof() || Eof() || lockType_ <= 1) return false;
    sqlite3_stmt* st = prepare("UPDATE " + quoteName(table_) + " SET " + quoteName(fields_[size_t(i)].name) +
                               " = ?1 WHERE rowid = ?2");
    bind(st, 1, v);
    sqlite3_bind_int64(st, 2, rows_[size_t(pos_ - 1)]);
    int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    // Only the cache is dropped; rows_ is not reloaded, so an edited row keeps its place in the
    // order and the filter until the next load.
    cachedPos_ = -1;
    if (rc != SQLITE_DONE) fail("Errore nella scrittura della tabella " + table_ + ": " + sqlite3_errmsg(db_));
    return true;
}

long SqlRowSet::firstFrom(const SourceCriterion& c, long from) {
    std::vector<Value> binds;
    // The filter is ANDed in so hidden rows never match; both conditions share one binds vector.
    std::string sql = "SELECT rowid FROM " + quoteName(table_) + " WHERE " + where(c, binds);
    if (filter_) sql += " AND " + where(*filter_, binds);
    sqlite3_stmt* st = prepare(sql);
    for (size_t i = 0; i < binds.size(); ++i) bind(st, int(i) + 1, binds[i]);
    int rc;
    long best = 0;
    std::vector<long long> hits;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) hits.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) fail("Errore nella ricerca nella tabella " + table_ + ": " + sqlite3_errmsg(db_));
    if (hits.empty()) return 0;
    // The matching rowids are sorted for binary_search, then rows_ is scanned in its display order
    // from `from`: rows_ {7,3,9}, hits {3,9} and from 1 give position 2.
    std::sort(hits.begin(), hits.end());
    for (long p = std::max(1L, from); p <= long(rows_.size()); ++p)
        if (std::binary_search(hits.begin(), hits.end(), rows_[size_t(p - 1)])) {
            best = p;
            break;
        }
    return best;
}

bool SqlRowSet::Find(const SourceCriterion& c, bool fromStart) {
    if (rows_.empty()) return false;
    // Starts at row 1 or at the current row; an empty list returns false without moving.
    long p = firstFrom(c, fromStart ? 1 : std::max(1L, pos_));
    // When nothing matches, the position goes past the last row.
    pos_ = p > 0 ? p : long(rows_.size()) + 1;
    return p > 0;
}

bool SqlRowSet::Locate(const SourceCriterion& c, long from) {
    long p = firstFrom(c, from);
    // Unlike Find, a failed Locate leaves the position where it was.
    if (p > 0) pos_ = p;
    return p > 0;
}

void SqlRowSet::SetFilter(const std::optional<SourceCriterion>& c) {
    std::vector<Value> binds;
    // Field names are checked first, so an unknown field throws before filter_ changes.
    if (c) (void)where(*c, binds);   // fields checked before it is taken
    filter_ = c;
    load();
}

// ---- record sets in the grid -----------------------------------------------------------

long ADOSKIP(IRecordset& rs, long n) {
    if (rs.RecordCount() == 0) return 0;
    long old = rs.AbsolutePosition();
    // A move off either end is pulled back to the last or first row: with 10 rows, at 9, a skip of
    // 3 ends on 10 and returns 1.
    rs.Move(n);
    if (rs.Eof()) rs.MoveLast();
    if (rs.Bof()) rs.MoveFirst();
    return rs.AbsolutePosition() - old;
}

bool SAMEADOSTRUCT(TXBrowse& b, IRecordset& rs) {
    // Compares the bound record set with a new one by field count, names ignoring case, and type
    // codes.
    if (!b.oRS) return false;
    IRecordset& a = *b.oRS;
    if (a.FieldCount() != rs.FieldCount()) return false;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        RsField x = a.Field(i), y = rs.Field(i);
        if (upperAscii(x.name) != upperAscii(y.name) || x.type != y.type) return false;
    }
    return true;
}

namespace {

// The column kind of a record-set field type, with width and decimals.
struct AdoKind {
    char type = 0;        // 0: shown as a fixed text
    int len = 0, dec = 0;
    const char* shown = "...";
};

AdoKind adoKind(const RsField& f) {
    switch (f.type) {
    // Type codes are grouped into grid kinds; where decimals come from the field's scale they are
    // capped at 2.
    case 2: case 3: case 16: case 17: case 18: case 19: case 20: case 21: return {'N', f.precision, 0};
    case 14: case 131: case 139: return {'N', f.precision, std::min(2, f.numericScale)};
    case 4: case 5: case 6: return {'N', f.precision, 2};
    case 7: case 133: case 135: return {'D', 8, 0};
    case 11: return {'L', 1, 0};
    case 8: case 128: case 129: case 130: case 200: case 201: case 202: case 203: case 204: case 205:
        // A text field with no size, or a size above 100, is shown as 'M' of width 40.
        if (f.definedSize <= 0 || f.definedSize > 100) return {'M', 40, 0};
        return {'C', int(f.definedSize), 0};
    case 136: return {0, 0, 0, "<Child>"};
    // Any other code gets type 0: the column shows the fixed text "..." instead of the value.
    default: return {};
    }
}

// The record an expression over a record set reads: its current row.
class RsRecord : public dbf::RecordView {
public:
    explicit RsRecord(IRecordset& rs) : rs_(rs) {}
    Value field(int idx) const override { return rs_.FieldValue(idx); }
    bool deleted() const override { return false; }
    // The record number is the record set's absolute position, never below 0; rows are never
    // marked deleted.
    uint32_t recno() const override { return uint32_t(std::max(0L, rs_.AbsolutePosition())); }

private:
    IRecordset& rs_;
};

}  // namespace

std::function<Value()> RSEXPRNBLOCK(IRecordset& rs, const std::string& expr) {
    // The expression is compiled against the record set's fields: a field
    // name is a reference to the current row's value, anything else is
    // the expression language's own.
    std::vector<dbf::FieldDesc> layout;
    for (int i = 0; i < rs.FieldCount(); ++i) {
        RsField f = rs.Field(i);
        AdoKind k = adoKind(f);
        // Names are uppercased, fixed-text kinds compile as 'C', and every length is at least 1.
        layout.push_back({upperAscii(f.name), k.type == 0 ? 'C' : k.type, std::max(1, k.len), k.dec});
    }
    try {
        auto prog = std::make_shared<dbf::CompiledExpr>(dbf::compileExpr(expr, layout));
        RsRecord rec(rs);
        (void)prog->eval(rec);   // tried once on the current row
        IRecordset* p = &rs;
        // The function keeps a raw pointer, so the record set must outlive it.
        return [prog, p] { return prog->eval(RsRecord(*p)); };
    } catch (const std::exception&) {
        return nullptr;
    }
}

ColPtr TXBrowse::SetColFromADO(const Value& xField, bool lAutoOrder) {
    if (!oRS) return nullptr;
    IRecordset& rs = *oRS;
    int idx = -1;
    // A number is a zero-based field index, unlike the 1-based numbers SetColFromMySQL takes.
    if (xField.isNumber()) {
        long i = long(xField.asDecimal().toInt64());
        if (i >= 0 && i < rs.FieldCount()) idx = int(i);
    } else if (xField.isText()) {
        idx = rs.FieldIndex(xField.asText());
    }
    auto c = AddCol();
    if (idx >= 0) {
        RsField f = rs.Field(idx);
        AdoKind k = adoKind(f);
        c->cHeader = xField.isText() ? xField.asText() : f.name;
        c->cExpr = f.name;
        // The value is still read for the column, but bStrData always shows the fixed text, and no
        // post-edit writer is set.
        if (k.type == 0) {
            std::string shown = k.shown;
            c->bEditValue = [this, idx](const Value*) { return oRS ? oRS->FieldValue(idx) : Value(); };
            c->bStrData = [shown] { return Value(shown); };
            c->cDataType = "C";
        } else {
            c->cDataType = std::string(1, k.type);
            c->nDataLen = k.len;
            c->nDataDec = k.dec;
            if (k.type == 'D') {
                c->cEditPicture = "@D";
                c->nDataLen = 10;   // as shown: dd-mm-yyyy
            }
            c->bEditValue = [this, idx](const Value* x) {
                if (!oRS) return Value();
                // A refused write is ignored; the cell re-reads the record set.
                if (x) (void)oRS->SetFieldValue(idx, *x);
                return oRS->FieldValue(idx);
            };
            writeOnPostEdit(*c);
        }
        if (lAutoOrder) c->cSortOrder = c->cHeader;
        return c;
    }
    // Not a field: a callable is called on each read, a text is tried as an expression over the
    // fields (e.g. "PRICE*QTY"), and anything else, including an expression that fails, becomes a
    // constant column.
    c->cHeader = textOf(xField);
    if (xField.isCallable()) {
        Value f = xField;
        c->bEditValue = [f](const Value*) { return f(); };
    } else if (xField.isText()) {
        c->cExpr = xField.asText();
        if (auto blk = RSEXPRNBLOCK(rs, xField.asText())) c->bEditValue = [blk](const Value*) { return blk(); };
    }
    if (!c->bEditValue) {
        Value v = xField;
        c->bEditValue = [v](const Value*) { return v; };
    }
    return c;
}

TXBrowse& TXBrowse::SetAdo(std::shared_ptr<IRecordset> rs, std::optional<bool> lAddCols, std::optional<bool> lAutoOrder,
                           const std::vector<Value>& aFields) {
    if (!rs) return *this;
    if (lCreated) {
        // Rebinding to a record set of the same structure only swaps it in and refreshes, keeping
        // the columns and callbacks. A different structure drops the columns but keeps callbacks,
        // which read oRS at call time. A different source kind clears both.
        if ((nDataType & kRecordset) && oRS) {
            if (SAMEADOSTRUCT(*this, *rs)) {
                oRS = rs;
                Refresh(true);
                return *this;
            }
            aCols.clear();
        } else {
            ClearBlocks();
            aCols.clear();
        }
    }
    oRS = rs;
    if (!bGoTop)
        bGoTop = [this] {
            if (oRS->RecordCount() > 0) oRS->MoveFirst();
        };
    if (!bGoBottom)
        bGoBottom = [this] {
            if (oRS->RecordCount() > 0) oRS->MoveLast();
        };
    if (!bSkip) bSkip = [this](long n) { return ADOSKIP(*oRS, n); };
    if (!bBof) bBof = [this] { return oRS->Bof(); };
    if (!bEof) bEof = [this] { return oRS->Eof(); };
    if (!bBookMark)
        bBookMark = [this](const Value* x) {
            // An empty record set answers bookmark 0 and key number 0 without moving.
            if (oRS->RecordCount() == 0) return Value(0);
            if (x) oRS->SetBookmark(*x);
            return oRS->Bookmark();
        };
    if (!bKeyNo)
        bKeyNo = [this](std::optional<long> n) {
            if (oRS->RecordCount() == 0) return 0L;
            if (n) oRS->SetAbsolutePosition(*n);
            return oRS->AbsolutePosition();
        };
    if (!bKeyCount) bKeyCount = [this] { return oRS->RecordCount(); };
    bool addCols = lAddCols.value_or(aCols.empty() || !aFields.empty());
    bool autoOrder = lAutoOrder.value_or(lAutoSort);
    nDataType = kRecordset;
    if (addCols) {
        std::vector<Value> fields = aFields;
        if (fields.empty())
            for (int i = 0; i < rs->FieldCount(); ++i) fields.push_back(Value(i));
        for (const auto& f : fields) {
            auto c = SetColFromADO(f, autoOrder);
            // Headers left empty get "Col-" and the number of columns so far.
            if (c && c->cHeader.empty()) c->cHeader = "Col-" + std::to_string(aCols.size());
        }
    }
    // Row leave commits through UpdateBatch for lock type 4 and through Update for other types
    // above 1; for lock types of 1 or less any earlier bOnRowLeave stays.
    if (rs->LockType() == 4)
        bOnRowLeave = [](TXBrowse& b) { (void)b.oRS->UpdateBatch(); };
    else if (rs->LockType() > 1)
        bOnRowLeave = [](TXBrowse& b) { (void)b.oRS->Update(); };
    bSeek = [this](const std::string& t, Value& bm) { return AdoIncrSeek(*this, t, bm); };
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown)
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

// ---- typed criteria and the sources' searches ----------------------------------------------

std::optional<SourceCriterion> typedCriterion(const std::string& field, char kind, const std::string& text, bool wild,
                                              bool exact, const Value& current) {
    SourceCriterion c;
    c.field = field;
    switch (kind) {
    case 'C':
    case 'M':
        c.value = Value(text);
        // For text a wild search holds the text anywhere, an exact one must equal it, and
        // otherwise the field must start with it.
        c.op = wild ? SourceCriterion::Contains : exact ? SourceCriterion::Equal : SourceCriterion::StartsWith;
        return c;
    case 'N': {
        // Numbers are matched as "at least the typed value"; text that does not parse gives no
        // criterion.
        auto d = Decimal::parse(alltrim(text));
        if (!d) return std::nullopt;
        c.op = SourceCriterion::GreaterEq;
        c.value = Value(*d);
        return c;
    }
    case 'D':
    case 'T': {
        // Typing 12 over a value shown as 01-05-2013 looks for 12-05-2013.
        std::string shown = current.isDate() ? current.asDate().toString() : std::string("  -  -    ");
        // The typed text overlays the start of the shown date and is cut to its length: "12" over
        // "01-05-2013" gives "12-05-2013". Without a current date the overlay is onto a blank date
        // template.
        std::string t = text.size() < shown.size() ? text + shown.substr(text.size()) : text.substr(0, shown.size());
        auto d = Date::parse(t);
        if (!d || d->empty()) return std::nullopt;
        c.op = SourceCriterion::GreaterEq;
        c.value = Value(*d);
        return c;
    }
    case 'L':
        c.op = SourceCriterion::Equal;
        // A logical is true only when the text starts with T or t.
        c.value = Value(!text.empty() && (text[0] == 'T' || text[0] == 't'));
        return c;
    default: return std::nullopt;
    }
}

namespace {

// The caller's criterion for a typed text (bFilterExp): nullopt when the
// grid has no such callback; a criterion that may be empty (no condition)
// when it has one.
std::optional<std::optional<SourceCriterion>> callerCriterion(TXBrowse& b, const std::string& text) {
    if (!b.bFilterExp) return std::nullopt;
    // Only the callback's `source` part is used; a callback that answers only a table condition
    // gives an empty criterion.
    return b.bFilterExp(text).source;
}

}  // namespace

bool AdoIncrSeek(TXBrowse& b, const std::string& text, Value& /*bookmark*/) {
    if (!b.oRS) return false;
    IRecordset& rs = *b.oRS;
    auto caller = callerCriterion(b, text);
    if (b.lIncrFilter) {
        // In filter mode an empty text clears the filter and returns to the first row, reporting
        // success.
        if (text.empty()) {
            rs.SetFilter(std::nullopt);
            if (rs.RecordCount() > 0) rs.MoveFirst();
            return true;
        }
        if (caller) {
            // A caller criterion becomes the filter directly, and success means rows remain.
            rs.SetFilter(*caller);   // none: every row
            return rs.RecordCount() > 0;
        }
    } else if (caller) {
        // With a caller callback in seek mode, an empty criterion or an empty record set fails
        // without moving; no match leaves the last row current.
        if (!*caller || rs.RecordCount() == 0) return false;
        if (rs.Find(**caller, true)) return true;
        rs.MoveLast();
        return false;
    }
    std::string sortField = alltrim(rs.Sort());
    sortField = sortField.substr(0, sortField.find_first_of(" ,"));
    // Filter mode uses cFilterFld when set; otherwise the field is the first word of the record
    // set's sort.
    std::string field = b.lIncrFilter && !b.cFilterFld.empty() ? b.cFilterFld : sortField;
    int idx = field.empty() ? -1 : rs.FieldIndex(field);
    char kind = idx < 0 ? 0 : adoKind(rs.Field(idx)).type;
    bool soft = runtimeSettings().softSeek;
    if (b.lIncrFilter) {
        if (idx < 0) return false;
        // The current row's value is passed only for the date overlay; outside the rows it is nil.
        Value cur = rs.Eof() || rs.Bof() ? Value() : rs.FieldValue(idx);
        auto crit = typedCriterion(rs.Field(idx).name, kind, alltrim(text), b.lSeekWild, false, cur);
        if (!crit) return false;
        rs.SetFilter(crit);
        return rs.RecordCount() > 0;
    }
    // A seek needs a current row, because its value fills the date overlay.
    if (idx < 0 || rs.Bof() || rs.Eof()) return false;
    // An exact match follows the runtime exact setting, but never for wild searches.
    bool exact = runtimeSettings().exact && !b.lSeekWild;
    auto crit = typedCriterion(rs.Field(idx).name, kind, text, b.lSeekWild, exact, rs.FieldValue(idx));
    if (!crit) return false;
    if (rs.Find(*crit, true)) return true;
    // With soft seek on, a text search that finds no row moves to the first row greater than the
    // typed text.
    if (soft && !b.lSeekWild && (kind == 'C' || kind == 'M')) {
        rs.MoveFirst();
        if (rs.Find({crit->field, SourceCriterion::Greater, Value(text)}, true)) return true;
    }
    // A failed seek leaves the last row current.
    rs.MoveLast();
    return false;
}

bool MYSQLSEEK(IQuery& q, const std::string& text, bool soft, bool wild) {
    std::string field = q.SortField();
    int i = field.empty() ? -1 : q.FieldPos(field);
    // No sort field, an unknown field, or an empty query fails without moving.
    if (i < 0 || q.RecCount() == 0) return false;
    auto st = q.Structure();
    char kind = st[size_t(i)].type;
    auto crit = typedCriterion(st[size_t(i)].name, kind, text, wild, false, q.FieldGet(i));
    // Locate starts at row 1; soft seek then tries the first row greater than the text, and a
    // failed search ends on the last row.
    if (crit && q.Locate(*crit, 1)) return true;
    if (crit && soft && !wild && (kind == 'C' || kind == 'M') &&
        q.Locate({crit->field, SourceCriterion::Greater, Value(text)}, 1))
        return true;
    q.GoBottom();
    return false;
}

bool QueryIncrSeek(TXBrowse& b, const std::string& text, Value& /*bookmark*/) {
    if (!b.oMysql) return false;
    IQuery& q = *b.oMysql;
    auto caller = callerCriterion(b, text);
    if (b.lIncrFilter) {
        // Filter mode works only when the query has a filter.
        if (!q.HasFilter()) return false;
        std::optional<SourceCriterion> crit;
        if (caller) {
            crit = *caller;
        } else if (!alltrim(text).empty()) {
            std::string field = b.cFilterFld.empty() ? q.SortField() : b.cFilterFld;
            int i = field.empty() ? -1 : q.FieldPos(field);
            if (i < 0) return false;
            auto st = q.Structure();
            crit = typedCriterion(st[size_t(i)].name, st[size_t(i)].type, alltrim(text), b.lSeekWild, false,
                                  q.RecCount() ? q.FieldGet(i) : Value());
            if (!crit) return false;
        }
        // Empty text always clears the filter, even when the caller gave a criterion, and counts
        // as success.
        if (text.empty()) crit.reset();
        q.SetFilter(crit);
        if (q.RecCount() > 0) q.GoTop();
        return text.empty() || q.RecCount() > 0;
    }
    // Seek mode works only when the query can locate.
    if (!q.HasLocate()) return false;
    if (caller) {
        if (!*caller || q.RecCount() == 0) return false;
        if (q.Locate(**caller, 1)) return true;
        q.GoBottom();
        return false;
    }
    return MYSQLSEEK(q, text, runtimeSettings().softSeek, b.lSeekWild);
}

bool DOLPHINSEEK(const std::string& text, IQuery& q, TXBrowse& b) {
    std::string field;
    for (auto& c : b.aCols)
        if (!c->cOrder.empty() && c->cOrder != " ") field = c->cSortOrder;
    auto& starts = b.aDolphinStarts;
    // A stack of start rows: text longer than cSeek pushes a start (row 1 for the first character,
    // otherwise the current row), and text that is not longer pops one. Each added character
    // searches on from the previous match, and deleting a character returns to the earlier start.
    if (text.size() > b.cSeek.size())
        starts.push_back(text.size() == 1 ? 1 : q.RecNo());
    else if (!starts.empty())
        starts.pop_back();
    long from = starts.empty() ? 1 : starts.back();
    int i = field.empty() ? -1 : q.FieldPos(field);
    if (i >= 0 && !text.empty()) {
        auto st = q.Structure();
        auto crit = typedCriterion(st[size_t(i)].name, st[size_t(i)].type, text, false, false, q.FieldGet(i));
        // Only a starts-with search falls back to the first row greater than the text.
        if (crit && !q.Locate(*crit, from) && (crit->op == SourceCriterion::StartsWith))
            (void)q.Locate({crit->field, SourceCriterion::Greater, Value(text)}, from);   // soft
    }
    // Success is reported whether or not a row matched.
    return true;
}

// ---- queries -------------------------------------------------------------------------------------

ColPtr TXBrowse::SetColFromMySQL(const Value& xField, const std::string& cHeader, bool lAutoOrder) {
    if (!oMysql) return nullptr;
    IQuery& q = *oMysql;
    auto st = q.Structure();
    // A text is a field name; a number is a 1-based position.
    int i = xField.isText() ? q.FieldPos(xField.asText())
                            : xField.isNumber() ? int(xField.asDecimal().toInt64()) - 1 : -1;
    auto c = AddCol();
    c->cHeader = cHeader;
    // An unknown field gives a column with only a header and no value callback.
    if (i < 0 || i >= int(st.size())) return c;
    const QueryField& f = st[size_t(i)];
    c->cExpr = f.name;
    char t = f.type ? f.type : 'C';
    c->cDataType = std::string(1, t);
    switch (t) {
    case 'N':
        c->nDataLen = f.len;
        c->nDataDec = f.dec;
        c->cEditPicture = kit::NumPicture(f.len, f.dec, false);   // the kit's format, not grouped
        break;
    case 'C': c->nDataLen = std::min(f.len, 100); break;
    // A memo's width comes from the current row's trimmed text, clamped to 30..100: 12 characters
    // give 30.
    case 'M': c->nDataLen = std::clamp(int(alltrim(textOf(q.FieldGet(i))).size()), 30, 100); break;
    case 'D':
        c->nHeadStrAlign = 2;
        c->nDataStrAlign = 0;
        c->cEditPicture = "@D";
        c->nDataLen = 10;   // as shown: dd-mm-yyyy
        break;
    default: break;
    }
    // Columns of query sources are read-only.
    c->bEditValue = [this, i](const Value*) { return oMysql ? oMysql->FieldGet(i) : Value(); };
    if (lAutoOrder) c->cSortOrder = f.name;
    return c;
}

namespace {

// The {field, header} pairs of a query's column list.
std::vector<std::pair<Value, std::string>> queryColumns(IQuery& q, const std::vector<Value>& aFields) {
    std::vector<std::pair<Value, std::string>> out;
    if (aFields.empty()) {
        for (const auto& f : q.Structure()) out.push_back({Value(f.name), f.name});
        return out;
    }
    for (const auto& e : aFields) {
        // A two-element entry is {field, header}; any other non-empty array uses its first element
        // as both; a plain value is the field and, as text, its header.
        if (e.isArray() && e.asArray().size() == 2)
            out.push_back({e.asArray()[0], textOf(e.asArray()[1])});
        else if (e.isArray() && !e.asArray().empty())
            out.push_back({e.asArray()[0], textOf(e.asArray()[0])});
        else
            out.push_back({e, textOf(e)});
    }
    return out;
}

}  // namespace

namespace {

// Installs only missing callbacks; each reads b.oMysql at call time. Record numbers serve as
// bookmarks, an empty query answers 0, and bSkip is set by the callers beforehand.
void queryRowModel(TXBrowse& b) {
    TXBrowse* p = &b;
    if (!b.bGoTop)
        b.bGoTop = [p] {
            if (p->oMysql->RecCount() > 0) p->oMysql->GoTop();
        };
    if (!b.bGoBottom)
        b.bGoBottom = [p] {
            if (p->oMysql->RecCount() > 0) p->oMysql->GoBottom();
        };
    if (!b.bBof) b.bBof = [p] { return p->oMysql->Bof(); };
    if (!b.bEof) b.bEof = [p] { return p->oMysql->Eof(); };
    if (!b.bBookMark)
        b.bBookMark = [p](const Value* x) {
            IQuery& q = *p->oMysql;
            if (q.RecCount() == 0) return Value(0);
            if (x && x->isNumber()) q.GoTo(long(x->asDecimal().toInt64()));
            return Value(q.RecNo());
        };
    if (!b.bKeyNo)
        b.bKeyNo = [p](std::optional<long> n) {
            IQuery& q = *p->oMysql;
            if (q.RecCount() == 0) return 0L;
            if (n) q.GoTo(*n);
            return q.RecNo();
        };
    if (!b.bKeyCount) b.bKeyCount = [p] { return p->oMysql->RecCount(); };
}

void rebindCreated(TXBrowse& b, int kind) {
    // Only a created grid is reset: callbacks are cleared when the source kind changes, and
    // columns are always dropped.
    if (!b.lCreated) return;
    if (!(b.nDataType & kind)) b.ClearBlocks();
    b.aCols.clear();
}

}  // namespace

TXBrowse& TXBrowse::SetMySql(std::shared_ptr<IQuery> q, std::optional<bool> lAddCols, std::optional<bool> lAutoOrder,
                             const std::vector<Value>& aFields) {
    // Without a new query the current one is rebound.
    if (!q) q = oMysql;
    if (!q) return *this;
    bool addCols = lAddCols.value_or(aCols.empty() || !aFields.empty());
    rebindCreated(*this, kQuery);
    oMysql = q;
    if (!bSkip) bSkip = [this](long n) {
        IQuery& qq = *oMysql;
        long count = qq.RecCount();
        if (count == 0) return 0L;
        long old = qq.RecNo();
        // The target is clamped to 1..count, so skipping never leaves the rows.
        qq.GoTo(std::max(1L, std::min(count, old + n)));
        return qq.RecNo() - old;
    };
    queryRowModel(*this);
    nDataType = kQuery;
    bool autoOrder = lAutoOrder.value_or(lAutoSort);
    // After rebindCreated a created grid has no columns, so its columns are always rebuilt here.
    if (addCols || aCols.empty())
        for (auto& [f, h] : queryColumns(*q, aFields)) SetColFromMySQL(f, h, autoOrder);
    // Typed search is installed only when the query can locate or filter.
    if (q->HasLocate() || q->HasFilter())
        bSeek = [this](const std::string& t, Value& bm) { return QueryIncrSeek(*this, t, bm); };
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown)
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

TXBrowse& TXBrowse::SetDolphin(std::shared_ptr<IQuery> q, std::optional<bool> lAddCols, std::optional<bool> lAutoOrder,
                               const std::vector<Value>& aFields, std::function<void(const Value&, TXBrowse&)> bBuildCol) {
    if (!q) q = oMysql;
    if (!q) return *this;
    bool addCols = lAddCols.value_or(aCols.empty() || !aFields.empty());
    rebindCreated(*this, kQuery);
    oMysql = q;
    if (!bSkip)
        bSkip = [this](long n) {
            IQuery& qq = *oMysql;
            if (qq.RecCount() == 0) return 0L;
            if (qq.Paged()) {
                // The query loads the pages around the row first; a move off
                // the loaded page waits while more pages lie that way.
                qq.CheckPages();
                long to = qq.RecNo() + n;
                // A move past the loaded page while more pages lie that way reports 0 rows moved.
                if ((to > qq.PageLast() && qq.MorePages(1)) || (to < qq.PageFirst() && qq.MorePages(-1))) return 0L;
            }
            return qq.Skip(n);
        };
    queryRowModel(*this);
    nDataType = kQuery;
    bool autoOrder = lAutoOrder.value_or(lAutoSort);
    if (addCols || aCols.empty()) {
        for (auto& [f, h] : queryColumns(*q, aFields)) {
            // A caller's builder gets each field instead of SetColFromMySQL; the headers from the
            // list are then not used.
            if (bBuildCol)
                bBuildCol(f, *this);
            else
                SetColFromMySQL(f, h, autoOrder);
        }
    }
    // The stack of start rows is reset for the new query.
    aDolphinStarts.clear();
    bSeek = [this](const std::string& t, Value&) { return DOLPHINSEEK(t, *oMysql, *this); };
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown)
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

// ---- worksheet ranges ---------------------------------------------------------------------

namespace {

// The rows of a range below its header row.
class RangeBelow : public IRange {
public:
    RangeBelow(std::shared_ptr<IRange> r, long skip) : r_(std::move(r)), skip_(skip) {}
    // Rows are shifted by skip_, so row 1 here is row 2 of a range with headers; the count never
    // goes below 0.
    long RowCount() override { return std::max(0L, r_->RowCount() - skip_); }
    long ColCount() override { return r_->ColCount(); }
    Value Cell(long row, long col) override { return r_->Cell(row + skip_, col); }
    void SetCell(long row, long col, const Value& v) override { r_->SetCell(row + skip_, col, v); }

private:
    std::shared_ptr<IRange> r_;
    long skip_;
};

}  // namespace

std::function<Value(const Value*)> EXCELCOLBLOCK(TXBrowse& b, long nCol) {
    TXBrowse* p = &b;
    return [p, nCol](const Value* x) {
        // Reads and writes the cell at the grid's current row; outside 1..RowCount the result is
        // nil and nothing is written.
        if (!p->oRange || p->nArrayAt < 1 || p->nArrayAt > p->oRange->RowCount()) return Value();
        if (x) p->oRange->SetCell(p->nArrayAt, nCol, *x);
        return p->oRange->Cell(p->nArrayAt, nCol);
    };
}

TXBrowse& TXBrowse::SetExcelRange(std::shared_ptr<IRange> range, bool lHeaders, const std::vector<long>& aCols_) {
    if (!range) return *this;
    rebindCreated(*this, kRange);
    // With headers, data rows start below the first row; headers are still read from row 1 of the
    // unshifted range.
    oRange = lHeaders ? std::make_shared<RangeBelow>(range, 1) : range;
    nArrayAt = 1;
    nDataType = kRange;
    auto count = [this] { return oRange->RowCount(); };
    if (!bKeyCount) bKeyCount = count;
    if (!bGoTop) bGoTop = [this] { nArrayAt = 1; };
    if (!bGoBottom) bGoBottom = [this, count] { nArrayAt = count(); };
    if (!bSkip)
        bSkip = [this, count](long n) {
            long old = nArrayAt;
            // The target is clamped to 1..count (at least 1): with 5 rows, at 4, +3 ends on 5 and
            // returns 1.
            nArrayAt = std::clamp(nArrayAt + n, 1L, std::max(1L, count()));
            return nArrayAt - old;
        };
    if (!bBof) bBof = [this] { return nArrayAt < 1; };
    if (!bEof) bEof = [this, count] { return nArrayAt > count(); };
    if (!bBookMark)
        bBookMark = [this](const Value* x) {
            if (x && x->isNumber()) nArrayAt = long(x->asDecimal().toInt64());
            return Value(nArrayAt);
        };
    if (!bKeyNo)
        bKeyNo = [this](std::optional<long> n) {
            if (n) nArrayAt = *n;
            return nArrayAt;
        };
    std::vector<long> cols = aCols_;
    // An empty column list takes every column of the range, numbered from 1.
    if (cols.empty())
        for (long c = 1; c <= range->ColCount(); ++c) cols.push_back(c);
    for (long col : cols) {
        auto c = AddCol();
        c->cHeader = lHeaders ? textOf(range->Cell(1, col)) : MAKECOLALPHABET(col);
        c->nArrayCol = int(col);
        c->bEditValue = EXCELCOLBLOCK(*this, col);
        writeOnPostEdit(*c);
    }
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown)
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

// ---- trees ---------------------------------------------------------------------------------

TXBrowse& TXBrowse::SetTree(std::optional<int> nLevels, std::shared_ptr<TXTree> tree,
                            const std::vector<std::string>& aBitmaps, std::function<void(TXTreeItem*)> bOnSkip_) {
    // Where an item's source row lies: the source's bookmark callback.
    std::function<Value(const Value*)> sourceAt;
    // With no tree given, one is built from the bound source, grouped by its first `levels`
    // columns (2 by default, at most the column count); at least two columns are required.
    if (!tree) {
        int levels = nLevels.value_or(2);
        if (aCols.size() < 2 || levels < 1) return *this;
        levels = std::min(levels, int(aCols.size()));
        std::vector<ColPtr> keys(aCols.begin(), aCols.begin() + levels);
        auto keyText = [](TXBrwColumn& c) {
            // A key is the column's display text when it has bStrData, else its value as trimmed
            // text.
            if (c.bStrData) return textOf(c.bStrData());
            return alltrim(textOf(c.VarGet()));
        };
        tree = std::make_shared<TXTree>();
        // Every row of the source, grouped by the key columns in the order
        // the groups first come; an item remembers its group's first row.
        std::map<TXTreeItem*, std::map<std::string, TXTreeItem*>> child;
        Value keep = BookMark();
        if (bGoTop) bGoTop();
        if (KeyCount() > 0 && !Eof()) {
            for (;;) {
                TXTreeItem* parent = &tree->oRoot;
                Value bm = BookMark();
                for (auto& k : keys) {
                    std::string t = keyText(*k);
                    auto& m = child[parent];
                    auto it = m.find(t);
                    // Each row descends key by key, adding a child for each new text under the
                    // current parent; the child's Cargo is the bookmark of the row where its group
                    // first appears. Rows (A,x), (A,y), (B,x) give A with x and y, and B with x.
                    if (it == m.end()) it = m.emplace(t, parent->Add(t, bm)).first;
                    parent = it->second;
                }
                // The walk ends when a skip no longer moves exactly one row.
                if (Skip(1) != 1) break;
            }
        }
        // The source returns to the row it stood on, and the key columns are hidden since the tree
        // shows them.
        BookMark(keep);
        for (auto& k : keys) k->Hide();
        // The source's bookmark callback is kept before it is replaced, so each tree move
        // positions the source on its group's first row; the source kind stays in nDataType.
        sourceAt = bBookMark;
        nDataType |= kTree;
    } else {
        // A given tree positions no source, since sourceAt stays empty.
        nDataType = kTree;
    }
    oTree = tree;
    oTreeItem = tree->First();
    auto moved = [this, sourceAt, bOnSkip_] {
        if (sourceAt && oTreeItem) (void)sourceAt(&oTreeItem->Cargo);
        if (bOnSkip_) bOnSkip_(oTreeItem);
    };
    // Unlike the other setters, the tree replaces every row-model callback.
    bGoTop = [this, moved] {
        oTreeItem = oTree->First();
        moved();
    };
    bGoBottom = [this, moved] {
        oTreeItem = oTree->Last();
        moved();
    };
    // Bof and Eof are always false; movement stops at either end through TXTreeItem::Skip.
    bBof = [] { return false; };
    bEof = [] { return false; };
    bKeyCount = [this] { return oTree->Count(); };
    bKeyNo = [this, moved](std::optional<long> n) {
        if (n) {
            TXTreeItem* first = oTree->First();
            if (first) {
                TXTreeItem* to = first;
                (void)first->Skip(*n - 1, &to);
                oTreeItem = to;
            }
            moved();
        }
        return oTree->ItemNo(oTreeItem);
    };
    bBookMark = [this](const Value* x) {
        if (x && x->isNumber()) (void)bKeyNo(long(x->asDecimal().toInt64()));
        return Value(oTree->ItemNo(oTreeItem));
    };
    bSkip = [this, moved](long n) {
        if (!oTreeItem) return 0L;
        TXTreeItem* to = oTreeItem;
        long m = oTreeItem->Skip(n, &to);
        oTreeItem = to;
        moved();
        return m;
    };
    // The item column, first.
    auto c = aCols.empty() ? AddCol() : InsCol(1);
    c->cHeader = "Item";
    c->nWidth = 200;
    c->cDataType = "C";
    c->bEditValue = [this](const Value* x) {
        if (!oTreeItem) return Value("");
        if (x) oTreeItem->cPrompt = textOf(*x);
        return Value(oTreeItem->cPrompt);
    };
    c->bStrData = [this] { return Value(oTreeItem ? oTreeItem->cPrompt : std::string()); };
    // Each level below the first indents by 20.
    c->bIndent = [this](TXBrwColumn&) { return oTreeItem ? oTreeItem->nLevel * 20 - 20 : 0; };
    // Pictures 1 open, 2 closed, 3 leaf; a closed item shows the second.
    const std::vector<std::string> names =
        aBitmaps.empty() ? std::vector<std::string>{"TREE_OPEN", "TREE_CLOSED", "TREE_LEAF"} : aBitmaps;
    for (const auto& n : names) (void)c->AddBitmap(std::vector<std::string>{n});   // a name not found adds none
    c->nDataBmpAlign = 0;
    c->bBmpData = [this](const Value&) {
        if (!oTreeItem) return 0;
        return oTreeItem->HasChildren() ? (oTreeItem->lOpened ? 1 : 2) : 3;
    };
    c->bLDClickData = [this](int, int, unsigned, TXBrwColumn&) {
        if (!oTreeItem) return;
        oTreeItem->Toggle();
        // Only toggling an item with children changes the visible rows, so only then is the grid
        // refreshed.
        if (oTreeItem->HasChildren()) Refresh();
    };
    // The item column stays frozen on the left.
    nFreeze = 1;
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

// ---- table-like objects --------------------------------------------------------------------

ColPtr ADDODBFCOL(TXBrowse& b, const std::string& field, const std::vector<dbf::FieldDesc>& st) {
    auto c = b.AddCol();
    c->cHeader = field;
    c->cExpr = field;
    TXBrowse* p = &b;
    std::string name = field;
    // Values are read and written by field name through the object; a refused write is ignored,
    // and the cell shows what FieldGet returns.
    c->bEditValue = [p, name](const Value* x) {
        if (!p->oDbf) return Value();
        if (x) (void)p->oDbf->FieldPut(name, *x);
        return p->oDbf->FieldGet(name);
    };
    writeOnPostEdit(*c);
    // Type, width and decimals come from the structure entry matching the name ignoring case; with
    // no match they are left unset.
    for (const auto& f : st)
        if (sameName(f.name, field)) {
            c->cDataType = std::string(1, f.type);
            c->nDataLen = f.len;
            c->nDataDec = f.dec;
            if (f.type == 'D') {
                c->cEditPicture = "@D";
                c->nDataLen = 10;   // as shown: dd-mm-yyyy
            }
            break;
        }
    return c;
}

namespace {

void dbfRowModel(TXBrowse& b) {
    TXBrowse* p = &b;
    if (!b.bGoTop) b.bGoTop = [p] { p->oDbf->GoTop(); };
    if (!b.bGoBottom) b.bGoBottom = [p] { p->oDbf->GoBottom(); };
    if (!b.bSkip) b.bSkip = [p](long n) { return p->oDbf->Skipper(n); };
    if (!b.bBof) b.bBof = [p] { return p->oDbf->Bof(); };
    if (!b.bEof) b.bEof = [p] { return p->oDbf->Eof(); };
    if (!b.bBookMark)
        b.bBookMark = [p](const Value* x) {
            // The object's own bookmark is used when it has one; otherwise the record number.
            if (p->oDbf->hasBookmark()) return p->oDbf->Bookmark(x);
            if (x && x->isNumber()) p->oDbf->GoTo(long(x->asDecimal().toInt64()));
            return Value(p->oDbf->RecNo());
        };
    if (!b.bKeyNo)
        b.bKeyNo = [p](std::optional<long> n) {
            // Without keys the key number is the bookmark: setting one moves through bBookMark,
            // and a non-numeric bookmark reads as 0.
            if (p->oDbf->hasKeys()) {
                if (n) p->oDbf->KeyGoTo(*n);
                return p->oDbf->KeyNo();
            }
            if (n) {
                Value v(*n);
                (void)p->bBookMark(&v);
            }
            Value bm = p->bBookMark(nullptr);
            return bm.isNumber() ? long(bm.asDecimal().toInt64()) : 0L;
        };
    // The count is the key count when the object has keys, else the record count.
    if (!b.bKeyCount) b.bKeyCount = [p] { return p->oDbf->hasKeys() ? p->oDbf->KeyCount() : p->oDbf->RecCount(); };
}

}  // namespace

TXBrowse& TXBrowse::SetoDbf(std::shared_ptr<IDbfObject> obj, const std::vector<std::string>& aFields, bool lAutoOrder,
                            bool lAddCols, const std::vector<Value>& aRecords) {
    if (!obj) return *this;
    oDbf = obj;
    // With a record list, the grid is an array over that list, and each move sends the object to
    // the row's record number (the first element when the row is an array).
    if (!aRecords.empty()) {
        // An array grid over the records: each move positions the object.
        bool hadCols = !aCols.empty();
        auto rows = std::make_shared<Array>(aRecords.begin(), aRecords.end());
        SetArray(rows, false, 0, std::nullopt, [this] {
            Value r = aRow();
            if (r.isArray() && !r.asArray().empty()) r = r.asArray()[0];
            if (r.isNumber()) oDbf->GoTo(long(r.asDecimal().toInt64()));
        });
        // SetArray gave a grid with no columns one column per list element; those are dropped so
        // the fields below take their place.
        if (!hadCols) aCols.clear();   // the object's fields, not the list's elements
        nDataType = kDbfObject | kArray;
        // The list is never sorted and field columns get no sort order.
        lAutoOrder = false;
    } else {
        // The object may bind itself; when it reports success nothing else here runs.
        if (obj->SetXBrowse(*this, aFields, lAutoOrder, lAddCols)) return *this;
        rebindCreated(*this, kDbfObject);
        dbfRowModel(*this);
        nDataType = kDbfObject;
    }
    if (lAddCols || aCols.empty()) {
        std::vector<dbf::FieldDesc> st = obj->Structure();
        // The structure comes from the object, then its area, then its record set's field names as
        // texts of length 0.
        if (st.empty()) st = obj->AreaStructure();
        if (st.empty())
            if (auto rs = obj->Recordset())
                for (int i = 0; i < rs->FieldCount(); ++i) st.push_back({rs->Field(i).name, 'C', 0, 0});
        std::vector<std::string> names = aFields;
        if (names.empty())
            for (const auto& f : st) names.push_back(f.name);
        for (const auto& n : names) {
            auto c = ADDODBFCOL(*this, n, st);
            if (lAutoOrder) c->cSortOrder = n;
        }
    }
    // Saving on row leave and the object's own seek are installed only when the grid has none.
    if (obj->hasSave() && !bOnRowLeave) bOnRowLeave = [](TXBrowse& b) { b.oDbf->Save(); };
    if (obj->hasSeek() && !bSeek) bSeek = [this](const std::string& t, Value&) { return oDbf->Seek(t, lSeekWild); };
    nLen = KeyCount();   // so that the widths measure the first row (dates as shown)
    if (lCreated) {
        Adjust();
        Refresh();
    }
    return *this;
}

}  // namespace ctb::grid
