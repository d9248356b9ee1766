// Enters the routines of the annual reports (balance sheet, income-tax summaries, annual lists, withholding certificates) in the routine table, so their menu
// items reach them.
#pragma once

namespace ctb::reports::ui {

void registerReportRoutines();

}  // namespace ctb::reports::ui
