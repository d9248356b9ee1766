// What one round trip costs in a folder (bench_share.sh runs it on the local
// disk and on the share, beside the other figures): a record lock taken and
// let go (an OFD write lock of one byte, as the engine takes them), a read of
// 4 KB through a descriptor opened for direct I/O (the client's cache
// bypassed, as the engine reads on a share), a write of 4 KB followed by its
// fsync (as a confirmed posting makes its intent durable).  The medians of
// `rounds` of each, in milliseconds.
//
//     bench_share_trips <folder> [rounds = 200]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_share_trips: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

template <class F>
double medianMs(int rounds, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return median(t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_share_trips <folder> [rounds = 200]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const std::string path = dir + "/bench_share_trips.tmp";
    constexpr size_t kBlock = 4096, kBlocks = 256;   // a file of 1 MB

    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) die("open " + path);
    void* mem = nullptr;
    if (posix_memalign(&mem, kBlock, kBlock) != 0) die("memory");
    auto* buf = static_cast<char*>(mem);
    std::memset(buf, 'x', kBlock);
    for (size_t i = 0; i < kBlocks; ++i)
        if (::pwrite(fd, buf, kBlock, off_t(i * kBlock)) != ssize_t(kBlock)) die("write");
    if (::fsync(fd) != 0) die("fsync");

    const double lock = medianMs(rounds, [&](int i) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 1000000000 + i % 64;
        fl.l_len = 1;
        if (::fcntl(fd, F_OFD_SETLKW, &fl) != 0) die("lock");
        fl.l_type = F_UNLCK;
        if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) die("unlock");
    });

    int direct = ::open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    const bool isDirect = direct >= 0;
    if (!isDirect) direct = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);   // a file system without direct I/O
    if (direct < 0) die("open for reading");
    std::mt19937 rng(7);
    const double read = medianMs(rounds, [&](int) {
        const off_t at = off_t(std::uniform_int_distribution<size_t>(0, kBlocks - 1)(rng) * kBlock);
        if (::pread(direct, buf, kBlock, at) != ssize_t(kBlock)) die("read");
    });
    ::close(direct);

    const double sync = medianMs(std::min(rounds, 100), [&](int i) {
        if (::pwrite(fd, buf, kBlock, off_t(size_t(i) % kBlocks * kBlock)) != ssize_t(kBlock)) die("write");
        if (::fsync(fd) != 0) die("fsync");
    });
    ::close(fd);
    ::unlink(path.c_str());
    std::printf("lock taken and let go %.2f ms, 4 KB read%s %.2f ms, 4 KB write + fsync %.2f ms (medians)\n", lock,
                isDirect ? " (direct I/O)" : " (no direct I/O here)", read, sync);
    return 0;
}
