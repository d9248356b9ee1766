/*
 * Connects the table-maintenance hooks to a modeless progress box and to message boxes, and
 * registers maintenance routines by name. MaintenanceBox holds the dialog and its three controls
 * in one function-local static reached through box(). show drops any earlier box before building a
 * new one, and hide ends the dialog and releases every control. Each update pumps pending
 * messages, so the box repaints while the caller keeps working without returning to the message
 * loop. The registered routines read company::current() when they are called, not when they are
 * registered.
 */
#include "app/ui/indici.h"

#include <filesystem>
#include <memory>

#include "app/ui/frame.h"
#include "tables/genarc.h"
#include "company/context.h"
#include "core/told.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/msgbox.h"
#include "kit/window.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"

namespace ctb::app {

namespace {

// The four handles are null while no box is shown; say and set check them, so calls before show or
// after hide only pump messages.
struct MaintenanceBox {
    std::shared_ptr<core::TDialog> dialog;
    std::shared_ptr<core::TSay> label;
    std::shared_ptr<core::TMeter> table;
    std::shared_ptr<core::TMeter> run;

    // Calling hide first keeps a second show from leaving an earlier dialog open on screen.
    void show() {
        hide();
        core::TDialog::NewArgs a;
        a.nBottom = 9.4;
        a.nRight = 55;
        a.cCaption = "Verifica Archivi";
        a.oFont = core::TFont::New("Arial", 0, 20);
        a.oIcon = core::TIcon::New("XINDX_ICO");
        dialog = core::TDialog::New(a);
        label = core::TSay::New(dialog.get(), {.nRow = 0.2, .nCol = 1.5, .nWidth = 200, .nHeight = 10});
        table = core::TMeter::New(dialog.get(), {.nRow = 1.5, .nCol = 1, .nWidth = 200, .nHeight = 15});
        run = core::TMeter::New(dialog.get(), {.nRow = 3.3, .nCol = 1, .nWidth = 200, .nHeight = 15});
        core::TDialog::DlgActivateArgs act;
        act.lCentered = true;
        act.lModal = false;
        // lModal is false, so this returns and the caller's work goes on while the box stays up.
        dialog->ActivateDialog(act);
        // Lets the new box paint before the long work starts.
        kit::ProcessPendingMessages();
    }
    void say(const std::string& text) {
        if (label) label->SetText(text);
        kit::ProcessPendingMessages();
    }
    // Rounds to the nearest whole step: 42.5 sets 43 and 42.4 sets 42.
    static void set(const std::shared_ptr<core::TMeter>& m, double v) {
        if (m) m->Set(static_cast<int>(v + 0.5));
        kit::ProcessPendingMessages();
    }
    void hide() {
        // End is called only while the window still exists; the handles are cleared in any case.
        if (dialog && dialog->hWnd) dialog->End(1);
        dialog.reset();
        label.reset();
        table.reset();
        run.reset();
        kit::ProcessPendingMessages();
    }
};

// One box is shared by every hook and is built on the first call.
MaintenanceBox& box() {
    static MaintenanceBox b;
    return b;
}

}  // namespace

// Only the copy's file name is shown. The company wording is added only for Company-group tables,
// and the note on the dropped last record only when d.partial is set.
std::string repairQuestion(const tables::TableDamage& d) {
    const std::string copy = std::filesystem::path(d.copyName).filename().string();
    const bool company = d.table->group == tables::Group::Company;
    std::string last = d.partial ? " (l'ultimo, incompleto, viene tolto)" : "";
    return cp1252("L'archivio " + d.table->file + (company ? " dell'azienda" : "") + " è danneggiato:\r" + d.problem +
                  "\r\rRipara: il numero di record viene riportato a " + std::to_string(d.whole) +
                  ", i record interi presenti nel file" + last + "; l'originale resta accanto come " + copy +
                  " e l'indice viene ricostruito.\r\rRiparare l'archivio?\r(No: nessun file viene modificato" +
                  (company ? " e l'azienda non viene aperta" : "") + ".)");
}

void installMaintenanceBox() {
    auto& ui = tables::maintenanceUi();
    ui.show = [] { box().show(); };
    ui.say = [](const std::string& t) { box().say(t); };
    ui.tableMeter = [](double v) { MaintenanceBox::set(box().table, v); };
    ui.runMeter = [](double v) { MaintenanceBox::set(box().run, v); };
    ui.hide = [] { box().hide(); };
    ui.closeAllWindows = [] {
        // Does nothing while the frame's main window is not set.
        if (auto& w = mainFrame().oMainWin) w->CloseAll();
    };
    // A repair changes a file: No preselected.
    ui.askRepair = [](const tables::TableDamage& d) {
        return kit::MsgNoYes(repairQuestion(d), programSettings().title);
    };
    // Setting the damaged log aside lets the company be entered: No preselected.
    ui.askSetAsideLog = [](const std::string& question) { return kit::MsgNoYes(question, programSettings().title); };
    // Turns a Status into the routine's Value through showFailure under the archives caption; two
    // routines share it.
    auto said = [](const Status& s) {
        return Value(core::showFailure(s, tables::kArchivesCaption));
    };
    // These routines ignore their arguments.
    registerRoutine("GEN_AZIDBF", [](std::span<const Value>) { return Value(openCompanyTables()); });
    registerRoutine("GEN_AZICDX", [said](std::span<const Value>) { return said(tables::rebuildCompanyIndexes(company::current().folder())); });
    registerRoutine("VER_PNOTA", [said](std::span<const Value>) { return said(tables::numberJournalRows(company::current().folder())); });
    registerRoutine("IND_DBF", [](std::span<const Value>) { return Value(checkArchives()); });
}

bool openCompanyTables() {
    return core::showTold(tables::prepareCompanyTables(company::current().folder()), programSettings().title);
}

bool checkArchives() {
    tables::ArchiveCheckOptions o;
    o.confirm = [](const std::string& question) { return msgYesNo(question, tables::kArchivesCaption); };
    return core::showTold(tables::verifyArchives(company::current().folder(), company::current().code(), o), tables::kArchivesCaption);
}

}  // namespace ctb::app
