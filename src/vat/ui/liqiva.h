// The "Liquidazione I.V.A." dialog and the playing of a run's pages on the
// printer of the page commands (preview on).
// Routine codes: LIQ_IVA -> settlementDialog, LIQIVA_SEL -> runSettlement.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "print/printer.h"
#include "vat/pages.h"
#include "vat/settle.h"

namespace ctb::core {
class TDialog;
}

namespace ctb::vat::ui {

// Draws the pages on the printer: row unit = vertical resolution / 60,
// column unit = horizontal resolution / 80; font 0 normal, 1 title.
void playPages(print::TPrinter& p, const std::vector<PrintPage>& pages, std::shared_ptr<core::TFont> normal,
               std::shared_ptr<core::TFont> title);
// The same with the report's own list of fonts: a text of font i is drawn
// with fonts[i] (the first one when i is out of the list).
void playPages(print::TPrinter& p, const std::vector<PrintPage>& pages,
               const std::vector<std::shared_ptr<core::TFont>>& fonts);

// runSettlement after the dialog: runs the chosen settlement with a print job
// of its own (preview) on company `c`, shows the stop message or the boxes the run left.
// True when the run completed.
bool runSettlement(const company::Company& c, SettlementRun& run, const SettlementSettings& s);

// A dialog of the statutory prints (settlement, registers, journal): 62
// columns wide, `bottom` rows high, Arial 16 bold, with its icon.
std::shared_ptr<core::TDialog> printDialog(const std::string& caption, const char* icon, int bottom);

// The "Contabilità" group of the settlement dialogs: three lines of the
// company's settings (accounting, settlement period, receipts).
void accountingGroup(core::TDialog* d, const SettlementSettings& s);

// settlementDialog: the dialog; returns true.
bool settlementDialog();

// Enters settlementDialog and the routines of "Progressivi IVA" in the routine table.
void registerVatRoutines();

}  // namespace ctb::vat::ui
