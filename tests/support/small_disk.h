// A disk of its own for a test: a small file system made in a child's own
// mount namespace (root, or a user namespace that allows it), and a way to
// fill it, for the tests of a full or read-only disk.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <string>

namespace ctb::testing {

// The exit code of a child that could not make its disk: the test is skipped.
constexpr int kNoSmallDisk = 77;

// A file system of `kb` KB at `dir`, seen by this process only (call it in
// a child); false when this process may not make one.
inline bool smallDisk(const std::string& dir, long kb) {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    const std::string size = "size=" + std::to_string(kb) + "k";
    return ::mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// The disk at `dir` made read only.
inline bool readOnlyDisk(const std::string& dir) {
    return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// Fills the disk of `dir` until at most `left` bytes are free.
inline bool fillUntil(const std::string& dir, long long left) {
    struct statvfs v {};
    if (::statvfs(dir.c_str(), &v) != 0) return false;
    const long long free = static_cast<long long>(v.f_bavail) * static_cast<long long>(v.f_frsize);
    const int fd = ::open((dir + "/RIEMPI.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'x');
    for (long long n = free - left; n > 0; n -= 4096)
        if (::write(fd, block.data(), size_t(std::min<long long>(n, 4096))) <= 0) break;
    ::close(fd);
    return true;
}

}  // namespace ctb::testing
