/*
 * Builds the open-items windows for customers or suppliers: a selection dialog whose confirmed
 * values open either a statement grid for one party or a summary grid of every party. Each window
 * object is held by a shared_ptr that its grid's onClose callback captures. The other grid
 * callbacks, column texts and footers capture only a weak_ptr and do nothing once the window is
 * gone. The grids read their rows through shown(), so toggling the view, rebuilding or refreshing
 * only replaces the data and calls setRows with the new count. A statement opened from a summary
 * row passes an onClose that recomputes that row in the summary.
 */
#include "ledger/ui/partite.h"

#include "company/context.h"
#include "company/ui/clienti.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/menu.h"
#include "core/told.h"
#include "ledger/mastrino.h"
#include "ledger/ui/incassi.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/register.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::ledger::ui {

using controls::TGet;

namespace {

// The slot is a weak_ptr, so remembering the last statement for lastStatementWindow never keeps a
// closed window alive.
std::weak_ptr<StatementWindow>& lastStatement() {
    static std::weak_ptr<StatementWindow> w;
    return w;
}
std::weak_ptr<SummaryWindow>& lastSummary() {
    static std::weak_ptr<SummaryWindow> w;
    return w;
}

constexpr kit::COLORREF kGreen = 0x008000, kSilver = 0xC0C0C0, kWhite = 0xFFFFFF;

// The open items of the statement; a journal that cannot be read is said in
// an error box and gives a statement without rows.
OpenItems openItemsOrSay(int kind, int code, const std::string& name, Date date) {
    Result<OpenItems> r = buildOpenItems(company::current(), kind, code, name, date);
    if (r) return std::move(*r);
    (void)core::showFailure(r, programSettings().title);
    // The failure box is shown first, then an empty statement with the same kind, code, name and
    // date comes back, so callers have no error path and the grid simply shows no rows.
    return noItems(kind, code, name, date);
}

// Each column reaches its row through row(i), which locks the weak window and copies the row.
// Text, colours and footers therefore give empty strings once the window is gone or when i is past
// the rows shown.
std::vector<GridCol> statementColumns(std::weak_ptr<StatementWindow> w) {
    auto row = [w](size_t i) -> std::optional<OpenItemRow> {
        auto p = w.lock();
        if (!p) return std::nullopt;
        const OpenItemRow* r = p->row(i);
        return r ? std::optional<OpenItemRow>(*r) : std::nullopt;
    };
    auto colors = [row](size_t i, bool selected) {
        auto r = row(i);
        grid::Colors c;
        // Rows of kind 1 get text colour 0 and every other row gets kGreen, including a missing
        // row. The background turns kSilver only for the selected row.
        c.text = r && r->kind == 1 ? 0 : kGreen;
        c.back = selected ? kSilver : kWhite;
        return c;
    };
    std::vector<GridCol> cols;
    cols.push_back({.header = "Data Reg.   Data Doc.   Num. Doc.   Causale", .share = 0.68, .align = 0,
                    .text = [row](size_t i) { auto r = row(i); return r ? openItemText(*r) : std::string(); },
                    .footer = [] { return std::string("SALDO PARTITE APERTE:"); }, .colors = colors});
    cols.push_back({.header = "IMPORTO", .share = 0.13, .align = 1,
                    .text = [row](size_t i) { auto r = row(i); return r ? amountZ(r->amount) : std::string(); },
                    .colors = colors});
    cols.push_back({.header = "SALDO Prog.", .share = 0.135, .align = 1,
                    .text = [row](size_t i) {
                        auto r = row(i);
                        // Rows with a zero amount get no running balance. These are the same rows
                        // on which popup offers no menu.
                        if (!r || r->amount.isZero()) return std::string();
                        return amountC(r->balance);
                    },
                    .footer = [w] { auto p = w.lock(); return p ? amountC(p->items.balance) : std::string(); },
                    .colors = colors});
    return cols;
}

std::vector<GridCol> summaryColumns(std::weak_ptr<SummaryWindow> w, int kind) {
    auto row = [w](size_t i) -> std::optional<SummaryRow> {
        auto p = w.lock();
        // The index is bounds-checked here, so a cursor past the end after a toggle paints blank
        // cells instead of reading outside the vector.
        if (!p || i >= p->shown().size()) return std::nullopt;
        return p->shown()[i];
    };
    // total(which) makes a footer: 1 gives the documents total, 2 the payments total and any other
    // value the balance. All three come from the Summary itself, not from the rows shown.
    auto total = [w](int which) {
        return [w, which]() -> std::string {
            auto p = w.lock();
            if (!p) return {};
            const Summary& s = p->summary;
            return amountC(which == 1 ? s.documents : which == 2 ? s.payments : s.balance);
        };
    };
    const SummaryTitles t = summaryTitles(kind);
    std::vector<GridCol> cols;
    cols.push_back({.header = "CODICE", .share = 0.08, .align = 1,
                    .text = [row](size_t i) {
                        auto r = row(i);
                        // The code uses the same picture and trim as printSummary, so the screen
                        // and the print agree.
                        return r ? alltrim(transform(Value(r->code), "@ZE 999999")) : std::string();
                    }});
    cols.push_back({.header = "NOMINATIVO", .share = 0.40, .align = 0,
                    .text = [row](size_t i) { auto r = row(i); return r ? r->name : std::string(); }});
    cols.push_back({.header = t.documents, .share = 0.13, .align = 1,
                    .text = [row](size_t i) { auto r = row(i); return r ? amountC(r->documents) : std::string(); },
                    .footer = total(1)});
    cols.push_back({.header = t.payments, .share = 0.13, .align = 1,
                    .text = [row](size_t i) { auto r = row(i); return r ? amountC(r->payments) : std::string(); },
                    .footer = total(2)});
    cols.push_back({.header = t.balance, .share = 0.13, .align = 1,
                    .text = [row](size_t i) { auto r = row(i); return r ? amountC(r->balance) : std::string(); },
                    .footer = total(3)});
    return cols;
}

// The menu acts on the grid's current row, not on the row and column clicked; nRow and nCol only
// place the menu. Each item locks the weak window when chosen, so a menu outliving its window does
// nothing.
void popup(const std::shared_ptr<StatementWindow>& p, int nRow, int nCol) {
    const OpenItemRow* r = p->row(p->view->current());
    if (!r || r->amount.isZero()) return;   // nothing on separators
    std::weak_ptr<StatementWindow> w = p;
    auto menu = core::TMenu::New(true, nullptr, true);
    menu->AddItem("&Visualizza Prima Nota", [w](core::TMenuItem&) {
        if (auto pp = w.lock()) (void)openStatementEntry(*pp, 4);
        return Value();
    });
    // Deletion is offered only on kind 2 rows. openStatementEntry would also turn a mode 3 request
    // on a kind 1 row into mode 4.
    if (r->kind == 2) {
        menu->AddSeparator();
        menu->AddItem("&Cancella Prima Nota", [w](core::TMenuItem&) {
            if (auto pp = w.lock()) (void)openStatementEntry(*pp, 3);
            return Value();
        });
    }
    menu->Activate(nRow, nCol, p->view->grid.get());
}

}  // namespace

