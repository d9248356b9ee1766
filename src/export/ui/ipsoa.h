// The export dialog (exportDialog): period and kind, the run with its wait
// boxes, the report, and the copy of the files to a folder the user names.
// Routine codes: EXP_IPS -> exportDialog.
#pragma once

#include <filesystem>

namespace ctb::ipsoa::ui {

// The export folder: the program folder's "IPSOA/".
std::filesystem::path exportFolder();
// exportDialog: the dialog; true.
bool exportDialog();
// Enters exportDialog in the routine table as EXP_IPS.
void registerExportRoutines();

}  // namespace ctb::ipsoa::ui
