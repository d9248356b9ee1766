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
#include <functional>
#include <memory>
#include <span>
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
    // `viewable`: a file of a table (not the intent log), whose reads a
    // ReadView serves while it is open.
    std::string open(const std::string& path, int fd, bool viewable = false);
    void close();

    // pread of `len` bytes at `at` as the server holds them: fewer bytes at
    // the end of the file; -1 and errno on failure.
    ssize_t read(void* buf, size_t len, off_t at) const;
    // The `len` bytes at `at` from the blocks kept since the last lock granted, without
    // reading: false when any of them is not kept (or a view serves the file).
    bool kept(void* buf, size_t len, off_t at) const;
    // The blocks of the byte ranges (offset, length) not held yet read now,
    // together (in runs of neighbouring blocks, several in flight), for
    // reads that would otherwise go one round trip each: inside a ReadView
    // by pages holding the file, into what the view holds; with no view
    // serving the file, into the blocks kept until the next lock (as read()
    // keeps them).  False when nothing was to be done here (a view that
    // takes the file whole or has not taken it, too many blocks); a failed
    // read leaves its blocks to be read at their use.
    bool prefetch(std::span<const std::pair<uint64_t, uint32_t>> ranges) const;
    // Drops what the client cached of the file (after a lock was taken).
    void refresh() const;
    // From `held` until it is called again with false, this process holds the
    // file's lock that keeps every other writer of it out, taken before the
    // blocks kept now were read: those and the ones read meanwhile are kept
    // across the other locks it is granted (none of them can order it after
    // another station's writes to this file) and for as long.
    void holdBlocks(bool held) const;
    // refresh() before the next read, unless a refresh comes first (a lock
    // of another file was had and the file is to be read under none of its
    // own, perhaps after one: the drop is made once).
    void refreshBeforeRead() const { refreshFirst_ = true; }
    // The size of the file as the server holds it (after refresh()).
    off_t size() const;

    bool direct() const { return direct_ >= 0; }

    // A ReadView is open on this thread and holds this file: its reads are
    // served from what the view read, no lock and no drop needed.
    bool inView() const;
    // Inside a ReadView, under the file's publishing lock: the file is
    // taken by the view (the client's cache dropped once); `whole`: every
    // byte of it read now, in large pieces (an index: its pages must all be
    // of one moment), else its pieces as they are first read.  Nothing when
    // no view is open or the view holds the file.  Throws std::system_error
    // on a failed read.
    void enterView(bool whole) const;
    // Inside a ReadView holding the file: its bytes past the first `keep`
    // are read again at their next use, those before stay as taken (a
    // table's header, with the count the view keeps).  For a table whose
    // index the view takes after some of its records: the index may hold
    // keys of records written since, which must not be served as they were.
    void rereadInView(size_t keep) const;

    // This process wrote `len` bytes at `at` through `fd` into the file of
    // `path`: the blocks kept of it take them (through that descriptor) or
    // are read again (any other).
    static void wrote(int fd, const std::string& path, const void* data, size_t len, off_t at);
    // A write, truncation or hole of this process in the file of `path`
    // whose bytes are not known here: what is kept of it is read again.
    static void changed(const std::string& path);

private:
    // Blocks read from the server, kept while nothing can have changed them
    // as far as this process can tell: no lock granted to it and no write
    // since that did not go into them (a lock is what orders this process
    // after another station's writes; this process's own writes to the file
    // are put into the blocks they touch), and for a short while only, so
    // that reads under no lock at all still follow the other stations.  One
    // read of a whole block then serves every record, field and page in it.
    struct Block {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t len = 0;   // short: the file ends in it
    };
    bool cacheValid() const;
    mutable std::unordered_map<uint64_t, Block> blocks_;
    mutable uint64_t cacheGeneration_ = 0, cacheWrites_ = 0;
    mutable std::chrono::steady_clock::time_point cacheSince_{};
    mutable bool held_ = false;   // holdBlocks

    // The file as the open view holds it (its ReadView::State::File), or
    // nullptr: no view, a view that no longer serves, a file not taken.
    void* viewed() const;
    ssize_t readFrom(void* file, int fd, void* buf, size_t len, off_t at) const;
    mutable void* viewFile_ = nullptr;   // where the view of viewSerial_ holds the file
    mutable uint64_t viewSerial_ = 0;
    void patch(const uint8_t* data, size_t len, off_t at) const;
    void enlist();
    bool viewable_ = false;
    std::string path_;
    std::string name_;   // the file's name in capitals, for the writes of this process
    int fd_ = -1;       // the file's own descriptor
    int direct_ = -1;   // opened for direct I/O, -1: reads through fd_
    int punchFd_ = -1;   // where the client's cache is dropped (fd_, or its own when fd_ reads only)
    mutable uint64_t refreshedAt_ = 0;   // the lock generation of the last drop
    mutable bool refreshFirst_ = false;  // refreshBeforeRead() asked for one
};

