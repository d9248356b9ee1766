#include "core/meterbar.h"

#include "core/controls.h"
#include "core/dialog.h"
#include "core/resources.h"
#include "kit/window.h"
#include "rt/prompt.h"

namespace ctb::core {

MeterBar METERBAR(const std::string& title, const std::string& text) {
    MeterBar m;
    TDialog::NewArgs a;
    a.nBottom = 8;
    a.nRight = 55;
    a.cCaption = title;
    a.oFont = TFont::New("Arial", 0, 20);
    m.oDialog = TDialog::New(a);
    m.oSay = TSay::New(m.oDialog.get(), {.nRow = 0.5, .nCol = 1.5, .cText = text, .nWidth = 200, .nHeight = 10});
    m.oMeter = TMeter::New(m.oDialog.get(), {.nRow = 2, .nCol = 1, .nWidth = 200, .nHeight = 20});
    m.oMeter->nValue = 1;
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.lModal = false;
    m.oDialog->ActivateDialog(act);
    m.oMeter->Set(1);
    kit::ProcessPendingMessages();
    return m;
}

void MeterBar::SetText(const std::string& text) {
    if (oSay) oSay->SetText(text);
}

void MeterBar::Set(int value) {
    if (oMeter) oMeter->Set(value);
}

void MeterBar::End() {
    if (oDialog && oDialog->hWnd) oDialog->End(1);
    kit::ProcessPendingMessages();
}

void installMeterBar() {
    static MeterBar shown;
    static int last = -1;   // the box is drawn again only when its percentage changes
    Prompts& p = prompts();
    p.meterShow = [](const std::string& text, const std::string& caption) {
        shown.End();
        shown = METERBAR(caption, text);
        last = -1;
    };
    p.meterSet = [](int percent) {
        if (!shown.oMeter || percent == last) return;
        last = percent;
        shown.Set(percent);
        kit::ProcessPendingMessages();
    };
    p.meterHide = [] {
        shown.End();
        shown = {};
    };
}

}  // namespace ctb::core
