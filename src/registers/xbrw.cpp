/*
 * Builds and drives the generic table window. openTableWindow opens the table under an alias,
 * applies the first column's order and the base filter, then builds an MDI child with a button
 * bar, an optional balance label and a grid whose cells are read through xbrwCellText. Callbacks
 * capture the context only weakly, while the window's Cargo carries it; the window's bValid closes
 * the table. Most keys, the menu items and a double click go through clickButton, so they run the
 * same action as a bar click. Record dialogs and extra buttons reach the owning module by routine
 * names built from the prefix.
 */
#include "registers/xbrw.h"

#include <algorithm>
#include <cmath>

#include "controls/bar.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "core/mainframe.h"
#include "core/menu.h"
#include "core/resources.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "print/printer.h"
#include "records/register.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "registers/xbrw_internal.h"
#include "report/rptcmds.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::registers {

using controls::TBtnBmp;
using core::TSay;
using grid::TXBrowse;

namespace {

// A weak reference, so remembering the last window never keeps its context alive; lastXbrwWindow
// also checks that the window still exists.
std::weak_ptr<XbrwArg>& lastWindow() {
    static std::weak_ptr<XbrwArg> w;
    return w;
}

// One process-wide export hook, empty by default; setXbrwExporter swaps it and hands back the
// previous one so a test can restore it.
XbrwExporter& exporter() {
    static XbrwExporter e;
    return e;
}

// A null window gives an empty Value, so routines receive nothing rather than a null object.
Value objectValue(const std::shared_ptr<core::TWindow>& w) { return w ? Value(std::shared_ptr<Object>(w)) : Value(); }
// The field a column reads: the whole expression without "#", else the
// name after the first "#" up to ",", "+" or ")".
std::string columnField(const std::string& expr) {
    // Example: "#DES1" gives "DES1", and "DES1" without '#' comes back trimmed as is. "XBRWQT(#)"
    // has ')' right after '#', so its name is empty and xbrwSearchableColumns skips that column.
    const size_t hash = expr.find('#');
    if (hash == std::string::npos) return alltrim(expr);
    const size_t end = expr.find_first_of(",+)", hash + 1);
    return alltrim(expr.substr(hash + 1, end == std::string::npos ? std::string::npos : end - hash - 1));
}



// The route to the owning module's routines, such as prefix + "_GET".
Value callModule(const std::string& name, std::vector<Value> args) { return callRoutine(name, args); }

// A button that was not created, or is already gone, leaves the key or menu item without effect.
void clickButton(const XbrwPtr& p, int digit) {
    if (auto* b = p->button(digit)) (void)b->Click();
}

// prefix + "_GET" in a mode, then the balance.
Value runGet(const XbrwPtr& p, int nMode, TBtnBmp* button) {
    // Indexed by mode 1-4 (new, modify, delete, show); entry 0 keeps the array in line with the
    // mode numbers.
    static const char* words[] = {"", "Nuovo", "Modifica", "Cancella", "Mostra"};
    Value btn = button ? objectValue(button->shared_from_this()) : Value();
    // The mode word is passed through records::agreed with the singular's gender, giving titles
    // such as "Nuova Agenda Impegni" for a feminine singular.
    const std::string title = records::agreed(words[nMode], p->lFeminine) + " " + p->cSingular;
    // The routine receives the mode, the title, the clicked button (empty when none was given) and
    // the descriptor through which its dialog reaches the table and the save.
    Value r = callModule(p->prefix() + "_GET", {Value(int64_t(nMode)), Value(title), btn, descValue(p)});
    // Show changes nothing, so only the other modes recompute the balance.
    if (nMode != kShow && p->aSaldo) (void)xbrwBalanceText(p);   // the text is shown in the balance label
    return r;
}

void toggleTag(const XbrwPtr& p) {
    dbf::Area a = p->area();
    // Only tables with a TAG field can be marked; an empty area or end of file does nothing.
    if (!a || a.eof() || a.fieldIndex("TAG") < 0) return;
    // A record with a nonzero GENNUM keeps its mark unchanged.
    if (a.fieldIndex("GENNUM") >= 0 && !a.get("GENNUM").asDecimal().isZero()) return;
    // The mark is written only under the record lock; a refused lock leaves it as it is.
    if (!dbf::lockCurrentRecord(p->cAlias)) return;
    // A blank mark becomes "9", and any other mark, "X" included, is cleared to a blank.
    const bool blank = alltrim(textOf(a.get("TAG"))).empty();
    (void)a.put("TAG", Value(std::string(blank ? "9" : " ")));   // a refused write keeps the old mark
    (void)a.commit();   // a failed write was reported by the engine; the grid shows what is stored
    a.unlock();
    p->refreshView();
}

void toggleOrders(const XbrwPtr& p) {
    // On the second order Space goes to the first, and from any other order it goes to the second.
    // "AUTO" or a description without '/' gives orders 1 and 2.
    const XbrwOrders o = xbrwOrders(p->cSearchMode);
    dbf::Area a = p->area();
    if (!a) return;
    (void)a.setOrder(a.order() == o.second ? o.first : o.second);   // an order the index lacks keeps the current one
    if (auto* g = p->grid()) g->Refresh();
}

// The grid's export to a spreadsheet (the export says what went wrong).
void exportGrid(const XbrwPtr& p, bool calc) {
    // Without a grid there is nothing to export.
    auto* g = p->grid();
    if (!g) return;
    // An installed exporter replaces the grid's own export entirely.
    if (exporter()) {
        exporter()(*g, calc);
        return;
    }
    if (calc) (void)g->ToCalc();   // the file written, or empty: the export told the user
    else (void)g->ToExcel();
}

}  // namespace

