#pragma once
// A DBF table file: header, field descriptors and records.
//
// The file is mapped shared, so reads cost no system call and always see what
// other processes wrote; records are written through the mapping, appends
// with one pwrite (record and end-of-file byte).  The mapping covers the file
// with room to grow and moves (mremap) when the table outgrows it, so record
// pointers are valid only until the next append or size check; only bytes
// inside the file (as last seen with fstat) are ever touched.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "dbf/expr.h"

namespace ctb::dbf {

/// A damaged or unusable file: what() is an Italian message naming the file.
class DbfError : public std::runtime_error {
public:
    DbfError(const std::string& message, std::string file)
        : std::runtime_error(message), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

/// A refused open (file in use, access denied, missing): errno in code().
class OpenRefused : public std::runtime_error {
public:
    OpenRefused(const std::string& message, int err) : std::runtime_error(message), err_(err) {}
    int code() const { return err_; }

private:
    int err_;
};

struct DbfField {
    std::string name;     // as stored (case kept), up to 10 characters
    char type = 'C';
    int len = 0;
    int dec = 0;
    uint32_t offset = 0;  // from the start of the record (deletion flag = 0)
    uint8_t flags = 0;
};

enum class MemoKind { None, Fpt, Dbt };

class DbfFile {
public:
    /// Opens and validates.  Throws OpenRefused when the file cannot be
    /// opened, DbfError when it is damaged.
    static std::unique_ptr<DbfFile> open(const std::string& path, bool writable);
    /// Writes a new table (fails when the file exists).  Field lengths are
    /// normalised (D 8, L 1, M 10); version 0xF5 when a memo field exists.
    static void create(const std::string& path, std::span<const FieldDesc> fields);
    /// The fields as they will be stored (normalised, names upper case);
    /// throws DbfError (naming path) on an invalid field.
    static std::vector<FieldDesc> normalise(const std::string& path,
                                            std::span<const FieldDesc> fields);

    ~DbfFile();
    DbfFile(const DbfFile&) = delete;
    DbfFile& operator=(const DbfFile&) = delete;

    const std::string& path() const { return path_; }
    /// After the file was renamed (a replacement moved into place).
    void setPath(std::string p) { path_ = std::move(p); }
    /// The header as stored (headerLen() bytes).
    const uint8_t* headerBytes() const { return map_; }
    int fd() const { return fd_; }
    bool writable() const { return writable_; }
    uint8_t version() const { return version_; }
    uint32_t headerLen() const { return headerLen_; }
    uint32_t recLen() const { return recLen_; }
    const std::vector<DbfField>& fields() const { return fields_; }
    /// The layout for the expression compiler (names upper case).
    std::span<const FieldDesc> layout() const { return layout_; }
    int fieldIndex(std::string_view name) const;   // -1 when absent
    MemoKind memoKind() const { return memoKind_; }
    bool hasMemo() const { return memoKind_ != MemoKind::None; }

    bool cdxFlag() const;
    void setCdxFlag(bool on);

    /// Record count from the header (re-read every call).  Throws DbfError
    /// when it points past the end of the file.
    uint32_t recCount();
    /// Pointer to record recno (1-based) in the mapping; recno must be
    /// <= recCount().  Valid until the next append, truncate or recCount().
    const uint8_t* record(uint32_t recno) const {
        return map_ + headerLen_ + static_cast<uint64_t>(recno - 1) * recLen_;
    }
    uint8_t* recordForWrite(uint32_t recno);
    /// Writes rec as record count+1 and the new count (caller holds the
    /// header lock or exclusive use).  Returns the new record number.
    uint32_t append(const uint8_t* rec);
    /// While held, appends write their records but keep the new count in
    /// this object (recCount() returns it): other processes go on seeing
    /// the count of before until publishCount() writes it to the header.
    void holdCount();
    void publishCount();
    bool countHeld() const { return holding_; }
    /// Keeps the first n records (exclusive use): new count, end byte,
    /// file truncated.
    void truncate(uint32_t n);
    /// Sequence of index updates, kept in reserved header bytes 24-27: odd
    /// while an update is being written, bumped by 2 for every update, so
    /// that readers of other processes notice it without a system call.
    uint32_t indexSeq() const {
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 24)).load(std::memory_order_acquire);
    }
    void setIndexSeq(uint32_t v) {
        if (writable_)
            std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(map_ + 24)).store(v, std::memory_order_release);
    }
    /// Date of last update := today.
    void touch();
    /// A blank record (deletion flag blank, every field blank).
    std::vector<uint8_t> blankRecord() const;

private:
    DbfFile() = default;
    void parseHeader();
    void refreshSize();
    void ensureMapped(uint64_t bytes);
    [[noreturn]] void damaged(const std::string& why) const;

    std::string path_;
    int fd_ = -1;
    bool writable_ = false;
    uint8_t* map_ = nullptr;
    size_t mapLen_ = 0;
    off_t size_ = 0;
    uint8_t version_ = 0;
    uint32_t headerLen_ = 0;
    uint32_t recLen_ = 0;
    std::vector<DbfField> fields_;
    std::vector<FieldDesc> layout_;
    MemoKind memoKind_ = MemoKind::None;
    std::vector<uint8_t> appendBuf_;
    bool holding_ = false;
    uint32_t heldCount_ = 0;
};

}  // namespace ctb::dbf
