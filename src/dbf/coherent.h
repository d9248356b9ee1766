#pragma once
// Reads of a file on a network share that see what the other workstations
// wrote.  A network client answers reads and sizes from its own caches,
// which taking a lock does not always refresh (a FUSE client keeps small
// files and their sizes in user space for about a second); so in network
// mode the engine reads through a second descriptor opened for direct I/O
// (the client's page cache bypassed), and on a FUSE share it asks the
// client to drop what it cached of a file after taking a lock of it (a
// hole punched far beyond the end of the file: it changes nothing, and the
// client forgets the file's pages and attributes).
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace ctb::dbf {

class CoherentReader {
public:
    CoherentReader() = default;
    CoherentReader(const CoherentReader&) = delete;
    CoherentReader& operator=(const CoherentReader&) = delete;
    ~CoherentReader();

    // Prepares the reads of `path` (its descriptor `fd` is the one locks are
    // taken on).  On a local file system (network mode forced on) no cache
    // stands between the processes: the reads go through `fd` (the blocks
    // are kept all the same, by the same rules).  Returns "" or, for a share
    // that cannot give the reads, the Italian message naming the mount.
    std::string open(const std::string& path, int fd);
    void close();

    // pread of `len` bytes at `at` as the server holds them: fewer bytes at
    // the end of the file; -1 and errno on failure.
    ssize_t read(void* buf, size_t len, off_t at) const;
    // Drops what the client cached of the file (after a lock was taken).
    void refresh() const;
    // The size of the file as the server holds it (after refresh()).
    off_t size() const;

    bool direct() const { return direct_ >= 0; }

private:
    // Blocks read from the server, kept while nothing can have changed them
    // as far as this process can tell: no lock granted to it and no write
    // of its own since (a lock is what orders this process after another
    // station's writes), and for a short while only, so that reads under
    // no lock at all still follow the other stations.  One read of a whole
    // block then serves every record, field and page in it.
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t len = 0;   // short: the file ends in it
    };
    bool cacheValid() const;
    mutable std::unordered_map<uint64_t, Block> blocks_;
    mutable uint64_t cacheGeneration_ = 0, cacheWrites_ = 0;
    mutable std::chrono::steady_clock::time_point cacheSince_{};

    int fd_ = -1;       // the file's own descriptor
    int direct_ = -1;   // opened for direct I/O, -1: reads through fd_
    int punchFd_ = -1;   // where the client's cache is dropped (fd_, or its own when fd_ reads only)
    mutable uint64_t refreshedAt_ = 0;   // the lock generation of the last drop
};

// Every write, truncation or hole this process makes in a file of the
// engine or the intent log: what was kept of any file is read again.
void noteWrite();

}  // namespace ctb::dbf
