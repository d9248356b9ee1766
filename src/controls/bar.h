// TBar, the strip of bitmap buttons along one side of a window (docked top,
// left, right, bottom or floating in a small tool window), and TBtnBmp, the
// push button with up to four pictures, a caption, a tooltip and an
// optional drop-down popup.  Bars paint a flat, 3D or gradient ("2007",
// "2010") background; GRADIENTFILL paints the gradient bands.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/controls.h"
#include "controls/common.h"
#include "controls/dots.h"
#include "core/menu.h"

namespace ctb::controls {


// One band of a gradient: a fraction of the height (or width) and the
// colours at its start and end.
struct GradBand {
    double fraction = 1.0;
    COLORREF from = 0, to = 0;
};
using GradBands = std::vector<GradBand>;

// Paints the bands one after the other, top to bottom (vertical) or left
// to right; the last band reaches the end.
void GRADIENTFILL(kit::HDC hdc, int top, int left, int bottom, int right, const GradBands& bands,
                  bool vertical = true);

class TBar;

class TBtnBmp : public TControl {
public:
    std::string className() const override { return "TBTNBMP"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TBTNBMP" || TControl::isKindOf(cls); }
    ButtonKind buttonKind() const override { return ButtonKind::Bitmap; }

    std::function<Value(TBtnBmp&)> bAction;
    std::string cAction;
    bool lPressed = false, lAdjust = false, lGroup = false;
    bool lWorking = false, lBtnUp = false, lBtnDown = false;
    bool lBoxSelect = true;
    std::array<kit::HBITMAP, 4> hBitmap{};       // normal, pressed, disabled, mouse over
    std::array<std::string, 4> cResName, cBmpFile;
    std::array<bool, 4> aAlpha{};
    bool lProcessing = false;
    bool lBorder = true, lRound = true, lEllipse = false;
    std::shared_ptr<core::TMenu> oPopupMenu;
    std::function<std::shared_ptr<core::TMenu>()> bPopup;   // builds the popup at each opening
    int nLayout = 1;                             // 1 top, 2 left, 3 bottom, 4 right
    bool lMOver = false;
    std::function<GradBands(bool lit)> bClrGrad;
    bool l2007 = false, l2010 = false;
    bool lBarBtn = false;
    std::optional<int> hAlphaLevel;              // unset on bar buttons: 220
    std::function<int()> bAlphaLevel;            // the constant alpha, asked at each painting
    bool lDisColor = true;
    COLORREF nClrTextDis = 0;
    bool l97Look = false;
    bool lTransparent = false;
    std::shared_ptr<TDots> oDots;                // the resize handles in design mode

    struct NewArgs {
        int nTop = 0, nLeft = 0, nWidth = 20, nHeight = 20;
        std::string cResName1, cResName2, cBmpFile1, cBmpFile2;
        std::function<Value(TBtnBmp&)> bAction;
        TWindow* oWnd = nullptr;
        std::string cMsg = " ";
        std::function<bool(TBtnBmp&)> bWhen;
        bool lAdjust = false, lUpdate = false;
        std::string cCaption;
        std::shared_ptr<core::TFont> oFont;
        std::string cResName3, cBmpFile3;
        bool lBorder = true;
        std::string cLayout = "TOP";
        bool l2007 = false;
        std::string cResName4, cBmpFile4;
        bool lTransparent = false;
        std::string cToolTip;
        bool lRound = true;
        std::function<GradBands(bool lit)> bClrGrad;
        bool lCancel = false;
        bool lDesign = false;    // design mode: resize handles, no button behaviour
    };
    static std::shared_ptr<TBtnBmp> New(const NewArgs& a);

    struct NewBarArgs {
        std::string cResName1, cResName2, cBmpFile1, cBmpFile2;
        std::string cMsg;
        std::function<Value(TBtnBmp&)> bAction;
        bool lGroup = false;
        TBar* oBar = nullptr;
        bool lAdjust = false;
        std::function<bool(TBtnBmp&)> bWhen;
        std::string cToolTip;
        bool lPressed = false;
        std::string cAction;
        int nPos = 0;                            // 0: at the end
        std::string cCaption;
        std::shared_ptr<core::TFont> oFont;
        std::string cResName3, cBmpFile3;
        bool lBorder = true;
        std::shared_ptr<core::TMenu> oPopup;
        std::function<std::shared_ptr<core::TMenu>()> bPopup;
        std::string cLayout = "TOP";
        std::string cResName4, cBmpFile4;
        bool lTransparent = false;
    };
    static std::shared_ptr<TBtnBmp> NewBar(const NewBarArgs& a);

    bool hasPopup() const { return oPopupMenu || bPopup; }
    Value Click() override;
    void LoadBitmaps(const std::array<std::string, 4>& res, const std::array<std::string, 4>& files);
    void FreeBitmaps();
    void SetFile(const std::string& file1, const std::string& file2 = "");
    void GoUp();
    void GoDown();
    void Toggle();
    void ResetBorder();
    void ShowPopup();
    // Sets the constant alpha of alpha pictures; without a level takes it
    // from bAlphaLevel when set.  Answers it (unset: 220 on a bar, else 255).
    int nAlphaLevel(std::optional<int> level = {});
    GradBands aGrad();
    // The slot (0-3) of the picture painted now.
    int pictureSlot() const;

    // Program text of the button for the form designer (its action not written).
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;
    Value Paint() override;
    Value EraseBkGnd(kit::HDC) override { return Value(1); }
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    Value LButtonDown(int row, int col, unsigned flags) override;
    Value LButtonUp(int row, int col, unsigned flags) override;
    Value MouseMove(int row, int col, unsigned flags) override;
    // The pointer left the button (a notice asked for while over it).
    Value MouseLeave();
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value GotFocus(HWND prev) override;
    Value LostFocus(HWND next) override;
    Value Destroy() override;
    void Enable();
    void Disable();
    void Repaint();

private:
    void create();
};

class TBar : public TControl {
public:
    std::string className() const override { return "TBAR"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TBAR" || TControl::isKindOf(cls); }

    int nGroups = 0;
    int nMode = 1;                               // 1 top, 2 left, 3 right, 4 bottom, 5 floating
    int nBtnWidth = 28, nBtnHeight = 28;
    bool l3D = false;
    bool l2007 = true, l2010 = false;
    std::function<GradBands(bool lit)> bClrGrad;
    std::shared_ptr<TWindow> oFloat;             // the tool window while floating
    bool lNoMenu = false;                        // a right click does nothing

    struct NewArgs {
        TWindow* oWnd = nullptr;
        int nBtnWidth = 28, nBtnHeight = 28;
        bool l3D = false;
        std::string cMode = "TOP";
        std::shared_ptr<core::TCursor> oCursor;
        bool l2007 = true, l2010 = false;
    };
    static std::shared_ptr<TBar> New(const NewArgs& a);
    struct NewAtArgs {
        int nRow = 0, nCol = 0, nWidth = 0, nHeight = 28;
        int nBtnWidth = 28, nBtnHeight = 28;
        TWindow* oWnd = nullptr;
        bool l3D = false;
        std::string cMode = "TOP";
        std::shared_ptr<core::TCursor> oCursor;
    };
    static std::shared_ptr<TBar> NewAt(const NewAtArgs& a);

    bool flat3D() const { return l3D && !l2007 && !l2010; }
    bool gradientLook() const { return l2007 || l2010; }
    std::vector<TBtnBmp*> buttons() const;

    void Add(const std::shared_ptr<TBtnBmp>& btn, int pos = 0);
    void AddGroup(int pos);
    void DelGroup(int pos);
    void Del(int pos);
    void BtnAdjust();
    int GetBtnTop(bool group, int pos = 0);
    int GetBtnLeft(bool group, int pos = 0);
    void GoTop();
    void GoLeft();
    void GoRight();
    void GoDown();
    void Float();
    // The position menu: the sides the bar may move to.
    std::shared_ptr<core::TMenu> positionMenu() { return dockMenu(false); }
    std::shared_ptr<core::TMenu> floatMenu() { return dockMenu(true); }
    std::shared_ptr<core::TMenu> dockMenu(bool floating);
    std::string SaveIni(const std::string& name) const;

    // Program text of the bar and its buttons for the form designer.
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;
    Value Paint() override;
    Value EraseBkGnd(kit::HDC) override { return Value(1); }
    Value RButtonDown(int row, int col, unsigned flags) override;
    Value MouseMove(int row, int col, unsigned flags) override;

private:
    void dock(int mode);
    void clearSlot();
    void fillSlot();
    void giveButtonsBack();
};

// The gradients of the two looks: the background (false) and a lit button (true).
GradBands barGradient(bool l2010, bool lit);

}  // namespace ctb::controls
