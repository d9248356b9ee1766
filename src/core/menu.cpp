/*
 * Builds menus as trees of items, each with an action and an optional enabling condition, and
 * mirrors each tree into a kit menu on demand. Items take ids from a process-wide counter; popup
 * menus sit in a shared list so a kit handle maps back to its menu. Adding or inserting marks a
 * menu unrealized; Realize then rebuilds its kit menu and, for a window's bar, the accelerator
 * table, while a realized menu only gets states reapplied. Activate tracks a popup and Command
 * runs the chosen item, from a popup only after tracking ends.
 */
#include "core/menu.h"

#include "core/callstack.h"

#include <algorithm>
#include <utility>
#include <cctype>
#include <filesystem>
#include <map>

#include "core/controls.h"
#include "core/errorsys.h"
#include "core/window.h"
#include "kit/bitmap.h"
#include "kit/menu.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"

namespace ctb::core {

using namespace ctb::kit;

namespace {
void applyStates(TMenu& m);
// Each new item takes the next number, so the first is 20001; the counter is never reset, and
// Separator draws nothing from it.
int g_nextId = 20000;   // item identifiers, unique in the process
// Non-owning pointers to the popup menus, so a kit handle can be mapped back to its TMenu; the
// destructor and End remove entries.
std::vector<TMenu*>& popups() {
    static std::vector<TMenu*> p;
    return p;
}
// A weak pointer, so remembering the last chosen item never keeps it alive; LastItem gives null
// once the item is gone.
std::weak_ptr<TMenuItem> g_lastItem;
std::function<void()> g_infoRoutine;

Value runItem(TMenuItem& item, TWindow* wnd) {
    // The trace frame records the item's prompt and id, copied into the lambdas so they stay valid
    // while the action runs; bAction wins over OnClick, and with neither the result is an empty
    // Value.
    TraceFrame frame("TMENUITEM:ACTION");
    frame.paramFn("cPrompt", [p = item.cPrompt] { return Value(p); });
    frame.paramFn("nId", [id = item.nId] { return Value(int64_t(id)); });
    if (item.bAction) return item.bAction(item);
    if (item.OnClick) return item.OnClick(wnd, item);
    return Value();
}
}  // namespace

void setInfoRoutine(std::function<void()> fn) { g_infoRoutine = std::move(fn); }

// ---- items ----------------------------------------------------------------------------

std::shared_ptr<TMenuItem> TMenuItem::New(const std::string& prompt, std::function<Value(TMenuItem&)> action,
                                          std::function<Value()> when, const std::string& bitmap,
                                          const std::string& msg) {
    auto it = std::make_shared<TMenuItem>();
    it->nId = ++g_nextId;
    it->cPrompt = prompt;
    it->bAction = std::move(action);
    it->bWhen = std::move(when);
    it->cBitmap = bitmap;
    it->cMsg = msg;
    return it;
}

std::shared_ptr<TMenuItem> TMenuItem::Separator() {
    auto it = std::make_shared<TMenuItem>();
    it->lSeparator = true;
    return it;
}

void TMenuItem::Enable() { lActive = true; }
void TMenuItem::Disable() { lActive = false; }
void TMenuItem::SetCheck(bool on) { lChecked = on; }
void TMenuItem::SetPrompt(const std::string& prompt) { cPrompt = prompt; }

void TMenuItem::EvalWhen() {
    if (!bWhen) return;
    Value v = bWhen();
    // A condition that returns anything but a logical leaves the enabled state as it was.
    if (v.isLogical()) lActive = v.asBool();
}

void TMenuItem::End() {
    if (oSubMenu) oSubMenu->End();
}

// ---- menus -----------------------------------------------------------------------------

std::shared_ptr<TMenu> TMenu::New(bool popup, TWindow* wnd, bool l2007, bool l2010) {
    auto m = std::make_shared<TMenu>();
    m->lPopup = popup;
    m->l2007 = l2007;
    m->l2010 = l2010;
    // Popups are registered for GetPopup; a window given here takes the menu through SetMenu.
    if (popup) popups().push_back(m.get());
    if (wnd) wnd->SetMenu(m);
    return m;
}

TMenu::~TMenu() {
    auto& p = popups();
    p.erase(std::remove(p.begin(), p.end(), this), p.end());
}

void TMenu::Add(std::shared_ptr<TMenuItem> item, bool) {
    // Null items are ignored. A submenu is turned into a popup and registered once, and the menu
    // is marked unrealized so the next Realize rebuilds the kit menu.
    if (!item) return;
    item->oMenu = this;
    if (item->oSubMenu) {
        item->oSubMenu->lPopup = true;
        if (std::find(popups().begin(), popups().end(), item->oSubMenu.get()) == popups().end())
            popups().push_back(item->oSubMenu.get());
    }
    aMenuItems.push_back(std::move(item));
    realized_ = false;
}

void TMenu::Insert(std::shared_ptr<TMenuItem> item, int position) {
    if (!item) return;
    item->oMenu = this;
    // position is 1-based: 1 or less inserts in front, past the end appends; with two items,
    // position 3 gives index 2 and appends.
    size_t pos = position < 1 ? 0 : size_t(position - 1);
    if (pos >= aMenuItems.size())
        aMenuItems.push_back(std::move(item));
    else
        aMenuItems.insert(aMenuItems.begin() + long(pos), std::move(item));
    realized_ = false;
}

std::shared_ptr<TMenuItem> TMenu::AddItem(const std::string& prompt, std::function<Value(TMenuItem&)> action,
                                          std::function<Value()> when, const std::string& bitmap,
                                          const std::string& msg) {
    auto it = TMenuItem::New(prompt, std::move(action), std::move(when), bitmap, msg);
    Add(it);
    return it;
}

void TMenu::AddSeparator() { Add(TMenuItem::Separator()); }

std::shared_ptr<TMenu> TMenu::AddPopup(const std::string& prompt, std::function<Value()> when,
                                       const std::string& bitmap) {
    // The submenu shares the parent's style flags and window; its title item has no action, so
    // Command ignores it.
    auto sub = std::make_shared<TMenu>();
    sub->lPopup = true;
    sub->l2007 = l2007;
    sub->l2010 = l2010;
    auto it = TMenuItem::New(prompt, {}, std::move(when), bitmap);
    it->oSubMenu = sub;
    Add(it);
    sub->oWnd = oWnd;
    return sub;
}

namespace {
TMdiFrame* frameOf(TMenu& m) {
    // The loop body runs once: only the menu's own window is looked at, and it counts only if it
    // is a TMdiFrame.
    for (TMenu* p = &m; p; ) {
        if (p->oWnd) return dynamic_cast<TMdiFrame*>(p->oWnd);
        break;
    }
    return nullptr;
}
size_t childCount(TMdiFrame* f) {
    if (!f || !f->oWndClient) return 0;
    return f->oWndClient->children().size();
}
}  // namespace

void TMenu::AddMdi() {
    TMenu* self = this;
    auto sub = AddPopup("&Finestra");
    // The frame is looked up each time a lambda runs, so the conditions follow the current number
    // of MDI children: one child enables most items, the next-window item needs two. The lambdas
    // hold the raw menu pointer, so the menu must outlive them.
    auto frame = [self] { return frameOf(*self); };
    auto anyChild = [frame] { return Value(childCount(frame()) >= 1); };
    auto twoChildren = [frame] { return Value(childCount(frame()) >= 2); };
    auto client = [frame]() -> TMdiClient* {
        TMdiFrame* f = frame();
        return f ? f->oWndClient.get() : nullptr;
    };
    sub->AddItem("Affianca &Orizzontalmente", [client](TMenuItem&) { if (auto c = client()) c->Tile(false); return Value(); }, anyChild, "XWORZ_MEN");
    sub->AddItem("Affianca &Verticalmente", [client](TMenuItem&) { if (auto c = client()) c->Tile(true); return Value(); }, anyChild, "XWVRT_MEN");
    sub->AddItem("&Sovrapponi finestre", [client](TMenuItem&) { if (auto c = client()) c->Cascade(); return Value(); }, anyChild, "XWSOV_MEN");
    // The shortcut after the tab is display text only; no accelerator key is set for it.
    sub->AddItem("&Prossima finestra\tCTRL+F6", [client](TMenuItem&) { if (auto c = client()) c->NextWindow(); return Value(); }, twoChildren, "XWPRO_MEN");
    sub->AddSeparator();
    sub->AddItem("&Disponi le finestre iconizzate", [client](TMenuItem&) { if (auto c = client()) c->ArrangeIcons(); return Value(); }, anyChild, "XWDIS_MEN");
    sub->AddItem("&Riduci tutte le finestre a icona", [client](TMenuItem&) { if (auto c = client()) c->IconizeAll(); return Value(); }, anyChild, "XWRID_MEN");
    sub->AddItem("&Chiudi tutte le finestre", [frame](TMenuItem&) { if (auto f = frame()) f->CloseAll(); return Value(); }, anyChild, "XWCHI_MEN");
}

void TMenu::AddInfo() {
    auto sub = AddPopup("?");
    sub->AddItem("&Informazioni", [](TMenuItem&) { if (g_infoRoutine) g_infoRoutine(); return Value(); }, {}, "XINFO_MEN");
    // The help and licence items appear only when the program folder is known and the file exists
    // in it; an error while checking counts as missing.
    const std::string prgDir = programSettings().folder;
    std::error_code ec;
    std::string help = resolvePath(std::string_view(prgDir + "GUIDA.CHM")).string();
    if (!prgDir.empty() && std::filesystem::exists(help, ec)) {
        sub->AddSeparator();
        sub->AddItem("&Guida in Linea", [help](TMenuItem&) { openWithDefaultProgram(help); return Value(); }, {}, "XHELP_MEN");
    }
    std::string lic = resolvePath(std::string_view(prgDir + "LICENZA.PDF")).string();
    if (!prgDir.empty() && std::filesystem::exists(lic, ec)) {
        sub->AddSeparator();
        sub->AddItem("&Licenza d'Uso", [lic](TMenuItem&) { openWithDefaultProgram(lic); return Value(); }, {}, "XHELP_MEN");
    }
}

void TMenu::AddEdit() {
    TMenu* self = this;
    auto wnd = [self] { return self->oWnd; };
    auto sub = AddPopup("&Modifica");
    // Wraps a TWindow member function in an item action that reads the menu's window at click time
    // and does nothing when there is none.
    auto call = [wnd](void (TWindow::*m)()) {
        return [wnd, m](TMenuItem&) { if (TWindow* w = wnd()) (w->*m)(); return Value(); };
    };
    sub->AddItem("Annulla Digitazione\tCTRL+Z", call(&TWindow::UnDo), {}, "XUNDO_MEN");
    sub->AddItem("Ripristina Digitazione\tCTRL+A", call(&TWindow::ReDo), {}, "XREDO_MEN");
    sub->AddSeparator();
    sub->AddItem("Taglia\tCTRL+X", call(&TWindow::Cut), {}, "XTAGL_MEN");
    sub->AddItem("&Copia\tCTRL+C", call(&TWindow::Copy), {}, "XCOPI_MEN");
    sub->AddItem("Incolla\tCTRL+V", call(&TWindow::Paste), {}, "XINCO_MEN");
    sub->AddItem("Cancella\tCANC", call(&TWindow::Delete), {}, "XCANC_MEN");
    sub->AddItem("&Seleziona Tutto", call(&TWindow::SelectAll), {}, "XSTUT_MEN");
    sub->AddSeparator();
    auto find = sub->AddItem("&Trova...\tCTRL+F", call(&TWindow::Find), {}, "XTROV_MEN");
    // Find is the only item here with an accelerator; the other shortcuts are shown in the text
    // but not bound.
    find->nAccelKey = 'F';
    find->nAccelFlags = 8;
    sub->AddItem("Trova successivo\tF3", call(&TWindow::FindNext), {}, "XTSUC_MEN");
    sub->AddItem("Sostituisci...\tCTRL+H", call(&TWindow::Replace), {}, "XSOST_MEN");
    sub->AddSeparator();
    sub->AddItem(std::string("Pr&opriet\xE0") + "\t" + "ALT+INVIO", call(&TWindow::Properties), {}, "XPROP_MEN");
}

void TMenu::AddFile() {
    TMenu* self = this;
    auto sub = AddPopup("&File");
    // Sets the key and flags that collectAccels turns into the window's accelerator table when the
    // bar is realized.
    auto acc = [](std::shared_ptr<TMenuItem> it, int key, int flags) {
        it->nAccelKey = key;
        it->nAccelFlags = flags;
    };
    acc(sub->AddItem("&Nuovo...\tCTRL+N"), 'N', 8);
    acc(sub->AddItem("&Apri...\tCTRL+A"), 'A', 8);
    acc(sub->AddItem("&Salva\tCTRL+S"), 'S', 8);
    acc(sub->AddItem("S&alva con nome\tALT+A"), 'A', 16);
    sub->AddSeparator();
    // Only print and exit have actions here, through the window's bPrint and End; items without
    // one are ignored by Command.
    acc(sub->AddItem("Stam&pa...\tCTRL+P", [self](TMenuItem&) { if (self->oWnd && self->oWnd->bPrint) self->oWnd->bPrint(*self->oWnd); return Value(); }), 'P', 8);
    acc(sub->AddItem("Im&posta Stampante...\tALT+P"), 'P', 16);
    sub->AddSeparator();
    sub->AddItem("&Uscita...\tALT+F4", [self](TMenuItem&) { if (self->oWnd) self->oWnd->End(); return Value(); });
}

void TMenu::AddHelp(const std::string&, const std::string&) {
    // Both arguments are ignored and the items carry no actions.
    auto sub = AddPopup("&Help");
    sub->AddItem("&Contents", {}, {}, "Contents");
    sub->AddItem("&Search for Help on...\tF1", {}, {}, "SearchHelp");
    sub->AddItem("Using &help");
    sub->AddSeparator();
    sub->AddItem("&About...", {}, {}, "About");
}

TMenuItem* TMenu::GetMenuItem(int id) {
    // Searches depth-first. Besides item ids it matches a submenu whose kit handle, read as a
    // number, equals id, since fill appends popup entries with their handle as the id; separators
    // never match by id.
    for (auto& it : aMenuItems) {
        if (!it) continue;
        if (!it->lSeparator && it->nId == id) return it.get();
        if (it->oSubMenu) {
            if (it->oSubMenu->hMenu && reinterpret_cast<std::uintptr_t>(it->oSubMenu->hMenu) == std::uintptr_t(id))
                return it.get();
            if (TMenuItem* found = it->oSubMenu->GetMenuItem(id)) return found;
        }
    }
    return nullptr;
}

TMenu* TMenu::GetSubMenu(kit::HMENU h) {
    // Recurses through submenus for the one whose kit handle is h; a null h finds nothing.
    if (!h) return nullptr;
    for (auto& it : aMenuItems) {
        if (!it || !it->oSubMenu) continue;
        if (it->oSubMenu->hMenu == h) return it->oSubMenu.get();
        if (TMenu* m = it->oSubMenu->GetSubMenu(h)) return m;
    }
    return nullptr;
}

TMenu* TMenu::GetPopup(kit::HMENU h) {
    // Only menus registered in the popup list can be found.
    for (TMenu* m : popups())
        if (m->hMenu == h) return m;
    return nullptr;
}

TMenuItem* TMenu::LastItem() { return g_lastItem.lock().get(); }

void TMenu::Initiate() {
    for (auto& it : aMenuItems) {
        if (!it) continue;
        it->EvalWhen();
    }
    // Nothing is rebuilt: the evaluated states go onto the existing kit menu, and without one only
    // the items' flags change.
    applyStates(*this);
}

void TMenu::Command(int id) {
    TMenuItem* item = GetMenuItem(id);
    // Unknown ids and items with no action at all, such as popup titles, do nothing.
    if (!item || (!item->bAction && !item->OnClick)) return;
    // The enabling condition is asked again now: it may have changed since
    // the menu opened.
    if (item->bWhen) {
        Value v = item->bWhen();
        if (v.isLogical() && !v.asBool()) return;
    }
    // The shared pointer keeps the item alive while its action runs, even if the action clears the
    // menu.
    auto keep = item->shared_from_this();
    g_lastItem = keep;
    TMenu* holder = item->oMenu ? item->oMenu : this;
    // Only when this menu is itself a popup is the run deferred: the item is stored and Activate
    // runs it after tracking returns. An item of a popup submenu under a bar runs at once.
    if (lPopup || holder->lPopup) {
        if (lPopup) {
            oMenuItemPopup = keep;
            return;
        }
    }
    runItem(*keep, oWnd);
}

void TMenu::Activate(int row, int col, TWindow* wnd, bool end, unsigned flags) {
    if (!wnd) return;
    // With end set, a different popup still held by the window is ended first.
    if (end && wnd->oPopup && wnd->oPopup.get() != this) wnd->oPopup->End();
    // shared_from_this requires the menu to be owned by a shared_ptr.
    wnd->oPopup = shared_from_this();
    oWnd = wnd;
    Initiate();
    int chosen = trackPopup(row, col, wnd, flags);
    if (chosen) Command(chosen);
    // trackPopup returns 0 when nothing was chosen; std::exchange clears the deferred item before
    // running it, so it runs only once.
    if (auto item = std::exchange(oMenuItemPopup, nullptr)) runItem(*item, wnd);
    if (end) {
        wnd->oPopup.reset();
    }
}

void TMenu::Disable() {
    for (auto& it : aMenuItems)
        if (it) it->Disable();
    // On an already realized menu Realize only applies the disabled states.
    Realize();
}

void TMenu::Enable() {
    for (auto& it : aMenuItems)
        if (it) it->Enable();
    // Refresh evaluates the conditions again, so an item whose bWhen returns false is disabled
    // again after Enable.
    Refresh();
}

void TMenu::Refresh() {
    for (auto& it : aMenuItems)
        if (it) it->EvalWhen();
    // Unlike Disable, Refresh always rebuilds the kit menu.
    realized_ = false;
    Realize();
}

void TMenu::Destroy() {
    for (auto& it : aMenuItems)
        if (it) it->End();
}

void TMenu::DelItems() {
    while (!aMenuItems.empty()) aMenuItems.pop_back();
}

void TMenu::End() {
    // Submenus are ended, items dropped, the kit menu and accelerators released, and the menu
    // removed from the popup list, in that order; the TMenu object itself stays usable.
    Destroy();
    DelItems();
    releaseKitMenu();
    auto& p = popups();
    p.erase(std::remove(p.begin(), p.end(), this), p.end());
}

int menuMnemonicIndex(const TMenu& menu, int ch) {
    // Finds the item whose character after the first & matches ch, compared through upperChar on
    // its low byte: "&File" matches both 'f' and 'F'. The result indexes aMenuItems with
    // separators counted; -1 when none matches.
    int want = upperChar(static_cast<unsigned char>(ch & 0xFF));
    for (size_t i = 0; i < menu.aMenuItems.size(); ++i) {
        const auto& it = menu.aMenuItems[i];
        if (!it || it->lSeparator) continue;
        auto amp = it->cPrompt.find('&');
        if (amp != std::string::npos && amp + 1 < it->cPrompt.size() &&
            upperChar(static_cast<unsigned char>(it->cPrompt[amp + 1])) == want)
            return int(i);
    }
    return -1;
}

}  // namespace ctb::core

