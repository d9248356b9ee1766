// Compound index: keys inserted inside a batch, kept per tag and merged into the tree leaf by
// leaf. A run of appends inserts its keys in random order (a code, an amount): one descent
// per key from the root costs a cache miss at every level, and every leaf is shifted and
// re-sized once per key. Kept until something reads the index, sorted and merged, the keys
// that land in one leaf take one descent and one visit of that leaf between them.

#include "dbf/cdx_internal.h"

#include <algorithm>

namespace ctb::dbf {

using namespace cdx;

void CdxFile::Impl::deferKey(int tag, const uint8_t* key, uint32_t recno) {
    const TagState& t = tags[static_cast<size_t>(tag)];
    while (pending.size() < tags.size()) pending.emplace_back(tags[pending.size()].info.keyLen);
    PendingKeys& keys = pending[static_cast<size_t>(tag)];
    if (keys.keyLen() != t.info.keyLen) {
        // The tags were read again (a tag added or removed): this list starts afresh.
        mergePending();
        chargeOther(-static_cast<ptrdiff_t>(keys.bytes()));
        pendingBytes -= keys.bytes();
        keys = PendingKeys(t.info.keyLen);
    }
    const size_t before = keys.bytes();
    keys.add(key, recno);
    if (const size_t after = keys.bytes(); after != before) {
        chargeOther(static_cast<ptrdiff_t>(after - before));
        pendingBytes += after - before;
    }
    pendingFill += static_cast<size_t>(t.info.keyLen) + 4;
    ++gen;  // cursors of this file look again (after the merge their read starts with)
    // Every merge walks the leaves its keys land in (at millions of keys, every leaf of the
    // tag): the keys wait until they fill half of the page cache's bound, the leaves cached
    // since the last merge making room for them. A cache that stays over its bound all the
    // same (the interior pages of a large index are never dropped) merges at a quarter and
    // lets the lists' memory go.
    const size_t limit = indexCacheLimit();
    if (pendingFill > limit / 2) {
        mergePending();
    } else if (pendingFill > limit / 4 && cache.over()) {
        cache.trim(dirty);
        if (cache.over()) {
            mergePending();
            if (cache.over()) dropPending();   // the lists' blocks too, kept for the next keys
        }
    }
}

void CdxFile::Impl::dropPending() {
    chargeOther(-static_cast<ptrdiff_t>(pendingBytes));
    pendingBytes = 0;
    pendingFill = 0;
    pending.clear();
    sortItems = {};
}

void CdxFile::Impl::mergePending(int tag) {
    if (static_cast<size_t>(tag) >= pending.size() || pending[static_cast<size_t>(tag)].size() == 0) return;
    try {
        mergeKeys(tags[static_cast<size_t>(tag)], pending[static_cast<size_t>(tag)]);
    } catch (...) {
        dropPending();
        throw;
    }
    pending[static_cast<size_t>(tag)].clear();  // its blocks stay for the next keys of the batch
}

void CdxFile::Impl::mergePending() {
    if (!pendingFill) return;
    for (size_t i = 0; i < pending.size() && i < tags.size(); ++i) mergePending(static_cast<int>(i));
    pendingFill = 0;
}

namespace {

using SortItem = CdxFile::Impl::SortItem;

// The pending keys in key order, then record number. Bytes every key shares are skipped; the
// next eight, as a number, decide most comparisons without reading the keys again. Keys given
// in order (a date, a counter) are found so and not sorted.
void sortPending(const PendingKeys& keys, std::vector<SortItem>& items) {
    const size_t n = keys.size(), kl = static_cast<size_t>(keys.keyLen());
    const uint8_t* first = keys.key(0);
    size_t common = kl;
    for (size_t i = 1; i < n && common; ++i) {
        const uint8_t* k = keys.key(i);
        size_t c = 0;
        while (c < common && k[c] == first[c]) ++c;
        common = c;
    }
    items.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* k = keys.key(i);
        uint64_t p = 0;
        for (size_t b = common; b < common + 8; ++b) p = p << 8 | (b < kl ? k[b] : 0);
        items[i] = {p, static_cast<uint32_t>(i), keys.recno(i)};
    }
    const size_t from = common + 8, rest = kl > from ? kl - from : 0;
    const auto less = [&](const SortItem& a, const SortItem& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        if (rest) {
            const int c = std::memcmp(keys.key(a.index) + from, keys.key(b.index) + from, rest);
            if (c != 0) return c < 0;
        }
        return a.recno < b.recno;
    };
    if (!std::is_sorted(items.begin(), items.end(), less)) std::sort(items.begin(), items.end(), less);
}

}  // namespace