// Every write, truncation or hole this process makes in a file of the
// engine or the intent log: what was kept of any file is read again.
// Without a path the write counts for every file (a sync of any file is then
// needed); with it, for the files of that name (any folder, any letter case).
void noteWrite();
void noteWrite(const std::string& path);
// The write of `len` bytes at `at` through `fd` about to be made: the blocks
// kept of the file through `fd` take them.  A write that then fails must be
// told with noteWrite(path).
void noteWrite(int fd, const std::string& path, const void* data, size_t len, off_t at);
// A clock of this process's writes: writtenSince(path, writeStamp()) taken
// before a sync tells at the next one whether this process may have written
// the file since (then it must be synced again).  True as well while any
// file is mapped for writing (stores through a mapping go through no call),
// and after a write that named no file.
uint64_t writeStamp();
bool writtenSince(const std::string& path, uint64_t stamp);
// A file mapped for writing (shared), and that mapping let go: while one
// lives every file counts as written.
void mappedForWriting();
void unmappedForWriting();

// A file on a network share opened exclusively (its table's open marker
// held for writing): nobody else writes it until it is let go, so what the
// client caches of it from now on is current.  What the client cached
// before is dropped once (on a FUSE share the hole of CoherentReader, and
// the kernel's clean pages of the file); then the file is worked like a
// local one.  `fd` must be open for writing on a FUSE share.  Returns
// false when the client's cache could not be dropped (the file must then
// be read the network way).  Nothing on a local file system.
bool dropClientCache(const std::string& path, int fd);
// The pages of such a file changed in the client's cache written to the
// server now (before its marker goes: the other stations read the server).
void writeBack(int fd);

/// A read-only pass over shared tables (a report, a list, a look-up): while
/// one is open on the thread, each file of a table on a network share
/// (network mode) is taken once, at its first read: its header (record
/// count) and for an index every page, read under the file's publishing
/// lock after one drop of the client's cache; the records are then read in
/// pieces of 256 KB without locks or drops, and kept until the view ends.
/// What other stations write after a file was taken is seen by the next
/// view; a write of this process drops everything the view read (the next
/// read takes the file again).  Views nest (an inner one joins the outer).
/// On a local file system (network mode off) nothing changes.
class ReadView {
public:
    /// How the view takes an index: `Whole` every page at once (a pass that
    /// reads much of it: a report); `Pages` each page at its first read, the
    /// index's publishing lock (read) held from the take until the view
    /// ends so that the pages are all of one moment (a short pass that reads
    /// a few keys of a large index: a list's paint or move; the index's
    /// writers wait for its end).  An inner view joins the outer one as it is.
    enum class Index { Whole, Pages };
    ReadView();
    explicit ReadView(Index index);
    /// Files are taken under a read lock of one byte of `gatePath`, which
    /// writers hold while they change several tables together (the
    /// journal's numbering lock): every file is taken where no such change
    /// is half written.  The wait follows the engine's rule (Retry/Cancel,
    /// locks::Busy).
    ReadView(std::string gatePath, off_t gateByte);
    /// The same by pages: the gate, once had for the first file taken, is
    /// kept until the view ends (the indexes' pages read later are of the
    /// moment the first file was taken; the gate's writers wait for the end).
    ReadView(std::string gatePath, off_t gateByte, Index index);
    ~ReadView();
    ReadView(const ReadView&) = delete;
    ReadView& operator=(const ReadView&) = delete;

    /// A view is open on this thread.
    static bool active();
    /// The open view takes indexes by pages.
    static bool pages();

    /// For the engine: a lock the open view holds until it ends, let go by
    /// `release` then (or earlier by releaseHold(id), from its owner).
    /// Returns the hold's id, 0 with no view open (nothing kept).
    static uint64_t hold(std::function<void()> release);
    static void releaseHold(uint64_t id);
    /// For the engine, before this thread takes a publishing lock for
    /// writing, or the gate: the holds of the open view and its gate kept
    /// are let go (a write of this process would otherwise wait for its own
    /// view), and the view serves no more reads (what it read is no longer
    /// of one moment).
    static void yieldHolds();

    /// For the engine: while one lives, a file being taken by the open view
    /// is taken under the view's gate (before the file's publishing lock).
    class Taking {
    public:
        Taking();
        ~Taking();
        Taking(const Taking&) = delete;
        Taking& operator=(const Taking&) = delete;

    private:
        bool held_ = false;
    };

    struct State;

private:
    bool outer_ = false;
};

}  // namespace ctb::dbf
