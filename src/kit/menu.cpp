// Menus on Qt: a menu handle keeps its items; a menu bar or a tracked popup
// is built from them as QMenuBar / QMenu, and item states follow at once.
#include "kit/menu.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>

#include <cctype>
#include <map>
#include <memory>
#include <unordered_map>

#include "kit/internal.h"

namespace ctb::kit {

namespace {
// The bar opens a title again to highlight its first item: one opening.
bool g_reopening = false;
}  // namespace


namespace {

using detail::toQ;
using detail::win;

// One menu entry. A popup item keeps its submenu handle in sub and leaves id at 0; a command item
// keeps id and leaves sub null. action stays null until the item is built into a bar or popup, and
// the QPointer goes null once Qt deletes the action.
struct Item {
    UINT flags = 0;
    std::uintptr_t id = 0;
    std::string text;
    HBITMAP bitmap = nullptr;
    HMENU sub = nullptr;
    QPointer<QAction> action;
};

// parent is the menu holding this one as a submenu; appending, inserting or modifying sets it, and
// removing clears it. barOwner and bar are set only while SetMenu has installed the menu on a
// window. qmenu is the QMenu last built for the menu as a submenu.
struct MenuRec {
    bool popup = false;
    std::vector<Item> items;
    HMENU parent = nullptr;
    HWND barOwner = nullptr;
    QPointer<QMenuBar> bar;
    QPointer<QMenu> qmenu;
};

struct AccelTable {
    std::vector<ACCEL> entries;
};

// Menus and accelerator tables take their handles from the one counter next, so a menu handle
// never equals a table handle, and neither is reused. tracking is true while TrackPopupMenu's own
// QMenu runs.
struct MenuState {
    std::unordered_map<std::uintptr_t, std::unique_ptr<MenuRec>> menus;
    std::uintptr_t next = 0x10000;
    std::map<HWND, HMENU> bars;
    std::unordered_map<std::uintptr_t, std::unique_ptr<AccelTable>> accels;
    std::map<HWND, HACCEL> windowAccels;
    bool accelInstalled = false;
    bool tracking = false;
    PopupHook popupHook;
};

// A function-local static, created on first use.
MenuState& ms() {
    static MenuState s;
    return s;
}

// Null for unknown or destroyed handles; every public function checks its handle through this.
MenuRec* rec(HMENU h) {
    auto it = ms().menus.find(reinterpret_cast<std::uintptr_t>(h));
    return it == ms().menus.end() ? nullptr : it->second.get();
}

// Successive calls give 0x10000, 0x10004 and so on.
HMENU newMenu(bool popup) {
    auto r = std::make_unique<MenuRec>();
    r->popup = popup;
    HMENU h = reinterpret_cast<HMENU>(ms().next);
    ms().next += 4;
    ms().menus[reinterpret_cast<std::uintptr_t>(h)] = std::move(r);
    return h;
}

// index of an item by position or by id (searched through submenus when by id)
bool locate(HMENU menu, UINT item, UINT flags, HMENU& owner, size_t& index) {
    // By position, only this menu's own items count and no submenu is entered. By id, this menu's
    // direct items are tried first, where command items match their id and popup items match their
    // submenu handle; then each submenu is searched depth-first. owner receives the menu actually
    // holding the item, so an id inside the File submenu yields the File handle.
    MenuRec* r = rec(menu);
    if (!r) return false;
    if (flags & MF_BYPOSITION) {
        if (item >= r->items.size()) return false;
        owner = menu;
        index = item;
        return true;
    }
    for (size_t i = 0; i < r->items.size(); ++i) {
        const Item& it = r->items[i];
        // Separators are skipped, so an id of 0 never matches one.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            owner = menu;
            index = i;
            return true;
        }
        if ((it.flags & MF_POPUP) && reinterpret_cast<std::uintptr_t>(it.sub) == item) {
            owner = menu;
            index = i;
            return true;
        }
    }
    for (auto& it : r->items)
        if ((it.flags & MF_POPUP) && locate(it.sub, item, flags, owner, index)) return true;
    return false;
}

// Does nothing for an item that has not been built. A popup item only gets its enabled state. A
// command item is checkable only while it is checked, so an unchecked item shows no check box at
// all.
void applyState(Item& it) {
    QAction* a = it.action;
    if (!a) return;
    a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
    if (!(it.flags & MF_POPUP)) {
        a->setCheckable(it.flags & MF_CHECKED);
        a->setChecked(it.flags & MF_CHECKED);
    }
}

// Follows the parent links to the top menu, so that a change deep inside a submenu reaches the bar
// holding it.
HMENU rootOf(HMENU h) {
    MenuRec* r = rec(h);
    while (r && r->parent) {
        h = r->parent;
        r = rec(h);
    }
    return h;
}

// An empty icon when there is no bitmap, no pixmap bridge, or the bridge fails.
QIcon iconOf(HBITMAP bmp) {
    QPixmap pm;
    if (bmp && paintBridge().pixmap && paintBridge().pixmap(reinterpret_cast<HGDIOBJ>(bmp), pm)) return QIcon(pm);
    return QIcon();
}

void fill(QWidget* into, HMENU menu, HWND owner);

// Menu bars answer the keyboard as on the desktop: once entered (Alt, F10,
// or Escape out of a popup), arrows move between titles and Down or Enter
// opens one.
class MenuBarStyle : public QProxyStyle {
public:
    // Answering 1 lets Alt move the keyboard onto the bar. Every other hint goes to the base
    // style.
    int styleHint(StyleHint hint, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
        if (hint == SH_MenuBar_AltKeyNavigation) return 1;
        return QProxyStyle::styleHint(hint, opt, w, ret);
    }
};

// One style shared by all bars. It is parented to qApp so it lives as long as the application, and
// the QPointer makes a new one if it was deleted.
QStyle* menuBarStyle() {
    static QPointer<MenuBarStyle> style;
    if (!style) {
        style = new MenuBarStyle;
        style->setParent(qApp);
    }
    return style;
}

// A menu bar title shows the letter that opens it underlined: its own
// mnemonic, else its first letter or digit (the letter Alt opens it by).
// Qt's bar then also steps through the titles sharing a letter when it is
// typed again, as desktops do.
std::string barTitle(const std::string& text) {
    // "File" becomes "&File". "&Edit", an empty text, and a text starting with a non-alphanumeric
    // character such as "?" stay as they are.
    if (text.empty() || detail::mnemonicOf(text) || !std::isalnum(static_cast<unsigned char>(text[0])))
        return text;
    return "&" + text;
}

// pos is the item's index, sent as the low word of WM_INITMENUPOPUP. A submenu is built
// recursively as a child QMenu. A command action posts WM_COMMAND when triggered, so the command
// runs after the menu closes, and sends WM_MENUSELECT with the menu handle when hovered.
QAction* addItem(QWidget* into, HMENU menu, size_t pos, Item& it, HWND owner) {
    auto* qm = qobject_cast<QMenu*>(into);
    auto* bar = qobject_cast<QMenuBar*>(into);
    if (it.flags & MF_SEPARATOR) {
        return qm ? qm->addSeparator() : bar->addSeparator();
    }
    // Only bar titles get the added mnemonic; popup items keep their text as stored.
    QString text = toQ(bar ? barTitle(it.text) : it.text);
    if (it.flags & MF_POPUP) {
        auto* sub = new QMenu(text, into);
        // Recording the QMenu lets ShownPopupMenu and GetMenuItemRect find it from the handle.
        if (MenuRec* sr = rec(it.sub)) sr->qmenu = sub;
        fill(sub, it.sub, owner);
        HMENU subH = it.sub;
        QObject::connect(sub, &QMenu::aboutToShow, sub, [owner, subH, pos] {
            if (g_reopening) return;   // the same opening, already initiated
            SendMessage(owner, WM_INITMENUPOPUP, WPARAM(subH), MAKELPARAM(int(pos), 0));
        });
        QAction* a = qm ? qm->addMenu(sub) : bar->addMenu(sub);
        a->setIcon(iconOf(it.bitmap));
        return a;
    }
    auto* a = new QAction(iconOf(it.bitmap), text, into);
    // A bitmap-only item still shows its icon, even where the style hides menu icons.
    if (text.isEmpty() && it.bitmap) a->setIconVisibleInMenu(true);
    std::uintptr_t id = it.id;
    QObject::connect(a, &QAction::triggered, a, [owner, id] {
        // While TrackPopupMenu runs, it reports the choice itself, so posting here as well would
        // deliver the command twice.
        if (!ms().tracking) PostMessage(owner, WM_COMMAND, MAKEWPARAM(int(id), 0), 0);
    });
    QObject::connect(a, &QAction::hovered, a, [owner, id, menu] {
        SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(int(id), 0), LPARAM(menu));
    });
    // The id is kept on the action so that TrackPopupMenu can read back which item QMenu::exec
    // returned.
    a->setData(QVariant::fromValue(qulonglong(id)));
    if (qm) qm->addAction(a);
    else bar->addAction(a);
    return a;
}

