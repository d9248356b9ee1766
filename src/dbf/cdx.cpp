// Compound index file: opening, page cache, searching, single-key updates.

#include "dbf/cdx.h"

#include "dbf/cdx_internal.h"
#include "dbf/dbffile.h"
#include "dbf/fileio.h"
#include "rt/date.h"
#include "rt/error.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <endian.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ctb::dbf {

using namespace cdx;

namespace {

std::string upperTrim(std::string_view s) {
    std::string r;
    for (char c : s) {
        if (c == '\0') break;
        r += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

std::string cString(const uint8_t* p, size_t max) {
    size_t n = 0;
    while (n < max && p[n]) ++n;
    return std::string(reinterpret_cast<const char*>(p), n);
}

constexpr uint64_t kReadAhead = 16 * kPage;

size_t initialCacheLimit() {
    if (const char* s = std::getenv("CTB_INDEX_CACHE_MB")) {
        const long mb = std::atol(s);
        if (mb > 0) return static_cast<size_t>(mb) << 20;
    }
    return size_t(64) << 20;
}


uint32_t charge(const Node& n) { return static_cast<uint32_t>(n.footprint()); }

}  // namespace

namespace cdx {
std::atomic<size_t> gCacheLimit{initialCacheLimit()};
std::atomic<size_t> gCached{0};
}  // namespace cdx
using cdx::gCacheLimit;
using cdx::gCached;

void setIndexCacheLimit(size_t bytes) { gCacheLimit = std::max<size_t>(bytes, size_t(1) << 20); }
size_t indexCacheLimit() { return gCacheLimit; }
size_t indexCacheUse() { return gCached; }

namespace cdx {

void recharge(Node& n) {
    if (n.charged == 0) return;
    const size_t c = charge(n);
    gCached += c;
    gCached -= n.charged;
    n.charged = c;
}

void chargeOther(ptrdiff_t bytes) { gCached += static_cast<size_t>(bytes); }

Node*& PageCache::slotOf(uint32_t off) {
    const uint32_t pg = off / kPage;
    const size_t c = pg >> kChunkBits;
    if (c >= chunks_.size()) chunks_.resize(c + 1);
    if (!chunks_[c]) chunks_[c] = std::make_unique<Node*[]>(size_t(1) << kChunkBits);  // zeroed
    return chunks_[c][pg & kChunkMask];
}

void PageCache::drop(Node*& s) {
    ++epoch_;
    gCached -= s->charged;
    NodeFree()(s);
    s = nullptr;
    --count_;
}

Node& PageCache::put(uint32_t off, NodePtr n) {
    Node*& s = slotOf(off);
    if (s) drop(s);
    n->charged = charge(*n);
    n->used = ++tick_;
    gCached += n->charged;
    s = n.release();
    ++count_;
    return *s;
}

void PageCache::exchange(uint32_t a, uint32_t b) {
    Node*& x = slotOf(a);
    Node*& y = slotOf(b);
    if (!x || !y) throw std::out_of_range("page not cached");
    std::swap(x, y);
    x->off = a;
    y->off = b;
    ++epoch_;  // child nodes remembered by offset go with them
}

void PageCache::erase(uint32_t off) {
    const uint32_t pg = off / kPage;
    const size_t c = pg >> kChunkBits;
    if (c >= chunks_.size() || !chunks_[c]) return;
    Node*& s = chunks_[c][pg & kChunkMask];
    if (s) drop(s);
}

void PageCache::clear() {
    for (auto& chunk : chunks_)
        if (chunk)
            for (size_t i = 0; i < (size_t(1) << kChunkBits); ++i)
                if (chunk[i]) drop(chunk[i]);
    chunks_.clear();
    count_ = 0;
    trimmedAt_ = 0;
}

bool PageCache::over() const { return gCached > gCacheLimit; }

void PageCache::trimNow(const std::unordered_set<uint32_t>& keep) {
    // The leaves looked up longest ago go until the process holds three quarters of its
    // bound. After a trim that left it over the bound (pages being changed stay), the next
    // one waits until an eighth of the bound more is taken: no scan at every operation.
    // The pages kept of closed files go first.
    CdxFile::dropKeptPages();
    if (!wantsTrim()) return;
    const size_t limit = gCacheLimit;
    std::vector<std::pair<uint64_t, Node**>> old;
    for (auto& chunk : chunks_) {
        if (!chunk) continue;
        for (size_t i = 0; i < (size_t(1) << kChunkBits); ++i) {
            Node*& s = chunk[i];
            if (s && s->leaf && !s->isDirty && !keep.count(s->off)) old.emplace_back(s->used, &s);
        }
    }
    std::sort(old.begin(), old.end());
    const size_t goal = limit / 4 * 3;
    for (auto& [used, s] : old) {
        if (gCached <= goal) break;
        drop(*s);
    }
    trimmedAt_ = gCached;
}

}  // namespace cdx

// ---------------------------------------------------------------------------------------
// Key encodings and key lists

std::string encodeNumberKey(double v) {
    if (v == 0) v = 0;  // -0 sorts as 0
    uint64_t bits = std::bit_cast<uint64_t>(v);
    if (bits & 0x8000000000000000ull)
        bits = ~bits;
    else
        bits |= 0x8000000000000000ull;
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(bits >> (56 - 8 * i));
    return out;
}

double decodeNumberKey(std::string_view key) {
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i)
        bits = bits << 8 | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
    if (bits & 0x8000000000000000ull)
        bits &= ~0x8000000000000000ull;
    else
        bits = ~bits;
    return std::bit_cast<double>(bits);
}

std::string encodeJulianKey(int32_t julian) { return encodeNumberKey(static_cast<double>(julian)); }

std::string encodeDateKey(const ctb::Date& d) { return encodeJulianKey(d.empty() ? 0 : d.julian()); }

std::string encodeLogicalKey(bool v) { return v ? "T" : "F"; }

std::string encodeIntegerKey(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v) ^ 0x80000000u;
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(u >> (24 - 8 * i));
    return out;
}

