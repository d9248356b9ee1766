// TDialog: every dialog of the program, modal or modeless, built in memory
// from its own rectangle and the controls created on it before activation.
//
// Every close passes the closing condition bValid: End(), Escape, the close
// box and the cancel command all end the dialog only when bValid agrees.
// Enter in a field moves to the next field unless a default button takes it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/window.h"
#include "kit/dialog.h"

namespace ctb::core {

class TDialog : public TWindow {
public:
    std::string className() const override { return "TDIALOG"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TDIALOG" || TWindow::isKindOf(cls); }
    bool IsForm() const override { return true; }

    std::string cResName, cResData;
    bool lCentered = false, lCenterInWnd = false;
    bool lModal = true;
    bool lModify = true;
    std::function<void()> bStart;   // once, at the first painting after activation
    bool lHelpIcon = false;
    bool lResize16 = false;
    bool lTransparent = false;
    std::function<Value(bool, TDialog&)> bNcActivate;

    struct NewArgs {
        double nTop = 0, nLeft = 0, nBottom = 10, nRight = 40;
        std::string cCaption;
        kit::DWORD nStyle = 0;                 // 0 = modal frame, popup, caption, system menu
        Value nClrText, nClrBack;              // nil = button colours
        std::shared_ptr<TBrush> oBrush;
        TWindow* oWnd = nullptr;
        bool lPixel = false;
        std::shared_ptr<TIcon> oIcon;
        std::shared_ptr<TFont> oFont;
        int nHelpId = 0;
        int nWidth = 0, nHeight = 0;           // pixels; either sets the pixel flag
        bool lTransparent = false;
        Value aGradColors;
    };
    static std::shared_ptr<TDialog> New(const NewArgs& a);
    void initDialog(const NewArgs& a);

    struct DlgActivateArgs {
        MouseFn bLClicked, bRClicked;
        MovedFn bMoved;
        PaintFn bPainted;
        bool lCentered = false;
        CondFn bValid;
        bool lModal = true;
        InitFn bInit;
        CondFn bWhen;
        bool lResize = false;
        bool lCenterInWnd = false;
    };
    void ActivateDialog(const DlgActivateArgs& a);
    void Activate(const ActivateArgs& a) override;

    // Ends the dialog with a result (default 2): false when bValid refuses.
    bool End(int nResultValue);
    bool End() override { return End(2); }
    bool ended() const { return ended_; }
    int resultCode() const;   // nResult as a number (0 when not numeric)

    int DefControl(const WindowPtr& ctrl);   // identifier given or checked
    HWND GetItem(int id);
    HWND GetHotPos(int ch, HWND exclude);
    void SetControl(WindowPtr ctrl);

    Value Initiate(HWND hFocus, HWND hDlg);
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    Value Close(WPARAM wParam) override;
    Value Destroy() override;
    Value Command(WPARAM wParam, LPARAM lParam) override;
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value SysCommand(WPARAM nType, LPARAM lParam) override;
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;
    Value Paint() override;
    Value EraseBkGnd(HDC hdc) override;
    Value QueryEndSession() override;
    Value Display();
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;
    void SetFont(std::shared_ptr<TFont> font) override;
    void SetSize(int width, int height, bool lRepaint = true) override;

    // The control that last received the focus (the kit's controls store it).
    TWindow* focusedControl() const { return lastFocus_; }
    void setFocusedControl(TWindow* c) { lastFocus_ = c; }

    // The in-memory template of the dialog and its controls.
    kit::DialogTemplate cToChar(HWND owner);

private:
    kit::WNDPROC makeProc();
    bool ended_ = false;
    bool closeBox_ = false;   // the cancel command now arriving comes from the close box
    bool shownOnce_ = false;
    TWindow* lastFocus_ = nullptr;
};

// Process-wide switches; each returns the previous value.
bool SETDIALOGESC(std::optional<bool> on = {});
bool SETCENTERONPARENT(std::optional<bool> on = {});
Value SETDLGGRADIENT(std::optional<Value> colours = {});
int dialogNesting();

}  // namespace ctb::core
