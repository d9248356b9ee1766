// The chart of accounts' windows (prefix "PIA_"): the list window with its
// "Lista" button, the five-tab account dialog with the code proposals of
// the group and suffix fields and its own save (the group's rename), the
// hierarchical picker PIA_SEL and the check of an account field of other
// dialogs (CAU_CNTSEL).
#pragma once

#include <string>

#include "controls/get.h"
#include "registers/register.h"

namespace ctb::accounts::ui {

// PIA_BRW: the list window; true when it opened.
bool PIA_BRW();
// PIA_GET: the account dialog in mode 1-4; false in modes 2-4 without a
// current record.
bool PIA_GET(int nMode, const registers::DescPtr& d);
// PIA_SEL: the hierarchical picker.  oGet / oSay receive the chosen
// account's code and description; cCode is where it starts.  True when an
// account was chosen.
bool PIA_SEL(controls::TGet* oGet = nullptr, controls::TGet* oSay = nullptr, const std::string& cCode = "");
// CAU_CNTSEL: an account field of a template or of the settings: empty or
// a postable account is accepted (the description into oSay); anything
// else opens PIA_SEL, and the field is accepted only when an account is
// chosen there.
bool CAU_CNTSEL(controls::TGet* oGet, controls::TGet* oSay = nullptr, const std::string& cCode = "");

void registerChartRoutines();

}  // namespace ctb::accounts::ui
