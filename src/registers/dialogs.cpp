/*
 * Builds the modal prompts, the wait box, the record dialog's frame and the label-and-entry pairs
 * that the register windows use. Each prompt starts from smallDialog, adds its controls and a
 * ConfirmRow that sets a local `accepted` flag, and then runModal returns that flag once the modal
 * dialog has ended. Values reach the caller through bindings that hold references to the caller's
 * variables, so those variables must outlive the dialog. Cancelled or out-of-range answers come
 * back as false, -1, 0 or nullopt. Positions mix dialog units with pixels (lPixel).
 */
#include "registers/dialogs.h"

#include "controls/combo.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/mainframe.h"
#include "kit/messages.h"
#include "rt/globals.h"
#include "rt/password.h"
#include "rt/prompt.h"
#include "rt/settings.h"
#include "rt/routines.h"
#include "rt/text.h"

namespace ctb::registers {

using controls::TBitmap;
using controls::TGet;
using core::TButton;
using core::TControl;
using core::TDialog;
using core::TFont;
using core::TSay;

// The binding reads when it is called with null and stores when it is given a value. A value that
// is not text clears the string rather than keeping the old one.
TGet::Binding bindText(std::string& s) {
    return [&s](const Value* v) -> Value {
        if (v) s = v->isText() ? v->asText() : std::string();
        return Value(s);
    };
}
// Stores any value as given, of whatever type, so a reader of `x` must check its type. COPIE and
// askMonth do this.
TGet::Binding bindValue(Value& x) {
    return [&x](const Value* v) -> Value {
        if (v) x = *v;
        return x;
    };
}
// A value that is not a date stores an empty Date.
TGet::Binding bindDate(Date& d) {
    return [&d](const Value* v) -> Value {
        if (v) d = v->isDate() ? v->asDate() : Date();
        return Value(d);
    };
}
// Only a logical true stores true. Nil, a number or text all store false.
core::SetGetFn bindBool(bool& b) {
    return [&b](const Value* v) -> Value {
        if (v) b = v->isLogical() && v->asBool();
        return Value(b);
    };
}

namespace {

// Every small prompt opens at row 10, column 20. `bottom` and `right` size it.
std::shared_ptr<TDialog> smallDialog(const std::string& caption, double bottom, double right, int fontSize,
                                     bool bold = false, std::shared_ptr<core::TIcon> icon = nullptr) {
    TDialog::NewArgs a;
    a.nTop = 10;
    a.nLeft = 20;
    a.nBottom = bottom;
    a.nRight = right;
    a.cCaption = caption;
    a.oFont = TFont::New("Arial", 0, fontSize, bold);
    a.oIcon = std::move(icon);
    return TDialog::New(a);
}

// A picture of `size` screen pixels (controls of a dialog count about two
// pixels a unit: a box of `size` units would cover the entry beside it).
void picture(TDialog* d, double row, double col, const std::string& name, int size) {
    if (name.empty()) return;
    auto b = TBitmap::New({.nRow = row, .nCol = col, .nWidth = size / 2, .nHeight = size / 2, .cResName = name,
                           .lNoBorder = true, .oWnd = d});
    b->lTransparent = true;
}

// Runs the dialog centred; true when it ended through `accept`.
bool runModal(const std::shared_ptr<TDialog>& d, const bool& accepted) {
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    d->ActivateDialog(act);
    // The flag is read only after ActivateDialog returns, so it must be the same bool that the
    // dialog's ConfirmRow was given.
    return accepted;
}

// The entry of a prompt: `chars` characters, upper case forced.
std::shared_ptr<TGet> promptEntry(TDialog* d, std::string& text, bool masked) {
    // "@!" forces upper case, and lPassword masks what is typed for the password prompts.
    return TGet::New({.nRow = 1.6, .nCol = 5, .bSetGet = bindText(text), .oWnd = d, .nWidth = 120,
                      .nHeight = 12, .cPicture = "@!", .lPassword = masked});
}

// The buttons of the password prompts.
const core::ButtonRowArgs kPasswordButtons{.nCol = 6.8, .nWidth = 48, .nHeight = 16, .nGap = 11};

// One prompt with an entry: true when confirmed.  `buttons` places the
// confirm and cancel pair under the entry.
bool promptDialog(const std::string& caption, const std::string& label, std::string& text, bool masked,
                  const std::string& bitmap, const std::string& okCaption, core::ButtonRowArgs buttons,
                  std::shared_ptr<core::TIcon> icon = nullptr,
                  std::function<void(TGet&)> onFocus = {}) {
    // A masked prompt is slightly taller (18.2 against 18).
    auto d = smallDialog(caption, masked ? 18.2 : 18, 63, 20, false, std::move(icon));
    // The label ends inside the dialog, right of the picture.
    TSay::New(d.get(), {.nRow = 0.5, .nCol = 7, .cText = label, .nWidth = 120, .nHeight = 10});
    auto entry = promptEntry(d.get(), text, masked);
    if (onFocus) {
        // The handler captures the entry's raw pointer and gives onFocus that entry each time it
        // gets the focus.
        entry->bGotFocus = [onFocus, e = entry.get()](core::TWindow&) {
            onFocus(*e);
            return Value();
        };
    }
    picture(d.get(), 1, 1, bitmap, 48);
    bool accepted = false;
    // The row and font are set here over whatever the caller passed, so callers choose only the
    // column, size and gap of the pair.
    buttons.nRow = 2.2;
    buttons.oFont = TFont::New("Arial", 0, 16);
    core::ConfirmRow(d.get(), buttons, accepted, okCaption);
    return runModal(d, accepted);
}

}  // namespace

// ---- wait box ---------------------------------------------------------------------------

std::shared_ptr<core::TWindow> mdiChildOrWindow(const core::TWindow::NewArgs& a) {
    // While a main frame with a live window exists, the box becomes its MDI child. Before that, it
    // is a top window of its own.
    if (auto frame = core::mainFrame(); frame && frame->hWnd) return core::TMdiChild::New(frame.get(), a);
    return core::TWindow::New(a);
}

void showChild(core::TWindow& w) {
    // A top window of its own is only shown: activating it would run a
    // message loop of its own when none runs yet.
    if (dynamic_cast<core::TMdiChild*>(&w)) w.Activate("NORMAL");
    else if (w.hWnd) kit::ShowWindow(w.hWnd, kit::SW_SHOWNORMAL);
}

double boxMsgRows(const std::string& l2, const std::string& l3, const std::string& l4) {
    double rows = 4;
    for (const std::string* l : {&l2, &l3, &l4})
        if (!l->empty()) rows += 1.8;
    return rows;
}

std::shared_ptr<core::TWindow> BOXMSG(const std::string& cTitle, const std::string& cLine1, const std::string& cLine2,
                                      const std::string& cLine3, const std::string& cLine4) {
    core::TWindow::NewArgs a;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = boxMsgRows(cLine2, cLine3, cLine4);
    a.nRight = 80;
    a.cTitle = cTitle;
    a.lSysMenu = false;
    a.nClrFore = Value(int64_t(0));
    a.nClrBack = Value(int64_t(0xFFFFFF));
    std::shared_ptr<core::TWindow> w = mdiChildOrWindow(a);
    auto font = TFont::New("Arial", 0, 22);
    double row = 0.35;
    for (const std::string* l : {&cLine1, &cLine2, &cLine3, &cLine4}) {
        if (l != &cLine1 && l->empty()) continue;
        auto s = TSay::New(w.get(), {.nRow = row, .nCol = 0.5, .cText = *l, .nWidth = 627, .nHeight = 25,
                                     .oFont = font});
        s->nStyle |= kit::SS_CENTER;
        row += 1.8;
    }
    showChild(*w);
    // The box stays open after the call, held through the returned window.
    return w;
}

// ---- password ---------------------------------------------------------------------------

std::optional<std::string> askNewPassword(const std::string& cTitle, const std::string& cPrompt) {
    std::string first(10, ' ');
    if (!promptDialog(cTitle, cPrompt, first, true, "XPSWD_GET", "&CONFERMA", kPasswordButtons)) return std::nullopt;
    // A blank password is refused before the second prompt is shown.
    if (alltrim(first).empty()) {
        msgAlert("La password non pu\xF2 essere vuota.", cTitle);
        return std::nullopt;
    }
    std::string second(10, ' ');
    if (!promptDialog(cTitle, "Ripetere la Password", second, true, "XPSWD_GET", "&CONFERMA",
                      kPasswordButtons))
        return std::nullopt;
    // The two entries are compared in their normalizePassword form, but the trimmed first entry is
    // what gets returned.
    if (normalizePassword(first) != normalizePassword(second)) {
        msgAlert("Le due password non coincidono: nessuna password impostata.", cTitle);
        return std::nullopt;
    }
    return alltrim(first);
}

bool PASSWORD(const std::string& cExpected) {
    // A blank expected password means the administrator's password kept in the settings.
    if (alltrim(cExpected).empty()) {
        std::optional<std::string> admin = storedAdminPassword();
        if (!admin) {
            // No password ships with the program: the first use chooses it.
            auto chosen = askNewPassword("Password di amministratore", "Nuova Password");
            if (!chosen) return false;
            if (!setAdminPassword(*chosen)) {
                msgStop("Impossibile salvare la password di amministratore.", "PASSWORD");
                return false;
            }
            // Whoever has just chosen the administrator password is let through without typing it
            // again.
            return true;
        }
        std::string entry(10, ' ');
        if (!promptDialog("PASSWORD", "Digitare la Password", entry, true, "XPSWD_GET", "&CONFERMA",
                          kPasswordButtons))
            return false;
        return passwordMatches(*admin, entry);
    }
    // With an expected password given, the stored administrator password plays no part.
    std::string entry(10, ' ');
    if (!promptDialog("PASSWORD", "Digitare la Password", entry, true, "XPSWD_GET", "&CONFERMA", kPasswordButtons))
        return false;
    return passwordMatches(cExpected, entry);
}

// ---- search prompt ------------------------------------------------------------------------

bool MSGCERCA(const std::string& cTitle, const std::string& cPrompt, std::string& cText, const std::string& cBitmap,
              std::shared_ptr<core::TIcon> oIcon) {
    // The prompt edits a copy, so a cancelled search leaves cText as it was.
    std::string copy = cText;
    const bool typed = !alltrim(copy).empty();
    auto caretAfterFirst = [typed](TGet& g) {
        // When the text already holds something, the caret is put at position 2 each time the
        // entry gets the focus.
        if (typed) g.SetPos(2);
    };
    if (!promptDialog(cTitle, cPrompt, copy, false, cBitmap, "&CERCA",
                      {.nCol = 7, .nWidth = 37, .nHeight = 14, .nGap = 17}, std::move(oIcon),
                      caretAfterFirst))
        return false;
    // The result is padded back with blanks to the caller's length: an 8-character answer for a
    // 20-character cText gets 12 blanks. A longer answer is kept whole.
    if (copy.size() < cText.size()) copy += std::string(cText.size() - copy.size(), ' ');
    cText = copy;
    return true;
}

// ---- fonts and frame -----------------------------------------------------------------------

std::shared_ptr<TFont> labelFont() { return TFont::New("Arial", 0, 18, true); }
// A fixed-width font for the entries.
std::shared_ptr<TFont> fieldFont() { return TFont::New("Lucida Console", 0, 18); }

// Only builds the frame: the dialog is not activated here. The folder exists only when tabs are
// given.
DialogFrame DIALOG(double nWidth, double nHeight, const std::string& cTitle, std::shared_ptr<core::TIcon> oIcon,
                   const std::string& cPrefix, const std::vector<std::string>& aTabs, int nMode,
                   std::function<void()> bSave, std::function<void()> bUpdate, std::function<void()> bDelete,
                   const std::string& cBmpPrefix) {
    DialogFrame f;
    auto sayFont = labelFont();
    f.oGetFont = fieldFont();
    auto btnFont = TFont::New("Arial", 0, 16, true);
    TDialog::NewArgs a;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = nHeight;
    a.nRight = nWidth;
    a.cCaption = cTitle;
    a.oIcon = std::move(oIcon);
    a.oFont = sayFont;
    f.oDlg = TDialog::New(a);
    TDialog* d = f.oDlg.get();
    // The dialog's size decides where the folder, buttons and picture go
    // (controls count in units of about two pixels).
    const int bottom = int(nHeight * 15.1), right = int(nWidth * 7.9);
    const int H = bottom / 2 - 33, W = right / 2 - 5;
    if (!aTabs.empty())
        f.oFolder = core::TFolder::New(d, {.nRow = 3, .nCol = 4, .aPrompts = aTabs, .nWidth = W, .nHeight = H,
                                           .lPixel = true});
    // The mode's action (without one it closes the dialog), then "&ESCI".
    std::vector<core::RowButton> buttons;
    // A mode whose callback is empty still gets its button, but that button ends the dialog with
    // IDCANCEL, as "&ESCI" does.
    auto action = [&buttons](const char* caption, std::function<void()> act) {
        if (!act) buttons.push_back({.cCaption = caption, .nResult = kit::IDCANCEL});
        else buttons.push_back({.cCaption = caption, .bAction = [act = std::move(act)] {
                                    act();
                                    return true;
                                }});
    };
    // Mode 4 (show), or any other mode, gets "&ESCI" alone.
    switch (nMode) {
    case 1: action("&SALVA", bSave); break;
    case 2: action("&AGGIORNA", bUpdate); break;
    case 3: action("&CANCELLA", bDelete); break;
    default: break;
    }
    buttons.push_back({.cCaption = "&ESCI", .nResult = kit::IDCANCEL});
    core::ButtonRow(d, {.nRow = double(H + 9), .nCol = 9, .nWidth = 52, .nHeight = 18, .nGap = 11, .lPixel = true,
                        .oFont = btnFont},
                    std::move(buttons));
    // 28 x 28 screen pixels (14 units).
    auto bmp = TBitmap::New({.nRow = double(H + 6), .nCol = double(W - 28), .nWidth = 14, .nHeight = 14,
                             .cResName = (cBmpPrefix.empty() ? cPrefix : cBmpPrefix) + "_GET", .lNoBorder = true,
                             .oWnd = d, .lPixel = true});
    bmp->lTransparent = true;
    return f;
}

// ---- copies and month --------------------------------------------------------------------

int COPIE(const std::string& cTitle, int nCopies) {
    // Returns the count from 1 to 999, or -1 when cancelled.
    auto d = smallDialog(cTitle, 18, 63, 25, true);
    core::TGroup::New(d.get(), {.nTop = 0.2, .nLeft = 0.5, .nBottom = 3.6, .nRight = 41, .cLabel = ""});
    TSay::New(d.get(), {.nRow = 0.7, .nCol = 9, .cText = "COPIE DA STAMPARE", .nWidth = 200, .nHeight = 12});
    Value copies = Value(int64_t(nCopies));
    auto get = TGet::New({.nRow = 1.6, .nCol = 12, .bSetGet = bindValue(copies), .oWnd = d.get(), .nWidth = 40,
                          .nHeight = 14, .cPicture = "@E 999",
                          .bValid = [](TGet& g) {
                              Value v = g.Value_();
                              // The entry cannot be left holding a value that is not a number from
                              // 1 to 999.
                              return v.isNumber() && v.asDecimal() >= 1 && v.asDecimal() <= 999;
                          },
                          .oFont = TFont::New("Lucida Console", 0, 22)});
    picture(d.get(), 1, 1, "NUMCOPIE", 48);
    bool accepted = false;
    core::ConfirmRow(d.get(), {.nRow = 2.4, .nCol = 8, .nWidth = 48, .nHeight = 16, .nGap = 6}, accepted);
    if (!runModal(d, accepted)) return -1;
    // The bound value is checked again after the dialog, so a value that is not a number, or is
    // out of range, still gives -1.
    const int n = copies.isNumber() ? int(copies.asDecimal().toInt64()) : 0;
    return n >= 1 && n <= 999 ? n : -1;
}

// Returns the chosen month from 1 to 12, or 0 when cancelled or when the combo left something
// else.
int askMonth(const std::string& cTitle) {
    auto d = smallDialog(cTitle, 18.2, 60, 20);
    TSay::New(d.get(), {.nRow = 0.5, .nCol = 7, .cText = "Seleziona Mese", .nWidth = 200, .nHeight = 10});
    std::vector<std::string> months;
    for (int m = 1; m <= 12; ++m) months.push_back(monthName(m));
    const Date work = sessionSettings().workDate;
    // The combo starts on the session's work date month, or today's month when no work date is
    // set.
    const Date day = work.empty() ? Date::today() : work;
    Value month(int64_t(day.month()));
    controls::TComboBox::New({.nRow = 1.6, .nCol = 7, .bSetGet = bindValue(month), .aItems = months,
                              .nWidth = 120, .nHeight = 150, .oWnd = d.get()});
    picture(d.get(), 1, 1, "XDATA_GET", 48);
    bool accepted = false;
    core::ConfirmRow(d.get(), {.nRow = 2.6, .nCol = 7, .nWidth = 48, .nHeight = 16, .nGap = 12}, accepted);
    if (!runModal(d, accepted)) return 0;
    const int m = month.isNumber() ? int(month.asDecimal().toInt64()) : 0;
    return m >= 1 && m <= 12 ? m : 0;
}

// ---- label + edit pairs ------------------------------------------------------------------

std::shared_ptr<TGet> SAYGET(double nRow, const std::string& cLabel, int nLabelWidth, TGet::Binding bValue,
                             int nEditWidth, core::TWindow* oParent, const std::string& cPicture,
                             std::function<bool(TGet&)> bWhen, std::function<bool(TGet&)> bValid) {
    // A label width of 0 or more puts the label at column 0 and the entry right of it. A negative
    // width right-aligns the entry to -nLabelWidth * 7.95 pixels, with the label in pixels just
    // before it.
    const double labelRow = nRow + 0.45, editRow = nRow * 1.15 + 0.6;
    if (nLabelWidth >= 0) {
        TSay::New(oParent, {.nRow = labelRow, .nCol = 0, .cText = cLabel, .nWidth = nLabelWidth, .nHeight = 10});
        return TGet::New({.nRow = editRow, .nCol = 0.133 * nLabelWidth, .bSetGet = std::move(bValue),
                          .oWnd = oParent, .nWidth = nEditWidth, .nHeight = 12, .cPicture = cPicture,
                          .bValid = std::move(bValid), .oFont = fieldFont(), .bWhen = std::move(bWhen)});
    }
    const double labelWidth = -nLabelWidth * 7.95;
    // For example, nLabelWidth -40 and nEditWidth 60 give 318 and editCol = 258 / 7.95 ≈ 32.45.
    // The label "CODICE" (42 pixels wide) then starts at 32.45 * 8 - 5 - 42 ≈ 212.6, and a
    // negative start is clamped to 0.
    const double editCol = (labelWidth - nEditWidth) / 7.95;
    auto get = TGet::New({.nRow = editRow, .nCol = editCol, .bSetGet = std::move(bValue), .oWnd = oParent,
                          .nWidth = nEditWidth, .nHeight = 12, .cPicture = cPicture, .bValid = std::move(bValid),
                          .oFont = fieldFont(), .bWhen = std::move(bWhen)});
    const int textWidth = int(cLabel.size()) * 7;
    TSay::New(oParent, {.nRow = labelRow * 15, .nCol = std::max(0.0, editCol * 8 - 5 - textWidth), .cText = cLabel,
                        .nWidth = textWidth, .nHeight = 10, .lPixel = true});
    return get;
}

bool cityLookup(TGet* city, TGet* province, TGet* postcode) {
    // Without a registered COMUNE routine or a city entry, nothing is looked up. The check always
    // passes, so the entry is never held back on a lookup.
    if (!findRoutine("COMUNE") || !city) return true;
    // Missing entries go to the routine as nil.
    auto obj = [](TGet* g) { return g ? Value(std::shared_ptr<Object>(g->shared_from_this())) : Value(); };
    std::vector<Value> args{obj(city), obj(province), obj(postcode)};
    (void)callRoutine("COMUNE", args);   // the lookup accepts any text
    return true;
}

bool GETCIT(double nRow, std::string& cCity, std::string& cProvince, std::string& cPostcode, int nLabelWidth,
            core::TWindow* oParent, std::function<bool(TGet&)> bWhen) {
    const double labelRow = nRow + 0.45, editRow = nRow * 1.15 + 0.6;
    TSay::New(oParent, {.nRow = labelRow, .nCol = 1, .cText = "COMUNE", .nWidth = nLabelWidth, .nHeight = 10});
    TSay::New(oParent, {.nRow = labelRow, .nCol = 42.5, .cText = "PROV.", .nWidth = 30, .nHeight = 10});
    TSay::New(oParent, {.nRow = labelRow, .nCol = 50.5, .cText = "C.A.P.", .nWidth = 30, .nHeight = 10});
    // The city field ends before the "PROV." label (label cells are narrower than edit cells).
    // The city comes first in the tab order; its check reaches the other two once they exist.
    auto others = std::make_shared<std::pair<TGet*, TGet*>>(nullptr, nullptr);
    TGet::New({.nRow = editRow, .nCol = 0.133 * nLabelWidth, .bSetGet = bindText(cCity), .oWnd = oParent,
               .nWidth = 160, .nHeight = 12, .cPicture = "@K!",
               .bValid = [others](TGet& g) { return cityLookup(&g, others->first, others->second); },
               .oFont = fieldFont(), .bWhen = bWhen});
    others->first = TGet::New({.nRow = editRow, .nCol = 35.4, .bSetGet = bindText(cProvince), .oWnd = oParent,
                               .nWidth = 16, .nHeight = 12, .cPicture = "@K!", .oFont = fieldFont(), .bWhen = bWhen})
                        .get();
    others->second = TGet::New({.nRow = editRow, .nCol = 40.9, .bSetGet = bindText(cPostcode), .oWnd = oParent,
                                .nWidth = 32, .nHeight = 12, .cPicture = "@K!", .oFont = fieldFont(), .bWhen = bWhen})
                         .get();
    // Always true: the three entries are placed, and what they hold is written through the
    // bindings into the caller's strings.
    return true;
}

}  // namespace ctb::registers
