/*
 * Recognises and repairs two kinds of damage to a table's record count in its header (bytes 4-7):
 * a count claiming more records than the file holds (countPastEnd, repairRecordCount) and a count
 * short of whole, plausibly written records that follow it (countShort, raiseRecordCount). Each
 * repair first takes the open marker's write lock, checks the damage again under it, and keeps a
 * whole synced copy of the file before it writes anything. Only then does it write the new count
 * and end byte, and it finally reopens the table normally to report success. Separately,
 * knowLayout registers the expected layout of tables by base name, and layoutDisagreement reports
 * the first way a header departs from it.
 */
#include "dbf/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "dbf/dbffile.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"
#include "rt/error.h"

namespace ctb::dbf {

namespace {

// Little-endian: bytes 0A 00 00 00 give 10.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string reason(int err) { return osErrorText(err); }

std::string upperText(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Guards knownLayouts, which knowLayout and layoutDisagreement reach from any thread.
std::mutex gLayoutsMutex;
std::map<std::string, KnownLayout>& knownLayouts() {
    static std::map<std::string, KnownLayout> m;
    return m;
}

// The upper-case base name of a table file ("PRINOTA2" for .../prinota2.dbf);
// empty for a file whose extension is not .DBF (a repair's copy, a pack's
// new file).
std::string tableName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = upperText(slash == std::string::npos ? path : path.substr(slash + 1));
    // A bare ".DBF" or a name such as "A.DBF.BAK" gives an empty name, which layoutDisagreement
    // treats as having no known layout.
    if (name.size() <= 4 || !name.ends_with(".DBF")) return {};
    name.resize(name.size() - 4);
    return name;
}

// A memo file of the other kind is read another way: the version byte
// matters only to a table with memo fields.
bool dbtVersion(uint8_t v) { return v == 0x83 || v == 0x8B; }

// Whether a field of a record past the count holds what its type writes.
bool fieldLooksWritten(const FieldDesc& f, const uint8_t* p) {
    auto all = [&](auto ok) {
        for (int i = 0; i < f.len; ++i)
            if (!ok(p[i])) return false;
        return true;
    };
    switch (f.type) {
    case 'N': case 'F':
        return all([](uint8_t c) { return c == ' ' || c == '.' || c == '-' || c == '+' || (c >= '0' && c <= '9'); });
    case 'D':
        return all([](uint8_t c) { return c == ' '; }) || all([](uint8_t c) { return c >= '0' && c <= '9'; });
    case 'L':
        // The p[0] != 0 test is needed because strchr also matches the string's terminating NUL,
        // so a zero byte would otherwise pass.
        return f.len == 1 && std::strchr("TtFfYyNn? ", p[0]) != nullptr && p[0] != 0;
    case 'M':
        return all([](uint8_t c) { return c == ' ' || (c >= '0' && c <= '9'); });
    default:
        return true;
    }
}

// The original copied whole to `copyPath` (a new file), synced with its
// folder, before anything of the table changes.  Empty, or why not.
std::string keepCopy(int fd, const std::string& path, const std::string& copyPath, const struct stat& st) {
    // O_EXCL makes this fail rather than overwrite a copy that already exists, and the copy takes
    // the table's permission bits.
    const int out = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) return "la copia " + copyPath + " non si può creare (" + reason(errno) + ")";
    try {
        std::vector<char> buf(1 << 20);
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            // A read interrupted by a signal is retried at the same offset.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("lettura di " + path + " non riuscita (" + reason(errno) + ")");
            if (n == 0) break;
            writeAll(out, buf.data(), size_t(n), at, copyPath, "sulla copia");
            at += n;
        }
        // The size taken before copying must match what was copied; a file that changed length
        // meanwhile gives no usable copy.
        if (at != st.st_size) throw std::runtime_error("copia di " + path + " incompleta");
        syncFile(out, copyPath);
        ::close(out);
        // The folder is synced as well, so that the new copy's directory entry reaches the disk
        // along with its data.
        syncFolder(copyPath);
    } catch (const std::exception& e) {
        ::close(out);
        ::unlink(copyPath.c_str());
        // The partial copy was unlinked just above, so a failed copy leaves no file behind.
        return e.what();
    }
    return {};
}

