// The controls the window core itself builds on: the control base class
// TControl and the plain controls of the core's own dialogs and frame
// (labels, push buttons, read-only multi-line text, meter, status bar), and
// the MDI frame, client and child windows.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/window.h"

namespace ctb::core {

class TDialog;

// Base of every control.  On a dialog built in memory a control is created
// before the dialog: it only describes itself (class, style, rectangle,
// text, identifier) and receives its handle when the dialog is initialised
// (Initiate).  On a plain window it is created at once.
class TControl : public TWindow {
public:
    std::string className() const override { return "TCONTROL"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TCONTROL" || TWindow::isKindOf(cls); }

    std::function<Value(const Value*)> bSetGet;   // nullptr: get; else set
    std::function<Value(TControl&)> bChange;
    std::function<Value(TControl&)> bAction;      // buttons: what a click does
    std::string cNativeClass = "STATIC";
    bool lDefault = false;                        // the default push button

    // Describe (on a dialog not yet shown) or create (on a live window).
    void Place(TWindow* parent, int top, int left, int width, int height, const std::string& text,
               kit::DWORD style, int id = 0);
    // Binds the control to its dialog item once the dialog exists.
    virtual void Initiate(HWND hDlg);

    virtual Value Click();
    virtual Value Change();
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;

    // The focus-loss check of the fields (edit fields, lists): when the
    // focus leaves such a control for another window of the same window
    // tree, the control posts itself KM_LOSTFOCUS and runs ValidCheck()
    // when it arrives; a refusal puts the focus back into the control, an
    // acceptance re-evaluates the WHEN conditions of the parent's controls
    // and completes the move the parent's nLastKey asks for.  Moving onto
    // a cancel button (unless the last key was Tab, Enter, Up or Down)
    // checks nothing.  Controls without lFocusCheck skip all of it.
    bool lFocusCheck = false;
    virtual bool ValidCheck() { return lValid(); }
    // nLastKey value of Shift+Tab (Tab alone is VK_TAB).
    static constexpr int kShiftTab = 0x10009;
    Value GotFocus(HWND prev) override;
    void SetText(const std::string& text);
    // The control's line of a generated program (empty for kinds it cannot write).
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;

    // Pixel rectangle relative to the parent's client area.
    int nCtlWidth = 0, nCtlHeight = 0;
};

class TSay : public TControl {
public:
    std::string className() const override { return "TSAY"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TSAY" || TControl::isKindOf(cls); }
    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells (row * 15 + 2, column * 6) unless lPixel
        std::string cText;
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
        std::shared_ptr<TFont> oFont;    // nullptr: the parent's
    };
    static std::shared_ptr<TSay> New(TWindow* parent, const NewArgs& a);
};

class TButton : public TControl {
public:
    std::string className() const override { return "TBUTTON"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TBUTTON" || TControl::isKindOf(cls); }
    ButtonKind buttonKind() const override { return ButtonKind::Push; }
    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells (row * 18, column * 6) unless lPixel
        std::string cCaption;
        std::function<Value(TControl&)> bAction;
        int nWidth = 0, nHeight = 0;     // pixels
        bool lPixel = false;
        bool lDefault = false;           // the default push button (Enter)
        bool lCancel = false;            // pressed by Escape
    };
    static std::shared_ptr<TButton> New(TWindow* parent, const NewArgs& a);
    Value Click() override;
};

// Multi-line text; read-only when asked.
class TMultiGet : public TControl {
public:
    std::string className() const override { return "TMULTIGET"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMULTIGET" || TControl::isKindOf(cls); }
    struct NewArgs {
        int nTop = 0, nLeft = 0, nWidth = 0, nHeight = 0;   // pixels
        std::string cText;
        bool lReadOnly = false;
    };
    static std::shared_ptr<TMultiGet> New(TWindow* parent, const NewArgs& a);
};

class TMeter : public TControl {
public:
    std::string className() const override { return "TMETER"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMETER" || TControl::isKindOf(cls); }
    int nTotal = 100;
    int nValue = 0;
    struct NewArgs {
        double nRow = 0, nCol = 0;       // text cells (row * 15 + 2, column * 6) unless lPixel
        int nWidth = 0, nHeight = 0;     // pixels
        int nTotal = 100;
        bool lPixel = false;
    };
    static std::shared_ptr<TMeter> New(TWindow* parent, const NewArgs& a);
    void Set(int value);
    void SetTotal(int total);
    void Initiate(HWND hDlg) override;
};

class TMsgItem;

// The status bar at the bottom of a window, with its message area and
// items (company caption, data folder ...).
class TMsgBar : public TControl {
public:
    std::string className() const override { return "TMSGBAR"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMSGBAR" || TControl::isKindOf(cls); }
    std::string cMsgDef;                         // default text
    std::string cMsg;                            // text shown now
    std::vector<std::shared_ptr<TMsgItem>> aItem;
    bool lKeyb = false, lDate = false, lClock = false;

    ~TMsgBar() override;
    static std::shared_ptr<TMsgBar> New(TWindow* wnd, const std::string& cMsg = "", bool l2007 = false);
    std::shared_ptr<TMsgItem> AddItem(const std::string& text, int width);
    void SetMsg(const std::string& text);
    void SetDefault(const std::string& text);
    // The keyboard indicators "CAPS", "NUM" and "INS", each in its own part
    // (blank while off), kept up to date as the keys change.
    void KeybOn();
    void DateOn() { lDate = true; Refresh(); }
    void ClockOn();
    void Refresh();
    Value Timer(WPARAM nId, LPARAM lParam) override;

private:
    void ShowKeyboard();
    int keybListener_ = 0;
    kit::KeyboardIndicators shownKeys_;
};

class TMsgItem : public ctb::Object {
public:
    std::string className() const override { return "TMSGITEM"; }
    TMsgBar* oMsgBar = nullptr;
    std::string cMsg;
    int nWidth = 0;
    void SetText(const std::string& text);
};

// ---- MDI ----------------------------------------------------------------------------

class TMdiClient : public TWindow {
public:
    std::string className() const override { return "TMDICLIENT"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMDICLIENT" || TWindow::isKindOf(cls); }
    std::vector<std::weak_ptr<TWindow>> aWnd;    // the children, oldest first
    std::vector<WindowPtr> children();           // the live ones
    void Tile(bool vertical);
    void Cascade();
    void ArrangeIcons();
    void NextWindow();
    void IconizeAll();
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    // Paints the background (brush, then bPainted) into a picture of the
    // client's size and hands it to the client window to show behind the
    // child windows.  Runs when the frame is resized and when asked.
    void PaintBackground();
    Value Destroy() override;

private:
    kit::HBITMAP background_ = nullptr;
};

class TMdiFrame : public TWindow {
public:
    std::string className() const override { return "TMDIFRAME"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMDIFRAME" || TWindow::isKindOf(cls); }
    std::shared_ptr<TMdiClient> oWndClient;

    static std::shared_ptr<TMdiFrame> New(const NewArgs& a);
    // Closes every child window, each through its closing condition; false
    // when one refused.
    bool CloseAll();
    void Activate(const ActivateArgs& a) override;
    Value ReSize(int type, int width, int height) override;
    Value Command(WPARAM wParam, LPARAM lParam) override;
};

class TMdiChild : public TWindow {
public:
    std::string className() const override { return "TMDICHILD"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TMDICHILD" || TWindow::isKindOf(cls); }
    bool IsForm() const override { return true; }
    TMdiFrame* oFrame = nullptr;

    static std::shared_ptr<TMdiChild> New(TMdiFrame* frame, const NewArgs& a);
    void SetControl(WindowPtr ctrl);
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value Destroy() override;
};

}  // namespace ctb::core
