// TWindow: the base class of every window of the program, the registry of
// live windows and the dispatch of window messages to methods and callbacks.
//
// Invariants:
//  - A window object is in the registry from Link (after its handle exists)
//    until its window is destroyed.  A freed slot holds nothing and is reused
//    by the next window linked; the registry never shrinks.  Slot numbers
//    are 1-based (0 means "no slot").
//  - Every message of a linked window reaches _DISPATCH with the slot;
//    HandleEvent answers a Value: nil lets the previous procedure (and then
//    the default one) handle the message, anything else - 0 and false
//    included - is the message's result.
//  - The registry owns the window objects (shared_ptr); callers that need a
//    window after it is destroyed (the result of a modal dialog) keep their
//    own reference.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/messages.h"
#include "kit/types.h"
#include "kit/window.h"
#include "rt/value.h"

namespace ctb::kit {
struct PAINTSTRUCT;
}

namespace ctb::core {

using kit::COLORREF;
using kit::HDC;
using kit::HWND;
using kit::LPARAM;
using kit::LRESULT;
using kit::UINT;
using kit::WPARAM;

class TWindow;
class TMenu;
class TMenuItem;
class TFont;
class TBrush;
class TIcon;
class TCursor;
class TMsgBar;

// A window's own scroll bar (the bars of WS_VSCROLL / WS_HSCROLL): the
// scroll codes call these.
class TScrollBarObj {
public:
    bool lVertical = true;
    std::function<Value()> bGoUp, bGoDown, bPageUp, bPageDown;
    std::function<Value(int)> bThumbPos, bThumbTrack;
    Value GoUp() { return bGoUp ? bGoUp() : Value(); }
    Value GoDown() { return bGoDown ? bGoDown() : Value(); }
    Value PageUp() { return bPageUp ? bPageUp() : Value(); }
    Value PageDown() { return bPageDown ? bPageDown() : Value(); }
    Value ThumbPos(int p) { return bThumbPos ? bThumbPos(p) : Value(); }
    Value ThumbTrack(int p) { return bThumbTrack ? bThumbTrack(p) : Value(); }
};

using WindowPtr = std::shared_ptr<TWindow>;

// Callback types.  Callbacks answering "nothing or a value" return Value.
using InitFn = std::function<Value(TWindow&)>;
using MouseFn = std::function<Value(int row, int col, unsigned flags, TWindow&)>;
using KeyFn = std::function<Value(int key, unsigned flags)>;
using PaintFn = std::function<Value(HDC hdc, TWindow&)>;
using MovedFn = std::function<Value(int row, int col)>;
using ResizedFn = std::function<Value(int type, int width, int height)>;
using WheelFn = std::function<Value(int keys, int delta, int x, int y)>;
using CondFn = std::function<bool(TWindow&)>;
using WindowFn = std::function<Value(TWindow&)>;
using FocusFn = std::function<Value(TWindow&, HWND other)>;
using MMovedFn = std::function<Value(int row, int col, unsigned flags)>;
using DropFilesFn = std::function<Value(int row, int col, const std::vector<std::string>& files)>;
using MenuSelectFn = std::function<Value(TMenuItem* item, unsigned flags, kit::HMENU menu)>;
using EraseFn = std::function<Value(HDC)>;
using EventFn = std::function<Value(TWindow&, std::span<const Value>)>;   // form events
using NotifyFn = std::function<Value(WPARAM, LPARAM)>;

// The answer of one dispatch: {message result, old procedure present}.
struct DispatchAnswer {
    Value result;
    bool hasOldProc = false;
};

class TWindow : public ctb::Object, public std::enable_shared_from_this<TWindow> {
public:
    TWindow();
    ~TWindow() override;

    // ---- class identity ----
    std::string className() const override { return "TWINDOW"; }
    // True when this object's class is cls or derives from it (upper-case names).
    virtual bool isKindOf(std::string_view cls) const { return cls == "TWINDOW"; }
    // What the focus logic needs to know of a control's kind, asked of its
    // type: a push button, a bitmap button, or anything else.
    enum class ButtonKind { None, Push, Bitmap };
    virtual ButtonKind buttonKind() const { return ButtonKind::None; }

