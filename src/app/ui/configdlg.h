// The installation configuration dialog "Configurazione" (menu Utility),
// opened after the administrator password, and its save, which rewrites
// "CONFIG.MEM" and gives the frame a menu rebuilt with the new options at
// once; the start password asked when the program starts; the date of the
// change of accounting year.
// Routine codes: CFG_PRG -> configurationDialog, CFG_REG -> saveConfiguration, CMB_DATA -> askYearChangeDate.
#pragma once

#include <optional>
#include <string>

#include "app/config.h"
#include "rt/date.h"

namespace ctb::app {

// configurationDialog: false when the administrator password was refused, else true.
bool configurationDialog();
// saveConfiguration: writes the values (a password just typed is stored hashed),
// says "Configurazione Salvata !", copies the menu options into EXP_IPS,
// MEN_CES, MEN_RIT and rebuilds the frame's menu.  False (and a message)
// when the file could not be written.
bool saveConfiguration(const InstallConfig& cfg, const std::optional<std::string>& newPassword = {});

// The start password, when the configuration asks for it: true when the
// program may go on.  A stored password is asked once (any case, blanks
// around ignored, an empty entry never passes); when none is stored yet the
// user chooses one now (typed twice), and it is saved.
bool startPassword(const InstallConfig& cfg);
// As the start-up asks it, by the rule of the file as read (app/config.h);
// once the user is let in, a start password still kept in clear is
// replaced by its hash.
bool startPassword(const InstallConfig& cfg, const StartRule& rule);

// askYearChangeDate: the date of the change of accounting year (today to start),
// or the empty date when cancelled.
Date askYearChangeDate();

// Enters CFG_PRG and CMB_DATA in the routine table.
void registerConfigRoutines();

}  // namespace ctb::app
