// The chart of accounts' windows (prefix "PIA_"): the list window with its
// "Lista" button, the five-tab account dialog with the code proposals of
// the group and suffix fields and its own save (the group's rename), the
// hierarchical picker chooseAccount and the check of an account field of other
// dialogs (acceptAccountField).
// Routine codes: PIA_BRW -> chartWindow, PIA_GET -> accountDialog, PIA_SEL -> chooseAccount, CAU_CNTSEL -> acceptAccountField.
#pragma once

#include <string>

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::accounts::ui {

// chartWindow: the list window; true when it opened.
bool chartWindow();
// accountDialog: the account dialog in mode 1-4; false in modes 2-4 without a
// current record.
bool accountDialog(int nMode, const registers::DescPtr& d);
// chooseAccount: the hierarchical picker.  oGet / oSay receive the chosen
// account's code and description; cCode is where it starts.  True when an
// account was chosen.
bool chooseAccount(controls::TGet* oGet = nullptr, controls::TGet* oSay = nullptr, const std::string& cCode = "");
// acceptAccountField: an account field of a template or of the settings: empty or
// a postable account is accepted (the description into oSay); anything
// else opens chooseAccount, and the field is accepted only when an account is
// chosen there.
bool acceptAccountField(controls::TGet* oGet, controls::TGet* oSay = nullptr, const std::string& cCode = "");

void registerChartRoutines();

}  // namespace ctb::accounts::ui
