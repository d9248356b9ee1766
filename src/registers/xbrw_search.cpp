// The generic table window's text search, seek dialog and column filter.
#include "registers/xbrw.h"

#include <algorithm>
#include <cmath>

#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/kitctrls.h"
#include "core/resources.h"
#include "core/window.h"
#include "grid/xbrowse.h"
#include "kit/messages.h"
#include "records/register.h"
#include "registers/dialogs.h"
#include "registers/xbrw_internal.h"
#include "rt/globals.h"
#include "rt/picture.h"
#include "rt/prompt.h"
#include "rt/routines.h"
#include "rt/text.h"
#include "rt/valhelp.h"

namespace ctb::registers {

using controls::TGet;
using core::TButton;
using core::TControl;
using core::TDialog;
using core::TSay;


namespace {

// The number a text reads as: its leading number ("12abc" 12, "ROSSI" 0);
// a comma counts as the decimal point.
Decimal numberOf(const std::string& text) {
    // Only a leading sign, digits and the first point or comma are kept. "-3,5kg" gives "-3.5",
    // while "ROSSI" gives an empty text that parses to nothing and so reads as zero.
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
    // A trailing point, as in "12.", is dropped so that "12" is parsed.
    if (!n.empty() && n.back() == '.') n.pop_back();
    return Decimal::parse(n).value_or(Decimal());
}

// A text that is a valid date in the date format (not the empty date).
std::optional<Date> dateOf(const std::string& text) {
    const std::string t = alltrim(text);
    if (t.empty()) return std::nullopt;
    auto d = Date::parse(t);
    // A text that parses to the empty date counts as no date at all.
    if (!d || d->empty()) return std::nullopt;
    return d;
}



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

// An entry forcing capitals (@!), 124 units wide, bound directly to the caller's text.
std::shared_ptr<TGet> entry30(core::TWindow* w, double row, double col, std::string& text) {
    return TGet::New({.nRow = row, .nCol = col, .bSetGet = bindText(text), .oWnd = w, .nWidth = 124, .nHeight = 12,
                      .cPicture = "@!", .lPixel = true});
}

// All dialogs here share position, width and font; only the caption, the bottom edge and an
// optional icon differ.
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
    core::ConfirmRow(d, {.nRow = 44, .nCol = 34, .nWidth = 60, .nHeight = 14, .nGap = 6, .lPixel = true, .oFont = arial(16)},
                     accepted, ok, cancel);
}

// Runs the dialog centred. init, when given, runs as the dialog starts. The answer is accepted as
// the buttons left it.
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

// The window's own icon prefix, or prefix() when that is empty.
std::string bitmapPrefix(const XbrwArg& p) { return p.cIconPrefix.empty() ? p.prefix() : p.cIconPrefix; }


// The base condition as a test (empty without one).
RowTest baseTest(XbrwArg& p) {
    if (alltrim(p.cBaseFilter).empty()) return {};
    // The base condition is compiled at most once per window and kept in compiledBase for later
    // calls.
    if (!p.compiledBase) {
        dbf::Area a = p.area();
        p.compiledBase = std::make_shared<dbf::CompiledExpr>(a.compile(p.cBaseFilter));
    }
    auto base = p.compiledBase;
    return [base](dbf::Area& a) {
        Value v = a.eval(*base);
        // A row passes only when the condition gives a logical true; a result of any other type
        // rejects it.
        return v.isLogical() && v.asBool();
    };
}

}  // namespace

// ---- search and filter ---------------------------------------------------------------------

RowTest xbrwSearchTest(const std::vector<XbrwField>& cols, const std::string& text) {
    // The test is picked by what the text reads as. A valid date matches date columns by equality;
    // otherwise a nonzero leading number matches numeric columns; otherwise text columns
    // containing the text match. The answer is an empty test when the text is blank or no column
    // has the needed type.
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
    // "0" and "ROSSI" both read as zero, so both fall through to the text search instead of
    // searching for the number 0.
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
    // Without regard to case, accented letters too, on both sides.
    const std::string want = upperText(t);
    // A row matches when any text column contains the text anywhere, case ignored, so "oss" finds
    // "ROSSI".
    return [fields, want](dbf::Area& a) {
        for (int f : fields) {
            Value v = a.get(f);
            if (v.isText() && upperText(v.asText()).find(want) != std::string::npos) return true;
        }
        return false;
    };
}

// The filter test for one column. Returns nullopt when the text gives no usable number or date for
// that column.
std::optional<RowTest> xbrwFilterTest(const XbrwPtr& p, const XbrwField& col, const std::string& text) {
    const XbrwCol& spec = p->aCols[size_t(col.col - 1)];
    // A column whose expression holds a parenthesis is evaluated rather than read as a field. Its
    // kind is then taken from the layout: right-aligned means numeric, and any TRANSFORM means
    // text.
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
            // Values that are not numbers are compared by the number their shown text starts with.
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
    const std::string want = upperText(text);
    // Text columns match by prefix here, unlike the contains test of the text search.
    return RowTest([valueOf, want](dbf::Area& a) { return upperText(textOf(valueOf(a))).starts_with(want); });
}

