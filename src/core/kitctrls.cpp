// Check box, radio menu, group box, date picker and scroll bar.
#include "core/kitctrls.h"

#include "core/dialog.h"
#include "kit/window.h"

namespace ctb::core {

using namespace kit;

namespace {
int cellTop(double row, bool pixel) { return pixel ? int(row) : int(row * 18); }
int cellLeft(double col, bool pixel) { return pixel ? int(col) : int(col * 6); }

const char* const kRadClass = "TRADMENUBOX";

void registerRadClass() {
    // The check lets every TRadMenu::New after the first reuse the class instead of registering it
    // again.
    if (kit::IsClassRegistered(kRadClass)) return;
    WindowClass wc;
    wc.name = kRadClass;
    kit::RegisterClass(wc);
}

// The SetGetFn protocol: called with nullptr it returns the value, with a pointer it stores it. An
// unbound control reads an empty Value and its writes are dropped.
Value getBound(const SetGetFn& f) { return f ? f(nullptr) : Value(); }
void putBound(const SetGetFn& f, Value v) {
    if (f) f(&v);
}
}  // namespace

// ---- check box ------------------------------------------------------------------------

std::shared_ptr<TCheckBox> TCheckBox::New(TWindow* parent, const NewArgs& a) {
    auto c = std::make_shared<TCheckBox>();
    c->cNativeClass = "BUTTON";
    c->bSetGet = a.bSetGet;
    c->bChange = a.bChange;
    c->Place(parent, cellTop(a.nRow, a.lPixel), cellLeft(a.nCol, a.lPixel), a.nWidth, a.nHeight, a.cCaption,
             BS_AUTOCHECKBOX | WS_TABSTOP);
    // The bound value is applied only if Place created a window; otherwise Initiate applies it
    // once the dialog has the control.
    if (c->hWnd) {
        Value v = getBound(c->bSetGet);
        // Only a logical true checks the box; any other bound value, empty included, leaves it
        // unchecked.
        c->SetCheck(v.isLogical() && v.asBool());
    }
    return c;
}

bool TCheckBox::Checked() const {
    // Only a reply of 1 counts as checked, so any other state reads as false, as does a box
    // without a window.
    return hWnd && SendMessage(hWnd, BM_GETCHECK, 0, 0) == 1;
}

void TCheckBox::SetCheck(bool on) {
    if (hWnd) SendMessage(hWnd, BM_SETCHECK, on ? 1 : 0, 0);
}

void TCheckBox::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    // After the base class has attached the dialog's control, the bound value is pushed onto it,
    // as New does for a window it made itself.
    Value v = getBound(bSetGet);
    SetCheck(v.isLogical() && v.asBool());
}

Value TCheckBox::Click() {
    // The bound value is updated before bChange runs, so the callback reads the new state.
    putBound(bSetGet, Value(Checked()));
    if (bChange) bChange(*this);
    return Value(0);
}

// ---- radio menu ---------------------------------------------------------------------------

Value TRadio::Click() {
    // A button without a group does nothing; the group decides whether anything changed.
    if (oRadMenu) oRadMenu->chosen(nOption);
    return Value(0);
}

std::shared_ptr<TRadMenu> TRadMenu::New(TWindow* parent, const NewArgs& a) {
    registerRadClass();
    auto m = std::make_shared<TRadMenu>();
    m->cNativeClass = kRadClass;
    m->bSetGet = a.bSetGet;
    m->bChange = a.bChange;
    // A non-positive item height falls back to 13 pixels.
    m->itemHeight_ = a.nItemHeight > 0 ? a.nItemHeight : 13;
    m->width_ = a.nWidth;
    const auto& items = a.aItems;
    const int width = a.nWidth;
    const bool pixel = a.lPixel;
    const double row = a.nRow, col = a.nCol;
    // Buttons are stacked one step apart: in pixels the item height plus 2, otherwise 18 per text
    // row. Three items of height 13 in pixels get tops 0, 15 and 30.
    int step = pixel ? m->itemHeight_ + 2 : 18;
    for (size_t i = 0; i < items.size(); ++i) {
        auto r = std::make_shared<TRadio>();
        r->cNativeClass = "BUTTON";
        r->oRadMenu = m.get();
        // Option numbers and child ids are 1-based and equal the button's position; tops are
        // relative to the box, not to the parent.
        r->nOption = int(i) + 1;
        r->cCaption = items[i];
        r->nTop = int(i) * step;
        r->nLeft = 0;
        r->nCtlWidth = width;
        r->nCtlHeight = m->itemHeight_;
        r->nId = int(i) + 1;
        m->aItems.push_back(r);
    }
    Value v = getBound(m->bSetGet);
    // A bound number gives the starting option, truncated to an integer; anything else means 0, no
    // button checked.
    m->nOption = v.isNumber() ? int(v.asDecimal().toInt64()) : 0;
    m->nExStyle = WS_EX_CONTROLPARENT;
    // The box is as tall as the last button's bottom: 3 items at step 15 and height 13 give 2 * 15
    // + 13 = 43; with no items it keeps one item's height.
    int height = items.empty() ? m->itemHeight_ : int(items.size() - 1) * step + m->itemHeight_;
    m->Place(parent, cellTop(row, pixel), cellLeft(col, pixel), width, height, "", 0);
    // Buttons are made here only if the box has a window; otherwise Initiate makes them once the
    // dialog has created it.
    if (m->hWnd) m->createItems();
    return m;
}

