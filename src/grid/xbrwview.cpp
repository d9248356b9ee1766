// A value that is a list or an object shown in a browse window of its own:
// what a double click (or an edit) on such a cell opens.  A list shows one
// row per element (an element that is a list is a row of cells); a
// table-like object or a record set is browsed as such; any other object
// shows its data members, {number, name, value}.  The window's grid edits
// in place when asked: a list's cells are written into the list itself
// (the cell's value is that same list), a member back into its object.
#include <algorithm>
#include <cctype>

#include "grid/xbrowse.h"
#include "grid/xbrwsrcx.h"
#include "kit/window.h"
#include "rt/text.h"

namespace ctb::grid {

namespace {

// "NWIDTH" -> "nWidth": the first letter lower-cased, the second kept, the
// rest lower-cased.
std::string memberName(const std::string& n) {
    std::string out = n;
    for (size_t i = 0; i < out.size(); ++i)
        if (i != 1) out[i] = char(std::tolower(static_cast<unsigned char>(out[i])));
    return out;
}

}  // namespace

std::shared_ptr<Array> AOBJDATA(const std::shared_ptr<Object>& obj) {
    auto rows = std::make_shared<Array>();
    if (!obj) return rows;
    auto* m = dynamic_cast<IBrowsableMembers*>(obj.get());
    if (!m) {
        // Nothing but its class is known of it.
        rows->push_back(Value(Array{Value(1), Value("className"), Value(obj->className()), Value(false)}));
        return rows;
    }
    long n = 0;
    for (const auto& d : m->DataMembers())
        rows->push_back(Value(Array{Value(++n), Value(memberName(d.name)),
                                    d.readable ? d.value : Value("<protected>"), Value(d.readable)}));
    return rows;
}

bool XBRWSETDATASOURCE(TXBrowse& b, const Value& xSource, std::optional<bool> lAddCols,
                       std::optional<bool> lAutoOrder, const std::vector<Value>& aCols,
                       const std::vector<std::string>& aHeaders) {
    std::vector<std::string> names;
    std::vector<int> elems;
    for (const auto& c : aCols) {
        if (c.isText()) names.push_back(c.asText());
        if (c.isNumber()) elems.push_back(int(c.asDecimal().toInt64()));
    }
    if (!aCols.empty()) lAddCols = true;   // columns given are columns to add
    if (xSource.isText()) {
        dbf::Area a = dbf::area(alltrim(xSource.asText()));
        if (!a.used()) return false;
        b.cAlias = a.alias();
        b.SetRDD(lAddCols, lAutoOrder, names);
        return true;
    }
    if (xSource.isArray()) {
        b.SetArray(xSource.arrayRef(), lAutoOrder, 0,
                   elems.empty() ? std::nullopt : std::optional<std::vector<int>>(elems), {}, names);
        return true;
    }
    if (!xSource.isObject() || !xSource.asObject()) return false;
    const std::shared_ptr<Object>& obj = xSource.asObject();
    if (auto hash = std::dynamic_pointer_cast<THash>(obj)) {
        b.SetHash(hash, lAddCols.value_or(true));
    } else if (auto rs = std::dynamic_pointer_cast<IRecordset>(obj)) {
        b.SetAdo(rs, lAddCols, lAutoOrder, aCols);
    } else if (auto range = std::dynamic_pointer_cast<IRange>(obj)) {
        std::vector<long> cols(elems.begin(), elems.end());
        b.SetExcelRange(range, aHeaders.empty(), cols);   // the first row names the columns when none are given
        for (size_t i = 0; i < aHeaders.size() && i < b.aCols.size(); ++i) b.aCols[i]->cHeader = aHeaders[i];
    } else if (auto q = std::dynamic_pointer_cast<IQuery>(obj)) {
        b.SetMySql(q, lAddCols, lAutoOrder, aCols);
    } else if (auto tree = std::dynamic_pointer_cast<TXTree>(obj)) {
        b.SetTree({}, tree);
    } else if (auto dbfObj = std::dynamic_pointer_cast<IDbfObject>(obj)) {
        b.SetoDbf(dbfObj, names, lAutoOrder.value_or(false), lAddCols.value_or(b.aCols.empty()));
    } else {
        // Any other object: its data members, the readable ones editable.
        auto rows = AOBJDATA(obj);
        b.SetArray(rows, false, 0, std::vector<int>{1, 2, 3});
        const char* heads[] = {"Num", "Data", "Value"};
        for (size_t i = 0; i < b.aCols.size() && i < 3; ++i) b.aCols[i]->cHeader = heads[i];
        if (b.aCols.size() == 3) {
            auto& val = b.aCols[2];
            std::weak_ptr<Object> w = obj;
            TXBrowse* g = &b;
            val->bEditWhen = [g](TXBrwColumn&) {
                Value r = g->aRow();
                return r.isArray() && r.asArray().size() > 3 && r.asArray()[3].isLogical() &&
                       r.asArray()[3].asBool();
            };
            val->bOnPostEdit = [g, w](TXBrwColumn&, const Value& v, int lastKey) {
                auto o = w.lock();
                Value r = g->aRow();
                if (!o || lastKey == int(kit::VK_ESCAPE) || !r.isArray() || r.asArray().size() < 4) return;
                auto* m = dynamic_cast<IBrowsableMembers*>(o.get());
                size_t i = size_t(r.asArray()[0].asDecimal().toInt64());
                if (!m || !r.asArray()[3].asBool()) return;
                auto members = m->DataMembers();
                if (i < 1 || i > members.size() || !m->SetDataMember(members[i - 1].name, v)) return;
                r.asArray()[2] = v;
            };
            val->nEditType = 1;
        }
        b.lFastEdit = true;
    }
    return true;
}

std::shared_ptr<TXBrowse> XBROWSE(const Value& data, const std::string& title, bool editable, core::TWindow* owner) {
    if (!data.isArray() && !(data.isObject() && data.asObject())) return nullptr;
    core::TWindow::NewArgs a;
    a.cTitle = title.empty() ? (data.isArray() ? std::string("Array") : data.asObject()->className()) : title;
    a.lPixel = true;
    kit::RECT at{40, 40, 0, 0};
    if (owner && owner->hWnd) (void)kit::GetWindowRect(owner->hWnd, &at);   // no owner: near the corner
    a.nTop = at.top + 30;
    a.nLeft = at.left + 30;
    a.nBottom = a.nTop + 320;
    a.nRight = a.nLeft + 480;
    auto wnd = core::TWindow::New(a);
    if (owner && owner->oFont) wnd->oFont = owner->oFont;
    auto b = TXBrowse::New(wnd.get());
    b->nMarqueeStyle = 5;
    b->nColDividerStyle = b->nRowDividerStyle = 4;
    if (!XBRWSETDATASOURCE(*b, data)) {
        kit::DestroyWindow(wnd->hWnd);
        return nullptr;
    }
    if (data.isArray())
        for (auto& c : b->aCols) c->nEditType = editable ? 1 : 0;
    else if (!editable)
        for (auto& c : b->aCols) c->nEditType = 0;
    if (editable) b->nMarqueeStyle = 2;   // a cell cursor to edit with
    b->CreateFromCode();
    wnd->oClient = b;
    kit::RECT cr{0, 0, 480, 320};
    (void)kit::GetClientRect(wnd->hWnd, &cr);   // a window just made has its client area
    b->Move(0, 0, cr.right - cr.left, cr.bottom - cr.top);
    kit::ShowWindow(wnd->hWnd, kit::SW_SHOWNORMAL);
    b->Refresh();
    b->SetFocus();
    return b;
}

namespace {

// Element i of a list, nil beyond it.
Value at(const std::vector<Value>& v, size_t i) { return i < v.size() ? v[i] : Value(); }

}  // namespace

std::shared_ptr<TXBrowse> XBROWSENEW(const XBrowseNewArgs& a) {
    std::shared_ptr<TXBrowse> g = a.bClass ? a.bClass(a.oWnd) : nullptr;
    if (!g) g = TXBROWS(a.oWnd);
    g->lAutoSort = a.lAutoSort;
    g->bLDblClick = a.bLDblClick;
    g->bRClicked = a.bRClicked;
    // The specifications' six lists, the entries given apart winning.
    std::vector<Value> spec[6];
    for (size_t r = 0; r < a.aColSpecs.size(); ++r)
        for (size_t k = 0; k < 6; ++k) {
            if (spec[k].size() < a.aColSpecs.size()) spec[k].resize(a.aColSpecs.size());
            spec[k][r] = at(a.aColSpecs[r], k);
        }
    Array heads;
    for (const auto& h : a.aHeaders) heads.push_back(h.empty() ? Value() : Value(h));
    const Array fields = ARRMERGE(spec[0], a.aFields);
    const Array headers = ARRMERGE(spec[1], heads);
    const Array pictures = ARRMERGE(spec[2], a.aPictures);
    const Array sizes = ARRMERGE(spec[3], a.aSizes);
    const Array justify = ARRMERGE(spec[4], a.aJustify);
    const Array orders = ARRMERGE(spec[5], a.aSortOrders);
    // The source takes the names and element numbers; callables add columns after.
    std::vector<Value> named;
    for (const auto& f : fields)
        if (f.isText() || f.isNumber()) named.push_back(f);
    if (!a.xSource.isNil()) (void)XBRWSETDATASOURCE(*g, a.xSource, a.lAddCols, a.lAutoSort, named);
    for (const auto& f : fields) {
        if (!f.isCallable()) continue;
        auto c = g->AddCol();
        c->bEditValue = [f](const Value* v) { return v ? f(std::span<const Value>(v, 1)) : f(); };
    }
    for (size_t i = 0; i < g->aCols.size(); ++i) {
        auto& c = g->aCols[i];
        Value pic = at(pictures, i), head = at(headers, i), size = at(sizes, i), order = at(orders, i);
        if (pic.isArray()) {
            std::vector<std::string> bmps;
            for (const auto& p : pic.asArray())
                if (p.isText()) bmps.push_back(p.asText());
            c->SetCheck(bmps);
        } else if (pic.isText() && !alltrim(pic.asText()).empty()) {
            c->cEditPicture = pic.asText();
        }
        if (head.isText()) c->cHeader = head.asText();
        if (size.isNumber()) {
            Decimal d = size.asDecimal();
            if (d < Decimal(0)) {
                // -n.d: width n, decimals the first decimal digit.
                Decimal m = Decimal(0) - d;
                c->nDataLen = int(m.toInt64());
                c->nDataDec = int(((m - Decimal(m.toInt64())) * Decimal(10)).toInt64());
            } else {
                c->nWidth = int(d.toInt64());
            }
        }
        if (order.isText()) c->cSortOrder = order.asText();
        else if (order.isNumber()) c->cSortOrder = std::to_string(order.asDecimal().toInt64());
    }
    if (!justify.empty()) g->aJustify(std::vector<Value>(justify.begin(), justify.end()));
    if (a.nClrFore.isNumber()) {
        COLORREF fore = COLORREF(a.nClrFore.asDecimal().toInt64());
        COLORREF back = a.nClrBack.isNumber() ? COLORREF(a.nClrBack.asDecimal().toInt64()) : kit::RGB(255, 255, 255);
        g->bClrStd = [fore, back] { return Colors{fore, back}; };
    }
    const std::string mode = upper(alltrim(a.cBackMode));
    if (a.xBackground.isArray()) {
        std::vector<GradStop> grad;
        for (const auto& row : a.xBackground.asArray()) {
            if (!row.isArray() || row.asArray().size() < 3) continue;
            const Array& r = row.asArray();
            if (!r[0].isNumber() || !r[1].isNumber() || !r[2].isNumber()) continue;
            grad.push_back(GradStop{r[0].asDecimal().toDouble(), COLORREF(r[1].asDecimal().toInt64()),
                                    COLORREF(r[2].asDecimal().toInt64())});
        }
        if (!grad.empty()) g->SetBackground(grad, mode == "HORIZONTAL" ? 2 : 1);
    } else if (a.xBackground.isNumber()) {
        g->SetBackground(COLORREF(a.xBackground.asDecimal().toInt64()));
    } else if (a.xBackground.isText() && !a.xBackground.asText().empty()) {
        (void)g->SetBackground(a.xBackground.asText(), mode == "STRETCH" ? 1 : mode == "FILL" ? 2 : 0);
    }
    if (a.bChange) g->bChangeRow = a.bChange;
    if (a.oFont) g->oFont = a.oFont;
    if (a.bWhen) g->bWhen = a.bWhen;
    if (a.bValid) g->bValid = a.bValid;
    if (a.oCursor) g->oCursor = a.oCursor;
    if (!a.cMsg.empty()) g->cMsg = a.cMsg;
    g->lDesign = a.lDesign;
    g->lUpdate = a.lUpdate;
    g->lFooter = a.lFooter;
    g->lFastEdit = a.lFastEdit;
    if (a.lLines) {
        g->nColDividerStyle = g->nRowDividerStyle = 1;
        g->lColDividerComplete = true;
    }
    if (a.lCellStyle) g->nMarqueeStyle = 3;
    // Position: text cells of 14 x 8 pixels unless in pixels; a width or
    // height of 0 or less is a margin kept from the owner's edge.
    const double fy = a.lPixel ? 1 : 14, fx = a.lPixel ? 1 : 8;
    const int twice = a.oWnd && a.oWnd->isDialog() ? 2 : 1;
    g->nTop = int(a.nRow * fy);
    g->nLeft = int(a.nCol * fx);
    if (a.nWidth <= 0) g->nRightMargin = int(-a.nWidth * twice);
    else g->nRight = g->nLeft + int(a.nWidth) - 1;
    if (a.nHeight <= 0) g->nBottomMargin = int(-a.nHeight * twice);
    else g->nBottom = g->nTop + int(a.nHeight) - 1;
    if (a.lNoBorder) g->nStyle &= ~kit::WS_BORDER;
    g->lTransparent = a.lTransparent;
    return g;
}

bool TXBrowse::BrowseCellValue(TXBrwColumn& c, bool editable) {
    Value v = c.VarGet();
    if (!v.isArray() && !(v.isObject() && v.asObject())) return false;
    std::string title = c.cHeader;
    std::replace(title.begin(), title.end(), '\r', ' ');
    std::replace(title.begin(), title.end(), '\n', ' ');
    auto sub = XBROWSE(v, title, editable, oWnd);
    oCellBrw = sub;
    return sub != nullptr;
}

}  // namespace ctb::grid