// The compiled expression of column i (compiled once per window).
std::shared_ptr<dbf::CompiledExpr> columnExpr(XbrwArg& p, size_t i) {
    // The cache grows lazily to the column count. Each expression is compiled against the current
    // area on its first use and reused for every later cell; i must be below aCols.size().
    auto& cols = p.compiledCols;
    if (cols.size() < p.aCols.size()) cols.resize(p.aCols.size());
    if (!cols[i]) {
        dbf::Area a = p.area();
        cols[i] = std::make_shared<dbf::CompiledExpr>(a.compile(p.aCols[i].expr));
    }
    return cols[i];
}

// ---- context -----------------------------------------------------------------------------

std::string XbrwArg::prefix() const {
    // cPrefix is stored with its trailing underscore ("AGIM_"), so this gives "AGIM" for building
    // routine names.
    std::string p = cPrefix;
    if (!p.empty() && p.back() == '_') p.pop_back();
    return p;
}
TXBrowse* XbrwArg::grid() const { return oGrid.lock().get(); }
TBtnBmp* XbrwArg::button(int digit) const {
    // Slots 1-9 hold weak references, so a digit outside that range or a destroyed button gives
    // nullptr.
    return digit >= 1 && digit <= 9 ? aButtons[size_t(digit)].lock().get() : nullptr;
}
void XbrwArg::refreshView() {
    if (auto* g = grid()) g->Refresh();
}

XbrwPtr xbrwOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    // The value may be the context itself or a window whose Cargo carries it; a window is followed
    // through its Cargo until a context or a non-object is reached.
    if (auto p = std::dynamic_pointer_cast<XbrwArg>(v.asObject())) return p;
    if (auto w = std::dynamic_pointer_cast<core::TWindow>(v.asObject())) return xbrwOf(w->Cargo);
    return nullptr;
}

XbrwPtr lastXbrwWindow() {
    XbrwPtr p = lastWindow().lock();
    // The context can outlive its window; without a window it no longer counts as open.
    return p && p->wnd() ? p : nullptr;
}

XbrwExporter setXbrwExporter(XbrwExporter e) {
    // Swaps rather than only setting, so the caller gets the previous exporter back.
    XbrwExporter old = std::move(exporter());
    exporter() = std::move(e);
    return old;
}

