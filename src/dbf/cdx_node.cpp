// Page encodings of the compound index: compressed leaves and interior nodes.

#include "dbf/cdx_internal.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include <sys/mman.h>

namespace ctb::dbf::cdx {

namespace {
int bitsFor(uint64_t v) {
    int b = 0;
    while (v) {
        ++b;
        v >>= 1;
    }
    return b;
}
}  // namespace

std::string hex(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}

// The duplicate and trailing counts get the bits that hold the key length; the record number
// takes the rest of the smallest entry (1 to 4 bytes) where it fits. Very large record
// numbers with long keys narrow the counts instead of widening the entry past 4 bytes.
LeafParams leafParams(int keyLen, uint32_t maxRecno) {
    const int b = bitsFor(static_cast<uint64_t>(keyLen));
    const int need = std::max(1, bitsFor(maxRecno));
    for (int n = 1; n <= 4; ++n) {
        const int r = 8 * n - 2 * b;
        if (r >= need) return {n, r, b, b};
    }
    const int bb = std::max(1, (32 - need) / 2);
    return {4, 32 - 2 * bb, bb, bb};
}

int leafSize(const uint8_t* keys, const uint32_t* recs, int count, int keyLen, uint8_t pad,
             const LeafParams& p) {
    (void)recs;
    int size = count * p.bytes;
    LeafPacker pk(keyLen, pad, p);
    for (int i = 0; i < count; ++i) {
        pk.next(keys + static_cast<size_t>(i) * keyLen);
        size += pk.stored();
    }
    return size;
}

bool encodeLeaf(const uint8_t* keys, const uint32_t* recs, int count, int keyLen, uint8_t pad,
                uint16_t attr, uint32_t left, uint32_t right, uint8_t* out) {
    uint32_t maxRec = 0;
    for (int i = 0; i < count; ++i) maxRec = std::max(maxRec, recs[i]);
    const LeafParams p = leafParams(keyLen, maxRec);
    std::memset(out, 0, kPage);
    wr16(out, attr);
    wr16(out + 2, static_cast<uint16_t>(count));
    wr32(out + 4, left);
    wr32(out + 8, right);
    wr32(out + 14, p.rbits >= 32 ? 0xFFFFFFFFu : (1u << p.rbits) - 1);
    out[18] = static_cast<uint8_t>(p.dupMax());
    out[19] = static_cast<uint8_t>(p.trailMax());
    out[20] = static_cast<uint8_t>(p.rbits);
    out[21] = static_cast<uint8_t>(p.dbits);
    out[22] = static_cast<uint8_t>(p.tbits);
    out[23] = static_cast<uint8_t>(p.bytes);
    int entryEnd = kLeafHead + count * p.bytes;
    int keyPos = kPage;
    if (entryEnd > kPage) return false;
    LeafPacker pk(keyLen, pad, p);
    for (int i = 0; i < count; ++i) {
        const uint8_t* k = keys + static_cast<size_t>(i) * keyLen;
        pk.next(k);
        const int d = pk.dup, t = pk.trail, len = pk.stored();
        keyPos -= len;
        if (keyPos < entryEnd) return false;
        std::memcpy(out + keyPos, k + d, len);
        uint64_t v = uint64_t(recs[i]) | uint64_t(d) << p.rbits | uint64_t(t) << (p.rbits + p.dbits);
        uint8_t* e = out + kLeafHead + i * p.bytes;
        for (int b = 0; b < p.bytes; ++b) e[b] = uint8_t(v >> (8 * b));
    }
    wr16(out + 12, static_cast<uint16_t>(keyPos - entryEnd));
    return true;
}

int overreachingEntry(const uint8_t* page, int keyLen) {
    const int count = rd16(page + 2);
    const int bytes = page[23], rbits = page[20], dbits = page[21], tbits = page[22];
    if (bytes < 1 || bytes > 8 || rbits + dbits + tbits > bytes * 8 || kLeafHead + count * bytes > kPage) return -1;
    const uint64_t dmask = (1ull << dbits) - 1, tmask = (1ull << tbits) - 1;
    int prevTrail = keyLen;
    for (int i = 0; i < count; ++i) {
        uint64_t v = 0;
        const uint8_t* e = page + kLeafHead + i * bytes;
        for (int b = bytes - 1; b >= 0; --b) v = v << 8 | e[b];
        const int dup = static_cast<int>((v >> rbits) & dmask);
        const int trail = static_cast<int>((v >> (rbits + dbits)) & tmask);
        if (i > 0 && dup > keyLen - prevTrail) return i;
        prevTrail = std::min(trail, keyLen);
    }
    return -1;
}

void encodeInterior(const uint8_t* keys, const uint32_t* recs, const uint32_t* kids, int count,
                    int keyLen, uint16_t attr, uint32_t left, uint32_t right, uint8_t* out) {
    std::memset(out, 0, kPage);
    wr16(out, attr);
    wr16(out + 2, static_cast<uint16_t>(count));
    wr32(out + 4, left);
    wr32(out + 8, right);
    uint8_t* e = out + kIntHead;
    for (int i = 0; i < count; ++i) {
        std::memcpy(e, keys + static_cast<size_t>(i) * keyLen, keyLen);
        wr32be(e + keyLen, recs[i]);
        wr32be(e + keyLen + 4, kids[i]);
        e += keyLen + 8;
    }
}

namespace {

// Key bytes that `k` takes after `prev` (nullptr: first of its leaf) with full-width counts.
int storedAfter(const uint8_t* prev, const uint8_t* k, int kl, uint8_t pad) {
    const int t = trailOf(k, kl, pad, kl);
    if (!prev) return kl - t;
    return kl - t - dupOf(prev, trailOf(prev, kl, pad, kl), k, t, kl, kl);
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Decoded pages

namespace {

// Memory of the decoded pages of the process: a node and its entries in one block of whole
// 64-byte lines (the node's header starts a line), cut from runs of 2 MB; past the first few
// runs these are asked for as huge pages (a search through 50 MB of nodes otherwise misses
// the processor's address cache at every page; the kernel also maps a run in one go, not 512
// faults). A freed block waits on the list of its size for the next node that fits in it (a
// block up to half as large again is taken before a new one is cut; the node gets its room).
// Runs stay with the process: what they hold is bounded by what the decoded pages ever took
// at once (the page cache's bound, or a batch's pages before they are written).
class NodeMemory {
public:
    static constexpr size_t kLine = 64;
    static constexpr size_t kClasses = 128;  // blocks up to 8 KB; larger ones from the heap
    static constexpr size_t kRun = size_t(2) << 20;
    static constexpr int kSmallRuns = 4;  // runs of ordinary pages first (small tables)

    // A block of at least `bytes`; `lines` gets its size in lines (0: from the heap).
    void* take(size_t bytes, size_t& lines) {
        const size_t cls = (bytes + kLine - 1) / kLine;
        if (cls > kClasses) {
            lines = 0;
            return ::operator new(bytes);
        }
        std::lock_guard<std::mutex> lock(mu_);
        for (size_t c = cls; c <= std::min(kClasses, cls + cls / 2); ++c)
            if (Free* f = free_[c - 1]) {
                free_[c - 1] = f->next;
                lines = c;
                return f;
            }
        const size_t size = cls * kLine;
        if (left_ < size) newRun();
        void* p = cur_;
        cur_ += size;
        left_ -= size;
        lines = cls;
        return p;
    }
    void give(void* p, size_t lines) {
        if (lines == 0) {
            ::operator delete(p);
            return;
        }
        std::lock_guard<std::mutex> lock(mu_);
        auto* f = static_cast<Free*>(p);
        f->next = free_[lines - 1];
        free_[lines - 1] = f;
    }

private:
    struct Free {
        Free* next;
    };
    void newRun() {
        // the rest of the run in use (less than a block) is left unused
        void* m = mmap(nullptr, 2 * kRun, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) throw std::bad_alloc();
        auto* base = static_cast<char*>(m);
        char* run = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kRun - 1) & ~(kRun - 1));
        if (run > base) munmap(base, static_cast<size_t>(run - base));
        if (run + kRun < base + 2 * kRun) munmap(run + kRun, static_cast<size_t>(base + 2 * kRun - (run + kRun)));
        if (++runs_ > kSmallRuns) madvise(run, kRun, MADV_HUGEPAGE);
        cur_ = run;
        left_ = kRun;
    }
    std::mutex mu_;
    Free* free_[kClasses] = {};
    char* cur_ = nullptr;
    size_t left_ = 0;
    int runs_ = 0;
};

NodeMemory& nodeMemory() {
    static auto* m = new NodeMemory;  // never destroyed: nodes of files still open at exit use it
    return *m;
}

}  // namespace

size_t Node::blockBytes(int keyLen, bool kids, int room) {
    const size_t keys = (static_cast<size_t>(room) * keyLen + 7) / 8 * 8;
    return keys + static_cast<size_t>(room) * (kids ? 16 : 4);
}

NodePtr Node::make(int keyLen, uint8_t pad, bool leaf, int room) {
    room = std::max(room, 0);
    size_t lines = 0;
    void* mem = nodeMemory().take(sizeof(Node) + blockBytes(keyLen, !leaf, room), lines);
    if (lines) {  // the whole block is room for entries
        const size_t avail = lines * NodeMemory::kLine - sizeof(Node);
        int r = static_cast<int>(avail / (static_cast<size_t>(keyLen) + (leaf ? 4 : 16)));
        while (r > room && blockBytes(keyLen, !leaf, r) > avail) --r;
        room = std::max(room, r);
    }
    NodePtr n(new (mem) Node);
    n->keyLen = keyLen;
    n->pad = pad;
    n->leaf = leaf;
    n->attr = leaf ? kAttrLeaf : 0;
    n->hasKids_ = !leaf;
    n->blockLines_ = static_cast<uint16_t>(lines);
    n->inlineRoom_ = room;
    n->place(n->inline_(), room);
    return n;
}

void NodeFree::operator()(Node* n) const {
    const size_t lines = n->blockLines_;
    n->~Node();
    nodeMemory().give(n, lines);
}

Node::~Node() {
    if (keys_ != inline_()) ::operator delete(keys_);
}

void Node::place(uint8_t* block, int room) {
    keys_ = block;
    recs_ = reinterpret_cast<uint32_t*>(block + (static_cast<size_t>(room) * keyLen + 7) / 8 * 8);
    kids_ = hasKids_ ? recs_ + room : nullptr;
    kp_ = hasKids_ ? reinterpret_cast<Node**>(kids_ + room) : nullptr;
    kpEpoch_ = 0;
    room_ = room;
}

size_t Node::footprint() const {
    size_t b = blockLines_ ? blockLines_ * NodeMemory::kLine : sizeof(Node) + blockBytes(keyLen, hasKids_, inlineRoom_) + 16;
    if (keys_ != inline_()) b += blockBytes(keyLen, hasKids_, room_) + 16;  // from the heap, with its header
    return b;
}

// The entries move to a block of their own with room for `room` (at least count()).
void Node::reserve(int room) {
    if (room <= room_) return;
    uint8_t* old = keys_;
    const uint32_t* oldRecs = recs_;
    const uint32_t* oldKids = kids_;
    auto* block = static_cast<uint8_t*>(::operator new(blockBytes(keyLen, hasKids_, room)));
    place(block, room);
    std::memcpy(keys_, old, static_cast<size_t>(n_) * keyLen);
    std::memcpy(recs_, oldRecs, static_cast<size_t>(n_) * 4);
    if (hasKids_) std::memcpy(kids_, oldKids, static_cast<size_t>(n_) * 4);
    if (old != inline_()) ::operator delete(old);
    recharge(*this);
}

void Node::setCount(int count) {
    if (count > room_) reserve(count);
    n_ = count;
    kpEpoch_ = 0;
}

int Node::leafBytes(const LeafParams& p) {
    if (p.dupMax() < keyLen || p.trailMax() < keyLen)  // narrowed counts: the long way
        return leafSize(keys_, recs_, count(), keyLen, pad, p);
    if (keyBytes < 0) keyBytes = leafSize(keys_, recs_, count(), keyLen, pad, p) - count() * p.bytes;
    return count() * p.bytes + keyBytes;
}

uint32_t Node::largestRecno() {
    if (maxRec == 0)
        for (int i = 0; i < n_; ++i) maxRec = std::max(maxRec, recs_[i]);
    return maxRec;
}

void Node::insert(int i, const uint8_t* k, uint32_t r, uint32_t kid) {
    if (n_ == room_) reserve(room_ + room_ / 2 + 8);
    const size_t kl = static_cast<size_t>(keyLen), tail = static_cast<size_t>(n_ - i);
    std::memmove(key(i + 1), key(i), tail * kl);
    std::memcpy(key(i), k, kl);
    std::memmove(recs_ + i + 1, recs_ + i, tail * 4);
    recs_[i] = r;
    if (hasKids_) {
        std::memmove(kids_ + i + 1, kids_ + i, tail * 4);
        kids_[i] = kid;
        kpEpoch_ = 0;
    }
    ++n_;
    if (!leaf) return;
    if (maxRec) maxRec = std::max(maxRec, r);
    if (keyBytes >= 0) {
        const uint8_t* a = i > 0 ? key(i - 1) : nullptr;
        const uint8_t* x = key(i);
        keyBytes += storedAfter(a, x, keyLen, pad);
        if (i + 1 < count()) {
            const uint8_t* b = key(i + 1);
            keyBytes += storedAfter(x, b, keyLen, pad) - storedAfter(a, b, keyLen, pad);
        }
    }
}

void Node::erase(int i) {
    if (leaf) {
        if (recs_[i] == maxRec) maxRec = 0;
        if (keyBytes >= 0) {
            const uint8_t* a = i > 0 ? key(i - 1) : nullptr;
            const uint8_t* x = key(i);
            keyBytes -= storedAfter(a, x, keyLen, pad);
            if (i + 1 < count()) {
                const uint8_t* b = key(i + 1);
                keyBytes += storedAfter(a, b, keyLen, pad) - storedAfter(x, b, keyLen, pad);
            }
        }
    }
    const size_t kl = static_cast<size_t>(keyLen), tail = static_cast<size_t>(n_ - i - 1);
    std::memmove(key(i), key(i + 1), tail * kl);
    std::memmove(recs_ + i, recs_ + i + 1, tail * 4);
    if (hasKids_) std::memmove(kids_ + i, kids_ + i + 1, tail * 4);
    kpEpoch_ = 0;
    --n_;
}

void Node::moveTail(int s, Node& to) {
    const int moved = n_ - s, base = to.n_;
    to.setCount(base + moved);
    std::memcpy(to.key(base), key(s), static_cast<size_t>(moved) * keyLen);
    std::memcpy(to.recs_ + base, recs_ + s, static_cast<size_t>(moved) * 4);
    if (hasKids_ && to.hasKids_) std::memcpy(to.kids_ + base, kids_ + s, static_cast<size_t>(moved) * 4);
    n_ = s;
    kpEpoch_ = 0;
    to.kpEpoch_ = 0;
    changed();
    to.changed();
}

void Node::append(const Node& b) {
    const int base = n_;
    setCount(n_ + b.n_);
    std::memcpy(key(base), b.keys_, static_cast<size_t>(b.n_) * keyLen);
    std::memcpy(recs_ + base, b.recs_, static_cast<size_t>(b.n_) * 4);
    if (hasKids_ && b.hasKids_) std::memcpy(kids_ + base, b.kids_, static_cast<size_t>(b.n_) * 4);
    kpEpoch_ = 0;
    changed();
}

}  // namespace ctb::dbf::cdx
