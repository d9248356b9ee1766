// The damage of a table file the engine repairs: a header whose record
// count disagrees with the whole records of the file (past the end: a copy
// cut short, a disk that lost the last pages written; short of them: the
// count's bytes damaged).  Only for a table whose header is what the
// program creates it with (knowLayout): a record length, header length or
// field list that disagrees makes every record read wrong, and a count
// "repaired" over it would make the table worse.  Everything else a damaged
// file has is only reported (the open fails naming the file and the part),
// never written to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dbf/expr.h"

namespace ctb::dbf {

// ---- the layouts the program knows -----------------------------------------

// The header a table file is created with: version byte, header length,
// record length and the field list (name, type, stored length, decimals).
struct KnownLayout {
    uint8_t version = 0x03;
    uint32_t headerLen = 0;
    uint32_t recLen = 0;
    std::vector<FieldDesc> fields;
};
// From now on every file named `baseName` + ".DBF" (any folder, any letter
// case) must have this header: one that disagrees does not open (DbfError
// naming the part).  Meant for the start of the process, before any open.
void knowLayout(const std::string& baseName, KnownLayout layout);
// Why a header disagrees with the layout known for the file's name, in
// Italian (UTF-8): "lunghezza del record 404 invece di 148 (byte 10-11
// dell'intestazione)"; empty when it agrees or the name is not known.
std::string layoutDisagreement(const std::string& path, uint8_t version, uint32_t headerLen, uint32_t recLen,
                               std::span<const FieldDesc> fields);

struct CountPastEnd {
    uint32_t stated = 0;    // the records the header counts
    uint32_t whole = 0;     // the whole records the file holds
    uint32_t partial = 0;   // bytes of a last record cut short (0: none)
};

// The header of `path` is sound but for its record count, which runs past
// the end of the file; nullopt when the table opens, when it cannot be
// read, or when its header has other damage.
std::optional<CountPastEnd> countPastEnd(const std::string& path);

struct CountRepair {
    bool done = false;
    bool busy = false;     // somebody has the table open: nothing changed
    std::string why;       // why it was not done (Italian, UTF-8 paths)
};

// Brings the record count back to the whole records of the file, with the
// table held exclusively (refused, changing nothing, while anybody has it
// open): first the file is copied whole to `copyPath` (a new file) and the
// copy synced with its folder; then the header counts the whole records,
// the file ends after them with the end byte (a last record cut short is
// dropped: its bytes stay in the copy), and it is synced.  The table opens
// afterwards, or the repair says why not.  The index is the caller's.
CountRepair repairRecordCount(const std::string& path, const std::string& copyPath);

// ---- a count short of the records ------------------------------------------

struct CountShort {
    uint32_t stated = 0;   // the records the header counts
    uint32_t whole = 0;    // the whole records of the file
};

// The header of `path` counts fewer records than the file holds, looked at
// with the table held exclusively (nullopt while anybody has it open: an
// append under way writes its record before its count).  Only when the
// file ends right after its whole records (and the end byte), and every
// record past the count is one (a deletion flag, fields as their types
// write them, not blank): what a killed append leaves past the count (a
// blank record, room made ahead of a batch) is no damage.
std::optional<CountShort> countShort(const std::string& path);

// Brings the count up to the whole records of the file, with the same
// care as repairRecordCount (table held exclusively, the copy first,
// synced); `expect` is what countShort found: anything else found with
// the table held changes nothing.
CountRepair raiseRecordCount(const std::string& path, const std::string& copyPath, const CountShort& expect);

}  // namespace ctb::dbf
