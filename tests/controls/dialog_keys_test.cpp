// The keyboard of a dialog whose fields sit on the pages of a folder, as a
// bookkeeper types it: Escape from any control of a page closes the dialog
// through its closing condition; Alt+letter presses the button (or reaches
// the field after the label) whose caption carries the letter and is never
// typed into the field that has the focus.  Keys go through the kit's
// harness, the real path Qt event -> messages -> procedures.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controls/combo.h"
#include "controls/get.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "kit/testing.h"
#include "kit/window.h"
#include "rt/codepage.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;
namespace kt = ctb::kit::testing;

namespace {

// A record dialog: a folder with two pages, every kind of control on the
// first, "&SALVA" and "&ESCI" under the folder.
struct RecordDialog {
    std::shared_ptr<TDialog> dlg;
    std::shared_ptr<TFolder> folder;
    std::shared_ptr<TGet> descr;                  // after the label "&Descrizione"
    std::shared_ptr<TGet> code;
    std::shared_ptr<TComboBox> kind, editable;
    std::shared_ptr<TCheckBox> check;
    std::shared_ptr<TRadMenu> radio;
    std::shared_ptr<TMultiGet> note;
    std::shared_ptr<TDatePick> date;
    std::shared_ptr<TButton> inner;               // a button on the page
    std::shared_ptr<TButton> save, quit;
    // Blank-filled values of 20 and 6 characters; the tests compare against them to show that no
    // letter was typed into either field.
    Value descrText{std::string(20, ' ')};
    Value codeText{std::string(6, ' ')};
    Value kindValue{std::string("Uno")};
    Value editValue{std::string("Due")};
    bool checked = false;
    int option = 1;
    Date when = Date::fromYmd(2026, 3, 31);
    // saves counts SALVA presses, validations counts closing checks, and allowClose is the answer
    // each check gives.
    int saves = 0, validations = 0;
    bool allowClose = true;