int32_t decodeIntegerKey(std::string_view key) {
    uint32_t u = 0;
    for (size_t i = 0; i < 4; ++i) u = u << 8 | (i < key.size() ? static_cast<uint8_t>(key[i]) : 0);
    return static_cast<int32_t>(u ^ 0x80000000u);
}

std::string padKey(std::string_view key, int keyLen, CdxKeyType type) {
    std::string out(key.substr(0, static_cast<size_t>(keyLen)));
    out.resize(static_cast<size_t>(keyLen), type == CdxKeyType::Character ? ' ' : '\0');
    return out;
}

CdxKeyList::CdxKeyList(int keyLen, CdxKeyType type) : keyLen_(keyLen), type_(type) {
    if (keyLen < 1 || keyLen > kCdxMaxKeyLen)
        throw CdxError("Lunghezza della chiave di indice non valida: " + std::to_string(keyLen));
}

void CdxKeyList::reserve(size_t n) {
    keys_.reserve(n * static_cast<size_t>(keyLen_));
    recnos_.reserve(n);
}

void CdxKeyList::add(std::string_view key, uint32_t recno) {
    const size_t n = std::min(key.size(), static_cast<size_t>(keyLen_));
    keys_.insert(keys_.end(), key.data(), key.data() + n);
    keys_.resize(keys_.size() + (static_cast<size_t>(keyLen_) - n),
                 type_ == CdxKeyType::Character ? ' ' : '\0');
    recnos_.push_back(recno);
}

bool CdxKeyList::isSorted() const {
    for (size_t i = 1; i < size(); ++i) {
        const int c = std::memcmp(keys_.data() + (i - 1) * keyLen_, keys_.data() + i * keyLen_,
                                  static_cast<size_t>(keyLen_));
        if (c > 0 || (c == 0 && recnos_[i - 1] > recnos_[i])) return false;
    }
    return true;
}

void CdxKeyList::sort() {
    if (isSorted()) return;
    const size_t n = size();
    const size_t kl = static_cast<size_t>(keyLen_);
    const char* base = keys_.data();
    // Bytes that every key shares are skipped; the next 8 bytes, as a big-endian number,
    // decide most comparisons without touching the keys again.
    size_t common = kl;
    for (size_t i = 1; i < n && common; ++i) {
        size_t c = 0;
        while (c < common && base[i * kl + c] == base[c]) ++c;
        common = c;
    }
    struct Item {
        uint64_t prefix;
        uint32_t index;
    };
    std::vector<Item> items(n);
    for (size_t i = 0; i < n; ++i) {
        uint64_t p = 0;
        const auto* k = reinterpret_cast<const uint8_t*>(base + i * kl);
        for (size_t b = common; b < common + 8; ++b) p = p << 8 | (b < kl ? k[b] : 0);
        items[i] = {p, static_cast<uint32_t>(i)};
    }
    const size_t from = common + 8;
    const size_t rest = kl > from ? kl - from : 0;
    std::sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (rest) {
            const int c = std::memcmp(base + a.index * kl + from, base + b.index * kl + from, rest);
            if (c != 0) return c < 0;
        }
        return recnos_[a.index] < recnos_[b.index];
    });
    std::vector<char> keys(keys_.size());
    std::vector<uint32_t> recs(n);
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(keys.data() + i * kl, base + items[i].index * kl, kl);
        recs[i] = recnos_[items[i].index];
    }
    keys_.swap(keys);
    recnos_.swap(recs);
}

