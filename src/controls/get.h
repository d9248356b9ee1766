// TGet: the single-line edit field of every data-entry dialog, bound to one
// value through a get/set callback and edited through a picture buffer
// (rt/picture.h) that formats the value, filters every typed character and
// reads the text back.  The field adds keys, mouse, clipboard, painting of
// read-only fields, the spinner, the action button and the VALID check that
// keeps the focus while the value is refused (the control base's
// focus-loss check).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "controls/common.h"
#include "controls/dots.h"
#include "core/controls.h"
#include "rt/picture.h"

namespace ctb::core {
class TFont;
class TCursor;
}  // namespace ctb::core

namespace ctb::controls {


class TBtnBmp;

class TGet : public TControl {
public:
    std::string className() const override { return "TGET"; }
    bool isKindOf(std::string_view cls) const override { return cls == "TGET" || TControl::isKindOf(cls); }
    bool RunsKeyDownBlock() const override { return false; }   // runs its own key-down block

    using Binding = std::function<Value(const Value*)>;
    using ChangeFn = std::function<Value(int key, unsigned flags, TGet&)>;

    std::unique_ptr<TClipGet> oGet;
    std::shared_ptr<TWindow> oBtn;
    std::shared_ptr<TDots> oDots;   // the resize handles in design mode
    std::function<void(TGet&)> bAction;
    std::function<Value()> bMin, bMax;
    int nPos = 1;
    bool lReadOnly = false, lPassword = false;
    std::string cError;
    std::string cBmpName;
    std::string cPicture;
    std::function<void(TGet&, const std::string&)> bPostKey;
    bool lSpinner = false;
    COLORREF nOldClrPane = 0;
    Value nClrTextDis = -1, nClrPaneDis = -1;   // a colour, a callable, or negative: the normal colour
    int nBmpWidth = 0;
    bool lAdjustBtn = false, lBtnTransparent = false;
    std::string cCueText;
    int nTxtStyle = 6;
    ChangeFn bChange;   // (key, flags, field); hides the base class's
    bool lCenter = false, lRight = false;

    // Class-wide settings.
    static bool lDisColors;
    static bool lClrFocus;
    static Value nClrFocus;   // RGB 235, 235, 145 unless set
    // The program's bell and confirm settings (bell off, confirm on).
    static bool lBell;
    static bool lConfirm;

    struct NewArgs {
        double nRow = 0, nCol = 0;           // 13 x 8 pixel cells unless lPixel
        Binding bSetGet;                     // default: a private text of 50 blanks
        TWindow* oWnd = nullptr;             // default: the current default window
        int nWidth = 0, nHeight = 0;         // pixels
        std::string cPicture;
        std::function<bool(TGet&)> bValid;
        Value nClrFore, nClrBack;            // nil: system colours
        std::shared_ptr<core::TFont> oFont;
        bool lDesign = false;
        std::shared_ptr<core::TCursor> oCursor;
        bool lPixel = false;
        std::string cMsg;
        bool lUpdate = false;
        std::function<bool(TGet&)> bWhen;
        bool lCenter = false, lRight = false;
        ChangeFn bChange;
        bool lReadOnly = false, lPassword = false, lNoBorder = false;
        int nHelpId = 0;
        bool lSpinner = false;
        std::function<void(TGet&)> bUp, bDown;
        std::function<Value()> bMin, bMax;
        std::function<void(TGet&)> bAction;
        std::string cBmpName;
        std::string cVarName;
        std::string cCueText;
    };
    static std::shared_ptr<TGet> New(const NewArgs& a);

    struct ReDefineArgs {
        int nId = 0;
        Binding bSetGet;
        TWindow* oWnd = nullptr;
        int nHelpId = 0;
        std::string cPicture;
        std::function<bool(TGet&)> bValid;
        Value nClrFore, nClrBack;
        std::shared_ptr<core::TFont> oFont;
        std::string cMsg;
        bool lUpdate = false;
        std::function<bool(TGet&)> bWhen;
        ChangeFn bChange;
        bool lReadOnly = false;
        std::string cVarName;
        std::string cCueText;
    };
    // Binds the field to an existing edit window (hWnd given) or a dialog
    // item created later.
    static std::shared_ptr<TGet> ReDefine(const ReDefineArgs& a, HWND existing = nullptr);

    // ---- methods ----
    void Assign();
    std::string cToChar() const;
    void Copy();
    void Cut();
    void Paste(std::optional<std::string> text = {});
    void Initiate(HWND hDlg) override;
    std::string cText();
    void cText(const Value& v);
    void Refresh();
    void DispText();
    std::string GetSel();
    void GetSelPos(int& start, int& end);
    void GetDelSel(int start, int end);
    void EditUpdate();
    void GoHome();
    void HideSel();
    void SelectAll();
    void SetPos(int start, std::optional<int> end = {});
    void SetSel(int start, std::optional<int> end = {});
    void SetMargins(int left = 0, int right = 0);
    std::pair<int, int> GetMargins() const { return margins_; }
    void UnDo();
    Value Value_() { return oGet->VarGet(); }
    void VarPut(const Value& v);
    void Inc();   // ++
    void Dec();   // --
    void ScrollNumber(int dir);
    void ScrollDate(int dir);
    void Spinner(std::function<void(TGet&)> up, std::function<void(TGet&)> down, std::function<Value()> min,
                 std::function<Value()> max);
    static Value SetColorFocus(std::optional<Value> colour = {});
    std::string SaveToRC(int indent = 0) override;
    // One line of program text with the field's place and size, for the form designer.
    std::string cGenPrg(const std::string& cFile = "", bool lFlag = false) override;
    void CreateButton();

    // Whether the amount typed can be read as typed; when it cannot (a
    // thousands dot not followed by three digits) says why and answers
    // false: the field keeps the focus and what was typed.
    bool TypedReadable();
    bool ValidCheck() override;
    Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam) override;
    Value GotFocus(HWND prev) override;
    Value Destroy() override;
    Value LostFocus(HWND next) override;
    Value KeyDown(int nKey, unsigned nFlags) override;
    Value KeyChar(int nKey, unsigned nFlags) override;
    Value LButtonDown(int row, int col, unsigned flags) override;
    Value LButtonUp(int row, int col, unsigned flags) override;
    Value Paint() override;

    bool insideCombo() const;

private:
    void spinnerBar();
    void sayRefusal(const std::string& why);   // the box "Importo non valido
    void takeWindowText(bool padded);
    void syncCaret();
    void runChange(int key, unsigned flags);
    bool changedSinceFocus() const;
    std::pair<int, int> margins_{0, 0};
};

// SETGETCOLORFOCUS: TGet::SetColorFocus as a plain function.
Value SETGETCOLORFOCUS(std::optional<Value> colour = {});
// The number of the last day of the date's month.
int LASTDAY(Date d);

// READVAR: the edit field that has the focus, found among the registered
// windows; nullptr when the focus is on anything else (or nowhere).
std::shared_ptr<TGet> READVAR();

}  // namespace ctb::controls