// ---- small parts -------------------------------------------------------------------------

void xbrwNames(const std::string& cTitle, std::string& singular, std::string& plural) {
    auto noQuotes = [](std::string s) {
        s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
        return s;
    };
    // Example "Registrazione/i": dropping the last two characters gives the singular
    // "Registrazione", and the plural is the singular less its last letter plus the title's last
    // character, "Registrazion" + "i". A title without '/' serves as both names.
    if (cTitle.find('/') != std::string::npos && cTitle.size() >= 2) {
        singular = cTitle.substr(0, cTitle.size() - 2);
        plural = (singular.empty() ? std::string() : singular.substr(0, singular.size() - 1)) + cTitle.back();
    } else {
        singular = plural = cTitle;
    }
    // Quotes are stripped after the split, so they reach neither the messages nor the window
    // title.
    singular = noQuotes(singular);
    plural = noQuotes(plural);
}

bool xbrwWanted(const std::optional<std::string>& cButtons, int digit) {
    // No string means every button; otherwise only the digits it contains count, e.g. "1234" gives
    // new, modify, delete and show only.
    return !cButtons || cButtons->find(char('0' + digit)) != std::string::npos;
}

// openTableWindow makes the window 45 pixels wider than this.
int xbrwAvailableWidth() { return listColumnWidth(100) - 65; }

int xbrwColumnWidth(const std::vector<XbrwCol>& aCols, size_t i, int available) {
    if (i >= aCols.size()) return 0;
    // Negative widths are shares: with widths -1, -3 and 50 and 1000 pixels available, negatives
    // is 4, so the columns get 250, 750 and 500. Positive widths take their percent of the full
    // available width, regardless of the shares.
    double negatives = 0;
    for (const XbrwCol& c : aCols)
        if (c.width < 0) negatives += -c.width;
    const double w = aCols[i].width;
    if (w < 0) return negatives > 0 ? int(-w * available / negatives) : 0;
    return int(w * available / 100);
}

XbrwOrders xbrwOrders(const std::string& cSearch) {
    XbrwOrders o;
    std::string s = alltrim(cSearch);
    // A leading '*' is ignored.
    if (!s.empty() && s[0] == '*') s.erase(0, 1);
    const size_t slash = s.find('/');
    // The defaults stay (orders 1 and 2, kinds 'N' and 'C') without a '/', as in "AUTO" or "_" +
    // name, or when nothing stands before or after it.
    if (slash == std::string::npos || slash == 0 || slash + 1 >= s.size()) return o;
    // Reads leading digits only and stops at the first other character; no digits give 0.
    auto numberAt = [](const std::string& t) {
        int n = 0;
        for (char c : t) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
        }
        return n;
    };
    // Example "*N1/C2" becomes "N1/C2": the letters before and after '/' give kinds 'N' and 'C',
    // uppercased, and the digits after each give orders 1 and 2.
    o.firstKind = char(std::toupper(static_cast<unsigned char>(s[0])));
    o.secondKind = char(std::toupper(static_cast<unsigned char>(s[slash + 1])));
    o.first = numberAt(s.substr(1, slash - 1));
    o.second = numberAt(s.substr(slash + 2));
    return o;
}

std::vector<XbrwField> xbrwSearchableColumns(const std::vector<XbrwCol>& aCols, const dbf::Area& a) {
    std::vector<XbrwField> out;
    for (size_t i = 0; i < aCols.size(); ++i) {
        // A column is searchable only when its expression names an existing field of type C, N or
        // D. Computed columns such as "XBRWQT(#)" or "UPPER(DES)" name no field and are left out.
        const std::string name = columnField(aCols[i].expr);
        if (name.empty()) continue;
        const int idx = a.fieldIndex(name);
        if (idx < 0) continue;
        const char t = a.fieldInfo(idx).type;
        if (t != 'C' && t != 'N' && t != 'D') continue;
        // Column numbers count from 1 and the name is stored in capitals.
        out.push_back({int(i) + 1, aCols[i].header, upper(name), idx, t});
    }
    return out;
}