// The table file opened for a repair and held exclusively (the open
// marker write-locked) while this lives.
struct Held {
    int fd = -1;
    bool locked = false;
    ~Held() {
        // The marker lock is released only if take succeeded; the descriptor is closed even when
        // take failed after the open.
        if (locked) locks::unlock(fd, locks::kOpenMarker, 1);
        if (fd >= 0) ::close(fd);
    }
    // Empty when held; otherwise why not (`busy` set when somebody has it open).
    std::string take(const std::string& path, bool& busy) {
        fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return "il file non si può aprire in scrittura (" + reason(errno) + ")";
        try {
            // The lock is only tried, not waited for: another holder of the marker makes the
            // repair refuse at once with busy set.
            if (!locks::tryLock(fd, locks::kOpenMarker, 1, locks::Kind::Write)) {
                busy = true;
                return "l'archivio è in uso da un altro utente";
            }
        } catch (const std::exception& e) {
            return e.what();
        }
        locked = true;
        return {};
    }
};

// The table opens after its repair, or the repair says why not.
CountRepair openedAfter(CountRepair r, const std::string& path) {
    // The opened table is discarded at once; a normal open that no longer throws is the proof the
    // repair worked.
    try {
        (void)DbfFile::open(path, false);
        r.done = true;
    } catch (const std::exception& e) {
        r.why = e.what();
    }
    return r;
}

void writeCount(int fd, const std::string& path, uint32_t n) {
    // The count is written little-endian over header bytes 4-7.
    const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    writeAll(fd, count, sizeof count, 4, path, "sull'archivio");
}

}  // namespace

void knowLayout(const std::string& baseName, KnownLayout layout) {
    std::lock_guard<std::mutex> g(gLayoutsMutex);
    // Keys are upper-cased so that tableName's upper-case lookup finds them whatever case the
    // caller used.
    knownLayouts()[upperText(baseName)] = std::move(layout);
}

std::string layoutDisagreement(const std::string& path, uint8_t version, uint32_t headerLen, uint32_t recLen,
                               std::span<const FieldDesc> fields) {
    // Files that are not named *.DBF, and tables with no registered layout, are never reported.
    const std::string name = tableName(path);
    if (name.empty()) return {};
    std::lock_guard<std::mutex> g(gLayoutsMutex);
    auto it = knownLayouts().find(name);
    if (it == knownLayouts().end()) return {};
    const KnownLayout& k = it->second;
    const auto n = [](uint64_t v) { return std::to_string(v); };
    // The checks run in a fixed order and only the first mismatch is returned: record length,
    // header length, field count, then each field's name, type, length and decimals.
    if (recLen != k.recLen)
        return "lunghezza del record " + n(recLen) + " invece di " + n(k.recLen) + " (byte 10-11 dell'intestazione)";
    if (headerLen != k.headerLen)
        return "lunghezza dell'intestazione " + n(headerLen) + " invece di " + n(k.headerLen) +
               " (byte 8-9 dell'intestazione)";
    if (fields.size() != k.fields.size())
        return n(fields.size()) + " campi invece di " + n(k.fields.size()) + " (descrittori dei campi)";
    bool memo = false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDesc &f = fields[i], &want = k.fields[i];
        const std::string at = "campo " + n(i + 1) + " (" + f.name + ")";
        if (f.name != upperText(want.name)) return at + ": nome invece di " + want.name + " (descrittori dei campi)";
        if (f.type != want.type)
            return at + ": tipo " + std::string(1, f.type) + " invece di " + std::string(1, want.type) +
                   " (descrittori dei campi)";
        if (f.len != want.len)
            return at + ": lunghezza " + n(uint64_t(f.len)) + " invece di " + n(uint64_t(want.len)) +
                   " (descrittori dei campi)";
        if (f.dec != want.dec)
            return at + ": decimali " + n(uint64_t(f.dec)) + " invece di " + n(uint64_t(want.dec)) +
                   " (descrittori dei campi)";
        memo = memo || want.type == 'M';
    }
    // The version is compared only when the known layout has a memo field, and then only as to
    // whether both versions fall in the dbtVersion set, not byte for byte.
    if (memo && dbtVersion(version) != dbtVersion(k.version))
        return "tipo di archivio " + n(version) + " invece di " + n(k.version) + " (byte 0 dell'intestazione)";
    return {};
}