// ---------------------------------------------------------------------------------------
// File access

CdxFile::Impl::~Impl() {
    dropPending();
    if (map) munmap(map, mapLen);
    journalReader.reset();
    if (journalFd >= 0) ::close(journalFd);
}

void CdxFile::Impl::damaged(const std::string& what) const {
    throw CdxError("Indice danneggiato: " + path + ": " + what, CdxError::Damage{});
}

void CdxFile::Impl::ioError(const char* op) const {
    throw CdxError(std::string("Errore di ") + op + " del file indice " + path + ": " +
                   osErrorText(errno));
}

ssize_t CdxFile::Impl::readSome(void* buf, size_t len, uint64_t off) const {
    if (image) {
        if (off >= image->size()) return 0;
        const size_t n = std::min<uint64_t>(len, image->size() - off);
        std::memcpy(buf, image->data() + off, n);
        return static_cast<ssize_t>(n);
    }
    if (net) return reader.read(buf, len, static_cast<off_t>(off));
    for (;;) {
        const ssize_t n = pread(fd, buf, len, static_cast<off_t>(off));
        if (n >= 0 || errno != EINTR) return n;
    }
}

void CdxFile::Impl::readAt(uint64_t off, void* buf, size_t len) const {
    size_t done = 0;
    while (done < len) {
        const ssize_t n = readSome(static_cast<char*>(buf) + done, len - done, off + done);
        if (n < 0) ioError("lettura");
        if (n == 0) {
            // pages of an interrupted update not written yet: the journal holds them
            if (replay && off + len <= replay->end) {
                std::memset(static_cast<char*>(buf) + done, 0, len - done);
                break;
            }
            damaged("lettura oltre la fine del file a " + hex(off + done));
        }
        done += static_cast<size_t>(n);
    }
    patch(off, static_cast<uint8_t*>(buf), len);
}

void CdxFile::Impl::writeAt(uint64_t off, const void* buf, size_t len) const {
    if (image) {
        if (off + len > image->size()) image->resize(off + len);
        std::memcpy(image->data() + off, buf, len);
        return;
    }
    // Through the one positioned-write routine of the engine (and its test hook).
    try {
        writeAll(fd, buf, len, static_cast<off_t>(off), path, "sul file indice");
    } catch (const DbfError& e) {
        throw CdxError(e.what());
    }
}

void CdxFile::Impl::refreshSize() {
    if (image) {
        fileSize = image->size();
        return;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) ioError("lettura");
    fileSize = std::max<uint64_t>(static_cast<uint64_t>(st.st_size), replay ? replay->end : 0);
}

void CdxFile::Impl::checkPtr(uint32_t off) {
    if (off % kPage != 0 || off < static_cast<uint32_t>(kHeaderLen))
        damaged("puntatore di pagina non valido " + hex(off));
    if (off + static_cast<uint64_t>(kPage) > fileSize) {
        refreshSize();
        if (off + static_cast<uint64_t>(kPage) > fileSize)
            damaged("la pagina " + hex(off) + " e' fuori dal file");
    }
}

uint32_t CdxFile::Impl::readCounter(bool force) const {
    if (map && !force) {
        const volatile uint8_t* p = static_cast<const volatile uint8_t*>(map) + 8;
        return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
    }
    // As the file holds it, never through the journal of an interrupted update: its header
    // carries the counter of the mark, and the next writer's moves the file's on. Read through
    // the journal, the counter would stay the mark's for good: the pages of before would be
    // kept, and written over the newer ones as the journal's when this process writes next.
    uint8_t b[4];
    for (size_t done = 0; done < sizeof b;) {
        const ssize_t n = readSome(b + done, sizeof b - done, 8 + done);
        if (n < 0) ioError("lettura");
        if (n == 0) damaged("file troppo corto");
        done += static_cast<size_t>(n);
    }
    return rd32be(b);
}

void CdxFile::Impl::mapHeader() {
    if (map) munmap(map, mapLen);
    map = nullptr;
    mapLen = static_cast<size_t>(kPage);
    void* m = mmap(nullptr, mapLen, PROT_READ, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) map = m;  // without a mapping the counter is read with pread
}

void CdxFile::Impl::sync(bool force) {
    if (pendingFill) {
        try {
            mergePending();
        } catch (...) {
            discardChanges();
            throw;
        }
    }
    if (batchDepth > 0) {
        relieve();
        return;  // the caller holds the index lock until the batch ends
    }
    cache.trim(dirty);
    // Another engine (played in the tests) looks at the counter only when it
    // has taken its index lock, and trusts its cached pages otherwise.
    if (!force && foreignEngineForTests()) return;
    if (net) reader.refresh();   // the client's cache of the file dropped: the lock is had
    const uint32_t c = readCounter(force);
    // That engine also keeps each tag's root from its open (and its own updates) on.
    if (c != seenCounter) reload(foreignEngineForTests());
}