// Builds the items in order and stores each action in its item, so later EnableMenuItem and
// CheckMenuItem calls reach the live widget. Each popup sends the closing WM_MENUSELECT when it
// hides, the same notice TrackPopupMenu sends.
void fill(QWidget* into, HMENU menu, HWND owner) {
    MenuRec* r = rec(menu);
    if (!r) return;
    for (size_t i = 0; i < r->items.size(); ++i) {
        Item& it = r->items[i];
        it.action = addItem(into, menu, i, it, owner);
        applyState(it);
    }
    if (auto* qm = qobject_cast<QMenu*>(into)) {
        QObject::connect(qm, &QMenu::aboutToHide, qm, [owner] {
            SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        });
    }
}

// Nothing happens when the window has no bar or its QMenuBar is gone.
void rebuildBar(HWND owner) {
    auto it = ms().bars.find(owner);
    if (it == ms().bars.end()) return;
    MenuRec* r = rec(it->second);
    if (!r || !r->bar) return;
    r->bar->clear();
    fill(r->bar, it->second, owner);
}

// After a change of structure: a menu bar is rebuilt once the current
// message is done (never under a menu being shown).
void changed(HMENU menu) {
    // Only menus whose root is an installed bar are rebuilt; popup-only trees are built anew at
    // each TrackPopupMenu. Each edit schedules its own zero-delay rebuild.
    HMENU root = rootOf(menu);
    MenuRec* r = rec(root);
    if (!r || !r->barOwner) return;
    HWND owner = r->barOwner;
    QTimer::singleShot(0, [owner] { rebuildBar(owner); });
}

