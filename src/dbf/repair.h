// The one damage of a table file the engine repairs: a header that counts
// more records than the file holds (a copy cut short, a disk that lost the
// last pages written).  Everything else a damaged file has is only
// reported (the open fails naming the file), never written to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ctb::dbf {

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

}  // namespace ctb::dbf
