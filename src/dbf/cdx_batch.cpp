// Compound index: keys inserted inside a batch, kept per tag and merged into the tree leaf by
// leaf. A run of appends inserts its keys in random order (a code, an amount): one descent
// per key from the root costs a cache miss at every level, and every leaf is shifted and
// re-sized once per key. Kept until something reads the index, sorted and merged, the keys
// that land in one leaf take one descent and one visit of that leaf between them.

#include "dbf/cdx_internal.h"

#include <algorithm>
#include <functional>
#include <map>

#include <unistd.h>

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
    // A file that is ours alone writes its changed pages whenever they crowd the cache
    // (relieve): its keys wait longer, until three quarters, and merge fewer times.
    const size_t limit = indexCacheLimit();
    if (pendingFill > (owned ? limit / 4 * 3 : limit / 2)) {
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
        TagState& t = tags[static_cast<size_t>(tag)];
        PendingKeys& keys = pending[static_cast<size_t>(tag)];
        if (!owned || !rewriteTag(t, keys)) mergeKeys(t, keys);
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

constexpr size_t kUneven = ~size_t(0);

// The interior pages of a tag's tree (into `out`) and how many leaves they lead to; `above`:
// the levels between this node and the leaves (every leaf of a tree is as deep as the others).
size_t CdxFile::Impl::interiorPages(const TagState& t, uint32_t off, int above, std::vector<uint32_t>& out) {
    Node& n = node(t, off);
    if (n.leaf != (above == 0)) return kUneven;
    if (n.leaf) return 1;
    if (n.count() == 0) damaged("pagina interna vuota " + hex(off) + " nel tag " + t.info.name);
    out.push_back(off);
    if (above == 1) return static_cast<size_t>(n.count());  // its children are leaves, not read here
    const std::vector<uint32_t> kids(n.kidData(), n.kidData() + n.count());
    size_t leaves = 0;
    for (uint32_t kid : kids) {
        const size_t l = interiorPages(t, kid, above - 1, out);
        if (l == kUneven) return kUneven;
        leaves += l;
    }
    return leaves;
}

uint32_t CdxFile::Impl::takePage() {
    if (!spare.empty()) {
        const uint32_t off = spare.back();
        spare.pop_back();
        return off;
    }
    const uint64_t end = (fileSize + kPage - 1) / kPage * kPage;
    if (end + kPage >= kMaxRecno) throw CdxError("Il file indice " + path + " ha raggiunto la dimensione massima");
    fileSize = end + kPage;
    return static_cast<uint32_t>(end);
}

// A large run of keys in a file nobody else reads changes every leaf of a tag: merged key by
// key, each leaf is read, shifted once per key, split, and written again at every merge. The
// tag is written anew instead, its leaves and the new keys in one ordered pass into full
// leaves, then the levels above them, in pages nothing points at: the spare pages of the
// trees replaced before in the batch, or past the end of the file. The tag's root then moves
// to the new tree (one write: a process killed before it leaves the old tree whole, without
// the run's keys, as the per-key merge would), and the old tree's pages become spare. A
// shared batch cannot do this: others read the old pages until its end, so each merge would
// leave a whole tag of unused pages in the file.
bool CdxFile::Impl::rewriteTag(TagState& t, PendingKeys& keys) {
    const size_t n = keys.size();
    if (n < 4096 || t.directory) return false;
    // The tree's height, down its first pages, then its interior pages.
    int height = 0;
    for (Node* np = &node(t, t.info.rootOffset); !np->leaf; np = &child(t, *np, 0))
        if (++height > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
    std::vector<uint32_t> old;
    const size_t leaves = interiorPages(t, t.info.rootOffset, height, old);
    // Merged key by key, a leaf taking a couple of keys costs about what it costs written anew.
    // A tree whose leaves lie at different depths (written so elsewhere) is merged as it is.
    if (leaves == kUneven || n < leaves * 2) return false;
    sortPending(keys, sortItems);
    const int kl = t.info.keyLen;
    const auto keyAt = [&](size_t i) { return keys.key(sortItems[i].index); };
    const auto recAt = [&](size_t i) { return sortItems[i].recno; };

    readAhead.clear();
    std::map<uint32_t, std::array<uint8_t, kPage>> pages;  // written a few hundred at a time
    const auto writeOut = [&] {
        writePages(pages);
        pages.clear();
    };
    // The leaves' last entries and pages: the entries of the level above.
    std::vector<uint8_t> sepKeys;
    std::vector<uint32_t> sepRecs, sepOffs;
    NodePtr cur = Node::make(kl, t.pad, true, 64);
    uint32_t curOff = takePage(), prevOff = kNone;
    std::vector<uint8_t> last(static_cast<size_t>(kl));
    uint32_t lastRec = 0;
    bool any = false;
    const auto emit = [&](uint32_t right) {
        if (pages.size() >= 256) writeOut();
        uint8_t* page = pages[curOff].data();
        if (!encodeLeaf(cur->keyData(), cur->recData(), cur->count(), kl, t.pad, kAttrLeaf, prevOff, right, page))
            throw CdxError("Errore interno dell'indice " + path + ": foglia troppo piena");
        const int c = cur->count();
        sepKeys.insert(sepKeys.end(), cur->key(c - 1), cur->key(c - 1) + kl);
        sepRecs.push_back(cur->rec(c - 1));
        sepOffs.push_back(curOff);
        prevOff = curOff;
        curOff = right;
        cur->setCount(0);
        cur->changed();
    };
    const auto put = [&](const uint8_t* k, uint32_t r) {
        if (any && cmpEntry(k, r, last.data(), lastRec, kl) == 0) return;  // a pair already there
        std::memcpy(last.data(), k, static_cast<size_t>(kl));
        lastRec = r;
        any = true;
        cur->insert(cur->count(), k, r);
        if (cur->count() > 1 && !fits(t, *cur)) {
            cur->erase(cur->count() - 1);
            emit(takePage());
            cur->insert(0, k, r);
        }
    };

    // The old leaves from the first, merged with the keys as they come.
    Node* np = &node(t, t.info.rootOffset);
    for (int depth = 0; !np->leaf; ++depth) {
        if (depth > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
        np = &child(t, *np, 0);
    }
    uint32_t off = np->off;
    size_t i = 0, walked = 0;
    while (!isNone(off)) {
        if (++walked > leaves) damaged("ciclo nelle foglie del tag " + t.info.name);
        Node& leaf = node(t, off);
        if (!leaf.leaf) damaged("la pagina " + hex(off) + " del tag " + t.info.name + " non e' una foglia");
        for (int e = 0; e < leaf.count(); ++e) {
            const uint8_t* k = leaf.key(e);
            const uint32_t r = leaf.rec(e);
            while (i < n && cmpEntry(keyAt(i), recAt(i), k, r, kl) < 0) {
                put(keyAt(i), recAt(i));
                ++i;
            }
            put(k, r);
        }
        old.push_back(off);
        const uint32_t next = leaf.right;
        cache.erase(off);  // read once: the walk keeps no more than a leaf of the old tree
        dirty.erase(off);
        off = next;
    }
    for (; i < n; ++i) put(keyAt(i), recAt(i));
    emit(kNone);

    // The levels above, each node's entries spread evenly as a bulk build does.
    uint32_t root = sepOffs.front();
    const size_t cap = static_cast<size_t>(kIntRoom / (kl + 8));
    while (sepOffs.size() > 1) {
        const size_t m = sepOffs.size(), nodes = (m + cap - 1) / cap, per = m / nodes, extra = m % nodes;
        std::vector<uint32_t> offs(nodes);
        for (uint32_t& o : offs) o = takePage();
        std::vector<uint8_t> upKeys;
        std::vector<uint32_t> upRecs;
        size_t at = 0;
        for (size_t j = 0; j < nodes; ++j) {
            const size_t cnt = per + (j < extra ? 1 : 0);
            if (pages.size() >= 256) writeOut();
            encodeInterior(sepKeys.data() + at * static_cast<size_t>(kl), sepRecs.data() + at, sepOffs.data() + at,
                           static_cast<int>(cnt), kl, 0, j ? offs[j - 1] : kNone, j + 1 < nodes ? offs[j + 1] : kNone,
                           pages[offs[j]].data());
            upKeys.insert(upKeys.end(), sepKeys.begin() + static_cast<ptrdiff_t>((at + cnt - 1) * static_cast<size_t>(kl)),
                          sepKeys.begin() + static_cast<ptrdiff_t>((at + cnt) * static_cast<size_t>(kl)));
            upRecs.push_back(sepRecs[at + cnt - 1]);
            at += cnt;
        }
        sepKeys.swap(upKeys);
        sepRecs.swap(upRecs);
        sepOffs.swap(offs);
        root = sepOffs.front();
    }
    if (auto it = pages.find(root); it != pages.end()) {
        wr16(it->second.data(), static_cast<uint16_t>(rd16(it->second.data()) | kAttrRoot));
    } else {  // written already: the root is the last page written, a lone leaf never is
        throw CdxError("Errore interno dell'indice " + path + ": radice non trovata");
    }
    writeOut();
    // The tag's root moves to the new tree, and the file's change counter on.
    uint8_t b[4];
    wr32(b, root);
    writeAt(t.info.headerOffset, b, 4);
    wr32be(b, nextCounter());
    writeAt(8, b, 4);
    rootWrites.erase(t.info.headerOffset);
    t.info.rootOffset = root;
    for (uint32_t o : old) {
        cache.erase(o);
        dirty.erase(o);
    }
    spare.insert(spare.end(), old.begin(), old.end());
    std::sort(spare.begin(), spare.end(), std::greater<>());
    readAhead.clear();
    hintNode = kNone;
    counts.clear();
    ++gen;
    return true;
}

// Spare pages left at the batch's end: those at the end of the file are cut off, the others
// go into the file's list of free pages, however many (the list is followed only as pages are
// taken from it): no page of the file is left in no tree and not in the list, and the file
// does not keep growing from spare pages.
void CdxFile::Impl::releaseSpare() {
    if (spare.empty()) return;
    std::vector<uint32_t> pagesFree(spare.rbegin(), spare.rend());  // lowest first
    spare.clear();
    uint64_t end = (fileSize + kPage - 1) / kPage * kPage;
    while (!pagesFree.empty() && uint64_t(pagesFree.back()) + kPage == end) {
        end -= kPage;
        pagesFree.pop_back();
    }
    noteWrite();
    if (end < fileSize && image) {
        image->resize(end);
        fileSize = end;
    } else if (end < fileSize && ::ftruncate(fd, static_cast<off_t>(end)) == 0) {
        fileSize = end;
    }
    if (pagesFree.empty()) return;
    readAhead.clear();
    std::map<uint32_t, std::array<uint8_t, kPage>> pages;
    for (size_t i = 0; i < pagesFree.size(); ++i) {
        std::array<uint8_t, kPage>& pg = pages[pagesFree[i]];
        pg.fill(0);
        wr32(pg.data(), i + 1 < pagesFree.size() ? pagesFree[i + 1] : freeHead);
        if (pages.size() >= 256) {
            writePages(pages);
            pages.clear();
        }
    }
    writePages(pages);
    freeHead = pagesFree.front();
    headerDirty = true;
}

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
