#include "registers/xbrw.h"

#include <algorithm>
#include <cmath>

#include "controls/bar.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "core/menu.h"
#include "core/resources.h"
#include "core/window.h"
#include "dbf/helpers.h"
#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "print/printer.h"
#include "registers/dialogs.h"
#include "registers/listprint.h"
#include "report/rptcmds.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::registers {

using controls::TBtnBmp;
using controls::TGet;
using core::TButton;
using core::TControl;
using core::TDialog;
using core::TFont;
using core::TSay;
using grid::TXBrowse;

namespace {

std::weak_ptr<XbrwArg>& lastWindow() {
    static std::weak_ptr<XbrwArg> w;
    return w;
}

XbrwExporter& exporter() {
    static XbrwExporter e;
    return e;
}

Value objectValue(const std::shared_ptr<core::TWindow>& w) { return w ? Value(std::shared_ptr<Object>(w)) : Value(); }

// The number a text reads as: its leading number ("12abc" 12, "ROSSI" 0);
// a comma counts as the decimal point.
Decimal numberOf(const std::string& text) {
    std::string t = alltrim(text), n;
    size_t i = 0;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) n += t[i++];
    bool point = false;
    for (; i < t.size(); ++i) {
        char c = t[i];
        if (c >= '0' && c <= '9') n += c;
        else if ((c == '.' || c == ',') && !point) {
            point = true;
            n += '.';
        } else break;
    }
    if (!n.empty() && n.back() == '.') n.pop_back();
    return Decimal::parse(n).value_or(Decimal());
}

// A text that is a valid date in the date format (not the empty date).
std::optional<Date> dateOf(const std::string& text) {
    const std::string t = alltrim(text);
    if (t.empty()) return std::nullopt;
    auto d = Date::parse(t);
    if (!d || d->empty()) return std::nullopt;
    return d;
}

std::string textOf(const Value& v) { return v.isText() ? v.asText() : CVALTOCHAR(v); }

std::shared_ptr<TFont> arial(int size, bool bold = false) { return TFont::New("Arial", 0, size, bold); }

// The dialogs below are laid out in dialog units (about two screen pixels).
void picture(core::TWindow* w, double row, double col, const std::string& name, int size) {
    if (name.empty()) return;
    auto b = controls::TBitmap::New({.nRow = row, .nCol = col, .nWidth = size, .nHeight = size, .cResName = name,
                                     .lNoBorder = true, .oWnd = w, .lPixel = true});
    b->lTransparent = true;
}

void label(core::TWindow* w, double row, double col, const std::string& text, int width) {
    TSay::New(w, {.nRow = row, .nCol = col, .cText = text, .nWidth = width, .nHeight = 12, .lPixel = true});
}

std::shared_ptr<TGet> entry30(core::TWindow* w, double row, double col, std::string& text) {
    return TGet::New({.nRow = row, .nCol = col, .bSetGet = bindText(text), .oWnd = w, .nWidth = 124, .nHeight = 12,
                      .cPicture = "@!", .lPixel = true});
}

std::shared_ptr<TDialog> xbrwDialog(const std::string& caption, double bottom, const std::string& icon) {
    TDialog::NewArgs a;
    a.nTop = 10;
    a.nLeft = 20;
    a.nBottom = bottom;
    a.nRight = 63;
    a.cCaption = caption;
    a.oFont = arial(20);
    if (!icon.empty()) a.oIcon = core::TIcon::New(icon);
    return TDialog::New(a);
}

// Two buttons closing the dialog; the first (default) sets `accepted`.
// The dialog has the field being edited store what was typed (and run its
// check) before a button acts.
void twoButtons(TDialog* d, const std::string& ok, const std::string& cancel, bool& accepted) {
    auto font = arial(16);
    auto b1 = TButton::New(d, {.nRow = 44, .nCol = 34, .cCaption = ok,
                               .bAction = [d, &accepted](TControl&) {
                                   accepted = true;
                                   d->End(kit::IDOK);
                                   return Value();
                               },
                               .nWidth = 60, .nHeight = 14, .lPixel = true, .lDefault = true});
    auto b2 = TButton::New(d, {.nRow = 44, .nCol = 100, .cCaption = cancel,
                               .bAction = [d](TControl&) {
                                   d->End(kit::IDCANCEL);
                                   return Value();
                               },
                               .nWidth = 60, .nHeight = 14, .lPixel = true, .lCancel = true});
    b1->SetFont(font);
    b2->SetFont(font);
}

bool runCentred(const std::shared_ptr<TDialog>& d, const bool& accepted, std::function<void()> init = {}) {
    TDialog::DlgActivateArgs act;
    act.lCentered = true;
    if (init)
        act.bInit = [init](core::TWindow&) {
            init();
            return Value(false);
        };
    d->ActivateDialog(act);
    return accepted;
}

std::string bitmapPrefix(const XbrwArg& p) { return p.cIconPrefix.empty() ? p.prefix() : p.cIconPrefix; }

