// The form designer's services on a window: the program text that rebuilds
// it, its resource-script dialog, the control table, title editing, the
// colour and font choosers, and the VBX entry points (which always report
// that their library cannot be loaded: no such library exists here).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/menu.h"
#include "core/resources.h"
#include "core/window.h"
#include "dbf/engine.h"
#include "kit/commdlg.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "rt/text.h"

namespace ctb::core {
namespace {

const std::string kEol = "\r\n";
const std::string kSeparator = "//" + std::string(76, '-') + "//";

// Right-aligns n in three columns, so 5 becomes "  5" and 123 stays "123"; wider numbers are
// written in full.
std::string num3(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", n);
    return buf;
}

std::string dq(const std::string& s) { return "\"" + s + "\""; }

// The search resumes just past the inserted text, so text inside a replacement is never matched
// again; "oWnd:End()" with "oWnd" to "oDlg" becomes "oDlg:End()".
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// Writes one MENU ... ENDMENU block indented three spaces per level and recurses one level deeper
// into each submenu; only the outermost block names oMenu and may carry POPUP. A top item "File"
// whose submenu holds "Open" gives MENU oMenu, MENUITEM "File" at three spaces, MENU at three,
// MENUITEM "Open" at six, ENDMENU at three, then the closing ENDMENU.
void menuPrg(const TMenu& m, int level, bool outer, std::string& out) {
    std::string pad(size_t(level) * 3, ' ');
    out += pad + "MENU" + (outer ? " oMenu" : "") + (outer && m.lPopup ? " POPUP" : "") + kEol;
    for (const auto& item : m.aMenuItems) {
        if (item->lSeparator) {
            out += pad + "   SEPARATOR" + kEol;
            continue;
        }
        out += pad + "   MENUITEM " + dq(item->cPrompt) + kEol;
        if (item->oSubMenu) menuPrg(*item->oSubMenu, level + 1, false, out);
    }
    out += pad + "ENDMENU" + kEol;
}

}  // namespace

// ---- program text -----------------------------------------------------------------

std::string TWindow::cGenPrg(const std::string& cFile, bool /*lFlag*/) {
    CoorsUpdate();
    // A maximized window is written from 0, 0 and activated with the MAXIMIZED clause; a window
    // without a handle counts as not maximized.
    bool maximized = hWnd && kit::IsZoomed(hWnd);
    std::string out;
    out += kSeparator + kEol + kEol;
    out += "function Main()" + kEol + kEol;
    // Locals are declared only for the brush and bar that exist, matching the DEFINE lines written
    // below.
    out += "   local oWnd" + std::string(oBrush ? ", oBrush" : "") + (oBar ? ", oBar" : "") + kEol + kEol;
    if (oBrush) out += "   DEFINE BRUSH oBrush COLOR " + std::to_string(oBrush->nRGBColor) + kEol + kEol;
    out += "   DEFINE WINDOW oWnd TITLE " + dq(GetText()) + " ;" + kEol;
    // Pixels become text rows and columns by dividing by 16 and 8 with truncation: top 160, left
    // 84, bottom 400, right 640 give FROM  10,  10 TO  25,  80. When maximized only the start is
    // forced to 0, 0; the end still comes from bottom and right.
    out += "      FROM " + num3(maximized ? 0 : nTop / 16) + ", " + num3(maximized ? 0 : nLeft / 8) + " TO " +
           num3(nBottom / 16) + ", " + num3(nRight / 8);
    if (oBrush) out += " ;" + kEol + "      BRUSH oBrush";
    if (oMenu) out += " ;" + kEol + "      MENU BuildMenu()";
    out += kEol + kEol;
    if (oBar) {
        // a bar describes itself and its buttons; any other gets the plain line
        std::string bar = dynamic_cast<TControl*>(oBar.get()) ? oBar->cGenPrg() : std::string();
        out += (bar.empty() ? "   DEFINE BUTTONBAR oBar OF oWnd" + kEol : bar) + kEol;
    }
    // The message bar gets its SET MESSAGE line here, so the control loop skips it, as it skips
    // the bar already written.
    if (oMsgBar) out += "   SET MESSAGE OF oWnd TO " + dq(oMsgBar->cMsgDef) + kEol + kEol;
    for (const auto& c : aControls) {
        if (!c || c.get() == oMsgBar.get() || c == oBar) continue;
        // Null entries are skipped above; a control whose cGenPrg gives no text adds nothing.
        std::string line = c->cGenPrg();
        if (!line.empty()) out += line;
    }
    // One blank line closes the control section whenever the list is non-empty, even if every
    // entry was skipped.
    if (!aControls.empty()) out += kEol;
    out += "   ACTIVATE WINDOW oWnd" + std::string(maximized ? " MAXIMIZED" : "") + kEol + kEol;
    out += "return nil" + kEol + kEol + kSeparator + kEol;
    // The menu is written as a separate BuildMenu function, which the MENU BuildMenu() clause of
    // the window definition calls.
    if (oMenu) {
        out += kEol + "function BuildMenu()" + kEol + kEol + "   local oMenu" + kEol + kEol;
        out += oMenu->cGenPrg();
        out += kEol + "return oMenu" + kEol + kEol + kSeparator + kEol;
    }
    // An empty file name only returns the text. Binary mode keeps the \r\n endings byte for byte
    // and trunc replaces earlier content; the text is returned whether or not the write succeeded.
    if (!cFile.empty()) {
        std::ofstream f(cFile, std::ios::binary | std::ios::trunc);
        f << out;
    }
    return out;
}

// Only says, buttons and multi-line gets are described, at their pixel position and size with the
// PIXEL clause and always OF oWnd; any other control gives an empty string, which the window's
// loop drops.
std::string TControl::cGenPrg(const std::string& /*cFile*/, bool /*lFlag*/) {
    std::string kind;
    if (dynamic_cast<const TSay*>(this))
        kind = "SAY";
    else if (dynamic_cast<const TButton*>(this))
        kind = "BUTTON";
    else if (dynamic_cast<const TMultiGet*>(this))
        kind = "GET MEMO";
    else
        return {};
    return "   @ " + std::to_string(nTop) + ", " + std::to_string(nLeft) + " " + kind + " " + dq(GetText()) +
           " OF oWnd SIZE " + std::to_string(nCtlWidth) + ", " + std::to_string(nCtlHeight) + " PIXEL" + kEol;
}

std::string TDialog::cGenPrg(const std::string& cFile, bool lFlag) {
    // The window text is built without a file name, so nothing is saved before the renaming; then
    // every WINDOW becomes DIALOG and every oWnd becomes oDlg across the whole text, titles and
    // captions included.
    std::string out = TWindow::cGenPrg("", lFlag);
    replaceAll(out, "WINDOW", "DIALOG");
    replaceAll(out, "oWnd", "oDlg");
    if (!cFile.empty()) {
        std::ofstream f(cFile, std::ios::binary | std::ios::trunc);
        f << out;
    }
    return out;
}

std::string TMenu::cGenPrg() const {
    std::string out;
    // The recursion starts at level 0 as the outer block, the one that names oMenu.
    menuPrg(*this, 0, true, out);
    return out;
}

// ---- resource script ----------------------------------------------------------------

std::string TWindow::SaveToRC(int /*indent*/) {
    if (dynamic_cast<const TControl*>(this)) return {};   // controls write their own lines
    CoorsUpdate();
    std::string caption = GetText();
    // The resource name is the caption's first word, upper-cased: "Customer data" gives CUSTOMER.
    // With no space, find gives npos and the whole caption is taken; an empty caption, or one
    // starting with a space, leaves an empty word and so NONAME.
    std::string word = upper(caption.substr(0, caption.find(' ')));
    if (word.empty()) word = "NONAME";
    auto font = GetFont();
    // Without a font or face name the script falls back to MS Sans Serif; the point size is always
    // written as 8.
    std::string face = font && !font->cFaceName.empty() ? font->cFaceName : "MS Sans Serif";
    std::string out = word + " DIALOG " + std::to_string(nTop) + ", " + std::to_string(nLeft) + ", " +
                      std::to_string(nWidth()) + ", " + std::to_string(nHeight()) + kEol;
    out += "STYLE DS_MODALFRAME | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU" + kEol;
    out += "CAPTION " + dq(caption) + kEol;
    out += "FONT 8, " + dq(face) + kEol;
    out += "{" + kEol;
    // Each control adds its own lines, asked with an indent of 3; null entries are skipped.
    for (const auto& c : aControls)
        if (c) out += c->SaveToRC(3);
    out += "}" + kEol;
    return out;
}

// ---- the control table ----------------------------------------------------------------

bool TWindow::GenDbf(const std::string& cFile) {
    namespace fs = std::filesystem;
    std::string name = cFile;
    // Without a name the table is named after the title's first eight characters, trimmed:
    // "Invoices list" gives "Invoices.dbf".
    if (name.empty()) name = alltrim(GetText().substr(0, 8)) + ".dbf";
    // Fifteen columns, kept static across calls; only the table's structure is created here, no
    // records are written.
    static const dbf::FieldInfo fields[] = {
        {"CONTROL", 'C', 15, 0},  {"CAPTION", 'C', 40, 0}, {"ID", 'N', 4, 0},        {"TOP", 'N', 4, 0},
        {"LEFT", 'N', 4, 0},      {"WIDTH", 'N', 4, 0},    {"HEIGHT", 'N', 4, 0},    {"STYLE", 'N', 15, 0},
        {"CLRFORE", 'N', 8, 0},   {"CLRBACK", 'N', 8, 0},  {"FNTNAME", 'C', 15, 0},  {"FNTWIDTH", 'N', 4, 0},
        {"FNTHEIGHT", 'N', 4, 0}, {"FNTBOLD", 'L', 1, 0},  {"FNTITALIC", 'L', 1, 0},
    };
    std::error_code ec;
    std::string existing = dbf::resolveFile(name, "dbf");
    if (fs::exists(existing, ec)) {
        // Declining the overwrite question returns false and leaves the existing file untouched.
        if (!kit::MSGYESNO(name + "\r\n" + "This file already exists" + "\r\n" + "Do you want to overwrite it ?"))
            return false;
        // The new table is made aside and moved over the old one only once it
        // exists, so a failed creation leaves the old file as it was.
        fs::path target(existing);
        // The temporary table sits in the same folder under the target's name with a leading ~, so
        // forms/main.dbf is built as forms/~main.dbf; removing it first clears one left by an
        // earlier failed run.
        fs::path aside = target.parent_path() / ("~" + target.filename().string());
        fs::remove(aside, ec);
        if (!dbf::createTable(aside.string(), fields)) return false;
        // A failed rename is reported through ec, not an exception; then the temporary table is
        // deleted, the user is told, and false is returned with the old file still in place.
        fs::rename(aside, target, ec);
        if (ec) {
            fs::remove(aside, ec);
            kit::MsgStop("Impossibile sostituire il file " + name);
            return false;
        }
        return true;
    }
    return dbf::createTable(existing, fields);
}

// ---- title editing ----------------------------------------------------------------

std::string TWindow::EditTitle(const std::string& cTitle) {
    std::string old = GetText();
    // The edit box starts with cTitle when given, otherwise with the current title; old is kept so
    // Cancel can put it back.
    std::string field = cTitle.empty() ? old : cTitle;
    TDialog::NewArgs na;
    na.cCaption = "window Title";
    na.nWidth = 600;
    na.nHeight = 110;
    na.oWnd = this;
    auto dlg = TDialog::New(na);
    auto edit = std::make_shared<TControl>();
    edit->cNativeClass = "EDIT";
    edit->Place(dlg.get(), 12, 10, 570, 22, field, kit::WS_TABSTOP | kit::WS_BORDER | kit::ES_AUTOHSCROLL, 101);
    // Reads the edit text when the control has a window and cuts it to 100 characters, the same
    // limit bInit sets on the control. These lambdas capture locals by reference, so they are
    // valid only while EditTitle is running.
    auto readField = [&] {
        if (edit->hWnd) field = kit::GetWindowText(edit->hWnd);
        if (field.size() > 100) field.resize(100);
    };
    ButtonRow(dlg.get(), {.nRow = 45, .nCol = 190, .nWidth = 90, .nHeight = 25, .nGap = 30, .lPixel = true},
              {{.cCaption = "&Ok",
                .bAction =
                    [&] {
                        readField();
                        // Ok sets the text, trimmed on both sides, as the window's title.
                        SetText(alltrim(field));
                        return true;
                    },
                .nResult = kit::IDOK,
                .lDefault = true},
               {.cCaption = "&Cancel",
                .bAction =
                    [&] {
                        // Cancel still reads the text, so the value returned below is what was
                        // typed, but the title goes back to the old one.
                        readField();
                        SetText(old);
                        return true;
                    },
                .nResult = kit::IDCANCEL,
                .lCancel = true}});
    TDialog::DlgActivateArgs aa;
    aa.lCentered = true;
    aa.bInit = [&](TWindow&) {
        if (edit->hWnd) kit::SendMessage(edit->hWnd, kit::EM_LIMITTEXT, 100, 0);
        return Value();
    };
    dlg->ActivateDialog(aa);
    // The result is the last text read with trailing spaces removed; if neither button ran, it is
    // the initial text.
    return rtrim(field);
}

std::shared_ptr<TMenu> TWindow::FastEdit(int nRow, int nCol) {
    auto menu = TMenu::New(true);
    menu->AddItem("Source code...");
    // The popup is tracked at nRow, nCol in this window's client coordinates and returned once
    // tracking has ended.
    menu->Activate(nRow, nCol, this);
    return menu;
}

// ---- colour and font ----------------------------------------------------------------

bool TWindow::SelColor(bool lFore) {
    // lFore picks which colour seeds the chooser and which one changes: the text colour for true,
    // the pane colour for false; the other is passed back unchanged. Cancelling returns false with
    // nothing changed.
    auto chosen = kit::ChooseColor(hWnd, lFore ? nClrText : nClrPane);
    if (!chosen) return false;
    if (lFore)
        SetColor(*chosen, nClrPane);
    else
        SetColor(nClrText, *chosen);
    Refresh();
    return true;
}

bool TWindow::SelFont() {
    // Without a font of its own the window is described to the chooser as MS Sans Serif of height
    // -12.
    auto font = oFont ? oFont : TFont::New("MS Sans Serif", 0, -12);
    kit::FontChoice init;
    init.face = font->cFaceName;
    // Pixel height becomes points at 72 points per 96 pixels: height -12 gives 12 * 72 / 96 = 9; a
    // zero height starts the chooser at 9 points.
    init.pointSize = font->nHeight ? std::abs(font->nHeight) * 72 / 96 : 9;
    init.weight = font->lBold ? 700 : 400;
    init.italic = font->lItalic;
    init.underline = font->lUnderline;
    init.strikeOut = font->lStrikeOut;
    init.color = nClrText;
    auto chosen = kit::ChooseFont(hWnd, init);
    if (!chosen) return false;
    // Points go back to a negative pixel height, with 36 (half of 72) added to round to the
    // nearest pixel: 9 points gives -((864 + 36) / 72) = -12, 10 points gives -((960 + 36) / 72) =
    // -13.
    int height = -((chosen->pointSize * 96 + 36) / 72);
    // Weights of 700 and above also set the bold flag; the exact weight is passed as the last
    // argument as well.
    auto f = TFont::New(chosen->face, 0, height, chosen->weight >= 700, chosen->italic, chosen->underline,
                        chosen->strikeOut, 0, chosen->weight);
    SetFont(f);
    // The colour picked in the font dialog becomes the text colour; the pane colour stays.
    SetColor(chosen->color, nClrPane);
    Refresh();
    return true;
}

// ---- saved-form names and device resolution ---------------------------------------------

std::string TWindow::Event(int n) const {
    auto ev = aEvents();
    // n is 1-based; 0, a negative n or one past the end gives an empty string. Only the first
    // entry of the event's row is returned.
    return n >= 1 && size_t(n) <= ev.size() ? ev[size_t(n - 1)][0] : std::string();
}

std::string TWindow::Property(int n) const {
    auto pr = aProperties();
    return n >= 1 && size_t(n) <= pr.size() ? pr[size_t(n - 1)] : std::string();
}

namespace {
int deviceCaps(TWindow& w, int index) {
    // Reads one device capability, 0 when the window gives no device context; ReleaseDC is called
    // in both cases.
    HDC dc = w.GetDC();
    int v = dc ? kit::GetDeviceCaps(dc, index) : 0;
    w.ReleaseDC();
    return v;
}
}  // namespace

int TWindow::nVertRes() { return deviceCaps(*this, kit::VERTRES); }
int TWindow::nHorzRes() { return deviceCaps(*this, kit::HORZRES); }

// ---- VBX ------------------------------------------------------------------------------

namespace {

// No VBX library exists on this system: every load fails with "file not found".
bool callVbx(const char* /*entry*/) {
    constexpr int kFileNotFound = 2;
    kit::MSGALERT("Error code: " + std::to_string(kFileNotFound) + " loading " + "BIVBX10.DLL");
    return false;
}

}  // namespace

// All three entry points end in the same alert and return false; the entry name is not used.
bool VBXINIT() { return callVbx("VbxInit"); }
bool VBXINITDIALOG() { return callVbx("VbxInitDialog"); }
bool VBXTERM() { return callVbx("VbxTerm"); }

}  // namespace ctb::core
