// The window side of the table maintenance: the "Verifica Archivi" progress
// box (a label and two meters: the table in progress and the whole run) and
// the closing of the frame's windows before a rebuild.  The rebuild itself
// runs without windows (company/genarc.h) and reaches these through its
// maintenance hooks.
#pragma once

#include <string>

#include "company/genarc.h"

namespace ctb::app {

// Fills company::maintenanceUi() with the box, the frame's CloseAll and the
// question that offers the repair of a damaged table.
void installMaintenanceBox();

// The text of that question ("Ripara": what the repair does, where the
// original is kept; No changes nothing).
std::string repairQuestion(const company::TableDamage& d);

}  // namespace ctb::app
