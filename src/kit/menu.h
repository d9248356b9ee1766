// Menus: menu bars and popups with separators, check marks, grayed and
// disabled items, bitmaps and submenus; popup tracking at a point; keyboard
// accelerators.  Choosing an item posts WM_COMMAND (wParam = the item id,
// lParam 0) to the owner window; opening a popup sends it WM_INITMENUPOPUP
// (wParam = the popup, lParam = its position) and highlighting an item
// WM_MENUSELECT (wParam = MAKEWPARAM(id, flags), lParam = the menu); when
// the menu closes WM_MENUSELECT comes with flags 0xFFFF and menu 0.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/window.h"

namespace ctb::kit {

struct HACCEL__;
using HACCEL = HACCEL__*;

HMENU CreateMenu();        // a menu bar
HMENU CreatePopupMenu();
bool DestroyMenu(HMENU menu);   // with its submenus
bool IsMenu(HMENU menu);

// `flags`: MF_STRING, MF_SEPARATOR, MF_POPUP (then `id` is the submenu's
// HMENU), MF_CHECKED, MF_GRAYED, MF_DISABLED, MF_BITMAP, MF_HELP,
// MF_MENUBREAK / MF_MENUBARBREAK, MF_OWNERDRAW (drawn as a plain item).
// The text may hold "&" mnemonics and a "\t" before the shortcut text.
bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t id, std::string_view text, HBITMAP bitmap = nullptr);
// Before the item at `position` (MF_BYPOSITION) or with id `position`.
bool InsertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t id, std::string_view text,
                HBITMAP bitmap = nullptr);
bool DeleteMenu(HMENU menu, UINT position, UINT flags);   // destroys a submenu
bool RemoveMenu(HMENU menu, UINT position, UINT flags);   // keeps a submenu
bool ModifyMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t id, std::string_view text,
                HBITMAP bitmap = nullptr);
// Answer the previous state, -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT item, UINT flags);   // MF_ENABLED / MF_GRAYED / MF_DISABLED (| MF_BYPOSITION)
int CheckMenuItem(HMENU menu, UINT item, UINT flags);    // MF_CHECKED / MF_UNCHECKED (| MF_BYPOSITION)
UINT GetMenuState(HMENU menu, UINT item, UINT flags);    // 0xFFFFFFFF when absent
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);           // 0xFFFFFFFF for a submenu or a bad position
HMENU GetSubMenu(HMENU menu, int position);
std::string GetMenuString(HMENU menu, UINT item, UINT flags);
bool HiliteMenuItem(HWND hwnd, HMENU menu, UINT item, UINT flags);

// The menu bar of a top window (null removes it).
bool SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
bool DrawMenuBar(HWND hwnd);

// Shows a popup at a screen point until an item is chosen or it is
// dismissed.  With TPM_RETURNCMD answers the chosen id (0: none) and posts
// nothing; otherwise posts WM_COMMAND for the chosen item and answers
// whether one was chosen.
UINT TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

struct ACCEL {
    BYTE fVirt = FVIRTKEY;   // FVIRTKEY | FSHIFT | FCONTROL | FALT
    WORD key = 0;            // virtual key
    WORD cmd = 0;
};
HACCEL CreateAcceleratorTable(const std::vector<ACCEL>& entries);
bool DestroyAcceleratorTable(HACCEL table);
// The table answered for keys pressed anywhere in the top window: a match
// sends WM_COMMAND (wParam = MAKEWPARAM(cmd, 1), lParam 0) and the key
// goes no further.
void SetWindowAccelerators(HWND top, HACCEL table);

// Consulted before a popup is tracked (the test harness answers with it):
// an answer is taken as the item chosen (0 = dismissed).
using PopupHook = std::function<std::optional<UINT>(HMENU menu, HWND owner)>;
void setPopupHook(PopupHook hook);

// Chooses a menu item as a click on it would (tests and keyboard users):
// the owner gets WM_COMMAND once messages are processed.  False when the
// item is absent, grayed or disabled.
bool ChooseMenuItem(HWND owner, HMENU menu, UINT id);
// The submenu shown now as a popup of a menu bar, null when none is open.
HMENU ShownPopupMenu();
// The screen rectangle of an item (by position) of a window's menu bar, or
// of a popup while it is shown.
bool GetMenuItemRect(HWND owner, HMENU menu, UINT position, RECT* rect);

// Opens a submenu of the window's menu bar as a click on its title would
// (WM_INITMENUPOPUP reaches the owner) and closes it again.
bool OpenMenuBarPopup(HWND owner, int position);

}  // namespace ctb::kit