// The field a column reads: the whole expression without "#", else the
// name after the first "#" up to ",", "+" or ")".
std::string columnField(const std::string& expr) {
    const size_t hash = expr.find('#');
    if (hash == std::string::npos) return alltrim(expr);
    const size_t end = expr.find_first_of(",+)", hash + 1);
    return alltrim(expr.substr(hash + 1, end == std::string::npos ? std::string::npos : end - hash - 1));
}

std::shared_ptr<dbf::CompiledExpr> columnExpr(XbrwArg& p, size_t i) {
    auto& cols = p.compiledCols;
    if (cols.size() < p.aCols.size()) cols.resize(p.aCols.size());
    if (!cols[i]) {
        dbf::Area a = p.area();
        cols[i] = std::make_shared<dbf::CompiledExpr>(a.compile(p.aCols[i].expr));
    }
    return cols[i];
}

// The base condition as a test (empty without one).
RowTest baseTest(XbrwArg& p) {
    if (alltrim(p.cBaseFilter).empty()) return {};
    if (!p.compiledBase) {
        dbf::Area a = p.area();
        p.compiledBase = std::make_shared<dbf::CompiledExpr>(a.compile(p.cBaseFilter));
    }
    auto base = p.compiledBase;
    return [base](dbf::Area& a) {
        Value v = a.eval(*base);
        return v.isLogical() && v.asBool();
    };
}

Value callModule(const std::string& name, std::vector<Value> args) { return callRoutine(name, args); }

void clickButton(const XbrwPtr& p, int digit) {
    if (auto* b = p->button(digit)) (void)b->Click();
}

// prefix + "_GET" in a mode, then the balance.
Value runGet(const XbrwPtr& p, int nMode, TBtnBmp* button) {
    static const char* words[] = {"", "Nuovo ", "Modifica ", "Cancella ", "Mostra "};
    Value btn = button ? objectValue(button->shared_from_this()) : Value();
    Value r = callModule(p->prefix() + "_GET",
                         {Value(int64_t(nMode)), Value(std::string(words[nMode]) + p->cSingular), btn, descValue(p)});
    if (nMode != kShow && p->aSaldo) (void)XBRW_SALDO(p);
    return r;
}

void toggleTag(const XbrwPtr& p) {
    dbf::Area a = p->area();
    if (!a || a.eof() || a.fieldIndex("TAG") < 0) return;
    if (a.fieldIndex("GENNUM") >= 0 && !a.get("GENNUM").asDecimal().isZero()) return;
    if (!dbf::R_LOCK(p->cAlias)) return;
    const bool blank = alltrim(textOf(a.get("TAG"))).empty();
    (void)a.put("TAG", Value(std::string(blank ? "9" : " ")));   // a refused write keeps the old mark
    (void)a.commit();
    a.unlock();
    p->refreshView();
}

void toggleOrders(const XbrwPtr& p) {
    const XbrwOrders o = xbrwOrders(p->cSearchMode);
    dbf::Area a = p->area();
    if (!a) return;
    (void)a.setOrder(a.order() == o.second ? o.first : o.second);   // an order the index lacks keeps the current one
    if (auto* g = p->grid()) g->Refresh();
}

// The grid's export to a spreadsheet (the export says what went wrong).
void exportGrid(const XbrwPtr& p, bool calc) {
    auto* g = p->grid();
    if (!g) return;
    if (exporter()) {
        exporter()(*g, calc);
        return;
    }
    if (calc) (void)g->ToCalc();   // the file written, or empty: the export told the user
    else (void)g->ToExcel();
}

// Height of the main window's MDI area (600 without one).
int mainClientHeight() {
    Value w = globals().get("OMAINWIN");
    if (w.isObject())
        if (auto frame = std::dynamic_pointer_cast<core::TMdiFrame>(w.asObject()); frame && frame->oWndClient &&
                                                                                   frame->oWndClient->hWnd)
            return frame->oWndClient->GetCliRect().height();
    return 600;
}

}  // namespace

// ---- context -----------------------------------------------------------------------------

std::string XbrwArg::prefix() const {
    std::string p = cPrefix;
    if (!p.empty() && p.back() == '_') p.pop_back();
    return p;
}
TXBrowse* XbrwArg::grid() const { return oGrid.lock().get(); }
TBtnBmp* XbrwArg::button(int digit) const {
    return digit >= 1 && digit <= 9 ? aButtons[size_t(digit)].lock().get() : nullptr;
}
void XbrwArg::refreshView() {
    if (auto* g = grid()) g->Refresh();
}

XbrwPtr xbrwOf(const Value& v) {
    if (!v.isObject()) return nullptr;
    if (auto p = std::dynamic_pointer_cast<XbrwArg>(v.asObject())) return p;
    if (auto w = std::dynamic_pointer_cast<core::TWindow>(v.asObject())) return xbrwOf(w->Cargo);
    return nullptr;
}

XbrwPtr lastXbrwWindow() {
    XbrwPtr p = lastWindow().lock();
    return p && p->wnd() ? p : nullptr;
}

