/*
 * Offers the ledger selection dialog and the window that shows its result. ledgerDialog collects a
 * LedgerSelection, acceptLedgerSelection checks it, and openLedgerWindow builds the ledger and
 * opens a grid window over its rows. The grid's columns, buttons and keys reach the LedgerWindow
 * only through a weak_ptr, while the window's close callback holds the strong one. Opening a
 * journal entry from the ledger, and saving it, rebuilds the ledger with the same selection and
 * puts the cursor back where it was. lastWindow remembers the most recent ledger window without
 * keeping it alive.
 */
#include "ledger/ui/mastrino.h"

#include "accounts/ui/piacon.h"
#include "company/context.h"
#include "company/ui/clienti.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/told.h"
#include "journal/receipts.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::ledger::ui {

using controls::TGet;

namespace {

// Weak, so a closed window is not kept alive; lastLedgerWindow then returns nullptr.
std::weak_ptr<LedgerWindow>& lastWindow() {
    static std::weak_ptr<LedgerWindow> w;
    return w;
}

constexpr const char* kTitle = "Mastrino Contabile";

// Columns hold only a weak_ptr, so the grid never owns the LedgerWindow that owns the grid. row(i)
// is nullptr past the end, for example on the placeholder row that setRows shows when a rebuild
// leaves no rows; its cells are then empty.
std::vector<GridCol> ledgerColumns(std::weak_ptr<LedgerWindow> w) {
    auto row = [w](size_t i) -> const LedgerRow* {
        auto p = w.lock();
        return p && i < p->result.rows.size() ? &p->result.rows[i] : nullptr;
    };
    // which 1 gives the debit footer, 2 the credit footer and any other value the balance. The
    // footer is recomputed from the current result on every call, so it follows rebuilds.
    auto footer = [w](int which) {
        return [w, which]() -> std::string {
            auto p = w.lock();
            if (!p) return {};
            const LedgerFooter f = ledgerFooter(p->result);
            return which == 1 ? f.debit : which == 2 ? f.credit : f.balance;
        };
    };
    std::vector<GridCol> cols;
    // The header's "\r" splits it into two lines, matching headerLines = 2. Together the four
    // shares come to 0.955 of the grid's width.
    cols.push_back({.header = "Data Reg.  Causale                  Data Doc.\rReg./Prot. Annotazioni              Num. Doc.",
                    .share = 0.55, .align = 0,
                    .text = [w, row](size_t i) {
                        const LedgerRow* r = row(i);
                        auto p = w.lock();
                        return r && p ? ledgerRowText(p->result, *r) : std::string();
                    },
                    .footer = [] { return std::string("TOTALI DEL PERIODO:"); }});
    cols.push_back({.header = "DARE", .share = 0.13, .align = 1, .headAlign = 2,
                    .text = [row](size_t i) { const LedgerRow* r = row(i); return r ? amountZ(r->debit) : std::string(); },
                    .footer = footer(1)});
    cols.push_back({.header = "AVERE", .share = 0.13, .align = 1, .headAlign = 2,
                    .text = [row](size_t i) { const LedgerRow* r = row(i); return r ? amountZ(r->credit) : std::string(); },
                    .footer = footer(2)});
    cols.push_back({.header = "SALDO\rProgressivo", .share = 0.145, .align = 1, .headAlign = 2,
                    .text = [row](size_t i) { const LedgerRow* r = row(i); return r ? amountZ(r->balance) : std::string(); },
                    .footer = footer(3)});
    return cols;
}

}  // namespace

std::shared_ptr<LedgerWindow> lastLedgerWindow() { return lastWindow().lock(); }

// An empty answer from ledgerSelectionProblem means the selection is accepted. Otherwise the
// reason is shown and false is returned.
bool acceptLedgerSelection(const LedgerSelection& s) {
    const std::string why = ledger::ledgerSelectionProblem(company::current(), s);
    if (why.empty()) return true;
    msgInfo(why);
    return false;
}