// Depth-first, so the whole submenu tree goes with the menu. A bar menu is first taken off its
// window through SetMenu, which schedules its QMenuBar for deletion.
void destroyRec(HMENU h) {
    MenuRec* r = rec(h);
    if (!r) return;
    for (auto& it : r->items)
        if (it.flags & MF_POPUP) destroyRec(it.sub);
    if (r->barOwner) SetMenu(r->barOwner, nullptr);
    ms().menus.erase(reinterpret_cast<std::uintptr_t>(h));
}

// Acts only on key-down messages, using the table of the message's top window. The first entry
// whose key equals wParam and whose Shift, Ctrl and Alt bits equal the held modifiers exactly
// wins. For example, an entry for Ctrl+S misses when Ctrl+Shift+S is pressed. The command goes to
// the top window with high word 1, and the key is eaten.
bool accelPreTranslate(MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_SYSKEYDOWN) return false;
    HWND top = GetAncestorTop(m.hwnd);
    auto wa = ms().windowAccels.find(top);
    if (wa == ms().windowAccels.end()) return false;
    auto t = ms().accels.find(reinterpret_cast<std::uintptr_t>(wa->second));
    if (t == ms().accels.end()) return false;
    unsigned mods = detail::currentModifiers();
    BYTE want = 0;
    if (mods & Qt::ShiftModifier) want |= FSHIFT;
    if (mods & Qt::ControlModifier) want |= FCONTROL;
    if (mods & Qt::AltModifier) want |= FALT;
    for (const ACCEL& a : t->second->entries) {
        if (a.key != m.wParam) continue;
        if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != want) continue;
        SendMessage(top, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return true;
    }
    return false;
}

}  // namespace

HMENU CreateMenu() {
    return newMenu(false);
}

HMENU CreatePopupMenu() {
    return newMenu(true);
}

// The parent's popup item pointing here becomes a plain item with no submenu, so the parent no
// longer reaches a destroyed handle.
bool DestroyMenu(HMENU menu) {
    if (!rec(menu)) return false;
    if (MenuRec* r = rec(menu); r->parent) {
        // detach from the parent menu first
        if (MenuRec* p = rec(r->parent))
            for (auto& it : p->items)
                if (it.sub == menu) {
                    it.sub = nullptr;
                    it.flags &= ~UINT(MF_POPUP);
                }
    }
    destroyRec(menu);
    return true;
}

