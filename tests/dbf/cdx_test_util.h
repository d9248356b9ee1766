/*
 * Scoped helpers close a descriptor or remove a scratch folder when their scope ends, and whole
 * files move in and out as byte vectors. A tag's entries are gathered through a CdxCursor into
 * Entry values, which order by key and then record number, so a sorted set of them can stand for
 * what a tag should hold.
 */
#pragma once
// Helpers shared by the compound-index tests.

#include "dbf/cdx.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace ctb::dbf::testing {

// A file descriptor closed at the end of the scope.
struct Fd {
    int fd = -1;
    // With O_CREAT a missing file is made with mode 0644; if open fails fd stays -1 and the
    // destructor closes nothing.
    explicit Fd(const std::filesystem::path& p, int flags = O_RDWR | O_CREAT) { fd = ::open(p.c_str(), flags, 0644); }
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Copying is deleted so that exactly one object closes the descriptor.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A scratch folder removed at the end of the scope.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-cdx-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place, which is why it gets a writable copy of the
        // template.
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

inline std::filesystem::path fixturePath(const std::string& rel) {
    return std::filesystem::path(CTB_TEST_FIXTURES) / rel;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

struct Entry {
    std::string key;
    uint32_t recno;
    // Equal keys fall back to record number, so duplicates sort as a tag stores them in ascending
    // order.
    bool operator<(const Entry& o) const { return key != o.key ? key < o.key : recno < o.recno; }
    bool operator==(const Entry& o) const { return key == o.key && recno == o.recno; }
};

// Every entry of a tag in the cursor's direction.
inline std::vector<Entry> walk(CdxFile& f, int tag, bool descending = false) {
    CdxCursor c(f, tag);
    c.setDescending(descending);
    std::vector<Entry> out;
    for (bool ok = c.first(); ok; ok = c.next()) out.push_back({std::string(c.key()), c.recno()});
    return out;
}

inline std::vector<Entry> walkBack(CdxFile& f, int tag) {
    CdxCursor c(f, tag);
    // Ascending order is forced, so last() then prev() yield entries from greatest to least;
    // reversing the result gives walk's order.
    c.setDescending(false);
    std::vector<Entry> out;
    for (bool ok = c.last(); ok; ok = c.prev()) out.push_back({std::string(c.key()), c.recno()});
    return out;
}

}  // namespace ctb::dbf::testing