// Returns nullptr when the build fails (showFailure reports it) or when the ledger has no rows (an
// information message). The window opens only over a non-empty ledger.
std::shared_ptr<LedgerWindow> openLedgerWindow(const LedgerSelection& s) {
    auto lw = std::make_shared<LedgerWindow>();
    lw->sel = s;
    Result<LedgerResult> built = buildLedger(company::current(), s);
    if (!core::showFailure(built, programSettings().title)) return nullptr;
    lw->result = std::move(*built);
    if (lw->result.rows.empty()) {
        msgInfo(emptyLedgerMessage(company::current(), s));
        return nullptr;
    }
    std::weak_ptr<LedgerWindow> w = lw;
    GridWindowArgs a;
    a.title = lw->result.title;
    a.icon = "PART_ICO";
    a.headerLines = 2;
    a.dataLines = 2;
    // The third field is the bitmap resource. The trailing true puts a gap before the preview
    // button.
    a.buttons = {
        {"Prima Nota", "Modifica Prima Nota", "PNOTA_BAR", [w] { if (auto p = w.lock()) (void)openLedgerEntry(*p); }},
        {"Anteprima", "Anteprima Stampa Mastrino Contabile", "XBVIS_BAR",
         [w] { if (auto p = w.lock()) (void)printLedger(*p, true); }, true},
        {"Stampa", "Stampa Mastrino Contabile", "XBSTA_BAR", [w] { if (auto p = w.lock()) (void)printLedger(*p, false); }},
    };
    // PART_KEY: Escape closes (the grid does it), Enter opens the entry.
    a.onKey = [w](int key) {
        // Returning false for every key but Enter leaves them, Escape among them, to the grid.
        if (key != kit::VK_RETURN) return false;
        if (auto p = w.lock()) (void)openLedgerEntry(*p);
        return true;
    };
    a.onDblClick = [w] { if (auto p = w.lock()) (void)openLedgerEntry(*p); };
    a.onClose = [lw] {};   // the window keeps its ledger alive
    // The columns take the weak pointer created above, so they read whatever result the
    // LedgerWindow holds at paint time.
    lw->view = openGridWindow(a, lw->result.rows.size(), ledgerColumns(w));
    lastWindow() = lw;
    return lw;
}

// Always returns true. Nothing happens without a view, past the last row, or on the opening row,
// which has no journal entry.
bool openLedgerEntry(LedgerWindow& w) {
    if (!w.view) return true;
    const size_t at = w.view->current();
    if (at >= w.result.rows.size()) return true;
    const LedgerRow& row = w.result.rows[at];
    if (row.opening || row.PNTNUM == 0) return true;   // the opening row
    // Mode 2 opens the entry for modification. If the dialog neither saved nor deleted the entry,
    // the ledger is left as it is.
    if (!openJournalEntry(row.PNTNUM, 2, "Modifica Prima Nota")) return true;
    // The rebuild uses the same selection that was stored when the window opened.
    Result<LedgerResult> built = buildLedger(company::current(), w.sel);
    if (!built) {
        // The rows shown stay: the journal could not be read again.
        (void)core::showFailure(built, programSettings().title);
        return true;
    }
    w.result = std::move(*built);
    w.view->setRows(w.result.rows.size());
    // goRow falls back to the last row when the rebuilt ledger is shorter: with 8 rows left after
    // the cursor was at 9, the cursor lands on 7.
    w.view->goRow(at);
    return true;
}

bool printLedger(const LedgerWindow& w, bool preview) {
    registers::ListReport r;
    r.name = kTitle;
    registers::listTitles(w.result.title, r.title1, r.title2);
    r.headerLeft = registers::reportDate();
    // The report has the same four columns and headers as the grid, with widths 46, 13, 13 and 14.
    r.columns = {{"Data Reg.  Causale                  Data Doc.\rReg./Prot. Annotazioni              Num. Doc.", 46},
                 {"DARE", 13, true},
                 {"AVERE", 13, true},
                 {"SALDO\rProgressivo", 14, true}};
    std::vector<std::vector<std::string>> lines;
    // ledgerLines gives the text of every row; the strings are moved into the report's lines.
    for (LedgerLine& l : ledgerLines(w.result))
        lines.push_back({std::move(l.text), std::move(l.debit), std::move(l.credit), std::move(l.balance)});
    const bool ok = printLines(r, std::move(lines), preview);
    // After printing or previewing, the cursor goes back to the first row whatever printLines
    // returned.
    if (w.view) w.view->goRow(0);
    return ok;
}

