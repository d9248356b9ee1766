#include "dbf/dbffile.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "dbf/repair.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <ctime>

#include "rt/clock.h"
#include "rt/text.h"
#include "rt/error.h"

namespace ctb::dbf {

namespace {

// The mapping covers the file with room to grow; a table that outgrows it is
// mapped again (large reservations make every unmap slow).
size_t mapLength(uint64_t fileSize) {
    uint64_t want = fileSize + fileSize / 2 + (uint64_t(4) << 20);
    const uint64_t page = 1 << 16;
    return size_t((want + page - 1) / page * page);
}

// Pages of a mapping about to be written, made present and writable in one call: a fault per
// page costs several microseconds in a virtual machine (kernels without the call fault them in
// as they are written). False when the file system cannot give them their space (a full
// disk): a write through the mapping would then kill the process.
bool prefault(uint8_t* at, uint64_t len) {
#ifdef MADV_POPULATE_WRITE
    return madvise(at, size_t(len), MADV_POPULATE_WRITE) == 0 || errno == EINVAL;
#else
    (void)at;
    (void)len;
    return true;
#endif
}

// Mappings of local tables kept after their close, for the next open of the
// same file (the same inode, opened the same way): a mapping shared with
// the page cache shows every write of every process as it is made, so a
// kept one reads what a new one would, while the pages already read cost
// no fault again and the close does not unmap them all.  It holds no
// descriptor and no lock (another station's exclusive open never waits for
// it); a file that was removed or replaced is never found again by its
// inode and its mapping goes first; only bytes inside the file as the new
// open sees it are read, as with a new mapping.  A few are kept, the oldest
// unmapped first.
struct KeptMap {
    dev_t dev = 0;
    ino_t ino = 0;
    bool writable = false;
    void* at = nullptr;
    size_t len = 0;
};
constexpr size_t kKeptMaps = 16;
std::mutex gKeptMutex;
std::vector<KeptMap>& keptMaps() {
    static auto* v = new std::vector<KeptMap>;   // never destroyed: tables still open at exit close after it
    return *v;
}

void* takeKeptMap(dev_t dev, ino_t ino, bool writable, size_t& len) {
    std::lock_guard<std::mutex> g(gKeptMutex);
    auto& v = keptMaps();
    for (auto it = v.begin(); it != v.end(); ++it) {
        if (it->dev != dev || it->ino != ino || it->writable != writable) continue;
        void* at = it->at;
        len = it->len;
        v.erase(it);
        return at;
    }
    return nullptr;
}

// The file read the network way from now on: nothing of it stays mapped.
void dropKeptMaps(dev_t dev, ino_t ino) {
    std::vector<KeptMap> gone;
    {
        std::lock_guard<std::mutex> g(gKeptMutex);
        auto& v = keptMaps();
        for (auto it = v.begin(); it != v.end();) {
            if (it->dev == dev && it->ino == ino) {
                gone.push_back(*it);
                it = v.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (const KeptMap& k : gone) munmap(k.at, k.len);
}

void keepMap(const KeptMap& m) {
    std::vector<KeptMap> gone;
    {
        std::lock_guard<std::mutex> g(gKeptMutex);
        auto& v = keptMaps();
        v.push_back(m);
        while (v.size() > kKeptMaps) {
            gone.push_back(v.front());
            v.erase(v.begin());
        }
    }
    for (const KeptMap& k : gone) munmap(k.at, k.len);
}

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

bool knownType(char t) {
    switch (t) {
    case 'C': case 'N': case 'F': case 'D': case 'L': case 'M': case 'I': case 'T':
    case 'B': case 'Y': case 'G': case 'P': case 'V': case 'Q': case 'W': case '0':
    case '@': case '+': case 'O':
        return true;
    default:
        return false;
    }
}


void stampDate(uint8_t* hdr) {
    Date d = today();
    hdr[1] = uint8_t(d.year() - 1900);
    hdr[2] = uint8_t(d.month());
    hdr[3] = uint8_t(d.day());
}

}  // namespace

std::unique_ptr<DbfFile> DbfFile::open(const std::string& path, bool writable, bool network) {
    return openFile(path, writable, network, true);
}

std::unique_ptr<DbfFile> DbfFile::openHeader(const std::string& path) { return openFile(path, false, false, false); }

std::unique_ptr<DbfFile> DbfFile::openFile(const std::string& path, bool writable, bool network, bool checkCount) {
    int fd = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        throw OpenRefused("Impossibile aprire l'archivio " + path + ": " + osErrorText(e), e);
    }
    std::unique_ptr<DbfFile> f(new DbfFile);
    f->path_ = path;
    f->fd_ = fd;
    f->writable_ = writable;
    f->net_ = network;
    f->checkCount_ = checkCount;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int e = errno ? errno : EINVAL;
        throw OpenRefused("Impossibile aprire l'archivio " + path, e);
    }
    f->size_ = st.st_size;
    f->dev_ = st.st_dev;
    f->ino_ = st.st_ino;
    if (network) {
        dropKeptMaps(st.st_dev, st.st_ino);
        const std::string incoherent = f->reader_.open(path, fd, true);
        if (!incoherent.empty()) throw OpenRefused(incoherent, EIO);
        // The header as stored: its fixed part, then all of it.
        if (f->size_ < 32 + 1) f->damaged("file troppo corto");
        f->readHeaderBytes(32);
        f->readHeaderBytes(std::max<uint32_t>(32, std::min<uint32_t>(le16(f->head_.data() + 8), uint32_t(f->size_))));
        f->parseHeader();
        return f;
    }
    f->mapLen_ = mapLength(uint64_t(st.st_size));
    size_t keptLen = 0;
    void* m = takeKeptMap(st.st_dev, st.st_ino, writable, keptLen);
    if (m && keptLen < uint64_t(st.st_size)) {
        munmap(m, keptLen);   // the file outgrew it
        m = nullptr;
    }
    if (m) f->mapLen_ = keptLen;
    else m = mmap(nullptr, f->mapLen_, PROT_READ | (writable ? PROT_WRITE : 0), MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) {
        int e = errno;
        throw OpenRefused("Impossibile leggere l'archivio " + path + ": " + osErrorText(e), e);
    }
    f->map_ = static_cast<uint8_t*>(m);
    if (writable) {
        mappedForWriting();
        f->mappedForWriting_ = true;
    }
    f->parseHeader();
    return f;
}

bool DbfFile::ownShared() {
    if (!net_) return true;
    if (!writable_ || kept_.recno != 0 || !setAside_.empty() || holding_ || !dropClientCache(path_, fd_)) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0) return false;
    const size_t len = mapLength(uint64_t(st.st_size));
    void* m = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (m == MAP_FAILED) return false;   // a client that maps nothing: read the network way
    mappedForWriting();
    mappedForWriting_ = true;
    reader_.close();
    net_ = false;
    sharedOwned_ = true;
    head_.clear();
    head_.shrink_to_fit();
    for (Slot& s : slots_) s = Slot{};
    ++epoch_;
    map_ = static_cast<uint8_t*>(m);
    mapLen_ = len;
    size_ = st.st_size;
    sizeKnown_ = false;
    // The header again, as the server holds it now that nobody else can change it.
    fields_.clear();
    layout_.clear();
    memoKind_ = MemoKind::None;
    parseHeader();
    return true;
}

namespace {
std::vector<DbfFile*>& pendingFiles();
}  // namespace

DbfFile::~DbfFile() {
    try {
        flushRecord();
    } catch (const DbfError&) {
    }
    forgetRecord();
    setAside_.clear();
    std::erase(pendingFiles(), this);
    settle();
    if (map_ && !net_) {
        struct stat st {};
        // Kept for the next open unless the file is gone from its folder.
        // A mapping holds the open file description, and with it the
        // description's locks (the open marker): they all go first, as the
        // close of its last descriptor would let them go.
        struct flock all {};
        all.l_type = F_UNLCK;
        all.l_whence = SEEK_SET;
        if (!sharedOwned_ && fstat(fd_, &st) == 0 && st.st_nlink > 0 && st.st_ino == ino_ && st.st_dev == dev_ &&
            fcntl(fd_, F_OFD_SETLK, &all) == 0)
            keepMap({dev_, ino_, writable_, map_, mapLen_});
        else
            munmap(map_, mapLen_);
    }
    if (mappedForWriting_) unmappedForWriting();
    if (sharedOwned_) writeBack(fd_);   // on the server before the open marker goes
    if (fd_ >= 0) ::close(fd_);
}

void DbfFile::dropKeptMappings() {
    std::vector<KeptMap> gone;
    {
        std::lock_guard<std::mutex> g(gKeptMutex);
        gone.swap(keptMaps());
    }
    for (const KeptMap& k : gone) munmap(k.at, k.len);
}

void DbfFile::damaged(const std::string& why) const {
    throw DbfError("Archivio " + path_ + " danneggiato: " + why, path_);
}

void DbfFile::parseHeader() {
    if (size_ < 32 + 1) damaged("file troppo corto");
    const uint8_t* h = map_;
    version_ = h[0];
    headerLen_ = le16(h + 8);
    recLen_ = le16(h + 10);
    if (headerLen_ < 32 + 1 || off_t(headerLen_) > size_) damaged("intestazione non valida");
    if (recLen_ < 2) damaged("lunghezza del record non valida");
    // Field descriptors until the terminator; the header must hold them all.
    uint32_t pos = 32;
    uint32_t offset = 1;
    bool terminated = false;
    while (pos < headerLen_) {
        if (h[pos] == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + 32 > headerLen_) break;
        const uint8_t* d = h + pos;
        DbfField fd;
        size_t nlen = 0;
        while (nlen < 11 && d[nlen] != 0) ++nlen;
        fd.name.assign(reinterpret_cast<const char*>(d), nlen);
        while (!fd.name.empty() && fd.name.back() == ' ') fd.name.pop_back();
        fd.type = char(std::toupper(d[11]));
        fd.len = d[16];
        fd.dec = d[17];
        fd.flags = d[18];
        if (fd.name.empty()) damaged("campo senza nome alla posizione " + std::to_string(fields_.size() + 1));
        if (!knownType(fd.type))
            damaged("campo " + fd.name + " di tipo sconosciuto '" +
                    std::string(1, std::isprint(static_cast<unsigned char>(fd.type)) ? fd.type : '?') + "'");
        if (fd.type == 'C' && fd.dec > 0 && (version_ == 0x03 || version_ == 0x83 || version_ == 0xF5) &&
            recLen_ >= offset + fd.len + 256u * fd.dec) {
            // Character fields longer than 255 keep the high byte in the
            // decimals (a convention of some dBase-compatible writers).
            fd.len += 256 * fd.dec;
            fd.dec = 0;
        }
        if (fd.len == 0) damaged("campo " + fd.name + " di lunghezza zero");
        fd.offset = offset;
        offset += uint32_t(fd.len);
        fields_.push_back(std::move(fd));
        pos += 32;
    }
    if (!terminated) damaged("intestazione piu' corta dei campi dichiarati");
    if (fields_.empty()) damaged("nessun campo");
    for (const DbfField& f : fields_) {
        if (f.type == 'M' || f.type == 'G' || f.type == 'P') {
            memoKind_ = (version_ == 0x83 || version_ == 0x8B) ? MemoKind::Dbt : MemoKind::Fpt;
        }
        FieldDesc d;
        d.name = upper(f.name);
        d.type = f.type == '+' ? 'I' : f.type == 'O' ? 'B' : f.type == '@' ? 'T' : f.type;
        d.len = f.len;
        d.dec = f.dec;
        layout_.push_back(std::move(d));
    }
    // A table the program knows by its name has the header it creates:
    // any other would have every record read wrong (repair.h).
    if (std::string why = layoutDisagreement(path_, version_, headerLen_, recLen_, layout_); !why.empty())
        damaged(why);
    if (offset > recLen_) damaged("record piu' corto dei campi dichiarati");
    // The record count is validated against the size now.
    if (checkCount_) (void)recCount();
}

int DbfFile::fieldIndex(std::string_view name) const {
    std::string u = upper(name);
    while (!u.empty() && u.back() == ' ') u.pop_back();
    for (size_t i = 0; i < layout_.size(); ++i)
        if (layout_[i].name == u) return int(i);
    return -1;
}

bool DbfFile::cdxFlag() const { return (map_[28] & 0x01) != 0; }

void DbfFile::setCdxFlag(bool on) {
    if (!writable_ || cdxFlag() == on) return;
    const uint8_t b = uint8_t(on ? (map_[28] | 0x01) : (map_[28] & ~0x01));
    if (net_)
        writeHeaderBytes(28, &b, 1);
    else
        map_[28] = b;
}

void DbfFile::refreshSize() {
    if (net_) reader_.refresh();   // the size as the server holds it, not as the client cached it
    struct stat st {};
    if (fstat(fd_, &st) == 0) size_ = st.st_size;
    ensureMapped(uint64_t(size_));
}

void DbfFile::ensureMapped(uint64_t bytes) {
    if (net_ || bytes <= mapLen_) return;
    size_t len = mapLength(bytes);
    void* m = mremap(map_, mapLen_, len, MREMAP_MAYMOVE);
    if (m == MAP_FAILED)
        throw DbfError("Impossibile leggere l'archivio " + path_ + ": " + osErrorText(errno), path_);
    map_ = static_cast<uint8_t*>(m);
    mapLen_ = len;
}

uint32_t DbfFile::recCount() {
    if (holding_) return heldCount_;
    if (net_ && scopes_ == 0 && !owned_) {
        HeaderScope once(*this);
        return recCount();
    }
    uint32_t n = le32(map_ + 4);
    uint64_t need = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    if (need > uint64_t(size_)) {
        refreshSize();
        if (need > uint64_t(size_)) damaged("il numero di record supera la fine del file");
    }
    if (net_ && !owned_ && n > seenCount_) seenCount_ = n;
    return n;
}

void DbfFile::writeRecord(uint32_t recno, uint32_t offset, const void* data, size_t len) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    if (!net_) {
        const uint64_t at = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_ + offset;
        std::memcpy(map_ + at, data, len);
        return;
    }
    if (kept_.recno != recno) {
        dropRecord();
        keepRecord(recno, readRecord(recno));
    }
    std::memcpy(kept_.bytes.data() + offset, data, len);
    markPending(offset, uint32_t(offset + len));
}

