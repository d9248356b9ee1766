// Compound index: an update of several pages written whole or not at all, across a kill.
//
// The pages of one update (a split: the two leaves, the parent, the sibling links, a tag's
// root, the free list and the counter in the file header) are written one write after the
// other, and a process killed between two of them leaves a tree that points at pages not
// written yet. So such an update first writes everything it is about to write into a
// journal beside the index (one write), then marks the index header (bytes 16-23: "CTBJ"
// and the update's id, with the change counter moved on: one write), then writes the pages
// and the roots, and last the header with the new root, free list and counter, which
// clears the mark. Whoever finds the mark (every open and every reload after the counter
// moved reads the header) reads the index with the journal's pages over its own, and the
// next writer (under the index lock) writes them into the file and clears the mark: doing
// it twice gives what doing it once gives. A mark whose journal is missing, of another
// update or not whole is damage (the index is rebuilt, as for any damage).
//
// An update whose pages are one write inside one 4 KB block, the root and the free list
// unchanged (a key added to or removed from a leaf of one tag, the common case), needs no
// journal: a fatal signal stops a write to a regular file only between two pages of the
// page cache, so that write lands whole or not at all. Its counter is written first: a
// kill before the page leaves the index of before, which every other process reads again.

#include "dbf/cdx_internal.h"
#include "dbf/dbffile.h"
#include "dbf/fileio.h"
#include "rt/error.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ctb::dbf {

using namespace cdx;

namespace {

// Journal record: magic, id, counter, length, page count, root count, header bytes 0-15,
// then (offset, page) pairs, (tag header offset, root) pairs, and a checksum of all before it.
constexpr uint8_t kJournalMagic[8] = {'C', 'T', 'B', 'C', 'D', 'X', 'J', '1'};
constexpr size_t kJournalHead = 8 + 4 * 5 + 16;
constexpr size_t kJournalMax = size_t(1) << 30;
// How long a journal missing on a share is waited for (see loadReplay).
constexpr auto kJournalLate = std::chrono::seconds(2);

uint64_t checksum(const uint8_t* p, size_t n) {
    uint64_t h = 14695981039346656037ull;   // FNV-1a
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

void wr64(uint8_t* p, uint64_t v) {
    wr32(p, static_cast<uint32_t>(v));
    wr32(p + 4, static_cast<uint32_t>(v >> 32));
}

uint64_t rd64(const uint8_t* p) { return rd32(p) | uint64_t(rd32(p + 4)) << 32; }

uint32_t newId(uint32_t counter) {
    static uint32_t seq = 0;
    uint32_t id = (static_cast<uint32_t>(getpid()) << 12) ^ (++seq * 2654435761u) ^ counter;
    return id ? id : 1;
}

}  // namespace

std::string CdxFile::Impl::journalPath() const {
    // Beside the file the descriptor names (`path` may be a name for messages only): its
    // name with "J" after the extension, in the extension's letter case.
    std::string name = path;
    char link[PATH_MAX];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(self.c_str(), link, sizeof link - 1);
    if (n > 0 && link[0] == '/') name.assign(link, size_t(n));
    const char last = name.empty() ? 'X' : name.back();
    return name + (last >= 'a' && last <= 'z' ? "j" : "J");
}

namespace {

// A journal made now takes the index's owner, group and permissions (as far as this process
// may give them), not the ones this process's file-creation mask leaves: every station that
// may write the index must be able to write its journal, whichever user made it.
int createLikeIndex(const std::string& jp, int index) {
    struct stat st {};
    const bool known = ::fstat(index, &st) == 0;
    const mode_t mode = known ? (st.st_mode & 0666) : 0666;
    const int fd = ::open(jp.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_EXCL, mode);
    if (fd < 0 || !known) return fd;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)!::fchown(fd, uid_t(-1), st.st_gid);
    (void)!::fchmod(fd, mode);   // after the owner: a change of owner may clear bits
    return fd;
}

}  // namespace

bool CdxFile::Impl::openJournal(bool create) {
    if (journalFd >= 0 && (journalWritable || !create)) return true;
    const std::string jp = journalPath();
    int fd = ::open(jp.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && create) {
        fd = createLikeIndex(jp, this->fd);
        if (fd < 0 && errno == EEXIST) fd = ::open(jp.c_str(), O_RDWR | O_CLOEXEC);   // made by another station meanwhile
    }
    bool writable = fd >= 0;
    if (fd < 0 && !create) fd = ::open(jp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (!create) return false;
        throw CdxError("Impossibile creare " + jp + ": " + osErrorText(errno));
    }
    journalReader.reset();
    if (journalFd >= 0) ::close(journalFd);
    journalFd = fd;
    journalWritable = writable;
    return true;
}