void TRadMenu::createItems() {
    for (size_t i = 0; i < aItems.size(); ++i) {
        auto& r = aItems[i];
        // Buttons that already have a window are skipped, so calls from both New and Initiate
        // create each only once; a button whose creation fails stays without a window and is tried
        // again on the next call.
        if (r->hWnd) continue;
        // Only the first button starts a group and takes a tab stop, so the buttons form one group
        // with a single tab stop.
        DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0u);
        r->oWnd = this;
        r->nStyle = style;
        r->hWnd = CreateWindowEx(0, "BUTTON", r->cCaption, style, 0, r->nTop, r->nCtlWidth, r->nCtlHeight, hWnd, r->nId);
        if (!r->hWnd) continue;
        r->Link(true);
        // The box's own font wins, then the parent's; with neither the button keeps its default
        // font.
        if (oFont) r->SetFont(oFont);
        else if (oWnd && oWnd->oFont) r->SetFont(oWnd->oFont);
        // The initial check comes from nOption, so a button created late still shows the current
        // choice.
        SendMessage(r->hWnd, BM_SETCHECK, r->nOption == nOption ? 1 : 0, 0);
    }
}

void TRadMenu::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    if (!hWnd) return;
    // The dialog's template has scaled the box like its other controls; its
    // buttons are placed in pixels, so the box takes their size again and
    // its background covers them only, not the frames and edges around.
    SetWindowPos(hWnd, nullptr, 0, 0, nCtlWidth, nCtlHeight, SWP_NOMOVE | SWP_NOZORDER);
    createItems();
}

void TRadMenu::SetOption(int option) {
    nOption = option;
    // Buttons without a window keep no state; createItems redoes the check from nOption when it
    // makes them. An option matching no button unchecks all of them and is still stored and bound.
    for (auto& r : aItems)
        if (r->hWnd) SendMessage(r->hWnd, BM_SETCHECK, r->nOption == option ? 1 : 0, 0);
    putBound(bSetGet, Value(option));
}

void TRadMenu::chosen(int option) {
    // The comparison must come before SetOption, which overwrites nOption; bChange runs only for a
    // real change, after the bound value has been updated.
    bool changed = option != nOption;
    SetOption(option);
    if (changed && bChange) bChange(*this);
}

TWindow* TRadMenu::CheckedRadio() {
    // Gives the checked button if it has a window and is enabled; otherwise the first button, even
    // a disabled one, and null only for an empty group.
    for (auto& r : aItems)
        if (r->nOption == nOption && r->hWnd && IsWindowEnabled(r->hWnd)) return r.get();
    return aItems.empty() ? nullptr : aItems.front().get();
}

// ---- group box ----------------------------------------------------------------------------

std::shared_ptr<TGroup> TGroup::New(TWindow* parent, const NewArgs& a) {
    auto g = std::make_shared<TGroup>();
    g->cNativeClass = "BUTTON";
    // Right and bottom are inclusive, hence the +1: text cells top 1, left 2, bottom 5, right 20
    // give 18, 12, 90, 120 and a size of 109 by 73; a reversed rectangle is clamped to 1 pixel.
    int t = cellTop(a.nTop, a.lPixel), l = cellLeft(a.nLeft, a.lPixel);
    int b = cellTop(a.nBottom, a.lPixel), r = cellLeft(a.nRight, a.lPixel);
    g->Place(parent, t, l, std::max(1, r - l + 1), std::max(1, b - t + 1), a.cLabel, BS_GROUPBOX);
    return g;
}

// ---- date picker ----------------------------------------------------------------------------