XbrwExporter setXbrwExporter(XbrwExporter e) {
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
    if (cTitle.find('/') != std::string::npos && cTitle.size() >= 2) {
        singular = cTitle.substr(0, cTitle.size() - 2);
        plural = (singular.empty() ? std::string() : singular.substr(0, singular.size() - 1)) + cTitle.back();
    } else {
        singular = plural = cTitle;
    }
    singular = noQuotes(singular);
    plural = noQuotes(plural);
}

bool xbrwWanted(const std::optional<std::string>& cButtons, int digit) {
    return !cButtons || cButtons->find(char('0' + digit)) != std::string::npos;
}

int XBRW_ACOL() { return BRW_COL(100) - 65; }

int XBRW_LARG(const std::vector<XbrwCol>& aCols, size_t i, int available) {
    if (i >= aCols.size()) return 0;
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
    if (!s.empty() && s[0] == '*') s.erase(0, 1);
    const size_t slash = s.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= s.size()) return o;
    auto numberAt = [](const std::string& t) {
        int n = 0;
        for (char c : t) {
            if (c < '0' || c > '9') break;
            n = n * 10 + (c - '0');
        }
        return n;
    };
    o.firstKind = char(std::toupper(static_cast<unsigned char>(s[0])));
    o.secondKind = char(std::toupper(static_cast<unsigned char>(s[slash + 1])));
    o.first = numberAt(s.substr(1, slash - 1));
    o.second = numberAt(s.substr(slash + 2));
    return o;
}

std::vector<XbrwField> XBRW_CMPFILTRO(const std::vector<XbrwCol>& aCols, const dbf::Area& a) {
    std::vector<XbrwField> out;
    for (size_t i = 0; i < aCols.size(); ++i) {
        const std::string name = columnField(aCols[i].expr);
        if (name.empty()) continue;
        const int idx = a.fieldIndex(name);
        if (idx < 0) continue;
        const char t = a.fieldInfo(idx).type;
        if (t != 'C' && t != 'N' && t != 'D') continue;
        out.push_back({int(i) + 1, aCols[i].header, upper(name), idx, t});
    }
    return out;
}

std::string XBRW_DATA(const XbrwPtr& p, size_t i) {
    if (i >= p->aCols.size()) return "";
    dbf::Area a = p->area();
    const std::string& expr = p->aCols[i].expr;
    if (expr.find('(') == std::string::npos) {
        const int idx = a.fieldIndex(alltrim(expr));
        if (idx >= 0) return CVALTOCHAR(a.get(idx));
    }
    // The two total columns of the list print read a field of their own.
    const std::string e = upper(alltrim(expr));
    if (e == "XBRWQT(#)") return transform(a.get("QT"), globals().text("PC_QTA"));
    if (e == "XBRWIMP(#)") return transform(a.get("IMP"), globals().text("PC_IMP"));
    return textOf(a.eval(*columnExpr(*p, i)));
}

// ---- search and filter ---------------------------------------------------------------------

RowTest xbrwSearchTest(const std::vector<XbrwField>& cols, const std::string& text) {
    const std::string t = alltrim(text);
    if (t.empty()) return {};
    std::vector<int> fields;
    if (auto d = dateOf(t)) {
        for (const XbrwField& c : cols)
            if (c.type == 'D') fields.push_back(c.field);
        if (fields.empty()) return {};
        const Date day = *d;
        return [fields, day](dbf::Area& a) {
            for (int f : fields) {
                Value v = a.get(f);
                if (v.isDate() && v.asDate() == day) return true;
            }
            return false;
        };
    }
    const Decimal n = numberOf(t);
    if (!n.isZero()) {
        for (const XbrwField& c : cols)
            if (c.type == 'N') fields.push_back(c.field);
        if (fields.empty()) return {};
        return [fields, n](dbf::Area& a) {
            for (int f : fields) {
                Value v = a.get(f);
                if (v.isNumber() && v.asDecimal() == n) return true;
            }
            return false;
        };
    }
    for (const XbrwField& c : cols)
        if (c.type == 'C') fields.push_back(c.field);
    if (fields.empty()) return {};
    const std::string want = upper(t);
    return [fields, want](dbf::Area& a) {
        for (int f : fields) {
            Value v = a.get(f);
            if (v.isText() && upper(v.asText()).find(want) != std::string::npos) return true;
        }
        return false;
    };
}

