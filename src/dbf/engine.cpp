/*
 * Exposes a table engine through small Area handles that carry a slot number and a generation.
 * Engine::get turns a handle back into its live WorkArea only while that slot still holds the same
 * generation, so a handle to a closed or reopened area resolves to nothing. Process-wide state
 * sits in a lazily built Registry (slots, current area, generation counter, deleted-record
 * setting) and in a mutex-guarded map of tables whose index was found damaged. Nearly every Area
 * operation runs through guarded, which turns engine exceptions into run-time errors and runs the
 * step again while the handler answers Retry. Positioning calls also pass through moving, which
 * leaves the area at end of table when they throw. open resolves the name, picks and frees a slot,
 * settles a unique alias and installs the WorkArea once its open succeeds; closeAll, or the
 * Registry destructor at exit, closes every area and then drops what closed tables kept.
 */
#include "dbf/engine.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <filesystem>
#include <memory>
#include <mutex>
#include <map>

#include "dbf/locks.h"
#include "dbf/parked.h"
#include "dbf/workarea.h"
#include "rt/error.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::dbf {

namespace {

struct Registry {
    // The index into slots is the area number, so number 0 never names an area; open grows the
    // vector to reach any number asked for.
    std::vector<std::unique_ptr<WorkArea>> slots{1};   // slot 0 unused
    // Every WorkArea gets the next generation, even one whose open fails, so a handle kept from an
    // earlier table in a reused slot stops resolving.
    uint64_t nextGen = 1;
    // 0 means no area is selected.
    int current = 0;
    // Starts true; only read and written through setDeletedHidden and deletedHidden here.
    bool deletedHidden = true;

    // Every area written and closed, in order, then nothing of a closed
    // table is kept either (no descriptor, mapping or page).
    void closeAreas() {
        for (auto& wa : slots) {
            if (wa) wa->close();
            wa.reset();
        }
        current = 0;
        parked::drop();
        DbfFile::dropKeptMappings();
        CdxFile::dropKeptPages();
    }
    // The process ends (a return from main or exit(), from any caller):
    // the areas still open are closed here.  The engine's other
    // process-wide lists are never destroyed, so they are all still there.
    ~Registry() { closeAreas(); }
};

// A function-local static: built on first use and destroyed at process exit, when its destructor
// closes the areas still open.
Registry& reg() {
    static Registry r;
    return r;
}

// Tables whose index a read found damaged, and what the user is told to do.
struct IndexDamageNotes {
    std::mutex m;
    // Keyed by tableKey, so two spellings of one table that normalise to the same absolute path
    // share a note.
    std::map<std::string, std::string> tables;   // table -> the damage met
    // While empty, index error texts are passed on without any added advice.
    std::string advice;
};
IndexDamageNotes& damageNotes() {
    static IndexDamageNotes n;
    return n;
}

// Applies the same default extension and resolution as open, then makes the path absolute and
// lexically normal; the error code is ignored, and on failure absolute yields an empty path.
std::string tableKey(std::string_view table) {
    std::error_code ec;
    return std::filesystem::absolute(resolveFile(table, ".DBF"), ec).lexically_normal().string();
}

// The text of an index's error: its damage noted for the table, with what to do.
std::string indexErrorText(const CdxError& e, const std::string& table) {
    // Only errors that report damage are recorded; any other index error keeps its own text.
    if (!e.damage()) return e.what();
    IndexDamageNotes& n = damageNotes();
    std::lock_guard<std::mutex> g(n.m);
    n.tables[tableKey(table)] = e.what();
    // Example: damage "bad page" with advice "Run REINDEX" gives "bad page.\rRun REINDEX"; the
    // table's note keeps only "bad page".
    return n.advice.empty() ? std::string(e.what()) : e.what() + std::string(".\r") + n.advice;
}

// canDefault is always set; canRetry only offers Retry, and the callers here rerun their step on a
// Retry answer whatever they passed.
ErrorAnswer report(int gen, const std::string& text, const std::string& file, const char* op, bool retry) {
    ErrorObject e;
    e.genCode = gen;
    e.subSystem = "DBFCDX";
    e.description = text;
    e.fileName = file;
    e.operation = op;
    e.canRetry = retry;
    e.canDefault = true;
    return raiseError(e);
}

// Runs f on the open area; errors become run-time errors and the operation
// fails (or runs again when the handler answers Retry).
template <class R, class F>
R guarded(WorkArea* wa, const char* op, R fail, F&& f) {
    // A stale or closed handle gets the fail value with no error raised.
    if (!wa || !wa->isOpen()) return fail;
    for (;;) {
        try {
            return f(*wa);
        } catch (const DbfError& e) {
            if (report(gencode::kCorruption, e.what(), e.file(), op, false) == ErrorAnswer::Retry) continue;
        } catch (const CdxError& e) {
            // Index errors name the area's table and record its damage through indexErrorText.
            if (report(gencode::kCorruption, indexErrorText(e, wa->path()), wa->path(), op, false) ==
                ErrorAnswer::Retry)
                continue;
        } catch (const EngineError& e) {
            // Only lock and write failures are offered a retry.
            bool retry = e.genCode() == gencode::kLock || e.genCode() == gencode::kWrite;
            if (report(e.genCode(), e.what(), e.file(), op, retry) == ErrorAnswer::Retry) continue;
        } catch (const ExprError& e) {
            if (report(gencode::kArg, e.what(), wa->path(), op, false) == ErrorAnswer::Retry) continue;
        } catch (const locks::Busy&) {
            // The user was asked (Retry/Cancel) and gave up: the operation
            // fails like a refused lock, with the network-error flag.
            setNetErr(true);
        }
        // Any answer but Retry returns fail; exception types not caught here pass on to the
        // caller.
        return fail;
    }
}

// A move that fails leaves the area at the end of the table, so that a loop
// over the records stops instead of retrying the same step.
template <class F>
auto moving(WorkArea& w, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (...) {
        // Rethrown so guarded still reports the error after the area is parked at the end.
        w.stopAtEnd();
        throw;
    }
}

}  // namespace