std::shared_ptr<TDatePick> TDatePick::New(TWindow* parent, const NewArgs& a) {
    auto d = std::make_shared<TDatePick>();
    d->cNativeClass = "SysDateTimePick32";
    d->bSetGet = a.bSetGet;
    d->bChange = a.bChange;
    d->Place(parent, cellTop(a.nRow, a.lPixel), cellLeft(a.nCol, a.lPixel), a.nWidth, a.nHeight, "",
             WS_TABSTOP | DTS_SHOWNONE);
    if (d->hWnd) {
        Value v = getBound(d->bSetGet);
        // Any bound value that is not a date clears the picker, as an empty date does.
        d->SetDate(v.isDate() ? v.asDate() : ctb::Date());
    }
    return d;
}

ctb::Date TDatePick::GetDate() const {
    ctb::Date d;
    // A picker without a window, or one that leaves d untouched, yields a default-constructed
    // date.
    if (hWnd) SendMessage(hWnd, DTM_GETSYSTEMTIME, 0, LPARAM(&d));
    return d;
}

void TDatePick::SetDate(ctb::Date d) {
    // An empty date is sent with flag 1 and any other with 0; the DTS_SHOWNONE style set in New
    // lets the picker hold no date at all.
    if (hWnd) SendMessage(hWnd, DTM_SETSYSTEMTIME, d.empty() ? 1 : 0, LPARAM(&d));
}

void TDatePick::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    Value v = getBound(bSetGet);
    SetDate(v.isDate() ? v.asDate() : ctb::Date());
}

Value TDatePick::Notify(WPARAM, LPARAM pHeader) {
    auto* hdr = reinterpret_cast<const NMHDR*>(pHeader);
    // Only the date-changed notification is handled: the bound date is updated, then bChange runs;
    // every notification is answered with 0.
    if (hdr && hdr->code == DTN_DATETIMECHANGE) {
        putBound(bSetGet, Value(GetDate()));
        if (bChange) bChange(*this);
    }
    return Value(0);
}

// ---- scroll bar ---------------------------------------------------------------------------------

std::shared_ptr<TScrollBar> TScrollBar::New(TWindow* parent, const NewArgs& a) {
    auto s = std::make_shared<TScrollBar>();
    s->cNativeClass = "SCROLLBAR";
    s->nMin = a.nMin;
    s->nMax = a.nMax;
    s->nPgStep = a.nPgStep;
    s->lVertical = a.lVertical;
    s->Place(parent, cellTop(a.nRow, a.lPixel), cellLeft(a.nCol, a.lPixel), a.nWidth, a.nHeight, "",
             (a.lVertical ? DWORD(SBS_VERT) : DWORD(SBS_HORZ)) | WS_TABSTOP);
    if (s->hWnd) s->SetRange(a.nMin, a.nMax);
    return s;
}

void TScrollBar::SetRange(int min, int max) {
    // The range is stored even without a window, so Initiate can apply it once the dialog has
    // created the control.
    nMin = min;
    nMax = max;
    if (hWnd) SetScrollRange(hWnd, SB_CTL, min, max);
}

void TScrollBar::SetPos(int pos) {
    // The position is not stored: without a window it is lost and GetPos reads 0.
    if (hWnd) SetScrollPos(hWnd, SB_CTL, pos);
}

int TScrollBar::GetPos() const {
    return hWnd ? GetScrollPos(hWnd, SB_CTL) : 0;
}

void TScrollBar::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    SetRange(nMin, nMax);
}

Value TScrollBar::HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) {
    // Each scroll message runs its callback when one is set and is answered with 0 either way;
    // thumb messages hand the position in wParam to bPos or bTrack. Anything else goes to the base
    // class.
    auto run = [](const std::function<Value()>& f) { return f ? f() : Value(); };
    switch (nMsg) {
        case KM_SCROLLUP: run(bGoUp); return Value(0);
        case KM_SCROLLDOWN: run(bGoDown); return Value(0);
        case KM_SCROLLPGUP: run(bPageUp); return Value(0);
        case KM_SCROLLPGDN: run(bPageDown); return Value(0);
        case KM_THUMBPOS:
            if (bPos) bPos(int(wParam));
            return Value(0);
        case KM_THUMBTRACK:
            if (bTrack) bTrack(int(wParam));
            return Value(0);
        default: return TControl::HandleEvent(nMsg, wParam, lParam);
    }
}

// ---- folder ----------------------------------------------------------------------------------