bool IsMenu(HMENU menu) {
    return rec(menu) != nullptr;
}

namespace {
// With MF_POPUP, id is read as the submenu handle. An item with neither MF_POPUP nor MF_BITMAP,
// with empty text and no bitmap, is made a separator; for example AppendMenu(m, 0, 0, "", nullptr)
// gives one.
Item makeItem(UINT flags, std::uintptr_t id, std::string_view text, HBITMAP bitmap) {
    Item it;
    it.flags = flags;
    it.text = std::string(text);
    it.bitmap = bitmap;
    if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(id);
    else it.id = id;
    if (!(flags & (MF_POPUP | MF_BITMAP)) && text.empty() && !bitmap) it.flags |= MF_SEPARATOR;
    return it;
}
}  // namespace

// A popup item naming an unknown submenu is refused before anything changes. A submenu has one
// parent, so appending it elsewhere moves that link.
bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t id, std::string_view text, HBITMAP bitmap) {
    MenuRec* r = rec(menu);
    if (!r) return false;
    Item it = makeItem(flags, id, text, bitmap);
    if (it.sub) {
        if (!rec(it.sub)) return false;
        rec(it.sub)->parent = menu;
    }
    r->items.push_back(it);
    changed(menu);
    return true;
}

// By position, the index is clamped to the end, so position 99 in a three-item menu appends. By
// id, the item goes before the found item, inside whichever menu holds it, which may be a submenu.
// An unknown id appends to menu itself.
bool InsertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t id, std::string_view text, HBITMAP bitmap) {
    MenuRec* r = rec(menu);
    if (!r) return false;
    Item it = makeItem(flags & ~UINT(MF_BYPOSITION), id, text, bitmap);
    if (it.sub) {
        if (!rec(it.sub)) return false;
        rec(it.sub)->parent = menu;
    }
    HMENU where = menu;
    size_t idx = r->items.size();
    if (flags & MF_BYPOSITION) {
        idx = std::min<size_t>(position, r->items.size());
    } else if (!locate(menu, position, 0, where, idx)) {
        where = menu;
        idx = r->items.size();
    }
    auto& items = rec(where)->items;
    items.insert(items.begin() + std::ptrdiff_t(idx), it);
    changed(menu);
    return true;
}

// The submenu is only detached, not destroyed; its handle stays valid.
bool RemoveMenu(HMENU menu, UINT position, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, position, flags, where, idx)) return false;
    auto& items = rec(where)->items;
    if (items[idx].sub)
        if (MenuRec* s = rec(items[idx].sub)) s->parent = nullptr;
    items.erase(items.begin() + std::ptrdiff_t(idx));
    changed(where);
    return true;
}

// sub is read before the removal, which erases the item. Removal then goes by index within where,
// and the submenu tree is destroyed afterwards.
bool DeleteMenu(HMENU menu, UINT position, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, position, flags, where, idx)) return false;
    HMENU sub = rec(where)->items[idx].sub;
    RemoveMenu(where, UINT(idx), MF_BYPOSITION);
    if (sub) destroyRec(sub);
    return true;
}

// Only the MF_BYPOSITION bit of flags steers the lookup. The whole item is replaced, including its
// action, so the change shows only after the deferred rebuild.
bool ModifyMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t id, std::string_view text, HBITMAP bitmap) {
    HMENU where;
    size_t idx;
    if (!locate(menu, position, flags & MF_BYPOSITION, where, idx)) return false;
    Item it = makeItem(flags & ~UINT(MF_BYPOSITION), id, text, bitmap);
    if (it.sub) rec(it.sub)->parent = where;
    rec(where)->items[idx] = it;
    changed(where);
    return true;
}

// Returns the previous MF_GRAYED and MF_DISABLED bits, or -1 when the item is not found. A built
// action changes at once, with no rebuild.
int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, item, flags, where, idx)) return -1;
    Item& it = rec(where)->items[idx];
    int old = int(it.flags & (MF_GRAYED | MF_DISABLED));
    it.flags = (it.flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    applyState(it);
    return old;
}

// Returns the previous MF_CHECKED bit, or -1 when the item is not found.
int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, item, flags, where, idx)) return -1;
    Item& it = rec(where)->items[idx];
    int old = int(it.flags & MF_CHECKED);
    it.flags = (it.flags & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
    applyState(it);
    return old;
}