// An index past the rows shown gives nullptr, for example when the statement is empty. Every
// caller checks for it.
const OpenItemRow* StatementWindow::row(size_t i) const {
    const auto& rows = shown();
    return i < rows.size() ? &rows[i] : nullptr;
}

// Both give nullptr once the last window of that kind has been destroyed.
std::shared_ptr<StatementWindow> lastStatementWindow() { return lastStatement().lock(); }
std::shared_ptr<SummaryWindow> lastSummaryWindow() { return lastSummary().lock(); }

// ---- the statement ----------------------------------------------------------------------

std::shared_ptr<StatementWindow> openStatementWindow(const OpenItemsSelection& s, std::function<void()> onClose) {
    auto sw = std::make_shared<StatementWindow>();
    sw->items = openItemsOrSay(s.ACLFR, s.ACODCF, s.ADESCF, s.ASITDEL);
    // The open-only flag comes from the dialog's APAPE and overrides whatever the freshly built
    // items carry.
    sw->items.view = s.APAPE;
    std::weak_ptr<StatementWindow> w = sw;
    // Only the fourth button depends on the kind: customers get "Incasso" and suppliers
    // "Pagamento", and both labels run collectionDialog.
    const bool customers = sw->items.kind == 1;
    GridWindowArgs a;
    a.title = sw->items.title;
    a.icon = "PAPE_ICO";
    a.frozen = 3;
    a.buttons = {
        {"Prima Nota", "Visualizza Prima Nota", "PNOTA_BAR", [w] { if (auto p = w.lock()) (void)openStatementEntry(*p, 4); }},
        {"Anteprima", "Anteprima Stampa Partite Aperte", "XBVIS_BAR",
         [w] { if (auto p = w.lock()) (void)printStatement(*p, true); }, true},
        {"Stampa", "Stampa Partite Aperte", "XBSTA_BAR", [w] { if (auto p = w.lock()) (void)printStatement(*p, false); },
         true},
        {customers ? "Incasso" : "Pagamento", customers ? "Incasso Partite Aperte" : "Pagamento Partite Aperte",
         "XBINS_BAR", [w] { if (auto p = w.lock()) (void)collectionDialog(*p); }},
    };
    // Space switches between open items and all rows, and Return opens the current entry in show
    // mode (4). Any other key returns false and is left to the grid.
    a.onKey = [w](int key) {
        auto p = w.lock();
        if (!p) return false;
        if (key == kit::VK_SPACE) {
            toggleStatementView(*p);
            return true;
        }
        if (key == kit::VK_RETURN) {
            (void)openStatementEntry(*p, 4);
            return true;
        }
        return false;
    };
    a.onDblClick = [w] { if (auto p = w.lock()) (void)openStatementEntry(*p, 4); };
    a.onRClick = [w](int row, int col) { if (auto p = w.lock()) popup(p, row, col); };
    // Capturing sw by value is what keeps the StatementWindow alive while its grid is open. The
    // caller's onClose runs only if one was given.
    a.onClose = [sw, onClose] {
        if (onClose) onClose();
    };
    // The grid gets only the row count; the columns fetch rows lazily, so later changes need just
    // setRows.
    sw->view = openGridWindow(a, sw->shown().size(), statementColumns(w));
    lastStatement() = sw;
    return sw;
}