void CdxFile::Impl::reload(bool keepRoots) {
    counterHeld = false;   // read again from the file from now on
    reader.holdBlocks(false);   // its pages likewise, as the locks say
    const uint32_t dirRoot = dir.info.rootOffset;
    std::vector<TagState> old = std::move(tags);
    replay.reset();
    cache.clear();
    counts.clear();
    dirty.clear();
    readAhead.clear();
    ++gen;
    try {
        refreshSize();
        readFileHeader();
        if (keepRoots) dir.info.rootOffset = dirRoot;
        loadTags();
    } catch (...) {
        tags = std::move(old);
        throw;
    }
    // The key types the engine told stay; when the tags are the same ones, the entries are
    // updated in place so that references to their descriptions stay valid.
    bool same = old.size() == tags.size();
    for (size_t i = 0; same && i < tags.size(); ++i)
        same = old[i].info.name == tags[i].info.name && old[i].info.headerOffset == tags[i].info.headerOffset;
    for (auto& t : tags)
        for (const auto& o : old)
            if (t.info.name == o.info.name) {
                t.info.keyType = o.info.keyType;
                t.pad = o.pad;
                if (keepRoots && t.info.headerOffset == o.info.headerOffset) t.info.rootOffset = o.info.rootOffset;
            }
    if (same) {
        for (size_t i = 0; i < tags.size(); ++i) old[i] = std::move(tags[i]);
        tags = std::move(old);
    }
}

void CdxFile::Impl::readFileHeader() {
    if (fileSize < static_cast<uint64_t>(kHeaderLen)) damaged("file troppo corto");
    uint8_t h[kPage];
    replay.reset();
    readAt(0, h, sizeof h);
    // An update interrupted between its writes: read through its journal.
    if (std::memcmp(h + kMarkAt, kMark, sizeof kMark) == 0) {
        loadReplay(h);
        fileSize = std::max(fileSize, replay->end);
        patch(0, h, sizeof h);
    }
    seenCounter = rd32be(h + 8);
    fileRoot = rd32(h);
    fileFree = rd32(h + 4);
    std::memcpy(headTail.data(), h + 12, 4);
    dir = TagState{};
    dir.directory = true;
    dir.pad = ' ';
    dir.info.name = "(tag directory)";
    dir.info.rootOffset = rd32(h);
    dir.info.keyLen = rd16(h + 12);
    dir.info.headerOffset = 0;
    if (dir.info.keyLen < 1 || dir.info.keyLen > kCdxMaxKeyLen)
        damaged("lunghezza chiave dell'elenco dei tag non valida (" +
                std::to_string(dir.info.keyLen) + ")");
    if (!(h[14] & 0x40) || !(h[14] & 0x20))
        damaged("non e' un indice composto compatto (opzioni " + hex(h[14]) + ")");
    // The free list is followed only as pages are taken from it (alloc), so
    // that a long one costs nothing at an open or a reload; a head outside
    // the file leaves it unused.
    freeHead = rd32(h + 4);
    if (isNone(freeHead) || freeHead % kPage || freeHead < static_cast<uint32_t>(kHeaderLen) ||
        freeHead + uint64_t(kPage) > fileSize)
        freeHead = 0;
}