std::string xbrwCellText(const XbrwPtr& p, size_t i) {
    if (i >= p->aCols.size()) return "";
    dbf::Area a = p->area();
    const std::string& expr = p->aCols[i].expr;
    // An expression without '(' that names a field is read directly, without compiling. A name
    // that is not a field falls through to the compiled path.
    if (expr.find('(') == std::string::npos) {
        const int idx = a.fieldIndex(alltrim(expr));
        if (idx >= 0) return CVALTOCHAR(a.get(idx));
    }
    // The two total columns of the list print read a field of their own.
    const std::string e = upper(alltrim(expr));
    // These two columns format their own field with the program's quantity and amount pictures
    // instead of evaluating the expression.
    if (e == "XBRWQT(#)") return transform(a.get("QT"), programSettings().pictures.quantity);
    if (e == "XBRWIMP(#)") return transform(a.get("IMP"), programSettings().pictures.amount);
    // Every other column evaluates its expression on the current record; columnExpr compiles it
    // once.
    return textOf(a.eval(*columnExpr(*p, i)));
}

// ---- columns of a typed register ----------------------------------------------------------

std::vector<XbrwCol> xbrwColumns(const records::RegisterDef& def) {
    std::vector<XbrwCol> out;
    // An empty expression falls back to the field name, and a listWidth of 0 or less falls back to
    // width, so a column without list settings keeps its normal width.
    for (const records::Column& c : def.columns)
        out.push_back({c.heading, c.expr.empty() ? c.field : c.expr, c.listWidth > 0 ? c.listWidth : double(c.width),
                       c.right, c.order});
    return out;
}

// ---- balance -------------------------------------------------------------------------------

std::string xbrwBalanceText(const XbrwPtr& p) {
    // Without a balance definition the text is empty and the label is left untouched.
    if (!p->aSaldo) return "";
    dbf::Area a = p->area();
    // Without an open table, likewise.
    if (!a) return "";
    const Decimal sum = records::balance(a, p->aSaldo->debit, p->aSaldo->credit);   // back where the user was
    const std::string text = p->aSaldo->label + " " + alltrim(transform(Value(sum), programSettings().pictures.amount));
    // The label is held weakly: once the window is gone the text is still returned but shown
    // nowhere.
    if (auto s = p->oSaldo.lock()) {
        s->SetText(text);
        s->Refresh();
    }
    return text;
}

// ---- save ----------------------------------------------------------------------------------

bool xbrwSave(int nMode, const XbrwPtr& p) { return saveDialogRecord(nMode, p); }

// ---- keys and menu ---------------------------------------------------------------------------

bool xbrwKey(int nKey, const XbrwPtr& p) {
    using namespace kit;
    // F1/Insert, F2/Enter, F3/Delete, F4, F6, F9 and F12 click buttons 1, 2, 3, 4, 6, 8 and 9, so
    // a key whose button was left out does nothing.
    switch (nKey) {
    case VK_F1: case VK_INSERT: clickButton(p, 1); break;
    case VK_F2: case VK_RETURN: clickButton(p, 2); break;
    case VK_F3: case VK_DELETE: clickButton(p, 3); break;
    case VK_F4: clickButton(p, 4); break;
    case VK_F6: clickButton(p, 6); break;
    // F8 runs the search directly rather than clicking, but still only when the search button
    // exists.
    case VK_F8: if (p->button(7)) (void)xbrwSearch(p); break;   // the search shows its result in the grid
    case VK_F9: clickButton(p, 8); break;
    case VK_F12: clickButton(p, 9); break;
    // Space marks the record in tag mode, and otherwise switches between the two search orders.
    case VK_SPACE:
        if (p->lTagMode) toggleTag(p);
        else toggleOrders(p);
        break;
    default:
        // A digit or a letter key (virtual key codes 'A'-'Z') starts the search with that
        // character, but only when the search button exists.
        if (((nKey >= '0' && nKey <= '9') || (nKey >= 'A' && nKey <= 'Z')) && p->button(7)) (void)xbrwSearch(p, nKey);
    }
    // Every key is reported as handled, including keys mapped to nothing.
    return true;
}