// The new leaves are written ahead and the oldest clean ones dropped. When the file is ours
// alone and the pages the batch changed of those it had before still hold more than the
// bound, every page is written as the batch's end would write it (the tree is whole between
// two leaves of a merge) and the batch goes on from there.
void CdxFile::Impl::relieve() {
    if (batchDepth == 0 || !cache.wantsTrim()) return;
    spillNew();
    cache.trim(dirty);
    if (!owned || !cache.over()) return;
    const int depth = batchDepth;
    batchDepth = 0;
    try {
        flush();
    } catch (...) {
        batchDepth = depth;
        throw;
    }
    batchDepth = depth;
    batchBase = (fileSize + kPage - 1) / kPage * kPage;
    cache.trim(dirty);
}

void CdxFile::Impl::mergeKeys(TagState& t, PendingKeys& keys) {
    sortPending(keys, sortItems);
    const int kl = t.info.keyLen;
    const size_t n = keys.size();
    const auto keyAt = [&](size_t i) { return keys.key(sortItems[i].index); };
    const auto recAt = [&](size_t i) { return sortItems[i].recno; };
    std::vector<uint8_t> bound(static_cast<size_t>(kl));
    size_t i = 0, runs = 0;
    while (i < n) {
        const uint8_t* k0 = keyAt(i);
        const uint32_t r0 = recAt(i);
        Path route;
        const Pos p = lowerBound(
            t, [&](const uint8_t* k, uint32_t r) { return cmpEntry(k, r, k0, r0, kl) >= 0; }, &route, true);
        // The keys this leaf takes: up to the tightest separator on the way down that is not the
        // last of its node (the descent takes the first entry not below the key, or the last).
        bool bounded = false;
        uint32_t boundRec = 0;
        for (const Step& st : route) {
            const Node& in = node(t, st.off);
            if (st.idx >= in.count() - 1) continue;
            const uint8_t* sk = in.key(st.idx);
            const uint32_t sr = in.rec(st.idx);
            if (!bounded || cmpEntry(sk, sr, bound.data(), boundRec, kl) < 0) {
                std::memcpy(bound.data(), sk, static_cast<size_t>(kl));
                boundRec = sr;
                bounded = true;
            }
        }
        Node& leaf = node(t, p.leaf);
        if (!leaf.leaf) damaged("la pagina " + hex(p.leaf) + " del tag " + t.info.name + " non e' una foglia");
        int pos = p.idx, first = -1, last = -1;
        while (i < n) {
            const uint8_t* k = keyAt(i);
            const uint32_t r = recAt(i);
            if (bounded && cmpEntry(k, r, bound.data(), boundRec, kl) > 0) break;
            // the first entry from pos on that is not below the key
            int lo = pos, hi = leaf.count();
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (cmpEntry(leaf.key(mid), leaf.rec(mid), k, r, kl) >= 0)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            pos = lo;
            ++i;
            if (pos < leaf.count() && cmpEntry(leaf.key(pos), leaf.rec(pos), k, r, kl) == 0)
                continue;  // already there
            leaf.insert(pos, k, r);  // pos stays on it: the same pair twice in a row is found there
            if (first < 0) first = pos;
            last = pos;
            if (!fits(t, leaf)) break;  // split below, then the next keys find their leaf again
        }
        if (last < 0) continue;
        markDirty(leaf);
        hintNode = leaf.off;
        hintMode = last == leaf.count() - 1 ? 1 : first == 0 ? 2 : 0;
        fixNode(t, route, leaf.off);
        collapseRoot(t);
        // A merge over a large tree goes through more leaves than the cache holds: the new ones
        // are written ahead and the oldest let go as it goes (nothing holds a page here).
        if (++runs % 64 == 0) relieve();
    }
    counts.clear();
    ++gen;
}

}  // namespace ctb::dbf