std::shared_ptr<TFolder> TFolder::New(TWindow* parent, const NewArgs& a) {
    auto f = std::make_shared<TFolder>();
    f->cNativeClass = "SysTabControl32";
    f->aPrompts = a.aPrompts;
    f->bChange = a.bChange;
    // The parameter's values are copied to locals before the loop, whose own NewArgs a hides the
    // parameter; prompts is a reference bound to the outer a.
    const auto& prompts = a.aPrompts;
    const int width = a.nWidth, height = a.nHeight;
    const bool pixel = a.lPixel;
    const double row = a.nRow, col = a.nCol;
    f->nExStyle = WS_EX_CONTROLPARENT;
    for (size_t i = 0; i < prompts.size(); ++i) {
        TDialog::NewArgs a;
        a.oWnd = f.get();
        a.nStyle = WS_CHILD;
        // Pages start 4 pixels narrower and 24 shorter than the folder, at least 1: a 300 by 200
        // folder gives 296 by 176 pages; activatePages moves them to the real display area later.
        a.nWidth = std::max(1, width - 4);
        a.nHeight = std::max(1, height - 24);
        f->aDialogs.push_back(TDialog::New(a));
    }
    f->Place(parent, cellTop(row, pixel), cellLeft(col, pixel), width, height, "", WS_TABSTOP);
    // Tabs and pages need the folder's window; without one they wait for Initiate.
    if (f->hWnd) f->activatePages();
    return f;
}

void TFolder::activatePages() {
    // pagesUp_ makes the setup run once, whether reached from New, Initiate or both.
    if (pagesUp_ || !hWnd) return;
    pagesUp_ = true;
    for (size_t i = 0; i < aPrompts.size(); ++i) {
        std::string p = aPrompts[i];
        SendMessage(hWnd, TCM_INSERTITEM, WPARAM(i), LPARAM(&p));
    }
    // each page fills the display area under the tabs
    RECT area{};
    GetClientRect(hWnd, &area);
    SendMessage(hWnd, TCM_ADJUSTRECT, 0, LPARAM(&area));
    RECT screen{};
    GetWindowRect(hWnd, &screen);
    for (auto& page : aDialogs) {
        // Before activation the page gets the display area in screen coordinates; afterwards
        // MoveWindow places it by the folder's client coordinates, as a child of the folder, and
        // it stays hidden until chosen.
        page->nTop = screen.top + area.top;
        page->nLeft = screen.left + area.left;
        page->nBottom = screen.top + area.bottom;
        page->nRight = screen.left + area.right;
        TDialog::DlgActivateArgs a;
        a.lModal = false;
        page->ActivateDialog(a);
        if (page->hWnd) {
            MoveWindow(page->hWnd, area.left, area.top, area.right - area.left, area.bottom - area.top, true);
            ShowWindow(page->hWnd, SW_HIDE);
        }
    }
    // nOption is zeroed so SetOption's same-option check doesn't skip showing the page: with
    // nOption 1 the call shows page 1 and selects tab 0. An out-of-range value leaves nOption 0
    // and no page shown.
    int n = nOption;
    nOption = 0;
    SetOption(n);
}

void TFolder::Initiate(HWND hDlg) {
    TControl::Initiate(hDlg);
    activatePages();
}

void TFolder::SetOption(int option) {
    // Out-of-range and unchanged options are ignored; bChange is never called from here.
    if (option < 1 || option > int(aDialogs.size())) return;
    if (option == nOption) return;
    if (nOption >= 1 && nOption <= int(aDialogs.size()) && aDialogs[size_t(nOption - 1)]->hWnd)
        ShowWindow(aDialogs[size_t(nOption - 1)]->hWnd, SW_HIDE);
    nOption = option;
    // The tab is selected only when it differs, so a change that came from clicking the tab
    // doesn't select it again; SW_SHOWNA shows the page without activating it.
    if (hWnd && int(SendMessage(hWnd, TCM_GETCURSEL, 0, 0)) != option - 1) SendMessage(hWnd, TCM_SETCURSEL, WPARAM(option - 1), 0);
    if (HWND page = aDialogs[size_t(option - 1)]->hWnd) ShowWindow(page, SW_SHOWNA);
}

Value TFolder::Notify(WPARAM, LPARAM pHeader) {
    auto* hdr = reinterpret_cast<const NMHDR*>(pHeader);
    if (hdr && hdr->code == TCN_SELCHANGE) {
        // The selection is 0-based, so the third tab gives option 3; bChange runs after the page
        // has switched.
        int cur = int(SendMessage(hWnd, TCM_GETCURSEL, 0, 0)) + 1;
        SetOption(cur);
        if (bChange) bChange(*this);
    }
    return Value(0);
}

TWindow* TFolder::ActivePage() {
    // Null when no page is showing or the folder has none.
    if (nOption < 1 || nOption > int(aDialogs.size())) return nullptr;
    return aDialogs[size_t(nOption - 1)].get();
}

}  // namespace ctb::core
