/*
 * The windows of the year archives and of the year-end closing. chooseArchive lists the archived
 * years of the current company folder and hands the picked one to useArchive, showing what it
 * tells. closeYearDialog walks the closing's checks and questions in turn: password, settings,
 * obstacles, the date from the routine CMB_DATA, the archived-year test and a last confirmation.
 * Only then does it run closeYear under a modeless progress box whose callbacks repaint it.
 * registerClosingRoutines installs the closing recovery and publishes both windows as the routines
 * SEL_GES and CMB_GES.
 */
#include "closing/ui/routines.h"

#include <memory>

#include "browse/wbrowse.h"
#include "closing/closing.h"
#include "core/told.h"
#include "company/azisel.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "dbf/engine.h"
#include "kit/messages.h"
#include "kit/window.h"
#include "registers/dialogs.h"
#include "rt/globals.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::closing::ui {

namespace {

std::string title() { return programSettings().title; }

// With no company current its home is empty, so the program folder is listed and tested instead.
std::string companyFolderText() {
    const std::string& f = company::current().home();
    return f.empty() ? programSettings().folder : f;
}

// The progress dialog of the closing: the text line, the meter inside the
// step above, the step's meter below.
struct ProgressBox {
    std::shared_ptr<core::TDialog> dialog;
    std::shared_ptr<core::TSay> label;
    std::shared_ptr<core::TMeter> inner, steps;

    // The dialog is modeless so that closeYear can run on this thread with the box still on
    // screen; pending messages are processed so it paints before the work starts.
    void show(const std::string& caption) {
        core::TDialog::NewArgs a;
        a.nBottom = 9.4;
        a.nRight = 55;
        a.cCaption = caption;
        a.oFont = core::TFont::New("Arial", 0, 20);
        a.oIcon = core::TIcon::New("CGE_ICO");
        dialog = core::TDialog::New(a);
        label = core::TSay::New(dialog.get(), {.nRow = 0.2, .nCol = 1.5, .cText = "Chiusura Gestione in corso ...",
                                               .nWidth = 200, .nHeight = 10});
        inner = core::TMeter::New(dialog.get(), {.nRow = 1.5, .nCol = 1, .nWidth = 200, .nHeight = 15});
        steps = core::TMeter::New(dialog.get(), {.nRow = 3.3, .nCol = 1, .nWidth = 200, .nHeight = 15});
        core::TDialog::DlgActivateArgs act;
        act.lCentered = true;
        act.lModal = false;
        dialog->ActivateDialog(act);
        kit::ProcessPendingMessages();
    }
    // Every callback captures this, so the box must outlive the closeYear call that uses them; the
    // guards make calls after hide do nothing.
    ClosingProgress progress() {
        ClosingProgress p;
        p.say = [this](const std::string& t) {
            if (label) label->SetText(t);
            kit::ProcessPendingMessages();
        };
        p.step = [this](int s) {
            // Integer division maps step s of 7 to a percentage, e.g. step 3 gives 300 / 7 = 42
            // and step 7 gives 100.
            if (steps) steps->Set(100 * s / 7);
            kit::ProcessPendingMessages();
        };
        // Rounds to the nearest whole percent and repaints only when that changes: 41.6 and 42.3
        // both give 42, so the second call returns at once. Starting at -1 makes the first call
        // always set the meter.
        p.meter = [this, last = -1](double v) mutable {
            const int n = static_cast<int>(v + 0.5);
            if (n == last) return;
            last = n;
            if (inner) inner->Set(n);
            kit::ProcessPendingMessages();
        };
        return p;
    }
    void hide() {
        // The dialog is ended only while its window still exists; dropping the controls afterwards
        // leaves the progress callbacks inert.
        if (dialog && dialog->hWnd) dialog->End(1);
        dialog.reset();
        label.reset();
        inner.reset();
        steps.reset();
        kit::ProcessPendingMessages();
    }
};

// The closing password: asked, or chosen now when none was set yet.
bool closingPassword() {
    std::optional<std::string> stored = storedClosingPassword();
    // With a stored hash the entry is checked against it. Without one, the password chosen now is
    // stored, and a successful save counts as passing.
    if (stored) return registers::PASSWORD(*stored);
    auto chosen = registers::askNewPassword("Password Chiusura Gestione", "Nuova Password");
    if (!chosen) return false;
    if (!setClosingPassword(*chosen)) {
        msgStop("Impossibile salvare la password di chiusura gestione.", "PASSWORD");
        return false;
    }
    return true;
}

void closeEverything() {
    // The windows hook may be unset, in which case only the tables are closed.
    if (company::companyUi().closeAllWindows) company::companyUi().closeAllWindows();
    dbf::closeAll();
}

}  // namespace