void CdxFile::Impl::loadTags() {
    tags.clear();
    std::vector<std::pair<std::string, uint32_t>> entries;
    Pos pos = leftmost(dir);
    uint32_t leaf = pos.leaf;
    int idx = pos.idx;
    while (leaf != kNone) {
        const Node& n = node(dir, leaf);
        entries.emplace_back(upperTrim({reinterpret_cast<const char*>(n.key(idx)),
                                        static_cast<size_t>(dir.info.keyLen)}),
                             n.rec(idx));
        if (!stepRight(dir, leaf, idx)) break;
    }
    if (net && entries.size() > 1) {
        // On a share the tags' headers are fetched together, not one round
        // trip each.
        std::vector<std::pair<uint64_t, uint32_t>> heads;
        for (const auto& e : entries)
            if (e.second + uint64_t(kHeaderLen) <= fileSize) heads.emplace_back(e.second, uint32_t(kHeaderLen));
        (void)reader.prefetch(heads);
    }
    for (const auto& [name, hoff] : entries) {
        if (hoff % kPage || hoff < static_cast<uint32_t>(kPage) || hoff + uint64_t(kHeaderLen) > fileSize)
            damaged("l'intestazione del tag " + name + " (" + hex(hoff) + ") e' fuori dal file");
        uint8_t h[kHeaderLen];
        readAt(hoff, h, sizeof h);
        TagState t;
        t.info.name = name;
        t.info.headerOffset = hoff;
        t.info.rootOffset = rd32(h);
        t.info.keyLen = rd16(h + 12);
        if (t.info.keyLen < 1 || t.info.keyLen > kCdxMaxKeyLen)
            damaged("lunghezza chiave del tag " + name + " non valida (" +
                    std::to_string(t.info.keyLen) + ")");
        const uint8_t opt = h[14];
        t.info.unique = (opt & 0x01) || (opt & 0x04);
        t.info.candidate = (opt & 0x04) != 0;
        t.info.descending = rd16(h + 502) != 0;
        const unsigned keyStart = rd16(h + 508);
        const unsigned keyLenExpr = rd16(h + 510);
        const unsigned forLenExpr = rd16(h + 506);
        if (keyStart < 512) t.info.keyExpr = cString(h + 512 + keyStart, std::min(512u - keyStart, keyLenExpr));
        const unsigned forStart = keyStart + keyLenExpr;
        if (forLenExpr > 1 && forStart < 512)
            t.info.forExpr = cString(h + 512 + forStart, std::min(512u - forStart, forLenExpr));
        t.pad = ' ';
        tags.push_back(std::move(t));
    }
    std::stable_sort(tags.begin(), tags.end(), [](const TagState& a, const TagState& b) {
        return a.info.headerOffset < b.info.headerOffset;
    });
}

void CdxFile::Impl::noTag(int i) const {
    throw CdxError("Tag " + std::to_string(i + 1) + " inesistente nell'indice " + path);
}

// ---------------------------------------------------------------------------------------
// Nodes