bool xbrwMenu(int nRow, int nCol, const XbrwPtr& p) {
    auto menu = core::TMenu::New(true, nullptr, true);
    // Adds an item only for a button that exists. The item clicks that button through a weak
    // reference, so a menu still open after the window closed does nothing.
    auto item = [&](int digit, const char* prompt, const char* bitmap) {
        if (!p->button(digit)) return false;
        std::weak_ptr<XbrwArg> w = p;
        menu->AddItem(prompt, [w, digit](core::TMenuItem&) {
            if (auto pp = w.lock()) clickButton(pp, digit);
            return Value();
        }, {}, bitmap);
        return true;
    };
    bool any = false;
    // item() stands before "|| any" so every item is added; with the operands swapped,
    // short-circuiting would skip every item after the first one added.
    any = item(1, "&Nuovo\tF1", "XBINS_MEN") || any;
    any = item(2, "&Modifica\tF2", "XBMOD_MEN") || any;
    any = item(3, "&Cancella\tF3", "XBCAN_MEN") || any;
    any = item(4, "M&ostra\tF4", "XBVIS_MEN") || any;
    // A separator follows a group only when the group added at least one item.
    if (any) menu->AddSeparator();
    // Print forms a group of its own.
    if (item(6, "&Stampa\tF6", "XBSTA_MEN")) menu->AddSeparator();
    any = false;
    any = item(7, "&Ricerca\tF8", "XBSRC_MEN") || any;
    any = item(8, "&Filtro\tF9", "XBFLT_MEN") || any;
    any = item(9, "&Export dati\tF12", "XBEXP_MEN") || any;
    if (any) menu->AddSeparator();
    std::weak_ptr<XbrwArg> w = p;
    // The close item is always present; it ends the window, whose bValid then closes the table.
    menu->AddItem("Chiudi &finestra\tESC", [w](core::TMenuItem&) {
        if (auto pp = w.lock())
            if (auto* win = pp->wnd()) win->End();
        return Value();
    }, {}, "XBEND_MEN");
    // The menu is anchored to the grid, or to the window while no grid exists.
    core::TWindow* at = p->grid() ? static_cast<core::TWindow*>(p->grid()) : p->wnd();
    menu->Activate(nRow, nCol, at);
    return true;
}

// ---- the window --------------------------------------------------------------------------------