// Flipping the flag makes shown() return the other vector. The grid learns the new count, and its
// text callbacks read the other rows on the next paint.
void toggleStatementView(StatementWindow& w) {
    w.items.view = !w.items.view;
    if (w.view) w.view->setRows(w.shown().size());
}

void rebuildStatement(StatementWindow& w) {
    const bool view = w.items.view;
    // A fresh OpenItems is built from the journal, so the view flag saved beforehand is copied
    // back; otherwise a rebuild could switch between open-only and all rows.
    OpenItems items = openItemsOrSay(w.items.kind, w.items.code, w.items.name, w.items.date);
    items.view = view;
    showStatement(w, std::move(items));
}

void showStatement(StatementWindow& w, OpenItems items) {
    // The items replace the old ones wholesale, view flag included, so the caller's items decide
    // which rows are shown.
    w.items = std::move(items);
    if (w.view) w.view->setRows(w.shown().size());
}

bool openStatementEntry(StatementWindow& w, int mode) {
    if (!w.view) return false;
    const OpenItemRow* r = w.row(w.view->current());
    // No grid, no current row or entry number 0 all give false, and nothing is opened.
    if (!r || r->entry == 0) return false;
    if (r->kind == 1) mode = 4;   // documents are only shown from here
    // The caption is modeWord(mode) followed by " Prima Nota". The statement is rebuilt only when
    // openJournalEntry returns true; on false the rows stay as they were.
    if (!openJournalEntry(r->entry, mode, registers::modeWord(mode) + " Prima Nota")) return false;
    rebuildStatement(w);
    return true;
}