class Engine {
public:
    // Example: area 3 opened with generation 5, closed and reopened with generation 8; a handle
    // (3, 5) now gets nullptr while (3, 8) resolves.
    static WorkArea* get(const Area& a) {
        Registry& r = reg();
        if (a.num_ <= 0 || size_t(a.num_) >= r.slots.size()) return nullptr;
        WorkArea* wa = r.slots[size_t(a.num_)].get();
        if (!wa || wa->gen() != a.gen_) return nullptr;
        return wa;
    }
    static Area handle(const WorkArea* wa) { return wa ? Area(wa->number(), wa->gen()) : Area(); }
    // Closes the table before dropping it; the current area falls back to 0 when it was n, even if
    // slot n held nothing.
    static void free(int n) {
        Registry& r = reg();
        if (n > 0 && size_t(n) < r.slots.size()) {
            if (r.slots[size_t(n)]) r.slots[size_t(n)]->close();
            r.slots[size_t(n)].reset();
        }
        if (r.current == n) r.current = 0;
    }
};

// --- settings -------------------------------------------------------------------

void setDeletedHidden(bool hidden) { reg().deletedHidden = hidden; }
bool deletedHidden() { return reg().deletedHidden; }
void setAppendLockTimeout(double seconds) { appendLockSeconds = seconds; }
double appendLockTimeout() { return appendLockSeconds; }

// --- files ---------------------------------------------------------------------

std::string indexFoundDamaged(std::string_view table) {
    // The key is built before taking the lock, so the file-system work in tableKey stays outside
    // it.
    IndexDamageNotes& n = damageNotes();
    const std::string key = tableKey(table);
    std::lock_guard<std::mutex> g(n.m);
    auto it = n.tables.find(key);
    // An empty string means no damage is noted for the table.
    return it == n.tables.end() ? std::string() : it->second;
}

