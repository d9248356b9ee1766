#include "dbf/locks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace ctb::dbf::locks {

namespace {

bool setLock(int fd, off_t start, off_t len, short type, int cmd) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    for (;;) {
        if (fcntl(fd, cmd, &fl) == 0) return true;
        if (errno == EINTR) continue;
        return false;
    }
}

}  // namespace

bool tryLock(int fd, off_t start, off_t len, Kind kind) {
    return setLock(fd, start, len, kind == Kind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLK);
}

bool waitLock(int fd, off_t start, off_t len, Kind kind) {
    return setLock(fd, start, len, kind == Kind::Write ? F_WRLCK : F_RDLCK, F_OFD_SETLKW);
}

bool lockWithin(int fd, off_t start, off_t len, Kind kind, double seconds) {
    if (tryLock(fd, start, len, kind)) return true;
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + std::chrono::duration<double>(seconds);
    auto pause = std::chrono::microseconds(20);
    while (clock::now() < end) {
        std::this_thread::sleep_for(pause);
        if (tryLock(fd, start, len, kind)) return true;
        if (pause < std::chrono::milliseconds(5)) pause *= 2;
    }
    return false;
}

void unlock(int fd, off_t start, off_t len) { setLock(fd, start, len, F_UNLCK, F_OFD_SETLK); }

bool heldElsewhere(int fd, off_t start, off_t len, Kind kind) {
    struct flock fl {};
    fl.l_type = kind == Kind::Write ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    if (fcntl(fd, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

}  // namespace ctb::dbf::locks