// A popup item also carries its submenu's item count from bit 8 up; a submenu of 5 items gives
// MF_POPUP | (5 << 8). 0xFFFFFFFF means the item was not found.
UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, item, flags, where, idx)) return 0xFFFFFFFF;
    const Item& it = rec(where)->items[idx];
    UINT s = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR | MF_POPUP | MF_BITMAP | MF_HELP |
                         MF_MENUBREAK | MF_MENUBARBREAK);
    if (it.sub)
        if (MenuRec* sr = rec(it.sub)) s |= UINT(sr->items.size()) << 8;
    return s;
}

int GetMenuItemCount(HMENU menu) {
    MenuRec* r = rec(menu);
    return r ? int(r->items.size()) : -1;
}

// Popup items and positions out of range both give 0xFFFFFFFF.
UINT GetMenuItemID(HMENU menu, int position) {
    MenuRec* r = rec(menu);
    if (!r || position < 0 || size_t(position) >= r->items.size()) return 0xFFFFFFFF;
    const Item& it = r->items[size_t(position)];
    if (it.flags & MF_POPUP) return 0xFFFFFFFF;
    return UINT(it.id);
}

// Null for command items, since their sub stays null.
HMENU GetSubMenu(HMENU menu, int position) {
    MenuRec* r = rec(menu);
    if (!r || position < 0 || size_t(position) >= r->items.size()) return nullptr;
    return r->items[size_t(position)].sub;
}

// The stored text, mnemonic markers included; empty when the item is not found.
std::string GetMenuString(HMENU menu, UINT item, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, item, flags, where, idx)) return {};
    return rec(where)->items[idx].text;
}

// In a bar, the active action is set to this item or cleared. In a popup, only the flag is stored.
bool HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags) {
    HMENU where;
    size_t idx;
    if (!locate(menu, item, flags, where, idx)) return false;
    Item& it = rec(where)->items[idx];
    if (flags & MF_HILITE) it.flags |= MF_HILITE;
    else it.flags &= ~UINT(MF_HILITE);
    if (MenuRec* r = rec(where); r && r->bar && it.action) r->bar->setActiveAction((flags & MF_HILITE) ? it.action : nullptr);
    (void)hwnd;
    return true;
}

// Any bar the window already has is removed first; its QMenuBar is deleted later and its menu
// record kept. A null menu only removes. The new bar goes into the menu-bar slot of the
// container's layout, and both links, window to menu and menu to window, are recorded before it is
// filled.
bool SetMenu(HWND hwnd, HMENU menu) {
    detail::Win* w = win(hwnd);
    if (!w) return false;
    auto old = ms().bars.find(hwnd);
    if (old != ms().bars.end()) {
        if (MenuRec* r = rec(old->second)) {
            if (r->bar) r->bar->deleteLater();
            r->barOwner = nullptr;
        }
        ms().bars.erase(old);
    }
    if (!menu) return true;
    MenuRec* r = rec(menu);
    if (!r) return false;
    QWidget* box = w->container ? w->container.data() : nullptr;
    if (!box || !box->layout()) return false;  // only top windows have a menu bar
    auto* bar = new QMenuBar(box);
    bar->setStyle(menuBarStyle());
    box->layout()->setMenuBar(bar);
    r->bar = bar;
    r->barOwner = hwnd;
    ms().bars[hwnd] = menu;
    fill(bar, menu, hwnd);
    bar->show();
    return true;
}

HMENU GetMenu(HWND hwnd) {
    auto it = ms().bars.find(hwnd);
    return it == ms().bars.end() ? nullptr : it->second;
}

// Rebuilds at once, unlike the deferred rebuild after a structure change.
bool DrawMenuBar(HWND hwnd) {
    rebuildBar(hwnd);
    return GetMenu(hwnd) != nullptr;
}