void forgetIndexDamage(std::string_view table) {
    IndexDamageNotes& n = damageNotes();
    const std::string key = tableKey(table);
    std::lock_guard<std::mutex> g(n.m);
    n.tables.erase(key);
}

void setIndexDamageAdvice(std::string text) {
    IndexDamageNotes& n = damageNotes();
    std::lock_guard<std::mutex> g(n.m);
    n.advice = std::move(text);
}

// Example with defaultExt ".DBF": "data\\orders" gives "data/orders.DBF", "orders.old" is kept as
// is, and "v1.2/orders" still gets ".DBF", since only the last component is checked for a dot; an
// extension given without its dot gets one added.
std::string resolveFile(std::string_view name, std::string_view defaultExt) {
    std::string n(name);
    std::replace(n.begin(), n.end(), '\\', '/');
    namespace fs = std::filesystem;
    if (!defaultExt.empty()) {
        std::string base = fs::path(n).filename().string();
        if (base.find('.') == std::string::npos) {
            if (defaultExt.front() != '.') n += '.';
            n += defaultExt;
        }
    }
    return resolvePath(std::string_view(n)).string();
}

bool createTable(std::string_view file, std::span<const FieldInfo> fields) {
    std::string path = resolveFile(file, ".DBF");
    for (;;) {
        try {
            struct stat st {};
            // A path that already exists is refused as a create error with no retry offered.
            if (::stat(path.c_str(), &st) == 0)
                throw EngineError(gencode::kCreate, "L'archivio " + path + " esiste gia'", path);
            DbfFile::create(path, fields);
            // Any field of type 'M' or 'm' makes the table need a memo file.
            bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldInfo& f) {
                return std::toupper(static_cast<unsigned char>(f.type)) == 'M';
            });
            if (memo) {
                // The memo file is named like the table, its extension in the
                // table's letter case ("t.dbf" gets "t.fpt").
                std::filesystem::path p(path);
                const std::string own = p.extension().string();
                // Any capital letter, as in "t.Dbf", or an empty extension gives ".FPT".
                const bool lower = !own.empty() && std::none_of(own.begin(), own.end(), [](char c) {
                    return std::isupper(static_cast<unsigned char>(c));
                });
                MemoFile::create((p.parent_path() / (p.stem().string() + (lower ? ".fpt" : ".FPT"))).string());
            }
            return true;
        } catch (const DbfError& e) {
            // A failure writing the table offers Retry, and a Retry reruns the whole step,
            // including the existence check.
            if (report(gencode::kCreate, e.what(), e.file(), "CREATE", true) == ErrorAnswer::Retry) continue;
        } catch (const EngineError& e) {
            if (report(e.genCode(), e.what(), e.file(), "CREATE", false) == ErrorAnswer::Retry) continue;
        }
        return false;
    }
}

// --- areas ---------------------------------------------------------------------

int firstFreeArea() {
    // With no gap among the slots, the number one past the end is returned, and open grows the
    // vector to hold it.
    Registry& r = reg();
    for (size_t i = 1; i < r.slots.size(); ++i)
        if (!r.slots[i]) return int(i);
    return int(r.slots.size());
}

Area area(std::string_view alias) {
    // Aliases are compared in upper case with trailing blanks removed; a blank alias gives an
    // empty handle, and the first matching slot wins.
    std::string a = upper(alias);
    while (!a.empty() && a.back() == ' ') a.pop_back();
    if (a.empty()) return {};
    for (const auto& wa : reg().slots)
        if (wa && upper(wa->alias()) == a) return Engine::handle(wa.get());
    return {};
}

Area area(int number) {
    Registry& r = reg();
    // Numbers out of range and empty slots give an empty handle.
    if (number <= 0 || size_t(number) >= r.slots.size()) return {};
    return Engine::handle(r.slots[size_t(number)].get());
}

Area current() { return area(reg().current); }