// --- network mode -------------------------------------------------------------

namespace {
// Tables of the process whose kept record has bytes not yet on the file.
std::vector<DbfFile*>& pendingFiles() {
    static auto* v = new std::vector<DbfFile*>;   // never destroyed: tables still open at exit close after it
    return *v;
}
}  // namespace

void DbfFile::markPending(uint32_t lo, uint32_t hi) {
    if (!kept_.pending()) {
        if (!pendingAny()) pendingFiles().push_back(this);
        kept_.lo = lo;
        kept_.hi = hi;
        return;
    }
    kept_.lo = std::min(kept_.lo, lo);
    kept_.hi = std::max(kept_.hi, hi);
}

void DbfFile::keepRecord(uint32_t recno, const uint8_t* image) {
    if (!net_) return;
    dropRecord();
    kept_.bytes.assign(image, image + recLen_);
    kept_.recno = recno;
    kept_.lo = kept_.hi = 0;
    kept_.fresh = false;
}

void DbfFile::flushRecord(bool keepAppended) {
    constexpr size_t kSetAsideMax = 64 * 1024;
    // The kept record was appended inside the batch, right after those set aside.
    const bool follows = kept_.pending() && kept_.fresh &&
                         (setAside_.empty() || kept_.recno == setAsideFirst_ + setAsideCount());
    bool withSetAside = true;
    if (keepAppended && holding_) {
        if (follows && setAside_.size() + recLen_ <= kSetAsideMax) {
            if (setAside_.empty()) {
                setAside_.reserve(kSetAsideMax);   // never moves: records are read from it
                setAsideFirst_ = kept_.recno;
            }
            setAside_.insert(setAside_.end(), kept_.bytes.begin(), kept_.bytes.end());
            kept_.lo = kept_.hi = 0;
            kept_.fresh = false;
            kept_.recno = 0;   // read from the records set aside from now on
            return;            // still among the pending files
        }
        if (!kept_.fresh) withSetAside = false;   // a record of before (or none): written alone below
    }
    if (!setAside_.empty() && withSetAside) {
        // The records set aside, the kept one when it follows them, the end byte.
        appendBuf_.assign(setAside_.begin(), setAside_.end());
        if (follows) appendBuf_.insert(appendBuf_.end(), kept_.bytes.begin(), kept_.bytes.end());
        appendBuf_.push_back(0x1A);
        const uint64_t first = headerLen_ + static_cast<uint64_t>(setAsideFirst_ - 1) * recLen_;
        writeAll(fd_, appendBuf_.data(), appendBuf_.size(), off_t(first), path_, "sull'archivio");
        grewTo(first + appendBuf_.size());
        setAside_.clear();
        setAsideFirst_ = 0;
        if (follows) {
            kept_.lo = kept_.hi = 0;
            kept_.fresh = false;
        }
    }
    if (kept_.pending()) {
        const uint64_t at = headerLen_ + static_cast<uint64_t>(kept_.recno - 1) * recLen_;
        if (kept_.fresh) {
            // Appended inside a batch: the whole record and the end byte.
            appendBuf_.assign(kept_.bytes.begin(), kept_.bytes.end());
            appendBuf_.push_back(0x1A);
            writeAll(fd_, appendBuf_.data(), appendBuf_.size(), off_t(at), path_, "sull'archivio");
            grewTo(at + appendBuf_.size());
        } else {
            writeAll(fd_, kept_.bytes.data() + kept_.lo, kept_.hi - kept_.lo, off_t(at + kept_.lo), path_,
                     "sull'archivio");
        }
        for (Slot& sl : slots_)
            if (sl.recno == kept_.recno && sl.bytes.size() == kept_.bytes.size()) sl.bytes = kept_.bytes;
        kept_.lo = kept_.hi = 0;
        kept_.fresh = false;
    }
    if (!pendingAny()) std::erase(pendingFiles(), this);
}