std::optional<CountPastEnd> countPastEnd(const std::string& path) {
    // Only a DbfError from the normal open leads on to the check below. Any other exception, like
    // a successful open, means there is nothing here to repair.
    try {
        (void)DbfFile::open(path, false);
        return std::nullopt;   // it opens: nothing to repair
    } catch (const DbfError&) {
    } catch (...) {
        return std::nullopt;   // it cannot be read: not damage this repairs
    }
    std::unique_ptr<DbfFile> f;
    try {
        f = DbfFile::openHeader(path);
    } catch (...) {
        return std::nullopt;   // the header itself is damaged
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    const uint64_t size = uint64_t(st.st_size), head = f->headerLen(), len = f->recLen();
    // Example: header length 100, record length 50, size 351, count 10: body 251, whole min(5, 10)
    // = 5, partial 1.
    const uint32_t stated = le32(f->headerBytes() + 4);
    const uint64_t body = size > head ? size - head : 0;
    CountPastEnd d;
    d.stated = stated;
    // The count caps whole, so a file longer than its count never gives more whole records than
    // stated.
    d.whole = uint32_t(std::min<uint64_t>(body / len, stated));
    d.partial = uint32_t(body % len);
    if (d.partial == 1) {
        // The end byte after the last whole record is no record.
        uint8_t last = 0;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            if (::pread(fd, &last, 1, off_t(size - 1)) == 1 && last == 0x1A) d.partial = 0;
            ::close(fd);
        }
    }
    // If every counted record fits in the file, the count is not past the end and the damage lies
    // elsewhere. In the example, 10 × 50 + 100 = 600 > 351, so {10, 5, 0} is returned.
    if (uint64_t(stated) * len + head <= size) return std::nullopt;   // another damage
    return d;
}

CountRepair repairRecordCount(const std::string& path, const std::string& copyPath) {
    CountRepair r;
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        r.why = "il file non si può aprire in scrittura (" + reason(errno) + ")";
        return r;
    }
    struct Closer {
        int fd;
        bool locked = false;
        ~Closer() {
            if (locked) locks::unlock(fd, locks::kOpenMarker, 1);
            ::close(fd);
        }
    } closer{fd};
    try {
        // The re-check and every write that follows happen under this write lock, so no other
        // opener can change the file meanwhile.
        if (!locks::tryLock(fd, locks::kOpenMarker, 1, locks::Kind::Write)) {
            r.busy = true;
            r.why = "l'archivio è in uso da un altro utente";
            return r;
        }
    } catch (const std::exception& e) {
        r.why = e.what();
        return r;
    }
    closer.locked = true;
    // Looked at again with the table held: nobody changes it now.
    const std::optional<CountPastEnd> d = countPastEnd(path);
    if (!d) {
        try {
            (void)DbfFile::open(path, false);
            r.done = true;   // repaired meanwhile
        } catch (const std::exception& e) {
            r.why = std::string("il danno non è quello del numero di record (") + e.what() + ")";
        }
        return r;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        r.why = "il file non si può leggere (" + reason(errno) + ")";
        return r;
    }
    uint32_t headerLen = 0, recLen = 0;
    {
        uint8_t h[12];
        // The lengths are read straight from the file (bytes 8-9 and 10-11, little-endian),
        // because a DbfFile of this table may not open.
        if (::pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) {
            r.why = "l'intestazione non si può leggere";
            return r;
        }
        headerLen = uint32_t(h[8]) | uint32_t(h[9]) << 8;
        recLen = uint32_t(h[10]) | uint32_t(h[11]) << 8;
    }
    // The copy first, whole and on disk, before the header changes.
    if (std::string why = keepCopy(fd, path, copyPath, st); !why.empty()) {
        r.why = why;
        return r;
    }
    // The count, then the end of the file after the whole records.
    try {
        // The count is written first, then the end byte, then the file is cut. In the example, end
        // is 100 + 5 × 50 = 350 and the file becomes 351 bytes, so the partial record's bytes
        // survive only in the copy.
        writeCount(fd, path, d->whole);
        const off_t end = off_t(uint64_t(headerLen) + uint64_t(d->whole) * recLen);
        const uint8_t eof = 0x1A;
        writeAll(fd, &eof, 1, end, path, "sull'archivio");
        noteWrite();
        if (::ftruncate(fd, end + 1) != 0)
            throw std::runtime_error("il file " + path + " non si può accorciare (" + reason(errno) + ")");
        syncFile(fd, path);
    } catch (const std::exception& e) {
        r.why = e.what();
        return r;
    }
    return openedAfter(r, path);
}

