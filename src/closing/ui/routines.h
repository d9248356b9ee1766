// Enters the routines of the year-end closing and the selection of an archived year in the routine table, so their menu
// items reach them.
#pragma once

namespace ctb::closing::ui {

void registerClosingRoutines();

}  // namespace ctb::closing::ui