    RecordDialog() {
        TDialog::NewArgs a;
        a.cCaption = "Appuntamento";
        a.nWidth = 460;
        a.nHeight = 300;
        dlg = TDialog::New(a);
        TDialog* d = dlg.get();
        // Controls go on the first page; SALVA and ESCI sit on the dialog under the folder.
        folder = TFolder::New(d, {.nRow = 2, .nCol = 2, .aPrompts = {"&Dati", "&Note"}, .nWidth = 440, .nHeight = 230,
                                  .lPixel = true});
        TDialog* page = folder->aDialogs[0].get();
        // Each binding holds its Value by reference, so the Value members must outlive the dialog.
        auto bind = [](Value& v) { return [&v](const Value* n) { return n ? (v = *n) : v; }; };
        // The label comes right before descr, which lets Alt+D reach the field.
        TSay::New(page, {.nRow = 4, .nCol = 4, .cText = "&Descrizione", .nWidth = 80, .nHeight = 14, .lPixel = true});
        descr = TGet::New({.nRow = 4, .nCol = 90, .bSetGet = bind(descrText), .oWnd = page, .nWidth = 160,
                           .nHeight = 18, .lPixel = true});
        code = TGet::New({.nRow = 26, .nCol = 90, .bSetGet = bind(codeText), .oWnd = page, .nWidth = 60,
                          .nHeight = 18, .cPicture = "@!", .lPixel = true});
        kind = TComboBox::New({.nRow = 48, .nCol = 90, .bSetGet = bind(kindValue), .aItems = {"Uno", "Due", "Tre"},
                               .nWidth = 100, .nHeight = 80, .oWnd = page, .lPixel = true});
        // nStyle 2 is the editable form, with an inner oGet.
        editable = TComboBox::New({.nRow = 72, .nCol = 90, .bSetGet = bind(editValue),
                                   .aItems = {"Uno", "Due", "Tre"}, .nWidth = 100, .nHeight = 80, .oWnd = page,
                                   .lPixel = true, .nStyle = 2});
        check = TCheckBox::New(page, {.nRow = 96, .nCol = 90, .cCaption = "Pr&ivato",
                                      .bSetGet = [this](const Value* v) -> Value {
                                          if (v) checked = v->asBool();
                                          return Value(checked);
                                      },
                                      .nWidth = 80, .nHeight = 14, .lPixel = true});
        radio = TRadMenu::New(page, {.nRow = 114, .nCol = 90, .aItems = {"&Mensile", "&Trimestrale"},
                                     .bSetGet = [this](const Value* v) -> Value {
                                         if (v) option = int(v->asDecimal().toInt64());
                                         return Value(option);
                                     },
                                     .nWidth = 100, .nItemHeight = 14, .lPixel = true});
        note = TMultiGet::New(page, {.nTop = 150, .nLeft = 90, .nWidth = 160, .nHeight = 30, .cText = "nota"});
        date = TDatePick::New(page, {.nRow = 4, .nCol = 270, .bSetGet = [this](const Value* v) -> Value {
                                         if (v) when = v->asDate();
                                         return Value(when);
                                     },
                                     .nWidth = 110, .nHeight = 20, .lPixel = true});
        inner = TButton::New(page, {.nRow = 30, .nCol = 270, .cCaption = "Ca&lcola",
                                    .bAction = [](TControl&) { return Value(); }, .nWidth = 70, .nHeight = 20,
                                    .lPixel = true});
        // SALVA counts the press and ends the dialog; ESCI only ends it.
        save = TButton::New(d, {.nRow = 240, .nCol = 10, .cCaption = "&SALVA",
                                .bAction = [this, d](TControl&) {
                                    ++saves;
                                    d->End();
                                    return Value();
                                },
                                .nWidth = 80, .nHeight = 22, .lPixel = true});
        quit = TButton::New(d, {.nRow = 240, .nCol = 100, .cCaption = "&ESCI",
                                .bAction = [d](TControl&) {
                                    d->End();
                                    return Value();
                                },
                                .nWidth = 80, .nHeight = 22, .lPixel = true});
    }

    // Runs the dialog; `act` gets the focus where the case wants it and
    // presses the keys.  Answers whether the dialog ended by itself.
    bool run(kt::Harness& h, const std::function<void()>& act) {
        bool endedByKeys = false;
        // After act and a pump, the callback records whether the keys ended the dialog. If they
        // did not, it allows closing and ends it with IDCANCEL, so ActivateDialog always returns.
        h.onDialog([&](kit::HWND) {
            act();
            kt::pump();
            endedByKeys = dlg->ended();
            if (!endedByKeys) {
                allowClose = true;
                dlg->End(kit::IDCANCEL);
            }
        });
        TDialog::DlgActivateArgs act2;
        // Every closing check counts one validation and answers allowClose.
        act2.bValid = [this](TWindow&) {
            ++validations;
            return allowClose;
        };
        dlg->ActivateDialog(act2);
        return endedByKeys;
    }
};

struct ControlCase {
    const char* kind;
    std::function<kit::HWND(RecordDialog&)> focus;   // the window to put the focus on
};

std::vector<ControlCase> controlCases() {
    // For the editable combo the focus goes to its inner oGet when there is one.
    return {
        {"edit field", [](RecordDialog& r) { return r.descr->hWnd; }},
        {"edit field with capitals", [](RecordDialog& r) { return r.code->hWnd; }},
        {"drop-down list", [](RecordDialog& r) { return r.kind->hWnd; }},
        {"editable drop-down", [](RecordDialog& r) { return r.editable->oGet ? r.editable->oGet->hWnd : r.editable->hWnd; }},
        {"check box", [](RecordDialog& r) { return r.check->hWnd; }},
        {"radio button", [](RecordDialog& r) { return r.radio->aItems[0]->hWnd; }},
        {"multi-line text", [](RecordDialog& r) { return r.note->hWnd; }},
        {"date picker", [](RecordDialog& r) { return r.date->hWnd; }},
        {"button on the page", [](RecordDialog& r) { return r.inner->hWnd; }},
        {"folder tabs", [](RecordDialog& r) { return r.folder->hWnd; }},
    };
}

}  // namespace