std::optional<RowTest> xbrwFilterTest(const XbrwPtr& p, const XbrwField& col, const std::string& text) {
    const XbrwCol& spec = p->aCols[size_t(col.col - 1)];
    const bool isExpr = spec.expr.find('(') != std::string::npos;
    char kind = col.type;
    std::function<Value(dbf::Area&)> valueOf;
    if (isExpr) {
        kind = spec.right ? 'N' : 'C';
        if (upper(spec.expr).find("TRANSFORM") != std::string::npos) kind = 'C';
        auto e = columnExpr(*p, size_t(col.col - 1));
        valueOf = [e](dbf::Area& a) { return a.eval(*e); };
    } else {
        const int f = col.field;
        valueOf = [f](dbf::Area& a) { return a.get(f); };
    }
    if (kind == 'N') {
        const Decimal n = numberOf(text);
        if (n.isZero()) return std::nullopt;
        return RowTest([valueOf, n](dbf::Area& a) {
            Value v = valueOf(a);
            return v.isNumber() ? v.asDecimal() == n : numberOf(textOf(v)) == n;
        });
    }
    if (kind == 'D') {
        auto d = dateOf(text);
        if (!d) return std::nullopt;
        const Date day = *d;
        return RowTest([valueOf, day](dbf::Area& a) {
            Value v = valueOf(a);
            return v.isDate() && v.asDate() == day;
        });
    }
    // The entry forces capitals: the value is compared in capitals too, or
    // no text typed in mixed case could ever be found.
    const std::string want = upper(text);
    return RowTest([valueOf, want](dbf::Area& a) { return upper(textOf(valueOf(a))).starts_with(want); });
}

void xbrwApplyFilter(const XbrwPtr& p, RowTest test) {
    dbf::Area a = p->area();
    if (!a) return;
    RowTest base = baseTest(*p);
    if (test && base) a.setFilter([test, base](dbf::Area& x) { return base(x) && test(x); });
    else if (test) a.setFilter(std::function<bool(dbf::Area&)>(test));
    else if (base) a.setFilter(std::function<bool(dbf::Area&)>(base));
    else a.clearFilter();
    (void)a.goTop();
    if (auto* g = p->grid()) g->Refresh(true);
}

namespace {

// The text search: "Ricerca " + singular, an entry of 30 characters.
Value autoSearch(const XbrwPtr& p, int nKey) {
    std::string text(30, ' ');
    if (nKey) text[0] = char(nKey);
    auto d = xbrwDialog("Ricerca " + p->cSingular, 18, p->cIcon);
    label(d.get(), 4, 34, "Ricerca " + p->cSingular, 124);
    auto entry = entry30(d.get(), 20, 34, text);
    picture(d.get(), 4, 4, bitmapPrefix(*p) + "_GET", 24);
    picture(d.get(), 40, 8, "327", 16);
    bool accepted = false;
    twoButtons(d.get(), "&CERCA", "&ESCI", accepted);
    const bool started = nKey != 0;
    if (!runCentred(d, accepted, [e = entry.get(), started] {
            if (!e->hWnd) return;
            e->SetFocus();
            if (started) e->SetPos(2);
        }))
        return Value(true);
    dbf::Area a = p->area();
    xbrwApplyFilter(p, xbrwSearchTest(XBRW_CMPFILTRO(p->aCols, a), text));
    return Value(true);
}

// The seek dialog over the two orders of the search description.
Value seekSearch(const XbrwPtr& p, int nKey) {
    std::string text(30, ' ');
    if (nKey) text[0] = char(nKey);
    const XbrwOrders o = xbrwOrders(p->cSearchMode);
    const std::string start = alltrim(text);
    bool first = (!alltrim(p->cSearchMode).empty() && alltrim(p->cSearchMode)[0] == '*') || start == "0" ||
                 !numberOf(start).isZero();
    bool second = !first;
    auto d = xbrwDialog("Ricerca " + p->cSingular, 18, p->cIcon);
    auto entry = entry30(d.get(), 6, 34, text);
    picture(d.get(), 4, 4, bitmapPrefix(*p) + "_GET", 24);
    std::shared_ptr<core::TCheckBox> c1, c2;
    c1 = core::TCheckBox::New(d.get(), {.nRow = 24, .nCol = 34, .cCaption = "CODICE", .bSetGet = bindBool(first),
                                        .nWidth = 56, .nHeight = 12, .lPixel = true,
                                        .bChange = [&](TControl&) {
                                            second = !first;
                                            if (c2) c2->SetCheck(second);
                                            return Value();
                                        }});
    c2 = core::TCheckBox::New(d.get(), {.nRow = 24, .nCol = 94, .cCaption = "DESCRIZIONE",
                                        .bSetGet = bindBool(second), .nWidth = 70, .nHeight = 12, .lPixel = true,
                                        .bChange = [&](TControl&) {
                                            first = !second;
                                            if (c1) c1->SetCheck(first);
                                            return Value();
                                        }});
    bool accepted = false;
    twoButtons(d.get(), "&CONFERMA", "&ANNULLA", accepted);
    if (!runCentred(d, accepted, [e = entry.get(), nKey] {
            if (!e->hWnd) return;
            e->SetFocus();
            if (nKey) e->SetPos(2);
        }))
        return Value(true);
    auto* g = p->grid();
    if (g) g->GoTop();
    dbf::Area a = p->area();
    const int order = first ? o.first : o.second;
    const char kind = first ? o.firstKind : o.secondKind;
    (void)a.setOrder(order);   // an order the index lacks keeps the current one
    if (kind == 'N') (void)a.seek(Value(numberOf(text)), true);   // a miss stops on the next key: wanted
    else (void)a.seek(Value(text.substr(0, std::min<size_t>(text.size(), 30))), true);
    if (a.eof()) (void)a.skip(-1);
    if (g) g->Refresh();
    return Value(true);
}

}  // namespace