namespace ctb::core {

// ---- the kit menu behind the items ------------------------------------------------------

namespace {
UINT itemFlags(const TMenuItem& it) {
    UINT f = MF_STRING;
    // A disabled item is both grayed and disabled.
    if (!it.lActive) f |= MF_GRAYED | MF_DISABLED;
    if (it.lChecked) f |= MF_CHECKED;
    if (it.lHelp) f |= MF_HELP;
    if (it.lBreak) f |= MF_MENUBARBREAK;
    return f;
}

// The bitmap resources of the items, loaded once for the whole run.
kit::HBITMAP itemBitmap(const std::string& name) {
    static std::map<std::string, kit::HBITMAP> cache;
    if (name.empty()) return nullptr;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    return cache[name] = kit::LoadBitmap(name);
}

void fill(TMenu& m, kit::HMENU h) {
    for (auto& it : m.aMenuItems) {
        if (!it) continue;
        if (it->lSeparator) {
            kit::AppendMenu(h, MF_SEPARATOR, 0, "");
        } else if (it->oSubMenu) {
            // Each submenu gets a fresh kit popup and the parent's window and is filled before it
            // is appended with its handle as the command id; submenu titles show bitmaps only
            // inside popup menus.
            kit::HMENU sub = kit::CreatePopupMenu();
            it->oSubMenu->hMenu = sub;
            it->oSubMenu->oWnd = m.oWnd;
            fill(*it->oSubMenu, sub);
            kit::AppendMenu(h, itemFlags(*it) | MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), it->cPrompt,
                            m.lPopup ? itemBitmap(it->cBitmap) : nullptr);
        } else {
            kit::AppendMenu(h, itemFlags(*it), std::uintptr_t(it->nId), it->cPrompt, itemBitmap(it->cBitmap));
        }
    }
}

void collectAccels(const TMenu& m, std::vector<kit::ACCEL>& out) {
    for (auto& it : m.aMenuItems) {
        if (!it) continue;
        // Submenus are walked first. Each entry is a virtual key; only the shift, control and alt
        // bits of nAccelFlags are kept, and the command is the item id cut to a WORD.
        if (it->oSubMenu) collectAccels(*it->oSubMenu, out);
        if (it->nAccelKey) {
            kit::ACCEL a;
            a.fVirt = kit::BYTE(kit::FVIRTKEY | (it->nAccelFlags & (kit::FSHIFT | kit::FCONTROL | kit::FALT)));
            a.key = kit::WORD(it->nAccelKey);
            a.cmd = kit::WORD(it->nId);
            out.push_back(a);
        }
    }
}

// Puts the items' enabled and checked states on the kit menu.
void applyStates(TMenu& m) {
    // Positions follow aMenuItems order, as fill appended the entries; without a kit menu nothing
    // is done.
    if (!m.hMenu) return;
    for (size_t i = 0; i < m.aMenuItems.size(); ++i) {
        auto& it = m.aMenuItems[i];
        if (!it || it->lSeparator) continue;
        UINT pos = UINT(i);
        kit::EnableMenuItem(m.hMenu, pos, MF_BYPOSITION | (it->lActive ? MF_ENABLED : (MF_GRAYED | MF_DISABLED)));
        kit::CheckMenuItem(m.hMenu, pos, MF_BYPOSITION | (it->lChecked ? MF_CHECKED : MF_UNCHECKED));
    }
}
}  // namespace