namespace {

// countShort on a file held by `fd`.
std::optional<CountShort> shortOf(int fd, const std::string& path) {
    std::unique_ptr<DbfFile> f;
    try {
        f = DbfFile::openHeader(path);   // a layout other than the known one throws
    } catch (...) {
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    const uint64_t size = uint64_t(st.st_size), head = f->headerLen(), len = f->recLen();
    const uint32_t stated = le32(f->headerBytes() + 4);
    // The file must be longer than the counted records plus one end byte, or no record can lie
    // past the count.
    if (size <= head + uint64_t(stated) * len + 1) return std::nullopt;
    uint64_t body = size - head;
    // A single byte left over counts as the end byte only if it is 0x1A; any other stray byte
    // rejects the file.
    if (body % len == 1) {
        uint8_t last = 0;
        if (::pread(fd, &last, 1, off_t(size - 1)) != 1 || last != 0x1A) return std::nullopt;
        --body;
    }
    if (body % len != 0 || body / len > UINT32_MAX) return std::nullopt;   // room made ahead, a tail of zeros
    const uint32_t whole = uint32_t(body / len);
    if (whole <= stated) return std::nullopt;
    const auto fields = f->layout();
    const auto& stored = f->fields();
    std::vector<uint8_t> rec(len);
    // Records are numbered from 1, so record r starts at head + (r - 1) × len. Example: header
    // 100, length 50, count 3, size 351 gives body 250 and whole 5, and records 4 and 5 are
    // checked at offsets 250 and 300.
    for (uint32_t r = stated + 1; r <= whole; ++r) {
        if (::pread(fd, rec.data(), len, off_t(head + uint64_t(r - 1) * len)) != ssize_t(len)) return std::nullopt;
        // The first byte of every record must be a deletion flag, a space or '*'.
        if (rec[0] != ' ' && rec[0] != '*') return std::nullopt;
        bool blank = true;
        for (uint32_t i = 1; i < len && blank; ++i) blank = rec[i] == ' ';
        if (blank) return std::nullopt;   // what an append killed before its count leaves
        // Each field must lie inside the record at its stored offset and hold what its type
        // writes. One doubtful field rejects the whole repair.
        for (size_t i = 0; i < fields.size(); ++i)
            if (stored[i].offset + uint32_t(fields[i].len) > len || !fieldLooksWritten(fields[i], rec.data() + stored[i].offset))
                return std::nullopt;
    }
    return CountShort{stated, whole};
}

}  // namespace

std::optional<CountShort> countShort(const std::string& path) {
    Held held;
    bool busy = false;
    // The table is held exclusively only for the check and let go on return. Failing to hold it,
    // busy included, gives nullopt.
    if (!held.take(path, busy).empty()) return std::nullopt;
    return shortOf(held.fd, path);
}

CountRepair raiseRecordCount(const std::string& path, const std::string& copyPath, const CountShort& expect) {
    CountRepair r;
    Held held;
    if (std::string why = held.take(path, r.busy); !why.empty()) {
        r.why = why;
        return r;
    }
    // Looked at again with the table held: the count as found before, the
    // records as found before.
    const std::optional<CountShort> d = shortOf(held.fd, path);
    // The caller's expectation must match exactly: a table that was changed between the check and
    // the repair is refused, not repaired to a different count.
    if (!d || d->stated != expect.stated || d->whole != expect.whole) {
        r.why = "l'archivio è cambiato dopo il controllo";
        return r;
    }
    struct stat st {};
    if (::fstat(held.fd, &st) != 0) {
        r.why = "il file non si può leggere (" + reason(errno) + ")";
        return r;
    }
    if (std::string why = keepCopy(held.fd, path, copyPath, st); !why.empty()) {
        r.why = why;
        return r;
    }
    try {
        uint8_t h[12];
        if (::pread(held.fd, h, sizeof h, 0) != ssize_t(sizeof h)) throw std::runtime_error("l'intestazione non si può leggere");
        // The lengths are again read from the raw header bytes, and end is where the record after
        // the last whole one would start.
        const uint64_t end = uint64_t(h[8] | h[9] << 8) + uint64_t(d->whole) * uint64_t(h[10] | h[11] << 8);
        // The end byte after the last record, then the count.
        const uint8_t eof = 0x1A;
        // The end byte is written before the count, so the file's end is in place before the
        // header claims the extra records.
        writeAll(held.fd, &eof, 1, off_t(end), path, "sull'archivio");
        writeCount(held.fd, path, d->whole);
        noteWrite();
        syncFile(held.fd, path);
    } catch (const std::exception& e) {
        r.why = e.what();
        return r;
    }
    return openedAfter(r, path);
}

}  // namespace ctb::dbf