    // ---- data ----
    HWND hWnd = nullptr;
    kit::WNDPROC nOldProc;          // the procedure replaced by Link (empty: none)
    InitFn bInit;
    MovedFn bMoved;
    MouseFn bLClicked, bLButtonUp, bLDblClick, bRClicked, bRButtonUp, bMButtonDown, bMButtonUp;
    KeyFn bKeyDown, bKeyChar;
    PaintFn bPainted;
    WheelFn bMouseWheel;
    ResizedFn bResized;
    CondFn bWhen;
    CondFn bValid;
    MMovedFn bMMoved;
    WindowFn bGotFocus;
    FocusFn bLostFocus;
    DropFilesFn bDropFiles;
    MenuSelectFn bMenuSelect;
    EraseFn bEraseBkGnd;
    NotifyFn bSocket, bTaskBar, bCommNotify;
    std::function<Value(int)> bZip, bUnZip;
    std::function<Value(const Value&, int, int, unsigned)> bDropOver;
    WindowFn bCopy, bCut, bFind, bPaste, bPrint, bUnDo, bReDo, bDelete, bSelectAll, bFindNext,
        bReplace, bProperties;
    std::function<Value(HWND client, const std::string& app, const std::string& topic)> bDdeInit;
    std::function<Value(HWND client, const std::string& command)> bDdeExecute;

    std::string cCaption;
    std::string cVarName;
    int nPaintCount = 0;
    std::string cMsg;
    Value cToolTip;                 // text, callable or {text, title, icon, clrText, clrBack}
    Value Cargo;
    HDC hDC = nullptr;
    // The paint in progress on this window (BeginPaint to EndPaint): each
    // window its own, so a paint that paints another window meanwhile
    // leaves it alone.
    std::shared_ptr<kit::PAINTSTRUCT> paint_;
    int nId = 0;
    bool lActive = true;
    bool lCancel = false, lFocused = false, lVisible = false, lDesign = false, lValidating = false;
    Value lBalloon;                 // nil = the process-wide choice
    int nTop = 0, nLeft = 0, nBottom = 0, nRight = 0;
    kit::DWORD nStyle = 0, nExStyle = 0;
    int nChrHeight = 0, nChrWidth = 0;
    int nLastKey = 0;
    COLORREF nClrPane = 0xFFFFFF, nClrText = 0;
    Value nResult;
    int nHelpId = 0;
    HWND hCtlFocus = nullptr;
    std::vector<WindowPtr> aControls;
    std::vector<int> aMinMaxInfo;
    std::shared_ptr<TWindow> oBar;
    std::shared_ptr<TBrush> oBrush;
    std::shared_ptr<TCursor> oCursor, oDragCursor;
    std::shared_ptr<TFont> oFont;
    std::shared_ptr<TIcon> oIcon;
    std::shared_ptr<TMenu> oMenu, oSysMenu, oPopup;
    std::shared_ptr<TMsgBar> oMsgBar;
    TWindow* oWnd = nullptr;        // parent (the parent outlives its children)
    std::shared_ptr<TScrollBarObj> oVScroll, oHScroll;
    TWindow* oCtlFocus = nullptr;
    WindowPtr oTop, oLeft, oBottom, oRight, oClient;
    EventFn OnClick, OnMouseMove, OnKeyDown, OnMove, OnPaint, OnResize;
    std::string OnMouseMoveMethod;  // OnMouseMove given as a method name
    int nPosition = 0;
    bool lFastEdit = false;
    Value aGradColors;
    Value hAlphaColor, hAlphaLevel;
    bool lUpdate = false;           // Update() refreshes this control
    std::map<std::string, std::string> eventNames_;   // form events: method names kept as text
    std::map<std::string, TWindow*> aNamed;           // windows loaded under a variable name

    // The layered look set by SetAlphaLevel (colour key or opacity).
    struct LayeredLook {
        bool on = false;
        COLORREF colour = 0;
        int level = 255;
        int flags = 0;    // 1 colour key, 2 alpha
    };
    LayeredLook layered_;
    unsigned nClassStyleExtra_ = 0;
    bool endPosted_ = false;        // End() posted the close: bValid was asked already

    // Folders (tab controls with pages) answer the page now showing.
    virtual TWindow* ActivePage() { return nullptr; }
    // Radio groups: the member checked and active, else nullptr.
    virtual TWindow* CheckedRadio() { return nullptr; }
    virtual bool IsRadioGroup() const { return false; }
    // Holders of pages (folders): each page is a child dialog of the holder.
    virtual bool IsPageHolder() const { return false; }
    // A form: the window keyboard navigation and mnemonics stay inside
    // (dialogs, MDI children, browses and plain windows; never a control).
    virtual bool IsForm() const;
    // False for classes that run their own key-down block (edit fields).
    virtual bool RunsKeyDownBlock() const { return true; }