void CdxFile::Impl::loadReplay(const uint8_t* head) {
    // On a share the journal of a writer killed in its update may reach the server a moment
    // after the mark: its client writes each file back on its own (the index first when its
    // descriptor is closed first, which also lets go of the index's locks). The writer adds no
    // round trip to wait for it; whoever finds the mark without the journal that goes with it
    // reads the journal again for a while before it calls that damage.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        try {
            readReplay(head);
            return;
        } catch (const CdxError&) {
            if (!net || std::chrono::steady_clock::now() - start > kJournalLate) throw;
        }
        journalReader.reset();   // read as the server holds it now
        if (journalFd >= 0 && !journalWritable) {
            ::close(journalFd);   // opened again: it may have been made meanwhile
            journalFd = -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CdxFile::Impl::readReplay(const uint8_t* head) {
    const uint32_t id = rd32(head + kMarkAt + 4);
    const uint32_t counter = rd32be(head + 8);
    const auto bad = [&](const std::string& why) {
        damaged("aggiornamento interrotto, " + why + " (" + journalPath() + ")");
    };
    if (!openJournal(false)) bad("giornale assente");
    if (net && !journalReader) {
        journalReader = std::make_unique<CoherentReader>();
        const std::string problem = journalReader->open(journalPath(), journalFd);
        if (!problem.empty()) throw CdxError(problem);
    }
    if (journalReader) journalReader->refresh();
    const auto readJournal = [&](uint8_t* buf, size_t len) {
        size_t done = 0;
        while (done < len) {
            const ssize_t n = journalReader ? journalReader->read(buf + done, len - done, off_t(done))
                                            : ::pread(journalFd, buf + done, len - done, off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ioError("lettura");
            if (n == 0) bad("giornale incompleto");
            done += static_cast<size_t>(n);
        }
    };
    uint8_t h[kJournalHead];
    readJournal(h, sizeof h);
    const size_t len = rd32(h + 16), pages = rd32(h + 20), roots = rd32(h + 24);
    if (std::memcmp(h, kJournalMagic, sizeof kJournalMagic) != 0 || rd32(h + 8) != id || rd32(h + 12) != counter)
        bad("il giornale e' di un altro aggiornamento");
    if (len > kJournalMax || pages > kJournalMax / kPage || roots > kJournalMax / 8 ||
        len != kJournalHead + pages * (4 + kPage) + roots * 8 + 8)
        bad("giornale non valido");
    std::vector<uint8_t> rec(len);
    readJournal(rec.data(), len);
    if (rd64(rec.data() + len - 8) != checksum(rec.data(), len - 8)) bad("giornale incompleto");
    auto r = std::make_unique<Replay>();
    r->id = id;
    r->counter = counter;
    std::memcpy(r->head.data(), rec.data() + 28, 16);
    const uint8_t* p = rec.data() + kJournalHead;
    for (size_t i = 0; i < pages; ++i, p += 4 + kPage) {
        const uint32_t off = rd32(p);
        if (off % kPage || off < static_cast<uint32_t>(kHeaderLen) || off >= kMaxRecno) bad("giornale non valido");
        std::memcpy(r->pages[off].data(), p + 4, kPage);
        r->end = std::max<uint64_t>(r->end, uint64_t(off) + kPage);
    }
    for (size_t i = 0; i < roots; ++i, p += 8) {
        const uint32_t hoff = rd32(p);
        if (hoff % kPage || hoff < static_cast<uint32_t>(kPage) || hoff >= kMaxRecno) bad("giornale non valido");
        r->roots[hoff] = rd32(p + 4);
    }
    replay = std::move(r);
}

void CdxFile::Impl::patch(uint64_t off, uint8_t* buf, size_t len) const {
    if (!replay || len == 0) return;
    const uint64_t end = off + len;
    const auto copy = [&](uint64_t at, const uint8_t* src, size_t n) {
        const uint64_t from = std::max(at, off), to = std::min(at + n, end);
        if (from < to) std::memcpy(buf + (from - off), src + (from - at), static_cast<size_t>(to - from));
    };
    uint8_t head[kMarkAt + 8] = {};   // the final header: no mark
    std::memcpy(head, replay->head.data(), 16);
    copy(0, head, sizeof head);
    for (auto it = replay->pages.lower_bound(static_cast<uint32_t>(off >= uint64_t(kPage) ? off - kPage + 1 : 0));
         it != replay->pages.end() && it->first < end; ++it)
        copy(it->first, it->second.data(), kPage);
    for (auto it = replay->roots.lower_bound(static_cast<uint32_t>(off >= 4 ? off - 3 : 0));
         it != replay->roots.end() && it->first < end; ++it) {
        uint8_t b[4];
        wr32(b, it->second);
        copy(it->first, b, 4);
    }
}

void CdxFile::Impl::writeRoots(const std::map<uint32_t, uint32_t>& roots) {
    for (const auto& [hoff, root] : roots) {
        uint8_t b[4];
        wr32(b, root);
        writeAt(hoff, b, 4);
    }
}

void CdxFile::Impl::settle() {
    if (!replay) return;
    readAhead.clear();
    writePages(replay->pages);
    writeRoots(replay->roots);
    uint8_t h[kMarkAt + 8] = {};
    std::memcpy(h, replay->head.data(), 16);
    wr32be(h + 8, nextCounter());
    writeAt(0, h, sizeof h);
    fileRoot = rd32(h);
    fileFree = rd32(h + 4);
    replay.reset();
}

void CdxFile::Impl::writeUpdate(std::map<uint32_t, std::array<uint8_t, kPage>>& pages, const uint8_t* h) {
    bool whole = rootWrites.empty() && rd32(h) == fileRoot && rd32(h + 4) == fileFree;
    if (whole && !pages.empty()) {
        const uint32_t first = pages.begin()->first, last = pages.rbegin()->first;
        whole = last - first == (pages.size() - 1) * kPage && first / 4096 == (last + kPage - 1) / 4096;
    }
    const size_t len = kJournalHead + pages.size() * (4 + kPage) + rootWrites.size() * 8 + 8;
    if (whole) {
        writeAt(8, h + 8, 4);
        writePages(pages);
        return;
    }
    if (len > kJournalMax || image) {
        // An index in memory (nobody reads it before it is whole), or an update larger than
        // any journal (a run of an exclusive area under a page cache bound of gigabytes):
        // written as it always was, the header last.
        writePages(pages);
        writeRoots(rootWrites);
        writeAt(0, h, kMarkAt + 8);
        return;
    }
    const uint32_t counter = rd32be(h + 8);
    const uint32_t id = newId(counter);
    std::vector<uint8_t> rec(len);
    std::memcpy(rec.data(), kJournalMagic, sizeof kJournalMagic);
    wr32(rec.data() + 8, id);
    wr32(rec.data() + 12, counter);
    wr32(rec.data() + 16, static_cast<uint32_t>(len));
    wr32(rec.data() + 20, static_cast<uint32_t>(pages.size()));
    wr32(rec.data() + 24, static_cast<uint32_t>(rootWrites.size()));
    std::memcpy(rec.data() + 28, h, 16);
    uint8_t* p = rec.data() + kJournalHead;
    for (const auto& [off, page] : pages) {
        wr32(p, off);
        std::memcpy(p + 4, page.data(), kPage);
        p += 4 + kPage;
    }
    for (const auto& [hoff, root] : rootWrites) {
        wr32(p, hoff);
        wr32(p + 4, root);
        p += 8;
    }
    wr64(p, checksum(rec.data(), len - 8));
    openJournal(true);
    // On a share the pages between the update's runs that writeJoined would write again are
    // read (under the lock nobody else writes the index) while the journal is written: the
    // journal is another file, and the index's own writes start only after both.
    const bool gaps = net && reader.direct() && !reader.inView();
    try {
        if (gaps)
            together({[&] { writeAll(journalFd, rec.data(), len, 0, journalPath(), "sul giornale dell'indice"); },
                      [&] { fetchGaps(pages, kGapMax, kJoinMax); }});
        else
            writeAll(journalFd, rec.data(), len, 0, journalPath(), "sul giornale dell'indice");
    } catch (const DbfError& e) {
        throw CdxError(e.what());
    }
    // The mark, with the counter moved on: whoever cached pages of before reads the header again.
    uint8_t mark[16];
    wr32be(mark, counter);
    std::memcpy(mark + 4, headTail.data(), 4);
    std::memcpy(mark + 8, kMark, sizeof kMark);
    wr32(mark + 12, id);
    writeAt(8, mark, sizeof mark);
    writeJoined(pages, gaps);
    writeRoots(rootWrites);
    writeAt(0, h, kMarkAt + 8);
}

}  // namespace ctb::dbf