// The file reaches at least `end` once this process wrote up to it: the
// count that covers those records is then not taken past the file's end
// (on a share the size asked for is a round trip to the server).
void DbfFile::grewTo(uint64_t end) {
    if (end > uint64_t(size_)) size_ = off_t(end);
}

void DbfFile::dropRecord(bool keepAppended) {
    flushRecord(keepAppended);
    kept_.recno = 0;
}

void DbfFile::forgetRecord() noexcept {
    if (kept_.pending() && setAside_.empty()) std::erase(pendingFiles(), this);
    kept_.recno = 0;
    kept_.lo = kept_.hi = 0;
    kept_.fresh = false;
}

void DbfFile::flushOtherRecords(const DbfFile* except) {
    auto& v = pendingFiles();
    for (size_t i = v.size(); i-- > 0;) {
        if (i >= v.size() || v[i] == except) continue;
        try {
            v[i]->flushRecord();
        } catch (const DbfError&) {
            // Its own area meets the error again when it writes the record.
        }
    }
}


void DbfFile::readHeaderBytes(uint32_t len) {
    head_.resize(std::max<size_t>(head_.size(), len));
    size_t done = 0;
    while (done < len) {
        ssize_t n = net_ ? reader_.read(head_.data() + done, len - done, off_t(done))
                         : pread(fd_, head_.data() + done, len - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DbfError("Errore di lettura dell'archivio " + path_ + ": " + osErrorText(errno), path_);
        if (n == 0) damaged("intestazione piu' corta del dichiarato");
        done += size_t(n);
    }
    map_ = head_.data();
}

void DbfFile::writeHeaderBytes(uint32_t at, const void* data, size_t len) {
    std::memcpy(head_.data() + at, data, len);
    writeAll(fd_, data, len, off_t(at), path_, "sull'archivio");
}

void DbfFile::putCount(uint32_t n) {
    uint8_t b[4];
    put32(b, n);
    if (net_)
        writeHeaderBytes(4, b, 4);
    else
        std::memcpy(map_ + 4, b, 4);
}

uint32_t DbfFile::readWord(off_t at) const {
    uint8_t b[4];
    for (;;) {
        ssize_t n = net_ ? reader_.read(b, 4, at) : pread(fd_, b, 4, at);
        if (n < 0 && errno == EINTR) continue;
        if (n != 4) throw DbfError("Errore di lettura dell'archivio " + path_, path_);
        return le32(b);
    }
}

namespace {
bool& foreignEngine() {
    static bool on = false;
    return on;
}
}  // namespace

bool foreignEngineForTests() { return foreignEngine(); }
void setForeignEngineForTests(bool on) { foreignEngine() = on; }

void DbfFile::newDeleteMark() {
    if (!writable_ || foreignEngineForTests()) return;
    // A value no reader can have kept: a mix of the process, the time and a count.
    static std::atomic<uint32_t> count{0};
    static const uint32_t salt = uint32_t(getpid()) * 2654435761u ^ uint32_t(std::time(nullptr));
    uint32_t v = salt + (count.fetch_add(1) + 1) * 0x9E3779B9u;
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    if (v == deleteMark()) ++v;
    if (net_) {
        uint8_t b[4];
        put32(b, v);
        return writeHeaderBytes(16, b, 4);
    }
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 16)).store(v, std::memory_order_release);
}