namespace {

// The grid over the table (xbrwCreateGrid).
std::shared_ptr<TXBrowse> xbrwCreateGrid(const XbrwPtr& p, core::TWindow* win, int top, int width, int height) {
    auto g = TXBrowse::New(win);
    g->cAlias = p->cAlias;
    g->nTop = top;
    g->nLeft = 0;
    // Coordinates are inclusive, so the last row and column are top + height - 1 and width - 1.
    g->nBottom = top + height - 1;
    g->nRight = width - 1;
    g->lColDividerComplete = true;
    g->lHeader = true;
    g->lFooter = true;
    // Both bars: the columns past the right edge of a narrow window are
    // seen to be there and reached by the mouse as well as by the keys.
    g->lHScroll = true;
    g->lVScroll = true;
    g->nMarqueeStyle = 5;
    g->nRowDividerStyle = 4;
    g->nColDividerStyle = 4;
    g->lRecordSelector = false;
    g->oFont = arial(20);
    g->SetRDD(false, false);
    // Column widths come from the shared available width, not from this window's client width.
    const int avail = xbrwAvailableWidth();
    std::weak_ptr<XbrwArg> w = p;
    for (size_t i = 0; i < p->aCols.size(); ++i) {
        const XbrwCol& spec = p->aCols[i];
        auto c = g->AddCol();
        c->cHeader = spec.header;
        c->cFooter = "";
        c->cExpr = spec.expr;
        // Each cell asks xbrwCellText for its column index; once the context is gone the cell
        // shows empty text.
        c->bStrData = [w, i] {
            auto pp = w.lock();
            return pp ? xbrwCellText(pp, i) : std::string();
        };
        // At least 8 pixels, so a tiny share still leaves a visible column.
        c->nWidth = std::max(xbrwColumnWidth(p->aCols, i, avail), 8);
        c->nHeadStrAlign = 0;
        c->nDataStrAlign = spec.right ? 1 : 0;   // XBRW_ALIGN
        const int order = spec.order;
        // XBRW_SORT: a header click selects the column's order.
        c->bLClickHeader = [w, order](int, int, unsigned, grid::TXBrwColumn&) {
            auto pp = w.lock();
            // A column with order 0 ignores header clicks.
            if (!pp || order <= 0) return;
            dbf::Area a = pp->area();
            (void)a.setOrder(order);   // an order the index lacks keeps the current one
            if (auto* gg = pp->grid()) gg->Refresh();
        };
        // In tag mode the text colour shows the record's mark: "X" and "9" each get their own
        // colour, and any other mark keeps the default.
        if (p->lTagMode) {
            c->bClrStd = [w] {
                grid::Colors k{.text = 0, .back = 0xFFFFFF};
                auto pp = w.lock();
                if (!pp) return k;
                const std::string tag = textOf(pp->area().get("TAG"));
                if (alltrim(tag) == "X") k.text = 0x008000;
                else if (alltrim(tag) == "9") k.text = 0x008080;
                return k;
            };
            // A selected row keeps the mark's text colour and changes only its background.
            c->bClrSel = [w, c = c.get()] {
                grid::Colors k = c->bClrStd();
                k.back = 0xC0C0C0;
                return k;
            };
            // The focused selection looks the same as the unfocused one.
            c->bClrSelFocus = c->bClrSel;
        }
    }
    g->CreateFromCode();
    return g;
}

}  // namespace

