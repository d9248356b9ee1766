// Key positions within the controlling order: the number of the current
// key, the number of keys and going to the n-th key, honouring the hidden
// deleted records without walking the records.
//
// The index pages give a key's position among all keys (their subtree
// counts are kept).  The deleted records are found by one pass over the
// records' deletion bytes (a byte each, nothing decoded, read a chunk of
// records at a time, a large table in up to four parts side by side); their positions in the order come from one walk along
// the tag's leaves (record numbers only, no key compared).  Both are kept
// while the file, its deletion mark (a new one around every delete and
// recall), the record count, the index and the order stay the same, so the
// position of a visible key is its position among all keys less the deleted
// keys before it.  Records appended meanwhile are the only ones read again.
// What one area read is kept for the whole process too, so a table opened
// again (a window opened once more) finds it under the same mark.
// On a network share the mark is trusted only as a read view took it (the
// header read from the server after the client's cache was dropped, under
// the publishing lock; outside a view a cached header word may be old): the
// pass runs every time outside views.  Only a filter needs
// the walk: a filter is a condition on the records, and the records have
// to be looked at.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <exception>
#include <mutex>
#include <thread>

#include "dbf/workarea.h"
#include "rt/error.h"

namespace ctb::dbf {

struct WorkArea::HiddenKeys {
    int order = -1;
    uint32_t counter = 0;
    uint32_t recCount = 0;
    bool marked = false;            // `recs` read under an unchanging deletion mark
    uint32_t mark = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    std::vector<uint32_t> recs;     // deleted records, ascending
    std::vector<uint64_t> ranks;    // their positions among the order's keys (ascending key order), sorted
};

namespace {

// The deleted records of a table as some area of this process read them
// under a deletion mark, and their places in the tags asked for since.
struct Seen {
    uint32_t mark = 0;
    uint32_t recCount = 0;
    std::vector<uint32_t> recs;
    struct Places {
        dev_t dev;                  // the index file
        ino_t ino;
        int tag;
        uint32_t counter;
        std::vector<uint64_t> ranks;
    };
    std::vector<Places> places;
};

std::mutex seenLock;
std::map<std::pair<dev_t, ino_t>, Seen>& seenTables() {
    // Never destroyed: tables still open at exit close after it.
    static auto* m = new std::map<std::pair<dev_t, ino_t>, Seen>;
    return *m;
}

}  // namespace

// The deleted records among `from`..`to`, ascending: the deletion bytes
// read a chunk of records at a time (no page of the mapping touched, one
// read per chunk on a share).
static void readDeleted(const DbfFile& f, const std::string& path, uint32_t from, uint32_t to,
                        std::vector<uint32_t>& out) {
    const uint32_t len = f.recLen();
    const uint32_t per = std::max<uint32_t>(1, (1u << 20) / len);
    std::vector<uint8_t> buf;
    for (uint32_t first = from; first <= to && first != 0; first += per) {
        const uint32_t count = std::min(per, to - first + 1);
        buf.resize(size_t(count) * len);
        const off_t at = off_t(f.headerLen()) + off_t(first - 1) * off_t(len);
        size_t done = 0;
        while (done < buf.size()) {
            const ssize_t got = f.readAt(buf.data() + done, buf.size() - done, at + off_t(done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw DbfError("Errore di lettura dell'archivio " + path + ": " + osErrorText(errno), path);
            if (got == 0)
                throw DbfError("Archivio danneggiato " + path + ": il record " + std::to_string(first + done / len) +
                                   " supera la fine del file",
                               path);
            done += size_t(got);
        }
        for (uint32_t k = 0; k < count; ++k)
            if (buf[size_t(k) * len] == '*') out.push_back(first + k);
        if (to - first < per) break;
    }
}

// The same over a large stretch: parts of it read side by side (a first
// count over a million records reads some 50 MB), each part's records in
// order, the parts joined in order.
static void readDeletedWide(const DbfFile& f, const std::string& path, uint32_t from, uint32_t to,
                            std::vector<uint32_t>& out) {
    const uint64_t bytes = to >= from ? uint64_t(to - from + 1) * f.recLen() : 0;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // On a share the reads go through the file's one reader (its kept
    // blocks are not shared between threads): one part.
    const unsigned parts =
        f.network() ? 1u : unsigned(std::min<uint64_t>(std::min(cores, 4u), bytes / (8u << 20)));
    if (parts < 2) return readDeleted(f, path, from, to, out);
    const uint32_t step = (to - from + 1) / parts;
    std::vector<std::vector<uint32_t>> found(parts);
    std::vector<std::exception_ptr> failed(parts);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < parts; ++i) {
        const uint32_t a = from + i * step, b = i + 1 == parts ? to : a + step - 1;
        workers.emplace_back([&, i, a, b] {
            try {
                readDeleted(f, path, a, b, found[i]);
            } catch (...) {
                failed[i] = std::current_exception();
            }
        });
    }
    for (auto& w : workers) w.join();
    for (auto& e : failed)
        if (e) std::rethrow_exception(e);
    for (auto& v : found) out.insert(out.end(), v.begin(), v.end());
}

std::vector<uint32_t> WorkArea::deletedRecords() {
    std::vector<uint32_t> out;
    readDeleted(*dbf_, path_, 1, dbf_->recCount(), out);
    return out;
}

// The hidden keys of the controlling order (or the hidden records in
// record order); empty when nothing is hidden.
void WorkArea::forgetDeleted() {
    hidden_.reset();
    struct stat st {};
    if (!dbf_ || fstat(dbf_->fd(), &st) != 0) return;
    std::lock_guard<std::mutex> g(seenLock);
    seenTables().erase({st.st_dev, st.st_ino});
}

bool WorkArea::forgetDeletedIfChanged() {
    struct stat st {};
    if (!dbf_ || fstat(dbf_->fd(), &st) != 0) return false;
    // Inside a read view on a share the count and the counter are read as
    // an operation takes the table and its index for the view (the index
    // first): the count taken alone would have the view read the table's
    // records again once it takes the index.
    uint32_t count = 0;
    int64_t counter = -1;
    auto read = [&]() -> uint32_t {
        count = dbf_->recCount();
        counter = cdx_ ? int64_t(cdx_->fileCounter()) : -1;
        return count;
    };
    if (dbf_->network() && ReadView::active())
        readCount(read);
    else
        read();
    const std::array<int64_t, 5> look{int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), int64_t(st.st_size),
                                      int64_t(count), counter};
    if (look == lastLook_) return false;
    lastLook_ = look;
    forgetDeleted();
    return true;
}

const WorkArea::HiddenKeys& WorkArea::hiddenKeys() {
    if (!hidden_) hidden_ = std::make_shared<HiddenKeys>();
    HiddenKeys& h = *hidden_;
    if (!deletedHidden()) {
        h.recs.clear();
        h.ranks.clear();
        h.order = -1;
        h.marked = false;
        return h;
    }
    uint32_t counter = 0;
    if (cdx_) {
        cdx_->sync(false);   // the index as other processes left it
        counter = cdx_->changeCounter();
    }
    const uint32_t count = dbf_->recCount();
    // On a share the mark is trusted as read in a view that took the table
    // (its header read from the server under the publishing lock, before
    // any deletion flag).
    const bool net = dbf_->network() && !(ReadView::active() && dbf_->inView());
    struct stat st {};
    const bool known = !net && fstat(dbf_->fd(), &st) == 0;
    const uint32_t mark = net ? 0 : dbf_->deleteMark();
    const bool sameFile = known && h.marked && h.mark == mark && h.dev == st.st_dev && h.ino == st.st_ino;
    std::vector<uint32_t> recs;
    std::pair<dev_t, ino_t> file{st.st_dev, st.st_ino};
    if (sameFile && h.recCount <= count) {
        // No delete or recall since: the flags read stand, only new records are read.
        if (h.recCount == count && h.order == order_ && h.counter == counter) return h;
        recs = h.recs;
        readDeleted(*dbf_, path_, h.recCount + 1, count, recs);
    } else {
        uint32_t from = 1;
        if (known) {
            // Another area of this process may have read them under this mark.
            std::lock_guard<std::mutex> g(seenLock);
            auto it = seenTables().find(file);
            if (it != seenTables().end() && it->second.mark == mark && it->second.recCount <= count) {
                recs = it->second.recs;
                from = it->second.recCount + 1;
            }
        }
        readDeletedWide(*dbf_, path_, from, count, recs);
        // Every flag read now: the table as it looked before stands for the
        // next look at it (a refresh reads them again only after a change).
        if (known && from == 1)
            lastLook_ = {int64_t(st.st_mtim.tv_sec), int64_t(st.st_mtim.tv_nsec), int64_t(st.st_size), int64_t(count),
                         cdx_ ? int64_t(cdx_->fileCounter()) : -1};
    }
    h.marked = known && dbf_->deleteMark() == mark;   // no change while the flags were read
    h.mark = mark;
    h.dev = st.st_dev;
    h.ino = st.st_ino;
    if (h.marked) {
        std::lock_guard<std::mutex> g(seenLock);
        auto& all = seenTables();
        if (all.size() >= 32 && !all.count(file)) all.erase(all.begin());
        Seen& e = all[file];
        if (!(e.mark == mark && e.recCount == count && e.recs == recs)) e = Seen{mark, count, recs, {}};
    }
    if (h.order == order_ && h.counter == counter && h.recCount == count && h.recs == recs) return h;
    h.recs = std::move(recs);
    h.order = order_;
    h.counter = counter;
    h.recCount = count;
    h.ranks.clear();
    if (h.recs.empty() || !indexed()) {
        h.ranks.assign(h.recs.begin(), h.recs.end());
        return h;
    }
    struct stat ist {};
    const int tag = tags_[size_t(order_ - 1)].cdx;
    const bool indexKnown = h.marked && fstat(cdxFd_, &ist) == 0;
    if (indexKnown) {
        std::lock_guard<std::mutex> g(seenLock);
        auto it = seenTables().find(file);
        if (it != seenTables().end() && it->second.mark == mark && it->second.recCount == count && it->second.recs == h.recs)
            for (const auto& p : it->second.places)
                if (p.dev == ist.st_dev && p.ino == ist.st_ino && p.tag == tag && p.counter == counter) {
                    h.ranks = p.ranks;
                    return h;
                }
    }
    std::vector<uint8_t> marked(size_t(count) + 1, 0);
    for (uint32_t r : h.recs) marked[r] = 1;
    h.ranks = cdx_->keyPositions(tag, marked);
    if (indexKnown) {
        std::lock_guard<std::mutex> g(seenLock);
        auto it = seenTables().find(file);
        if (it != seenTables().end() && it->second.mark == mark && it->second.recCount == count) {
            auto& places = it->second.places;
            if (places.size() >= 8) places.erase(places.begin());
            places.push_back({ist.st_dev, ist.st_ino, tag, counter, h.ranks});
        }
    }
    return h;
}

// Keys of the controlling order, hidden ones included.  A tag without a
// condition holds one key per record, so no page need be read for it.
uint64_t WorkArea::tagTotal() {
    const Tag& t = tags_[size_t(order_ - 1)];
    if (t.usable && t.cond.empty()) return dbf_->recCount();
    return cursor().keyCount();
}

bool WorkArea::anyDeleted() { return !deletedRecords().empty(); }

// Key numbers come from the index when no filter hides records.
bool WorkArea::allVisible() { return !filtered() && (!deletedHidden() || !anyDeleted()); }

uint32_t WorkArea::keyNo() {
    settled();
    return readCount([&]() -> uint32_t {
        if (eof_ || recno_ == 0) return 0;
        const uint32_t here = recno_;
        const bool e = eof_, b = bof_;
        uint32_t n = 0;
        if (filtered()) {
            n = walkCount(here);
        } else if (deletedHidden() && dbf_->record(here)[0] == '*') {
            n = 0;   // a hidden record has no number
        } else {
            const HiddenKeys& h = hiddenKeys();
            recno_ = here;
            if (!indexed()) {
                n = here - uint32_t(std::lower_bound(h.ranks.begin(), h.ranks.end(), here) - h.ranks.begin());
            } else if (syncCursor(true)) {
                CdxCursor& c = cursor();
                const uint64_t k = c.keyNo();
                const bool desc = c.descending();
                if (!desc && h.ranks.empty()) {
                    n = uint32_t(k);
                } else {
                    const uint64_t total = tagTotal();
                    const uint64_t asc = desc ? total - k + 1 : k;
                    const uint64_t before =
                        uint64_t(std::lower_bound(h.ranks.begin(), h.ranks.end(), asc) - h.ranks.begin());
                    const uint64_t visible = total - h.ranks.size();
                    const uint64_t ascVisible = asc - before;
                    n = uint32_t(desc ? visible - ascVisible + 1 : ascVisible);
                }
            }
        }
        recno_ = here;
        eof_ = e;
        bof_ = b;
        cursorOk_ = false;
        return n;
    });
}

uint32_t WorkArea::keyCount() {
    settled();
    return readCount([&]() -> uint32_t {
        if (filtered()) {
            const uint32_t here = recno_;
            const bool e = eof_, b = bof_;
            const uint32_t n = walkCount(0);
            recno_ = here;
            eof_ = e;
            bof_ = b;
            cursorOk_ = false;
            return n;
        }
        const HiddenKeys& h = hiddenKeys();
        if (!indexed()) return dbf_->recCount() - uint32_t(h.ranks.size());
        return uint32_t(tagTotal() - h.ranks.size());
    });
}

bool WorkArea::keyGoTo(uint32_t n) {
    settled();
    return readMove([&]() -> bool {
        found_ = false;
        if (n == 0) return false;
        if (filtered()) {
            goTop();
            if (eof_) return false;
            for (uint32_t i = 1; i < n; ++i)
                if (!stepForward()) {
                    setEof();
                    return false;
                }
            return true;
        }
        const HiddenKeys& h = hiddenKeys();
        const uint64_t total = indexed() ? tagTotal() : dbf_->recCount();
        const uint64_t visible = total - h.ranks.size();
        if (n > visible) {
            setEof();
            return false;
        }
        const bool desc = indexed() && cursor().descending();
        // The n-th visible key in ascending terms, then its place among all keys.
        uint64_t i = desc ? visible - n + 1 : n;
        for (uint64_t r : h.ranks) {
            if (r > i) break;
            ++i;
        }
        if (!indexed()) {
            goTo(uint32_t(i));
            return !eof_;
        }
        CdxCursor& c = cursor();
        if (!c.gotoKeyNo(desc ? total - i + 1 : i)) {
            setEof();
            return false;
        }
        recno_ = c.recno();
        eof_ = bof_ = false;
        cursorOk_ = true;
        return true;
    });
}

// ---- wildcard key search ----------------------------------------------------------------

namespace {

// "*" any run of bytes, "?" any one byte; everything else itself.
bool wildMatch(std::string_view text, std::string_view pat) {
    size_t t = 0, p = 0, star = std::string_view::npos, mark = 0;
    while (t < text.size()) {
        if (p < pat.size() && (pat[p] == '?' || pat[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

}  // namespace

// The first visible key, in the controlling order, that the test accepts
// (trailing blanks of the key are padding and left out); stays put when none.
bool WorkArea::seekFirstKey(const std::function<bool(std::string_view)>& accept) {
    return readMove([&]() -> bool {
        if (!indexed())
            throw EngineError(gencode::kNoOrder, "Ricerca senza indice attivo nell'archivio " + path_, path_);
        const uint32_t here = recno_;
        const bool e = eof_, b = bof_;
        CdxCursor& c = cursor();
        for (bool ok = c.first(); ok; ok = moveCursor(true)) {
            std::string_view k = c.key();
            while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
            if (!accept(k)) continue;
            const uint32_t r = c.recno();
            if (visible(r)) {
                recno_ = r;
                eof_ = bof_ = false;
                cursorOk_ = true;
                found_ = true;
                return true;
            }
        }
        recno_ = here;
        eof_ = e;
        bof_ = b;
        cursorOk_ = false;
        found_ = false;
        return false;
    });
}

bool WorkArea::seekWild(std::string_view pattern) {
    settled();
    const std::string pat(pattern);
    return seekFirstKey([&](std::string_view k) { return wildMatch(k, pat); });
}

bool WorkArea::seekContaining(std::string_view text) {
    settled();
    const std::string t(text);
    return seekFirstKey([&](std::string_view k) { return k.find(t) != std::string_view::npos; });
}

}  // namespace ctb::dbf