    // ---- construction and life ----
    struct NewArgs {
        double nTop = 2, nLeft = 2, nBottom = 20, nRight = 70;
        std::string cTitle;
        kit::DWORD nStyle = 0;
        std::shared_ptr<TMenu> oMenu;
        std::shared_ptr<TBrush> oBrush;
        std::shared_ptr<TIcon> oIcon;
        TWindow* oWnd = nullptr;
        bool lVScroll = false, lHScroll = false;
        Value nClrFore, nClrBack;       // nil = system colours
        std::shared_ptr<TCursor> oCursor;
        std::string cBorder = "SINGLE";
        bool lSysMenu = true, lCaption = true, lMin = true, lMax = true, lPixel = false;
        kit::DWORD nExStyle = 0;
    };
    static std::shared_ptr<TWindow> New(const NewArgs& a);
    // Fills the object as New does (subclasses call it from their own New).
    void init(const NewArgs& a);

    struct ActivateArgs {
        std::string cShow = "NORMAL";
        MouseFn bLClicked, bRClicked;
        PaintFn bPainted;
        std::function<Value()> bUp, bDown, bPgUp, bPgDn, bLeft, bRight, bPgLeft, bPgRight;
        CondFn bValid;
        DropFilesFn bDropFiles;
    };
    virtual void Activate(const ActivateArgs& a);
    void Activate(const std::string& cShow = "NORMAL") { ActivateArgs a; a.cShow = cShow; Activate(a); }

    virtual void Register(unsigned nClassStyle = 0);
    virtual void Create(const std::string& cClassName = "");
    void Link(bool lSubclass = true);
    void UnLink();
    virtual Value Destroy();
    virtual bool End();
    bool lValid();
    bool lWhen();