// The owner first receives WM_INITMENUPOPUP with position 0 so it can set item states. exec blocks
// in a nested loop. tracking is saved and restored, so a nested call leaves the outer value
// intact. A chosen item with id 0 reads the same as no choice.
UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    if (!rec(menu) || !IsWindow(owner)) return 0;
    SendMessage(owner, WM_INITMENUPOPUP, WPARAM(menu), 0);
    UINT chosen = 0;
    if (ms().popupHook) {
        if (auto r = ms().popupHook(menu, owner)) chosen = *r;
    } else {
        QMenu qm;
        fill(&qm, menu, owner);
        bool saved = ms().tracking;
        ms().tracking = true;
        QAction* a = qm.exec(QPoint(x, y));
        ms().tracking = saved;
        if (a && a->data().isValid()) chosen = UINT(a->data().toULongLong());
    }
    SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    if (flags & TPM_RETURNCMD) return chosen;
    if (chosen) PostMessage(owner, WM_COMMAND, MAKEWPARAM(int(chosen), 0), 0);
    return chosen != 0;
}

// The entries are copied, so the caller's vector may change afterwards.
HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries) {
    auto t = std::make_unique<AccelTable>();
    t->entries = entries;
    HACCEL h = reinterpret_cast<HACCEL>(ms().next);
    ms().next += 4;
    ms().accels[reinterpret_cast<std::uintptr_t>(h)] = std::move(t);
    return h;
}

// The table is unlinked from every window first, so accelPreTranslate never looks up a table that
// is gone. Returns false for an unknown handle.
bool DestroyAcceleratorTable(HACCEL table) {
    for (auto it = ms().windowAccels.begin(); it != ms().windowAccels.end();)
        it = it->second == table ? ms().windowAccels.erase(it) : std::next(it);
    return ms().accels.erase(reinterpret_cast<std::uintptr_t>(table)) > 0;
}

// The key filter is added on the first call only. It applies to messages whose top ancestor is
// top; a null table removes the window's table.
void SetWindowAccelerators(HWND top, HACCEL table) {
    InitApplication();
    if (!ms().accelInstalled) {
        detail::addPreTranslate(accelPreTranslate);
        ms().accelInstalled = true;
    }
    if (table) ms().windowAccels[top] = table;
    else ms().windowAccels.erase(top);
}

// Once set, TrackPopupMenu asks the hook instead of showing a QMenu; an empty answer counts as no
// choice.
void setPopupHook(PopupHook hook) {
    ms().popupHook = std::move(hook);
}

// Looks up by id, submenus included. Disabled, grayed, popup and separator items are refused;
// otherwise WM_COMMAND is posted as a real choice would post it.
bool ChooseMenuItem(HWND owner, HMENU menu, UINT id) {
    HMENU where;
    size_t idx;
    if (!locate(menu, id, 0, where, idx)) return false;
    const Item& it = rec(where)->items[idx];
    if (it.flags & (MF_GRAYED | MF_DISABLED | MF_POPUP | MF_SEPARATOR)) return false;
    PostMessage(owner, WM_COMMAND, MAKEWPARAM(int(id), 0), 0);
    return true;
}

// Shows nothing. The owner gets the opening and then the closing notices, so it runs its update
// for that title. A window without a bar fails, because GetSubMenu returns null for a null menu.
bool OpenMenuBarPopup(HWND owner, int position) {
    HMENU bar = GetMenu(owner);
    HMENU sub = GetSubMenu(bar, position);
    if (!sub) return false;
    SendMessage(owner, WM_INITMENUPOPUP, WPARAM(sub), MAKELPARAM(position, 0));
    SendMessage(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    return true;
}

// TrackPopupMenu's top QMenu is never recorded in qmenu, so while it is the active popup the
// answer is null; its submenus can be found.
HMENU ShownPopupMenu() {
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!shown) return nullptr;
    for (auto& [h, r] : ms().menus)
        if (r->qmenu == shown) return reinterpret_cast<HMENU>(h);
    return nullptr;
}

// position is an index into menu's own items. A bar must belong to owner, and a popup must already
// have been built. Empty geometry, as for an item not laid out, gives false; otherwise the
// rectangle is in screen coordinates.
bool GetMenuItemRect(HWND owner, HMENU menu, UINT position, RECT* rect) {
    MenuRec* r = rec(menu);
    if (!r || !rect || position >= r->items.size()) return false;
    QAction* a = r->items[position].action;
    QWidget* w = r->bar ? static_cast<QWidget*>(r->bar.data()) : static_cast<QWidget*>(r->qmenu.data());
    if (!a || !w || (r->bar && r->barOwner != owner)) return false;
    QRect g = r->bar ? r->bar->actionGeometry(a) : r->qmenu->actionGeometry(a);
    if (g.isEmpty()) return false;
    QPoint tl = w->mapToGlobal(g.topLeft());
    *rect = RECT{tl.x(), tl.y(), tl.x() + g.width(), tl.y() + g.height()};
    return true;
}