void select(const Area& a) {
    // A handle that no longer resolves leaves the current area unchanged.
    if (Engine::get(a)) reg().current = a.number();
}

void closeAll() { reg().closeAreas(); }

namespace {
// Errno-style code of the last refused open; each open resets it, so 0 means that open was not
// refused.
int g_lastRefusal = 0;
}  // namespace

int lastOpenRefusal() { return g_lastRefusal; }

Area open(std::string_view file, const OpenOptions& opt) {
    Registry& r = reg();
    g_lastRefusal = 0;
    std::string path = resolveFile(file, ".DBF");
    // A requested area number is used as given; otherwise the first free slot.
    int n = opt.area > 0 ? opt.area : firstFreeArea();
    if (size_t(n) >= r.slots.size()) r.slots.resize(size_t(n) + 1);
    // Whatever slot n held is closed now, before the new open is tried, so it stays closed even if
    // that open fails.
    Engine::free(n);
    std::string alias = upper(opt.alias);
    // Without an alias, the file stem is used: "/data/orders.DBF" gives "ORDERS".
    if (alias.empty()) alias = upper(std::filesystem::path(path).stem().string());
    // Another area holding the alias is an error only when the alias was given; a derived alias
    // gets the slot number, e.g. "ORDERS" in area 4 becomes "ORDERS_4".
    for (size_t i = 1; i < r.slots.size(); ++i) {
        if (int(i) != n && r.slots[i] && upper(r.slots[i]->alias()) == alias) {
            if (!opt.alias.empty()) {
                report(gencode::kArg, "Alias " + alias + " gia' in uso", path, "USE", false);
                return {};
            }
            alias += "_" + std::to_string(n);
            break;
        }
    }
    auto wa = std::make_unique<WorkArea>(n, r.nextGen++, alias);
    WorkArea* raw = wa.get();
    // With an area given, the area keeps the alias even when the open fails,
    // so that the alias answers with failures instead of naming another table.
    auto keep = [&]() {
        // With no area given, slot n stays empty and the caller gets an empty handle.
        if (opt.area > 0) r.slots[size_t(n)] = std::move(wa);
        return opt.area > 0 ? Engine::handle(raw) : Area();
    };
    for (;;) {
        try {
            wa->open(path, opt);
            r.slots[size_t(n)] = std::move(wa);
            // A successful open becomes the current area and clears the network-error flag.
            r.current = n;
            setNetErr(false);
            return Engine::handle(raw);
        } catch (const OpenRefused& e) {
            g_lastRefusal = e.code();
            if (e.code() == ENOENT || e.code() == ENOTDIR) {
                // A missing file is an error, not a busy table.
                if (opt.missingQuiet) return keep();
                if (report(gencode::kOpen, "Archivio " + path + " non trovato", path, "USE", true) ==
                    ErrorAnswer::Retry)
                    continue;
                return keep();
            }
            // Any other refusal is treated as a busy table: the network-error flag is set and no
            // error is raised.
            setNetErr(true);
            return keep();
        } catch (const locks::Busy&) {
            setNetErr(true);
            return keep();
        } catch (const DbfError& e) {
            // Damage found while opening is reported; a Retry reopens with the same WorkArea.
            if (report(gencode::kCorruption, e.what(), e.file(), "USE", false) == ErrorAnswer::Retry) continue;
        } catch (const CdxError& e) {
            if (report(gencode::kCorruption, indexErrorText(e, path), path, "USE", false) == ErrorAnswer::Retry)
                continue;
        }
        return keep();
    }
}

// --- Area ----------------------------------------------------------------------

#define WA Engine::get(*this)

bool Area::used() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen();
}
std::string Area::alias() const {
    WorkArea* wa = WA;
    return wa ? wa->alias() : std::string();
}
std::string Area::fileName() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? wa->path() : std::string();
}
// Device and inode of the open descriptor, so two areas on the same file give equal pairs; {0, 0}
// when the area is closed or fstat fails.
std::pair<uint64_t, uint64_t> Area::fileIdentity() const {
    WorkArea* wa = WA;
    struct stat st {};
    if (!wa || !wa->isOpen() || ::fstat(wa->dbf().fd(), &st) != 0) return {0, 0};
    return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}
