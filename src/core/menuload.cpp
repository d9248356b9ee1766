// Menus made from outside the program text: the system menu of a window, and
// menus loaded from the resource folder (menus/NAME.mnu, in the same text the
// form designer writes: MENU / MENUITEM "prompt" [ID n] [CHECKED] [GRAYED]
// [BREAK] / SEPARATOR / ENDMENU, submenus nested).  A loaded menu becomes a
// kit menu first and its items are then rebuilt as objects from it, so a
// menu behaves the same whatever made it.  Menu-bar highlighting.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/menu.h"
#include "core/window.h"
#include "kit/bitmap.h"
#include "kit/menu.h"
#include "kit/messages.h"
#include "rt/text.h"

namespace ctb::core {
namespace {

// Reads menu text into a kit menu; nothing on a malformed text.
kit::HMENU parseMenu(std::istream& in, bool popup, int& autoId) {
    kit::HMENU h = popup ? kit::CreatePopupMenu() : kit::CreateMenu();
    std::string line;
    std::string pendingPrompt;   // an item followed by a nested MENU is that submenu's prompt
    bool havePending = false;
    UINT pendingFlags = 0;
    std::uintptr_t pendingId = 0;
    auto flushPending = [&] {
        if (havePending) kit::AppendMenu(h, kit::MF_STRING | pendingFlags, pendingId, pendingPrompt);
        havePending = false;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream ls(line);
        std::string word;
        if (!(ls >> word)) continue;
        word = upper(word);
        if (word == "ENDMENU") {
            flushPending();
            return h;
        }
        if (word == "SEPARATOR") {
            flushPending();
            kit::AppendMenu(h, kit::MF_SEPARATOR, 0, "");
            continue;
        }
        if (word == "MENU") {
            if (!havePending) {   // a nested menu needs the item that opens it
                kit::DestroyMenu(h);
                return nullptr;
            }
            havePending = false;
            kit::HMENU sub = parseMenu(in, true, autoId);
            if (!sub) {
                kit::DestroyMenu(h);
                return nullptr;
            }
            kit::AppendMenu(h, kit::MF_POPUP | pendingFlags, std::uintptr_t(sub), pendingPrompt);
            continue;
        }
        if (word == "MENUITEM") {
            flushPending();
            auto q1 = line.find('"');
            auto q2 = q1 == std::string::npos ? q1 : line.find('"', q1 + 1);
            if (q2 == std::string::npos) {
                kit::DestroyMenu(h);
                return nullptr;
            }
            pendingPrompt = line.substr(q1 + 1, q2 - q1 - 1);
            pendingFlags = 0;
            pendingId = std::uintptr_t(++autoId);
            std::istringstream rest(line.substr(q2 + 1));
            std::string opt;
            while (rest >> opt) {
                opt = upper(opt);
                if (opt == "ID") {
                    long id = 0;
                    if (rest >> id && id > 0 && id < 65536) pendingId = std::uintptr_t(id);
                } else if (opt == "CHECKED") {
                    pendingFlags |= kit::MF_CHECKED;
                } else if (opt == "GRAYED") {
                    pendingFlags |= kit::MF_GRAYED;
                } else if (opt == "BREAK") {
                    pendingFlags |= kit::MF_MENUBREAK;
                }
            }
            havePending = true;
            continue;
        }
    }
    kit::DestroyMenu(h);   // no ENDMENU
    return nullptr;
}

void rebuildFrom(TMenu& m, kit::HMENU h) {
    int n = kit::GetMenuItemCount(h);
    for (int i = 0; i < n; ++i) {
        UINT state = kit::GetMenuState(h, UINT(i), kit::MF_BYPOSITION);
        if (state & kit::MF_SEPARATOR) {
            m.AddSeparator();
            continue;
        }
        std::string prompt = kit::GetMenuString(h, UINT(i), kit::MF_BYPOSITION);
        std::shared_ptr<TMenuItem> it;
        if (kit::HMENU sub = kit::GetSubMenu(h, i)) {
            auto subMenu = TMenu::New(true);
            rebuildFrom(*subMenu, sub);
            it = TMenuItem::New(prompt);
            it->oSubMenu = subMenu;
        } else {
            it = TMenuItem::New(prompt);
            it->nId = int(kit::GetMenuItemID(h, i));
        }
        it->cMsg.clear();
        it->lChecked = (state & kit::MF_CHECKED) != 0;
        it->lActive = (state & (kit::MF_GRAYED | kit::MF_DISABLED)) == 0;
        it->lBreak = (state & kit::MF_MENUBREAK) != 0;
        m.Add(it);
    }
}

}  // namespace

kit::HMENU LoadMenuResource(const std::string& name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::path(kit::ResourceDir()) / "menus";
    std::string wanted = upper(name) + ".MNU";
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (upper(e.path().filename().string()) != wanted) continue;
        std::ifstream in(e.path(), std::ios::binary);
        std::string first;
        // The text starts with its own MENU line.
        while (std::getline(in, first)) {
            std::istringstream ls(first);
            std::string w;
            if (!(ls >> w)) continue;
            if (upper(w) != "MENU") return nullptr;
            int autoId = 30000;
            return parseMenu(in, false, autoId);
        }
        return nullptr;
    }
    return nullptr;
}

std::shared_ptr<TMenu> TMenu::ReDefine(const std::string& cResName, bool lPopup) {
    kit::HMENU loaded = LoadMenuResource(cResName);
    if (!loaded) return nullptr;
    auto m = TMenu::New(lPopup);
    rebuildFrom(*m, loaded);
    kit::DestroyMenu(loaded);   // the objects now hold everything it had
    return m;
}

std::shared_ptr<TMenu> TMenu::NewSys(TWindow* wnd) {
    auto m = TMenu::New(true);
    m->lSysMenu = true;
    m->oWnd = wnd;
    if (wnd) wnd->oSysMenu = m;
    return m;
}

bool TMenu::Hilite(int n) {
    if (!oWnd || !hMenu) return false;
    return kit::HiliteMenuItem(oWnd->hWnd, hMenu, UINT(n - 1), kit::MF_BYPOSITION | kit::MF_HILITE);
}

bool TMenu::UnHilite(int n) {
    if (!oWnd || !hMenu) return false;
    return kit::HiliteMenuItem(oWnd->hWnd, hMenu, UINT(n - 1), kit::MF_BYPOSITION);
}

}  // namespace ctb::core
