// The table maintenance of a given company, in its folder, whichever
// company is current (the year-end closing rebuilds the new year's
// indexes this way).
// Routine codes: GEN_AZICDX -> rebuildCompanyIndexes, VER_PNOTA -> numberJournalRows.
#pragma once

#include "company/context.h"
#include "tables/genarc.h"

namespace ctb::company {

// The index rebuild of company `c`'s tables, then its journal's rows
// numbered (rebuildCompanyIndexes), in its folder.
[[nodiscard]] Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts = nullptr);
// The same through the boxes and meters of `ui` (a rebuild inside another
// operation).
[[nodiscard]] Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts, const tables::MaintenanceUi& ui);
// The index rebuild of company `c`'s journal alone (its tables packed and
// indexed, then its rows numbered), in its folder: fails with the
// numbering's message, or with none when a table could not be rebuilt.
[[nodiscard]] Status rebuildJournalIndexes(const Company& c, const dbf::Progress& progress = {});
// The rows of company `c`'s journal numbered (numberJournalRows), in its folder.
[[nodiscard]] Status numberJournalRows(const Company& c, const dbf::Progress& progress = {});

}  // namespace ctb::company