void DbfFile::lockedRecord(uint32_t recno) {
    if (!net_) return;
    reader_.refresh();
    for (Slot& sl : slots_)
        if (sl.recno == recno) sl.recno = 0;
}

void DbfFile::indexTaken() {
    if (!net_) return;
    reader_.refreshBeforeRead();   // once, even when a lock of a record comes first
    ++epoch_;
}

void DbfFile::prefetch(std::span<const uint32_t> recnos) const {
    if (!net_ || !reader_.inView()) return;
    std::vector<std::pair<uint64_t, uint32_t>> ranges;
    ranges.reserve(recnos.size());
    for (uint32_t r : recnos)
        if (r != 0) ranges.emplace_back(headerLen_ + uint64_t(r - 1) * recLen_, recLen_);
    (void)reader_.prefetch(ranges);
}

ssize_t DbfFile::readAt(void* buf, size_t len, off_t at) const {
    if (net_) return reader_.read(buf, len, at);
    for (;;) {
        const ssize_t n = pread(fd_, buf, len, at);
        if (n >= 0 || errno != EINTR) return n;
    }
}

const uint8_t* DbfFile::records(uint32_t first, uint32_t count, std::vector<uint8_t>& buf) const {
    const uint64_t at = headerLen_ + static_cast<uint64_t>(first - 1) * recLen_;
    const size_t len = size_t(count) * recLen_;
    if (!net_ && !sharedOwned_) return map_ + at;
    if (net_ && !pendingFiles().empty()) flushOtherRecords(this);   // what this process wrote is on the file
    buf.resize(len);
    for (size_t done = 0; done < len;) {
        const ssize_t n = readAt(buf.data() + done, len - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DbfError("Errore di lettura dell'archivio " + path_ + ": " + osErrorText(errno), path_);
        if (n == 0) damaged("il record " + std::to_string(first + done / recLen_) + " supera la fine del file");
        done += size_t(n);
    }
    if (net_) {
        auto over = [&](uint32_t recno, const uint8_t* bytes) {
            if (recno >= first && recno - first < count) std::memcpy(buf.data() + size_t(recno - first) * recLen_, bytes, recLen_);
        };
        for (uint32_t i = 0; i < setAsideCount(); ++i) over(setAsideFirst_ + i, setAside_.data() + size_t(i) * recLen_);
        if (kept_.recno != 0) over(kept_.recno, kept_.bytes.data());
    }
    return buf.data();
}

const uint8_t* DbfFile::readRecord(uint32_t recno) const {
    if (kept_.recno == recno && recno != 0) return kept_.bytes.data();
    if (recno >= setAsideFirst_ && recno - setAsideFirst_ < setAsideCount() && !setAside_.empty())
        return setAside_.data() + size_t(recno - setAsideFirst_) * recLen_;
    for (const Slot& s : slots_)
        if (s.recno == recno && s.epoch == epoch_ && (scopes_ > 0 || owned_)) return s.bytes.data();
    if (!pendingFiles().empty()) flushOtherRecords(this);   // what this process wrote is on the file
    Slot& s = slots_[nextSlot_++ % slots_.size()];
    s.bytes.resize(recLen_);
    const uint64_t at = headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
    size_t done = 0;
    while (done < recLen_) {
        ssize_t n = net_ ? reader_.read(s.bytes.data() + done, recLen_ - done, off_t(at + done))
                         : pread(fd_, s.bytes.data() + done, recLen_ - done, off_t(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw DbfError("Errore di lettura dell'archivio " + path_ + ": " + osErrorText(errno), path_);
        if (n == 0) damaged("il record " + std::to_string(recno) + " supera la fine del file");
        done += size_t(n);
    }
    s.recno = recno;
    s.epoch = epoch_;
    return s.bytes.data();
}

DbfFile::HeaderScope::HeaderScope(DbfFile& f, const std::function<void()>& underLock) {
    if (!f.net_ || f.owned_) return;
    if (f.scopes_ > 0) {
        ++f.scopes_;
        f_ = &f;
        return;
    }
    // Taking a lock makes a network client revalidate what it cached of the
    // file; writers hold the publishing lock while they write the count and
    // the records it covers.  This process's own header lock needs none.
    // Inside a read view the header is read under the lock once, when the
    // view takes the table, then as the view holds it.
    const bool viewed = f.reader_.inView();
    std::optional<ReadView::Taking> taking;
    if (ReadView::active() && !viewed && !f.headerLocked_ && !f.holding_) taking.emplace();
    if (!f.headerLocked_ && !f.holding_ && !viewed) {
        locks::lockPublished(f.fd_, locks::Kind::Read, locks::headerBusy(f.path_));
        locked_ = true;
    }
    try {
        // The count from the header as the server holds it; the file's size
        // is asked for only when the count seems to pass it (recCount).
        if (!f.headerLocked_ && !f.holding_) f.reader_.enterView(false);
        if (underLock) underLock();
        f.reader_.refresh();
        f.readHeaderBytes(32);
    } catch (...) {
        if (locked_) locks::unlock(f.fd_, locks::kPublish, 1);
        throw;
    }
    ++f.epoch_;
    ++f.scopes_;
    f_ = &f;
}

DbfFile::HeaderScope::~HeaderScope() {
    if (!f_) return;
    if (--f_->scopes_ == 0) {
        ++f_->epoch_;
        if (locked_) locks::unlock(f_->fd_, locks::kPublish, 1);
    }
}

uint32_t DbfFile::append(const uint8_t* rec) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    dropRecord(net_ && holding_);
    uint32_t n = recCount();
    uint64_t at = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    if (at + recLen_ + 1 >= uint64_t(0x77FFFFFF))
        throw DbfError("L'archivio " + path_ + " ha raggiunto la dimensione massima", path_);
    bool mapped = !net_ && (holding_ || owned_) && !unmappedAppends_;
    if (mapped) {
        // Nobody else appends meanwhile (a batch holds the header lock, an exclusive area owns
        // the table): the file is made longer in steps and the records are copied through the
        // mapping; settle() cuts what is left over when the count is published or the table
        // closed.
        // The size this process last saw may be stale: another process's batch may have
        // made the file longer ahead and cut it back since. Read once per batch (nobody
        // else changes it then), a write past the real end would fault.
        if (!sizeKnown_) {
            struct stat st {};
            if (fstat(fd_, &st) != 0)
                throw DbfError("Errore di lettura dell'archivio " + path_ + ": " + osErrorText(errno), path_);
            size_ = st.st_size;
            sizeKnown_ = true;
        }
        const uint64_t need = at + recLen_ + 1;
        if (need > uint64_t(size_)) {
            const uint64_t grow = std::max<uint64_t>(uint64_t(1) << 20, uint64_t(size_) / 8);
            const uint64_t len = std::min<uint64_t>(need + grow, uint64_t(0x77FFFFFF));
            noteWrite();
            if (ftruncate(fd_, off_t(len)) != 0)
                throw DbfError("Errore di scrittura sull'archivio " + path_ + ": " + osErrorText(errno), path_);
            size_ = off_t(len);
            grown_ = true;
            ensureMapped(len);
        }
        ensureMapped(need);
        if (need > faulted_) {
            // the next 256 KB of the file, which the next few thousand records fill
            const uint64_t from = (at & ~uint64_t(4095));
            faulted_ = std::min<uint64_t>(from + (uint64_t(256) << 10), uint64_t(size_));
            if (!prefault(map_ + from, faulted_ - from)) {
                // written with pwrite from now on, which tells the error as it comes
                unmappedAppends_ = true;
                mapped = false;
            }
        }
    }
    if (mapped) {
        std::memcpy(map_ + at, rec, recLen_);
        map_[at + recLen_] = 0x1A;
        ++epoch_;
    } else if (net_ && holding_) {
        // Inside a batch nobody looks past the count: the record is kept and
        // written once, with its fields, when the area leaves it.
        kept_.bytes.assign(rec, rec + recLen_);
        kept_.recno = n + 1;
        kept_.fresh = true;
        markPending(0, recLen_);
        ++epoch_;
        if (off_t(at + recLen_ + 1) > size_) size_ = off_t(at + recLen_ + 1);
    } else {
        appendBuf_.assign(rec, rec + recLen_);
        appendBuf_.push_back(0x1A);
        writeAll(fd_, appendBuf_.data(), appendBuf_.size(), off_t(at), path_, "sull'archivio");
        ++epoch_;   // a record buffer may hold what lay past the count
        if (off_t(at + appendBuf_.size()) > size_) size_ = off_t(at + appendBuf_.size());
        ensureMapped(uint64_t(size_));
        if (net_) {
            // Its fields collect in the kept image.
            kept_.bytes.assign(rec, rec + recLen_);
            kept_.recno = n + 1;
        }
    }
    if (holding_)
        heldCount_ = n + 1;
    else
        putCount(n + 1);
    return n + 1;
}

// The file back to the end of its last record (and the end byte) after appends that made it
// longer ahead.
void DbfFile::settle() noexcept {
    sizeKnown_ = false;
    faulted_ = 0;
    if (!grown_ || net_ || !writable_) return;
    grown_ = false;
    const uint32_t n = holding_ ? heldCount_ : le32(map_ + 4);
    const uint64_t end = uint64_t(headerLen_) + uint64_t(n) * recLen_ + 1;
    if (end >= uint64_t(size_)) return;
    noteWrite();
    if (ftruncate(fd_, off_t(end)) == 0) size_ = off_t(end);
}

void DbfFile::holdCount() {
    if (holding_) return;
    heldCount_ = recCount();
    holding_ = true;
}

void DbfFile::writeHeldRecords() noexcept {
    if (!holding_ || heldFailure_ || (!kept_.fresh && setAside_.empty())) return;
    // The count never covers a record that is not on the file: those whose
    // write fails are left out, and the failure is thrown once the count is
    // written (the batch's records are not all there).
    try {
        flushRecord();
    } catch (...) {
        heldFailure_ = std::current_exception();
        heldCount_ = std::min(heldCount_, (setAside_.empty() ? kept_.recno : setAsideFirst_) - 1);
        forgetRecord();
        setAside_.clear();
        setAsideFirst_ = 0;
        std::erase(pendingFiles(), this);
    }
}

void DbfFile::publishCount() {
    if (!holding_) return;
    writeHeldRecords();
    const std::exception_ptr failed = std::exchange(heldFailure_, nullptr);
    settle();   // the file cut back before the count shows its new records
    holding_ = false;
    if (writable_ && le32(map_ + 4) != heldCount_) putCount(heldCount_);
    if (failed) std::rethrow_exception(failed);
}

void DbfFile::truncate(uint32_t n) {
    if (!writable_) throw DbfError("L'archivio " + path_ + " e' aperto in sola lettura", path_);
    uint64_t end = uint64_t(headerLen_) + uint64_t(n) * recLen_;
    uint8_t eof = 0x1A;
    dropRecord();
    ++epoch_;
    putCount(n);
    writeAll(fd_, &eof, 1, off_t(end), path_, "sull'archivio");
    noteWrite();
    if (ftruncate(fd_, off_t(end + 1)) != 0)
        throw DbfError("Errore di scrittura sull'archivio " + path_ + ": " + osErrorText(errno), path_);
    size_ = off_t(end + 1);
}

void DbfFile::touch() {
    if (!writable_) return;
    if (!net_) return stampDate(map_);
    uint8_t h[4];
    std::memcpy(h, head_.data(), 4);
    stampDate(h);
    // Already today's (as last read): on a share each write is a round trip.
    if (std::memcmp(h, head_.data(), 4) == 0) return;
    writeHeaderBytes(1, h + 1, 3);
}

std::vector<uint8_t> DbfFile::blankRecord() const {
    std::vector<uint8_t> r(recLen_, ' ');
    for (const DbfField& f : fields_) {
        uint8_t* p = r.data() + f.offset;
        switch (f.type) {
        case 'I': case 'T': case 'B': case 'Y': case '+': case '@': case 'O': case '0':
            std::memset(p, 0, size_t(f.len));
            break;
        case 'M': case 'G': case 'P':
            if (f.len == 4) std::memset(p, 0, 4);
            break;
        default:
            break;
        }
    }
    return r;
}

std::vector<FieldDesc> DbfFile::normalise(const std::string& path, std::span<const FieldDesc> fields) {
    auto bad = [&](const std::string& why) -> void {
        throw DbfError("Impossibile creare l'archivio " + path + ": " + why, path);
    };
    if (fields.empty()) bad("nessun campo");
    std::vector<FieldDesc> out;
    for (const FieldDesc& in : fields) {
        FieldDesc f;
        f.name = upper(in.name);
        while (!f.name.empty() && f.name.back() == ' ') f.name.pop_back();
        f.type = char(std::toupper(static_cast<unsigned char>(in.type)));
        f.len = in.len;
        f.dec = in.dec;
        if (f.name.empty() || f.name.size() > 10) bad("nome di campo non valido '" + in.name + "'");
        for (char c : f.name)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
                bad("nome di campo non valido '" + in.name + "'");
        for (const FieldDesc& o : out)
            if (o.name == f.name) bad("campo " + f.name + " ripetuto");
        switch (f.type) {
        case 'C':
            if (f.len < 1 || f.len > 254) bad("lunghezza non valida del campo " + f.name);
            f.dec = 0;
            break;
        case 'N': case 'F':
            if (f.len < 1 || f.len > 20 || f.dec < 0 || (f.dec > 0 && f.dec > f.len - 2))
                bad("lunghezza o decimali non validi del campo " + f.name);
            break;
        case 'D': f.len = 8; f.dec = 0; break;
        case 'L': f.len = 1; f.dec = 0; break;
        case 'M': f.len = 10; f.dec = 0; break;
        default:
            bad("tipo non valido del campo " + f.name);
        }
        out.push_back(std::move(f));
    }
    return out;
}

void DbfFile::create(const std::string& path, std::span<const FieldDesc> in) {
    std::vector<FieldDesc> fields = normalise(path, in);
    bool memo = std::any_of(fields.begin(), fields.end(), [](const FieldDesc& f) { return f.type == 'M'; });
    uint32_t recLen = 1;
    for (const FieldDesc& f : fields) recLen += uint32_t(f.len);
    if (recLen > 65535) throw DbfError("Impossibile creare l'archivio " + path + ": record troppo lungo", path);
    uint32_t hdrLen = 32 + 32 * uint32_t(fields.size()) + 1;
    std::vector<uint8_t> h(hdrLen + 1, 0);
    h[0] = memo ? 0xF5 : 0x03;
    stampDate(h.data());
    put32(&h[4], 0);
    put16(&h[8], uint16_t(hdrLen));
    put16(&h[10], uint16_t(recLen));
    uint32_t off = 1;
    for (size_t i = 0; i < fields.size(); ++i) {
        uint8_t* d = &h[32 + 32 * i];
        std::memcpy(d, fields[i].name.data(), fields[i].name.size());
        d[11] = uint8_t(fields[i].type);
        put32(d + 12, off);
        d[16] = uint8_t(fields[i].len);
        d[17] = uint8_t(fields[i].dec);
        off += uint32_t(fields[i].len);
    }
    h[hdrLen - 1] = 0x0D;
    h[hdrLen] = 0x1A;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        throw DbfError("Impossibile creare l'archivio " + path + ": " + osErrorText(errno), path);
    try {
        writeAll(fd, h.data(), h.size(), 0, path, "sull'archivio");
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    ::close(fd);
}

}  // namespace ctb::dbf
