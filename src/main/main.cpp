// Program entry: installs the error handler and the message boxes, then runs
// the start-up of the program frame until it closes.
#include "app/ui/configdlg.h"
#include "app/ui/frame.h"
#include "app/ui/indici.h"
#include "accounts/ui/routines.h"
#include "assets/ui/cespiti.h"
#include "books/ui/routines.h"
#include "closing/ui/routines.h"
#include "company/azisel.h"
#include "company/ui/agenda.h"
#include "company/ui/aziende.h"
#include "company/ui/comuni.h"
#include "core/errordlg.h"
#include "core/errorsys.h"
#include "core/meterbar.h"
#include "dbf/engine.h"
#include "dbf/locks.h"
#include "export/ui/ipsoa.h"
#include "journal/pnota.h"
#include "journal/ui/corrispe.h"
#include "journal/ui/pnotabrw.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "ledger/ui/routines.h"
#include "print/services.h"
#include "rt/paths.h"
#include "rt/prompt.h"
#include "report/rptdialog.h"
#include "reports/ui/routines.h"
#include "vat/ui/liqiva.h"

int main() {
    // The data folder is checked by the start-up itself, which explains a
    // problem in a box.
    ctb::kit::InitApplication();
    ctb::kit::installPrompts();
    // The lock waits' Retry/Cancel question, from the table engine up.
    ctb::dbf::locks::setBusyQuestion(
        [](const std::string& text, const std::string& caption) { return ctb::msgRetryCancel(text, caption); });
    ctb::core::ERRORSYS();
    ctb::core::installErrorDialog();
    ctb::print::InstallPrinting();
    ctb::report::UseReportDialog();            // reports show their progress dialog
    ctb::core::installMeterBar();              // so do the ledger's scans of the journal
    ctb::journal::registerJournalRoutines();   // table maintenance, accounts and journal routines
    ctb::company::ui::registerComuniRoutines();   // municipalities register and the city lookup
    ctb::company::ui::registerAgendaRoutines();   // the appointments agenda and the due appointments at start
    ctb::app::registerConfigRoutines();           // "Configurazione", the year-change date
    ctb::app::installMaintenanceBox();
    ctb::company::ui::registerAziendeRoutines();   // companies register, selection and the current company
    ctb::accounts::ui::registerRegisterRoutines();   // customers, suppliers, chart, posting reasons, VAT codes and registers
    ctb::journal::ui::registerJournalListRoutines();   // the journal list, its "Verifica" and the deferred-VAT list
    ctb::journal::ui::registerReceiptsRoutines();      // the monthly retail receipts
    ctb::assets::ui::registerAssetRoutines();        // fixed-asset register and its fiscal register
    ctb::ipsoa::ui::registerExportRoutines();        // the export for the accountant's package
    ctb::vat::ui::registerVatRoutines();   // "Liquidazione IVA"
    ctb::ledger::ui::registerLedgerRoutines();     // account ledger, open items, collections and payments
    ctb::books::ui::registerBooksRoutines();       // journal listing, VAT registers, journal book, costs and revenues
    ctb::reports::ui::registerReportRoutines();    // balance sheet, income-tax summaries, annual lists, certificates
    ctb::closing::ui::registerClosingRoutines();   // year-end closing and the archived years
    // A change of company shows in the frame: status bar, menus and bar,
    // the company's background picture; the frame's windows close first.
    auto& company = ctb::company::companyUi();
    company.closeAllWindows = [] {
        if (auto& w = ctb::app::mainFrame().oMainWin) w->CloseAll();
    };
    company.showCompany = [](const std::string& caption, const std::string& folder) {
        ctb::app::setFolderCaption(folder);
        ctb::app::setCompanyCaption(caption);   // the menu rebuilt, the bar's buttons looked at again
        auto& w = ctb::app::mainFrame().oMainWin;
        if (w && w->oWndClient && w->oWndClient->hWnd) w->oWndClient->PaintBackground();
    };
    // The windows name their tables without a folder: they are the company's.
    company.useFolder = [](const std::filesystem::path& folder) { ctb::setDataFolder(folder); };
    company.background = [](const std::string& file) {
        auto& f = ctb::app::mainFrame();
        if (ctb::kit::HBITMAP b = ctb::kit::LoadBitmapFile(file)) {
            if (f.oMainBmp) ctb::kit::DeleteObject(ctb::kit::HGDIOBJ(f.oMainBmp));
            f.oMainBmp = b;
        }
    };
    const bool ran = ctb::app::runProgram();
    // The frame closed ("Fine Lavoro ?"): the tables still open are written
    // and closed before anything of the process goes.
    ctb::dbf::closeAll();
    return ran ? 0 : 1;
}
