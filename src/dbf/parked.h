#pragma once
// Files of tables closed on a network share, kept open for a moment so that
// the next open of the same table (a posting opens and closes the same few
// tables again and again) costs no round trip to the server: the table,
// its memo and its index stay open with the open marker's read lock, and
// the next shared open of the same path by this process takes them.  What
// is kept is let go after kKeepSeconds even when the process does nothing
// more (a thread of its own lets go of the marker, so that another
// station's exclusive open waits no longer than that), at closeAll(), at
// an exclusive open of the table by this process, and never passes to a
// forked child.  Only on a network file system: on a local disk an open
// costs no round trip.
#include <memory>
#include <string>

namespace ctb::dbf {

class DbfFile;
class MemoFile;
class CdxFile;

namespace parked {

constexpr double kKeepSeconds = 0.5;

struct Files {
    std::string path;           // absolute
    bool readOnly = false;
    bool withIndex = false;     // opened with its production index
    std::unique_ptr<DbfFile> dbf;
    std::unique_ptr<MemoFile> memo;
    std::unique_ptr<CdxFile> cdx;
    int cdxFd = -1;
    std::string cdxPath;
    std::string indexMissing;

    Files();
    Files(Files&&) noexcept;
    Files& operator=(Files&&) noexcept;
    ~Files();
    void close() noexcept;
};

// Whether files of `path` are kept at all (a network file system).
bool wanted(const std::string& path);
// Tests: files are kept on a local disk too (with the network mode forced).
void keepOnLocalDiskForTests(bool on);
// Keeps the files (they hold the open marker's read lock and nothing else).
void park(Files&& f);
// The files of `path` kept by this process and opened the same way; false
// when there are none.
bool take(const std::string& path, bool readOnly, bool withIndex, Files& out);
// Closes what is kept: every file, or those of `path`.
void drop(const std::string& path = {});

}  // namespace parked
}  // namespace ctb::dbf
