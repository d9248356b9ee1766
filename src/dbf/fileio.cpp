#include "dbf/fileio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "dbf/dbffile.h"

namespace ctb::dbf {

namespace {

struct Fault {
    long nth = 0;
    bool shortWrite = false;
    long calls = 0;
};

Fault& fault() {
    static Fault f;
    return f;
}

[[noreturn]] void writeFailed(int err, const std::string& path, const char* where) {
    throw DbfError(std::string("Errore di scrittura ") + where + " " + path + ": " + std::strerror(err), path);
}

}  // namespace

void setWriteFault(long nth, bool shortWrite) {
    fault() = Fault{nth, shortWrite, 0};
}

long writeCalls() { return fault().calls; }

void writeAll(int fd, const void* data, size_t len, off_t at, const std::string& path, const char* where) {
    const auto* p = static_cast<const uint8_t*>(data);
    Fault& f = fault();
    ++f.calls;
    if (f.nth > 0 && f.calls == f.nth) {
        if (!f.shortWrite || len < 2) writeFailed(EIO, path, where);
        // Part of the bytes reach the file, as when the disk fills up.
        ssize_t n = pwrite(fd, p, len / 2, at);
        (void)n;
        writeFailed(ENOSPC, path, where);
    }
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            writeFailed(errno, path, where);
        }
        p += n;
        len -= size_t(n);
        at += n;
    }
}

void syncFile(int fd, const std::string& path) {
    while (::fsync(fd) != 0) {
        if (errno == EINTR) continue;
        if (errno == EINVAL || errno == EROFS) return;   // nothing that could be synced
        writeFailed(errno, path, "sul disco per");
    }
}

void syncFolder(const std::string& path) {
    std::filesystem::path dir = std::filesystem::path(path).parent_path();
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

void replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0)
        throw DbfError("Impossibile sostituire " + to + " con " + from + ": " + std::strerror(errno), to);
}

}  // namespace ctb::dbf
