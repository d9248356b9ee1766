// TMenu and TMenuItem: the menu bar of a window, popup menus and the
// system menu, with the ready-made window ("&Finestra") and "?" menus.
//
// An item's enabling condition (bWhen) is evaluated each time its menu
// opens and again when its command arrives: an item whose condition answers
// false at that moment does not run.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kit/types.h"
#include "rt/value.h"

namespace ctb::kit {
struct HACCEL__;
}

namespace ctb::core {

class TWindow;
class TMenu;

class TMenuItem : public ctb::Object, public std::enable_shared_from_this<TMenuItem> {
public:
    std::string className() const override { return "TMENUITEM"; }

    int nId = 0;
    std::string cPrompt;         // "&" marks the mnemonic; "\t" separates the shortcut text
    std::string cMsg;            // status-bar text while highlighted
    std::function<Value(TMenuItem&)> bAction;
    std::shared_ptr<TMenu> oSubMenu;   // a submenu in place of an action
    std::function<Value(TWindow*, TMenuItem&)> OnClick;
    std::function<Value()> bWhen;  // logical answer enables or disables; anything else changes nothing
    bool lActive = true, lChecked = false, lHelp = false, lBreak = false;
    bool lSeparator = false;
    std::string cBitmap;         // bitmap resource name
    int nAccelKey = 0;           // accelerator virtual key, 0 = none
    int nAccelFlags = 0;         // kit key states: 8 Ctrl, 16 Alt, 4 Shift
    TMenu* oMenu = nullptr;      // the menu that holds the item
    int nHelpId = 0;

    static std::shared_ptr<TMenuItem> New(const std::string& prompt,
                                          std::function<Value(TMenuItem&)> action = {},
                                          std::function<Value()> when = {}, const std::string& bitmap = "",
                                          const std::string& msg = "");
    static std::shared_ptr<TMenuItem> Separator();

    void Enable();
    void Disable();
    void SetCheck(bool on);
    void SetPrompt(const std::string& prompt);
    // Evaluates bWhen: true/false enable or disable; other answers change nothing.
    void EvalWhen();
    void End();
};

class TMenu : public ctb::Object, public std::enable_shared_from_this<TMenu> {
public:
    std::string className() const override { return "TMENU"; }

    kit::HMENU hMenu = nullptr;
    std::vector<std::shared_ptr<TMenuItem>> aMenuItems;
    TWindow* oWnd = nullptr;
    bool lSysMenu = false, lPopup = false;
    int nHelpId = 0;
    std::string cVarName;
    std::shared_ptr<TMenuItem> oMenuItemPopup;   // chosen in a popup; runs once the popup closes
    bool l2007 = false, l2010 = false;

    static std::shared_ptr<TMenu> New(bool popup = false, TWindow* wnd = nullptr, bool l2007 = false,
                                      bool l2010 = false);
    ~TMenu() override;
    // A menu loaded from the resource folder (nullptr when there is none or
    // its text is malformed); a popup when asked.
    static std::shared_ptr<TMenu> ReDefine(const std::string& cResName, bool lPopup = false);
    // The window's system menu.
    static std::shared_ptr<TMenu> NewSys(TWindow* wnd);
    // Highlights or clears the n-th (1-based) item of the menu bar.
    bool Hilite(int n);
    bool UnHilite(int n);
    // Saved form of the menu (the window's format) and its reader, and the
    // text form.
    std::string Save() const;
    void Load(std::string_view data);
    std::string SaveToText(int indent = 0) const;

    void Add(std::shared_ptr<TMenuItem> item, bool root = false);
    void Insert(std::shared_ptr<TMenuItem> item, int position);
    // Builders: an item with an action, a separator, a submenu with a prompt.
    std::shared_ptr<TMenuItem> AddItem(const std::string& prompt, std::function<Value(TMenuItem&)> action = {},
                                       std::function<Value()> when = {}, const std::string& bitmap = "",
                                       const std::string& msg = "");
    void AddSeparator();
    std::shared_ptr<TMenu> AddPopup(const std::string& prompt, std::function<Value()> when = {},
                                    const std::string& bitmap = "");

    // Ready-made Italian menus.
    void AddMdi();
    void AddInfo();
    void AddEdit();
    void AddFile();
    void AddHelp(const std::string& about1 = "", const std::string& about2 = "");

    // Runs the item with that identifier (menu and accelerator commands).
    void Command(int nId);
    // Evaluates the enabling conditions before the menu opens.
    void Initiate();
    // Shows the popup at (row, col) of the window's client area and runs the
    // chosen item after it closes.
    void Activate(int row, int col, TWindow* wnd, bool end = true, unsigned flags = 0);

    TMenuItem* GetMenuItem(int nId);
    TMenu* GetSubMenu(kit::HMENU h);
    static TMenu* GetPopup(kit::HMENU h);
    static TMenuItem* LastItem();
    const std::vector<std::shared_ptr<TMenuItem>>& aItems() const { return aMenuItems; }

    void Disable();
    void Enable();
    void Refresh();
    void End();
    void Destroy();
    void DelItems();

    // Program text of the menu ("MENU" ... "ENDMENU", submenus indented).
    std::string cGenPrg() const;

    // The kit menu is (re)built from the items.
    void Realize();

private:
    int trackPopup(int row, int col, TWindow* wnd, unsigned flags);
    void releaseKitMenu();
    bool realized_ = false;
    kit::HACCEL__* accel_ = nullptr;
};

// A menu resource (menus/NAME.mnu in the resource folder) as a kit menu;
// nullptr when missing or malformed.  The caller destroys it.
kit::HMENU LoadMenuResource(const std::string& name);

// Picks the item of a menu chosen by a typed mnemonic: position (0-based) or -1.
int menuMnemonicIndex(const TMenu& menu, int ch);

// The routine the "?" menu's "&Informazioni" runs (the program sets it).
void setInfoRoutine(std::function<void()> fn);

}  // namespace ctb::core
