// Page encodings of the compound index: compressed leaves and interior nodes.

#include "dbf/cdx_internal.h"

#include <algorithm>
#include <cstdio>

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

int Node::leafBytes(const LeafParams& p) {
    if (p.dupMax() < keyLen || p.trailMax() < keyLen)  // narrowed counts: the long way
        return leafSize(keys.data(), recs.data(), count(), keyLen, pad, p);
    if (keyBytes < 0) keyBytes = leafSize(keys.data(), recs.data(), count(), keyLen, pad, p) - count() * p.bytes;
    return count() * p.bytes + keyBytes;
}

uint32_t Node::largestRecno() {
    if (maxRec == 0)
        for (uint32_t r : recs) maxRec = std::max(maxRec, r);
    return maxRec;
}

void Node::insert(int i, const uint8_t* k, uint32_t r, uint32_t kid) {
    const size_t cap = recs.capacity() + keys.capacity();
    keys.insert(keys.begin() + static_cast<ptrdiff_t>(i) * keyLen, k, k + keyLen);
    recs.insert(recs.begin() + i, r);
    if (!leaf) {
        kids.insert(kids.begin() + i, kid);
        if (recs.capacity() + keys.capacity() != cap) recharge(*this);
        return;
    }
    if (recs.capacity() + keys.capacity() != cap) recharge(*this);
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
        if (recs[static_cast<size_t>(i)] == maxRec) maxRec = 0;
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
    keys.erase(keys.begin() + static_cast<ptrdiff_t>(i) * keyLen,
               keys.begin() + static_cast<ptrdiff_t>(i + 1) * keyLen);
    recs.erase(recs.begin() + i);
    if (!leaf) kids.erase(kids.begin() + i);
}

}  // namespace ctb::dbf::cdx
