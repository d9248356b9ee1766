// The open-items windows: the selection dialog "Partite Aperte"
// (openItemsDialog), the statement of one customer or supplier (openStatementWindow) with
// its keys, pop-up menu, entry opening, print and collection button, and
// the summary of every customer or supplier (openSummaryWindow) from which a
// statement is opened and whose row is refreshed when it closes.
// Routine codes: PAPE_CLFR -> openItemsDialog, PAPE2_CLFR -> confirmOpenItems, PAPE_SCH -> openStatementWindow, PAPE_SWITCH -> toggleStatementView, PAPE_PNT -> openStatementEntry, PAPE_RIGEN -> rebuildStatement, PAPE_STA -> printStatement, PAPE_RIEP -> openSummaryWindow, PAPE_RSWITCH -> toggleSummaryView, PAPE_SDET -> openSummaryStatement, PAPE_SAGG -> updateSummaryRow, PAPE_SRIEP -> printSummary.
#pragma once

#include <functional>
#include <memory>

#include "ledger/partite.h"
#include "ledger/ui/gridwin.h"

namespace ctb::ledger::ui {

// The values of the selection dialog.
struct OpenItemsSelection {
    Date ASITDEL;             // situation date
    int ACLFR = 1;            // 1 customers, 2 suppliers
    int ASELE = 2;            // 1 statement, 2 summary
    bool APAPE = true;        // open items only
    int ACODCF = 0;
    std::string ADESCF;
};

struct StatementWindow {
    OpenItems items;
    std::shared_ptr<GridWindow> view;
    // The rows shown: the open ones while items.view is set, else all.
    const std::vector<OpenItemRow>& shown() const { return items.view ? items.open : items.all; }
    const OpenItemRow* row(size_t i) const;
};

struct SummaryWindow {
    Summary summary;
    std::shared_ptr<GridWindow> view;
    const std::vector<SummaryRow>& shown() const { return summary.view ? summary.open : summary.all; }
};

bool openItemsDialog();
// CONFERMA: false with a message when a statement is asked without a
// counterpart; otherwise the window asked for opens.
bool confirmOpenItems(const OpenItemsSelection& s);

// The statement window; onClose runs when it closes.
std::shared_ptr<StatementWindow> openStatementWindow(const OpenItemsSelection& s, std::function<void()> onClose = {});
// Space: open items only / every row.
void toggleStatementView(StatementWindow& w);
// Opens the entry of the current row (mode 4 show, 3 delete; document rows
// are only shown); rebuilds the statement when the entry changed.
bool openStatementEntry(StatementWindow& w, int mode);
// The statement built again from the journal, keeping its view.
void rebuildStatement(StatementWindow& w);
// The statement showing `items` (computed from rows at hand: a collection's).
void showStatement(StatementWindow& w, OpenItems items);
bool printStatement(const StatementWindow& w, bool preview);

std::shared_ptr<SummaryWindow> openSummaryWindow(const OpenItemsSelection& s);
void toggleSummaryView(SummaryWindow& w);
// The statement of the current summary row (nothing for code 0).
std::shared_ptr<StatementWindow> openSummaryStatement(const std::shared_ptr<SummaryWindow>& w);
// The summary row of `code` recomputed when its statement closes.
void updateSummaryRow(SummaryWindow& w, int code);
bool printSummary(const SummaryWindow& w, bool preview);

// The last statement and summary windows opened (tests).
std::shared_ptr<StatementWindow> lastStatementWindow();
std::shared_ptr<SummaryWindow> lastSummaryWindow();

}  // namespace ctb::ledger::ui
