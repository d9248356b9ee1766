// Enters the routines of the year-end closing and the selection of an archived year in the routine table, so their menu
// items reach them.
// Routine codes: SEL_GES -> chooseArchive, CMB_GES -> closeYearDialog.
#pragma once

namespace ctb::closing::ui {

// "Selezione Gestione": the current year and the archived years of the
// company, newest first; the choice becomes the data set in use.  False
// when cancelled or the folder could not be used.
bool chooseArchive();
// "Chiusura Gestione": password, settings, the two questions and the date,
// then the closing with its progress dialog and the final box.  True when
// the closing was completed.
bool closeYearDialog();

void registerClosingRoutines();

}  // namespace ctb::closing::ui