bool Area::exclusive() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() && wa->exclusive();
}
bool Area::readOnly() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() && wa->readOnly();
}

int Area::fieldCount() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? int(wa->dbf().fields().size()) : 0;
}
std::vector<FieldInfo> Area::structure() const {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return {};
    auto l = wa->dbf().layout();
    return {l.begin(), l.end()};
}
// An index out of range gives a default FieldInfo.
FieldInfo Area::fieldInfo(int idx) const {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen() || idx < 0 || idx >= int(wa->dbf().layout().size())) return {};
    return wa->dbf().layout()[size_t(idx)];
}
int Area::fieldIndex(std::string_view name) const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? wa->dbf().fieldIndex(name) : -1;
}

bool Area::goTop() {
    // True when a record was reached; on a failure the area is left at its end, the error raised,
    // and false returned.
    return guarded(WA, "GOTOP", false, [](WorkArea& w) { return moving(w, [&] { w.goTop(); return !w.eof(); }); });
}
bool Area::goBottom() {
    return guarded(WA, "GOBOTTOM", false, [](WorkArea& w) { return moving(w, [&] { w.goBottom(); return !w.eof(); }); });
}
bool Area::goTo(uint32_t recno) {
    // Not wrapped in moving, so a failed GOTO leaves the position where WorkArea left it.
    return guarded(WA, "GOTO", false, [&](WorkArea& w) { w.goTo(recno); return !w.eof(); });
}
long Area::skip(long n) {
    // Returns the count WorkArea::skip reports, or 0 on failure; forEach stops on any count but 1.
    return guarded(WA, "SKIP", 0L, [&](WorkArea& w) { return moving(w, [&] { return w.skip(n); }); });
}
namespace {

// A kept table reopened stands on its first record once looked at: a
// failure to read it is reported like a failed GO TOP (the area at its end).
WorkArea* positioned(WorkArea* wa) {
    // Settles a pending position first, so eof, bof, found and recNo read the real first record.
    if (wa && wa->isOpen() && wa->positionPending())
        guarded(wa, "GOTOP", false, [](WorkArea& w) { return moving(w, [&] { w.settlePosition(); return true; }); });
    return wa;
}
}  // namespace

bool Area::eof() const {
    WorkArea* wa = positioned(WA);
    return !wa || !wa->isOpen() || wa->eof();
}
bool Area::bof() const {
    WorkArea* wa = positioned(WA);
    return !wa || !wa->isOpen() || wa->bof();
}
bool Area::found() const {
    WorkArea* wa = positioned(WA);
    return wa && wa->isOpen() && wa->found();
}
uint32_t Area::recNo() const {
    WorkArea* wa = positioned(WA);
    return wa && wa->isOpen() ? wa->recNo() : 0;
}
uint32_t Area::recCount() {
    return guarded(WA, "RECCOUNT", uint32_t(0), [](WorkArea& w) { return w.recCount(); });
}
bool Area::deleted() const {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return false;
    return guarded(wa, "DELETED", false, [](WorkArea& w) { return w.deleted(); });
}