Value XBRW_SRC(const XbrwPtr& p, int nKey) {
    const std::string mode = alltrim(p->cSearchMode);
    if (!mode.empty() && mode[0] == '_') {
        std::vector<Value> args{descValue(p), Value(int64_t(nKey))};
        return callRoutine(p->prefix() + mode, args);
    }
    if (upper(mode) == "AUTO") return autoSearch(p, nKey);
    return seekSearch(p, nKey);
}

bool XBRW_FILTRO(const XbrwPtr& p, const std::string& cBaseFilter) {
    dbf::Area a = p->area();
    const std::vector<XbrwField> cols = XBRW_CMPFILTRO(p->aCols, a);
    std::vector<std::string> headers;
    for (const XbrwField& c : cols) headers.push_back(c.header);
    Value chosen(std::string{});
    std::string text(30, ' ');
    auto d = xbrwDialog("Filtro " + p->cSingular, 18.1, "XBFLT_ICO");
    label(d.get(), 6, 34, "COLONNA", 48);
    controls::TComboBox::New({.nRow = 4, .nCol = 84, .bSetGet = bindValue(chosen), .aItems = headers, .nWidth = 78,
                              .nHeight = 80, .oWnd = d.get(), .lPixel = true});
    label(d.get(), 29, 34, "FILTRO", 48);
    auto entry = TGet::New({.nRow = 27, .nCol = 84, .bSetGet = bindText(text), .oWnd = d.get(), .nWidth = 78,
                            .nHeight = 12, .cPicture = "@!", .lPixel = true});
    picture(d.get(), 4, 4, p->prefix() + "_GET", 24);
    bool accepted = false;
    twoButtons(d.get(), "ATTIVA FILTRO", "ANNULLA", accepted);
    if (!runCentred(d, accepted)) return false;
    (void)cBaseFilter;   // the window's base condition is joined by xbrwApplyFilter
    std::string t = text;
    t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
    t = alltrim(t);
    const XbrwField* col = nullptr;
    if (chosen.isNumber()) {
        const long n = long(chosen.asDecimal().toInt64());
        if (n >= 1 && n <= long(cols.size())) col = &cols[size_t(n - 1)];
    } else if (chosen.isText()) {
        for (const XbrwField& c : cols)
            if (!alltrim(chosen.asText()).empty() && c.header == chosen.asText()) col = &c;
    }
    if (!col || t.empty()) {
        xbrwApplyFilter(p, {});
        return true;
    }
    std::optional<RowTest> test = xbrwFilterTest(p, *col, t);
    if (!test) {
        if (col->type == 'D' && p->aCols[size_t(col->col - 1)].expr.find('(') == std::string::npos)
            msgStop("Data non valida: " + t, "Filtro " + p->cSingular);
        return false;
    }
    xbrwApplyFilter(p, *test);
    return true;
}

// ---- balance -------------------------------------------------------------------------------

std::string XBRW_SALDO(const XbrwPtr& p) {
    if (!p->aSaldo) return "";
    dbf::Area a = p->area();
    if (!a) return "";
    const uint32_t rec = a.recNo();
    Decimal debit, credit;
    const int fd = a.fieldIndex(p->aSaldo->debit), fc = a.fieldIndex(p->aSaldo->credit);
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        if (fd >= 0) debit = debit + a.get(fd).asDecimal();
        if (fc >= 0) credit = credit + a.get(fc).asDecimal();
    }
    (void)a.goTo(rec);   // back where the user was
    const std::string text = p->aSaldo->label + " " + alltrim(transform(Value(debit - credit), globals().text("PC_IMP")));
    if (auto s = p->oSaldo.lock()) {
        s->SetText(text);
        s->Refresh();
    }
    return text;
}

// ---- save ----------------------------------------------------------------------------------

bool XBRW_REG(int nMode, const XbrwPtr& p) { return BRW_REG(nMode, p); }

// ---- keys and menu ---------------------------------------------------------------------------

bool XBRW_KEY(int nKey, const XbrwPtr& p) {
    using namespace kit;
    switch (nKey) {
    case VK_F1: case VK_INSERT: clickButton(p, 1); break;
    case VK_F2: case VK_RETURN: clickButton(p, 2); break;
    case VK_F3: case VK_DELETE: clickButton(p, 3); break;
    case VK_F4: clickButton(p, 4); break;
    case VK_F6: clickButton(p, 6); break;
    case VK_F8: if (p->button(7)) (void)XBRW_SRC(p); break;
    case VK_F9: clickButton(p, 8); break;
    case VK_F12: clickButton(p, 9); break;
    case VK_SPACE:
        if (p->lTagMode) toggleTag(p);
        else toggleOrders(p);
        break;
    default:
        if (((nKey >= '0' && nKey <= '9') || (nKey >= 'A' && nKey <= 'Z')) && p->button(7)) (void)XBRW_SRC(p, nKey);
    }
    return true;
}

