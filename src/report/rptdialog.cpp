// The progress dialog of a running report.
#include "report/rptdialog.h"

#include "controls/image.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/window.h"

namespace ctb::report {

using namespace kit;

void TReportDialog::Run(TReport& report, const std::function<void()>& play) {
    core::TDialog::NewArgs a;
    a.cCaption = report.cName;
    // A modal frame with a caption and no system menu: no close box.
    a.nStyle = DWORD(DS_MODALFRAME) | DWORD(WS_POPUP) | DWORD(WS_CAPTION);
    a.nWidth = 330;
    a.nHeight = 130;
    oDlg = core::TDialog::New(a);
    auto* d = oDlg.get();
    // Positions inside a dialog built in memory count about two screen pixels.
    ctb::controls::TBitmap::New({.nRow = 7, .nCol = 7, .nWidth = 16, .nHeight = 16, .cResName = "KT_REPORT",
                                 .lNoBorder = true, .oWnd = d, .lPixel = true});
    auto big = core::TFont::New("Arial", 0, -18);
    core::TSay::New(d, {.nRow = 9, .nCol = 30, .cText = report.lScreen ? "Anteprima pagina" : "Stampa pagina",
                        .nWidth = 85, .nHeight = 13, .lPixel = true, .oFont = big});
    oPage = core::TSay::New(d, {.nRow = 9, .nCol = 118, .cText = std::to_string(std::max(report.nPage, 1)),
                                .nWidth = 35, .nHeight = 13, .lPixel = true, .oFont = big});
    TReport* rep = &report;
    oCancel = core::TButton::New(d, {.nRow = 31, .nCol = 55, .cCaption = report.lScreen ? "ANTEPRIMA" : "ANNULLA",
                                     .bAction = [rep](core::TControl&) {
                                         rep->lBreak = true;
                                         return Value();
                                     },
                                     .nWidth = 55, .nHeight = 14, .lPixel = true});
    // Shared with the posted start: it may find the dialog already gone.
    struct State {
        bool started = false, done = false;
    };
    auto st = std::make_shared<State>();
    auto dlg = oDlg;
    auto start = [st, dlg, play] {
        if (st->started) return;
        st->started = true;
        play();
        st->done = true;
        dlg->End(1);
    };
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&](core::TWindow&) {
        if (report.lNoCancel && oCancel->hWnd) EnableWindow(oCancel->hWnd, false);
        // The report runs once the dialog is up, inside its loop.
        PostCallback(start);
        return Value();
    };
    act.bValid = [st, rep](core::TWindow&) { return st->done || rep->lBreak; };
    oDlg->ActivateDialog(act);
    // Closed before the report started: it still runs, and stops at once
    // (the last page is closed).
    if (!st->started) {
        st->started = true;
        play();
    }
    big->End();
}

void TReportDialog::Page(TReport& report) {
    if (oPage && oPage->hWnd) {
        SetWindowText(oPage->hWnd, std::to_string(report.nPage));
        UpdateWindow(oPage->hWnd);
    }
}

void TReportDialog::Row(TReport&) {
    // Pending messages (the button) every 50 ms, not at every row.
    auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < std::chrono::milliseconds(50)) return;
    lastPump_ = now;
    ProcessPendingMessages();
}

void UseReportDialog(bool on) {
    if (on) SetReportProgress([](TReport&) { return std::make_shared<TReportDialog>(); });
    else SetReportProgress({});
}

}  // namespace ctb::report
