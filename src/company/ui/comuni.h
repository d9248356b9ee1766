// The municipalities register (prefix "CIT_") on the register machinery:
// its list window, record dialog, writer, search and list print, and the
// city lookup COMUNE installed on every city field (an exact name fills
// province and postcode; anything else opens the picker, where the user
// may choose, add or correct a municipality; any text is accepted).
// Routine codes: CIT_BRW -> townsWindow, CIT_GET -> townDialog, CIT_REPL -> storeTown, CIT_STA -> printTownList.
#pragma once

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::company::ui {

// townsWindow: the list window; true.
bool townsWindow();
// townDialog: the record dialog in mode 1-4 on the descriptor's table; false
// in modes 2-4 when the table has no current record.
bool townDialog(int nMode, const registers::DescPtr& d);
// storeTown: the dialog's buffer into the current record.
bool storeTown(const std::string& cAlias, const registers::DescPtr& d);
// printTownList: the list print (preview or printer).
bool printTownList(const registers::DescPtr& d, bool lPreview);
// COMUNE: the city lookup of a city field, filling the province and
// postcode fields when given; true.
bool COMUNE(controls::TGet* city, controls::TGet* province = nullptr, controls::TGet* postcode = nullptr);

// Enters CIT_BRW, CIT_GET, CIT_REPL, CIT_SRC, CIT_STA and COMUNE in the
// routine table.
void registerComuniRoutines();

}  // namespace ctb::company::ui