void TMenu::Realize() {
    // A realized menu whose handle is still a valid menu only gets its states refreshed.
    if (realized_ && hMenu && kit::IsMenu(hMenu)) {
        applyStates(*this);
        return;
    }
    kit::HMENU old = hMenu;
    for (auto& it : aMenuItems) {
        if (!it) continue;
        it->EvalWhen();
        // Submenu handles are cleared because fill creates new ones.
        if (it->oSubMenu) it->oSubMenu->hMenu = nullptr;
    }
    hMenu = lPopup ? kit::CreatePopupMenu() : kit::CreateMenu();
    fill(*this, hMenu);
    realized_ = true;
    // Only a bar on a window with a handle is set on it; its accelerator table is rebuilt from the
    // whole tree and installed on the top-level ancestor, and an empty list leaves no table.
    if (!lPopup && oWnd && oWnd->hWnd) {
        kit::SetMenu(oWnd->hWnd, hMenu);
        std::vector<kit::ACCEL> acc;
        collectAccels(*this, acc);
        if (accel_) kit::DestroyAcceleratorTable(accel_);
        accel_ = acc.empty() ? nullptr : kit::CreateAcceleratorTable(acc);
        kit::SetWindowAccelerators(kit::GetAncestorTop(oWnd->hWnd), accel_);
    }
    // The old kit menu is destroyed last, after the new one has replaced it on the window.
    if (old && old != hMenu && kit::IsMenu(old)) kit::DestroyMenu(old);
}

