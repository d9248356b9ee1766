/*
 * Builds the journal list on the generic table window, together with the routines the list and the
 * menu call by name. The search dialog seeks an entry by entry number or by protocol. The
 * integrity check prints its error lines as paged text. The deferred-VAT list prints as a column
 * report. The check and the deferred-VAT list each run under a progress meter that the engine's
 * percent callback drives. Each then branches three ways: the engine failed, there is nothing to
 * report, or there are lines to print.
 */
#include "journal/ui/pnotabrw.h"

#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/meterbar.h"
#include "core/resources.h"
#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "print/printer.h"
#include "journal/journalcheck.h"
#include "journal/ui/pnotaget.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/xbrw.h"
#include "rt/prompt.h"
#include "rt/routines.h"

namespace ctb::journal::ui {

using namespace registers;

// Describes the PRINOTA window to openTableWindow: each column's caption, its field expression and
// its width. The prefix and the search suffix together spell PNOTA_SRC, the routine registered
// below.
bool journalWindow() {
    XbrwArgs a;
    a.cFile = "PRINOTA";
    a.aCols = {
        {"Data Reg.", "PNTDEL", 11, false, 1},
        {"Num. Reg.", "PNTNUM", 10, true, 2},
        {"Prot.Num.", "PROTNUM", 10, true, 9},
        {"Causale", "CAU_DES(#CODCAU)", 25, false, 3},
        {"Importo", "TRANSFORM(#IMPORTO,PC_IMP)", 11, true, 5},
        {"Cli/For", "TRANSFORM(#CLIFOR,PZ_COD)", 7, true, 4},
        {"Note", "PNOTA_INF(#)", 40, false, 6},
    };
    a.cPrefix = "PNOTA";
    a.cTitle = "Prima Nota";
    a.lFeminine = true;
    a.cSearch = "_SRC";
    a.aRptCols = {1, 2, 3, 4, 5, 6};
    // The action is left empty: the window calls PNOTA_BUT1 by name.
    a.aExtraBtns = {{"Verifica", "ELEPN_BAR", "ELEPN_MEN", kCheckTitle, {}}};
    (void)openTableWindow(a);
    return true;
}

bool searchJournal(const registers::XbrwPtr& p) {
    if (!p) return true;
    // The field edits this 30-space buffer in place, and seekJournal receives it with its padding.
    std::string text(30, ' ');
    bool byEntry = false, byProtocol = true;
    core::TDialog::NewArgs n;
    n.nTop = 10;
    n.nLeft = 20;
    n.nBottom = 20;
    n.nRight = 60;
    n.cCaption = "Ricerca x Protocollo / Registrazione";
    n.oFont = core::TFont::New("Arial", 0, 16);
    auto d = core::TDialog::New(n);
    core::TDialog* dlg = d.get();
    if (auto b = controls::TBitmap::New({.nRow = 1, .nCol = 1, .nWidth = 24, .nHeight = 24, .cResName = "PNOTA_GET",
                                     .lNoBorder = true, .oWnd = dlg}))
        b->lTransparent = true;
    controls::TGet::New({.nRow = 0.6, .nCol = 7, .bSetGet = bindText(text), .oWnd = dlg, .nWidth = 120,
                         .nHeight = 12, .cPicture = "@!"});
    // Checking one box clears the other.
    std::shared_ptr<core::TCheckBox> boxes[2];
    bool* flags[2] = {&byEntry, &byProtocol};
    const char* captions[2] = {"REGISTRAZIONE", "PROTOCOLLO"};
    for (int i = 0; i < 2; ++i) {
        boxes[i] = core::TCheckBox::New(dlg, {.nRow = 1.8, .nCol = 7.0 + 15 * i, .cCaption = captions[i],
                                              .bSetGet = bindBool(*flags[i]), .nWidth = 70, .nHeight = 10,
                                              .bChange = [&, i](core::TControl&) {
                                                  // Only a box that has just been checked clears the
                                                  // other one. Unchecking a box can leave both
                                                  // unchecked, and then the search below is skipped.
                                                  if (*flags[i]) {
                                                      *flags[1 - i] = false;
                                                      boxes[1 - i]->SetCheck(false);
                                                  }
                                                  return Value();
                                              }});
    }
    bool accepted = false;
    core::ConfirmRow(dlg, {.nRow = 3.2, .nCol = 9, .nWidth = 48, .nHeight = 16, .nGap = 42}, accepted);
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    d->ActivateDialog(act);
    // A confirmed dialog seeks by protocol unless REGISTRAZIONE is checked. With both boxes clear,
    // nothing is sought.
    if (accepted && (byEntry || byProtocol)) {
        dbf::Area a = p->area();
        (void)seekJournal(a, text, !byEntry);
    }
    // The grid is refreshed on every path, cancel included.
    if (auto* g = p->grid()) g->Refresh();
    return true;
}

bool printErrorList(const std::vector<std::string>& lines, const std::string& heading) {
    auto prn = print::PRINTBEGIN("Elenco Errori", false, true);
    // A printer object without a device context is ended before the function reports failure.
    if (!prn || !prn->hDC) {
        if (prn) prn->End();
        return false;
    }
    // Scales the page into a grid of text cells. For example, with nVertRes 6000 and 60 rows, each
    // row is 100 device units tall.
    const double ru = prn->nVertRes() / double(kErrorListRows), cu = prn->nHorzRes() / double(kErrorListColumns);
    auto font = prn->Font("Lucida Console", 10);
    // Each page that errorListPages returns becomes one PAGEBEGIN/PAGEEND pair. Each line is
    // placed at its own row, in column 1.
    for (const ErrorListPage& page : errorListPages(lines, heading, Date::today())) {
        print::PAGEBEGIN();
        for (const ErrorListLine& l : page) prn->Say(l.row * ru, 1 * cu, l.text, font);
        print::PAGEEND();
    }
    print::PRINTEND();
    return true;
}

bool runJournalCheck() {
    core::MeterBar meter = core::METERBAR("Prima Nota", kCheckTitle);
    // The meter is ended after the engine returns, whether the check failed or not.
    Result<std::vector<std::string>> lines = checkJournal(company::current(), [&meter](int pct) { meter.Set(pct); });
    meter.End();
    // A failed check is only reported. The routine still returns true.
    if (!lines) {
        msgAlert("Verifica non eseguita: " + lines.message(), kCheckTitle);
        return true;
    }
    if (lines->empty()) {
        msgInfo(kCheckNoErrors, kCheckTitle);
        return true;
    }
    msgAlert(kCheckErrors, kCheckTitle);
    (void)printErrorList(*lines, kCheckListHeading);
    return true;
}

bool deferredVatList() {
    core::MeterBar meter = core::METERBAR(kDeferredTitle, kDeferredTitle);
    // A failed engine call and an empty result both return false, after their message.
    Result<std::vector<DeferredVatLine>> lines = deferredVatEntries(company::current(), [&meter](int pct) { meter.Set(pct); });
    meter.End();
    if (!lines) {
        msgAlert(lines.message(), kDeferredTitle);
        return false;
    }
    if (lines->empty()) {
        msgInfo(kDeferredNone, kDeferredTitle);
        return false;
    }
    ListReport r;
    r.name = "Stampa Prima Nota";
    listTitles(kDeferredTitle, r.title1, r.title2);
    r.headerLeft = reportDate();
    r.columns = {{"Data Reg.", 10}, {"Num.Reg.", 10, true}, {"Causale", 25},
                 {"Importo", 14, true}, {"Cli/For", 7, true}, {"Note", 45}};
    // The report pulls one row per call through nextLine, which returns false past the last entry.
    // The lambda refers to these locals, so the buffering and the printing must finish before the
    // function returns.
    size_t next = 0;
    r.nextLine = [&lines, &next](std::vector<std::string>& out) {
        if (next >= lines->size()) return false;
        out = deferredVatCells((*lines)[next++]);
        return true;
    };
    bufferLines(r);
    (void)printList(r, true);
    return true;
}

void registerJournalListRoutines() {
    registerEntryDialogRoutines();   // the list's Nuovo / Modifica / Cancella / Mostra
    // Each routine wraps its function's bool in a Value. The argument span is ignored except by
    // PNOTA_SRC.
    registerRoutine("PNOTA_BRW", [](std::span<const Value>) { return Value(journalWindow()); });
    registerRoutine("PNOTA_BUT1", [](std::span<const Value>) { return Value(runJournalCheck()); });
    registerRoutine("PNOTA_SRC", [](std::span<const Value> a) {
        // With no argument, or one that names no list, searchJournal receives null and returns
        // true without opening the dialog.
        return Value(searchJournal(a.empty() ? nullptr : registers::xbrwOf(a[0])));
    });
    registerRoutine("ELE_IVASOSP", [](std::span<const Value>) { return Value(deferredVatList()); });
}

}  // namespace ctb::journal::ui