namespace detail {
// Only a single typed character counts, with no modifiers besides Alt and Shift. If any item of
// the open popup has that mnemonic, the popup keeps the key. Otherwise the visible bar whose title
// opens this popup is found, and the other titles are tried round from the one after it; with
// title 1 of 4 open, titles 2, 3 and 0 are tried. Title texts carry barTitle's added mnemonics, so
// first letters count.
bool barLetterInPopup(QWidget* popup, QKeyEvent* e) {
    auto* menu = qobject_cast<QMenu*>(popup);
    if (!menu || e->text().size() != 1 || (e->modifiers() & ~(Qt::AltModifier | Qt::ShiftModifier))) return false;
    const QChar typed = e->text().at(0).toUpper();
    if (!typed.isLetterOrNumber()) return false;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && QKeySequence::mnemonic(a->text())[0].key() == Qt::Key(typed.unicode())) return false;
    for (auto& [top, hbar] : ms().bars) {
        MenuRec* r = rec(hbar);
        if (!r || !r->bar || !r->bar->isVisible()) continue;
        size_t open = r->items.size();
        for (size_t i = 0; i < r->items.size(); ++i)
            if (r->items[i].action && r->items[i].action->menu() == menu) open = i;
        if (open == r->items.size()) continue;
        // the titles answering to the letter, the first after the open one
        const size_t n = r->items.size();
        for (size_t k = 1; k < n; ++k) {
            const Item& it = r->items[(open + k) % n];
            if (!it.action || !it.action->isEnabled() || (it.flags & MF_SEPARATOR) || !it.action->menu()) continue;
            const QString title = it.action->text();
            if (QKeySequence::mnemonic(title)[0].key() != Qt::Key(typed.unicode())) continue;
            menu->hide();
            r->bar->setActiveAction(it.action);
            // Down opens the title with its first item highlighted. g_reopening keeps the
            // aboutToShow this causes from sending a second WM_INITMENUPOPUP.
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            g_reopening = true;
            QApplication::sendEvent(r->bar, &down);
            g_reopening = false;
            return true;
        }
        return true;   // the only title with that letter is the open one
    }
    return false;
}

// Titles with an explicit mnemonic are matched first. Only then are titles without one matched by
// their first character. With "&File", "Tools" and "&Edit", typing t opens Tools; the stored text
// has no marker even though its Qt title got one.
bool enterMenuBar(HWND top, unsigned ch) {
    auto b = ms().bars.find(top);
    MenuRec* r = b == ms().bars.end() ? nullptr : rec(b->second);
    if (!r || !r->bar || !r->bar->isVisible()) {
        if (ch) MessageBeep(0);
        return false;
    }
    auto opens = [](const Item& it) { return it.action && it.action->isEnabled() && !(it.flags & MF_SEPARATOR); };
    const Item* found = nullptr;
    if (ch == 0) {
        for (const Item& it : r->items)
            if (opens(it)) {
                found = &it;
                break;
            }
    } else {
        // the typed letter as the mnemonics compare it (upper case, code page)
        char want = char(std::toupper(int(ch & 0xFF)));
        for (const Item& it : r->items)
            if (detail::mnemonicOf(it.text) == want) {
                found = &it;
                break;
            }
        if (!found)
            for (const Item& it : r->items) {
                if (detail::mnemonicOf(it.text) || it.text.empty()) continue;
                if (std::toupper(static_cast<unsigned char>(it.text[0])) == static_cast<unsigned char>(want)) {
                    found = &it;
                    break;
                }
            }
    }
    // A title found by its letter but disabled, or a separator, still beeps and is not entered.
    if (!found || !opens(*found)) {
        if (ch) MessageBeep(0);
        return false;
    }
    // With ch 0 the title is only highlighted, not opened; Down or Enter opens it through the
    // bar's own navigation.
    r->bar->setActiveAction(found->action);
    // A title opened by its letter shows its first item highlighted, as
    // the keyboard's user expects (then Down, Enter act from there): the
    // bar's own keyboard opening, which highlights it.
    if (ch && found->action->menu()) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        g_reopening = true;
        QApplication::sendEvent(r->bar, &down);
        g_reopening = false;
    }
    return true;
}
}  // namespace detail

}  // namespace ctb::kit
