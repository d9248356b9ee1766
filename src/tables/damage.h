// What a repair of a table leaves to be looked at before the company is
// used: the journal's headers (PRINOTA) against its rows (PRINOTA2), and
// the entry numbers that rows without a header still hold, which no new
// entry may take again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "rt/result.h"

namespace ctb::tables {

// The journal of a company's folder read whole, without its indexes.
struct JournalPairing {
    int withoutRows = 0;      // headers that have no row
    int withoutHeader = 0;    // entries (date and number) whose rows have no header
    int unbalanced = 0;       // entries whose rows' debit and credit differ
    int highestHeader = 0;    // the highest entry number of the headers
    int highestRow = 0;       // the highest entry number of the rows
    // One line a finding, in date and number order (UTF-8): "Reg.N.     12
    // del 04-05-2026 - senza righe", "... - righe senza registrazione (3)",
    // "... - dare: 100,00 - avere: 0,00".
    std::vector<std::string> lines;
};
// Fails (Fail::Busy or Fail::Io) with why the journal could not be read.
[[nodiscard]] Result<JournalPairing> checkJournalPairing(const std::filesystem::path& folder);

// The text of the box that tells what the check found after the repair of
// a journal table (Windows code page): the counts, the first lines, what
// to do; the numbering's floor when rows hold numbers past the headers;
// the check not done and why, when it failed.
std::string pairingNotice(const Result<JournalPairing>& checked);

// The highest entry number held by rows without a header ("PRINOTA.NUM"
// beside PRINOTA.DBF; 0 when none): a new entry is numbered past it as
// past the last header.  Read again only when the open table `head`
// (PRINOTA) is another file than at the last look: the floor is written
// before PRINOTA is rebuilt, so every station sees it with the new file.
int entryNumberFloor(const dbf::Area& head);
// Writes the floor (kept when already higher) into the company's `folder`,
// synced.  The caller then rebuilds PRINOTA so that every station reads it.
[[nodiscard]] Status raiseEntryNumberFloor(const std::filesystem::path& folder, int highest);

}  // namespace ctb::tables