int TMenu::trackPopup(int row, int col, TWindow* wnd, unsigned flags) {
    if (!wnd || !wnd->hWnd) return 0;
    // Tracking always realizes the menu as a popup. Row and column are client coordinates of wnd,
    // converted to screen; with TPM_RETURNCMD the chosen id is returned, 0 when the menu is
    // dismissed or wnd has no window.
    lPopup = true;
    Realize();
    kit::POINT p{col, row};
    kit::ClientToScreen(wnd->hWnd, &p);
    return int(kit::TrackPopupMenu(hMenu, kit::TPM_RIGHTBUTTON | kit::TPM_RETURNCMD | flags, p.x, p.y, wnd->hWnd));
}

void TMenu::releaseKitMenu() {
    if (hMenu && kit::IsMenu(hMenu)) {
        // The window's menu is detached only if it is this one, so a menu set later by another
        // TMenu stays.
        if (!lPopup && oWnd && oWnd->hWnd && kit::IsWindow(oWnd->hWnd) && kit::GetMenu(oWnd->hWnd) == hMenu)
            kit::SetMenu(oWnd->hWnd, nullptr);
        kit::DestroyMenu(hMenu);
    }
    if (accel_) {
        kit::DestroyAcceleratorTable(accel_);
        accel_ = nullptr;
    }
    // Clearing the handle and the realized flag makes the next Realize build from scratch.
    hMenu = nullptr;
    realized_ = false;
}

}  // namespace ctb::core
