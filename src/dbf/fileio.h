#pragma once
// Plain positioned writes shared by the table and memo files.
#include <sys/types.h>

#include <cstddef>
#include <string>

namespace ctb::dbf {

// Writes len bytes at offset at, retrying short writes and interruptions.
// A failure throws DbfError "Errore di scrittura <where> <path>: <reason>",
// where is e.g. "sull'archivio" or "sul file memo".
void writeAll(int fd, const void* data, size_t len, off_t at, const std::string& path, const char* where);

}  // namespace ctb::dbf
