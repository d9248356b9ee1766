// The remaining controls of the window classes, on the kit's native
// controls: check box, radio menu (a group of radio buttons bound to an
// option number), group box, date picker and scroll bar.  Row and column
// are text cells (row * 18, column * 6, as for buttons) unless the pixel
// flag is set; sizes are pixels.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/controls.h"

namespace ctb::core {

using SetGetFn = std::function<Value(const Value*)>;   // nullptr: get; else set

class TCheckBox : public TControl {
public:
    std::string className() const override { return "TCHECKBOX"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TCHECKBOX" || TControl::isKindOf(cls); }
    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells unless lPixel
        std::string cCaption;
        SetGetFn bSetGet;                // the bound logical
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
        std::function<Value(TControl&)> bChange;
    };
    static std::shared_ptr<TCheckBox> New(TWindow* parent, const NewArgs& a);
    bool Checked() const;
    void SetCheck(bool on);
    void Initiate(HWND hDlg) override;
    Value Click() override;   // the box toggled: the bound value follows, then bChange
};

class TRadMenu;

class TRadio : public TControl {
public:
    std::string className() const override { return "TRADIO"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TRADIO" || TControl::isKindOf(cls); }
    TRadMenu* oRadMenu = nullptr;
    int nOption = 0;   // 1-based
    Value Click() override;
};

// A radio group: one entry among its parent's controls, a container window
// holding the buttons; its value is the option number (1-based, 0 = none).
class TRadMenu : public TControl {
public:
    std::string className() const override { return "TRADMENU"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TRADMENU" || TControl::isKindOf(cls); }
    std::vector<std::shared_ptr<TRadio>> aItems;
    int nOption = 0;

    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells unless lPixel
        std::vector<std::string> aItems; // one button per prompt
        SetGetFn bSetGet;                // the bound option number
        int nWidth = 0;                  // pixels
        int nItemHeight = 13;            // pixels, each button
        bool lPixel = false;
        std::function<Value(TControl&)> bChange;
    };
    static std::shared_ptr<TRadMenu> New(TWindow* parent, const NewArgs& a);
    void SetOption(int option);   // checks the button, updates the bound value (no change callback)
    int GetOption() const { return nOption; }
    void Initiate(HWND hDlg) override;
    bool IsRadioGroup() const override { return true; }
    TWindow* CheckedRadio() override;

private:
    friend class TRadio;
    void createItems();
    void chosen(int option);
    int itemHeight_ = 13;
    int width_ = 0;
};

class TGroup : public TControl {
public:
    std::string className() const override { return "TGROUP"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TGROUP" || TControl::isKindOf(cls); }
    struct NewArgs {
        double nTop = 0, nLeft = 0, nBottom = 0, nRight = 0;   // text cells unless lPixel
        std::string cLabel;
        bool lPixel = false;
    };
    static std::shared_ptr<TGroup> New(TWindow* parent, const NewArgs& a);
};

class TDatePick : public TControl {
public:
    std::string className() const override { return "TDATEPICK"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TDATEPICK" || TControl::isKindOf(cls); }
    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells unless lPixel
        SetGetFn bSetGet;                // the bound date
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
        std::function<Value(TControl&)> bChange;
    };
    static std::shared_ptr<TDatePick> New(TWindow* parent, const NewArgs& a);
    ctb::Date GetDate() const;
    void SetDate(ctb::Date d);
    void Initiate(HWND hDlg) override;
    Value Notify(WPARAM nIdCtrl, LPARAM pHeader) override;
};

class TScrollBar : public TControl {
public:
    std::string className() const override { return "TSCROLLBAR"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TSCROLLBAR" || TControl::isKindOf(cls); }
    int nMin = 0, nMax = 100, nPgStep = 10;
    bool lVertical = true;
    std::function<Value()> bGoUp, bGoDown, bPageUp, bPageDown;
    std::function<Value(int)> bPos, bTrack;

    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells unless lPixel
        int nMin = 0, nMax = 100, nPgStep = 10;
        bool lVertical = true;
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
    };
    static std::shared_ptr<TScrollBar> New(TWindow* parent, const NewArgs& a);
    void SetRange(int min, int max);
    void SetPos(int pos);
    int GetPos() const;
    void Initiate(HWND hDlg) override;
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
};

class TDialog;

// A tab folder: the tabs, and one page per tab, each a modeless child
// dialog in `aDialogs` that holds the page's controls.  Controls are put on
// a page (aDialogs[i]) before the folder's dialog is shown.
class TFolder : public TControl {
public:
    std::string className() const override { return "TFOLDER"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TFOLDER" || TControl::isKindOf(cls); }
    bool IsPageHolder() const override { return true; }
    std::vector<std::string> aPrompts;
    std::vector<std::shared_ptr<TDialog>> aDialogs;
    int nOption = 1;   // the page showing (1-based)

    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells unless lPixel
        std::vector<std::string> aPrompts;   // one tab and one page each
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
        std::function<Value(TControl&)> bChange;
    };
    static std::shared_ptr<TFolder> New(TWindow* parent, const NewArgs& a);
    void SetOption(int option);
    void Initiate(HWND hDlg) override;
    Value Notify(WPARAM nIdCtrl, LPARAM pHeader) override;
    TWindow* ActivePage() override;

private:
    void activatePages();
    bool pagesUp_ = false;
};

}  // namespace ctb::core
