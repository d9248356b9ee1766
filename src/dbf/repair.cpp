#include "dbf/repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "dbf/dbffile.h"
#include "dbf/fileio.h"
#include "dbf/locks.h"

namespace ctb::dbf {

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string reason(int err) { return std::strerror(err); }

}  // namespace

std::optional<CountPastEnd> countPastEnd(const std::string& path) {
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
    const uint32_t stated = le32(f->headerBytes() + 4);
    const uint64_t body = size > head ? size - head : 0;
    CountPastEnd d;
    d.stated = stated;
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
        if (::pread(fd, h, sizeof h, 0) != ssize_t(sizeof h)) {
            r.why = "l'intestazione non si può leggere";
            return r;
        }
        headerLen = uint32_t(h[8]) | uint32_t(h[9]) << 8;
        recLen = uint32_t(h[10]) | uint32_t(h[11]) << 8;
    }
    // The copy first, whole and on disk, before the header changes.
    const int out = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        r.why = "la copia " + copyPath + " non si può creare (" + reason(errno) + ")";
        return r;
    }
    try {
        std::vector<char> buf(1 << 20);
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw std::runtime_error("lettura di " + path + " non riuscita (" + reason(errno) + ")");
            if (n == 0) break;
            writeAll(out, buf.data(), size_t(n), at, copyPath, "sulla copia");
            at += n;
        }
        if (at != st.st_size) throw std::runtime_error("copia di " + path + " incompleta");
        syncFile(out, copyPath);
        ::close(out);
        syncFolder(copyPath);
    } catch (const std::exception& e) {
        ::close(out);
        ::unlink(copyPath.c_str());
        r.why = e.what();
        return r;
    }
    // The count, then the end of the file after the whole records.
    try {
        const uint8_t count[4] = {uint8_t(d->whole), uint8_t(d->whole >> 8), uint8_t(d->whole >> 16),
                                  uint8_t(d->whole >> 24)};
        writeAll(fd, count, sizeof count, 4, path, "sull'archivio");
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
    try {
        (void)DbfFile::open(path, false);
    } catch (const std::exception& e) {
        r.why = e.what();
        return r;
    }
    r.done = true;
    return r;
}

}  // namespace ctb::dbf