bool printStatement(const StatementWindow& w, bool preview) {
    registers::ListReport r;
    r.name = "Partite Aperte";
    registers::listTitles(w.items.title, r.title1, r.title2);
    r.headerLeft = registers::reportDate();
    // The three widths match the grid's three columns, with the two amount columns right-aligned.
    r.columns = {{"Data Reg.   Data Doc.   Num. Doc.   Causale", 65}, {"IMPORTO", 13, true}, {"SALDO Prog.", 13, true}};
    std::vector<std::vector<std::string>> lines;   // the rows shown (items.view), then the balance
    for (StatementLine& l : statementCells(w.items))
        lines.push_back({std::move(l.text), std::move(l.amount), std::move(l.balance)});
    // The last line becomes the report's total and is popped, so the body holds only the statement
    // rows.
    r.total = std::move(lines.back());   // the balance, the report's total line
    lines.pop_back();
    return printLines(r, std::move(lines), preview);
}

// ---- the summary ------------------------------------------------------------------------

std::shared_ptr<SummaryWindow> openSummaryWindow(const OpenItemsSelection& s) {
    auto sw = std::make_shared<SummaryWindow>();
    Result<Summary> built = buildSummary(company::current(), s.ACLFR, s.ASITDEL);
    // A failed build is shown in a box and no window opens (nullptr). This differs from the
    // statement, which opens empty.
    if (!core::showFailure(built, programSettings().title)) return nullptr;
    sw->summary = std::move(*built);
    sw->summary.view = s.APAPE;
    std::weak_ptr<SummaryWindow> w = sw;
    const std::string title = sw->summary.title;
    GridWindowArgs a;
    a.title = title;
    a.icon = "PAPE_ICO";
    a.rowDividers = true;
    a.buttons = {
        {"Scheda", "Scheda Partite Aperte", "ELEPN_BAR", [w] { if (auto p = w.lock()) (void)openSummaryStatement(p); }},
        {"Anteprima", "Anteprima Stampa " + title, "XBVIS_BAR",
         [w] { if (auto p = w.lock()) (void)printSummary(*p, true); }, true},
        {"Stampa", "Stampa " + title, "XBSTA_BAR", [w] { if (auto p = w.lock()) (void)printSummary(*p, false); }, true},
    };
    // Only Space is handled. It returns true even when the window is gone, so the grid never acts
    // on Space itself.
    a.onKey = [w](int key) {
        if (key != kit::VK_SPACE) return false;
        if (auto p = w.lock()) toggleSummaryView(*p);
        return true;
    };
    a.onDblClick = [w] { if (auto p = w.lock()) (void)openSummaryStatement(p); };
    a.onClose = [sw] {};   // the window keeps its summary alive
    sw->view = openGridWindow(a, sw->shown().size(), summaryColumns(w, sw->summary.kind));
    lastSummary() = sw;
    return sw;
}

void toggleSummaryView(SummaryWindow& w) {
    w.summary.view = !w.summary.view;
    if (w.view) w.view->setRows(w.shown().size());
}

std::shared_ptr<StatementWindow> openSummaryStatement(const std::shared_ptr<SummaryWindow>& w) {
    // Gives nullptr without a grid, with the cursor past the rows shown, or on a row whose code is
    // 0 or below.
    if (!w || !w->view) return nullptr;
    const size_t at = w->view->current();
    if (at >= w->shown().size()) return nullptr;
    // The row is copied before the statement opens, since its closing callback can change the
    // summary's vectors.
    const SummaryRow row = w->shown()[at];
    if (row.code <= 0) return nullptr;
    // The selection is built as if the dialog had asked for a statement (ASELE 1) of this party,
    // at the summary's date and with its open-only view.
    OpenItemsSelection s;
    s.ASITDEL = w->summary.date;
    s.ACLFR = w->summary.kind;
    s.ASELE = 1;
    s.APAPE = w->summary.view;
    s.ACODCF = row.code;
    s.ADESCF = row.name;
    std::weak_ptr<SummaryWindow> weak = w;
    const int code = row.code;
    // The callback holds the summary weakly and the code by value. If the summary is gone by the
    // time the statement closes, nothing is recomputed.
    return openStatementWindow(s, [weak, code] {
        if (auto p = weak.lock()) updateSummaryRow(*p, code);
    });
}

