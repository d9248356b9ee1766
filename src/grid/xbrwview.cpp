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
                   elems.empty() ? std::nullopt : std::optional<std::vector<int>>(elems));
        return true;
    }
    if (!xSource.isObject() || !xSource.asObject()) return false;
    const std::shared_ptr<Object>& obj = xSource.asObject();
    if (auto rs = std::dynamic_pointer_cast<IRecordset>(obj)) {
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
