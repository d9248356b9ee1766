#include "app/ui/indici.h"

#include <memory>

#include "app/ui/frame.h"
#include "company/genarc.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/window.h"

namespace ctb::app {

namespace {

struct MaintenanceBox {
    std::shared_ptr<core::TDialog> dialog;
    std::shared_ptr<core::TSay> label;
    std::shared_ptr<core::TMeter> table;
    std::shared_ptr<core::TMeter> run;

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
        dialog->ActivateDialog(act);
        kit::ProcessPendingMessages();
    }
    void say(const std::string& text) {
        if (label) label->SetText(text);
        kit::ProcessPendingMessages();
    }
    static void set(const std::shared_ptr<core::TMeter>& m, double v) {
        if (m) m->Set(static_cast<int>(v + 0.5));
        kit::ProcessPendingMessages();
    }
    void hide() {
        if (dialog && dialog->hWnd) dialog->End(1);
        dialog.reset();
        label.reset();
        table.reset();
        run.reset();
        kit::ProcessPendingMessages();
    }
};

MaintenanceBox& box() {
    static MaintenanceBox b;
    return b;
}

}  // namespace

void installMaintenanceBox() {
    auto& ui = company::maintenanceUi();
    ui.show = [] { box().show(); };
    ui.say = [](const std::string& t) { box().say(t); };
    ui.tableMeter = [](double v) { MaintenanceBox::set(box().table, v); };
    ui.runMeter = [](double v) { MaintenanceBox::set(box().run, v); };
    ui.hide = [] { box().hide(); };
    ui.closeAllWindows = [] {
        if (auto& w = mainFrame().oMainWin) w->CloseAll();
    };
}

}  // namespace ctb::app
