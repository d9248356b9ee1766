// Index keys shared by the folders that read the journal.
#pragma once

#include <string>

#include "rt/date.h"

namespace ctb::tables {

// Key of a journal entry in order 1 of PRINOTA and PRINOTA2: the date as
// YYYYMMDD followed by the entry number right-aligned in six characters.
std::string entryKey(Date pntdel, int pntnum);
// Str(pntnum,6) appended to `key` (the entry key's second part).
void appendEntryNumber(std::string& key, int pntnum);

}  // namespace ctb::tables
