// The monthly retail receipts: the receipts dialogs and their day grid.
// Routine codes: CORRISPE -> receiptsDialog, CORR_KEY -> receiptsGridKey.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "browse/wbrowse.h"
#include "journal/receipts.h"

namespace ctb::journal::ui {

// receiptsDialog: the month and posting-reason dialog, then the registration
// dialog with the day grid; false when the first dialog is left with
// "&ESCI" (or closed), else true.
bool receiptsDialog();

// receiptsGridKey: Enter on a day of the grid edits its amounts in place, in turn
// (the day total under "V"; under "S" the amount of each VAT code that is
// set and has a header, the day total their sum); Escape abandons the rest
// of the row.  After it the month total is shown through `showTotal`, the
// first column is active and, unless abandoned, the cursor moves to the
// next day and an Enter is queued so that typing goes on there.  Other
// keys do nothing.  `fromCol` (a click on a cell) starts the row at that
// column when it is one of the amounts typed, so the amount goes where the
// user pointed.  A click on another cell while an amount is being typed
// keeps that amount and ends the row there: the click then edits its own
// cell.  Returns true.
bool receiptsGridKey(int nKey, browse::TWBrowse& grid, ReceiptsMonth& m, const std::array<std::string, 4>& headers,
              const std::function<void()>& showTotal, int fromCol = 0);

// The day grid's keys and clicks: Enter runs receiptsGridKey, a left click
// runs it from the cell clicked once the press is over.  The month, headers
// and showTotal must outlive the grid.
void wireReceiptsGrid(const std::shared_ptr<browse::TWBrowse>& list, ReceiptsMonth& m,
                      const std::array<std::string, 4>& headers, const std::function<void()>& showTotal);

// Enters the routines of the monthly receipts in the routine table.
void registerReceiptsRoutines();

}  // namespace ctb::journal::ui
