// The window side of the table maintenance: the "Verifica Archivi" progress
// box (a label and two meters: the table in progress and the whole run) and
// the closing of the frame's windows before a rebuild.  The rebuild itself
// runs without windows (tables/genarc.h) and reaches these through its
// maintenance hooks.
#pragma once

#include <string>

#include "tables/genarc.h"

namespace ctb::app {

// Fills company::maintenanceUi() with the box, the frame's CloseAll and the
// question that offers the repair of a damaged table, and enters the
// maintenance routines that have something to tell (GEN_AZIDBF,
// GEN_AZICDX, VER_PNOTA, IND_DBF) as below.
void installMaintenanceBox();

// prepareCompanyTables with its boxes: the repairs', the recovery's, the rows not
// numbered; false when the company is not to be entered.
bool openCompanyTables();
// "Verifica Archivi" (verifyArchives): "Confermi Verifica Archivi e Ricostruzione
// Indici ?" in the Yes/No box, then the error box of what could not be
// rebuilt or the final report.
bool checkArchives();

// The text of that question ("Ripara": what the repair does, where the
// original is kept; No changes nothing).
std::string repairQuestion(const tables::TableDamage& d);

}  // namespace ctb::app
