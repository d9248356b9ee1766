// The progress dialog of a running report, driven through the harness.
#include "core/controls.h"
#include "core/dialog.h"
#include "kit/window.h"
#include "report/rptdialog.h"
#include "report_fixture.h"

using namespace ctb;
using namespace ctb::report;

// With 300 rows the job runs to at least three pages; the handler given to onDialog reads the
// caption and the cancel button's text and enabled state while the dialog is up, and the checks
// after Activate compare what it saw.
TEST_F(ReportTest, ProgressDialogRunsTheReportAndClosesItself) {
    rows(300);
    auto r = twoColumns({.cName = "Registro clienti"});
    auto dlg = std::make_shared<TReportDialog>();
    r->oRptWnd = dlg;
    std::string caption, button, pageShown;
    bool enabled = false;
    harness->onDialog([&](kit::HWND d) {
        caption = kit::GetWindowText(d);
        button = kit::GetWindowText(dlg->oCancel->hWnd);
        enabled = kit::IsWindowEnabled(dlg->oCancel->hWnd);
    });
    // The page label is read at the end of each page, so after the run it holds the last page's
    // number, which must equal the job's page count.
    r->Activate({.bEndPage = [&](TReport&) { pageShown = kit::GetWindowText(dlg->oPage->hWnd); }});
    EXPECT_EQ(caption, "Registro clienti");
    EXPECT_EQ(button, "ANNULLA");
    EXPECT_TRUE(enabled);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_GE(jobs()[0].pages.size(), 3u);
    EXPECT_EQ(pageShown, std::to_string(jobs()[0].pages.size())) << "the page being made";
    EXPECT_FALSE(r->lBreak);
    // Once Activate returns, the dialog's window is gone without the test closing it.
    EXPECT_FALSE(kit::IsWindow(dlg->oDlg->hWnd)) << "closed by itself";
}

TEST_F(ReportTest, ProgressDialogButtonCancelsTheRun) {
    rows(1000);
    auto r = twoColumns();
    auto dlg = std::make_shared<TReportDialog>();
    r->oRptWnd = dlg;
    harness->onDialog([](kit::HWND) {});
    // Cancel is clicked as page 2 starts and pumped so the click is handled inside this callback;
    // the run then stops with lBreak set, yet the job holds two pages, so the page under way is
    // still finished.
    r->Activate({.bStartPage = [&](TReport& rep) {
        if (rep.nPage == 2) {
            kt::click(dlg->oCancel->hWnd, 10, 10);
            kt::pump();
        }
    }});
    EXPECT_TRUE(r->lBreak);
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].pages.size(), 2u);
}

TEST_F(ReportTest, ProgressDialogOfAPreviewWithoutCancel) {
    rows(5);
    auto r = TReport::New({.lScreen = true, .cName = "Anteprima"});
    r->AddColumn(r->MakeColumn({.aData = {[&] { return key(); }}, .nSize = 4}));
    bind(*r);
    // With lNoCancel the button reads ANTEPRIMA and is disabled; bPreview stands in for the
    // viewer, runs once and must end the device itself.
    r->lNoCancel = true;
    auto dlg = std::make_shared<TReportDialog>();
    r->oRptWnd = dlg;
    std::string button;
    bool enabled = true;
    harness->onDialog([&](kit::HWND) {
        button = kit::GetWindowText(dlg->oCancel->hWnd);
        enabled = kit::IsWindowEnabled(dlg->oCancel->hWnd);
    });
    int previews = 0;
    r->bPreview = [&](TReport& rep) {
        ++previews;
        rep.oDevice->End();
    };
    r->Activate();
    EXPECT_EQ(button, "ANTEPRIMA");
    EXPECT_FALSE(enabled);
    EXPECT_EQ(previews, 1);
}
