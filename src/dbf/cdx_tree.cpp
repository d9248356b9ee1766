// Compound index: searching, walking and single-key updates of a tag's B-tree.

#include "dbf/cdx_internal.h"

#include <algorithm>
#include <cstdio>

namespace ctb::dbf {

using namespace cdx;

// ---------------------------------------------------------------------------------------
// Searching

bool CdxFile::Impl::stepRight(const TagState& t, uint32_t& leaf, int& idx) {
    // Moves one entry forward in ascending (key, record) order, first within the leaf and
    // otherwise along the right links. Empty leaves met on the way are skipped. Returns false,
    // with leaf and idx unchanged, when no later entry exists.
    const Node* n = &node(t, leaf);
    if (idx + 1 < n->count()) {
        ++idx;
        return true;
    }
    // The order check below needs a last entry to compare with. When the starting leaf is empty
    // (leftmost calls this with idx -1 on an empty leaf), the check is skipped.
    const Node* last = n->count() ? n : nullptr;
    uint32_t r = n->right;
    // A walk can pass at most one link per page the file can hold. If fileSize is ten pages, the
    // 12th link followed is reported as a loop.
    size_t guard = fileSize / kPage + 1;
    while (!isNone(r)) {
        if (guard-- == 0) damaged("ciclo nei collegamenti fra le pagine del tag " + t.info.name);
        const Node& m = node(t, r);
        if (!m.leaf) damaged("la pagina " + hex(r) + " del tag " + t.info.name + " non e' una foglia");
        if (m.count()) {
            // Across a link, the next leaf's first (key, record) must compare strictly greater
            // than the previous leaf's last entry. Equal or lower means the pages are out of order
            // or the links run in a circle.
            if (last && cmpEntry(m.key(0), m.rec(0), last->key(last->count() - 1),
                                 last->rec(last->count() - 1), m.keyLen) <= 0)
                damaged("chiavi fuori ordine o ciclo fra le pagine " + hex(last->off) + " e " + hex(r));
            leaf = r;
            idx = 0;
            return true;
        }
        r = m.right;
    }
    return false;
}

// Mirror of stepRight: moves one entry back, first within the leaf and then along the left links,
// skipping empty leaves.
bool CdxFile::Impl::stepLeft(const TagState& t, uint32_t& leaf, int& idx) {
    const Node* n = &node(t, leaf);
    // Both bounds are tested because rightmost calls this with idx 0 on an empty leaf. There idx -
    // 1 is -1, so the walk goes straight to the left links.
    if (idx - 1 >= 0 && idx - 1 < n->count()) {
        --idx;
        return true;
    }
    const Node* first = n->count() ? n : nullptr;
    uint32_t l = n->left;
    size_t guard = fileSize / kPage + 1;
    while (!isNone(l)) {
        if (guard-- == 0) damaged("ciclo nei collegamenti fra le pagine del tag " + t.info.name);
        const Node& m = node(t, l);
        if (!m.leaf) damaged("la pagina " + hex(l) + " del tag " + t.info.name + " non e' una foglia");
        if (m.count()) {
            const int li = m.count() - 1;
            // The new leaf's last entry must be strictly below the first entry of the leaf being
            // left.
            if (first && cmpEntry(m.key(li), m.rec(li), first->key(0), first->rec(0),
                                  m.keyLen) >= 0)
                damaged("chiavi fuori ordine o ciclo fra le pagine " + hex(l) + " e " + hex(first->off));
            leaf = l;
            idx = li;
            return true;
        }
        l = m.left;
    }
    return false;
}

// Follows the first child down from the root to the lowest entry. An empty tree gives a default
// Pos, which callers detect as leaf == kNone.
Pos CdxFile::Impl::leftmost(const TagState& t) {
    uint32_t off = t.info.rootOffset;
    Node* np = &node(t, off);
    for (int depth = 0;; ++depth) {
        // The depth bound turns a loop in the child pointers into a damage report instead of an
        // endless descent.
        if (depth > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
        Node& n = *np;
        if (n.leaf) {
            if (n.count()) return {off, 0};
            uint32_t leaf = off;
            // With idx -1 on an empty leaf, stepRight's in-leaf test fails, so the search
            // continues to the next non-empty leaf on the right.
            int idx = -1;
            if (stepRight(t, leaf, idx)) return {leaf, idx};
            return {};
        }
        if (n.count() == 0) damaged("pagina interna vuota " + hex(off) + " nel tag " + t.info.name);
        np = &child(t, n, 0);
        off = np->off;
    }
}

// Mirror of leftmost: follows the last child down to the highest entry.
Pos CdxFile::Impl::rightmost(const TagState& t) {
    uint32_t off = t.info.rootOffset;
    Node* np = &node(t, off);
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
        Node& n = *np;
        if (n.leaf) {
            if (n.count()) return {off, n.count() - 1};
            uint32_t leaf = off;
            int idx = 0;
            if (stepLeft(t, leaf, idx)) return {leaf, idx};
            return {};
        }
        if (n.count() == 0) damaged("pagina interna vuota " + hex(off) + " nel tag " + t.info.name);
        np = &child(t, n, n.count() - 1);
        off = np->off;
    }
}

// Counts the entries under a page: a leaf gives its entry count, an internal page the sum over its
// children. Results are stored in counts by page offset, so a page already counted is not read
// again. The depth check runs only after that lookup.
uint64_t CdxFile::Impl::subtreeCount(const TagState& t, uint32_t off, int depth) {
    if (auto it = counts.find(off); it != counts.end()) return it->second;
    if (depth > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
    const Node& n = node(t, off);
    uint64_t c = 0;
    if (n.leaf)
        c = static_cast<uint64_t>(n.count());
    else
        for (int i = 0; i < n.count(); ++i) c += subtreeCount(t, n.kid(i), depth + 1);
    counts[off] = c;
    return c;
}

// ---------------------------------------------------------------------------------------
// Updating

bool CdxFile::Impl::insertEntry(TagState& t, const uint8_t* key, uint32_t recno) {
    // A unique tag first looks for the lowest entry whose key is at least the new key, comparing
    // keys only. An equal key under any record number refuses the insert.
    const int kl = t.info.keyLen;
    if (t.info.unique) {
        const Pos p = lowerBound(
            t, [&](const uint8_t* k, uint32_t) { return std::memcmp(k, key, kl) >= 0; }, nullptr, false);
        // kNone means every key is smaller, so there is no duplicate.
        if (p.leaf != kNone && std::memcmp(node(t, p.leaf).key(p.idx), key, kl) == 0) return false;
    }
    Path route;
    // The full (key, record) position also records in route the parent step at each level, which
    // the split and separator updates climb back along. The result is used without a kNone test.
    // p.idx may equal the leaf's count, meaning an append at its end.
    const Pos p = lowerBound(
        t, [&](const uint8_t* k, uint32_t r) { return cmpEntry(k, r, key, recno, kl) >= 0; }, &route, true);
    Node& leaf = node(t, p.leaf);
    if (!leaf.leaf) damaged("la pagina " + hex(p.leaf) + " del tag " + t.info.name + " non e' una foglia");
    // The same key with the same record number is already indexed, so nothing is added.
    if (p.idx < leaf.count() && cmpEntry(leaf.key(p.idx), leaf.rec(p.idx), key, recno, kl) == 0)
        return false;
    leaf.insert(p.idx, key, recno);
    markDirty(leaf);
    hintNode = leaf.off;
    // hintMode tells split where the key went: 1 at the end of the leaf, 2 at the front, 0
    // elsewhere. In a leaf holding only the new entry, idx 0 is also the last index, so mode 1
    // wins.
    hintMode = p.idx == leaf.count() - 1 ? 1 : p.idx == 0 ? 2 : 0;
    // The leaf now either overflows and is split, or its last entry may have changed and the
    // separators above are refreshed.
    fixNode(t, route, leaf.off);
    collapseRoot(t);
    return true;
}

// Removes exactly the entry (key, recno). Returns false when that pair is not present.
bool CdxFile::Impl::removeEntry(TagState& t, const uint8_t* key, uint32_t recno) {
    const int kl = t.info.keyLen;
    Path route;
    const Pos p = lowerBound(
        t, [&](const uint8_t* k, uint32_t r) { return cmpEntry(k, r, key, recno, kl) >= 0; }, &route, true);
    Node& leaf = node(t, p.leaf);
    if (!leaf.leaf) damaged("la pagina " + hex(p.leaf) + " del tag " + t.info.name + " non e' una foglia");
    if (p.idx >= leaf.count() || cmpEntry(leaf.key(p.idx), leaf.rec(p.idx), key, recno, kl) != 0)
        return false;
    leaf.erase(p.idx);
    markDirty(leaf);
    // A leaf that still has entries and has a parent may be merged with a neighbour. An emptied
    // leaf goes to fixNode, which unlinks it, or resets it when it is the root.
    if (leaf.count() > 0 && !route.empty())
        mergeSmall(t, route, leaf.off);
    else
        fixNode(t, route, leaf.off);
    collapseRoot(t);
    return true;
}

// After a node changed: remove it when empty, split it when too full, else bring the
// separator keys above it up to date.
void CdxFile::Impl::fixNode(TagState& t, Path& route, uint32_t off) {
    Node& n = node(t, off);
    if (n.count() == 0) {
        // An emptied root is never released: it stays as an empty leaf that is both root and leaf,
        // so the tag keeps its root page.
        if (route.empty()) {
            n.leaf = true;
            n.attr = kAttrRoot | kAttrLeaf;
            markDirty(n);
            return;
        }
        unlinkNode(t, route, off);
        return;
    }
    if (!fits(t, n)) {
        split(t, route, off);
        return;
    }
    updateSeparators(t, route, off);
}

// Each parent entry holds its child's last (key, record). The loop walks route from the deepest
// step upwards, copying the child's last entry into the parent. It stops as soon as an entry is
// already equal. It also stops when the updated entry is not the parent's last, since only a
// parent's last entry is copied further up.
void CdxFile::Impl::updateSeparators(TagState& t, const Path& route, uint32_t off) {
    const int kl = t.info.keyLen;
    uint32_t child = off;
    // lv-- > 0 visits route from its last step, the leaf's parent, back to the root.
    for (size_t lv = route.size(); lv-- > 0;) {
        const Node& c = node(t, child);
        Node& P = node(t, route[lv].off);
        const int i = route[lv].idx;
        const int last = c.count() - 1;
        if (last < 0) return;
        if (std::memcmp(P.key(i), c.key(last), kl) == 0 && P.rec(i) == c.rec(last))
            return;
        P.setEntry(i, c.key(last), c.rec(last));
        markDirty(P);
        if (i != P.count() - 1) return;
        child = P.off;
    }
}

namespace {

// Split point of an overfull leaf: both halves must fit. After an append at the end of the
// last leaf the left half stays full, after an insert at the front of the first leaf the
// right half does (keys added in order then fill pages completely); otherwise evenly.
int chooseLeafSplit(const Node& n, int mode) {
    // Record numbers affect the packed size, so one set of parameters from the node's largest
    // record number is used to size both halves.
    const int cnt = n.count(), kl = n.keyLen;
    uint32_t maxRec = 0;
    for (int i = 0; i < cnt; ++i) maxRec = std::max(maxRec, n.rec(i));
    const LeafParams p = leafParams(kl, maxRec);
    std::vector<int> full(static_cast<size_t>(cnt)), st(static_cast<size_t>(cnt));
    LeafPacker pk(kl, n.pad, p);
    for (int i = 0; i < cnt; ++i) {
        pk.next(n.key(i));
        // full[i] is key i with only trailing padding trimmed, its size when it opens a page.
        // st[i] is its stored size after sharing leading bytes with key i-1.
        full[static_cast<size_t>(i)] = kl - pk.trail;
        st[static_cast<size_t>(i)] = pk.stored();
    }
    std::vector<long> pre(static_cast<size_t>(cnt) + 1, 0);  // sum of st[0..i)
    for (int i = 0; i < cnt; ++i) pre[static_cast<size_t>(i) + 1] = pre[static_cast<size_t>(i)] + st[static_cast<size_t>(i)];
    int best = -1;
    long bestDiff = 0;
    for (int s = 1; s < cnt; ++s) {
        // A half starting at key s counts s per-entry overheads, the full first key, and the
        // shared-prefix sizes of the rest. With cnt 4 and s 2: left = 2*bytes + full[0] + st[1],
        // right = 2*bytes + full[2] + st[3].
        const long left = static_cast<long>(s) * p.bytes + full[0] + (pre[static_cast<size_t>(s)] - st[0]);
        const long right = static_cast<long>(cnt - s) * p.bytes + full[static_cast<size_t>(s)] +
                           (pre[static_cast<size_t>(cnt)] - pre[static_cast<size_t>(s) + 1]);
        if (left > kLeafRoom || right > kLeafRoom) continue;
        if (mode == 1) {
            best = s;  // the largest s that fits
            continue;
        }
        if (mode == 2) return s;  // the smallest s that fits
        // Mode 0 keeps the split with the smallest size difference. Ties go to the smaller s
        // because the test is strict. -1 is returned when no s lets both halves fit.
        const long diff = left > right ? left - right : right - left;
        if (best < 0 || diff < bestDiff) {
            best = s;
            bestDiff = diff;
        }
    }
    return best;
}

}  // namespace

// Splits an overfull page into itself and a new right sibling. The parent gets an entry for the
// new page, and the split is carried upwards when the parent then overflows.
void CdxFile::Impl::split(TagState& t, Path& route, uint32_t off) {
    Node& n = node(t, off);
    const int cnt = n.count();
    int mode = 0;
    // The hint applies only to the page the last insert touched. An end-append counts only on a
    // page with no right neighbour, a front insert only on a page with no left neighbour, so only
    // ordered loading at the edge of the tree fills pages completely.
    if (off == hintNode) {
        if (hintMode == 1 && isNone(n.right)) mode = 1;
        if (hintMode == 2 && isNone(n.left)) mode = 2;
    }
    int s;
    if (n.leaf)
        s = chooseLeafSplit(n, mode);
    else
        s = mode == 1 ? cnt - 1 : mode == 2 ? 1 : cnt / 2;
    if (s < 1 || s >= cnt) throw CdxError("Errore interno dell'indice " + this->path + ": divisione impossibile");
    Node& r = newNode(t, n.leaf, cnt);  // room to grow back to a full page without moving its entries
    // Entries from index s on move into r, leaving n with s entries.
    n.moveTail(s, r);
    r.left = n.off;
    r.right = n.right;
    if (!isNone(n.right)) {
        Node& rr = node(t, n.right);
        rr.left = r.off;
        markDirty(rr);
    }
    n.right = r.off;
    // Neither half is the root any more, even if n was. The root attribute moves to the new root
    // below.
    n.attr = n.leaf ? kAttrLeaf : 0;
    r.attr = n.attr;
    markDirty(n);
    if (!fits(t, n) || !fits(t, r))
        throw CdxError("Errore interno dell'indice " + this->path + ": divisione non riuscita");
    if (route.empty()) {
        // The root page stays where it is (other programs keep a tag's root from their open
        // on): the new root takes it, its left half moves to the new root's page.
        Node& root = newNode(t, false, 2);
        root.attr = kAttrRoot;
        root.left = root.right = kNone;
        const uint32_t moved = root.off;
        // Each root entry is the last (key, record) of its child, as updateSeparators expects.
        root.insert(0, n.key(n.count() - 1), n.lastRec(), moved);
        root.insert(1, r.key(r.count() - 1), r.lastRec(), r.off);
        // After the exchange, the new root's contents sit at the old root offset and the left
        // half's at moved. That is why the root entry above already points at moved.
        exchangePages(off, moved);
        // Sibling links that named the left half's old page are pointed at moved.
        r.left = moved;
        if (!isNone(n.left)) {
            Node& l = node(t, n.left);
            l.right = moved;
            markDirty(l);
        }
        return;
    }
    // Popping the step leaves route describing the parent's own path, so the recursive fixNode on
    // P works one level higher.
    const Step st = route.back();
    route.pop_back();
    Node& P = node(t, st.off);
    // n's entry now holds n's new last entry, and r's entry follows it with r's last.
    P.setEntry(st.idx, n.key(n.count() - 1), n.lastRec());
    P.insert(st.idx + 1, r.key(r.count() - 1), r.lastRec(), r.off);
    markDirty(P);
    hintNode = P.off;
    // The hint is set for the parent in the same way, so a parent split in ordered loading also
    // keeps its full side.
    hintMode = st.idx + 1 == P.count() - 1 ? 1 : st.idx == 0 ? 2 : 0;
    // The parent may now overflow and split in turn, or else its own separators are refreshed.
    fixNode(t, route, P.off);
}

// Takes an emptied page out of its level's sibling chain, releases it and deletes its parent
// entry. route must be non-empty; fixNode only calls this for a page with a parent.
void CdxFile::Impl::unlinkNode(TagState& t, Path& route, uint32_t off) {
    Node& n = node(t, off);
    const uint32_t left = n.left, right = n.right;
    if (!isNone(left)) {
        Node& l = node(t, left);
        l.right = right;
        markDirty(l);
    }
    if (!isNone(right)) {
        Node& r = node(t, right);
        r.left = left;
        markDirty(r);
    }
    const Step st = route.back();
    route.pop_back();
    release(off);
    Node& P = node(t, st.off);
    P.erase(st.idx);
    markDirty(P);
    // An emptied parent is unlinked the same way, so removals can run up several levels.
    fixNode(t, route, P.off);
}

// A leaf that shrank below a third of a page is merged with a neighbour under the same
// parent when both fit in one page.
void CdxFile::Impl::mergeSmall(TagState& t, Path& route, uint32_t off) {
    // The size test uses the packed leaf size, not the entry count. A leaf still above a third of
    // kLeafRoom is handled as a plain update.
    Node& n = node(t, off);
    if (!fits(t, n) ||
        leafSize(n.keyData(), n.recData(), n.count(), n.keyLen, n.pad, leafParams(n.keyLen, n.largestRecno())) >
            kLeafRoom / 3) {
        fixNode(t, route, off);
        return;
    }
    Node& P = node(t, route.back().off);
    const int i = route.back().idx;
    int a, b;
    // The right sibling under the same parent is tried first, then the left one. An only child
    // cannot merge.
    if (i + 1 < P.count()) {
        a = i;
        b = i + 1;
    } else if (i > 0) {
        a = i - 1;
        b = i;
    } else {
        fixNode(t, route, off);
        return;
    }
    Node& A = node(t, P.kid(a));
    Node& B = node(t, P.kid(b));
    // Both pages must be leaves and linked to each other. Otherwise appending B to A would break
    // the order the sibling links give.
    if (!A.leaf || !B.leaf || A.right != B.off || B.left != A.off) {
        fixNode(t, route, off);
        return;
    }
    const size_t akl = static_cast<size_t>(A.count()) * A.keyLen, bkl = static_cast<size_t>(B.count()) * B.keyLen;
    std::vector<uint8_t> keys(A.keyData(), A.keyData() + akl);
    keys.insert(keys.end(), B.keyData(), B.keyData() + bkl);
    std::vector<uint32_t> recs(A.recData(), A.recsEnd());
    recs.insert(recs.end(), B.recData(), B.recsEnd());
    uint32_t mr = 0;
    for (uint32_t r : recs) mr = std::max(mr, r);
    // The merged size is measured on copied key and record arrays, with parameters from the
    // largest record number of both, before A is changed.
    if (leafSize(keys.data(), recs.data(), static_cast<int>(recs.size()), A.keyLen, A.pad,
                 leafParams(A.keyLen, mr)) > kLeafRoom) {
        fixNode(t, route, off);
        return;
    }
    A.append(B);
    A.right = B.right;
    if (!isNone(B.right)) {
        Node& rr = node(t, B.right);
        rr.left = A.off;
        markDirty(rr);
    }
    markDirty(A);
    const uint32_t aOff = A.off, bOff = B.off;
    P.erase(b);  // P's entry for A is brought up to date (and further up) by fixNode
    markDirty(P);
    release(bOff);
    // a is below b, so A keeps index a after b's entry is erased. fixNode then copies A's new last
    // entry, formerly B's last, into P.
    route.back().idx = a;
    fixNode(t, route, aOff);
}

// Each pass removes one level: while the root is internal with a single child, that child's
// contents move into the root page and the child's page is released. The loop ends at a leaf root
// or a root with several entries.
void CdxFile::Impl::collapseRoot(TagState& t) {
    for (int guard = 0; guard < kMaxDepth; ++guard) {
        Node& root = node(t, t.info.rootOffset);
        if (root.leaf || root.count() != 1) return;
        Node& c = node(t, root.kid(0));
        // The child becomes the root, keeping its leaf flag, and the root has no siblings.
        c.attr = static_cast<uint16_t>((c.leaf ? kAttrLeaf : 0) | kAttrRoot);
        c.left = c.right = kNone;
        // The only child moves up into the root's page, which stays the tag's root.
        const uint32_t child = c.off;
        exchangePages(root.off, child);
        release(child);
    }
}

// Lists a tag's pages in pre-order, parent before children. The child offsets are copied before
// recursing, so the loop does not read n while children are being read.
void CdxFile::Impl::collectPages(const TagState& t, uint32_t off, int depth, std::vector<uint32_t>& out) {
    if (depth > kMaxDepth) damaged("ciclo nei puntatori del tag " + t.info.name);
    const Node& n = node(t, off);
    out.push_back(off);
    if (!n.leaf)
        for (uint32_t kid : std::vector<uint32_t>(n.kidData(), n.kidData() + n.count())) collectPages(t, kid, depth + 1, out);
}

// ---------------------------------------------------------------------------------------
// Cursor

CdxCursor::CdxCursor(CdxFile& file, int tag) : f_(file.d_.get()), tag_(tag) {
    // Brings the file up to date before reading the tag's descending flag, which the cursor keeps
    // for its whole life.
    f_->sync(false);
    desc_ = f_->tagAt(tag).info.descending;
}

// Stores a copy of the current key and record together with the file's gen. refresh can then find
// the same entry again by value after the tree changed.
void CdxCursor::place(uint32_t leaf, int idx) {
    const auto& t = f_->tagAt(tag_);
    const auto& n = f_->node(t, leaf);
    state_ = State::On;
    leaf_ = leaf;
    idx_ = idx;
    // In place when the length is the same (every move but the first): no
    // general assignment for each key walked.
    if (key_.size() == static_cast<size_t>(n.keyLen))
        std::memcpy(key_.data(), n.key(idx), key_.size());
    else
        key_.assign(reinterpret_cast<const char*>(n.key(idx)), static_cast<size_t>(n.keyLen));
    recno_ = n.rec(idx);
    gen_ = f_->gen;
}

// Returns true when the remembered entry is gone and the cursor has been moved: to the next entry
// in ascending order, to End, or to Start if the key length changed. Returns false when nothing
// changed or the same entry was found again.
bool CdxCursor::refresh() {
    f_->sync(false);
    if (state_ != State::On || gen_ == f_->gen) return false;
    const auto& t = f_->tagAt(tag_);
    const int kl = t.info.keyLen;
    if (static_cast<int>(key_.size()) != kl) {
        state_ = State::Start;
        return true;
    }
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    const uint32_t rec = recno_;
    const Pos p = f_->lowerBound(
        t, [&](const uint8_t* k, uint32_t r) { return cmpEntry(k, r, key, rec, kl) >= 0; }, nullptr, false);
    if (p.leaf == kNone) {
        state_ = State::End;
        return true;
    }
    const auto& n = f_->node(t, p.leaf);
    const bool same = cmpEntry(n.key(p.idx), n.rec(p.idx), key, rec, kl) == 0;
    place(p.leaf, p.idx);
    return !same;
}

// Peeks at the record d entries ahead in the cursor's direction without moving it. It uses only
// the current leaf and one neighbour, and returns 0 whenever that cannot be answered. Descending,
// idx_ 1 and d 3 give i -2, which in a 10-entry left leaf is index 8.
uint32_t CdxCursor::recnoAhead(int d) const {
    if (state_ != State::On || gen_ != f_->gen) return 0;
    const Node* n = f_->cache.find(leaf_, false);
    if (!n || !n->leaf) return 0;
    int i = desc_ ? idx_ - d : idx_ + d;
    if (i >= 0 && i < n->count()) return n->rec(i);
    const uint32_t nb = i < 0 ? n->left : n->right;
    if (isNone(nb)) return 0;
    const int past = n->count();  // n may be dropped from the cache by the read below
    const Node* m = f_->cache.find(nb, false);
    if (!m) {
        try {
            m = &f_->node(f_->tagAt(tag_), nb);
        } catch (const CdxError&) {
            return 0;
        }
    }
    if (!m->leaf) return 0;
    // Ascending, a 5-entry leaf with idx_ 3 and d 4 gives i 7, which is index 2 of the right leaf.
    i = i < 0 ? m->count() + i : i - past;
    return i >= 0 && i < m->count() ? m->rec(i) : 0;
}

bool CdxCursor::ascFirst() {
    f_->sync(false);
    const Pos p = f_->leftmost(f_->tagAt(tag_));
    // An empty tag leaves the cursor at End. ascLast leaves it at Start, so either way it is
    // outside the entries.
    if (p.leaf == kNone) {
        state_ = State::End;
        return false;
    }
    place(p.leaf, p.idx);
    return true;
}

bool CdxCursor::ascLast() {
    f_->sync(false);
    const Pos p = f_->rightmost(f_->tagAt(tag_));
    if (p.leaf == kNone) {
        state_ = State::Start;
        return false;
    }
    place(p.leaf, p.idx);
    return true;
}

bool CdxCursor::ascNext() {
    if (state_ == State::Start) return ascFirst();
    if (state_ == State::End) return false;
    // After a true refresh the cursor already stands on the successor of the removed entry, or at
    // End, so it must not step again.
    if (refresh()) return state_ == State::On;
    uint32_t leaf = leaf_;
    int idx = idx_;
    if (!f_->stepRight(f_->tagAt(tag_), leaf, idx)) {
        state_ = State::End;
        return false;
    }
    place(leaf, idx);
    return true;
}

bool CdxCursor::ascPrev() {
    if (state_ == State::End) return ascLast();
    if (state_ == State::Start) return false;
    // A true result here is ignored: the cursor is then on the successor, and stepping left from
    // it reaches the entry before the removed one.
    refresh();
    if (state_ == State::End) return ascLast();
    uint32_t leaf = leaf_;
    int idx = idx_;
    if (!f_->stepLeft(f_->tagAt(tag_), leaf, idx)) {
        state_ = State::Start;
        return false;
    }
    place(leaf, idx);
    return true;
}

// A descending tag uses the same ascending tree, walked from the other end.
bool CdxCursor::first() { return desc_ ? ascLast() : ascFirst(); }
bool CdxCursor::last() { return desc_ ? ascFirst() : ascLast(); }
bool CdxCursor::next() { return desc_ ? ascPrev() : ascNext(); }
bool CdxCursor::prev() { return desc_ ? ascNext() : ascPrev(); }

// Seeks made in key order (an entry's header for each of an account's rows)
// mostly land in the leaf the cursor stands on, a few keys on, or in the
// one after it: when the first key of that leaf is below the one sought and
// its last not, the first key not below is in it, and the tree is not
// searched from the root.  Only while the cursor's leaf is as it was placed
// from and nothing of the file waits to be written.
bool CdxCursor::seekInLeaf(const uint8_t* s, int n) {
    if (state_ != State::On || gen_ != f_->gen || f_->batchDepth > 0 || !f_->dirty.empty() || !f_->rawWrites.empty())
        return false;
    Node* leaf = f_->cache.find(leaf_, false);
    if (!leaf || !leaf->leaf || leaf->count() == 0 || idx_ >= leaf->count()) return false;
    uint32_t at = leaf_;
    const int count = leaf->count();
    int lo, hi;
    // The sought key lies beyond this leaf, so only the next leaf can hold the answer, and only if
    // its last key is not below it.
    if (keyCmp(leaf->key(count - 1), s, n) < 0) {
        // Past this leaf: the next one, when the key is not past it too
        // (read if it is not cached: nothing of this leaf is used after).
        const uint32_t r = leaf->right;
        const int keyLen = leaf->keyLen;
        if (isNone(r)) return false;
        Node* next = f_->cache.find(r, false);
        if (!next) {
            try {
                next = &f_->node(f_->tagAt(tag_), r);
            } catch (const CdxError&) {
                return false;   // the search from the root reports it
            }
        }
        if (!next->leaf || next->count() == 0 || next->keyLen != keyLen) return false;
        if (keyCmp(next->key(next->count() - 1), s, n) < 0) return false;
        leaf = next;
        at = r;
        lo = 0;
        hi = next->count() - 1;
    } else if (keyCmp(leaf->key(idx_), s, n) < 0) {
        // Ahead of the cursor: the next few keys first.
        lo = idx_ + 1;
        hi = count - 1;
        // Up to four keys after the cursor are checked one by one before the binary search. hi =
        // count-1 is a valid answer because the leaf's last key is not below the sought one.
        for (int probe = 0; probe < 4 && lo < hi; ++probe, ++lo)
            if (keyCmp(leaf->key(lo), s, n) >= 0) {
                hi = lo;
                break;
            }
    } else {
        // The cursor's key is not below the sought one, so the answer lies in 1..idx_, provided
        // the leaf's first key is below it.
        if (keyCmp(leaf->key(0), s, n) >= 0) return false;
        lo = 1;
        hi = idx_;
    }
    // Finds the first index whose leading n bytes are not below s. Keys A, C, E, G with the cursor
    // on A and D sought: the probe stops at E, index 2.
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (keyCmp(leaf->key(mid), s, n) >= 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    // The leaf is marked as recently used in the cache, as a normal read would.
    f_->cache.touch(*leaf);
    place(at, lo);
    return true;
}

bool CdxCursor::seek(std::string_view key) {
    f_->sync(false);
    const auto& t = f_->tagAt(tag_);
    // Only the leading bytes are compared, at most the key length. A longer text is cut and a
    // shorter one matches as a prefix.
    const size_t len = std::min(key.size(), static_cast<size_t>(t.info.keyLen));
    const auto* s = reinterpret_cast<const uint8_t*>(key.data());
    Pos p;
    if (!desc_) {
        const int n = static_cast<int>(len);
        if (seekInLeaf(s, n)) return keyCmp(reinterpret_cast<const uint8_t*>(key_.data()), s, n) == 0;
        p = f_->lowerBound(t, [&](const uint8_t* k, uint32_t) { return keyCmp(k, s, n) >= 0; }, nullptr, false);
        if (p.leaf == kNone) {
            state_ = State::End;
            return false;
        }
        place(p.leaf, p.idx);
    } else {
        // the last key whose leading bytes are not greater than the text
        const int n = static_cast<int>(len);
        // The first key whose prefix is above the text is found, and one step left gives the last
        // key not above it. If no key is above, that is the last entry.
        p = f_->lowerBound(t, [&](const uint8_t* k, uint32_t) { return keyCmp(k, s, n) > 0; }, nullptr, false);
        if (p.leaf == kNone) {
            if (!ascLast()) return false;
        } else {
            uint32_t leaf = p.leaf;
            int idx = p.idx;
            if (!f_->stepLeft(t, leaf, idx)) {
                state_ = State::Start;
                return false;
            }
            place(leaf, idx);
        }
    }
    // Returns true when the key the cursor stands on starts with the sought text.
    return std::memcmp(key_.data(), s, len) == 0;
}

bool CdxCursor::seek(std::string_view key, uint32_t recno) {
    f_->sync(false);
    const auto& t = f_->tagAt(tag_);
    const int kl = t.info.keyLen;
    // The key is padded to the full key length for its type, so it compares with the stored keys
    // byte for byte.
    const std::string k = padKey(key, kl, t.info.keyType);
    const auto* kp = reinterpret_cast<const uint8_t*>(k.data());
    const Pos p = f_->lowerBound(
        t, [&](const uint8_t* e, uint32_t r) { return cmpEntry(e, r, kp, recno, kl) >= 0; }, nullptr, false);
    bool found = false;
    if (p.leaf != kNone) {
        const auto& n = f_->node(t, p.leaf);
        found = cmpEntry(n.key(p.idx), n.rec(p.idx), kp, recno, kl) == 0;
    }
    if (found) {
        place(p.leaf, p.idx);
        return true;
    }
    // When not found, an ascending cursor stands on the next higher entry or at End, and a
    // descending one on the next lower entry, the last one, or at Start.
    if (!desc_) {
        if (p.leaf == kNone)
            state_ = State::End;
        else
            place(p.leaf, p.idx);
        return false;
    }
    if (p.leaf == kNone) {
        ascLast();
        return false;
    }
    uint32_t leaf = p.leaf;
    int idx = p.idx;
    if (f_->stepLeft(t, leaf, idx))
        place(leaf, idx);
    else
        state_ = State::Start;
    return false;
}

uint64_t CdxCursor::keyCount() {
    f_->sync(false);
    const auto& t = f_->tagAt(tag_);
    // Counts every entry of the tag, reusing the per-page counts.
    return f_->subtreeCount(t, t.info.rootOffset, 0);
}

uint64_t CdxCursor::keyNo() {
    refresh();
    if (state_ != State::On) return 0;
    const auto& t = f_->tagAt(tag_);
    const int kl = t.info.keyLen;
    const auto* key = reinterpret_cast<const uint8_t*>(key_.data());
    const uint32_t rec = recno_;
    Path route;
    const Pos p = f_->lowerBound(
        t, [&](const uint8_t* k, uint32_t r) { return cmpEntry(k, r, key, rec, kl) >= 0; }, &route, false);
    if (p.leaf == kNone) return 0;
    // The 1-based ordinal is idx + 1 plus all entries in children left of the path at each level.
    // Root step idx 2 with first children of 10 and 12 entries, then leaf idx 4, gives 27.
    uint64_t n = static_cast<uint64_t>(p.idx) + 1;
    for (const Step& st : route) {
        const auto& node = f_->node(t, st.off);
        for (int j = 0; j < st.idx; ++j) n += f_->subtreeCount(t, node.kid(j), 1);
    }
    // Descending ordinals count from the other end: of 100 entries, ascending 1 is descending 100.
    if (desc_) n = keyCount() - n + 1;
    return n;
}

bool CdxCursor::gotoKeyNo(uint64_t n) {
    const uint64_t total = keyCount();
    if (n < 1 || n > total) {
        // Below 1 on an ascending tag means before the first entry, so Start. On a descending tag
        // the same number lies past the ascending end, so End. Above the total is handled the
        // other way round.
        state_ = (n < 1) == desc_ ? State::End : State::Start;
        return false;
    }
    if (desc_) n = total - n + 1;
    const auto& t = f_->tagAt(tag_);
    uint32_t off = t.info.rootOffset;
    for (int depth = 0;; ++depth) {
        if (depth > kMaxDepth) f_->damaged("ciclo nei puntatori del tag " + t.info.name);
        const auto& node = f_->node(t, off);
        if (node.leaf) {
            if (n > static_cast<uint64_t>(node.count())) f_->damaged("conteggio delle chiavi incoerente");
            place(off, static_cast<int>(n - 1));
            return true;
        }
        bool moved = false;
        // The children's counts are subtracted from n until n falls inside a child. Children
        // counting 10 and 12 with n 15 go to the second child with n 5.
        for (int i = 0; i < node.count(); ++i) {
            const uint32_t kid = node.kid(i);
            const uint64_t c = f_->subtreeCount(t, kid, depth + 1);
            if (n <= c) {
                off = kid;
                moved = true;
                break;
            }
            n -= c;
        }
        if (!moved) f_->damaged("conteggio delle chiavi incoerente");
    }
}

}  // namespace ctb::dbf