void updateSummaryRow(SummaryWindow& w, int code) {
    // Not read again: the row keeps what it showed, and the user is told.
    (void)core::showFailure(refreshSummaryRow(company::current(), w.summary, code), programSettings().title);
    // The row count is reset only while the summary grid exists and is not closed; the recomputed
    // data stays in w.summary either way.
    if (w.view && !w.view->closed()) w.view->setRows(w.shown().size());
}

bool printSummary(const SummaryWindow& w, bool preview) {
    const SummaryTitles t = summaryTitles(w.summary.kind);
    registers::ListReport r;
    r.name = "Riepilogo Partite Aperte";
    registers::listTitles(w.summary.title, r.title1, r.title2);
    r.headerLeft = registers::reportDate();
    r.columns = {{"CODICE", 6, true}, {"NOMINATIVO", 45}, {t.documents, 13, true}, {t.payments, 13, true},
                 {t.balance, 13, true}};
    std::vector<std::vector<std::string>> lines;
    // Rows come from shown(), formatted like the grid's cells, so the print follows the current
    // view.
    for (const SummaryRow& row : w.shown())
        lines.push_back({alltrim(transform(Value(row.code), "@ZE 999999")), row.name, amountC(row.documents),
                         amountC(row.payments), amountC(row.balance)});
    // The totals line has a blank code and name and is printed as an ordinary last line, unlike
    // printStatement, which sets r.total.
    lines.push_back({"", "", amountC(w.summary.documents), amountC(w.summary.payments), amountC(w.summary.balance)});
    return printLines(r, std::move(lines), preview);
}

// ---- the selection ----------------------------------------------------------------------

bool confirmOpenItems(const OpenItemsSelection& s) {
    // Only a statement needs a party, so a summary opens whatever the code field holds. The
    // windows' return values are discarded, so even a summary that fails to build gives true.
    if (s.ASELE == 1) {
        if (s.ACODCF == 0) {
            msgInfo(s.ACLFR == 2 ? "FORNITORE non selezionato !" : "CLIENTE non selezionato !");
            return false;
        }
        (void)openStatementWindow(s);
        return true;
    }
    (void)openSummaryWindow(s);
    return true;
}