bool XBRW_POP(int nRow, int nCol, const XbrwPtr& p) {
    auto menu = core::TMenu::New(true, nullptr, true);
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
    any = item(1, "&Nuovo\tF1", "XBINS_MEN") || any;
    any = item(2, "&Modifica\tF2", "XBMOD_MEN") || any;
    any = item(3, "&Cancella\tF3", "XBCAN_MEN") || any;
    any = item(4, "M&ostra\tF4", "XBVIS_MEN") || any;
    if (any) menu->AddSeparator();
    if (item(6, "&Stampa\tF6", "XBSTA_MEN")) menu->AddSeparator();
    any = false;
    any = item(7, "&Ricerca\tF8", "XBSRC_MEN") || any;
    any = item(8, "&Filtro\tF9", "XBFLT_MEN") || any;
    any = item(9, "&Export dati\tF12", "XBEXP_MEN") || any;
    if (any) menu->AddSeparator();
    std::weak_ptr<XbrwArg> w = p;
    menu->AddItem("Chiudi &finestra\tESC", [w](core::TMenuItem&) {
        if (auto pp = w.lock())
            if (auto* win = pp->wnd()) win->End();
        return Value();
    }, {}, "XBEND_MEN");
    core::TWindow* at = p->grid() ? static_cast<core::TWindow*>(p->grid()) : p->wnd();
    menu->Activate(nRow, nCol, at);
    return true;
}

// ---- list print ------------------------------------------------------------------------------

namespace {

// Picture of a total column: quantities print as integers when the total is one.
std::string XBRW_TTXX(bool quantity, const Decimal& total) {
    if (quantity) return total == Decimal(total.toInt64()) ? std::string("999999999") : globals().text("PC_QTA");
    return globals().text("PC_IMP");
}

struct PrintCol {
    std::string header;
    int chars = 1;
    std::string align;
    int total = 0;          // 1 quantity (QT), 2 amount (IMP)
    size_t col = 0;         // grid column (0-based)
};

std::string XTITLECOL(const PrintCol& c) { return c.header.empty() ? std::string(" ") : c.header; }

Value XDATACOL(const std::vector<std::vector<Value>>& rows, size_t at, size_t i) {
    if (at >= rows.size() || i >= rows[at].size()) return Value(std::string());
    return rows[at][i];
}

}  // namespace

