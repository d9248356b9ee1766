#pragma once
// Internal structures of the compound index (shared by cdx*.cpp only).

#include "dbf/cdx.h"
#include "dbf/coherent.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ctb::dbf::cdx {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr int kPage = kCdxPageSize;
constexpr int kHeaderLen = 1024;
constexpr int kLeafHead = 24;
constexpr int kLeafRoom = kPage - kLeafHead;  // 488
constexpr int kIntHead = 12;
constexpr int kIntRoom = kPage - kIntHead;  // 500
constexpr int kMaxDepth = 48;
// Record numbers (and tag header offsets) must leave at least two bits of a 4-byte leaf entry
// to the duplicate and trailing counts.
constexpr uint32_t kMaxRecno = 1u << 30;

// Header bytes 16-23 (reserved in the format, zero in every file other programs write): while
// an update of several pages is being written, "CTBJ" and the update's id (cdx_journal.cpp).
constexpr int kMarkAt = 16;
constexpr uint8_t kMark[4] = {'C', 'T', 'B', 'J'};

constexpr uint16_t kAttrRoot = 1;
constexpr uint16_t kAttrLeaf = 2;

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t rd32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint32_t rd32be(const uint8_t* p) {
    return uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
}
inline void wr16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void wr32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void wr32be(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[3 - i] = uint8_t(v >> (8 * i));
}
inline bool isNone(uint32_t p) { return p == kNone || p == 0; }

