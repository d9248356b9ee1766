#include "dbf/workarea.h"

#include "dbf/cdx_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "dbf/netfs.h"
#include "dbf/parked.h"
#include "rt/error.h"
#include "rt/text.h"

namespace ctb::dbf {

namespace {

std::vector<WorkArea*>& dirtyAreas() {
    static auto* v = new std::vector<WorkArea*>;   // never destroyed: tables still open at exit close after it
    return *v;
}

int32_t le32s(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
int64_t le64s(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return int64_t(v);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The names in a folder.  Inside an open (`OneListing`) the folder is
// listed once for all the companion files and leftovers it looks for: on a
// share every listing is a round trip to the server.
thread_local int gListingDepth = 0;
thread_local std::string gListedDir;
thread_local std::vector<std::string> gListed;
thread_local bool gListValid = false;

struct OneListing {
    OneListing() { ++gListingDepth; }
    ~OneListing() {
        if (--gListingDepth == 0) gListValid = false;
    }
    OneListing(const OneListing&) = delete;
    OneListing& operator=(const OneListing&) = delete;
};

void forgetListing() { gListValid = false; }

const std::vector<std::string>& namesIn(const std::string& dir) {
    const std::string d = dir.empty() ? "." : dir;
    if (gListValid && gListedDir == d) return gListed;
    gListed.clear();
    gListValid = false;
    if (DIR* h = opendir(d.c_str())) {
        while (dirent* e = readdir(h)) gListed.emplace_back(e->d_name);
        closedir(h);
        gListedDir = d;
        gListValid = gListingDepth > 0;
    }
    return gListed;
}

// Companion file of a table (memo, index): same folder, same base name, the
// extension matched without regard to case.  Empty when none exists.
std::string companion(const std::string& dbfPath, std::string_view ext) {
    namespace fs = std::filesystem;
    fs::path p(dbfPath);
    fs::path dir = p.parent_path();
    std::string stem = upper(p.stem().string());
    std::string want = stem + "." + upper(ext);
    std::string found;
    for (const std::string& name : namesIn(dir.string())) {
        if (upper(name) == want) {
            found = (dir / name).string();
            if (fs::path(name).stem().string() == p.stem().string()) break;   // same spelling wins
        }
    }
    return found;
}

std::vector<std::string> allCompanions(const std::string& dbfPath, std::string_view ext) {
    namespace fs = std::filesystem;
    fs::path p(dbfPath);
    fs::path dir = p.parent_path();
    std::string want = upper(p.stem().string()) + "." + upper(ext);
    std::vector<std::string> out;
    for (const std::string& name : namesIn(dir.string()))
        if (upper(name) == want) out.push_back((dir / name).string());
    return out;
}

// A database container keeps its memo in .DCT and its index in .DCX.
bool isContainer(const std::string& path) {
    return upper(std::filesystem::path(path).extension().string()) == ".DBC";
}
std::string_view indexExt(const std::string& path) { return isContainer(path) ? "DCX" : "CDX"; }

// The name of a new production index: the table's base name, the extension
// in the letter case of the table's ("test.dbf" gets "test.cdx").
std::string defaultIndexName(const std::string& dbfPath) {
    namespace fs = std::filesystem;
    fs::path p(dbfPath);
    std::string ext(indexExt(dbfPath));
    std::string own = p.extension().string();
    bool lower = !own.empty();
    for (char c : own)
        if (std::isupper(static_cast<unsigned char>(c))) lower = false;
    if (lower)
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return (p.parent_path() / (p.stem().string() + "." + ext)).string();
}

constexpr const char* kNewSuffix = ".new";
constexpr const char* kTmpSuffix = ".tmp";

// A replacement of the table and index files (pack, rebuild) writes the new
// index as "<index>.tmp" and syncs it; with a new table too, it writes and
// syncs "<table>.new", renames the index to "<index>.new" (complete from
// then on), then renames the table and the index into place.  Found at an
// open (the area holds the open marker, so no replacement is running): an
// "<index>.tmp" was never finished and goes; with "<table>.new" still there
// the table had not moved and both new files go; with only "<index>.new",
// the table was moved already and the index follows it.
void finishReplacement(const std::string& dbfPath) {
    namespace fs = std::filesystem;
    const std::string dbfNew = dbfPath + kNewSuffix;
    fs::path p(dbfPath);
    fs::path dir = p.parent_path();
    const std::string base = upper(p.stem().string()) + "." + std::string(indexExt(dbfPath));
    const std::string wantNew = base + upper(kNewSuffix), wantTmp = base + upper(kTmpSuffix);
    std::vector<std::string> cdxNew, cdxTmp;
    bool tableNew = false;
    const std::string tableNewName = p.filename().string() + kNewSuffix;
    for (const std::string& name : namesIn(dir.string())) {
        const std::string u = upper(name);
        if (u == wantNew) cdxNew.push_back((dir / name).string());
        if (u == wantTmp) cdxTmp.push_back((dir / name).string());
        if (name == tableNewName) tableNew = true;
    }
    if (!tableNew && cdxNew.empty() && cdxTmp.empty()) return;
    forgetListing();   // the folder changes now
    for (const std::string& c : cdxTmp) ::unlink(c.c_str());
    for (const std::string& c : cdxNew) {
        if (tableNew)
            ::unlink(c.c_str());
        else
            (void)std::rename(c.c_str(), c.substr(0, c.size() - std::strlen(kNewSuffix)).c_str());
    }
    if (tableNew) ::unlink(dbfNew.c_str());
    syncFolder(dbfPath);
}

CdxKeyType cdxType(KeyType t) {
    return (t == KeyType::Character || t == KeyType::Logical) ? CdxKeyType::Character : CdxKeyType::Binary;
}

}  // namespace

namespace {
// A sound glance, kept for the same two files: the tags change only when the
// index is replaced, the fields only when the table is (a new file each
// time).  On a share the glance's opens and closes are round trips, and each
// entry into a company glances at every table.  The index must also keep
// its size and times: damage done to it in place is seen by the next glance.
struct KeptGlance {
    dev_t dbfDev = 0, cdxDev = 0;
    ino_t dbfIno = 0, cdxIno = 0;
    off_t cdxSize = 0;
    timespec cdxMtime{}, cdxCtime{};
    IndexGlance glance;
    bool same(const struct stat& ds, const struct stat& cs) const {
        return dbfDev == ds.st_dev && dbfIno == ds.st_ino && cdxDev == cs.st_dev && cdxIno == cs.st_ino &&
               cdxSize == cs.st_size && cdxMtime.tv_sec == cs.st_mtim.tv_sec &&
               cdxMtime.tv_nsec == cs.st_mtim.tv_nsec && cdxCtime.tv_sec == cs.st_ctim.tv_sec &&
               cdxCtime.tv_nsec == cs.st_ctim.tv_nsec;
    }
};
std::mutex gGlancesMutex;
std::map<std::string, KeptGlance>& keptGlances() {
    // Never destroyed: tables still open at exit close after it.
    static auto* m = new std::map<std::string, KeptGlance>;
    return *m;
}
}  // namespace

namespace {
std::optional<IndexGlance> glance(std::string_view file, const DbfFile* table) {
    try {
        const std::string path = resolveFile(file, "DBF");
        // The index under the table's own name first (on a share a listing
        // of the folder is a round trip), else as an open finds it.
        std::string cp = defaultIndexName(path);
        struct stat ds {}, cs {};
        const bool known = ::stat(path.c_str(), &ds) == 0 && ::stat(cp.c_str(), &cs) == 0;
        const std::string key = std::filesystem::absolute(path).lexically_normal().string();
        if (known) {
            std::lock_guard<std::mutex> g(gGlancesMutex);
            auto it = keptGlances().find(key);
            if (it != keptGlances().end() && it->second.same(ds, cs)) return it->second.glance;
        }
        int fd = ::open(cp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const OneListing listing;
            cp = companion(path, indexExt(path));
            if (cp.empty()) return std::nullopt;
            fd = ::open(cp.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return std::nullopt;
        }
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        std::unique_ptr<DbfFile> own;
        if (!table) own = DbfFile::open(path, false);   // its header through the client's cache
        const DbfFile* dbf = table ? table : own.get();
        IndexGlance g;
        // An index is written in whole pages: any other length is a cut file.
        struct stat is {};
        if (::fstat(fd, &is) == 0 && is.st_size % kCdxPageSize != 0) {
            g.damage = "Indice danneggiato: " + cp + ": lunghezza del file (" + std::to_string(is.st_size) +
                       " byte) non multipla di " + std::to_string(kCdxPageSize);
            return g;
        }
        std::unique_ptr<CdxFile> cdx;
        try {
            cdx = CdxFile::open(fd, cp, true);
            cdx->checkRoots();
        } catch (const CdxError& e) {
            if (!e.damage()) throw;
            g.tags.clear();
            g.damage = e.what();
            return g;
        }
        for (int i = 0; i < cdx->tagCount(); ++i) {
            const CdxTagInfo& info = cdx->tag(i);
            g.tags.push_back(info.name);
            if (!g.problem.empty()) continue;
            try {
                if (compileExpr(info.keyExpr, dbf->layout()).keyLength() != info.keyLen)
                    g.problem = "la lunghezza della chiave " + info.keyExpr + " non corrisponde al tag " + info.name;
                else if (!info.forExpr.empty())
                    (void)compileCondition(info.forExpr, dbf->layout());
            } catch (const ExprError& e) {
                g.problem = e.what();
            }
        }
        if (known && g.problem.empty() && cp == defaultIndexName(path)) {
            std::lock_guard<std::mutex> lk(gGlancesMutex);
            if (keptGlances().size() > 4096) keptGlances().clear();
            keptGlances()[key] = {ds.st_dev, cs.st_dev, ds.st_ino, cs.st_ino, cs.st_size, cs.st_mtim, cs.st_ctim, g};
        }
        return g;
    } catch (...) {
        return std::nullopt;
    }
}
}  // namespace

std::optional<IndexGlance> glanceAtIndex(std::string_view file) { return glance(file, nullptr); }

std::optional<IndexGlance> glanceAtIndex(std::string_view file, const DbfFile& table) { return glance(file, &table); }


// --- lock scopes -------------------------------------------------------------

// Index reads of a shared area: pending changes of the process written first,
// then the index read-locked so that no page is read half updated.  On a
// network share the lock is the publishing lock, which writers hold only
// while they write pages (a batch of another station is not waited for).
class ReadScope {
public:
    explicit ReadScope(WorkArea& wa) : wa_(wa) {
        flushAllDirty();
        if (!wa_.exclusive_ && wa_.cdx_ && wa_.lockDepth_ == 0 && wa_.cdx_->inView()) {
            // Inside a read view that took the index: its pages as they were then.
            wa_.cdx_->sync(true);
        } else if (!wa_.exclusive_ && wa_.cdx_ && wa_.lockDepth_ == 0) {
            // A read view takes the index now, under its gate.
            std::optional<ReadView::Taking> taking;
            const bool view = wa_.dbf_->network() && ReadView::active();
            if (view) taking.emplace();
            // A batch of another process may hold the index for long: the
            // wait follows the engine's 5-second rule.
            if (wa_.dbf_->network())
                locks::lockPublished(wa_.cdxFd_, locks::Kind::Read, locks::indexBusy(wa_.cdxPath_, false));
            else
                locks::lockOrAsk(wa_.cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Read,
                                 locks::indexBusy(wa_.cdxPath_, false));
            ++wa_.lockDepth_;
            held_ = true;
            try {
                if (view) {
                    wa_.cdx_->enterView();
                    wa_.dbf_->indexTakenByView();
                }
                wa_.cdx_->sync(true);
            } catch (...) {
                if (--wa_.lockDepth_ == 0) locks::unlock(wa_.cdxFd_, wa_.indexReadLock(), 1);
                throw;
            }
            if (view && ReadView::pages()) {
                // Its pages are read as they are first read: the lock stays
                // until the view ends (or the area closes, or this thread is
                // to write an index).
                WorkArea* wa = &wa_;
                wa_.viewHold_ = ReadView::hold([wa] {
                    wa->viewHold_ = 0;
                    if (--wa->lockDepth_ == 0) locks::unlock(wa->cdxFd_, wa->indexReadLock(), 1);
                });
                if (wa_.viewHold_ != 0) held_ = false;
            }
        } else if (!wa_.exclusive_ && wa_.cdx_) {
            ++wa_.lockDepth_;
            held_ = true;
        }
    }
    ~ReadScope() {
        if (held_ && --wa_.lockDepth_ == 0) locks::unlock(wa_.cdxFd_, wa_.indexReadLock(), 1);
    }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;

private:
    WorkArea& wa_;
    bool held_ = false;
};

template <class F>
auto WorkArea::readOp(F&& f) -> decltype(f()) {
    struct Depth {
        int& d;
        explicit Depth(int& x) : d(x) { ++d; }
        ~Depth() { --d; }
    };
    if (readDepth_ > 0) return f();
    flushAllDirty();
    // A read view takes the table and its index under its gate, which is
    // had before either publishing lock (writers take them in that order).
    std::optional<ReadView::Taking> taking;
    if (!exclusive_ && dbf_->network() && ReadView::active() && (!dbf_->inView() || (cdx_ && !cdx_->inView())))
        taking.emplace();
    // On a network share the header and the pages are read under the locks
    // (taking them makes the client revalidate its cache): the index first,
    // then the header and the records, so that no key read points at a
    // record read as it was before the key was written.
    std::optional<ReadScope> rs;
    DbfFile::HeaderScope hs(*dbf_, [&] { rs.emplace(*this); });
    // (Another engine, played in the tests, knows nothing of the sequence and
    // reads under its index lock.)
    if (!exclusive_ && cdx_ && lockDepth_ == 0 && !dbf_->network() && !foreignEngineForTests()) {
        const uint32_t seq = dbf_->indexSeq();
        // Lock-free only while this program wrote the index last: the
        // index's own change counter (which every engine moves on) is the
        // one our last update left.  Another program's update never
        // touches our sequence, so its pages are read under the lock.
        const uint32_t stamp = dbf_->indexStamp();
        auto untouched = [&] { return dbf_->indexSeq() == seq && cdx_->fileCounter() == stamp; };
        if ((seq & 1) == 0 && cdx_->fileCounter() == stamp) {
            const Position saved{recno_, eof_, bof_, found_};
            try {
                Depth d(readDepth_);
                if constexpr (std::is_void_v<decltype(f())>) {
                    f();
                    if (untouched()) return;
                } else {
                    auto r = f();
                    if (untouched()) return r;
                }
            } catch (const CdxError&) {
                // A page read while another process wrote it is read again
                // under the lock; with no update meanwhile the damage is real.
                if (untouched()) throw;
            }
            recno_ = saved.recno;
            eof_ = saved.eof;
            bof_ = saved.bof;
            found_ = saved.found;
            cursor_.reset();
            cursorOk_ = false;
        }
    }
    if (!rs) rs.emplace(*this);
    taking.reset();
    Depth d(readDepth_);
    return f();
}

// Index updates: the index write-locked (shared areas) and the cached pages
// checked against the file.  On a network share the publishing lock is
// write-locked too while the pages are written.
class WriteScope {
public:
    explicit WriteScope(WorkArea& wa) : wa_(wa) {
        if (!wa_.exclusive_ && wa_.cdx_) {
            const locks::Waiting busy = locks::indexBusy(wa_.cdxPath_, true);
            locks::lockOrAsk(wa_.cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Write, busy);
            held_ = true;
            if (wa_.dbf_->network()) {
                try {
                    locks::lockPublished(wa_.cdxFd_, locks::Kind::Write, busy);
                } catch (...) {
                    release();
                    throw;
                }
                published_ = true;
            }
            // Locally the index header is mapped shared, so the change
            // counter seen by sync() is current without re-reading it; on a
            // share it is read again after the lock.
            wa_.cdx_->sync(published_ || foreignEngineForTests());
            // Odd while the pages are being written (an odd value left by a
            // process that died meanwhile moves on to the next odd one).
            const uint32_t before = wa_.dbf_->indexSeq();
            interrupted_ = (before & 1) != 0;
            seq_ = (before + 1) | 1;
            wa_.dbf_->setIndexSeq(seq_);
        }
    }
    ~WriteScope() {
        if (held_) {
            try {
                wa_.dbf_->setIndexStamp(wa_.cdx_->fileCounter());   // the counter this update left
                // Odd still while the keys a dead writer may have left past
                // the count are there: the next append or batch (under the
                // header lock, the count as it is) removes them first.
                const uint32_t next = interrupted_ ? seq_ + 2 : seq_ + 1;
                wa_.dbf_->setIndexSeq(next);
                if (wa_.batchOpen_) wa_.batchSeq_ = next;
            } catch (...) {
            }
            release();
        } else if (wa_.exclusive_ && wa_.cdx_) {
            try {
                wa_.dbf_->setIndexStamp(wa_.cdx_->fileCounter());
            } catch (...) {
            }
        }
    }
    void release() {
        // Back to the read lock of an enclosing read scope, if any.
        if (published_) {
            if (wa_.lockDepth_ > 0) {
                locks::waitLock(wa_.cdxFd_, locks::kPublish, 1, locks::Kind::Read);
                locks::unlock(wa_.cdxFd_, locks::kPublishGate, 1);
            } else {
                locks::unlock(wa_.cdxFd_, locks::kPublish, locks::kPublishedBytes);
            }
            locks::unlock(wa_.cdxFd_, locks::kIndexUpdate, 1);
        } else if (wa_.lockDepth_ > 0) {
            locks::waitLock(wa_.cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Read);
        } else {
            locks::unlock(wa_.cdxFd_, locks::kIndexUpdate, 1);
        }
        held_ = published_ = false;
    }
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;
    // The sequence was odd under the lock: a process died while it wrote the index.
    bool interrupted() const { return interrupted_; }
    void leftoversRemoved() { interrupted_ = false; }

private:
    WorkArea& wa_;
    bool interrupted_ = false;
    bool held_ = false;
    bool published_ = false;
    uint32_t seq_ = 0;
};

off_t WorkArea::indexReadLock() const { return dbf_->network() ? locks::kPublish : locks::kIndexUpdate; }

void registerDirty(WorkArea* wa) {
    auto& v = dirtyAreas();
    if (std::find(v.begin(), v.end(), wa) == v.end()) v.push_back(wa);
}

void flushAllDirty() {
    auto& v = dirtyAreas();
    while (!v.empty()) {
        WorkArea* wa = v.back();
        v.pop_back();
        wa->flush();
    }
}

static void unregisterDirty(WorkArea* wa) {
    auto& v = dirtyAreas();
    v.erase(std::remove(v.begin(), v.end(), wa), v.end());
}

// --- record view ---------------------------------------------------------------

Value RecordImage::field(int idx) const {
    if (!rec_) return wa_.blankValue(idx);
    return wa_.decode(idx, rec_);
}

// --- open / close --------------------------------------------------------------

WorkArea::~WorkArea() { close(); }

void WorkArea::open(const std::string& path, const OpenOptions& opt) {
    const OneListing listing;
    readOnly_ = opt.readOnly;
    exclusive_ = opt.mode == OpenMode::Exclusive;
    if (exclusive_ && readOnly_)
        throw OpenRefused("Uso esclusivo non possibile in sola lettura: " + path, EACCES);
    path_ = path;
    withIndex_ = opt.openIndex;
    if (exclusive_) {
        parked::drop(path);   // this process's kept files would keep itself out
        CdxFile::dropKeptPages();   // an exclusive user rewrites files: nothing kept is trusted after it
    }
    parked::Files kept;
    const bool reused = !exclusive_ && parked::take(path, readOnly_, withIndex_, kept);
    if (reused) {
        // The same table closed a moment ago on a share: its files are open
        // still, with the open marker held (nobody could replace them).
        dbf_ = std::move(kept.dbf);
        memo_ = std::move(kept.memo);
        cdx_ = std::move(kept.cdx);
        cdxFd_ = kept.cdxFd;
        kept.cdxFd = -1;
        cdxPath_ = std::move(kept.cdxPath);
        indexMissing_ = std::move(kept.indexMissing);
    } else {
        auto dbf = DbfFile::open(path, !readOnly_, readsOverNetwork(path));
        if (!locks::tryLock(dbf->fd(), locks::kOpenMarker, 1,
                            exclusive_ ? locks::Kind::Write : locks::Kind::Read))
            throw OpenRefused("L'archivio " + path + " e' in uso", EBUSY);
        dbf_ = std::move(dbf);
    }
    dbf_->setOwned(exclusive_);
    try {
        // Held exclusively on a share: nobody else reads or writes the
        // files until the area lets them go, so they are worked as on a
        // local disk (the client's cache dropped once, no lock or direct
        // read per operation, written back in large pieces).
        if (exclusive_ && !reused) (void)dbf_->ownShared();
        if (reused) {
            loadTags();
        } else {
            finishReplacement(path);
            if (dbf_->hasMemo()) {
                std::string mp = companion(path, dbf_->memoKind() == MemoKind::Dbt ? "DBT"
                                                 : isContainer(path)                ? "DCT"
                                                                                    : "FPT");
                if (mp.empty())
                    throw DbfError("File memo dell'archivio " + path + " mancante", path);
                memo_ = MemoFile::open(mp, dbf_->memoKind(), !readOnly_, dbf_->network(), dbf_->sharedOwned());
                if (exclusive_) memo_->setReserving(true, false, !dbf_->network());   // nobody else takes blocks
            }
            if (opt.openIndex) openProductionIndex(false);
        }
        // Deleted records are counted afresh at every open: another program
        // may have deleted or recalled some without renewing the mark.
        forgetDeleted();
        order_ = 0;
        if (reused) {
            // Its first record is read when something looks at the position
            // (most opens of a kept table seek or go to the end at once).
            recno_ = 0;
            eof_ = bof_ = true;
            found_ = false;
            topPending_ = true;
        } else {
            goTop();
        }
    } catch (...) {
        close();
        throw;
    }
}

void WorkArea::openProductionIndex(bool create) {
    std::string cp = companion(path_, indexExt(path_));
    indexMissing_.clear();
    if (cp.empty() && !create) {
        // The table is read without it; writes are refused, since they
        // would leave the index (when it comes back) without their keys.
        if (dbf_->cdxFlag())
            indexMissing_ = "l'indice " + defaultIndexName(path_) + " dell'archivio manca";
        return;
    }
    if (cp.empty()) {
        std::filesystem::path p(path_);
        // A new index is named like the table, its extension in the table's
        // letter case ("t.dbf" gets "t.cdx").
        cp = droppedIndexName_.empty() ? defaultIndexName(path_) : (p.parent_path() / droppedIndexName_).string();
    }
    int fd = ::open(cp.c_str(), (readOnly_ ? O_RDONLY : O_RDWR) | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd < 0) {
        int e = errno;
        throw OpenRefused("Impossibile aprire l'indice " + cp + ": " + osErrorText(e), e);
    }
    cdxFd_ = fd;
    cdxPath_ = cp;
    if (dbf_->sharedOwned() && !dropClientCache(cp, fd))
        throw OpenRefused("Impossibile aggiornare la cache dell'indice " + cp, EIO);
    const bool mapped = !dbf_->network();
    if (create) {
        cdx_ = CdxFile::create(fd, cp, mapped);
        dbf_->setCdxFlag(true);
    } else {
        // A batch of another process may hold the index lock for long: while
        // the update sequence stays even the pages are read without it
        // (never on a network share, where only the lock makes them current).
        const uint32_t seq = mapped ? dbf_->indexSeq() : 1;
        if (!exclusive_ && (seq & 1) == 0 &&
            !locks::tryLock(fd, locks::kIndexUpdate, 1, locks::Kind::Read)) {
            try {
                cdx_ = CdxFile::open(fd, cp, mapped);
            } catch (const CdxError&) {
                // Read again under the lock below, which tells real damage.
            }
            // Read as this program's last update left it, or read again under the lock.
            if (cdx_ && (dbf_->indexSeq() != seq || cdx_->changeCounter() != dbf_->indexStamp())) cdx_.reset();
        } else if (!exclusive_ && mapped) {
            locks::unlock(fd, locks::kIndexUpdate, 1);
        }
        if (!cdx_) {
            const off_t readLock = mapped ? locks::kIndexUpdate : locks::kPublish;
            bool had = exclusive_;
            if (!had && mapped) {
                had = locks::lockWithin(fd, readLock, 1, locks::Kind::Read, locks::waitSeconds());
            } else if (!had) {
                try {
                    locks::lockPublished(fd, locks::Kind::Read, locks::indexBusy(cp, false));
                    had = true;
                } catch (const locks::Busy&) {
                }
            }
            if (!had) throw OpenRefused("L'indice " + cp + " e' occupato da un altro utente", EBUSY);
            try {
                cdx_ = CdxFile::open(fd, cp, mapped);
            } catch (...) {
                if (!exclusive_) locks::unlock(fd, readLock, 1);
                throw;
            }
            if (!exclusive_) locks::unlock(fd, readLock, 1);
        }
    }
    loadTags();
}

void WorkArea::loadTags() {
    if (cdx_) cdx_->setOwned(exclusive_);   // an exclusive area's batches write when the cache is full
    tags_.clear();
    cursor_.reset();
    cursorOk_ = false;
    if (!cdx_) return;
    for (int i = 0; i < cdx_->tagCount(); ++i) {
        const CdxTagInfo& info = cdx_->tag(i);
        Tag t;
        t.cdx = i;
        try {
            t.key = compileExpr(info.keyExpr, dbf_->layout(), {}, alias_);
            if (!info.forExpr.empty()) t.cond = compileCondition(info.forExpr, dbf_->layout(), {}, alias_);
            KeyType kt = t.key.keyType();
            cdx_->setKeyType(i, cdxType(kt));
            if (t.key.keyLength() == info.keyLen)
                t.usable = true;
            else
                t.problem = "la lunghezza della chiave " + info.keyExpr + " non corrisponde al tag " + info.name;
        } catch (const ExprError& e) {
            t.problem = e.what();
            t.usable = false;
        }
        tags_.push_back(std::move(t));
    }
    cdx_->takeKeptPages();   // with the key types told
}

void WorkArea::close() noexcept {
    topPending_ = false;
    if (viewHold_ != 0) ReadView::releaseHold(viewHold_);   // the index lock a view holds for it
    if (!dbf_) return;
    bool clean = true;
    try {
        flush();
        closeBatch();
        endBatch();
        if (memo_) memo_->setReserving(false, !exclusive_);
    } catch (...) {
        clean = false;
    }
    dbf_->forgetRecord();   // a record whose write failed is not written after its lock went
    batched_ = false;
    exclusiveBatch_ = false;
    unregisterDirty(this);
    for (uint32_t r : locks_)
        if (realLock(r)) locks::unlock(dbf_->fd(), locks::recordOffset(r), 1);
    locks_.clear();
    cursor_.reset();
    // A local index's decoded pages stay for the next open of the file.
    if (clean && !exclusive_ && cdx_ && !dbf_->network()) cdx_->keepPages();
    if (clean && !exclusive_ && dbf_->network() && parked::wanted(path_)) {
        // Kept open for the next open of the table (on a share an open
        // costs several round trips to the server).
        try {
            parked::Files kept;
            kept.path = path_;
            kept.readOnly = readOnly_;
            kept.withIndex = withIndex_;
            kept.dbf = std::move(dbf_);
            kept.memo = std::move(memo_);
            kept.cdx = std::move(cdx_);
            kept.cdxFd = cdxFd_;
            cdxFd_ = -1;
            kept.cdxPath = cdxPath_;
            kept.indexMissing = indexMissing_;
            parked::park(std::move(kept));
        } catch (...) {
            // Closed instead (the files went with the object that failed).
        }
    }
    cdx_.reset();
    if (cdxFd_ >= 0 && dbf_->sharedOwned()) writeBack(cdxFd_);
    if (cdxFd_ >= 0) ::close(cdxFd_);
    cdxFd_ = -1;
    tags_.clear();
    memo_.reset();
    dbf_.reset();   // closing the descriptor drops the open marker
    filterExpr_ = {};
    filterPred_ = nullptr;
    order_ = 0;
    recno_ = 0;
    eof_ = bof_ = true;
    found_ = false;
    dirty_ = false;
}

// --- fields -----------------------------------------------------------------------

uint32_t WorkArea::memoBlock(const uint8_t* p, int len) const {
    if (len == 4) return uint32_t(le32s(p));
    uint32_t v = 0;
    bool any = false;
    for (int i = 0; i < len; ++i) {
        char c = char(p[i]);
        if (c == ' ' || c == 0) {
            if (any) break;
            continue;
        }
        if (c < '0' || c > '9')
            throw DbfError("Archivio " + path_ + " danneggiato: puntatore memo non valido", path_);
        any = true;
        if (v > 429496728u)
            throw DbfError("Archivio " + path_ + " danneggiato: puntatore memo non valido", path_);
        v = v * 10 + uint32_t(c - '0');
    }
    return v;
}

Value WorkArea::decode(int idx, const uint8_t* rec) const {
    const DbfField& f = dbf_->fields()[size_t(idx)];
    const uint8_t* p = rec + f.offset;
    const char* c = reinterpret_cast<const char*>(p);
    switch (f.type) {
    case 'C':
        return Value(std::string(c, size_t(f.len)));
    case 'N':
    case 'F': {
        auto d = Decimal::parse(std::string_view(c, size_t(f.len)));
        return Value::number(d ? *d : Decimal(), f.len, f.dec);
    }
    case 'D':
        return Value(f.len == 8 ? Date::fromDtos(std::string_view(c, 8)) : Date());
    case 'L':
        return Value(c[0] == 'T' || c[0] == 't' || c[0] == 'Y' || c[0] == 'y');
    case 'M':
    case 'G':
    case 'P': {
        uint32_t b = memoBlock(p, f.len);
        if (b == 0 || !memo_) return Value(std::string());
        return Value(memo_->read(b));
    }
    case 'I':
    case '+':
        if (f.len != 4) return Value::number(Decimal(), 10, 0);
        return Value::number(Decimal(int64_t(le32s(p))), 10, 0);
    case 'B':
    case 'O': {
        if (f.len != 8) return Value::number(Decimal(), -1, f.dec);
        double d;
        std::memcpy(&d, p, 8);
        if (!std::isfinite(d) || std::fabs(d) > 1e30) d = 0;
        return Value::number(Decimal::fromDouble(d, f.dec), 20, f.dec);
    }
    case 'Y':
        if (f.len != 8) return Value::number(Decimal(), 20, 4);
        return Value::number(Decimal::fromParts(Decimal::Int(le64s(p)), 4), 20, 4);
    case 'T':
    case '@': {
        if (f.len != 8) return Value(Timestamp{});
        int32_t jd = le32s(p);
        int32_t ms = le32s(p + 4);
        if (jd < 0 || ms < 0 || ms > 86400000) return Value(Timestamp{});
        return Value(Timestamp{Date::fromJulian(jd), ms});
    }
    default:
        return Value(std::string(c, size_t(f.len)));
    }
}

Value WorkArea::blankValue(int idx) const {
    const DbfField& f = dbf_->fields()[size_t(idx)];
    switch (f.type) {
    case 'C': return Value(std::string(size_t(f.len), ' '));
    case 'N': case 'F': return Value::number(Decimal(), f.len, f.dec);
    case 'I': case '+': return Value::number(Decimal(), 10, 0);
    case 'B': case 'O': return Value::number(Decimal(), 20, f.dec);
    case 'Y': return Value::number(Decimal(), 20, 4);
    case 'D': return Value(Date());
    case 'L': return Value(false);
    case 'T': case '@': return Value(Timestamp{});
    case 'M': case 'G': case 'P': return Value(std::string());
    default: return Value(std::string(size_t(f.len), ' '));
    }
}

Value WorkArea::get(int idx) const {
    settled();
    if (eof_ || recno_ == 0) return blankValue(idx);
    return decode(idx, dbf_->record(recno_));
}

std::pair<char, std::string_view> WorkArea::stored(int idx) const {
    settled();
    const DbfField& f = dbf_->fields()[size_t(idx)];
    if (eof_ || recno_ == 0 || (f.type != 'C' && f.type != 'N' && f.type != 'F' && f.type != 'D')) return {0, {}};
    return {f.type, std::string_view(reinterpret_cast<const char*>(dbf_->record(recno_)) + f.offset, size_t(f.len))};
}

std::string_view WorkArea::recordBytes() const {
    settled();
    if (eof_ || recno_ == 0) return {};
    return {reinterpret_cast<const char*>(dbf_->record(recno_)), dbf_->recLen()};
}

void WorkArea::requireWritable(const char* op) const {
    if (readOnly_)
        throw EngineError(gencode::kReadOnly,
                          std::string("L'archivio ") + path_ + " e' aperto in sola lettura (" + op + ")", path_);
}

void WorkArea::requireLock(const char* op) const {
    if (exclusive_) return;
    if (!isLocked(recno_))
        throw EngineError(gencode::kUnlocked,
                          std::string(op) + " senza blocco del record " + std::to_string(recno_) +
                              " nell'archivio " + path_,
                          path_);
}

void WorkArea::requireUsableTags() const {
    if (!indexMissing_.empty())
        throw EngineError(gencode::kUnsupported,
                          "L'archivio " + path_ + " non puo' essere modificato: " + indexMissing_ +
                              " (ricostruire gli indici con Verifica Archivi)",
                          path_);
    for (const Tag& t : tags_)
        if (!t.usable)
            throw EngineError(gencode::kUnsupported,
                              "L'indice " + cdxPath_ + " non puo' essere aggiornato: " + t.problem, cdxPath_);
}

void WorkArea::beginChange() {
    if (dirty_ && dirtyRecno_ == recno_) return;
    requireUsableTags();
    flush();
    const uint8_t* r = dbf_->record(recno_);
    oldImage_.assign(r, r + dbf_->recLen());
    dbf_->keepRecord(recno_, oldImage_.data());   // on a share its field writes collect in the file object
    dirty_ = true;
    dirtyNew_ = false;
    dirtyRecno_ = recno_;
    registerDirty(this);
    if (!touched_) {
        dbf_->touch();
        touched_ = true;
    }
}

void WorkArea::put(int idx, const Value& v) {
    settled();
    requireWritable("scrittura");
    if (eof_ || recno_ == 0)
        throw EngineError(gencode::kWrite, "Scrittura a fine archivio in " + path_, path_);
    requireLock("Scrittura");
    const DbfField& f = dbf_->fields()[size_t(idx)];
    auto mismatch = [&]() {
        return EngineError(gencode::kDataType,
                           "Tipo di dato errato per il campo " + f.name + " dell'archivio " + path_, path_);
    };
    std::string bytes;
    switch (f.type) {
    case 'C':
        if (!v.isText()) throw mismatch();
        bytes = v.asText();
        bytes.resize(size_t(f.len), ' ');
        break;
    case 'N':
    case 'F': {
        if (!v.isNumber()) throw mismatch();
        bytes = v.asDecimal().toField(f.len, f.dec);
        if (bytes.find('*') != std::string::npos || bytes.size() != size_t(f.len))
            throw EngineError(gencode::kDataWidth,
                              "Valore " + v.asDecimal().toString() + " troppo grande per il campo " + f.name +
                                  " dell'archivio " + path_,
                              path_);
        break;
    }
    case 'D':
        if (!v.isDate()) throw mismatch();
        bytes = v.asDate().dtos();
        break;
    case 'L':
        if (!v.isLogical()) throw mismatch();
        bytes = v.asBool() ? "T" : "F";
        break;
    case 'M': {
        if (!v.isText()) throw mismatch();
        if (!memo_) throw EngineError(gencode::kWrite, "File memo mancante per " + path_, path_);
        beginChange();
        uint32_t old = memoBlock(dbf_->record(recno_) + f.offset, f.len);
        uint32_t b = memo_->write(v.asText(), old, !exclusive_);
        std::string s(size_t(f.len), '\0');
        if (f.len == 4) {
            put32(reinterpret_cast<uint8_t*>(s.data()), b);
        } else {
            s = b ? std::to_string(b) : std::string();
            s.insert(0, size_t(f.len) - std::min(s.size(), size_t(f.len)), ' ');
        }
        dbf_->writeRecord(recno_, f.offset, s.data(), size_t(f.len));
        return;
    }
    case 'I':
        if (!v.isNumber() || f.len != 4) throw mismatch();
        bytes.resize(4);
        put32(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(int32_t(v.asDecimal().toInt64())));
        break;
    case 'B': {
        if (!v.isNumber() || f.len != 8) throw mismatch();
        double d = v.asDecimal().toDouble();
        bytes.resize(8);
        std::memcpy(bytes.data(), &d, 8);
        break;
    }
    case 'Y': {
        if (!v.isNumber() || f.len != 8) throw mismatch();
        bytes.resize(8);
        put64(reinterpret_cast<uint8_t*>(bytes.data()),
              uint64_t((v.asDecimal() * Decimal(10000)).round(0).toInt64()));   // half away from zero
        break;
    }
    case 'T': {
        if (!v.isTimestamp() || f.len != 8) throw mismatch();
        bytes.resize(8);
        put32(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(v.asTimestamp().date.julian()));
        put32(reinterpret_cast<uint8_t*>(bytes.data()) + 4, uint32_t(v.asTimestamp().msOfDay));
        break;
    }
    default:
        throw EngineError(gencode::kUnsupported,
                          "Il campo " + f.name + " dell'archivio " + path_ + " non puo' essere scritto", path_);
    }
    beginChange();
    dbf_->writeRecord(recno_, f.offset, bytes.data(), size_t(f.len));
}

bool WorkArea::deleted() const {
    settled();
    if (eof_ || recno_ == 0) return false;
    return dbf_->record(recno_)[0] == '*';
}

void WorkArea::setDeleted(bool del) {
    settled();
    requireWritable("cancellazione");
    if (eof_ || recno_ == 0) return;
    requireLock(del ? "Cancellazione" : "Ripristino");
    if ((dbf_->record(recno_)[0] == '*') == del) return;
    beginChange();
    const uint8_t flag = del ? '*' : ' ';
    dbf_->newDeleteMark();   // before and after: readers that kept the deleted records look again
    dbf_->writeRecord(recno_, 0, &flag, 1);
    dbf_->newDeleteMark();
}

// --- index maintenance ------------------------------------------------------------

bool WorkArea::tagKey(const Tag& t, const uint8_t* rec, uint32_t recno, std::string& key) const {
    RecordImage img(*this, rec, recno);
    if (!t.cond.empty() && !t.cond.evalBool(img)) {
        t.key.buildKey(img, key);
        return false;
    }
    t.key.buildKey(img, key);
    return true;
}

void WorkArea::flush() {
    if (!dirty_) return;
    // On a share the record's bytes reach the file first, with one write (a
    // failure leaves the area dirty and the bytes pending, under the lock);
    // one appended inside a batch is set aside to go with the next ones.
    dbf_->flushRecord(true);
    struct Forget {
        DbfFile& f;
        ~Forget() { f.forgetRecord(); }   // written; read from the file from now on
    } forget{*dbf_};
    dirty_ = false;
    unregisterDirty(this);
    cursorOk_ = false;
    if (!cdx_ || tags_.empty()) return;
    const uint8_t* now = dbf_->record(dirtyRecno_);
    struct Change {
        int tag;
        bool oldIn, newIn;
        std::string oldKey, newKey;
    };
    std::vector<Change> changes;
    for (size_t i = 0; i < tags_.size(); ++i) {
        Change c{int(i), false, false, {}, {}};
        if (!dirtyNew_) c.oldIn = tagKey(tags_[i], oldImage_.data(), dirtyRecno_, c.oldKey);
        c.newIn = tagKey(tags_[i], now, dirtyRecno_, c.newKey);
        if (c.oldIn == c.newIn && (!c.newIn || c.oldKey == c.newKey)) continue;
        changes.push_back(std::move(c));
    }
    if (changes.empty()) return;
    auto apply = [&] {
        for (const Change& c : changes) {
            int ti = tags_[size_t(c.tag)].cdx;
            if (c.oldIn) cdx_->removeKey(ti, c.oldKey, dirtyRecno_);
            if (c.newIn) cdx_->insertKey(ti, c.newKey, dirtyRecno_);
        }
    };
    if (batchOpen_) {
        // Kept in the batch's pages, written at closeBatch().
        apply();
        return;
    }
    if (exclusive_) {
        // Nobody else reads the index: the pages of a run of updates are
        // written together.
        if (!batched_) {
            cdx_->beginBatch();
            batched_ = true;
        }
        try {
            apply();
        } catch (...) {
            endBatchQuietly();
            throw;
        }
        // The run goes on as one batch however long it is: the index merges its keys when they
        // fill their share of the page cache, writes the new leaves ahead and, being ours alone,
        // writes every page when the ones of before that the run changed fill the bound (as a
        // shared batch, which keeps those until its end). Ending it here as well would merge the
        // keys more often than a batch does, a walk over every leaf each time. Should the pages
        // still outgrow the bound by a quarter (keys of unique tags, removals), the run ends.
        if (indexCacheUse() > indexCacheLimit() / 4 * 5) endBatch();
        return;
    }
    // The keys of one record in every tag, written at once under the lock.
    // When the lock is not had the change stays pending: the next flush
    // (any operation of the area, or its close) writes it.
    std::optional<WriteScope> ws;
    try {
        ws.emplace(*this);
    } catch (const locks::Busy&) {
        dirty_ = true;
        registerDirty(this);
        throw;
    }
    cdx_->beginBatch();
    try {
        apply();
    } catch (...) {
        try {
            cdx_->endBatch();
        } catch (...) {
        }
        throw;
    }
    cdx_->endBatch();
}

bool WorkArea::openBatch() {
    requireWritable("aggiornamento");
    if (exclusive_) {
        // Nobody else sees the table: the batch only keeps the index pages of
        // its updates until its end (or until they outgrow the page cache).
        exclusiveBatch_ = true;
        return true;
    }
    if (batchOpen_) return true;
    requireUsableTags();
    flushAllDirty();
    const int fd = dbf_->fd();
    // On a share each lock and read is a round trip to the server: the
    // table's header lock and the index's update lock are tried for side by
    // side, and once had the index's header and the table's count are read
    // side by side (on a local disk read the network way, one after the
    // other as ever).  A lock not had at once is waited for as ever, the
    // table's first.
    const bool sideBySide = dbf_->overServer() && cdx_ && !ReadView::active();
    bool headerHad = false, updateHad = false;
    if (sideBySide) {
        try {
            together({[&] { headerHad = locks::tryLock(fd, locks::kHeader, 1, locks::Kind::Write); },
                      [&] { updateHad = locks::tryLock(cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Write); }});
        } catch (...) {
        }
        if (!(headerHad && updateHad)) {
            if (headerHad) locks::unlock(fd, locks::kHeader, 1);
            if (updateHad) locks::unlock(cdxFd_, locks::kIndexUpdate, 1);
            headerHad = updateHad = false;
        }
    }
    if (!headerHad && !locks::lockWithin(fd, locks::kHeader, 1, locks::Kind::Write, appendLockSeconds)) return false;
    if (cdx_) {
        // Taken for the whole batch: other processes' index updates wait,
        // readers go on reading the pages of before without a lock (the
        // update sequence stays even until the pages are written).
        try {
            if (!updateHad)
                locks::lockOrAsk(cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Write, locks::indexBusy(cdxPath_, true));
        } catch (...) {
            locks::unlock(fd, locks::kHeader, 1);
            throw;
        }
        bool begun = false;
        try {
            if (sideBySide) {
                dbf_->setHeaderLocked(true);
                together({[&] {
                              cdx_->sync(foreignEngineForTests());
                              cdx_->beginBatch();
                              begun = true;
                          },
                          [&] { batchBase_ = dbf_->recCount(); }});
            } else {
                cdx_->sync(foreignEngineForTests());
                cdx_->beginBatch();
            }
        } catch (...) {
            if (begun) {
                try {
                    cdx_->endBatch();
                } catch (...) {
                }
            }
            dbf_->setHeaderLocked(false);
            locks::unlock(cdxFd_, locks::kIndexUpdate, 1);
            locks::unlock(fd, locks::kHeader, 1);
            throw;
        }
        ++lockDepth_;   // index reads of this area run under the held lock
    }
    dbf_->setHeaderLocked(true);
    if (!sideBySide) batchBase_ = dbf_->recCount();
    // On a share the sequence comes from the header block just read; the
    // batch's end writes the next one without reading it again (only index
    // writers move it, under the index lock the batch holds).
    const uint32_t seq = cdx_ ? dbf_->indexSeq() : 0;
    if (cdx_ && dbf_->network()) batchSeq_ = seq;
    if (seq & 1) {
        // Odd under the index lock: a writer died in its update, perhaps
        // after a batch's keys and before its count. Those keys go before
        // this batch appends at their record numbers.
        try {
            cdx_->removeKeysPast(batchBase_);
        } catch (...) {
            try {
                cdx_->endBatch();
            } catch (...) {
            }
            dbf_->setHeaderLocked(false);
            --lockDepth_;
            locks::unlock(cdxFd_, locks::kIndexUpdate, 1);
            locks::unlock(fd, locks::kHeader, 1);
            throw;
        }
    }
    dbf_->holdCount();   // the header lock stays held until closeBatch()
    batchOpen_ = true;
    if (memo_) memo_->setReserving(true, true, !dbf_->network());
    return true;
}

void WorkArea::commit() {
    flush();
    if (!exclusiveBatch_) endBatch();
}

void WorkArea::closeBatch() {
    if (exclusiveBatch_) {
        exclusiveBatch_ = false;
        flush();
        endBatch();
        return;
    }
    if (!batchOpen_) return;
    std::exception_ptr failure;
    try {
        flush();
    } catch (...) {
        failure = std::current_exception();
    }
    batchOpen_ = false;
    if (memo_) {
        try {
            memo_->setReserving(false, true);
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    const int fd = dbf_->fd();
    // The records' failed write is the batch's failure (the count left them out).
    auto publishCount = [&] {
        try {
            dbf_->publishCount();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    // On a network share readers are kept out while the pages and the count
    // are written (the table's lock first, as readers take them).
    locks::Guard pubTable, pubIndex;
    // Where nothing else of the area reads under the index lock, the index's
    // update lock goes with its publishing bytes, in one call: nothing else
    // of the index's descriptor lies between them.
    bool indexLetGo = false;
    if (dbf_->network()) {
        // On a share the batch's records go to the file (past the count
        // others read: nobody sees them before the count) while the
        // publishing bytes of the table and of its index are tried for, all
        // three side by side; a publishing byte not had at once is waited
        // for as ever, the table's first.
        ReadView::yieldHolds();
        bool tableHad = false, indexHad = !cdx_;
        if (dbf_->overServer()) {
            std::vector<std::function<void()>> calls{
                [&] { dbf_->writeHeldRecords(); },
                [&] { tableHad = locks::tryLock(fd, locks::kPublish, locks::kPublishedBytes, locks::Kind::Write); }};
            if (cdx_)
                calls.emplace_back([&] {
                    indexHad = locks::tryLock(cdxFd_, locks::kPublish, locks::kPublishedBytes, locks::Kind::Write);
                });
            try {
                together(calls);
            } catch (...) {
                // the locks are waited for below, which meets the cause again
            }
        }
        if (!(tableHad && indexHad)) {
            if (tableHad) locks::unlock(fd, locks::kPublish, locks::kPublishedBytes);
            if (indexHad && cdx_) locks::unlock(cdxFd_, locks::kPublish, locks::kPublishedBytes);
        }
        try {
            if (!tableHad || !indexHad)
                locks::lockPublished(fd, locks::Kind::Write, locks::headerBusy(path_));
            pubTable = locks::Guard(fd, locks::kPublish, locks::kPublishedBytes);
            if (cdx_) {
                if (!tableHad || !indexHad)
                    locks::lockPublished(cdxFd_, locks::Kind::Write, locks::indexBusy(cdxPath_, true));
                static_assert(locks::kIndexUpdate < locks::kPublish);
                indexLetGo = lockDepth_ == 1;
                pubIndex = indexLetGo ? locks::Guard(cdxFd_, locks::kIndexUpdate,
                                                     locks::kPublish + locks::kPublishedBytes - locks::kIndexUpdate)
                                      : locks::Guard(cdxFd_, locks::kPublish, locks::kPublishedBytes);
            }
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (cdx_) {
        // Odd while the pages and the count are written, even after.
        const uint32_t seq = ((dbf_->network() ? batchSeq_ : dbf_->indexSeq()) + 1) | 1;
        dbf_->setIndexSeq(seq);
        try {
            cdx_->endBatch();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
        publishCount();
        // (No stamp on a share: the counter is not read again for it there.)
        if (!dbf_->network()) dbf_->setIndexStamp(cdx_->fileCounter());
        dbf_->setIndexSeq(seq + 1);
    } else {
        publishCount();
    }
    // The records appended in the batch that stay locked (the current one)
    // now take their lock in the file, before anyone else can see them.
    std::vector<uint32_t> kept;
    for (uint32_t r : locks_) {
        if (r > batchBase_ && !locks::tryLock(fd, locks::recordOffset(r), 1, locks::Kind::Write)) continue;
        kept.push_back(r);
    }
    locks_ = std::move(kept);
    if (cdx_) --lockDepth_;
    if (dbf_->overServer() && (!cdx_ || indexLetGo || lockDepth_ == 0)) {
        // Everything is written: the locks go side by side.
        std::vector<std::function<void()>> calls{[&] { pubTable.release(); },
                                                 [&] { locks::unlock(fd, locks::kHeader, 1); }};
        if (pubIndex.held()) calls.emplace_back([&] { pubIndex.release(); });
        if (cdx_ && !indexLetGo) calls.emplace_back([&] { locks::unlock(cdxFd_, locks::kIndexUpdate, 1); });
        together(calls);
    } else {
        pubIndex.release();
        pubTable.release();
        if (cdx_) {
            if (indexLetGo) {
                // let go with the publishing bytes
            } else if (lockDepth_ > 0) {
                locks::waitLock(cdxFd_, locks::kIndexUpdate, 1, locks::Kind::Read);
            } else {
                locks::unlock(cdxFd_, locks::kIndexUpdate, 1);
            }
        }
        locks::unlock(fd, locks::kHeader, 1);
    }
    dbf_->setHeaderLocked(false);
    cursorOk_ = false;
    if (failure) std::rethrow_exception(failure);
}

void WorkArea::endBatch() {
    if (!batched_ || !cdx_) return;
    batched_ = false;
    cdx_->endBatch();
    if (exclusive_) dbf_->setIndexStamp(cdx_->fileCounter());
}

void WorkArea::endBatchQuietly() noexcept {
    try {
        endBatch();
    } catch (...) {
    }
}

// --- position ---------------------------------------------------------------------

void WorkArea::stopAtEnd() noexcept {
    topPending_ = false;
    try {
        setEof();
    } catch (...) {
        eof_ = true;
    }
    bof_ = true;
    found_ = false;
    cursorOk_ = false;
}

void WorkArea::takeTop() {
    topPending_ = false;
    const int order = order_;
    order_ = 0;
    cursor_.reset();
    cursorOk_ = false;
    struct Back {
        WorkArea& w;
        int order;
        ~Back() {
            w.order_ = order;
            w.cursor_.reset();
            w.cursorOk_ = false;
        }
    } back{*this, order};
    try {
        goTop();
    } catch (...) {
        stopAtEnd();
        throw;
    }
}

void WorkArea::setEof() {
    recno_ = dbf_->recCount() + 1;
    eof_ = true;
    cursorOk_ = false;
}

bool WorkArea::visible(uint32_t recno) {
    if (recno == 0 || recno > dbf_->recCount()) return false;
    const uint8_t* r = dbf_->record(recno);
    __builtin_prefetch(r + dbf_->recLen() - 1);  // the record's last line comes with its first
    if (deletedHidden() && r[0] == '*') return false;
    if (!filterExpr_.empty() || filterPred_) {
        recno_ = recno;
        eof_ = false;
        if (!filterExpr_.empty()) {
            RecordImage img(*this, r, recno);
            return filterExpr_.evalBool(img);
        }
        return filterPred_();
    }
    return true;
}

CdxCursor& WorkArea::cursor() {
    if (!cursor_) {
        cursor_ = std::make_unique<CdxCursor>(*cdx_, tags_[size_t(order_ - 1)].cdx);
        cursorDesc_ = cursor_->descending();
    }
    return *cursor_;
}

// Moves the cursor one entry.  Entries must follow each other in key order:
// a damaged index that leads back stops the walk with an error instead of
// going round for ever.
bool WorkArea::moveCursor(bool forward) {
    CdxCursor& c = cursor();
    if (!c.valid()) return forward ? c.next() : (c.atEnd() ? c.last() : c.prev());
    if (lastKey_.size() == c.key().size())
        std::memcpy(lastKey_.data(), c.key().data(), lastKey_.size());
    else
        lastKey_.assign(c.key());
    const uint32_t lastRec = c.recno();
    const bool ok = forward ? c.next() : c.prev();
    if (ok && c.valid()) {
        const std::string_view now = c.key();
        const int cmp = now.size() == lastKey_.size()
                            ? cdx::keyCmp(reinterpret_cast<const uint8_t*>(now.data()),
                                          reinterpret_cast<const uint8_t*>(lastKey_.data()), static_cast<int>(now.size()))
                            : now.compare(lastKey_);
        const bool up = forward != c.descending();
        if (up ? (cmp < 0 || (cmp == 0 && c.recno() <= lastRec)) : (cmp > 0 || (cmp == 0 && c.recno() >= lastRec)))
            throw CdxError("Indice danneggiato: " + cdxPath_ + ": chiavi fuori ordine nel tag " +
                               cdx_->tag(tags_[size_t(order_ - 1)].cdx).name,
                           CdxError::Damage{});
    }
    return ok;
}

bool WorkArea::settle(bool forward) {
    CdxCursor& c = cursor();
    while (c.valid()) {
        uint32_t r = c.recno();
        if (visible(r)) {
            recno_ = r;
            eof_ = false;
            cursorOk_ = true;
            return true;
        }
        moveCursor(forward);
    }
    return false;
}

// Puts the cursor on the current record, or on the entry that would follow
// it when the record is not in the tag.  Returns whether it is on it.
bool WorkArea::syncCursor(bool) {
    CdxCursor& c = cursor();
    if (cursorOk_ && c.valid() && c.recno() == recno_) return true;
    const Tag& t = tags_[size_t(order_ - 1)];
    cursorOk_ = false;
    if (!t.usable) {
        // Key not computable here: look for the record along the tag.
        for (bool ok = c.first(); ok; ok = moveCursor(true))
            if (c.recno() == recno_) return cursorOk_ = true;
        return false;
    }
    std::string key;
    bool in = tagKey(t, dbf_->record(recno_), recno_, key);
    bool exact = c.seek(key, recno_);
    return cursorOk_ = (in && exact && c.valid() && c.recno() == recno_);
}

void WorkArea::goTop() {
    topPending_ = false;
    return readOp([&]() -> void {
        bof_ = false;
        found_ = false;
        if (indexed()) {
            CdxCursor& c = cursor();
            c.first();
            if (!settle(true)) setEof();
        } else {
            uint32_t n = dbf_->recCount();
            uint32_t r = 1;
            while (r <= n && !visible(r)) ++r;
            if (r <= n) {
                recno_ = r;
                eof_ = false;
            } else {
                setEof();
            }
        }
        if (eof_) bof_ = true;
    });
}

void WorkArea::goBottom() {
    topPending_ = false;
    return readOp([&]() -> void {
        bof_ = false;
        found_ = false;
        if (indexed()) {
            CdxCursor& c = cursor();
            c.last();
            if (!settle(false)) setEof();
        } else {
            uint32_t r = dbf_->recCount();
            while (r >= 1 && !visible(r)) --r;
            if (r >= 1) {
                recno_ = r;
                eof_ = false;
            } else {
                setEof();
            }
        }
        if (eof_) bof_ = true;
    });
}

void WorkArea::goTo(uint32_t recno) {
    topPending_ = false;
    flushAllDirty();
    found_ = false;
    bof_ = false;
    cursorOk_ = false;
    // On a share a record counted before is there still (a shared table
    // never loses records): the header is not read again for it.
    const bool counted = !exclusive_ && recno >= 1 && recno <= dbf_->countSeen();
    uint32_t n = counted ? recno : dbf_->recCount();
    if (recno >= 1 && recno <= n) {
        recno_ = recno;
        eof_ = false;
    } else {
        setEof();
        if (n == 0) bof_ = true;
    }
}

// A walk along an order asks for the record this many entries ahead while
// it reads the current one.
constexpr int kWalkAhead = 6;

bool WorkArea::stepForward() {
    if (!indexed()) {
        uint32_t n = dbf_->recCount();
        uint32_t r = recno_ + 1;
        uint32_t from = recno_;
        while (r <= n && !visible(r)) ++r;
        if (r <= n) {
            recno_ = r;
            eof_ = false;
            return true;
        }
        recno_ = from;
        return false;
    }
    uint32_t from = recno_;
    if (syncCursor(true)) moveCursor(true);
    if (settle(true)) {
        dbf_->prefetch(cursor_->recnoAhead(kWalkAhead));
        return true;
    }
    recno_ = from;
    return false;
}

bool WorkArea::stepBackward() {
    uint32_t from = recno_;
    if (!indexed()) {
        uint32_t r = recno_ - 1;
        while (r >= 1 && !visible(r)) --r;
        if (r >= 1) {
            recno_ = r;
            eof_ = false;
            return true;
        }
        recno_ = from;
        eof_ = false;
        return false;
    }
    CdxCursor& c = cursor();
    syncCursor(false);
    if (c.atEnd()) c.last(); else moveCursor(false);
    if (settle(false)) {
        dbf_->prefetch(c.recnoAhead(-kWalkAhead));
        return true;
    }
    recno_ = from;
    eof_ = false;
    cursorOk_ = false;
    return false;
}

long WorkArea::skip(long n) {
    settled();
    return readOp([&]() -> long {
        found_ = false;
        if (n == 0) return 0;
        long moved = 0;
        if (n > 0) {
            bof_ = false;
            if (eof_) return 0;
            while (moved < n) {
                if (!stepForward()) {
                    setEof();
                    break;
                }
                ++moved;
            }
            return moved;
        }
        if (eof_) {
            goBottom();
            if (eof_) {
                bof_ = true;
                return 0;
            }
            moved = -1;
        }
        bof_ = false;
        while (moved > n) {
            if (!stepBackward()) {
                // At the top: stay on the first visible record.
                goTop();
                bof_ = true;
                break;
            }
            --moved;
        }
        return moved;
    });
}

std::string WorkArea::seekKey(const Value& v, const Tag& t) const {
    const CdxTagInfo& info = cdx_->tag(t.cdx);
    KeyType kt = t.usable ? t.key.keyType() : KeyType::Character;
    bool ok = (kt == KeyType::Character && v.isText()) || ((kt == KeyType::Numeric || kt == KeyType::Integer) && v.isNumber()) ||
              (kt == KeyType::Date && v.isDate()) || (kt == KeyType::Logical && v.isLogical());
    if (!ok)
        throw EngineError(gencode::kDataType, "Tipo di dato errato nella ricerca su " + cdxPath_, cdxPath_);
    std::string out;
    makeKey(v, kt, info.keyLen, out, false);
    return out;
}

bool WorkArea::seek(const Value& v, bool soft, bool last) {
    if (!indexed()) settled();   // refused below: the position stays
    topPending_ = false;
    return readOp([&]() -> bool {
        found_ = false;
        bof_ = false;
        if (!indexed())
            throw EngineError(gencode::kNoOrder, "Ricerca senza indice attivo nell'archivio " + path_, path_);
        const Tag& t = tags_[size_t(order_ - 1)];
        std::string k = seekKey(v, t);
        CdxCursor& c = cursor();
        auto matches = [&]() {
            return c.valid() && c.key().size() >= k.size() &&
                   cdx::keyCmp(reinterpret_cast<const uint8_t*>(c.key().data()), reinterpret_cast<const uint8_t*>(k.data()),
                               static_cast<int>(k.size())) == 0;
        };
        if (last) {
            c.setDescending(!cursorDesc_);
            bool hit = c.seek(k);
            c.setDescending(cursorDesc_);
            if (hit && settle(false) && matches()) {
                found_ = true;
                return true;
            }
        }
        c.seek(k);
        if (!settle(true)) {
            setEof();
            return false;
        }
        found_ = matches();
        if (!found_ && !soft) setEof();
        return found_;
    });
}

std::optional<uint32_t> WorkArea::keyRecord(const Value& v) {
    if (!indexed() || cursorDesc_ || !filterExpr_.empty() || filterPred_) return std::nullopt;
    const Tag& t = tags_[size_t(order_ - 1)];
    if (!t.usable) return std::nullopt;
    const std::string k = seekKey(v, t);
    // The index alone, under its read lock (on a share its publishing lock,
    // after which the client's cache of the table is dropped too: the
    // record, read later, is never older than the key).
    ReadScope rs(*this);
    CdxCursor& c = cursor();
    cursorOk_ = false;   // the cursor no longer stands on the current record
    c.seek(k);
    if (!c.valid() || c.key().substr(0, k.size()) != k) return std::nullopt;
    dbf_->indexTaken();
    return c.recno();
}

bool WorkArea::prefetching() const { return dbf_ && dbf_->network() && ReadView::pages(); }

bool WorkArea::prefetchKeys(const Value& v) {
    if (!prefetching() || !indexed() || cursorDesc_ || !filterExpr_.empty() || filterPred_) return false;
    const Tag& t = tags_[size_t(order_ - 1)];
    if (!t.usable) return false;
    const std::string k = seekKey(v, t);
    (void)dbf_->recCount();   // the table taken by the view (its count), then its index
    std::vector<uint32_t> recnos;
    {
        ReadScope rs(*this);   // the index taken by the view first: the records after it
        CdxCursor& c = cursor();
        cursorOk_ = false;   // the cursor no longer stands on the current record
        c.seek(k);
        for (; c.valid() && c.key().substr(0, k.size()) == k; c.next()) recnos.push_back(c.recno());
    }
    if (recnos.empty() || !dbf_->inView()) return false;
    dbf_->prefetch(recnos);
    return true;
}

void WorkArea::prefetchRecords(std::span<const uint32_t> recnos) {
    if (prefetching()) dbf_->prefetch(recnos);
}

bool WorkArea::keyMatches(const Value& v) {
    settled();
    if (!indexed() || eof_ || recno_ == 0 || !filterExpr_.empty() || filterPred_) return false;
    const Tag& t = tags_[size_t(order_ - 1)];
    if (!t.usable) return false;
    const uint8_t* r = dbf_->record(recno_);
    if (deletedHidden() && r[0] == '*') return false;
    std::string key;
    if (!tagKey(t, r, recno_, key)) return false;   // outside the tag's condition
    const std::string k = seekKey(v, t);
    return key.compare(0, k.size(), k) == 0;
}

uint32_t WorkArea::walkCount(uint32_t stopAt) {
    // Visible records up to stopAt (0: all) in the controlling order.
    uint32_t count = 0;
    if (indexed()) {
        CdxCursor& c = cursor();
        for (bool ok = c.first(); ok; ok = moveCursor(true)) {
            uint32_t r = c.recno();
            if (visible(r)) {
                ++count;
                if (r == stopAt) return count;
            }
        }
    } else {
        uint32_t n = dbf_->recCount();
        for (uint32_t r = 1; r <= n; ++r)
            if (visible(r)) {
                ++count;
                if (r == stopAt) return count;
            }
    }
    return stopAt ? 0 : count;
}

// keyNo, keyCount and keyGoTo: keypos.cpp, through these.
uint32_t WorkArea::readCount(const std::function<uint32_t()>& f) { return readOp(f); }
bool WorkArea::readMove(const std::function<bool()>& f) { return readOp(f); }

// --- orders -----------------------------------------------------------------------

void WorkArea::setOrder(int n) {
    if (n < 0 || n > int(tags_.size()))
        throw EngineError(gencode::kNoOrder,
                          "Ordine " + std::to_string(n) + " inesistente nell'archivio " + path_, path_);
    flushAllDirty();
    order_ = n;
    cursor_.reset();
    cursorOk_ = false;
}

int WorkArea::findTag(std::string_view name) const {
    if (!cdx_) return 0;
    int i = cdx_->findTag(trimSpaces(name));
    if (i < 0) return 0;
    for (size_t k = 0; k < tags_.size(); ++k)
        if (tags_[k].cdx == i) return int(k) + 1;
    return 0;
}

const CdxTagInfo* WorkArea::tagInfo(int n) const {
    if (n == 0) n = order_;
    if (n < 1 || n > int(tags_.size())) return nullptr;
    return &cdx_->tag(tags_[size_t(n - 1)].cdx);
}

void WorkArea::setDescending(bool on) {
    if (!indexed()) return;
    cursor().setDescending(on);
    cursorDesc_ = on;
}

bool WorkArea::descending() const {
    if (!indexed()) return false;
    if (cursor_) return cursorDesc_;
    return cdx_->tag(tags_[size_t(order_ - 1)].cdx).descending;
}

void WorkArea::createTag(const std::string& name, const std::string& keyText, const std::string& condText,
                         bool unique, bool desc) {
    settled();
    requireWritable("creazione indice");
    if (!exclusive_)
        throw EngineError(gencode::kShared, "La creazione di un indice richiede l'uso esclusivo di " + path_, path_);
    flushAllDirty();
    endBatch();
    CompiledExpr key = compileExpr(keyText, dbf_->layout(), {}, alias_);
    CompiledExpr cond;
    if (!trimSpaces(condText).empty()) cond = compileCondition(condText, dbf_->layout(), {}, alias_);
    CdxTagDef def;
    def.name = upper(trimSpaces(name));
    def.keyExpr = keyText;
    def.forExpr = trimSpaces(condText).empty() ? std::string() : condText;
    def.keyLen = key.keyLength();
    def.keyType = cdxType(key.keyType());
    def.unique = unique;
    def.descending = desc;
    CdxKeyList list(def.keyLen, def.keyType);
    uint32_t n = dbf_->recCount();
    list.reserve(n);
    std::string k;
    for (uint32_t r = 1; r <= n; ++r) {
        RecordImage img(*this, dbf_->record(r), r);
        if (!cond.empty() && !cond.evalBool(img)) continue;
        key.buildKey(img, k);
        list.add(k, r);
    }
    list.sort();
    if (!cdx_) openProductionIndex(true);
    int keepOrder = order_;
    cdx_->addTag(def, std::move(list));
    loadTags();
    order_ = keepOrder <= int(tags_.size()) ? keepOrder : 0;
}

void WorkArea::dropIndex() {
    settled();
    requireWritable("cancellazione indice");
    if (!exclusive_)
        throw EngineError(gencode::kShared, "La cancellazione dell'indice richiede l'uso esclusivo di " + path_, path_);
    flushAllDirty();
    endBatch();
    cursor_.reset();
    cdx_.reset();
    tags_.clear();
    order_ = 0;
    if (cdxFd_ >= 0) ::close(cdxFd_);
    cdxFd_ = -1;
    droppedIndexName_ = cdxPath_.empty() ? std::string() : std::filesystem::path(cdxPath_).filename().string();
    cdxPath_.clear();
    for (const std::string& p : allCompanions(path_, indexExt(path_))) {
        if (droppedIndexName_.empty()) droppedIndexName_ = std::filesystem::path(p).filename().string();
        ::unlink(p.c_str());
    }
    dbf_->setCdxFlag(false);
}

bool WorkArea::openIndexFile(const std::string& file) {
    settled();
    struct stat a {}, b {};
    if (::stat(file.c_str(), &a) != 0) return false;
    if (cdx_ && ::fstat(cdxFd_, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev) {
        if (!tags_.empty()) setOrder(1);
        return true;
    }
    if (!cdx_) {
        std::string cp = companion(path_, indexExt(path_));
        if (!cp.empty() && ::stat(cp.c_str(), &b) == 0 && a.st_ino == b.st_ino) {
            openProductionIndex(false);
            if (!tags_.empty()) setOrder(1);
            return true;
        }
    }
    throw EngineError(gencode::kUnsupported, "Indice " + file + " non collegato all'archivio " + path_, path_);
}

// --- writing ----------------------------------------------------------------------

double appendLockSeconds = 2.0;   // how long an append waits for the header lock

bool WorkArea::append() {
    requireWritable("aggiunta record");
    requireUsableTags();
    flushAllDirty();
    locks::Guard header;
    struct HeaderHeld {
        DbfFile* f = nullptr;
        ~HeaderHeld() {
            if (f) f->setHeaderLocked(false);
        }
    } headerHeld;
    int fd = dbf_->fd();
    if (batchOpen_) {
        // The batch holds the header lock; the new record's lock is taken in
        // the file when the batch publishes it (nobody else sees it before).
        for (uint32_t r : locks_)
            if (realLock(r)) locks::unlock(fd, locks::recordOffset(r), 1);
    } else if (!exclusive_) {
        if (!locks::lockWithin(fd, locks::kHeader, 1, locks::Kind::Write, appendLockSeconds)) return false;
        header = locks::Guard(fd, locks::kHeader, 1);
        dbf_->setHeaderLocked(true);
        headerHeld.f = dbf_.get();
        uint32_t next = dbf_->recCount() + 1;
        if (cdx_ && (dbf_->indexSeq() & 1)) dropKeysPastCount(next - 1);
        if (!locks::tryLock(fd, locks::recordOffset(next), 1, locks::Kind::Write)) return false;
        for (uint32_t r : locks_)
            if (r != next) locks::unlock(fd, locks::recordOffset(r), 1);
    }
    locks_.clear();
    if (blank_.empty()) blank_ = dbf_->blankRecord();
    uint32_t r;
    try {
        // On a network share the record and the new count are written under
        // the publishing lock, so that a reader sees both or neither.
        locks::Guard pub;
        if (dbf_->network() && !exclusive_ && !batchOpen_) {
            locks::lockPublished(fd, locks::Kind::Write, locks::headerBusy(path_));
            pub = locks::Guard(fd, locks::kPublish, locks::kPublishedBytes);
        }
        r = dbf_->append(blank_.data());
    } catch (...) {
        if (!exclusive_ && !batchOpen_) locks::unlock(fd, locks::recordOffset(dbf_->recCount() + 1), 1);
        throw;
    }
    header.release();
    locks_.push_back(r);
    if (!touched_) {
        dbf_->touch();
        touched_ = true;
    }
    recno_ = r;
    eof_ = bof_ = found_ = false;
    topPending_ = false;
    cursorOk_ = false;
    dirty_ = true;
    dirtyNew_ = true;
    dirtyRecno_ = r;
    oldImage_.clear();
    registerDirty(this);
    return true;
}

// A writer that died in an index update (the sequence odd under the index
// lock) may have left the keys of a batch whose count it never wrote: they
// point at record numbers the next appends take, and go first. Called with
// the header lock, `count` read under it.
void WorkArea::dropKeysPastCount(uint32_t count) {
    WriteScope ws(*this);
    if (!ws.interrupted()) return;   // a live update, ended meanwhile
    cdx_->removeKeysPast(count);
    ws.leftoversRemoved();
}

bool WorkArea::isLocked(uint32_t recno) const {
    return std::find(locks_.begin(), locks_.end(), recno) != locks_.end();
}

bool WorkArea::lockRecord(uint32_t recno, bool releaseOthers, double waitSeconds) {
    flush();
    // On a share a record counted before is there still (a shared table
    // never loses records): the header is not read again for it.
    const bool counted = !exclusive_ && recno <= dbf_->countSeen();
    if (recno == 0 || (!counted && recno > dbf_->recCount())) return false;
    if (releaseOthers) {
        for (uint32_t r : locks_)
            if (r != recno && realLock(r)) locks::unlock(dbf_->fd(), locks::recordOffset(r), 1);
        bool had = isLocked(recno);
        locks_.clear();
        if (had) locks_.push_back(recno);
    }
    if (isLocked(recno)) return true;
    if (realLock(recno) && !locks::lockWithin(dbf_->fd(), locks::recordOffset(recno), 1, locks::Kind::Write, waitSeconds))
        return false;
    if (realLock(recno)) dbf_->lockedRecord(recno);
    locks_.push_back(recno);
    return true;
}

void WorkArea::unlockAll() {
    flush();
    for (uint32_t r : locks_)
        if (realLock(r)) locks::unlock(dbf_->fd(), locks::recordOffset(r), 1);
    locks_.clear();
}

std::vector<TagSpec> WorkArea::currentTags() const {
    std::vector<TagSpec> out;
    if (!cdx_) return out;
    for (int i = 0; i < cdx_->tagCount(); ++i) {
        const CdxTagInfo& t = cdx_->tag(i);
        out.push_back({t.name, t.keyExpr, t.forExpr, t.unique, t.descending});
    }
    return out;
}

std::string WorkArea::indexProblem() const {
    if (!indexMissing_.empty()) return indexMissing_;
    for (const Tag& t : tags_)
        if (!t.usable) return t.problem;
    return {};
}

void WorkArea::pack() {
    settled();
    requireUsableTags();
    replaceFiles(currentTags(), Keep::Live);
}

void WorkArea::zap() {
    settled();
    requireUsableTags();
    replaceFiles(currentTags(), Keep::None);
}

void WorkArea::replaceFiles(std::vector<TagSpec> specs, Keep keep) {
    settled();
    requireWritable("ricostruzione");
    if (!exclusive_)
        throw EngineError(gencode::kShared, "La ricostruzione richiede l'uso esclusivo di " + path_, path_);
    flushAllDirty();
    endBatch();
    locks_.clear();
    // Every expression is compiled before anything is written.
    struct Built {
        CdxTagDef def;
        CompiledExpr key, cond;
    };
    std::vector<Built> built;
    for (const TagSpec& t : specs) {
        Built b;
        b.key = compileExpr(t.key, dbf_->layout(), {}, alias_);
        if (!trimSpaces(t.forExpr).empty()) b.cond = compileCondition(t.forExpr, dbf_->layout(), {}, alias_);
        b.def.name = upper(trimSpaces(t.name));
        b.def.keyExpr = t.key;
        b.def.forExpr = trimSpaces(t.forExpr).empty() ? std::string() : t.forExpr;
        b.def.keyLen = b.key.keyLength();
        b.def.keyType = cdxType(b.key.keyType());
        b.def.unique = t.unique;
        b.def.descending = t.descending;
        built.push_back(std::move(b));
    }
    const uint32_t n = dbf_->recCount();
    const bool withIndex = !built.empty();
    // One pass over the table in large sequential pieces (on a share a record,
    // or a page of the mapping, at a time is a round trip each): the records
    // kept and every tag's keys, numbered as the kept records will be.
    constexpr size_t kPiece = 1 << 22;
    const uint32_t perPiece = uint32_t(std::max<size_t>(1, kPiece / std::max<uint32_t>(1, dbf_->recLen())));
    std::vector<uint8_t> piece;
    std::vector<uint32_t> kept;   // old record numbers, in order
    std::vector<CdxKeyList> keys;
    for (const Built& b : built) {
        keys.emplace_back(b.def.keyLen, b.def.keyType);
        keys.back().reserve(n);
    }
    if (keep != Keep::None) {
        kept.reserve(n);
        std::string k;
        for (uint32_t first = 1; first <= n; first += perPiece) {
            const uint32_t count = std::min(perPiece, n - first + 1);
            const uint8_t* recs = dbf_->records(first, count, piece);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* rec = recs + size_t(i) * dbf_->recLen();
                if (keep == Keep::Live && rec[0] == '*') continue;
                kept.push_back(first + i);
                const uint32_t r = uint32_t(kept.size());
                RecordImage img(*this, rec, r);
                for (size_t t = 0; t < built.size(); ++t) {
                    if (!built[t].cond.empty() && !built[t].cond.evalBool(img)) continue;
                    built[t].key.buildKey(img, k);
                    keys[t].add(k, r);
                }
            }
        }
    }
    const bool newTable = kept.size() != n;
    std::string oldIndex = companion(path_, indexExt(path_));
    const std::string cdxFinal = oldIndex.empty() ? defaultIndexName(path_) : oldIndex;
    const std::string dbfNew = path_ + kNewSuffix, cdxNew = cdxFinal + kNewSuffix,
                      cdxTmp = cdxFinal + kTmpSuffix;
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<DbfFile> nd;
    int cfd = -1;
    bool tableMoved = false;
    try {
        // The index whole in memory, then written at once: on a share each
        // write is a round trip, and a tag added to a file is several.
        std::vector<uint8_t> image;
        if (withIndex) {
            std::unique_ptr<CdxFile> nc = CdxFile::createImage(cdxTmp);
            for (size_t t = 0; t < built.size(); ++t) {
                keys[t].sort();
                nc->addTag(built[t].def, std::move(keys[t]));
            }
            image = nc->image();
        }
        ::unlink(cdxNew.c_str());
        ::unlink(cdxTmp.c_str());
        if (newTable) {
            // The kept records after a copy of the header with the new count.
            int fd = ::open(dbfNew.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd < 0)
                throw DbfError("Impossibile creare " + dbfNew + ": " + osErrorText(errno), dbfNew);
            try {
                const uint32_t hl = dbf_->headerLen(), rl = dbf_->recLen();
                std::vector<uint8_t> buf(dbf_->headerBytes(), dbf_->headerBytes() + hl);
                put32(buf.data() + 4, uint32_t(kept.size()));
                put32(buf.data() + 24, 0);   // no index update under way in the new file
                if (withIndex) buf[28] |= 0x01; else buf[28] &= uint8_t(~0x01);
                off_t at = 0;
                size_t next = 0;   // the first of `kept` not copied yet
                for (uint32_t first = 1; first <= n && next < kept.size(); first += perPiece) {
                    const uint32_t count = std::min(perPiece, n - first + 1);
                    if (kept[next] >= first + count) continue;   // a piece with nothing kept
                    const uint8_t* recs = dbf_->records(first, count, piece);
                    for (; next < kept.size() && kept[next] < first + count; ++next) {
                        const uint8_t* rec = recs + size_t(kept[next] - first) * rl;
                        buf.insert(buf.end(), rec, rec + rl);
                        if (buf.size() >= kChunk) {
                            writeAll(fd, buf.data(), buf.size(), at, dbfNew, "sull'archivio");
                            at += off_t(buf.size());
                            buf.clear();
                        }
                    }
                }
                buf.push_back(0x1A);
                writeAll(fd, buf.data(), buf.size(), at, dbfNew, "sull'archivio");
                syncFile(fd, dbfNew);
            } catch (...) {
                ::close(fd);
                throw;
            }
            ::close(fd);
            nd = DbfFile::open(dbfNew, true, dbf_->network());
            nd->setOwned(true);
            nd->setSharedOwned(dbf_->sharedOwned());
            // Held from before it gets the table's name: nobody opens the new
            // table until this area lets it go.
            if (!locks::tryLock(nd->fd(), locks::kOpenMarker, 1, locks::Kind::Write))
                throw DbfError("Impossibile bloccare " + dbfNew, dbfNew);
        }
        if (withIndex) {
            CdxFile::dropKeptPages();   // what was kept of an index file of before goes
            cfd = ::open(cdxTmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (cfd < 0)
                throw DbfError("Impossibile creare " + cdxTmp + ": " + osErrorText(errno), cdxTmp);
            for (size_t at = 0; at < image.size(); at += kChunk)
                writeAll(cfd, image.data() + at, std::min(kChunk, image.size() - at), off_t(at), cdxTmp,
                         "sul file indice");
            syncFile(cfd, cdxTmp);
        }
        if (newTable && withIndex) {
            replaceFile(cdxTmp, cdxNew);   // complete: an open finishes the job from here
            syncFolder(path_);
        }
        if (newTable) replaceFile(dbfNew, path_);
        tableMoved = newTable;
        if (withIndex) {
            replaceFile(newTable ? cdxNew : cdxTmp, cdxFinal);
        } else {
            for (const std::string& p : allCompanions(path_, indexExt(path_))) ::unlink(p.c_str());
        }
        syncFolder(path_);
    } catch (...) {
        if (cfd >= 0) ::close(cfd);
        ::unlink(cdxTmp.c_str());
        if (!tableMoved) ::unlink(cdxNew.c_str());   // else the next open moves it into place
        nd.reset();
        ::unlink(dbfNew.c_str());
        throw;
    }
    // The area goes on with the new files.
    cursor_.reset();
    cursorOk_ = false;
    cdx_.reset();
    tags_.clear();
    if (cdxFd_ >= 0) ::close(cdxFd_);
    cdxFd_ = -1;
    cdxPath_.clear();
    indexMissing_.clear();
    if (newTable) {
        nd->setPath(path_);
        dbf_ = std::move(nd);   // the old descriptor and its marker go with the old file
    } else {
        dbf_->setCdxFlag(withIndex);
    }
    dirty_ = false;
    batched_ = false;
    const int keepOrder = order_;
    if (withIndex) {
        cdxFd_ = cfd;
        cdxPath_ = cdxFinal;
        cdx_ = CdxFile::open(cfd, cdxFinal, !dbf_->network());
        dbf_->setIndexStamp(cdx_->changeCounter());   // written by this program: read without the lock
        loadTags();
    }
    order_ = keepOrder <= int(tags_.size()) ? keepOrder : 0;
    goTop();
}

// --- filters ----------------------------------------------------------------------

CompiledExpr WorkArea::compile(std::string_view text, std::span<const Value> params, bool condition) const {
    return condition ? compileCondition(text, dbf_->layout(), params, alias_)
                     : compileExpr(text, dbf_->layout(), params, alias_);
}

Value WorkArea::evalCurrent(const CompiledExpr& e) const {
    settled();
    const uint8_t* rec = eof_ || recno_ == 0 ? nullptr : dbf_->record(recno_);
    RecordImage img(*this, rec, recno_);
    return e.eval(img);
}

// seekContaining: keypos.cpp.

void WorkArea::setFilter(CompiledExpr e) {
    settled();
    filterPred_ = nullptr;
    filterExpr_ = std::move(e);
}

void WorkArea::setFilter(std::function<bool()> pred) {
    settled();
    filterExpr_ = {};
    filterPred_ = std::move(pred);
}

void WorkArea::clearFilter() {
    settled();
    filterExpr_ = {};
    filterPred_ = nullptr;
}

// --- check -------------------------------------------------------------------------

std::vector<std::string> WorkArea::checkIndexes() {
    settled();
    std::vector<std::string> problems;
    if (!indexMissing_.empty()) problems.push_back(indexMissing_);
    if (!cdx_) return problems;
    flush();
    endBatch();
    DbfFile::HeaderScope hs(*dbf_);
    ReadScope rs(*this);
    CdxCheckResult cr = cdx_->check();
    for (const std::string& e : cr.errors) problems.push_back(e);
    // Pages in no tree and not in the free list are lost space, as an
    // outside checker reports them (a rebuild gives them back).
    for (const std::string& w : cr.warnings)
        if (w.find("pagine non usate") != std::string::npos) problems.push_back(w + ": pagine perse, ricostruire l'indice");
    uint32_t n = dbf_->recCount();
    for (size_t ti = 0; ti < tags_.size(); ++ti) {
        const Tag& t = tags_[ti];
        const CdxTagInfo& info = cdx_->tag(t.cdx);
        if (!t.usable) continue;
        std::vector<std::pair<std::string, uint32_t>> want;
        std::set<std::string> seen;
        std::string k;
        for (uint32_t r = 1; r <= n; ++r) {
            if (!tagKey(t, dbf_->record(r), r, k)) continue;
            if (info.unique && !seen.insert(k).second) continue;
            want.emplace_back(k, r);
        }
        std::sort(want.begin(), want.end());
        CdxCursor c(*cdx_, t.cdx);
        c.setDescending(false);
        size_t i = 0;
        try {
        for (bool ok = c.first(); ok; ok = c.next(), ++i) {
            if (i >= want.size()) {
                problems.push_back("tag " + info.name + ": chiave in piu' per il record " + std::to_string(c.recno()));
                break;
            }
            if (c.key() != want[i].first || c.recno() != want[i].second) {
                problems.push_back("tag " + info.name + ": chiave " + std::to_string(i + 1) + " (record " +
                                   std::to_string(c.recno()) + ") diversa dal record " +
                                   std::to_string(want[i].second));
                break;
            }
        }
        } catch (const CdxError& e) {
            // A walk that cannot go on (a cycle in the page links, a page
            // outside the file) is a finding, not a failure of the check.
            problems.push_back("tag " + info.name + ": " + e.what());
            continue;
        }
        if (i < want.size() && problems.empty())
            problems.push_back("tag " + info.name + ": mancano " + std::to_string(want.size() - i) + " chiavi");
    }
    return problems;
}

}  // namespace ctb::dbf