int Area::orderCount() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? wa->orderCount() : 0;
}
bool Area::setOrder(int n) {
    return guarded(WA, "ORDSETFOCUS", false, [&](WorkArea& w) { w.setOrder(n); return true; });
}
bool Area::setOrder(std::string_view tag) {
    return guarded(WA, "ORDSETFOCUS", false, [&](WorkArea& w) {
        int n = w.findTag(tag);
        // findTag returns 0 for an unknown tag: false, with no error and the order unchanged.
        if (n == 0) return false;
        w.setOrder(n);
        return true;
    });
}
int Area::order() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? wa->order() : 0;
}
std::string Area::orderName(int n) const {
    WorkArea* wa = WA;
    // tagInfo gives null for an unknown order number, which yields an empty string.
    const CdxTagInfo* t = wa && wa->isOpen() ? wa->tagInfo(n) : nullptr;
    return t ? t->name : std::string();
}
std::string Area::orderKey(int n) const {
    WorkArea* wa = WA;
    const CdxTagInfo* t = wa && wa->isOpen() ? wa->tagInfo(n) : nullptr;
    return t ? t->keyExpr : std::string();
}
std::string Area::orderFor(int n) const {
    WorkArea* wa = WA;
    const CdxTagInfo* t = wa && wa->isOpen() ? wa->tagInfo(n) : nullptr;
    return t ? t->forExpr : std::string();
}
bool Area::setDescending(bool on) {
    return guarded(WA, "ORDDESCEND", false, [&](WorkArea& w) {
        // The natural order (0) has no direction to set, so false.
        if (w.order() == 0) return false;
        w.setDescending(on);
        return true;
    });
}
bool Area::descending() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() && wa->descending();
}
bool Area::seek(const Value& key, bool soft, bool last) {
    return guarded(WA, "SEEK", false, [&](WorkArea& w) { return moving(w, [&] { return w.seek(key, soft, last); }); });
}
std::optional<uint32_t> Area::keyRecord(const Value& key) {
    return guarded(WA, "SEEK", std::optional<uint32_t>(), [&](WorkArea& w) { return w.keyRecord(key); });
}
bool Area::prefetchKeys(const Value& key) {
    return guarded(WA, "SEEK", false, [&](WorkArea& w) { return w.prefetchKeys(key); });
}
void Area::prefetchRecords(std::span<const uint32_t> recnos) {
    // guarded needs a value to return, so 0 stands for the fail and success results alike.
    guarded(WA, "GOTO", 0, [&](WorkArea& w) {
        w.prefetchRecords(recnos);
        return 0;
    });
}
bool Area::prefetching() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() && wa->prefetching();
}
bool Area::keyMatches(const Value& key) {
    return guarded(WA, "SEEK", false, [&](WorkArea& w) { return w.keyMatches(key); });
}
uint32_t Area::keyNo() {
    return guarded(WA, "ORDKEYNO", uint32_t(0), [](WorkArea& w) { return w.keyNo(); });
}
void Area::refreshCounts() {
    // Drops the deleted-record knowledge unconditionally; refreshCountsIfChanged returns what
    // WorkArea reports.
    guarded(WA, "ORDKEYCOUNT", 0, [](WorkArea& w) {
        w.forgetDeleted();
        return 0;
    });
}

bool Area::refreshCountsIfChanged() {
    return guarded(WA, "ORDKEYCOUNT", false, [](WorkArea& w) { return w.forgetDeletedIfChanged(); });
}

uint32_t Area::keyCount() {
    return guarded(WA, "ORDKEYCOUNT", uint32_t(0), [](WorkArea& w) { return w.keyCount(); });
}
bool Area::keyGoTo(uint32_t n) {
    return guarded(WA, "ORDKEYGOTO", false, [&](WorkArea& w) { return moving(w, [&] { return w.keyGoTo(n); }); });
}
bool Area::createTag(std::string_view tag, std::string_view keyExpr, std::string_view forExpr, bool unique,
                     bool descending) {
    return guarded(WA, "ORDCREATE", false, [&](WorkArea& w) {
        w.createTag(std::string(tag), std::string(keyExpr), std::string(forExpr), unique, descending);
        return true;
    });
}
bool Area::dropIndex() {
    return guarded(WA, "ORDDESTROY", false, [](WorkArea& w) { w.dropIndex(); return true; });
}
bool Area::rebuildIndex(std::span<const TagSpec> tags, bool pack) {
    return guarded(WA, "REINDEX", false, [&](WorkArea& w) {
        w.replaceFiles(std::vector<TagSpec>(tags.begin(), tags.end()),
                       pack ? WorkArea::Keep::Live : WorkArea::Keep::All);
        return true;
    });
}
std::string Area::indexProblem() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() ? wa->indexProblem() : std::string();
}
bool Area::openIndex(std::string_view file) {
    return guarded(WA, "ORDLISTADD", false,
                   [&](WorkArea& w) { return w.openIndexFile(resolveFile(file, ".CDX")); });
}

