// The table maintenance of a given company, in its folder, whichever
// company is current (the year-end closing rebuilds the new year's
// indexes this way).
#pragma once

#include "company/context.h"
#include "tables/genarc.h"

namespace ctb::company {

// The index rebuild of company `c`'s tables, then its journal's rows
// numbered (GEN_AZICDX), in its folder.
[[nodiscard]] Status GEN_AZICDX(const Company& c, ArchiveCounts* counts = nullptr);
// The rows of company `c`'s journal numbered (VER_PNOTA), in its folder.
[[nodiscard]] Status VER_PNOTA(const Company& c, const dbf::Progress& progress = {});

}  // namespace ctb::company
