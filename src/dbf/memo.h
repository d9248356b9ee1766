#pragma once
// Memo files: FPT (read and write; 64-byte blocks in the files made here,
// any block size when read) and DBT (dBase III and IV, read only).
#include "dbf/coherent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "dbf/dbffile.h"

namespace ctb::dbf {

class MemoFile {
public:
    /// Opens an existing memo file; throws OpenRefused or DbfError.
    /// `owned`: its table is held exclusively on a share and worked as on a
    /// local disk (DbfFile::ownShared): the client's cache dropped first,
    /// the changed pages written back at the close.
    static std::unique_ptr<MemoFile> open(const std::string& path, MemoKind kind, bool writable,
                                          bool network = false, bool owned = false);
    /// Writes a new, empty FPT: a 1,024-byte header, block size 64, next free
    /// block 16.
    static void create(const std::string& path);

    ~MemoFile();
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    const std::string& path() const { return path_; }
    uint32_t blockSize() const { return blockSize_; }

    /// The text stored from block `block` (0: empty).  Throws DbfError when
    /// the block or its length lies outside the file.
    std::string read(uint32_t block);
    /// Stores text and returns its first block (0 for an empty text).  The
    /// old blocks are reused when the text still fits in them; otherwise new
    /// blocks are taken at the end under the allocation lock (when `shared`).
    uint32_t write(std::string_view text, uint32_t oldBlock, bool shared);

    /// While on, new blocks come from a run taken ahead under one allocation
    /// round (a batch, an exclusive area): one write per text instead of the
    /// lock, header and size round of each.  Turning it off gives back the
    /// unused end of the run when nobody took blocks after it (else it is
    /// lost space, as after a process killed meanwhile).
    /// `mapped` (not on a network share): the run is made part of the file at once and
    /// its texts copied through a mapping of it, no system call per text.
    void setReserving(bool on, bool shared, bool mapped = false);

private:
    struct Run {
        uint32_t next = 0, end = 0;   // blocks [next, end) are ours
    };

    MemoFile() = default;
    [[noreturn]] void damaged(const std::string& why) const;
    uint64_t fileSize() const;
    uint64_t blockAt(uint32_t block) const;   // offset of a block outside the header

    bool readAt(void* buf, size_t len, uint64_t at) const;

    std::string path_;
    int fd_ = -1;
    bool net_ = false;          // network mode: read as the server holds the file
    bool owned_ = false;        // of a table held exclusively on a share
    CoherentReader reader_;
    bool writable_ = false;
    MemoKind kind_ = MemoKind::Fpt;
    bool dbt4_ = false;
    uint32_t blockSize_ = 64;
    bool reserving_ = false;
    Run run_;
    uint32_t runBlocks_ = 0;   // size of the next run taken
    bool mapRuns_ = false;
    uint8_t* runMap_ = nullptr;   // the run's bytes, from runMapOff_ in the file
    size_t runMapLen_ = 0;
    uint64_t runMapOff_ = 0;
    bool mapRun(uint32_t from, uint32_t end);
    void unmapRun() noexcept;
};

}  // namespace ctb::dbf