Value Area::get(int idx) const {
    WorkArea* wa = WA;
    // A bad index gives an empty Value without raising an error, unlike put.
    if (!wa || !wa->isOpen() || idx < 0 || idx >= int(wa->dbf().fields().size())) return Value();
    return guarded(wa, "FIELDGET", Value(), [&](WorkArea& w) { return w.get(idx); });
}
Value Area::get(std::string_view name) const { return get(fieldIndex(name)); }
Area::Stored Area::stored(int idx) const {
    WorkArea* wa = WA;
    // A missing field gives type ' ' with no bytes.
    if (!wa || !wa->isOpen() || idx < 0 || idx >= int(wa->dbf().fields().size())) return {' ', {}};
    return guarded(wa, "FIELDGET", Stored{' ', {}}, [&](WorkArea& w) {
        const auto [type, bytes] = w.stored(idx);
        return Stored{type, bytes};
    });
}

std::string_view Area::recordBytes() const {
    return guarded(WA, "FIELDGET", std::string_view(), [](WorkArea& w) { return w.recordBytes(); });
}

bool Area::put(int idx, const Value& v) {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return false;
    // A bad index is raised as a missing-variable error before any write is tried.
    if (idx < 0 || idx >= int(wa->dbf().fields().size())) {
        report(gencode::kNoVar, "Campo inesistente nell'archivio " + wa->path(), wa->path(), "FIELDPUT", false);
        return false;
    }
    return guarded(wa, "FIELDPUT", false, [&](WorkArea& w) { w.put(idx, v); return true; });
}
bool Area::put(std::string_view name, const Value& v) {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return false;
    int idx = wa->dbf().fieldIndex(name);
    if (idx < 0) {
        report(gencode::kNoVar, "Campo " + std::string(name) + " inesistente nell'archivio " + wa->path(),
               wa->path(), "FIELDPUT", false);
        return false;
    }
    // Goes through put(idx), which resolves the handle again.
    return put(idx, v);
}

bool Area::append() {
    return guarded(WA, "APPEND", false, [](WorkArea& w) {
        bool ok = w.append();
        // A refused append sets the network-error flag; a successful one clears it.
        setNetErr(!ok);
        return ok;
    });
}
bool Area::lock() {
    return guarded(WA, "RLOCK", false, [](WorkArea& w) {
        // At end of table there is no record to lock: false without an error; other record locks
        // are released.
        if (w.eof()) return false;
        return w.lockRecord(w.recNo(), true);
    });
}
bool Area::lockWaiting(double seconds) {
    return guarded(WA, "RLOCK", false, [&](WorkArea& w) {
        if (w.eof()) return false;
        return w.lockRecord(w.recNo(), true, seconds);
    });
}
bool Area::lockRecord(uint32_t recno, bool releaseOthers) {
    return guarded(WA, "RLOCK", false, [&](WorkArea& w) { return w.lockRecord(recno, releaseOthers); });
}
void Area::unlock() {
    guarded(WA, "UNLOCK", false, [](WorkArea& w) { w.unlockAll(); return true; });
}
bool Area::isLocked(uint32_t recno) const {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return false;
    // recno 0 means the current record.
    return wa->isLocked(recno ? recno : wa->recNo());
}
bool Area::deleteRecord() {
    return guarded(WA, "DELETE", false, [](WorkArea& w) {
        // At end of table nothing is marked, and false is returned.
        if (w.eof()) return false;
        w.setDeleted(true);
        return true;
    });
}
bool Area::recall() {
    return guarded(WA, "RECALL", false, [](WorkArea& w) {
        if (w.eof()) return false;
        w.setDeleted(false);
        return true;
    });
}
bool Area::pack() {
    return guarded(WA, "PACK", false, [](WorkArea& w) { w.pack(); return true; });
}
bool Area::zap() {
    return guarded(WA, "ZAP", false, [](WorkArea& w) { w.zap(); return true; });
}
bool Area::beginBatch() {
    return guarded(WA, "BEGIN BATCH", false, [](WorkArea& w) {
        bool ok = w.openBatch();
        setNetErr(!ok);
        return ok;
    });
}
bool Area::endBatch() {
    return guarded(WA, "END BATCH", false, [](WorkArea& w) {
        w.closeBatch();
        return true;
    });
}
bool Area::inBatch() const {
    WorkArea* w = WA;
    return w && w->isOpen() && w->inBatch();
}
bool Area::commit() {
    return guarded(WA, "COMMIT", false, [](WorkArea& w) {
        w.commit();
        return true;
    });
}

