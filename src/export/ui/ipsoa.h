// The export dialog (EXP_IPS): period and kind, the run with its wait
// boxes, the report, and the copy of the files to a folder the user names.
#pragma once

#include <filesystem>

namespace ctb::ipsoa::ui {

// The export folder: the program folder's "IPSOA/".
std::filesystem::path exportFolder();
// EXP_IPS: the dialog; true.
bool EXP_IPS();
// Enters EXP_IPS in the routine table.
void registerExportRoutines();

}  // namespace ctb::ipsoa::ui