    // ---- messages ----
    virtual Value HandleEvent(UINT nMsg, WPARAM wParam, LPARAM lParam);
    LRESULT SendMsg(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void PostMsg(UINT nMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    // ---- geometry and appearance ----
    int nWidth();
    int nWidth(int n);
    int nHeight();
    int nHeight(int n);
    void CoorsUpdate();
    void Move(std::optional<int> top, std::optional<int> left, std::optional<int> width,
              std::optional<int> height, bool lRepaint = true);
    void SetBounds(int top, int left, int bottom, int right);
    virtual void SetSize(int width, int height, bool lRepaint = true);
    void Center(TWindow* other = nullptr);
    kit::RECT GetCliRect();
    kit::RECT GetRect();
    void SetColor(COLORREF text, COLORREF pane, std::shared_ptr<TBrush> brush = nullptr);
    void SetBrush(std::shared_ptr<TBrush> brush);
    virtual void SetFont(std::shared_ptr<TFont> font);
    std::shared_ptr<TFont> GetFont();
    void SetIcon(std::shared_ptr<TIcon> icon);
    void SetMenu(std::shared_ptr<TMenu> menu);
    void SetText(const std::string& text);
    std::string cTitle();
    void cTitle(const std::string& text) { SetText(text); }
    std::string GetText();
    void Show();
    void Hide();
    void Maximize();
    void Minimize();
    void Normal();
    void Restore();
    void Iconize();
    bool IsIconic();
    void GoTop();
    void Enable();
    void Disable();
    void Refresh(bool lErase = true);
    void Capture();
    void ClientEdge();
    void Update();
    void AddControl(WindowPtr ctrl);
    void AEvalWhen();
    void SetMsg(const std::string& text, bool lDefault = false);
    void SetFocus();

    // editing commands (each runs the callback of the same name)
    void Copy() { if (bCopy) bCopy(*this); }
    void Cut() { if (bCut) bCut(*this); }
    void Paste() { if (bPaste) bPaste(*this); }
    void Delete() { if (bDelete) bDelete(*this); }
    void Find() { if (bFind) bFind(*this); }
    void FindNext() { if (bFindNext) bFindNext(*this); }
    void Replace() { if (bReplace) bReplace(*this); }
    void SelectAll() { if (bSelectAll) bSelectAll(*this); }
    void UnDo() { if (bUnDo) bUnDo(*this); }
    void ReDo() { if (bReDo) bReDo(*this); }
    void Properties() { if (bProperties) bProperties(*this); }

    // ---- message methods (the router calls these) ----
    virtual Value Moved(int row, int col);
    virtual Value ReSize(int type, int width, int height);
    virtual Value GotFocus(HWND hWndPrev);
    virtual Value LostFocus(HWND hWndNew);
    virtual Value BeginPaint();
    virtual Value Paint();
    virtual Value EndPaint();
    virtual Value Close(WPARAM wParam);
    virtual Value QueryEndSession();
    virtual Value EraseBkGnd(HDC hdc);
    virtual Value PaintBack(HDC hdc);
    virtual Value GetMinMaxInfo(LPARAM pInfo);
    virtual Value DrawItem(WPARAM nId, LPARAM pItem);
    virtual Value MeasureItem(WPARAM nId, LPARAM pItem);
    // The item height of an owner-drawn control, asked through its parent.
    virtual Value FillMeasure(LPARAM /*pItem*/) { return Value(); }
    virtual Value QueryDragIcon();
    virtual Value CommNotify(WPARAM dev, LPARAM notify);
    virtual Value Notify(WPARAM nIdCtrl, LPARAM pHeader);
    virtual Value Help(WPARAM wParam, LPARAM lParam);
    virtual Value NcActivate(bool lActive);
    virtual Value GetDlgCode(WPARAM wParam) { return Value(); }
    virtual Value NcMouseMove(WPARAM hit, int row, int col);
    virtual Value KeyDown(int nKey, unsigned nFlags);
    virtual Value KeyChar(int nKey, unsigned nFlags);
    virtual Value Command(WPARAM wParam, LPARAM lParam);
    virtual Value SysCommand(WPARAM nType, LPARAM lParam);
    virtual Value Timer(WPARAM nId, LPARAM lParam) { return Value(); }
    virtual Value HScroll(WPARAM wParam, LPARAM lParam);
    virtual Value VScroll(WPARAM wParam, LPARAM lParam);
    virtual Value InitMenuPopup(kit::HMENU hMenu, int nPos, bool lSysMenu);
    virtual Value MenuSelect(int nItemId, unsigned nFlags, kit::HMENU hMenu);
    virtual Value MenuChar(int nChar, unsigned nFlags, kit::HMENU hMenu);
    virtual Value CtlColor(HWND hCtrl, HDC hdc);
    virtual Value MouseMove(int row, int col, unsigned flags);
    virtual Value LButtonDown(int row, int col, unsigned flags);
    virtual Value LButtonUp(int row, int col, unsigned flags);
    virtual Value LDblClick(int row, int col, unsigned flags);
    virtual Value RButtonDown(int row, int col, unsigned flags);
    virtual Value RButtonUp(int row, int col, unsigned flags);
    virtual Value MButtonDown(int row, int col, unsigned flags);
    virtual Value MButtonUp(int row, int col, unsigned flags);
    virtual Value MouseWheel(int keys, int delta, int x, int y);
    virtual Value DropFiles(WPARAM hDrop);
    virtual Value QueryNewPalette();
    virtual Value PaletteChanged(WPARAM hWnd) { return Value(); }
    virtual Value DdeInitiate(WPARAM hClient, int app, int topic);
    virtual Value DdeTerminate(WPARAM hClient) { return Value(); }
    virtual Value DdeAck(WPARAM, LPARAM) { return Value(); }
    virtual Value DdeExecute(WPARAM hClient, LPARAM hCommands);
    virtual Value HelpF1();
    virtual Value HelpTopic() { return Value(); }
    virtual Value DropOver(int row, int col, unsigned flags);
    virtual Value AsyncSelect(WPARAM, LPARAM);
    virtual Value TaskBar(WPARAM, LPARAM);

    // ---- focus ----
    void GoNextCtrl(HWND hCtrl);
    void GoPrevCtrl(HWND hCtrl);
    TWindow* FirstActiveCtrl();
    TWindow* LastActiveCtrl();

    // ---- tooltips ----
    void CheckToolTip();
    void ShowToolTip(std::optional<int> row = {}, std::optional<int> col = {}, Value tip = {});
    static void DestroyToolTip();

    // ---- device context ----
    HDC GetDC();
    void ReleaseDC();

    // ---- drawing (pixels, row first) ----
    void Say(int row, int col, const Value& v, std::optional<COLORREF> clrText = {},
             std::optional<COLORREF> clrBack = {}, std::shared_ptr<TFont> font = nullptr,
             bool lPixel = false, bool lTransparent = false, std::optional<unsigned> align = {});
    void Box(int top, int left, int bottom, int right);
    void Line(int top, int left, int bottom, int right);
    void Circle(int row, int col, int size);
    void SetPixel(int x, int y, COLORREF c);
    void SayRect(int top, int left, int bottom, int right, COLORREF clr = 0xFFFFFF);
    int GetWidth(const std::string& text, std::shared_ptr<TFont> font = nullptr);
    int nGetChrHeight();
    void Gradient(const Value& colors = {});
    TWindow& SetAlphaLevel();
    bool SaveToBmp(const std::string& file);
    // The window's picture on a printed page (bPrint runs instead when set):
    // a document named after the window, at (row, col) device units of the
    // printer, scaled; HardCopy repaints first and lets the user choose the
    // printer when ask is set.  Answer whether a page was made.
    bool Print(int row = 0, int col = 0, int scale = 4);
    bool HardCopy(int scale = 4, bool ask = true);
    void Shadow();
    void ToolWindow();

    // ---- form persistence ----
    virtual std::vector<std::string> aProperties() const;
    virtual std::vector<std::vector<std::string>> aEvents() const;
    // Read and write a saved property by name (the ones aProperties names).
    virtual Value getProperty(std::string_view name);
    virtual bool setProperty(std::string_view name, const Value& v);
    std::string Save();
    void Load(std::string_view data);
    bool SaveFile(const std::string& file = "");
    bool LoadFile(const std::string& file);
    std::string SaveToText(int indent = 0);
    // Program text that rebuilds the window (written to cFile when given).
    virtual std::string cGenPrg(const std::string& cFile = "", bool lFlag = false);
    // The window as a resource-script dialog (controls add their own lines).
    virtual std::string SaveToRC(int indent = 0);
    // Creates the control table (default: first 8 characters of the title +
    // ".dbf"); an existing file is replaced only when the user agrees.
    bool GenDbf(const std::string& cFile = "");
    // Lets the user edit the title ("&Ok" applies it); returns the field.
    std::string EditTitle(const std::string& cTitle = "");
    // The designer's popup menu at (row, col).
    std::shared_ptr<TMenu> FastEdit(int nRow, int nCol);
    // Colour dialog for the text (true) or background colour; font dialog.
    // Each answers whether the user chose something.
    bool SelColor(bool lFore = false);
    bool SelFont();
    // The n-th (1-based) saved event / property name ("" past the end) and
    // their counts.
    std::string Event(int n) const;
    int EveCount() const { return int(aEvents().size()); }
    std::string Property(int n) const;
    int PropCount() const { return int(aProperties().size()); }
    // Vertical and horizontal resolution (pixels) of the window's device.
    int nVertRes();
    int nHorzRes();
    // VBX events: no VBX controls exist, nothing is done.
    virtual Value VbxFireEvent(LPARAM /*pEvent*/) { return Value(); }

    // ---- what the window is ----
    bool isMdiChild() const;
    bool isDialog() const;
    bool isChildWindow() const;   // WS_CHILD set

protected:
    // Hooks for subclasses of the focus model.
    virtual bool isFolderPage() const;
    void showWord(const std::string& word);
};

// VBX support: the library cannot be loaded here; each call shows the
// load error and answers false.
bool VBXINIT();
bool VBXINITDIALOG();
bool VBXTERM();

// ---- the registry and the dispatch -------------------------------------------------

DispatchAnswer _DISPATCH(LPARAM first, UINT nMsg, WPARAM wParam, LPARAM lParam, int nSlot);
// The message result the kit uses for an answer (logicals as 1 or 0).
LRESULT answerToResult(const Value& v);

WindowPtr WNDMAIN();
WindowPtr OWNDFROMHWND(HWND h);
bool WNDPARENTS(HWND h1, HWND h2);
void WNDCREATEERROR(TWindow& w);
void SETWNDDEFAULT(TWindow* w);
TWindow* GETWNDDEFAULT();
int NWINDOWS();
const std::vector<WindowPtr>& GETALLWIN();
int slotOf(const TWindow* w);   // 0 when not linked
bool SETBALLOON(bool on);
bool GETBALLOON();
bool SETSKINS(bool on);
bool SETALPHA(bool on);
void SETDROPINFO(Value v);
Value GETDROPINFO();

// Key handlers of the runtime key table (set-key): run with (proc, line, window).
using KeyHandler = std::function<void(const std::string& proc, int line, TWindow* w)>;
void SETKEY(int key, KeyHandler h);
const KeyHandler* keyHandler(int key);

// The tooltip now shown (test access).
struct ToolTipState {
    bool shown = false;
    HWND owner = nullptr;
    std::string text, title;
    int icon = 0;
    bool balloon = false;
};
const ToolTipState& toolTipState();

}  // namespace ctb::core