namespace {

// The few bytes of a key's parts copied without a call into the C library
// (three for each key decoded, most of them under 16 bytes): whole words,
// the last one overlapping the one before.
inline void copyShort(uint8_t* d, const uint8_t* s, int n) {
    if (n >= 8) {
        int i = 0;
        for (; i + 8 < n; i += 8) std::memcpy(d + i, s + i, 8);
        std::memcpy(d + n - 8, s + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(d, s, 2);
        std::memcpy(d + n - 2, s + n - 2, 2);
    } else if (n == 1) {
        d[0] = s[0];
    }
}

inline void fillShort(uint8_t* d, uint8_t c, int n) {
    const uint64_t w = 0x0101010101010101ull * c;
    if (n >= 8) {
        int i = 0;
        for (; i + 8 < n; i += 8) std::memcpy(d + i, &w, 8);
        std::memcpy(d + n - 8, &w, 8);
    } else if (n >= 4) {
        std::memcpy(d, &w, 4);
        std::memcpy(d + n - 4, &w, 4);
    } else if (n >= 2) {
        std::memcpy(d, &w, 2);
        std::memcpy(d + n - 2, &w, 2);
    } else if (n == 1) {
        d[0] = c;
    }
}

}  // namespace

NodePtr CdxFile::Impl::decode(const TagState& t, uint32_t off, const uint8_t* p) {
    const int kl = t.info.keyLen;
    const uint16_t attr = rd16(p);
    if (attr & ~0x7u) damaged("attributo di pagina non valido a " + hex(off) + " (" + hex(attr) + ")");
    const bool leaf = (attr & kAttrLeaf) != 0;
    const int count = rd16(p + 2);
    const uint32_t left = rd32(p + 4), right = rd32(p + 8);
    if (left == off || right == off) damaged("la pagina " + hex(off) + " punta a se stessa");
    if (!leaf && count * (kl + 8) > kIntRoom)
        damaged("troppe chiavi (" + std::to_string(count) + ") nella pagina " + hex(off));
    const int bytes = p[23], rbits = p[20], dbits = p[21], tbits = p[22];
    if (leaf) {
        if (bytes < 1 || bytes > 8 || rbits + dbits + tbits > bytes * 8 || rbits > 32 || dbits > 16 || tbits > 16)
            damaged("parametri di compressione non validi nella pagina " + hex(off));
        if (kLeafHead + count * bytes > kPage)
            damaged("troppe chiavi (" + std::to_string(count) + ") nella pagina " + hex(off));
    }
    NodePtr n = Node::make(kl, t.pad, leaf, count);
    n->off = off;
    n->attr = attr;
    n->left = left;
    n->right = right;
    n->setCount(count);
    if (!leaf) {
        const uint8_t* e = p + kIntHead;
        for (int i = 0; i < count; ++i) {
            std::memcpy(n->key(i), e, kl);
            n->setRec(i, rd32be(e + kl));
            n->setKid(i, rd32be(e + kl + 4));
            if (n->kid(i) == off) damaged("la pagina " + hex(off) + " punta a se stessa");
            e += kl + 8;
        }
        return n;
    }
    const int entryEnd = kLeafHead + count * bytes;
    const uint64_t rmask = rbits >= 32 ? 0xFFFFFFFFull : (1ull << rbits) - 1;
    const uint64_t dmask = (1ull << dbits) - 1, tmask = (1ull << tbits) - 1;
    int keyPos = kPage;
    const uint8_t* prev = nullptr;
    for (int i = 0; i < count; ++i) {
        uint64_t v = 0;
        const uint8_t* e = p + kLeafHead + i * bytes;
        if (kLeafHead + i * bytes + 8 <= kPage) {   // one load, the entry's bytes kept (little-endian)
            std::memcpy(&v, e, 8);
            v = le64toh(v);
            if (bytes < 8) v &= (1ull << (bytes * 8)) - 1;
        } else {
            for (int b = bytes - 1; b >= 0; --b) v = v << 8 | e[b];
        }
        const uint32_t rec = static_cast<uint32_t>(v & rmask);
        int dup = static_cast<int>((v >> rbits) & dmask);
        const int trail = static_cast<int>((v >> (rbits + dbits)) & tmask);
        if (trail > kl || (dup > 0 && !prev))
            damaged("chiave compressa non valida nella pagina " + hex(off));
        if (dup > kl - trail) dup = kl - trail;
        const int len = kl - dup - trail;
        keyPos -= len;
        if (keyPos < entryEnd) damaged("chiavi oltre lo spazio della pagina " + hex(off));
        uint8_t* k = n->key(i);
        copyShort(k, prev, dup);
        copyShort(k + dup, p + keyPos, len);
        fillShort(k + dup + len, t.pad, trail);
        n->setRec(i, rec);
        prev = k;
    }
    return n;
}

void CdxFile::Impl::twoTags(uint32_t off) const { damaged("la pagina " + hex(off) + " appartiene a due tag"); }

Node& CdxFile::Impl::nodeMiss(const TagState& t, uint32_t off) {
    checkPtr(off);
    if (replay) {
        if (auto it = replay->pages.find(off); it != replay->pages.end()) {
            lastMiss = off;
            return cache.put(off, decode(t, off, it->second.data()));
        }
    }
    // Pages are read a few at a time where they are read in file order (a tag's leaves
    // built in one go lie one after another), one at a time otherwise.
    if (off < readAheadOff || off + uint64_t(kPage) > readAheadOff + readAhead.size()) {
        const bool inOrder = off == lastMiss + kPage;
        const uint64_t want = inOrder ? kReadAhead : kPage;
        const uint64_t len = std::min<uint64_t>(want, (fileSize - off) / kPage * kPage);
        readAhead.resize(static_cast<size_t>(len));
        readAheadOff = off;
        // pages allocated by an update in progress lie past the end of the file: read what is there
        size_t got = 0;
        while (got < readAhead.size()) {
            const ssize_t r = readSome(readAhead.data() + got, readAhead.size() - got, off + got);
            if (r < 0) {
                readAhead.clear();
                ioError("lettura");
            }
            if (r == 0) break;
            got += static_cast<size_t>(r);
        }
        readAhead.resize(got / kPage * kPage);
        if (readAhead.empty()) damaged("lettura oltre la fine del file a " + hex(off));
    }
    lastMiss = off;
    return cache.put(off, decode(t, off, readAhead.data() + (off - readAheadOff)));
}

uint32_t CdxFile::Impl::alloc() {
    while (freeHead) {
        const uint32_t off = freeHead;
        uint32_t next = 0;
        auto rw = rawWrites.find(off);
        if (rw != rawWrites.end()) {
            next = rd32(rw->second.data());
            rawWrites.erase(rw);
        } else if (off % kPage == 0 && off >= static_cast<uint32_t>(kHeaderLen) && off + uint64_t(kPage) <= fileSize &&
                   cache.find(off, false) == nullptr) {
            // A free page holds its successor and zeros: anything else (a
            // list that loops back into pages in use, a damaged link) stops
            // the list's use, and the file grows instead.
            std::array<uint8_t, kPage> b;
            readAt(off, b.data(), kPage);
            if (std::any_of(b.begin() + 4, b.end(), [](uint8_t x) { return x != 0; })) {
                freeHead = 0;
                headerDirty = true;
                break;
            }
            next = rd32(b.data());
            if (!isNone(next) && (next % kPage || next < static_cast<uint32_t>(kHeaderLen) ||
                                  next + uint64_t(kPage) > fileSize))
                next = kNone;
        } else {
            freeHead = 0;  // unusable list: grow the file instead
            headerDirty = true;
            break;
        }
        freeHead = isNone(next) || next == off ? 0 : next;
        headerDirty = true;
        cache.erase(off);
        return off;
    }
    const uint64_t end = (fileSize + kPage - 1) / kPage * kPage;
    if (end + kPage >= kMaxRecno) throw CdxError("Il file indice " + path + " ha raggiunto la dimensione massima");
    const auto off = static_cast<uint32_t>(end);
    fileSize = off + static_cast<uint64_t>(kPage);
    return off;
}

void CdxFile::Impl::release(uint32_t off) {
    cache.erase(off);
    dirty.erase(off);
    freedNow.push_back(off);
    headerDirty = true;
}

void CdxFile::Impl::chainFreed() {
    for (uint32_t off : freedNow) {
        std::array<uint8_t, kPage> page{};
        wr32(page.data(), freeHead);
        rawWrites[off] = page;
        freeHead = off;
    }
    freedNow.clear();
}

uint32_t CdxFile::Impl::nextCounter() {
    // Past both what this process saw and what the file holds: a value another engine saw
    // last is never written again for other pages.
    seenCounter = (counterHeld ? seenCounter : std::max(seenCounter, readCounter(false))) + 1;
    return seenCounter;
}

Node& CdxFile::Impl::newNode(const TagState& t, bool leaf, int room) {
    const uint32_t off = alloc();
    NodePtr n = Node::make(t.info.keyLen, t.pad, leaf, room);
    n->off = off;
    dirty.insert(off);
    n->isDirty = true;
    return cache.put(off, std::move(n));
}

bool CdxFile::Impl::fits(const TagState&, Node& n) const {
    if (!n.leaf) return n.count() * (n.keyLen + 8) <= kIntRoom;
    return n.leafBytes(leafParams(n.keyLen, n.largestRecno())) <= kLeafRoom;
}

void CdxFile::Impl::exchangePages(uint32_t a, uint32_t b) {
    cache.exchange(a, b);
    for (const uint32_t off : {a, b}) {
        Node& n = cache.at(off);
        n.isDirty = true;
        dirty.insert(off);
        counts.erase(off);
    }
    if (hintNode == a)
        hintNode = b;
    else if (hintNode == b)
        hintNode = a;
}

void CdxFile::Impl::encodePage(const Node& n, uint8_t* out) const {
    if (n.leaf) {
        if (!encodeLeaf(n.keyData(), n.recData(), n.count(), n.keyLen, n.pad, n.attr, n.left, n.right, out))
            throw CdxError("Errore interno dell'indice " + path + ": pagina " + hex(n.off) + " troppo piena");
    } else {
        encodeInterior(n.keyData(), n.recData(), n.kidData(), n.count(), n.keyLen, n.attr, n.left, n.right,
                       out);
    }
}

// Contiguous pages in one write each.
void CdxFile::Impl::writePages(std::map<uint32_t, std::array<uint8_t, kPage>>& pages) {
    auto it = pages.begin();
    std::vector<uint8_t> run;
    while (it != pages.end()) {
        const uint32_t start = it->first;
        run.clear();
        uint32_t expect = start;
        while (it != pages.end() && it->first == expect) {
            run.insert(run.end(), it->second.begin(), it->second.end());
            expect += kPage;
            ++it;
        }
        writeAt(start, run.data(), run.size());
    }
}

// On a share every write is a round trip to the server. The pages an update changes often
// lie a few pages apart (the leaves of small tags, each after its tag's header): two runs
// with only pages between them that were read under the index lock go in one write, with
// those pages' bytes as read (under the lock nobody else writes the file, and the update's
// journal holds every changed page, so a write cut short leaves nothing the journal does not
// mend). A page between not read under the lock ends the write there.
void CdxFile::Impl::writeJoined(const std::map<uint32_t, std::array<uint8_t, kPage>>& pages, bool fetched) {
    std::array<uint8_t, kPage> kept;
    const auto known = [&](uint32_t off) -> const uint8_t* {
        return reader.kept(kept.data(), kPage, off_t(off)) ? kept.data() : nullptr;
    };
    std::vector<uint8_t> run;
    if (net && !fetched) fetchGaps(pages, kGapMax, kJoinMax);
    auto it = pages.begin();
    while (it != pages.end()) {
        const uint32_t start = it->first;
        run.clear();
        uint32_t expect = start;
        while (it != pages.end() && run.size() < kJoinMax) {
            if (it->first != expect) {
                if (!net || it->first < expect || it->first - expect > kGapMax) break;
                const size_t had = run.size();
                for (uint32_t g = expect; g < it->first; g += kPage) {
                    const uint8_t* b = known(g);
                    if (!b) break;
                    run.insert(run.end(), b, b + kPage);
                }
                if (run.size() - had != it->first - expect) {
                    run.resize(had);
                    break;
                }
                expect = it->first;
            }
            run.insert(run.end(), it->second.begin(), it->second.end());
            expect += kPage;
            ++it;
        }
        writeAt(start, run.data(), run.size());
    }
}

// The pages between the runs of an update that writeJoined could join, not read under the
// lock yet: read now in one piece (they are then kept) when that spares two writes or more.
// An update of one leaf in each of a table's tags changes pages a tag header apart, which
// this process seldom read since it took the lock (its cached nodes still held).
void CdxFile::Impl::fetchGaps(const std::map<uint32_t, std::array<uint8_t, kPage>>& pages, uint32_t gapMax,
                              size_t joinMax) {
    if (pages.size() < 3 || reader.inView()) return;
    std::array<uint8_t, kPage> kept;
    uint32_t from = 0, to = 0;
    int joins = 0;
    bool missing = false;
    for (auto it = pages.begin(), next = std::next(it); next != pages.end(); ++it, ++next) {
        const uint32_t end = it->first + kPage;
        if (next->first == end) continue;
        if (next->first < end || next->first - end > gapMax) continue;
        if (joins == 0) from = end;
        if (next->first - from > joinMax) break;
        to = next->first;
        ++joins;
        for (uint32_t g = end; g < next->first && !missing; g += kPage)
            missing = !reader.kept(kept.data(), kPage, off_t(g));
    }
    if (joins < 2 || !missing) return;
    std::vector<uint8_t> buf(to - from);
    // Under the index lock: the bytes as the server holds them; a short or failed read keeps
    // what it can and the writes stay apart where a page is not had.
    (void)reader.read(buf.data(), buf.size(), off_t(from));
}

// A batch that outgrows the page cache's bound writes the leaves it made past the end the
// file had when it began: nothing in the file points at them until the batch ends (other
// processes never read them), and written they can leave the cache. A process killed
// meanwhile leaves them as unused pages at the end of the file.
void CdxFile::Impl::spillNew() {
    // The leaves looked up longest ago go first, until what the trim can then drop brings the
    // process to three quarters of its bound.
    std::vector<std::pair<uint64_t, Node*>> cand;
    cache.forEach([&](Node& n) {
        if (n.isDirty && n.leaf && n.off >= batchBase) cand.emplace_back(n.used, &n);
    });
    if (cand.empty()) return;
    std::sort(cand.begin(), cand.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const size_t limit = indexCacheLimit(), held = indexCacheUse(), goal = limit / 4 * 3;
    size_t freed = 0, take = 0;
    while (take < cand.size() && held - std::min(held, freed) > goal) freed += cand[take++].second->charged;
    std::map<uint32_t, std::array<uint8_t, kPage>> pages;
    for (size_t i = 0; i < take; ++i) encodePage(*cand[i].second, pages[cand[i].second->off].data());
    readAhead.clear();
    writePages(pages);
    for (size_t i = 0; i < take; ++i) {
        cand[i].second->isDirty = false;
        dirty.erase(cand[i].second->off);
    }
    cache.allowTrim();
}

void CdxFile::Impl::flush() {
    if (batchDepth > 0) {  // written at the end of the batch; cursors still see the change
        counts.clear();
        ++gen;
        return;
    }
    const bool nothing =
        dirty.empty() && rawWrites.empty() && rootWrites.empty() && !headerDirty && freedNow.empty();
    if (nothing && !replay) return;
    readAhead.clear();
    try {
        settle();   // an interrupted update of another process first
        if (nothing) return;
        chainFreed();
        std::map<uint32_t, std::array<uint8_t, kPage>> pages = std::move(rawWrites);
        rawWrites.clear();
        for (uint32_t off : dirty) encodePage(cache.at(off), pages[off].data());
        uint8_t h[kMarkAt + 8] = {};
        wr32(h, dir.info.rootOffset);
        wr32(h + 4, freeHead);
        wr32be(h + 8, nextCounter());
        std::memcpy(h + 12, headTail.data(), 4);
        writeUpdate(pages, h);
        fileRoot = dir.info.rootOffset;
        fileFree = freeHead;
    } catch (...) {
        discardChanges();
        throw;
    }
    for (uint32_t off : dirty)
        if (Node* n = cache.find(off)) n->isDirty = false;
    dirty.clear();
    cache.allowTrim();
    rootWrites.clear();
    headerDirty = false;
    counts.clear();
    ++gen;
}

void CdxFile::Impl::discardChanges() {
    dropPending();
    spare.clear();  // pages of replaced trees: unused space in the file from now on
    dirty.clear();
    rawWrites.clear();
    freedNow.clear();
    rootWrites.clear();
    headerDirty = false;
    try {
        reload();
    } catch (...) {
        cache.clear();
        counts.clear();
        ++gen;
    }
}

}  // namespace ctb::dbf