bool Area::setFilter(std::string_view expr, std::span<const Value> params) {
    return guarded(WA, "SETFILTER", false, [&](WorkArea& w) {
        std::string t(expr);
        // A blank or whitespace-only expression clears the filter instead of compiling.
        if (t.find_first_not_of(" \t") == std::string::npos) {
            w.clearFilter();
            return true;
        }
        w.setFilter(w.compile(t, params, true));
        return true;
    });
}
void Area::setFilter(std::function<bool(Area&)> pred) {
    WorkArea* wa = WA;
    if (!wa || !wa->isOpen()) return;
    if (!pred) {
        wa->clearFilter();
        return;
    }
    // The predicate gets a copy of this handle taken now, so it sees this area only while its
    // generation lasts.
    Area self = *this;
    wa->setFilter([pred = std::move(pred), self]() mutable { return pred(self); });
}
void Area::clearFilter() {
    WorkArea* wa = WA;
    if (wa && wa->isOpen()) wa->clearFilter();
}
bool Area::filtered() const {
    WorkArea* wa = WA;
    return wa && wa->isOpen() && wa->filtered();
}
// Counts the records visited, including one where fn returned false. Example: three visible
// records and fn always true give 3, since the skip past the last leaves eof set or moves less
// than 1.
long Area::forEach(const std::function<bool(Area&)>& fn) {
    if (!used()) return 0;
    long n = 0;
    for (bool ok = goTop(); ok && !eof(); ) {
        ++n;
        if (!fn(*this)) break;
        if (skip(1) != 1) break;
    }
    return n;
}
Value Area::eval(std::string_view expr, std::span<const Value> params) {
    return guarded(WA, "EVAL", Value(), [&](WorkArea& w) { return w.evalCurrent(w.compile(expr, params, false)); });
}
CompiledExpr Area::compile(std::string_view expr, std::span<const Value> params) {
    return guarded(WA, "COMPILE", CompiledExpr(), [&](WorkArea& w) { return w.compile(expr, params, false); });
}
Value Area::eval(const CompiledExpr& e) {
    return guarded(WA, "EVAL", Value(), [&](WorkArea& w) { return w.evalCurrent(e); });
}
bool Area::seekContaining(std::string_view text) {
    return guarded(WA, "SEEK", false, [&](WorkArea& w) { return moving(w, [&] { return w.seekContaining(text); }); });
}
bool Area::seekWild(std::string_view pattern) {
    return guarded(WA, "SEEK", false, [&](WorkArea& w) { return moving(w, [&] { return w.seekWild(pattern); }); });
}
// The fail value is a one-item list, so an empty list always comes from checkIndexes itself.
std::vector<std::string> Area::checkIndexes() {
    return guarded(WA, "CHECK", std::vector<std::string>{"area non aperta"},
                   [](WorkArea& w) { return w.checkIndexes(); });
}

void Area::close() {
    // Frees the slot only while this handle still resolves, so a stale handle cannot close a newer
    // table in the reused slot.
    if (WA) Engine::free(num_);
}

#undef WA

}  // namespace ctb::dbf
