// The one process-wide table of named global values, and the memory-variable
// (.MEM) files that save and restore the values whose names match a mask.
// Names are case-insensitive (kept upper case).  GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rt/value.h"

namespace ctb {

// Outcome of reading or writing a .MEM file.  `error` is an Italian message
// in the Windows code page; `count` the values written, or read and kept.
struct MemResult {
    bool ok = true;
    std::string error;
    int count = 0;
    explicit operator bool() const { return ok; }
};

struct MemEntry {
    std::string name;   // upper case
    Value value;
};

// "c_*" matches C_RAG1: "*" any run of characters, "?" one; case-insensitive.
bool memMaskMatches(std::string_view mask, std::string_view name);
// The name with ".mem" added when it has no extension.
std::filesystem::path memFileName(const std::filesystem::path& path);

// Writes the entries (those a .MEM file can hold: logical, number, text under
// 32,767 bytes, date, timestamp, names of at most 10 characters; the rest is
// skipped) to a new file replacing any earlier one.
MemResult writeMemFile(const std::filesystem::path& path, const std::vector<MemEntry>& entries);
// Reads the file and hands each value to `sink` in file order.  A damaged
// file (truncated, a length past its end, an unknown type, a bad value)
// stops the reading with a failure; the values before the fault have been
// handed over already.  `count` is the number of values handed over.
MemResult readMemFile(const std::filesystem::path& path, const std::function<void(MemEntry&&)>& sink);
// The whole file as a list (values before a fault included).
std::vector<MemEntry> readMemEntries(const std::filesystem::path& path, MemResult* result = nullptr);

class Globals {
public:
    Value get(std::string_view name) const;          // nil when unset
    std::string text(std::string_view name) const;   // "" when unset or not a text
    void set(std::string_view name, Value v);
    bool has(std::string_view name) const;
    bool remove(std::string_view name);
    void clear();
    std::vector<std::string> names() const;          // upper case, sorted

    // Saves every global whose name matches the mask.
    MemResult saveMem(const std::filesystem::path& path, std::string_view mask) const;
    // Restores the values of the file whose names pass the filter (all when
    // it is empty); the others are not kept.
    MemResult loadMem(const std::filesystem::path& path, const std::function<bool(std::string_view)>& filter = {});
    MemResult loadMem(const std::filesystem::path& path, std::string_view mask);

private:
    std::map<std::string, Value, std::less<>> values_;
};

Globals& globals();

}  // namespace ctb
