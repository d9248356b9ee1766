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

bool XBROWSESOURCE(TXBrowse& b, const Value& data, bool editable) {
    if (data.isArray()) {
        b.SetArray(data.arrayRef());
        for (auto& c : b.aCols) c->nEditType = editable ? 1 : 0;
        return true;
    }
    if (!data.isObject() || !data.asObject()) return false;
    const std::shared_ptr<Object>& obj = data.asObject();
    if (auto rs = std::dynamic_pointer_cast<IRecordset>(obj)) {
        b.SetAdo(rs, true);
    } else if (auto dbfObj = std::dynamic_pointer_cast<IDbfObject>(obj)) {
        b.SetoDbf(dbfObj, {}, false, true);
    } else {
        auto rows = AOBJDATA(obj);
        b.SetArray(rows, false, 0, std::vector<int>{1, 2, 3});
        const char* heads[] = {"Num", "Data", "Value"};
        for (size_t i = 0; i < b.aCols.size() && i < 3; ++i) b.aCols[i]->cHeader = heads[i];
        if (b.aCols.size() == 3) {
            auto& val = b.aCols[2];
            std::weak_ptr<Object> w = obj;
            TXBrowse* g = &b;
            // The value of a readable member is written back to its object.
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
            val->nEditType = editable ? 1 : 0;
        }
        b.lFastEdit = editable;
        return true;
    }
    for (auto& c : b.aCols) c->nEditType = editable ? c->nEditType : 0;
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
    b->lFastEdit = false;
    if (!XBROWSESOURCE(*b, data, editable)) {
        kit::DestroyWindow(wnd->hWnd);
        return nullptr;
    }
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