bool XBRW_REPORT(const XbrwPtr& p, bool lPreview, const std::vector<int>& aRptCols) {
    auto* g = p->grid();
    dbf::Area a = p->area();
    if (!g || !a) return false;
    std::vector<int> cols = aRptCols;
    if (cols.empty())
        for (size_t i = 1; i <= p->aCols.size(); ++i) cols.push_back(int(i));
    cols.erase(std::remove_if(cols.begin(), cols.end(), [&](int c) { return c < 1 || c > int(p->aCols.size()); }),
               cols.end());
    if (cols.empty()) return false;
    double sumPx = 0;
    int sumCh = 0;
    for (int c : cols) {
        const auto& gc = g->aCols[size_t(c - 1)];
        sumPx += std::max(gc->nWidth, 1);
        sumCh += std::max(int(p->aCols[size_t(c - 1)].header.size()), int(std::abs(p->aCols[size_t(c - 1)].width)));
    }
    if (cols.size() > 5 && sumCh < 100) sumCh = 155;
    const bool small = sumCh > 100;
    const double scale = small ? 155 : 88;
    std::vector<PrintCol> pcs;
    for (int c : cols) {
        const auto& gc = g->aCols[size_t(c - 1)];
        PrintCol pc;
        pc.col = size_t(c - 1);
        pc.header = p->aCols[pc.col].header;
        pc.chars = std::max(int(scale / sumPx * std::max(gc->nWidth, 1) - 0.5), 1);
        pc.align = gc->DataAlign() == 1 ? "RIGHT" : gc->DataAlign() == 2 ? "CENTER" : "LEFT";
        const std::string e = upper(alltrim(p->aCols[pc.col].expr));
        if (e == "XBRWQT(#)") pc.total = 1;
        if (e == "XBRWIMP(#)") pc.total = 2;
        pcs.push_back(pc);
    }
    // The lines are read before the report runs: a run again from the
    // preview finds them.
    auto rows = std::make_shared<std::vector<std::vector<Value>>>();
    Decimal qtTotal;
    g->GoTop();
    const uint32_t rec = a.recNo();
    for ((void)a.goTop(); !a.eof(); (void)a.skip(1)) {
        std::vector<Value> line;
        for (const PrintCol& pc : pcs) {
            if (pc.total == 1) {
                line.push_back(a.get("QT"));
                qtTotal = qtTotal + a.get("QT").asDecimal();
            } else if (pc.total == 2) {
                line.push_back(a.get("IMP"));
            } else {
                line.push_back(Value(XBRW_DATA(p, pc.col)));
            }
        }
        rows->push_back(std::move(line));
    }
    (void)a.goTo(rec);
    const std::string balance = p->aSaldo ? upper(XBRW_SALDO(p)) : std::string();

    const std::string title = p->wnd() ? p->wnd()->GetText() : p->cTitle;
    std::string t1, t2;
    listTitles(title, t1, t2);
    auto pos = std::make_shared<size_t>(0);
    auto self = std::make_shared<std::weak_ptr<report::TXReport>>();
    auto text = [](std::string s) { return [s = std::move(s)] { return Value(s.empty() ? std::string(" ") : s); }; };
    auto rep = report::RPTBEGIN({.aTitle = {text(t1), text(t2), text(" ")},
                                 .aHeader = {text(reportDate())},
                                 .aFooter = {[self] {
                                     auto r = self->lock();
                                     std::string n = std::to_string(r ? r->nPage : 0);
                                     if (n.size() < 4) n = std::string(4 - n.size(), ' ') + n;
                                     return Value("Pag. " + n);
                                 }},
                                 .aFont = {arial(small ? 8 : 9)},
                                 .lPrinter = !lPreview,
                                 .lScreen = lPreview,
                                 .cName = title.empty() ? std::string("Stampa") : title,
                                 .cHAlign = "LEFT",
                                 .cFAlign = "RIGHT"});
    *self = rep;
    for (size_t i = 0; i < pcs.size(); ++i) {
        const PrintCol& pc = pcs[i];
        report::ColArgs ca{.aTitle = {text(XTITLECOL(pc))},
                           .aData = {[rows, pos, i] { return XDATACOL(*rows, *pos, i); }},
                           .nSize = pc.chars,
                           .lTotal = pc.total != 0,
                           .cAlign = pc.align,
                           .lGrid = true};
        if (pc.total) ca.aPicture = {XBRW_TTXX(pc.total == 1, qtTotal)};
        report::RPTADDCOLUMN(ca);
    }
    report::RPTEND();
    if (!rep->lCreated) {
        if (rep->oDevice) rep->oDevice->End();
        g->GoTop();
        return false;
    }
    rep->lJoin = true;
    rep->lSeparator = true;
    rep->lPageTotal = false;
    rep->bPreInit = [pos](report::TReport&) { *pos = 0; };
    rep->bSkip = [pos, rows](long) -> long {
        ++*pos;
        return *pos < rows->size() ? 1 : 0;
    };
    rep->bWhile = [pos, rows] { return *pos < rows->size(); };
    report::ActivateArgs act;
    if (!balance.empty())
        act.bPostEnd = [balance](report::TReport& r) { r.Say(1, Value(balance), 1, report::kPadLeft, r.nRow + 75); };
    rep->Activate(act);
    g->GoTop();
    g->Refresh();
    return true;
}

// ---- the window --------------------------------------------------------------------------------

namespace {

// The grid over the table (XBRW_CREA).
std::shared_ptr<TXBrowse> XBRW_CREA(const XbrwPtr& p, core::TWindow* win, int top, int width, int height) {
    auto g = TXBrowse::New(win);
    g->cAlias = p->cAlias;
    g->nTop = top;
    g->nLeft = 0;
    g->nBottom = top + height - 1;
    g->nRight = width - 1;
    g->lColDividerComplete = true;
    g->lHeader = true;
    g->lFooter = true;
    g->lHScroll = false;
    g->lVScroll = true;
    g->nMarqueeStyle = 5;
    g->nRowDividerStyle = 4;
    g->nColDividerStyle = 4;
    g->lRecordSelector = false;
    g->oFont = arial(20);
    g->SetRDD(false, false);
    const int avail = XBRW_ACOL();
    std::weak_ptr<XbrwArg> w = p;
    for (size_t i = 0; i < p->aCols.size(); ++i) {
        const XbrwCol& spec = p->aCols[i];
        auto c = g->AddCol();
        c->cHeader = spec.header;
        c->cFooter = "";
        c->cExpr = spec.expr;
        c->bStrData = [w, i] {
            auto pp = w.lock();
            return pp ? XBRW_DATA(pp, i) : std::string();
        };
        c->nWidth = std::max(XBRW_LARG(p->aCols, i, avail), 8);
        c->nHeadStrAlign = 0;
        c->nDataStrAlign = spec.right ? 1 : 0;   // XBRW_ALIGN
        const int order = spec.order;
        // XBRW_SORT: a header click selects the column's order.
        c->bLClickHeader = [w, order](int, int, unsigned, grid::TXBrwColumn&) {
            auto pp = w.lock();
            if (!pp || order <= 0) return;
            dbf::Area a = pp->area();
            (void)a.setOrder(order);   // an order the index lacks keeps the current one
            if (auto* gg = pp->grid()) gg->Refresh();
        };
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
            c->bClrSel = [w, c = c.get()] {
                grid::Colors k = c->bClrStd();
                k.back = 0xC0C0C0;
                return k;
            };
            c->bClrSelFocus = c->bClrSel;
        }
    }
    g->CreateFromCode();
    return g;
}

}  // namespace