TEST(DialogKeys, EscapeFromEveryControlOfAPageClosesTheDialogThroughItsCondition) {
    for (const ControlCase& c : controlCases()) {
        SCOPED_TRACE(c.kind);
        // Any message the harness passes to this callback fails the test.
        kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
        RecordDialog r;
        bool ended = r.run(h, [&] {
            kit::SetFocus(c.focus(r));
            kt::pump();
            kt::pressKey(kit::VK_ESCAPE);
        });
        // Escape ends the dialog through exactly one closing check, and SALVA never runs.
        EXPECT_TRUE(ended);
        EXPECT_EQ(r.validations, 1);
        EXPECT_EQ(r.saves, 0);
    }
}

TEST(DialogKeys, EscapeRefusedByTheClosingConditionKeepsTheDialogOpen) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    RecordDialog r;
    // The check refuses Escape, so the dialog stays open; run's own End then triggers a second
    // check, this time allowed.
    r.allowClose = false;
    bool ended = r.run(h, [&] {
        kit::SetFocus(r.descr->hWnd);
        kt::pump();
        kt::pressKey(kit::VK_ESCAPE);
    });
    EXPECT_FALSE(ended);
    EXPECT_GE(r.validations, 2);   // Escape asked, then the test's own close
}

TEST(DialogKeys, AltLetterPressesTheButtonAndIsNeverTyped) {
    for (const ControlCase& c : controlCases()) {
        SCOPED_TRACE(c.kind);
        kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
        RecordDialog r;
        std::string descrAfter, codeAfter;
        bool ended = r.run(h, [&] {
            kit::SetFocus(c.focus(r));
            kt::pump();
            // Alt+S presses SALVA from any control, and the blank fields show that the S was never
            // typed.
            kt::pressKey('S', kt::Alt);
            kt::pump();
        });
        EXPECT_TRUE(ended);
        EXPECT_EQ(r.saves, 1);
        EXPECT_EQ(r.descrText.asText(), std::string(20, ' '));
        EXPECT_EQ(r.codeText.asText(), std::string(6, ' '));
    }
}

TEST(DialogKeys, AltLetterOfALabelReachesItsFieldAndOfACheckBoxTicksIt) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    RecordDialog r;
    bool reached = false;
    bool ended = r.run(h, [&] {
        kit::SetFocus(r.date->hWnd);
        kt::pump();
        kt::pressKey('D', kt::Alt);   // "&Descrizione" before the description field ("&Dati" is a tab)
        kt::pump();
        reached = kit::GetFocus() == r.descr->hWnd;
        kt::typeText("Riunione");
        kt::pressKey('I', kt::Alt);   // "Pr&ivato"
        kt::pump();
    });
    EXPECT_FALSE(ended);
    EXPECT_TRUE(reached);
    EXPECT_EQ(rtrim(r.descrText.asText()), "Riunione");
    EXPECT_TRUE(r.checked);
}

// Capitals typed in a field with the "@!" picture are the code page's,
// accented letters included.
TEST(DialogKeys, CapitalsPictureRaisesAccentedLetters) {
    kt::Harness h([](const std::string& s) { ADD_FAILURE() << s; });
    RecordDialog r;
    (void)r.run(h, [&] {
        kit::SetFocus(r.code->hWnd);
        kt::pump();
        // The text is given in the 1252 code page; Tab leaves the field so the value is stored.
        kt::typeText(cp1252("è già"));
        kt::pressKey(kit::VK_TAB);
    });
    EXPECT_EQ(rtrim(r.codeText.asText()), cp1252("È GIÀ"));
}