XbrwPtr openTableWindow(const XbrwArgs& args) {
    auto p = std::make_shared<XbrwArg>();
    xbrwNames(args.cTitle, p->cSingular, p->cPlural);
    p->lFeminine = args.lFeminine;
    // Stored with the underscore; prefix() strips it again.
    p->cPrefix = args.cPrefix + "_";
    p->cSearchMode = args.cSearch;
    p->aCols = args.aCols;
    p->x10 = args.x10;
    p->cIconPrefix = args.cIconPrefix;
    p->cFile = args.cFile;
    p->aSaldo = args.aSaldo;
    p->lTagMode = args.lTagMode;
    p->cBaseFilter = args.cFilter;
    p->aRptCols = args.aRptCols;
    p->cTitle = p->cPlural;
    // The icon comes from the icon prefix when one is given, else from the routine prefix, e.g.
    // "AGIM_ICO".
    p->cIcon = (args.cIconPrefix.empty() ? args.cPrefix : args.cIconPrefix) + "_ICO";
    p->oIcon = core::TIcon::New(p->cIcon);

    // The table is opened before any window is built, so a failed open returns nullptr and creates
    // nothing.
    p->cAlias = dbf::openTableAlias(args.cFile);
    dbf::Area a = p->area();
    if (!a) return nullptr;
    // The first column's order, when it has one, is the opening order.
    if (!args.aCols.empty() && args.aCols[0].order > 0) (void)a.setOrder(args.aCols[0].order);   // missing: the table's own
    // An empty test installs the base filter alone.
    if (!alltrim(args.cFilter).empty()) xbrwApplyFilter(p, {});
    (void)a.goTop();

    // The columns share the main window's width: the window takes it.
    core::TWindow::NewArgs wa;
    wa.lPixel = true;
    wa.nTop = 0;
    wa.nLeft = 0;
    // Window size: 45 pixels wider than the columns' available width, and as tall as the main
    // client area less 10, never under 300.
    wa.nRight = xbrwAvailableWidth() + 45;
    wa.nBottom = std::max(core::mainClientHeight() - 10, 300);
    wa.cTitle = p->cPlural;
    wa.oIcon = p->oIcon;
    std::shared_ptr<core::TWindow> win = mdiChildOrWindow(wa);
    // lastXbrwWindow and the close menu item find the window here.
    p->oWnd = win;

    auto bar = controls::TBar::New({.oWnd = win.get(), .nBtnWidth = 70, .nBtnHeight = 60, .cMode = "TOP",
                                    .l2007 = true});
    // The window and the record and extra buttons get this same descriptor value as cargo.
    const Value cargo = descValue(p);
    // Callbacks capture this weak reference, not the context, so the bar, the grid and the menus
    // do not keep it alive.
    std::weak_ptr<XbrwArg> w = p;
    struct Std {
        int digit;
        const char *caption, *bar, *menu, *tip;
    };
    const Std stds[] = {
        {1, "Nuovo", "XBINS_BAR", "XBINS_MEN", "[F1] Nuovo "},
        {2, "Modifica", "XBMOD_BAR", "XBMOD_MEN", "[F2] Modifica "},
        {3, "Cancella", "XBCAN_BAR", "XBCAN_MEN", "[F3] Cancella "},
        {4, "Mostra", "XBVIS_BAR", "XBVIS_MEN", "[F4] Mostra "},
        {6, "Stampa", "XBSTA_BAR", "XBSTA_MEN", "[F6] Stampa Elenco "},
        {7, "Ricerca", "XBSRC_BAR", "XBSRC_MEN", "[F8] Ricerca "},
        {8, "Filtro", "XBFLT_BAR", "XBFLT_MEN", "[F9] Filtro "},
        {9, "Esporta dati", "XBEXP_BAR", "XBEXP_MEN", "[F12] Esporta "},
    };
    for (const Std& s : stds) {
        if (!xbrwWanted(args.cButtons, s.digit)) continue;
        const int digit = s.digit;
        // Print and export put the plural in their tooltip ("[F6] Stampa Elenco " + plural); the
        // other buttons put the singular.
        const bool plural = digit == 6 || digit == 9;
        std::function<Value(TBtnBmp&)> act = [w, digit](TBtnBmp& b) -> Value {
            auto pp = w.lock();
            if (!pp) return Value();
            switch (digit) {
            // Buttons 1-4 open the module's record dialog in the mode of their digit, passing the
            // clicked button.
            case 1: case 2: case 3: case 4: return runGet(pp, digit, &b);
            case 6: return Value(xbrwPrint(pp, true, pp->aRptCols));
            case 7: return xbrwSearch(pp);
            case 8: return Value(xbrwFilter(pp, pp->cBaseFilter));
            // A plain click on button 9 exports to Excel; its popup offers both targets.
            default: exportGrid(pp, false); return Value();
            }
        };
        controls::TBtnBmp::NewBarArgs nb{.cResName1 = s.bar, .bAction = act, .oBar = bar.get(),
                                         .cToolTip = (digit == 1 ? "[F1] " + records::agreed("Nuovo", p->lFeminine) + " "
                                                                 : std::string(s.tip)) +
                                                     (plural ? p->cPlural : p->cSingular),
                                         .cCaption = s.caption, .cResName3 = s.menu};
        if (digit == 9) {
            auto m = core::TMenu::New(true, nullptr, true);
            m->AddItem("Invia dati MS-EXCEL", [w](core::TMenuItem&) {
                if (auto pp = w.lock()) exportGrid(pp, false);
                return Value();
            }, {}, "KT_BEXCEL");
            m->AddSeparator();
            m->AddItem("Invia dati OPEN OFFICE CALC", [w](core::TMenuItem&) {
                if (auto pp = w.lock()) exportGrid(pp, true);
                return Value();
            }, {}, "KT_BOCALC");
            nb.oPopup = m;
        }
        auto btn = controls::TBtnBmp::NewBar(nb);
        if (digit <= 4) btn->Cargo = cargo;
        p->aButtons[size_t(digit)] = btn;
    }
    // At most nine extra buttons are built; any further ones are ignored.
    for (size_t k = 0; k < args.aExtraBtns.size() && k < 9; ++k) {
        const XbrwButton& x = args.aExtraBtns[k];
        std::function<Value(TBtnBmp&)> act = x.action;
        if (!act) {
            // Without an action, the k-th extra button (from 1) calls prefix + "_BUT" + k by name,
            // e.g. "AGIM_BUT1", with the button as its argument.
            const std::string name = args.cPrefix + "_BUT" + std::to_string(k + 1);
            act = [name](TBtnBmp& b) {
                std::vector<Value> a{objectValue(b.shared_from_this())};
                return callRoutine(name, a);
            };
        }
        auto btn = controls::TBtnBmp::NewBar({.cResName1 = x.barBitmap, .bAction = act, .oBar = bar.get(),
                                              .cToolTip = x.tooltip, .cCaption = x.caption,
                                              .cResName3 = x.menuBitmap});
        btn->Cargo = cargo;
        p->aExtra.push_back(btn);
    }
    if (p->aSaldo) {
        const int known = sessionSettings().screenWidth;
        // The label sits 425 pixels in from the right edge of the screen width in the session
        // settings, or of the main window's width when that width is unknown, and is 400 pixels
        // wide.
        const int desk = known > 0 ? known : listColumnWidth(100);
        auto say = TSay::New(bar.get(), {.nRow = 10, .nCol = double(desk - 425), .cText = "", .nWidth = 400,
                                         .nHeight = 35, .lPixel = true, .oFont = arial(34, true)});
        say->nStyle |= kit::SS_RIGHT;
        say->SetColor(0x800000, 0xEFDDCF);   // navy on RGB(207, 221, 239)
        p->oSaldo = say;
        bar->lNoMenu = true;
    }

    kit::RECT r = win->GetCliRect();
    // The grid fills the client area under the bar and is at least 50 pixels tall.
    auto g = xbrwCreateGrid(p, win.get(), bar->nHeight(), r.width(), std::max(r.height() - bar->nHeight(), 50));
    p->oGrid = g;
    win->oClient = g;
    g->bKeyDown = [w](int key, unsigned) {
        if (auto pp = w.lock()) xbrwKey(key, pp);
        return Value();
    };
    g->bRClicked = [w](int row, int col, unsigned, core::TWindow&) {
        if (auto pp = w.lock()) xbrwMenu(row, col, pp);
        return Value();
    };
    // Depending on which buttons exist, a double click modifies the record, else shows it, else
    // runs the first extra button.
    g->bLDblClick = [w](int, int, unsigned, core::TWindow&) {
        auto pp = w.lock();
        if (!pp) return Value();
        if (pp->button(2)) clickButton(pp, 2);
        else if (pp->button(4)) clickButton(pp, 4);
        else if (!pp->aExtra.empty())
            if (auto b = pp->aExtra.front().lock()) (void)b->Click();
        return Value();
    };
    // The balance is shown at once, before the first change.
    if (p->aSaldo) (void)xbrwBalanceText(p);   // the text is shown in the balance label
    // The window holds the context while it lives; closing it closes the table.
    win->Cargo = cargo;
    // Closing the window closes the table through the weak context; a context already gone closes
    // nothing.
    win->bValid = [w](core::TWindow&) {
        if (auto pp = w.lock()) pp->area().close();
        return true;
    };
    showChild(*win);
    (void)win->ReSize(0, r.width(), r.height());
    g->Refresh(true);
    g->SetFocus();
    // Set only after the window is fully built, so lastXbrwWindow gives only a window that was
    // built completely.
    lastWindow() = p;
    return p;
}

}  // namespace ctb::registers