// The controls bind to the locals s and code, and lookup captures them by reference; they are read
// again after ActivateDialog returns.
bool openItemsDialog() {
    OpenItemsSelection s;
    s.ASITDEL = Date::today();
    // The name and the code start as blank-padded strings, and lookup resets the name to the same
    // 50 blanks whenever it clears it.
    s.ADESCF = std::string(50, ' ');
    std::string code(7, ' ');

    core::TDialog::NewArgs n;
    n.nWidth = 600;
    n.nHeight = 330;
    n.cCaption = "Partite Aperte";
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    n.oIcon = core::TIcon::New("PAPE_ICO");
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    auto font = registers::fieldFont();
    if (auto b = controls::TBitmap::New({.nRow = 3, .nCol = 4, .nWidth = 14, .nHeight = 14, .cResName = "PAPE_GET",
                                         .lNoBorder = true, .oWnd = d, .lPixel = true}))
        b->lTransparent = true;

    core::TGroup::New(d, {.nTop = 20, .nLeft = 4, .nBottom = 84, .nRight = 292, .cLabel = "Periodo/Riepilogo",
                          .lPixel = true});
    core::TSay::New(d, {.nRow = 31, .nCol = 10, .cText = "SITUAZIONE AL", .nWidth = 75, .nHeight = 9, .lPixel = true});
    TGet::New({.nRow = 29, .nCol = 90, .bSetGet = registers::bindDate(s.ASITDEL), .oWnd = d, .nWidth = 60,
               .nHeight = 10, .oFont = font, .lPixel = true});
    std::shared_ptr<TGet> codeGet, nameGet;
    // PAPE_SELCF: the customer or supplier of the code typed.
    auto lookup = [&](TGet& g) {
        // An empty code clears the party and is accepted, so the field can stay empty when a
        // summary is asked for.
        if (alltrim(g.cText()).empty()) {
            s.ACODCF = 0;
            s.ADESCF = std::string(50, ' ');
            if (nameGet) nameGet->Refresh();
            return true;
        }
        // The choice is made from the supplier list when ACLFR is 2, otherwise from the customer
        // list, and chooseParty is handed the name field. A refused choice sets the code to 0,
        // blanks the name and fails the field's validation.
        const bool chosen = company::ui::chooseParty(s.ACLFR == 2 ? company::Party::Supplier : company::Party::Customer,
                                                     &g, nameGet.get());
        s.ACODCF = chosen ? codeOf(g.cText()) : 0;
        if (!chosen) s.ADESCF = std::string(50, ' ');
        if (nameGet) nameGet->Refresh();
        return chosen;
    };
    core::TRadMenu::New(d, {.nRow = 45, .nCol = 10, .aItems = {"Situazione Clienti", "Situazione Fornitori"},
                            .bSetGet = bindOption(s.ACLFR), .nWidth = 180, .nItemHeight = 22, .lPixel = true,
                            .bChange = [&](core::TControl&) {
                                // Switching between customers and suppliers looks up a code
                                // already typed again, now in the other list. codeGet is checked
                                // because this radio menu is created before the code field.
                                if (codeGet && codeOf(code) > 0) (void)lookup(*codeGet);
                                return Value();
                            }});
    core::TRadMenu::New(d, {.nRow = 45, .nCol = 192, .aItems = {"Estratto Conto", "Riepilogo Sintetico"},
                            .bSetGet = bindOption(s.ASELE), .nWidth = 180, .nItemHeight = 22, .lPixel = true});
    core::TCheckBox::New(d, {.nRow = 72, .nCol = 10, .cCaption = "Mostra solo le partite aperte",
                             .bSetGet = registers::bindBool(s.APAPE), .nWidth = 125, .nHeight = 9, .lPixel = true});

    core::TGroup::New(d, {.nTop = 88, .nLeft = 4, .nBottom = 122, .nRight = 292,
                          .cLabel = "Singolo Cliente/Fornitore", .lPixel = true});
    core::TSay::New(d, {.nRow = 99, .nCol = 10, .cText = "CODICE CLI/FOR", .nWidth = 75, .nHeight = 9,
                        .lPixel = true});
    codeGet = TGet::New({.nRow = 97, .nCol = 90, .bSetGet = registers::bindText(code), .oWnd = d, .nWidth = 35,
                         .nHeight = 10, .cPicture = "@K!", .bValid = lookup, .oFont = font, .lPixel = true});
    nameGet = TGet::New({.nRow = 109, .nCol = 10, .bSetGet = registers::bindText(s.ADESCF), .oWnd = d, .nWidth = 275,
                         .nHeight = 10, .oFont = font, .lPixel = true, .lReadOnly = true});

    bool confirmed = false;
    core::ConfirmRow(d, {.nRow = 130, .nCol = 85, .nWidth = 50, .nHeight = 14, .nGap = 30, .lPixel = true}, confirmed,
                     "&CONFERMA", "&ESCI", [&s] {
                         // This repeats confirmOpenItems' test so that CONFERMA leaves the dialog
                         // open while a statement has no party.
                         if (s.ASELE == 1 && s.ACODCF == 0) {
                             msgInfo(s.ACLFR == 2 ? "FORNITORE non selezionato !" : "CLIENTE non selezionato !");
                             return false;
                         }
                         return true;
                     });
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    dlg->ActivateDialog(act);
    // The windows open only after the dialog has closed and only when it was confirmed. The
    // function gives true either way.
    if (confirmed) (void)confirmOpenItems(s);
    return true;
}

}  // namespace ctb::ledger::ui
