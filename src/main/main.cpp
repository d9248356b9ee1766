// Program entry: installs the error handler and the message boxes, then runs
// the start-up of the program frame until it closes.
#include "app/ui/configdlg.h"
#include "app/ui/frame.h"
#include "app/ui/indici.h"
#include "company/ui/agenda.h"
#include "company/ui/comuni.h"
#include "core/errordlg.h"
#include "core/errorsys.h"
#include "journal/pnota.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "print/services.h"
#include "report/rptdialog.h"

int main() {
    // The data folder is checked by the start-up itself, which explains a
    // problem in a box.
    ctb::kit::InitApplication();
    ctb::kit::installPrompts();
    ctb::core::ERRORSYS();
    ctb::core::installErrorDialog();
    ctb::print::InstallPrinting();
    ctb::report::UseReportDialog();            // reports show their progress dialog
    ctb::journal::registerJournalRoutines();   // table maintenance, accounts and journal routines
    ctb::company::ui::registerComuniRoutines();   // municipalities register and the city lookup
    ctb::company::ui::registerAgendaRoutines();   // the appointments agenda and the due appointments at start
    ctb::app::registerConfigRoutines();           // "Configurazione", the year-change date
    ctb::app::installMaintenanceBox();
    return ctb::app::MAIN() ? 0 : 1;
}
