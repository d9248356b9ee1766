// The window side of the table maintenance: the "Verifica Archivi" progress
// box (a label and two meters: the table in progress and the whole run) and
// the closing of the frame's windows before a rebuild.  The rebuild itself
// runs without windows (company/genarc.h) and reaches these through its
// maintenance hooks.
#pragma once

namespace ctb::app {

// Fills company::maintenanceUi() with the box and the frame's CloseAll.
void installMaintenanceBox();

}  // namespace ctb::app