// Installs the test joined with the window's base condition, or either one alone, or clears the
// filter when neither exists. Then it moves to the first passing record and refreshes the grid.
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
    // The key that opened the dialog becomes the first of the 30 characters, and the cursor is
    // then set at position 2 so typing continues after it.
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
    // Cancelling leaves the filter as it was; both outcomes answer true.
    if (!runCentred(d, accepted, [e = entry.get(), started] {
            if (!e->hWnd) return;
            e->SetFocus();
            if (started) e->SetPos(2);
        }))
        return Value(true);
    dbf::Area a = p->area();
    // A blank text gives an empty test, which drops the search and leaves only the base condition.
    xbrwApplyFilter(p, xbrwSearchTest(xbrwSearchableColumns(p->aCols, a), text));
    return Value(true);
}

// The seek dialog over the two orders of the search description.
Value seekSearch(const XbrwPtr& p, int nKey) {
    std::string text(30, ' ');
    if (nKey) text[0] = char(nKey);
    const XbrwOrders o = xbrwOrders(p->cSearchMode);
    const std::string start = alltrim(text);
    // The code order is preselected when the search mode starts with '*' or the opening key reads
    // as a number; otherwise the description order is.
    bool first = (!alltrim(p->cSearchMode).empty() && alltrim(p->cSearchMode)[0] == '*') || start == "0" ||
                 !numberOf(start).isZero();
    bool second = !first;
    auto d = xbrwDialog("Ricerca " + p->cSingular, 18, p->cIcon);
    auto entry = entry30(d.get(), 6, 34, text);
    picture(d.get(), 4, 4, bitmapPrefix(*p) + "_GET", 24);
    std::shared_ptr<core::TCheckBox> c1, c2;
    // The two boxes stay mutually exclusive: each change sets the other to the opposite. The
    // lambdas capture locals by reference, and these live until the dialog has closed in this
    // function.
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
    // Numeric keys are sought as the number the text starts with; other keys as the whole
    // 30-character text.
    const Value given = kind == 'N' ? Value(numberOf(text)) : Value(text.substr(0, std::min<size_t>(text.size(), 30)));
    // Sought as a value of the order's own key: a text that is none is said.
    if (Result<Value> key = records::seekValue(a, given); !key) {
        msgAlert(key.message(), "Ricerca " + p->cSingular);
    } else {
        (void)a.seek(*key, true);   // a miss stops on the next key: wanted
        // A key beyond the last record leaves the area at eof, so one step back shows the last
        // record instead.
        if (a.eof()) (void)a.skip(-1);
    }
    if (g) g->Refresh();
    return Value(true);
}

}  // namespace

// A search mode starting with '_' calls the routine named by prefix plus mode, passing the
// description value and the key. "AUTO" in any case gives the text search; anything else gives the
// seek dialog.
Value xbrwSearch(const XbrwPtr& p, int nKey) {
    const std::string mode = alltrim(p->cSearchMode);
    if (!mode.empty() && mode[0] == '_') {
        std::vector<Value> args{descValue(p), Value(int64_t(nKey))};
        return callRoutine(p->prefix() + mode, args);
    }
    if (upper(mode) == "AUTO") return autoSearch(p, nKey);
    return seekSearch(p, nKey);
}

// Asks for a column and a text and filters on them. Returns false when cancelled or when no test
// can be built, and true otherwise.
bool xbrwFilter(const XbrwPtr& p, const std::string& cBaseFilter) {
    dbf::Area a = p->area();
    const std::vector<XbrwField> cols = xbrwSearchableColumns(p->aCols, a);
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
    // Double quotes are stripped from the typed text before it is trimmed.
    t.erase(std::remove(t.begin(), t.end(), '"'), t.end());
    t = alltrim(t);
    const XbrwField* col = nullptr;
    // The combo may leave either a 1-based item number or the header text; both are mapped to a
    // searchable column.
    if (chosen.isNumber()) {
        const long n = long(chosen.asDecimal().toInt64());
        if (n >= 1 && n <= long(cols.size())) col = &cols[size_t(n - 1)];
    } else if (chosen.isText()) {
        for (const XbrwField& c : cols)
            if (!alltrim(chosen.asText()).empty() && c.header == chosen.asText()) col = &c;
    }
    // With no column or an empty text, the filter is cleared down to the base condition.
    if (!col || t.empty()) {
        xbrwApplyFilter(p, {});
        return true;
    }
    std::optional<RowTest> test = xbrwFilterTest(p, *col, t);
    if (!test) {
        // Only a plain date field gets a message; every other refusal just returns false.
        if (col->type == 'D' && p->aCols[size_t(col->col - 1)].expr.find('(') == std::string::npos)
            msgStop("Data non valida: " + t, "Filtro " + p->cSingular);
        return false;
    }
    xbrwApplyFilter(p, *test);
    return true;
}

}  // namespace ctb::registers