bool chooseArchive() {
    auto choices = std::make_shared<std::vector<ArchiveChoice>>(archiveChoices(companyFolderText()));
    // Captions are pushed in the order of choices, so browse row nAt maps back to choices[nAt -
    // 1].
    auto captions = std::make_shared<Array>();
    for (auto& c : *choices) captions->push_back(Value(c.caption));

    // Controls count in dialog units, about two pixels each.
    core::TDialog::NewArgs n;
    n.cCaption = "Selezione Gestione";
    n.nBottom = 19;
    n.nRight = 50;
    n.oIcon = core::TIcon::New("SLG_ICO");
    n.oFont = core::TFont::New("Arial", 0, 18, true);
    auto dlg = core::TDialog::New(n);
    core::TDialog* d = dlg.get();
    // Set only by pick; it stays 0 when the dialog is cancelled or closed otherwise, which the
    // range test below turns into false.
    long chosen = 0;

    browse::TWBrowse::NewArgs b;
    b.oWnd = d;
    b.lPixel = true;
    b.nRow = 6;
    b.nCol = 6;
    b.nWidth = 125;
    b.nHeight = 118;
    b.aHeaders = {"Gestione"};
    b.aColSizes = {240};
    b.bLine = [captions](browse::TWBrowse& w) -> std::vector<Value> {
        // nAt counts from 1; a value below 1 is read as the first row, and one past the end gives
        // an empty caption.
        const size_t i = size_t(std::max<long>(w.nAt, 1) - 1);
        return {i < captions->size() ? (*captions)[i] : Value("")};
    };
    auto list = browse::TWBrowse::New(b);
    list->SetArray(captions);
    list->SetFont(core::TFont::New("Arial", 0, 19, true));
    browse::TWBrowse* l = list.get();
    auto pick = [d, l, &chosen] {
        chosen = l->nAt;
        d->End(kit::IDOK);
    };
    list->bLDblClick = [pick](int, int, unsigned, core::TWindow&) {
        pick();
        return Value();
    };
    list->bKeyDown = [pick](int key, unsigned) {
        if (key == int(kit::VK_RETURN)) pick();
        return Value();
    };
    auto bmp = controls::TBitmap::New({.nRow = 8, .nCol = 150, .nWidth = 24, .nHeight = 24, .cResName = "SLG_GET",
                                       .lNoBorder = true, .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
    core::ButtonRow(d, {.nRow = 92, .nCol = 137, .nWidth = 50, .nHeight = 15, .nGap = 3, .lPixel = true,
                        .lVertical = true, .oFont = core::TFont::New("Arial", 0, 16, true)},
                    {{.cCaption = "&SELEZIONA",
                      .bAction =
                          [pick] {
                              pick();
                              return true;
                          },
                      .lDefault = true},
                     {.cCaption = "&ANNULLA", .nResult = kit::IDCANCEL, .lCancel = true}});
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [l](core::TWindow&) {
        if (l->hWnd) l->SetFocus();
        return Value(false);
    };
    dlg->ActivateDialog(act);
    // Any index outside 1..size means no choice: nothing is switched and the data set stays as it
    // was.
    if (chosen < 1 || size_t(chosen) > choices->size()) return false;
    const company::CompanyUi& windows = company::companyUi();
    // The company's own window hooks are passed on, so useArchive closes and relabels the same
    // windows the company uses.
    const ArchiveSwitchUi ui{windows.closeAllWindows, windows.showCompany, windows.useFolder};
    return core::showTold(useArchive(company::current(), (*choices)[size_t(chosen - 1)], ui), title());
}

bool closeYearDialog() {
    const std::string t = title();
    if (!closingPassword()) return false;   // a wrong or cancelled entry: nothing said
    const ClosingSettings s = ClosingSettings::of(company::current().settings());
    if (std::string lines = s.missing(); !lines.empty()) {
        msgStop(missingSettingsText(company::current(), lines), t);
        return false;
    }
    // A folder nobody may write, an opening reason that cannot be read:
    // said now, before the questions about the date.
    if (!core::showFailure(closingObstacle(company::current()), t)) return false;
    if (!msgYesNo("PROCEDERE CON LA CHIUSURA GESTIONE ?", t)) return false;
    closeEverything();
    // A missing CMB_DATA routine, or one that returns anything but a date, leaves an empty date,
    // which counts as a cancelled closing.
    Value v = findRoutine("CMB_DATA") ? callRoutine("CMB_DATA") : Value();
    const Date date = v.isDate() ? v.asDate() : Date();
    if (date.empty()) {
        msgStop("Cambio anno contabile annullato !", t);
        return false;
    }
    // Refused here, before the last confirmation; closeYear refuses an archived year again on its
    // own.
    if (yearArchived(companyFolderText(), date.year())) {
        msgStop("La gestione " + std::to_string(date.year()) +
                    " \xE8 gi\xE0 archiviata: chiusura gestione non eseguita.",
                t);
        return false;
    }
    const std::string day = date.toString();
    if (!msgYesNo("CONFERMI CHIUSURA GESTIONE AL " + day + " ?", t)) return false;
    // Windows and tables are closed once more right before the closing, which needs the company's
    // tables to itself.
    closeEverything();
    ProgressBox box;
    box.show("Chiusura Gestione al " + day);
    Status st = closeYear(company::current(), date, box.progress());
    box.hide();
    // showFailure shows a failed status and returns false; a success falls through to the
    // completion notice.
    if (!core::showFailure(st, t)) return false;
    msgInfo("CHIUSURA GESTIONE AL " + day + " COMPLETATA CON SUCCESSO !", t);
    return true;
}

void registerClosingRoutines() {
    // The recovery is installed first, so a closing killed part-way is handled by recoverCompany
    // from the next company open on.
    installClosingRecovery();
    registerRoutine("SEL_GES", [](std::span<const Value>) { return Value(chooseArchive()); });
    registerRoutine("CMB_GES", [](std::span<const Value>) { return Value(closeYearDialog()); });
}

}  // namespace ctb::closing::ui