bool ledgerDialog() {
    LedgerSelection s;
    const Date today = Date::today();
    // Defaults: option 1 (up to today), the current month and year, and today as both dates. The
    // text fields start as blanks of their fixed widths.
    s.NPER = 1;
    s.AMESE = today.month();
    s.AANNO = today.year();
    s.AINIZ = today;
    s.AFINE = today;
    s.ACODCON = std::string(6, ' ');
    s.ADESCON = std::string(40, ' ');
    s.ADESCF = std::string(50, ' ');
    // The customer or supplier code as typed; codeOf turns it into ACODCF, and any text that is
    // not a code gives 0.
    std::string cfText(6, ' ');

    core::TDialog::NewArgs n;
    n.nWidth = 560;
    n.nHeight = 330;
    n.cCaption = kTitle;
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    n.oIcon = core::TIcon::New("PART_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();
    if (auto b = controls::TBitmap::New({.nRow = 3, .nCol = 4, .nWidth = 14, .nHeight = 14, .cResName = "PART_GET",
                                         .lNoBorder = true, .oWnd = d, .lPixel = true}))
        b->lTransparent = true;

    // Re-evaluates every control's bWhen, so the enabled fields follow NPER and the chosen
    // account.
    auto reeval = [d] { d->AEvalWhen(); };

    // Period.
    core::TGroup::New(d, {.nTop = 20, .nLeft = 4, .nBottom = 75, .nRight = 270, .cLabel = "Periodo", .lPixel = true});
    // NPER 2 enables month and year, NPER 3 enables the two dates, and NPER 1 enables neither.
    core::TRadMenu::New(d, {.nRow = 29, .nCol = 10, .aItems = {"Fino ad oggi", "Movimenti di", "Movimenti dal"},
                            .bSetGet = bindOption(s.NPER), .nWidth = 125, .nItemHeight = 22, .lPixel = true,
                            .bChange = [reeval](core::TControl&) {
                                reeval();
                                return Value();
                            }});
    std::vector<std::string> months;
    for (int m = 1; m <= 12; ++m) months.push_back(alltrim(monthName(m)));
    // The month name is kept in a shared string that the combo binds and its change handler also
    // captures.
    auto month = std::make_shared<std::string>(months[size_t(s.AMESE - 1)]);
    controls::TComboBox::New({.nRow = 42, .nCol = 75, .bSetGet = registers::bindText(*month), .aItems = months,
                              .nWidth = 60, .nHeight = 100, .oWnd = d,
                              .bChange = [&s, months, month](controls::TComboBox&, const Value& shown) {
                                  // The name shown is matched against the month list. The third
                                  // name, for example, gives AMESE 3, and text that matches no
                                  // name leaves AMESE unchanged.
                                  const std::string t = shown.isText() ? shown.asText() : *month;
                                  for (size_t k = 0; k < months.size(); ++k)
                                      if (months[k] == t) s.AMESE = int(k) + 1;
                                  return Value();
                              },
                              .lPixel = true, .oFont = font, .bWhen = [&s](auto&) { return s.NPER == 2; }});
    TGet::New({.nRow = 42, .nCol = 140, .bSetGet = bindInt(s.AANNO), .oWnd = d, .nWidth = 25, .nHeight = 10,
               .cPicture = "@E 9999", .oFont = font, .lPixel = true, .bWhen = [&s](TGet&) { return s.NPER == 2; }});
    auto from = core::TDatePick::New(d, {.nRow = 55, .nCol = 75, .bSetGet = bindDay(s.AINIZ), .nWidth = 60,
                                         .nHeight = 11, .lPixel = true});
    core::TSay::New(d, {.nRow = 57, .nCol = 139, .cText = "al", .nWidth = 8, .nHeight = 8, .lPixel = true});
    auto to = core::TDatePick::New(d, {.nRow = 55, .nCol = 150, .bSetGet = bindDay(s.AFINE), .nWidth = 60,
                                       .nHeight = 11, .lPixel = true});
    // Both date pickers share one condition, so they are enabled and disabled together.
    from->bWhen = to->bWhen = [&s](core::TWindow&) { return s.NPER == 3; };

    // Account.
    core::TGroup::New(d, {.nTop = 78, .nLeft = 4, .nBottom = 105, .nRight = 270, .cLabel = "Seleziona Conto",
                          .lPixel = true});
    std::shared_ptr<TGet> accDes;
    std::shared_ptr<TGet> cfGet, cfName;
    TGet::New({.nRow = 89, .nCol = 10, .bSetGet = registers::bindText(s.ACODCON), .oWnd = d,
                              .nWidth = 35, .nHeight = 10, .cPicture = "@K!",
                              .bValid = [&](TGet& g) {
                                  const bool ok = accounts::ui::acceptAccountField(&g, accDes.get());
                                  // An accepted account that is neither a customers nor a
                                  // suppliers account clears the customer or supplier code, its
                                  // text and its description. The refreshes then show the blanks.
                                  if (ok && !isCustomersAccount(company::current(), s.ACODCON) && !isSuppliersAccount(company::current(), s.ACODCON)) {
                                      s.ACODCF = 0;
                                      cfText = std::string(6, ' ');
                                      s.ADESCF = std::string(50, ' ');
                                      if (cfGet) cfGet->Refresh();
                                      if (cfName) cfName->Refresh();
                                  }
                                  // Runs on every validation, accepted or not, so the customer
                                  // field is enabled only for customers or suppliers accounts.
                                  reeval();
                                  return ok;
                              },
                              .oFont = font, .lPixel = true});
    accDes = TGet::New({.nRow = 89, .nCol = 50, .bSetGet = registers::bindText(s.ADESCON), .oWnd = d,
                        .nWidth = 210, .nHeight = 10, .oFont = font, .lPixel = true, .lReadOnly = true});

    // Customer or supplier of the control accounts (as in the entry dialog: always accepted).
    core::TGroup::New(d, {.nTop = 108, .nLeft = 4, .nBottom = 135, .nRight = 270,
                          .cLabel = "Seleziona Cliente/Fornitore", .lPixel = true});
    cfGet = TGet::New({.nRow = 119, .nCol = 10, .bSetGet = registers::bindText(cfText), .oWnd = d, .nWidth = 35,
                       .nHeight = 10, .cPicture = "@K!",
                       .bValid = [&](TGet& g) {
                           const bool customers = isCustomersAccount(company::current(), s.ACODCON);
                           // A blank field skips the lookup. Otherwise the search runs for
                           // customers on a customers account and for suppliers on any other
                           // account, and its answer is ignored, so the field always validates.
                           if (!alltrim(g.cText()).empty())
                               (void)company::ui::chooseParty(customers ? company::Party::Customer
                                                                        : company::Party::Supplier,
                                                              &g, cfName.get());
                           s.ACODCF = codeOf(g.cText());
                           // When no code can be read, the description is cleared to blanks.
                           if (s.ACODCF == 0) s.ADESCF = std::string(50, ' ');
                           if (cfName) cfName->Refresh();
                           return true;
                       },
                       .oFont = font, .lPixel = true,
                       .bWhen = [&s](TGet&) { return isCustomersAccount(company::current(), s.ACODCON) || isSuppliersAccount(company::current(), s.ACODCON); }});
    cfName = TGet::New({.nRow = 119, .nCol = 50, .bSetGet = registers::bindText(s.ADESCF), .oWnd = d, .nWidth = 210,
                        .nHeight = 10, .oFont = font, .lPixel = true, .lReadOnly = true});

    bool confirmed = false;
    // acceptLedgerSelection is given to the row as the check for CONFERMA. confirmed is the flag
    // read once the dialog has closed.
    core::ConfirmRow(d, {.nRow = 143, .nCol = 75, .nWidth = 50, .nHeight = 14, .nGap = 25, .lPixel = true}, confirmed,
                     "&CONFERMA", "&ESCI", [&s] { return ledger::ui::acceptLedgerSelection(s); });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    // Evaluates the conditions once at start, so that with NPER 1 both the month fields and the
    // dates start disabled.
    act.bInit = [d](core::TWindow&) {
        d->AEvalWhen();
        return Value();
    };
    dlg->ActivateDialog(act);
    // The ledger window opens only after the dialog has closed, and only when confirmed. Its
    // result is ignored and the function always returns true.
    if (confirmed) (void)openLedgerWindow(s);
    return true;
}

}  // namespace ctb::ledger::ui
