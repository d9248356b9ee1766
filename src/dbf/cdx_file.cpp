// Compound index: creating files and tags, the public operations and the checker.

#include <system_error>

#include "dbf/cdx_internal.h"
#include "dbf/dbffile.h"
#include "rt/text.h"
#include "rt/error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace ctb::dbf {

using namespace cdx;

namespace {

// Accepts 1 to kCdxMaxTagName characters: letters and underscore anywhere, digits only after the
// first, so "A1" and "_X" pass while "1A" or "A-B" fail.
bool validTagName(std::string_view n) {
    if (n.empty() || n.size() > static_cast<size_t>(kCdxMaxTagName)) return false;
    for (size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        if (!alpha && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

// Header of an index (the tag directory at offset 0, or a tag): 512 bytes of fields and
// 512 bytes holding the key expression and the condition, each ending with a zero byte.
void writeHeader(uint8_t* h, uint32_t root, int keyLen, uint8_t options, bool descending,
                 std::string_view keyExpr, std::string_view forExpr) {
    // Zeroing the whole header first supplies both expressions' terminating zero bytes and leaves
    // every field not set below at zero.
    std::memset(h, 0, kHeaderLen);
    wr32(h, root);
    wr16(h + 12, static_cast<uint16_t>(keyLen));
    h[14] = options;
    h[15] = 1;
    wr16(h + 502, descending ? 1 : 0);
    // Each length counts its zero byte: a key expression "NAME" gives kLen 5, so the condition is
    // copied from h + 517. addTag keeps both strings plus their two zeros within the 512 bytes of
    // the pool.
    const auto kLen = static_cast<uint16_t>(keyExpr.size() + 1);
    const auto fLen = static_cast<uint16_t>(forExpr.size() + 1);
    wr16(h + 504, kLen);  // where the condition starts in the pool
    wr16(h + 506, fLen);
    wr16(h + 508, 0);
    wr16(h + 510, kLen);
    std::memcpy(h + 512, keyExpr.data(), keyExpr.size());
    std::memcpy(h + 512 + kLen, forExpr.data(), forExpr.size());
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Building a tag from sorted keys: leaves packed full from left to right, then each level of
// interior nodes above them, all written at the end of the file in one go.

uint32_t CdxFile::Impl::buildTag(const CdxTagDef& def, const CdxKeyList& keys, uint8_t pad) {
    // The header comes first in buf and every page is appended after it, so a page's file offset
    // is hdrOff plus its place in buf. The whole tag reaches the file in the single writeAt at the
    // end.
    const int kl = def.keyLen;
    const size_t n = keys.size();
    // The tag starts at the first page boundary at or past the current end of the file.
    const uint32_t hdrOff = static_cast<uint32_t>((fileSize + kPage - 1) / kPage * kPage);
    std::vector<uint8_t> buf(kHeaderLen);
    auto pageOff = [&]() { return static_cast<uint32_t>(hdrOff + buf.size()); };
    auto newPage = [&]() {
        buf.resize(buf.size() + kPage);
        return buf.data() + buf.size() - kPage;
    };

    // The largest record number, together with the key length, fixes the leaf layout leafParams
    // gives, one layout shared by every leaf of the tag.
    uint32_t maxRec = 0;
    for (size_t i = 0; i < n; ++i) maxRec = std::max(maxRec, keys.recno(i));
    const LeafParams p = leafParams(kl, maxRec);

    struct Ent {
        const uint8_t* key;
        uint32_t rec;
        uint32_t off;
    };
    std::vector<Ent> level;
    std::vector<uint32_t> recs;
    size_t i = 0;
    // A do-while, so even with no keys one empty leaf is written; it is then the only entry of
    // level and becomes the root.
    do {
        const size_t start = i;
        int size = 0;
        LeafPacker pk(kl, pad, p);
        while (i < n) {
            pk.next(reinterpret_cast<const uint8_t*>(keys.key(i).data()));
            const int need = p.bytes + pk.stored();
            // The break only comes once the leaf holds a key, so a leaf always takes at least one
            // key; if that key alone does not fit, encodeLeaf fails and the error below is thrown.
            if (i > start && size + need > kLeafRoom) break;
            size += need;
            ++i;
        }
        const uint32_t off = pageOff();
        const uint32_t left = level.empty() ? kNone : level.back().off;
        // Leaves are appended one after another, so the right neighbour is always the next page;
        // the last leaf has none.
        const uint32_t right = i < n ? off + kPage : kNone;
        recs.clear();
        for (size_t j = start; j < i; ++j) recs.push_back(keys.recno(j));
        // With no keys there is no first key to hand over, and the one-byte zero stands in for it
        // (count 0).
        const auto* k0 = reinterpret_cast<const uint8_t*>(n ? keys.key(start).data() : nullptr);
        static const uint8_t none[1] = {0};
        if (!encodeLeaf(k0 ? k0 : none, recs.data(), static_cast<int>(i - start), kl, pad, kAttrLeaf, left, right,
                        newPage()))
            throw CdxError("Errore interno dell'indice " + path + ": foglia troppo piena");
        // Each leaf goes up as its last key and record number, the separator the interior level
        // stores; the null entry only arises for the lone empty leaf.
        level.push_back({i > start ? reinterpret_cast<const uint8_t*>(keys.key(i - 1).data()) : nullptr,
                         i > start ? keys.recno(i - 1) : 0, off});
    } while (i < n);

    // Each interior entry takes the key plus 8 bytes, so cap is how many entries fit in the
    // interior room.
    const int cap = kIntRoom / (kl + 8);
    std::vector<uint8_t> ikeys;
    std::vector<uint32_t> irecs, ikids;
    while (level.size() > 1) {
        const size_t m = level.size();
        // Entries are spread evenly instead of filling nodes: m = 10 with cap = 4 gives nodes = 3,
        // per = 3, extra = 1, so the nodes take 4, 3 and 3.
        const size_t nodes = (m + cap - 1) / cap;
        const size_t per = m / nodes, extra = m % nodes;
        std::vector<Ent> up;
        size_t at = 0;
        const uint32_t first = pageOff();
        for (size_t j = 0; j < nodes; ++j) {
            const size_t cnt = per + (j < extra ? 1 : 0);
            ikeys.clear();
            irecs.clear();
            ikids.clear();
            for (size_t q = at; q < at + cnt; ++q) {
                ikeys.insert(ikeys.end(), level[q].key, level[q].key + kl);
                irecs.push_back(level[q].rec);
                ikids.push_back(level[q].off);
            }
            // The nodes of one level are appended consecutively from first, so their neighbours
            // lie one page before and after.
            const uint32_t off = first + static_cast<uint32_t>(j) * kPage;
            encodeInterior(ikeys.data(), irecs.data(), ikids.data(), static_cast<int>(cnt), kl, 0,
                           j ? off - kPage : kNone, j + 1 < nodes ? off + kPage : kNone, newPage());
            // A node's separator one level up is its last entry, the same rule as for leaves.
            up.push_back({level[at + cnt - 1].key, level[at + cnt - 1].rec, off});
            at += cnt;
        }
        level.swap(up);
    }
    // The loop ends with a single entry, the root; its page is still in buf, so the root flag is
    // set before anything is written.
    const uint32_t root = level[0].off;
    uint8_t* rootPage = buf.data() + (root - hdrOff);
    wr16(rootPage, static_cast<uint16_t>(rd16(rootPage) | kAttrRoot));

    // Bit 0x01 marks a unique tag and 0x08 a tag with a condition, on top of the fixed 0x60.
    uint8_t options = 0x60;
    if (def.unique) options |= 0x01;
    if (!def.forExpr.empty()) options |= 0x08;
    writeHeader(buf.data(), root, kl, options, def.descending, def.keyExpr, def.forExpr);
    // Checked before writing, so a tag that would push the file past the largest offset leaves
    // nothing written.
    if (hdrOff + buf.size() >= kMaxRecno)
        throw CdxError("Il file indice " + path + " ha raggiunto la dimensione massima");
    writeAt(hdrOff, buf.data(), buf.size());
    fileSize = std::max<uint64_t>(fileSize, hdrOff + buf.size());
    return hdrOff;
}

// ---------------------------------------------------------------------------------------
// Public operations

CdxFile::CdxFile(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
CdxFile::~CdxFile() = default;

namespace {

// Decoded pages of local indexes this process closed, with what the file was
// when they were last known good.  A few files' worth: the oldest go first,
// all of them when the process wants the memory (the page cache's trim), at
// an exclusive open and at closeAll.
struct KeptPages {
    // A file is found again by device and inode; size, times, change counter and tag roots then
    // tell whether it changed since.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{}, ctime{};
    uint32_t counter = 0;
    std::vector<std::array<uint32_t, 3>> tags;   // header offset, root, padding byte
    std::unique_ptr<cdx::PageCache> pages;
};
// Past this many files, or past half the page cache's bound, the oldest entries are freed.
constexpr size_t kKeptFiles = 8;
std::mutex gKeptPagesMutex;
std::vector<KeptPages>& keptPages() {
    static auto* v = new std::vector<KeptPages>;   // never destroyed: tables still open at exit close after it
    return *v;
}

// Times are compared to the nanosecond, so a change within the same second still counts as a
// change.
bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The tags as the pages were decoded for them (the padding byte follows
// the key type the engine told).
std::vector<std::array<uint32_t, 3>> tagRoots(const CdxFile::Impl& d) {
    // The padding byte is part of the comparison because it shapes how a tag's pages were decoded
    // (setKeyType changes it and drops the cache).
    std::vector<std::array<uint32_t, 3>> r;
    r.reserve(d.tags.size());
    for (const auto& t : d.tags) r.push_back({t.info.headerOffset, t.info.rootOffset, t.pad});
    return r;
}

// The pages kept of the file open as `d`, into its (empty) cache, when the
// file is as it was: same size, modification and change times, change
// counter (as read at the open, under the index's read lock) and tags.
// What is kept of the file goes in any case.
void adoptKeptPages(CdxFile::Impl& d) {
    // The entry is taken out of the list under the lock before anything is compared, so a mismatch
    // frees it and no other open can pick it up.
    struct stat st {};
    if (fstat(d.fd, &st) != 0) return;
    KeptPages k;
    {
        std::lock_guard<std::mutex> g(gKeptPagesMutex);
        auto& v = keptPages();
        auto it = std::find_if(v.begin(), v.end(), [&](const KeptPages& e) { return e.dev == st.st_dev && e.ino == st.st_ino; });
        if (it == v.end()) return;
        k = std::move(*it);
        v.erase(it);
    }
    // Pages are adopted only into an empty cache of a file that is not replaying, and only when
    // every recorded value still matches.
    if (d.replay || d.cache.size() != 0 || k.size != st.st_size || !sameTime(k.mtime, st.st_mtim) ||
        !sameTime(k.ctime, st.st_ctim) || k.counter != d.seenCounter || k.tags != tagRoots(d))
        return;   // freed with k
    d.cache.swap(*k.pages);
}

}  // namespace

// Pages are kept only for a local, mapped, regular file whose state is entirely on disk: no dirty
// pages, pending keys, open batch, freed pages or unwritten header, which would otherwise go into
// the kept copy.
void CdxFile::keepPages() {
    Impl& d = *d_;
    if (d.net || !d.map || d.fd < 0 || foreignEngineForTests() || d.cache.size() == 0) return;
    if (!d.dirty.empty() || !d.rawWrites.empty() || d.batchDepth > 0 || d.pendingFill > 0 || d.replay ||
        d.counterHeld || !d.freedNow.empty() || d.headerDirty)
        return;
    struct stat st {};
    if (fstat(d.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // Pages read since another process's update (not looked at yet) are not kept.
    try {
        // If another process has moved the counter since this handle last looked, the cached pages
        // may be stale; a failure to read it keeps nothing either.
        if (d.readCounter(false) != d.seenCounter) return;
    } catch (...) {
        return;
    }
    KeptPages k;
    k.dev = st.st_dev;
    k.ino = st.st_ino;
    k.size = st.st_size;
    k.mtime = st.st_mtim;
    k.ctime = st.st_ctim;
    k.counter = d.seenCounter;
    k.tags = tagRoots(d);
    k.pages = std::make_unique<cdx::PageCache>();
    // The swap moves the pages out of the handle, leaving its cache empty.
    k.pages->swap(d.cache);
    std::vector<KeptPages> gone;
    {
        std::lock_guard<std::mutex> g(gKeptPagesMutex);
        auto& v = keptPages();
        // An older entry for the same file is replaced, never kept beside the new one.
        for (auto it = v.begin(); it != v.end();)
            if (it->dev == k.dev && it->ino == k.ino) {
                gone.push_back(std::move(*it));
                it = v.erase(it);
            } else {
                ++it;
            }
        v.push_back(std::move(k));
        // The oldest first, past the count or past half the bound of the pages cached.
        while (!v.empty() && (v.size() > kKeptFiles || cdx::gCached > cdx::gCacheLimit / 2)) {
            gone.push_back(std::move(v.front()));
            v.erase(v.begin());
        }
    }
}   // what went is freed here, outside the lock

// gone is declared before the lock guard, so it is destroyed after the lock is released and the
// pages are freed outside it.
void CdxFile::dropKeptPages() {
    std::vector<KeptPages> gone;
    std::lock_guard<std::mutex> g(gKeptPagesMutex);
    gone.swap(keptPages());
}

// An unmapped file is read through the reader (a network path), which refuses a file it judges
// incoherent. A file shorter than one header is reported as damaged before any header is read.
std::unique_ptr<CdxFile> CdxFile::open(int fd, std::string path, bool mapped) {
    auto d = std::make_unique<Impl>();
    d->fd = fd;
    d->path = std::move(path);
    if (!mapped) {
        d->net = true;
        const std::string incoherent = d->reader.open(d->path, fd, true);
        if (!incoherent.empty()) throw CdxError(incoherent);
    }
    d->refreshSize();
    if (d->fileSize < static_cast<uint64_t>(kHeaderLen)) d->damaged("file troppo corto");
    if (mapped) d->mapHeader();
    d->readFileHeader();
    d->loadTags();
    return std::unique_ptr<CdxFile>(new CdxFile(std::move(d)));
}

// Only local mapped files use kept pages, matching the conditions under which keepPages stores
// them.
void CdxFile::takeKeptPages() {
    if (!d_->net && d_->map && !foreignEngineForTests()) adoptKeptPages(*d_);
}

// Kept pages would still match this inode, but the contents are about to be replaced, so all of
// them are dropped first.
std::unique_ptr<CdxFile> CdxFile::create(int fd, std::string path, bool mapped) {
    dropKeptPages();   // the file is written anew in place
    uint8_t buf[kHeaderLen + kPage];
    // The tag directory: its root is the first page after the header, its keys are tag names of
    // kCdxMaxTagName bytes, and that page is an empty leaf that is also the root.
    writeHeader(buf, kHeaderLen, kCdxMaxTagName, 0xE0, false, "", "");
    static const uint8_t none[1] = {0};
    encodeLeaf(none, nullptr, 0, kCdxMaxTagName, ' ', kAttrRoot | kAttrLeaf, kNone, kNone, buf + kHeaderLen);
    // Written over the old contents first, then cut: the header page never disappears under
    // another process's mapping of it.
    Impl tmp;
    // tmp lends its writeAt to the caller's descriptor for this one write and then stops referring
    // to it.
    tmp.fd = fd;
    tmp.path = path;
    tmp.writeAt(0, buf, sizeof buf);
    tmp.fd = -1;
    noteWrite();
    if (ftruncate(fd, sizeof buf) != 0)
        throw CdxError("Errore di scrittura del file indice " + path + ": " + osErrorText(errno));
    return open(fd, std::move(path), mapped);
}

// The same empty file as create writes, built in memory with no descriptor; image() returns its
// bytes.
std::unique_ptr<CdxFile> CdxFile::createImage(std::string path) {
    auto d = std::make_unique<Impl>();
    d->path = std::move(path);
    d->image = std::make_unique<std::vector<uint8_t>>(kHeaderLen + kPage);
    uint8_t* buf = d->image->data();
    writeHeader(buf, kHeaderLen, kCdxMaxTagName, 0xE0, false, "", "");
    static const uint8_t none[1] = {0};
    encodeLeaf(none, nullptr, 0, kCdxMaxTagName, ' ', kAttrRoot | kAttrLeaf, kNone, kNone, buf + kHeaderLen);
    d->refreshSize();
    d->readFileHeader();
    d->loadTags();
    return std::unique_ptr<CdxFile>(new CdxFile(std::move(d)));
}

// A file-backed index has no image and returns an empty vector.
const std::vector<uint8_t>& CdxFile::image() const {
    static const std::vector<uint8_t> none;
    return d_->image ? *d_->image : none;
}

const std::string& CdxFile::path() const { return d_->path; }

int CdxFile::tagCount() const { return static_cast<int>(d_->tags.size()); }

const CdxTagInfo& CdxFile::tag(int i) const { return d_->tagAt(i).info; }

// Names are stored upper-case, so the lookup ignores case; -1 when absent.
int CdxFile::findTag(std::string_view name) const {
    const std::string u = upper(name);
    for (size_t i = 0; i < d_->tags.size(); ++i)
        if (d_->tags[i].info.name == u) return static_cast<int>(i);
    return -1;
}

// The padding byte changes how pages decode, so every decoded page and count is thrown away, and
// gen moves so cursors look again.
void CdxFile::setKeyType(int tag, CdxKeyType type) {
    auto& t = d_->tagAt(tag);
    if (t.info.keyType == type) return;
    t.info.keyType = type;
    t.pad = type == CdxKeyType::Character ? ' ' : 0;
    d_->cache.clear();
    d_->counts.clear();
    ++d_->gen;
}

// Steps run in order: validate, drop any tag of the same name, sort and check the keys, build the
// tag at the end of the file, enter it in the directory, flush and reload. Any failure in the
// build or after it discards the unwritten changes.
int CdxFile::addTag(const CdxTagDef& def, CdxKeyList keys) {
    d_->sync(false);
    if (!validTagName(def.name)) throw CdxError("Nome di tag non valido: \"" + def.name + "\"");
    if (def.keyLen < 1 || def.keyLen > kCdxMaxKeyLen)
        throw CdxError("Lunghezza della chiave non valida (" + std::to_string(def.keyLen) + ") per il tag " +
                       def.name);
    if (keys.keyLen() != def.keyLen)
        throw CdxError("Le chiavi del tag " + def.name + " non hanno la lunghezza della chiave");
    // The two extra bytes are the expressions' terminating zeros; 512 is the size of the
    // expression pool in the header.
    if (def.keyExpr.size() + def.forExpr.size() + 2 > 512)
        throw CdxError("Espressioni troppo lunghe per il tag " + def.name);
    if (def.keyExpr.find('\0') != std::string::npos || def.forExpr.find('\0') != std::string::npos)
        throw CdxError("Espressione non valida per il tag " + def.name);
    const std::string name = upper(def.name);
    if (findTag(name) >= 0) removeTag(name);
    keys.sort();
    // After sorting, equal keys are adjacent, and only the first of each run is kept, so "A"/1,
    // "A"/5, "B"/2 becomes "A"/1, "B"/2.
    if (def.unique && keys.size() > 1) {
        CdxKeyList u(keys.keyLen(), keys.keyType());
        u.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i)
            if (i == 0 || keys.key(i) != keys.key(i - 1)) u.add(keys.key(i), keys.recno(i));
        keys = std::move(u);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys.recno(i) == 0) throw CdxError("Numero di record nullo nelle chiavi del tag " + def.name);
        if (keys.recno(i) >= kMaxRecno) throw CdxError("Numero di record troppo grande per l'indice " + d_->path);
    }
    const uint8_t pad = def.keyType == CdxKeyType::Character ? ' ' : 0;
    try {
        const uint32_t hdr = d_->buildTag(def, keys, pad);
        const std::string dkey = padKey(name, d_->dir.info.keyLen, CdxKeyType::Character);
        d_->insertEntry(d_->dir, reinterpret_cast<const uint8_t*>(dkey.data()), hdr);
        d_->flush();
        d_->reload();
    } catch (...) {
        d_->discardChanges();
        throw;
    }
    // The tag is looked up again because the reload rebuilds the tag list and positions may have
    // moved.
    const int idx = findTag(name);
    if (idx < 0) throw CdxError("Errore interno dell'indice " + d_->path + ": tag " + name + " non registrato");
    setKeyType(idx, def.keyType);
    return idx;
}

void CdxFile::removeTag(std::string_view name) {
    d_->sync(false);
    const int i = findTag(name);
    if (i < 0) return;
    // A copy, since reload replaces the tag list the reference would point into.
    const TagState t = d_->tags[static_cast<size_t>(i)];
    try {
        std::vector<uint32_t> pages;
        try {
            d_->collectPages(t, t.info.rootOffset, 0, pages);
        } catch (const CdxError&) {
            pages.clear();  // a damaged tree stays where it is; its pages are just left unused
        }
        const std::string dkey = padKey(t.info.name, d_->dir.info.keyLen, CdxKeyType::Character);
        if (!d_->removeEntry(d_->dir, reinterpret_cast<const uint8_t*>(dkey.data()), t.info.headerOffset))
            d_->damaged("tag " + t.info.name + " assente dall'elenco dei tag");
        // Sorted and deduplicated so that no page is released twice, even if the tree reaches one
        // page by two paths.
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        for (uint32_t p : pages) d_->release(p);
        // Both pages of the tag's header go as well, after the directory entry that pointed at
        // them is gone.
        d_->release(t.info.headerOffset + kPage);
        d_->release(t.info.headerOffset);
        d_->flush();
        d_->reload();
    } catch (...) {
        d_->discardChanges();
        throw;
    }
}

// The record number is checked before the batch test, so a deferred key is rejected just as a
// direct one would be.
bool CdxFile::insertKey(int tag, std::string_view key, uint32_t recno) {
    auto& t = d_->tagAt(tag);
    if (recno == 0) throw CdxError("Numero di record nullo per il tag " + t.info.name);
    if (recno >= kMaxRecno) throw CdxError("Numero di record troppo grande per l'indice " + d_->path);
    const std::string k = padKey(key, t.info.keyLen, t.info.keyType);
    if (d_->defers(t)) {
        // Inside a batch the key waits for the merge (a pair already there is left as it is).
        try {
            d_->deferKey(tag, reinterpret_cast<const uint8_t*>(k.data()), recno);
        } catch (...) {
            d_->discardChanges();
            throw;
        }
        // A deferred key always reports true; whether it was new is only learned at the merge,
        // which skips a pair already there.
        return true;
    }
    // Outside a batch each key is inserted and flushed on its own.
    d_->sync(false);
    try {
        const bool r = d_->insertEntry(t, reinterpret_cast<const uint8_t*>(k.data()), recno);
        d_->flush();
        return r;
    } catch (...) {
        d_->discardChanges();
        throw;
    }
}

bool CdxFile::removeKey(int tag, std::string_view key, uint32_t recno) {
    d_->sync(false);
    auto& t = d_->tagAt(tag);
    const std::string k = padKey(key, t.info.keyLen, t.info.keyType);
    try {
        const bool r = d_->removeEntry(t, reinterpret_cast<const uint8_t*>(k.data()), recno);
        d_->flush();
        return r;
    } catch (...) {
        d_->discardChanges();
        throw;
    }
}

// The keys of each tag are collected on a walk of its leaves first and removed afterwards, so the
// leaf chain is not changed while it is being followed.
size_t CdxFile::removeKeysPast(uint32_t count) {
    beginBatch();
    size_t removed = 0;
    try {
        for (int ti = 0; ti < tagCount(); ++ti) {
            auto& t = d_->tagAt(ti);
            std::vector<std::pair<std::vector<uint8_t>, uint32_t>> past;
            // There cannot be more leaves than pages in the file, so a walk longer than that means
            // the right links form a cycle.
            size_t guard = d_->fileSize / kPage + 1;
            for (uint32_t off = d_->leftmost(t).leaf; !isNone(off);) {
                if (guard-- == 0) d_->damaged("ciclo nei collegamenti fra le pagine del tag " + t.info.name);
                const Node& n = d_->node(t, off);
                if (!n.leaf) d_->damaged("la pagina " + hex(off) + " del tag " + t.info.name + " non e' una foglia");
                for (int i = 0; i < n.count(); ++i)
                    if (n.rec(i) > count) past.emplace_back(std::vector<uint8_t>(n.key(i), n.key(i) + n.keyLen), n.rec(i));
                off = n.right;
            }
            for (const auto& [key, recno] : past)
                if (d_->removeEntry(t, key.data(), recno)) ++removed;
        }
    } catch (...) {
        // On failure the depth taken by beginBatch is given back and the changes are discarded
        // without endBatch's merge and flush.
        --d_->batchDepth;
        d_->discardChanges();
        throw;
    }
    endBatch();
    return removed;
}

uint64_t CdxFile::keyCount(int tag) {
    d_->sync(false);
    const auto& t = d_->tagAt(tag);
    return d_->subtreeCount(t, t.info.rootOffset, 0);
}

// Returns the 1-based position in key order of every key whose record is marked; marked is indexed
// by record number and records beyond its end count as unmarked. With 3 keys in the first leaf,
// the first key of the second leaf is position 4.
std::vector<uint64_t> CdxFile::keyPositions(int tag, std::span<const uint8_t> marked) {
    d_->sync(false);
    const auto& t = d_->tagAt(tag);
    std::vector<uint64_t> out;
    uint64_t before = 0;
    size_t guard = d_->fileSize / kPage + 1;
    for (uint32_t off = d_->leftmost(t).leaf; !isNone(off);) {
        if (guard-- == 0) d_->damaged("ciclo nei collegamenti fra le pagine del tag " + t.info.name);
        const Node& n = d_->node(t, off);
        if (!n.leaf) d_->damaged("la pagina " + hex(off) + " del tag " + t.info.name + " non e' una foglia");
        for (int i = 0; i < n.count(); ++i) {
            const uint32_t r = n.rec(i);
            if (r < marked.size() && marked[r]) out.push_back(before + static_cast<uint64_t>(i) + 1);
        }
        before += static_cast<uint64_t>(n.count());
        off = n.right;
    }
    return out;
}

// Only the outermost begin syncs, settles and records batchBase, the first page boundary past the
// current end.
void CdxFile::beginBatch() {
    if (d_->batchDepth == 0) {
        d_->sync(false);
        try {
            d_->settle();   // the batch writes leaves ahead: an interrupted update goes in first
        } catch (...) {
            d_->discardChanges();
            throw;
        }
        d_->batchBase = (d_->fileSize + kPage - 1) / kPage * kPage;
        // The counter was just read under the index lock the batch holds to
        // its end (another engine of the tests reads it only under its own).
        d_->counterHeld = d_->net && !d_->owned && !foreignEngineForTests();
        // Likewise the pages read to its end: nobody else writes them meanwhile.
        if (d_->counterHeld) d_->reader.holdBlocks(true);
    }
    ++d_->batchDepth;
}

void CdxFile::endBatch() {
    if (d_->batchDepth == 0) return;
    // On every way out, including exceptions, the hold on the counter and on the blocks ends once
    // no batch is open any more.
    struct Ended {
        Impl& d;
        ~Ended() {
            if (d.batchDepth == 0) {
                d.counterHeld = false;
                d.reader.holdBlocks(false);
            }
        }
    } ended{*d_};
    // Only the outermost end merges the pending keys; nested ends just decrement the depth.
    if (d_->batchDepth == 1) {
        try {
            d_->mergePending();
        } catch (...) {
            --d_->batchDepth;
            d_->discardChanges();
            throw;
        }
    }
    // At the last end the key lists are freed, spare pages are cut off or put on the free list,
    // and everything is flushed.
    if (--d_->batchDepth == 0) {
        d_->dropPending();
        try {
            d_->releaseSpare();
        } catch (...) {
            d_->discardChanges();
            throw;
        }
        d_->flush();
    }
}

// Owning the file lets merges rewrite whole tags, lets relieve flush mid-batch, and lets keys wait
// until three quarters of the cache bound.
void CdxFile::setOwned(bool owned) { d_->owned = owned; }

void CdxFile::sync(bool force) { d_->sync(force); }

// Only a network file has a view; a mapped file always reports false.
bool CdxFile::inView() const { return d_->net && d_->reader.inView(); }

void CdxFile::enterView() {
    if (!d_->net) return;
    try {
        d_->reader.enterView(!ReadView::pages());   // by pages: under the lock the view holds
    } catch (const std::system_error& e) {
        // The reader's system error is passed on as a CdxError naming the index file.
        throw CdxError("Errore di lettura del file indice " + d_->path + ": " + e.what());
    }
}

// The counter as last seen by this handle, whereas fileCounter reads the file now.
uint32_t CdxFile::changeCounter() const { return d_->seenCounter; }
uint32_t CdxFile::fileCounter() const { return d_->readCounter(false); }

void CdxFile::checkRoots() {
    for (const TagState& t : d_->tags) d_->checkPtr(t.info.rootOffset);
}

// Pending batch keys are merged first so the checker sees the tree as it will be written.
CdxCheckResult CdxFile::check() {
    d_->mergePending();
    return d_->check();
}

// ---------------------------------------------------------------------------------------
// Checker

CdxCheckResult CdxFile::Impl::check() {
    CdxCheckResult res;
    try {
        // A failing sync ends the check at once with that single error.
        sync(true);
    } catch (const CdxError& e) {
        res.errors.push_back(e.what());
        return res;
    }
    cache.clear();  // read every page afresh
    counts.clear();
    ++gen;
    // Only whole pages are counted, so a trailing partial page is neither marked nor reported as
    // unused.
    const size_t pages = static_cast<size_t>(fileSize / kPage);
    std::vector<uint8_t> used(pages, 0);
    auto err = [&](const std::string& s) { res.errors.push_back(path + ": " + s); };
    auto warn = [&](const std::string& s) { res.warnings.push_back(path + ": " + s); };
    // Every page may be claimed once: a misaligned offset, one past the end or one claimed twice
    // is an error and stops that branch.
    auto mark = [&](uint32_t off, const std::string& what) {
        const size_t idx = off / kPage;
        if (off % kPage || idx >= pages) {
            err(what + ": pagina " + hex(off) + " fuori dal file");
            return false;
        }
        if (used[idx]) {
            err(what + ": pagina " + hex(off) + " usata due volte");
            return false;
        }
        used[idx] = 1;
        return true;
    };
    if (fileSize % kPage) warn("lunghezza del file non multipla di 512");
    // The file header takes the first two pages.
    mark(0, "intestazione");
    mark(kPage, "intestazione");

    // Visits the tree depth-first, left to right, so leaf entries arrive in key order. lastAt
    // keeps the previous node seen at each depth to check the left and right links between
    // neighbours.
    auto walkTree = [&](const TagState& t) -> uint64_t {
        const int kl = t.info.keyLen;
        const std::string who = t.directory ? std::string("elenco dei tag") : "tag " + t.info.name;
        std::vector<uint32_t> lastAt;
        int leafDepth = -1;
        bool havePrev = false;
        std::vector<uint8_t> prevKey(static_cast<size_t>(kl));
        uint32_t prevRec = 0;
        uint64_t count = 0;
        size_t oldLeaves = 0;
        uint32_t firstOld = 0;
        std::function<bool(uint32_t, int)> visit = [&](uint32_t off, int depth) -> bool {
            if (depth > kMaxDepth) {
                err(who + ": troppi livelli (ciclo?)");
                return false;
            }
            if (!mark(off, who)) return false;
            const Node* n;
            try {
                n = &node(t, off);
            } catch (const CdxError& e) {
                err(e.what());
                return false;
            }
            const bool isRoot = depth == 0;
            if (((n->attr & kAttrRoot) != 0) != isRoot)
                warn(who + ": indicatore di radice errato nella pagina " + hex(off));
            if (lastAt.size() <= static_cast<size_t>(depth)) lastAt.resize(static_cast<size_t>(depth) + 1, kNone);
            const uint32_t prevNode = lastAt[static_cast<size_t>(depth)];
            // The first node of a level must have no left link; each later one must point back at
            // its predecessor.
            if (prevNode == kNone ? !isNone(n->left) : n->left != prevNode)
                err(who + ": collegamento a sinistra errato nella pagina " + hex(off));
            if (prevNode != kNone && node(t, prevNode).right != off)
                err(who + ": collegamento a destra errato nella pagina " + hex(prevNode));
            lastAt[static_cast<size_t>(depth)] = off;
            if (n->leaf) {
                if (leafDepth < 0)
                    leafDepth = depth;
                else if (leafDepth != depth)
                    err(who + ": foglie a livelli diversi (pagina " + hex(off) + ")");
                for (int i = 0; i < n->count(); ++i) {
                    const uint8_t* k = n->key(i);
                    const uint32_t r = n->rec(i);
                    if (r == 0) err(who + ": numero di record nullo nella pagina " + hex(off));
                    if (havePrev) {
                        const int c = cmpEntry(k, r, prevKey.data(), prevRec, kl);
                        // Entries must rise strictly by key, then record number; in a unique tag
                        // equal key bytes are an error even with different records.
                        if (c <= 0)
                            err(who + ": chiavi fuori ordine nella pagina " + hex(off));
                        else if (t.info.unique && std::memcmp(k, prevKey.data(), kl) == 0)
                            err(who + ": chiave ripetuta in un tag univoco (pagina " + hex(off) + ")");
                    }
                    std::memcpy(prevKey.data(), k, kl);
                    prevRec = r;
                    havePrev = true;
                    ++count;
                }
                if (n->count() == 0 && !isRoot) warn(who + ": foglia vuota " + hex(off));
                uint8_t raw[kPage];
                readAt(off, raw, kPage);
                // The raw page is read again to test its encoding; only the first such leaf's
                // offset is kept, for the message.
                if (overreachingEntry(raw, kl) >= 0 && oldLeaves++ == 0) firstOld = off;
                return true;
            }
            if (n->count() == 0) {
                err(who + ": pagina interna vuota " + hex(off));
                return false;
            }
            const size_t cnt = static_cast<size_t>(n->count());
            // Children, separators and record numbers are copied first, since the loop reads other
            // pages through node() while visiting them.
            const std::vector<uint32_t> kids(n->kidData(), n->kidData() + cnt);
            const std::vector<uint8_t> seps(n->keyData(), n->keyData() + cnt * static_cast<size_t>(kl));
            const std::vector<uint32_t> srecs(n->recData(), n->recData() + cnt);
            for (size_t i = 0; i < kids.size(); ++i) {
                const uint64_t before = count;
                if (!visit(kids[i], depth + 1)) continue;
                // A child that added no keys leaves nothing to compare its separator with.
                if (count == before) continue;
                const uint8_t* sep = seps.data() + i * static_cast<size_t>(kl);
                // The separator is compared with the last entry found under that child: below it
                // is an error, above it only a warning.
                const int c = cmpEntry(sep, srecs[i], prevKey.data(), prevRec, kl);
                if (c < 0)
                    err(who + ": chiave separatrice minore delle chiavi della pagina " + hex(kids[i]));
                else if (c > 0)
                    warn(who + ": chiave separatrice non esatta per la pagina " + hex(kids[i]));
            }
            return true;
        };
        visit(t.info.rootOffset, 0);
        if (oldLeaves)
            err(who + ": " + std::to_string(oldLeaves) +
                " foglie con chiavi compresse in una forma che altri programmi non leggono (la prima a " +
                hex(firstOld) + "): ricostruire l'indice");
        // The last node reached at each depth must end its level with no right link.
        for (uint32_t last : lastAt) {
            if (last == kNone) continue;
            try {
                if (!isNone(node(t, last).right)) err(who + ": l'ultima pagina di un livello ha un seguito");
            } catch (const CdxError& e) {
                err(e.what());
            }
        }
        return count;
    };

    // The directory is walked for its pages and links; only the tags' key counts are returned.
    walkTree(dir);
    for (const TagState& t : tags) {
        mark(t.info.headerOffset, "tag " + t.info.name);
        mark(t.info.headerOffset + kPage, "tag " + t.info.name);
        res.keyCounts.push_back(walkTree(t));
    }
    // free list
    uint8_t h[8];
    readAt(0, h, sizeof h);
    // The free list starts at offset 4 of the file header; mark stops the walk at a page already
    // seen or outside the file, so a cyclic list ends.
    uint32_t f = rd32(h + 4);
    while (!isNone(f)) {
        if (!mark(f, "elenco delle pagine libere")) break;
        uint8_t b[4];
        readAt(f, b, 4);
        f = rd32(b);
    }
    size_t unused = 0;
    uint32_t firstUnused = 0;
    // Any page not claimed by a header, a tree or the free list is counted and reported as a
    // warning.
    for (size_t i = 0; i < pages; ++i)
        if (!used[i]) {
            if (!unused) firstUnused = static_cast<uint32_t>(i * kPage);
            ++unused;
        }
    if (unused)
        warn(std::to_string(unused) + " pagine non usate da alcun tag (la prima a " + hex(firstUnused) + ")");
    return res;
}

}  // namespace ctb::dbf
