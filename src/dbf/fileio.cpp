#include "dbf/fileio.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dbf/dbffile.h"

namespace ctb::dbf {

void writeAll(int fd, const void* data, size_t len, off_t at, const std::string& path, const char* where) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (len > 0) {
        ssize_t n = pwrite(fd, p, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw DbfError(std::string("Errore di scrittura ") + where + " " + path + ": " + std::strerror(errno),
                           path);
        }
        p += n;
        len -= size_t(n);
        at += n;
    }
}

}  // namespace ctb::dbf