XbrwPtr XBRW_DB(const XbrwArgs& args) {
    auto p = std::make_shared<XbrwArg>();
    xbrwNames(args.cTitle, p->cSingular, p->cPlural);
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
    p->cIcon = (args.cIconPrefix.empty() ? args.cPrefix : args.cIconPrefix) + "_ICO";
    p->oIcon = core::TIcon::New(p->cIcon);

    p->cAlias = dbf::APRI_DB(args.cFile);
    dbf::Area a = p->area();
    if (!a) return nullptr;
    if (!args.aCols.empty() && args.aCols[0].order > 0) (void)a.setOrder(args.aCols[0].order);   // missing: the table's own
    if (!alltrim(args.cFilter).empty()) xbrwApplyFilter(p, {});
    (void)a.goTop();

    // The columns share the main window's width: the window takes it.
    core::TWindow::NewArgs wa;
    wa.lPixel = true;
    wa.nTop = 0;
    wa.nLeft = 0;
    wa.nRight = XBRW_ACOL() + 45;
    wa.nBottom = std::max(mainClientHeight() - 10, 300);
    wa.cTitle = p->cPlural;
    wa.oIcon = p->oIcon;
    std::shared_ptr<core::TWindow> win = mdiChildOrWindow(wa);
    p->oWnd = win;

    auto bar = controls::TBar::New({.oWnd = win.get(), .nBtnWidth = 70, .nBtnHeight = 60, .cMode = "TOP",
                                    .l2007 = true});
    const Value cargo = descValue(p);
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
        const bool plural = digit == 6 || digit == 9;
        std::function<Value(TBtnBmp&)> act = [w, digit](TBtnBmp& b) -> Value {
            auto pp = w.lock();
            if (!pp) return Value();
            switch (digit) {
            case 1: case 2: case 3: case 4: return runGet(pp, digit, &b);
            case 6: return Value(XBRW_REPORT(pp, true, pp->aRptCols));
            case 7: return XBRW_SRC(pp);
            case 8: return Value(XBRW_FILTRO(pp, pp->cBaseFilter));
            default: exportGrid(pp, false); return Value();
            }
        };
        controls::TBtnBmp::NewBarArgs nb{.cResName1 = s.bar, .bAction = act, .oBar = bar.get(),
                                         .cToolTip = std::string(s.tip) + (plural ? p->cPlural : p->cSingular),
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
    for (size_t k = 0; k < args.aExtraBtns.size() && k < 9; ++k) {
        const XbrwButton& x = args.aExtraBtns[k];
        std::function<Value(TBtnBmp&)> act = x.action;
        if (!act) {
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
        Value wdt = globals().get("PRG_WDT");
        const int desk = wdt.isNumber() ? int(wdt.asDecimal().toInt64()) : BRW_COL(100);
        auto say = TSay::New(bar.get(), {.nRow = 10, .nCol = double(desk - 425), .cText = "", .nWidth = 400,
                                         .nHeight = 35, .lPixel = true, .oFont = arial(34, true)});
        say->nStyle |= kit::SS_RIGHT;
        say->SetColor(0x800000, 0xEFDDCF);   // navy on RGB(207, 221, 239)
        p->oSaldo = say;
        bar->lNoMenu = true;
    }

    kit::RECT r = win->GetCliRect();
    auto g = XBRW_CREA(p, win.get(), bar->nHeight(), r.width(), std::max(r.height() - bar->nHeight(), 50));
    p->oGrid = g;
    win->oClient = g;
    g->bKeyDown = [w](int key, unsigned) {
        if (auto pp = w.lock()) XBRW_KEY(key, pp);
        return Value();
    };
    g->bRClicked = [w](int row, int col, unsigned, core::TWindow&) {
        if (auto pp = w.lock()) XBRW_POP(row, col, pp);
        return Value();
    };
    g->bLDblClick = [w](int, int, unsigned, core::TWindow&) {
        auto pp = w.lock();
        if (!pp) return Value();
        if (pp->button(2)) clickButton(pp, 2);
        else if (pp->button(4)) clickButton(pp, 4);
        else if (!pp->aExtra.empty())
            if (auto b = pp->aExtra.front().lock()) (void)b->Click();
        return Value();
    };
    if (p->aSaldo) (void)XBRW_SALDO(p);
    // The window holds the context while it lives; closing it closes the table.
    win->Cargo = cargo;
    win->bValid = [w](core::TWindow&) {
        if (auto pp = w.lock()) pp->area().close();
        return true;
    };
    showChild(*win);
    (void)win->ReSize(0, r.width(), r.height());
    g->Refresh(true);
    g->SetFocus();
    lastWindow() = p;
    return p;
}

}  // namespace ctb::registers