// Key bytes compared as unsigned bytes, eight at a time (the keys are short: a call to
// memcmp cost more than the comparison).
inline int keyCmp(const uint8_t* a, const uint8_t* b, int kl) {
    int i = 0;
    for (; i + 8 <= kl; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    if (i + 4 <= kl) {  // the rest four, two and one bytes at a time (a 6-byte code: two steps)
        uint32_t x, y;
        std::memcpy(&x, a + i, 4);
        std::memcpy(&y, b + i, 4);
        if (x != y) return __builtin_bswap32(x) < __builtin_bswap32(y) ? -1 : 1;
        i += 4;
    }
    if (i + 2 <= kl) {
        uint16_t x, y;
        std::memcpy(&x, a + i, 2);
        std::memcpy(&y, b + i, 2);
        if (x != y) return __builtin_bswap16(x) < __builtin_bswap16(y) ? -1 : 1;
        i += 2;
    }
    if (i < kl && a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// Entries order by key bytes, then record number.
inline int cmpEntry(const uint8_t* a, uint32_t ra, const uint8_t* b, uint32_t rb, int kl) {
    const int c = keyCmp(a, b, kl);
    if (c) return c;
    return ra < rb ? -1 : ra > rb ? 1 : 0;
}

std::string hex(uint64_t v);  // "0x1A00", for messages

// Bit layout of a leaf's entries: record number in the low bits, then the duplicate count,
// then the trailing count; `bytes` bytes per entry, little-endian.
struct LeafParams {
    int bytes = 2;
    int rbits = 0;
    int dbits = 0;
    int tbits = 0;
    int dupMax() const { return (1 << dbits) - 1; }
    int trailMax() const { return (1 << tbits) - 1; }
};
LeafParams leafParams(int keyLen, uint32_t maxRecno);

// Bytes a key takes in a leaf besides its entry: the key minus the bytes shared with the
// previous key ("duplicate" bytes) and minus the trailing padding.
inline int trailOf(const uint8_t* k, int keyLen, uint8_t pad, int cap) {
    int t = 0;
    while (t < keyLen && t < cap && k[keyLen - 1 - t] == pad) ++t;
    return t;
}
// The duplicate count never reaches into the trailing padding of the previous key (nor of this
// one): "ROSSI MARIO" after "ROSSI" shares 5 bytes, not 6. Other engines rebuild the previous
// key only up to its last significant byte and rely on the count when they seek.
inline int dupOf(const uint8_t* prev, int prevTrail, const uint8_t* k, int trail, int keyLen, int dupMax) {
    const int lim = std::min(std::min(keyLen - prevTrail, keyLen - trail), dupMax);
    int d = 0;
    while (d < lim && prev[d] == k[d]) ++d;
    return d;
}

// Walks a run of keys as a leaf stores them: for each key its duplicate and trailing counts.
class LeafPacker {
public:
    LeafPacker(int keyLen, uint8_t pad, const LeafParams& p) : kl_(keyLen), pad_(pad), p_(p) {}
    // Counts of `k` after the key given last (the first key of a leaf shares nothing).
    void next(const uint8_t* k) {
        trail = trailOf(k, kl_, pad_, p_.trailMax());
        dup = prev_ ? dupOf(prev_, prevTrail_, k, trail, kl_, p_.dupMax()) : 0;
        prev_ = k;
        prevTrail_ = trail;
    }
    int stored() const { return kl_ - dup - trail; }  // key bytes kept in the page
    void restart() { prev_ = nullptr; }
    int dup = 0;
    int trail = 0;

private:
    int kl_;
    uint8_t pad_;
    LeafParams p_;
    const uint8_t* prev_ = nullptr;
    int prevTrail_ = 0;
};

// Size of a run of keys as one leaf (entries + key bytes), with the given parameters.
int leafSize(const uint8_t* keys, const uint32_t* recs, int count, int keyLen, uint8_t pad,
             const LeafParams& p);
// Encodes a leaf page; returns false when the keys do not fit.
bool encodeLeaf(const uint8_t* keys, const uint32_t* recs, int count, int keyLen, uint8_t pad,
                uint16_t attr, uint32_t left, uint32_t right, uint8_t* out);
// The first entry of an encoded leaf page whose duplicate count reaches into the previous
// key's trailing padding (the form this program wrote before: our reader takes it, other
// engines miss such keys when they seek); -1 when there is none.
int overreachingEntry(const uint8_t* page, int keyLen);
void encodeInterior(const uint8_t* keys, const uint32_t* recs, const uint32_t* kids, int count,
                    int keyLen, uint16_t attr, uint32_t left, uint32_t right, uint8_t* out);

struct Node;
struct NodeFree {
    void operator()(Node* n) const;
};
using NodePtr = std::unique_ptr<Node, NodeFree>;

// A decoded page in one block: this header, then the keys (each padded to the key length),
// the record numbers and, in interior nodes, the child pages. The block is made with room
// for the entries it is decoded with; a node that outgrows it by inserts moves its entries
// into a block of their own (the node itself never moves: references to it stay valid).
struct Node {
    static NodePtr make(int keyLen, uint8_t pad, bool leaf, int room);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    uint32_t off = 0;
    int keyLen = 0;
    bool leaf = false;
    bool isDirty = false;  // in the file's set of pages to write
    uint8_t pad = ' ';     // the tag's padding byte (trailing bytes of leaf keys)
    uint16_t attr = 0;
    uint32_t left = kNone;
    uint32_t right = kNone;
    // Leaves: the key bytes the page needs with full-width counts, and the largest record
    // number, kept up to date by insert/erase (-1 / 0: not known, computed when asked).
    int keyBytes = -1;
    uint32_t maxRec = 0;
    uint32_t charged = 0;  // what the node counts for in the page cache (0: not in it)
    uint64_t used = 0;     // when it was last looked up (the cache drops the oldest first)

    int count() const { return n_; }
    const uint8_t* key(int i) const { return keys_ + static_cast<size_t>(i) * keyLen; }
    uint8_t* key(int i) { return keys_ + static_cast<size_t>(i) * keyLen; }
    uint32_t rec(int i) const { return recs_[i]; }
    uint32_t kid(int i) const { return kids_[i]; }
    uint32_t lastRec() const { return recs_[n_ - 1]; }
    uint32_t lastKid() const { return kids_[n_ - 1]; }
    void setRec(int i, uint32_t r) { recs_[i] = r; }
    void setKid(int i, uint32_t k) {
        kids_[i] = k;
        kpEpoch_ = 0;
    }
    // The entries side by side (count() of each), as the page encoders take them.
    const uint8_t* keyData() const { return keys_; }
    const uint32_t* recData() const { return recs_; }
    const uint32_t* kidData() const { return kids_; }
    const uint32_t* recsEnd() const { return recs_ + n_; }
    // Interior nodes: the child nodes a search went to, while the page cache dropped no node
    // (`epoch`: its count of dropped nodes then); any change of the entries forgets them.
    // A search then goes from node to node without looking pages up (a miss each at 4M keys).
    Node* kidNode(int i, uint64_t epoch) const { return kpEpoch_ == epoch ? kp_[i] : nullptr; }
    void rememberKid(int i, Node* c, uint64_t epoch) {
        if (kpEpoch_ != epoch) {
            std::fill(kp_, kp_ + n_, nullptr);
            kpEpoch_ = epoch;
        }
        kp_[i] = c;
    }
    // Bytes the node's memory takes (header, block, entries moved out).
    size_t footprint() const;
    // Asks the processor for the node's lines before a search reads them (a search reads a
    // few keys spread over the block: fetched together they cost one wait, not one each).
    void prefetch() const {
        const auto* p = reinterpret_cast<const char*>(keys_);
        const auto* e = hasKids_ ? reinterpret_cast<const char*>(kp_ + n_) : reinterpret_cast<const char*>(recs_ + n_);
        for (; p < e; p += 64) __builtin_prefetch(p);
    }

    void setCount(int count);  // entries past the old count are left for the caller to fill
    void changed() {           // keys or record numbers replaced wholesale
        keyBytes = -1;
        maxRec = 0;
    }
    // Bytes the leaf takes in its page (entries and keys).
    int leafBytes(const LeafParams& p);
    uint32_t largestRecno();
    void insert(int i, const uint8_t* k, uint32_t r, uint32_t kid = 0);
    void erase(int i);
    void setEntry(int i, const uint8_t* k, uint32_t r) {
        std::memcpy(key(i), k, keyLen);
        recs_[i] = r;
    }
    // Entries from `s` on go to the end of `to` (a split); this node keeps the first `s`.
    void moveTail(int s, Node& to);
    // The entries of `b` follow this node's (a merge).
    void append(const Node& b);

private:
    friend struct NodeFree;
    Node() = default;
    ~Node();
    void place(uint8_t* block, int room);  // lays the arrays out in `block`
    void reserve(int room);
    static size_t blockBytes(int keyLen, bool kids, int room);
    uint8_t* inline_() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* inline_() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    int n_ = 0;
    int room_ = 0;
    int inlineRoom_ = 0;
    bool hasKids_ = false;
    uint16_t blockLines_ = 0;  // the block's size in 64-byte lines (0: from the heap)
    uint8_t* keys_ = nullptr;
    uint32_t* recs_ = nullptr;
    uint32_t* kids_ = nullptr;
    Node** kp_ = nullptr;  // interior nodes: room for a child node per entry
    uint64_t kpEpoch_ = 0;  // 0: none remembered
};

// A node's block grew or was replaced: what it counts for in the page cache follows.
void recharge(Node& n);
// Memory of the index kept outside the pages (keys waiting for a merge), charged to the same bound.
void chargeOther(ptrdiff_t bytes);

// Decoded pages of one index file. What they take is charged to a bound for the whole
// process (setIndexCacheLimit); trim() drops the leaves nobody is changing when the process
// is over it.
// The bound of the pages cached by the process, and what they take now.
extern std::atomic<size_t> gCacheLimit;
extern std::atomic<size_t> gCached;

class PageCache {
public:
    PageCache() = default;
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;
    ~PageCache() { clear(); }
    // Pages are found by their number through a two-level table (no hashing: at a million
    // keys and more the lookups were a fifth of an insert, mostly cache misses).
    Node* find(uint32_t off, bool use = true) {
        const uint32_t pg = off / kPage;
        const size_t c = pg >> kChunkBits;
        if (c >= chunks_.size() || !chunks_[c]) return nullptr;
        Node* n = chunks_[c][pg & kChunkMask];
        if (n && use) n->used = ++tick_;
        return n;
    }
    void touch(Node& n) { n.used = ++tick_; }
    // Hands the pages over (the pages kept after a close, for the next open of the file).
    void swap(PageCache& o) noexcept {
        std::swap(chunks_, o.chunks_);
        std::swap(count_, o.count_);
        std::swap(tick_, o.tick_);
        std::swap(epoch_, o.epoch_);
        std::swap(trimmedAt_, o.trimmedAt_);
    }
    // Counts the nodes dropped so far (from 1): pointers to nodes taken while it stays the
    // same are still good.
    uint64_t epoch() const { return epoch_; }
    Node& at(uint32_t off) {
        Node* n = find(off);
        if (!n) throw std::out_of_range("page not cached");
        return *n;
    }
    Node& put(uint32_t off, NodePtr n);
    // The nodes of two cached pages trade places (each takes the other's offset).
    void exchange(uint32_t a, uint32_t b);
    void erase(uint32_t off);
    void clear();
    size_t size() const { return count_; }
    void trim(const std::unordered_set<uint32_t>& keep) {
        if (wantsTrim()) [[unlikely]]
            trimNow(keep);
    }
    void allowTrim() { trimmedAt_ = 0; }  // pages held by an update were written
    bool over() const;       // the process holds more than its bound
    bool wantsTrim() const {  // trim() would drop pages now
        const size_t limit = gCacheLimit;
        return gCached > std::max(limit, trimmedAt_ + limit / 8);
    }
    template <class Fn>
    void forEach(Fn fn) {  // every cached node, in page order
        for (auto& chunk : chunks_)
            if (chunk)
                for (size_t i = 0; i < (size_t(1) << kChunkBits); ++i)
                    if (chunk[i]) fn(*chunk[i]);
    }

private:
    void trimNow(const std::unordered_set<uint32_t>& keep);
    static constexpr int kChunkBits = 10;
    static constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1;
    Node*& slotOf(uint32_t off);
    void drop(Node*& s);
    std::vector<std::unique_ptr<Node*[]>> chunks_;
    size_t count_ = 0;
    uint64_t tick_ = 0;
    uint64_t epoch_ = 1;
    size_t trimmedAt_ = 0;  // what the process held after the last trim
};

// Keys of one tag waiting for a merge (cdx_batch.cpp): entries of the key bytes and the record
// number, in blocks that stay from one merge to the next (no copy as they grow, no fresh
// memory to fault in at every merge).
class PendingKeys {
public:
    explicit PendingKeys(int keyLen) : kl_(keyLen), stride_(static_cast<size_t>(keyLen) + 4),
                                       perBlock_(kBlock / stride_) {}
    int keyLen() const { return kl_; }
    size_t size() const { return count_; }
    size_t bytes() const { return blocks_.size() * kBlock; }
    const uint8_t* key(size_t i) const { return blocks_[i / perBlock_].get() + (i % perBlock_) * stride_; }
    uint32_t recno(size_t i) const {
        uint32_t r;
        std::memcpy(&r, key(i) + kl_, 4);
        return r;
    }
    void add(const uint8_t* key, uint32_t recno) {
        if (count_ == blocks_.size() * perBlock_) blocks_.push_back(std::make_unique<uint8_t[]>(kBlock));
        uint8_t* e = blocks_[count_ / perBlock_].get() + (count_ % perBlock_) * stride_;
        std::memcpy(e, key, static_cast<size_t>(kl_));
        std::memcpy(e + kl_, &recno, 4);
        ++count_;
    }
    void clear() { count_ = 0; }

private:
    static constexpr size_t kBlock = 64 << 10;
    int kl_;
    size_t stride_, perBlock_;
    size_t count_ = 0;
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
};

struct TagState {
    CdxTagInfo info;
    uint8_t pad = ' ';
    bool directory = false;
};

// One step of a path from the root: an interior node and the child taken.
struct Step {
    uint32_t off;
    int idx;
};
// The steps from the root, kept in place (no allocation per search).
class Path {
public:
    void push_back(const Step& s) {
        if (n_ == steps_.size()) throw CdxError("Indice danneggiato: troppi livelli", CdxError::Damage{});
        steps_[n_++] = s;
    }
    void pop_back() { --n_; }
    Step& back() { return steps_[n_ - 1]; }
    const Step& back() const { return steps_[n_ - 1]; }
    bool empty() const { return n_ == 0; }
    size_t size() const { return n_; }
    Step& operator[](size_t i) { return steps_[i]; }
    const Step& operator[](size_t i) const { return steps_[i]; }
    const Step* begin() const { return steps_.data(); }
    const Step* end() const { return steps_.data() + n_; }

private:
    std::array<Step, kMaxDepth + 2> steps_;
    size_t n_ = 0;
};

struct Pos {
    uint32_t leaf = kNone;  // kNone: after the last key
    int idx = 0;
};

}  // namespace ctb::dbf::cdx

namespace ctb::dbf {

struct CdxFile::Impl {
    using Node = cdx::Node;
    using TagState = cdx::TagState;
    using Path = cdx::Path;
    using Pos = cdx::Pos;

    int fd = -1;
    std::string path;
    // An index made in memory (createImage): the file's bytes, read and written here.
    std::unique_ptr<std::vector<uint8_t>> image;
    bool net = false;          // network mode: pages read as the server holds them
    CoherentReader reader;
    uint64_t fileSize = 0;
    void* map = nullptr;
    size_t mapLen = 0;
    uint32_t seenCounter = 0;
    uint64_t gen = 1;
    uint32_t freeHead = 0;
    TagState dir;
    std::vector<TagState> tags;

    cdx::PageCache cache;
    std::unordered_set<uint32_t> dirty;
    std::map<uint32_t, std::array<uint8_t, cdx::kPage>> rawWrites;
    // Pages released by the update being made: they join the free list when it is written
    // (with the change counter moved on), never handed out before, so that no page another
    // engine may still hold in its cache under the old counter is written with other contents.
    std::vector<uint32_t> freedNow;
    std::map<uint32_t, uint32_t> rootWrites;  // tag header offset -> new root
    bool headerDirty = false;
    // The file header as the file holds it: the tag list's root, the free list's head and
    // bytes 12-15 (key length, options, signature), written back with every header write.
    uint32_t fileRoot = 0;
    uint32_t fileFree = 0;
    std::array<uint8_t, 4> headTail{};
    // An update of several pages is written whole or not at all (cdx_journal.cpp): its
    // pages, roots and final header go first into a journal beside the index, then the
    // header is marked with the update's id (with the counter moved on), the pages are
    // written, and the final header clears the mark. An index found marked is read with
    // the journal's pages over its own, and the next writer writes them into it.
    struct Replay {
        uint32_t id = 0;
        uint32_t counter = 0;
        std::array<uint8_t, 16> head{};  // header bytes 0-15 as the update leaves them
        std::map<uint32_t, std::array<uint8_t, cdx::kPage>> pages;
        std::map<uint32_t, uint32_t> roots;
        uint64_t end = 0;  // past its last page
    };
    std::unique_ptr<Replay> replay;
    int journalFd = -1;
    bool journalWritable = false;
    std::unique_ptr<CoherentReader> journalReader;  // network mode: the journal as the server holds it
    // Where the last entry went (1 at the end of a node, 2 at its front): guides splits.
    uint32_t hintNode = cdx::kNone;
    int hintMode = 0;
    std::unordered_map<uint32_t, uint64_t> counts;  // subtree key counts, this generation
    std::vector<uint8_t> readAhead;                 // raw pages from readAheadOff on
    uint64_t readAheadOff = 0;
    uint64_t lastMiss = 0;                          // the page read last
    int batchDepth = 0;
    // Network mode, inside a batch: the index lock held since the counter was
    // read at its start, so nobody else moves it and seenCounter is the
    // file's (nextCounter reads nothing; on a share each read is a round trip).
    bool counterHeld = false;
    bool owned = false;      // nobody else reads the file (setOwned)
    uint64_t batchBase = 0;  // end of the file when the batch began: pages past it are new
    // Keys inserted inside a batch into tags that take duplicates, per tag (cdx_batch.cpp):
    // merged into the tree leaf by leaf before anything reads or changes the index.
    std::vector<cdx::PendingKeys> pending;
    size_t pendingBytes = 0;  // the memory they hold (charged to the page cache's bound)
    size_t pendingFill = 0;   // the part of it in use
    struct SortItem {         // a pending key in the merge's order: its leading bytes, its place
        uint64_t prefix;
        uint32_t index;
        uint32_t recno;
    };
    std::vector<SortItem> sortItems;

    ~Impl();

    [[noreturn]] void damaged(const std::string& what) const;
    [[noreturn]] void ioError(const char* op) const;

    // File access
    void readAt(uint64_t off, void* buf, size_t len) const;
    void writeAt(uint64_t off, const void* buf, size_t len) const;
    void refreshSize();
    ssize_t readSome(void* buf, size_t len, uint64_t off) const;
    void checkPtr(uint32_t off);
    uint32_t readCounter(bool force) const;
    void mapHeader();
    void sync(bool force);
    void reload(bool keepRoots = false);  // keepRoots: the tags' roots as they were (another engine played)
    void readFileHeader();
    void loadTags();
    TagState& tagAt(int i) {
        if (i < 0 || i >= static_cast<int>(tags.size())) [[unlikely]]
            noTag(i);
        return tags[static_cast<size_t>(i)];
    }
    [[noreturn]] void noTag(int i) const;

    // Nodes: a cached page at once, any other read and decoded.
    Node& node(const TagState& t, uint32_t off) {
        if (Node* hit = cache.find(off)) [[likely]] {
            if (hit->keyLen != t.info.keyLen) [[unlikely]]
                twoTags(off);
            return *hit;
        }
        return nodeMiss(t, off);
    }
    Node& nodeMiss(const TagState& t, uint32_t off);
    [[noreturn]] void twoTags(uint32_t off) const;
    // The i-th child of interior node `p` (what node(t, p.kid(i)) gives, mostly without the lookup).
    Node& child(const TagState& t, Node& p, int i) {
        const uint64_t ep = cache.epoch();
        if (Node* c = p.kidNode(i, ep)) {
            // its block's first lines asked for at once: the header and the keys come together
            const auto* b = reinterpret_cast<const char*>(c);
            for (int l = 0; l < 16; ++l) __builtin_prefetch(b + 64 * l);
            cache.touch(*c);
            return *c;
        }
        Node& c = node(t, p.kid(i));
        if (cache.epoch() == ep) p.rememberKid(i, &c, ep);
        return c;
    }
    cdx::NodePtr decode(const TagState& t, uint32_t off, const uint8_t* p);
    Node& newNode(const TagState& t, bool leaf, int room = 0);
    uint32_t alloc();
    void release(uint32_t off);
    void chainFreed();        // the pages released by this update into the free list
    uint32_t nextCounter();   // the change counter this write leaves (kept as seen)
    void markDirty(Node& n) {
        if (n.isDirty) return;
        n.isDirty = true;
        dirty.insert(n.off);
    }
    bool fits(const TagState& t, Node& n) const;
    // The contents of two cached pages trade places, both to be written (a root that stays
    // where it is while its tree grows or shrinks a level).
    void exchangePages(uint32_t a, uint32_t b);
    void flush();
    void spillNew();
    void writePages(std::map<uint32_t, std::array<uint8_t, cdx::kPage>>& pages);
    // Interrupted updates (cdx_journal.cpp)
    std::string journalPath() const;
    bool openJournal(bool create);
    void loadReplay(const uint8_t* head);   // the header holds the mark: the journal read
    void readReplay(const uint8_t* head);   // (one reading of it)
    void patch(uint64_t off, uint8_t* buf, size_t len) const;   // read bytes under the journal's
    void settle();                          // the journal's pages written into the index
    void writeRoots(const std::map<uint32_t, uint32_t>& roots);   // tag header offset -> root
    // Writes the pages, the new roots and the header `h` (bytes 0-23) of one update.
    void writeUpdate(std::map<uint32_t, std::array<uint8_t, cdx::kPage>>& pages, const uint8_t* h);
    // The pages of an update already in its journal, nearby runs joined in one write
    // across the pages between them whose bytes were read under the lock (`fetched`: the
    // ones between not read yet were asked for already, fetchGaps).
    void writeJoined(const std::map<uint32_t, std::array<uint8_t, cdx::kPage>>& pages, bool fetched = false);
    void fetchGaps(const std::map<uint32_t, std::array<uint8_t, cdx::kPage>>& pages, uint32_t gapMax,
                   size_t joinMax);
    static constexpr uint32_t kGapMax = 8 * cdx::kPage;   // pages written again to join two runs
    static constexpr size_t kJoinMax = size_t(256) << 10;
    void encodePage(const Node& n, uint8_t* out) const;
    void discardChanges();

    // Searching
    // The first entry for which `pred(key, recno)` holds (true for entries at or after the
    // target); `route` gets the interior steps taken.
    template <class Pred>
    Pos lowerBound(const TagState& t, const Pred& pred, Path* route, bool forInsert);
    bool stepRight(const TagState& t, uint32_t& leaf, int& idx);
    bool stepLeft(const TagState& t, uint32_t& leaf, int& idx);
    Pos leftmost(const TagState& t);
    Pos rightmost(const TagState& t);
    uint64_t subtreeCount(const TagState& t, uint32_t off, int depth);

    // Updating
    bool insertEntry(TagState& t, const uint8_t* key, uint32_t recno);
    bool removeEntry(TagState& t, const uint8_t* key, uint32_t recno);
    void fixNode(TagState& t, Path& route, uint32_t off);
    void split(TagState& t, Path& route, uint32_t off);
    void unlinkNode(TagState& t, Path& route, uint32_t off);
    void updateSeparators(TagState& t, const Path& route, uint32_t off);
    void mergeSmall(TagState& t, Path& route, uint32_t off);
    void collapseRoot(TagState& t);
    void collectPages(const TagState& t, uint32_t off, int depth, std::vector<uint32_t>& out);

    // Keys kept for a merge (cdx_batch.cpp)
    bool defers(const TagState& t) const { return batchDepth > 0 && !t.info.unique && !t.directory; }
    void deferKey(int tag, const uint8_t* key, uint32_t recno);
    void mergePending();         // every tag's (the lists keep their memory until the batch ends)
    void mergePending(int tag);  // one tag's
    void mergeKeys(TagState& t, cdx::PendingKeys& keys);
    void dropPending();
    void relieve();  // inside a batch: pages let go when the cache is full
    // A file that is ours alone: a tag whose every leaf the keys would change is written anew
    // (false: the keys are too few for that, nothing was done).
    bool rewriteTag(TagState& t, cdx::PendingKeys& keys);
    size_t interiorPages(const TagState& t, uint32_t off, int above, std::vector<uint32_t>& out);
    uint32_t takePage();  // a spare page, or one past the end of the file
    void releaseSpare();  // at the batch's end: spare pages into the free list
    // Pages of trees a rewrite replaced, highest first: the next rewrites of the batch take them.
    std::vector<uint32_t> spare;

    // Building
    uint32_t buildTag(const CdxTagDef& def, const CdxKeyList& keys, uint8_t pad);

    CdxCheckResult check();
};

template <class Pred>
cdx::Pos CdxFile::Impl::lowerBound(const TagState& t, const Pred& pred, Path* route, bool forInsert) {
    uint32_t off = t.info.rootOffset;
    Node* np = &node(t, off);
    for (int depth = 0;; ++depth) {
        if (depth > cdx::kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
        Node& n = *np;
        n.prefetch();
        int lo = 0, hi = n.count();
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (pred(n.key(mid), n.rec(mid)))
                hi = mid;
            else
                lo = mid + 1;
        }
        if (n.leaf) {
            if (lo < n.count() || forInsert) return {off, lo};
            // Past this leaf (separator keys larger than the leaf's keys): look further right.
            uint32_t leaf = off;
            int idx = n.count() - 1;
            while (stepRight(t, leaf, idx)) {
                const Node& m = node(t, leaf);
                if (pred(m.key(idx), m.rec(idx))) return {leaf, idx};
            }
            return {};
        }
        if (n.count() == 0) damaged("pagina interna vuota " + cdx::hex(off) + " nel tag " + t.info.name);
        if (lo == n.count()) {
            if (!forInsert && depth == 0) return {};
            lo = n.count() - 1;
        }
        if (route) route->push_back({off, lo});
        np = &child(t, n, lo);
        off = np->off;
    }
}

}  // namespace ctb::dbf
