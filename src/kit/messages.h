// Message numbers, notification codes, virtual keys and style bits of the
// platform layer.  The numbers are the conventional desktop values, so that
// code written against them reads as expected; the kit's own messages are
// 2048-2067.
#pragma once

#include "kit/types.h"

namespace ctb::kit {

// ---- window messages -------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_CHILDACTIVATE = 0x0022;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_MEASUREITEM = 0x002C;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_QUERYDRAGICON = 0x0037;
inline constexpr UINT WM_COMMNOTIFY = 0x0044;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_NCMOUSEMOVE = 0x00A0;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_INITDIALOG = 0x0110;
// The menu code puts an item id in the low word and 0 in lParam; accelerators set the high word to
// 1, so an accelerator with cmd 40 arrives as wParam 0x00010028. Controls put a notification code
// in the high word, so a handler should split wParam before comparing ids.
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENU = 0x0116;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
// When the menu closes, this comes with flags 0xFFFF, which has every MF_ bit set, so test for
// 0xFFFF first and only then test single bits such as MF_POPUP.
inline constexpr UINT WM_MENUSELECT = 0x011F;
inline constexpr UINT WM_MENUCHAR = 0x0120;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
// The seven colour queries take consecutive numbers from 0x0132 to 0x0138, one for each kind of
// control or dialog part.
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
// Mouse messages in the client area run from 0x0200 to 0x020A; their wParam carries MK_ flags.
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_PARENTNOTIFY = 0x0210;
inline constexpr UINT WM_ENTERMENULOOP = 0x0211;
inline constexpr UINT WM_EXITMENULOOP = 0x0212;
// The MDI messages go to the MDI client window and lie between 0x0220 and 0x0230.
inline constexpr UINT WM_MDICREATE = 0x0220;
inline constexpr UINT WM_MDIDESTROY = 0x0221;
inline constexpr UINT WM_MDIACTIVATE = 0x0222;
inline constexpr UINT WM_MDIRESTORE = 0x0223;
inline constexpr UINT WM_MDINEXT = 0x0224;
inline constexpr UINT WM_MDIMAXIMIZE = 0x0225;
inline constexpr UINT WM_MDITILE = 0x0226;
inline constexpr UINT WM_MDICASCADE = 0x0227;
inline constexpr UINT WM_MDIICONARRANGE = 0x0228;
inline constexpr UINT WM_MDIGETACTIVE = 0x0229;
inline constexpr UINT WM_MDISETMENU = 0x0230;
inline constexpr UINT WM_DROPFILES = 0x0233;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr UINT WM_CUT = 0x0300;
inline constexpr UINT WM_COPY = 0x0301;
inline constexpr UINT WM_PASTE = 0x0302;
inline constexpr UINT WM_CLEAR = 0x0303;
inline constexpr UINT WM_UNDO = 0x0304;
inline constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
inline constexpr UINT WM_PALETTECHANGED = 0x0311;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_PRINT = 0x0317;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;
inline constexpr UINT WM_DDE_INITIATE = 0x03E0;
inline constexpr UINT WM_DDE_TERMINATE = 0x03E1;
inline constexpr UINT WM_DDE_ACK = 0x03E4;
inline constexpr UINT WM_DDE_EXECUTE = 0x03E8;
// Numbers from here up mean different things to different window classes: DM_SETDEFID,
// PBM_SETRANGE and SB_SETTEXT are all WM_USER + 1. Which meaning applies depends on the window
// that receives the message.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;  // answers MAKELRESULT(id, DC_HASDEFID)
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
// This goes in the high word of the DM_GETDEFID answer, so a dialog whose default button has id 1
// answers MAKELRESULT(1, DC_HASDEFID). A caller should check the high word before it uses the low
// word as an id.
constexpr WORD DC_HASDEFID = 0x534B;

// ---- the kit's own messages (2048-2067) ----------------------------------
inline constexpr UINT KM_CLICK = 2048;  // a control was clicked (button, list choice)
// The four scroll messages are consecutive. Subtracting KM_SCROLLUP gives 0 line up, 1 line down,
// 2 page up and 3 page down, which is the same order as SB_LINEUP to SB_PAGEDOWN.
inline constexpr UINT KM_SCROLLUP = 2049;  // scroll-bar control: line up
inline constexpr UINT KM_SCROLLDOWN = 2050;  // line down
inline constexpr UINT KM_SCROLLPGUP = 2051;  // page up
inline constexpr UINT KM_SCROLLPGDN = 2052;  // page down
inline constexpr UINT KM_CHANGE = 2053;  // contents changed
inline constexpr UINT KM_COLOR = 2054;  // a control answers its own colours (wParam: hDC)
inline constexpr UINT KM_DRAWITEM = 2056;  // owner drawing passed to the child control
inline constexpr UINT KM_LOSTFOCUS = 2057;  // focus-loss check (validation) of a field
// KM_THUMBPOS comes once, when the thumb is released. KM_THUMBTRACK (2062) comes while it is
// dragged. Both carry the position in wParam.
inline constexpr UINT KM_THUMBPOS = 2058;  // thumb released at wParam
// A left press on the owner of a running modal child dialog, outside the
// dialog (lParam: the point in the owner's client coordinates), sent to the
// dialog; unanswered (0), the press is dropped.
inline constexpr UINT KM_CLICKAWAY = 2059;
inline constexpr UINT KM_THUMBTRACK = 2062;  // thumb dragged to wParam
inline constexpr UINT KM_HELP = 2061;  // help key (F1)
inline constexpr UINT KM_DROPOVER = 2063;  // something was dropped over the window
inline constexpr UINT KM_CHANGEFOCUS = 2064;  // set the focus once the current message is done
inline constexpr UINT KM_SOCKET = 2065;  // socket notification
inline constexpr UINT KM_CLOSEUP = 2066;  // drop-down list closed
// KM_TASKBAR ends the block of 2048-2067. KM_MDIBACKGROUND below is WM_USER + 0x7E00, which is
// 0x8200 (33280), so it sits apart from that block.
inline constexpr UINT KM_TASKBAR = 2067;  // task-bar icon notification
// MDI client: lParam (an HBITMAP, 0 = none) becomes the background behind
// the child windows, tiled from the top-left corner.
inline constexpr UINT KM_MDIBACKGROUND = WM_USER + 0x7E00;

// ---- notification codes (high word of WM_COMMAND's wParam) ---------------
inline constexpr UINT BN_CLICKED = 0;
// Button codes share their numbers with other controls' codes. BN_CLICKED is 0, as is STN_CLICKED,
// so the sending control decides the meaning.
inline constexpr UINT BN_DBLCLK = 5;
inline constexpr UINT BN_SETFOCUS = 6;
inline constexpr UINT BN_KILLFOCUS = 7;
// The edit codes are multiples of 0x0100, except EN_MAXTEXT at 0x0501. An edit control with id
// 1001 reports a change as wParam MAKEWPARAM(1001, 0x0300).
inline constexpr UINT EN_SETFOCUS = 0x0100;
inline constexpr UINT EN_KILLFOCUS = 0x0200;
inline constexpr UINT EN_CHANGE = 0x0300;
inline constexpr UINT EN_UPDATE = 0x0400;
inline constexpr UINT EN_MAXTEXT = 0x0501;
// LBN_SELCHANGE and CBN_SELCHANGE are both 1, and STN_DBLCLK is 1 as well. A handler must first
// tell the control kind apart, by its id or by the window in lParam, and only then read the code.
inline constexpr UINT LBN_SELCHANGE = 1;
inline constexpr UINT LBN_DBLCLK = 2;
inline constexpr UINT LBN_SETFOCUS = 4;
inline constexpr UINT LBN_KILLFOCUS = 5;
// Combo codes 1 to 10 overlap the list-box and button codes, so they can only be told apart
// together with the control's id.
inline constexpr UINT CBN_SELCHANGE = 1;
inline constexpr UINT CBN_DBLCLK = 2;
inline constexpr UINT CBN_SETFOCUS = 3;
inline constexpr UINT CBN_KILLFOCUS = 4;
inline constexpr UINT CBN_EDITCHANGE = 5;
inline constexpr UINT CBN_EDITUPDATE = 6;
inline constexpr UINT CBN_DROPDOWN = 7;
inline constexpr UINT CBN_CLOSEUP = 8;
inline constexpr UINT CBN_SELENDOK = 9;
inline constexpr UINT CBN_SELENDCANCEL = 10;
// Static notifications come only from statics with SS_NOTIFY in their style.
inline constexpr UINT STN_CLICKED = 0;
inline constexpr UINT STN_DBLCLK = 1;

// WM_NOTIFY codes (signed, as the platform defines them)
inline constexpr int NM_CLICK = -2;
// These codes are negative and NMHDR::code is an int, so compare them directly. Converted to UINT,
// NM_DBLCLK would become 0xFFFFFFFD and would no longer match a signed constant.
inline constexpr int NM_DBLCLK = -3;
inline constexpr int NM_RETURN = -4;
inline constexpr int NM_RCLICK = -5;
inline constexpr int NM_SETFOCUS = -7;
inline constexpr int NM_KILLFOCUS = -8;
// A tab control sends TCN_SELCHANGING (-552) before the current tab changes and TCN_SELCHANGE
// (-551) after, so the pair brackets a change of tab.
inline constexpr int TCN_SELCHANGE = -551;
inline constexpr int TCN_SELCHANGING = -552;
inline constexpr int DTN_DATETIMECHANGE = -759;
// Tooltip codes: TTN_SHOW when the tip appears, TTN_POP when it goes away.
inline constexpr int TTN_SHOW = -521;
inline constexpr int TTN_POP = -522;

// Header of every WM_NOTIFY (lParam points to it, possibly inside a bigger record).
struct NMHDR {
    // The control that sent the notification. Together with idFrom it tells a parent which of its
    // children is reporting.
    HWND hwndFrom = nullptr;
    // This is pointer-sized, so it can hold the same value as the control's id in WM_COMMAND.
    std::uintptr_t idFrom = 0;
    // One of the signed NM_, TCN_, DTN_ or TTN_ codes. A bigger record has to start with this
    // header, so that lParam can be read as an NMHDR first.
    int code = 0;
};

// Owner drawing (WM_DRAWITEM / WM_MEASUREITEM to the control's parent,
// wParam = the control's id, lParam points to the record).  The kit draws
// the lists of combo boxes with CBS_OWNERDRAWFIXED so, and the shown item
// of the closed box too (itemState with ODS_COMBOBOXEDIT).
inline constexpr UINT ODT_COMBOBOX = 3;
// ODA_DRAWENTIRE asks for the whole item to be drawn, not just a change of focus or selection.
inline constexpr UINT ODA_DRAWENTIRE = 1;
// The ODS_ values are separate bits, OR'd together in itemState. A selected item in the closed
// box's shown part comes with 0x1001 (ODS_SELECTED | ODS_COMBOBOXEDIT).
inline constexpr UINT ODS_SELECTED = 0x0001, ODS_DISABLED = 0x0004, ODS_FOCUS = 0x0010,
                      ODS_COMBOBOXEDIT = 0x1000;
// The record for WM_DRAWITEM. The receiver draws into hDC inside rcItem and leaves the fields as
// they are.
struct DRAWITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    int itemID = -1;          // -1: no item (an empty list)
    UINT itemAction = ODA_DRAWENTIRE;
    // ODS_ bits. Test them with &, because several can be set at once.
    UINT itemState = 0;
    // The control the item belongs to, so the parent does not need to look it up from CtlID.
    HWND hwndItem = nullptr;
    HDC hDC = nullptr;        // drawing starts on it with nothing drawn
    // The area to draw in, in the control's coordinates. Drawing should stay inside it.
    RECT rcItem{};
    // The value stored with the item, for example by CB_SETITEMDATA; it is 0 when none was set.
    std::uintptr_t itemData = 0;
};
// The record for WM_MEASUREITEM. itemHeight comes in already set, so a receiver that leaves it
// alone keeps the kit's height.
struct MEASUREITEMSTRUCT {
    UINT CtlType = 0;
    UINT CtlID = 0;
    int itemID = -1;
    // Width of the item; the receiver may fill it in.
    UINT itemWidth = 0;
    UINT itemHeight = 0;      // comes in as the kit's default
    std::uintptr_t itemData = 0;
};

// ---- command identifiers --------------------------------------------------
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
// Ids 3 to 7 are the buttons of the MB_ sets. MB_YESNOCANCEL (3) answers IDYES, IDNO or IDCANCEL,
// and MB_ABORTRETRYIGNORE (2) answers IDABORT, IDRETRY or IDIGNORE.
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;

// ---- system commands (wParam of WM_SYSCOMMAND, low four bits ignored) -----
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_NEXTWINDOW = 0xF040;
inline constexpr UINT SC_PREVWINDOW = 0xF050;
// The low four bits are ignored, so compare (wParam & 0xFFF0) with these: 0xF062 still means
// SC_CLOSE. The decimal notes help when the code is seen as a plain integer.
inline constexpr UINT SC_CLOSE = 0xF060;  // 61536
inline constexpr UINT SC_KEYMENU = 0xF100;  // 61696
inline constexpr UINT SC_RESTORE = 0xF120;
inline constexpr UINT SC_CONTEXTHELP = 0xF180;  // 61824

// ---- WM_SIZE types ----------------------------------------------------------
inline constexpr UINT SIZE_RESTORED = 0;
// The type comes in WM_SIZE's wParam. With SIZE_MINIMIZED the new client size is not one to lay
// out for.
inline constexpr UINT SIZE_MINIMIZED = 1;
inline constexpr UINT SIZE_MAXIMIZED = 2;

// ---- WM_GETDLGCODE answers ---------------------------------------------------
inline constexpr UINT DLGC_WANTARROWS = 0x0001;
inline constexpr UINT DLGC_WANTTAB = 0x0002;
inline constexpr UINT DLGC_WANTALLKEYS = 0x0004;
// DLGC_WANTMESSAGE has the same bit as DLGC_WANTALLKEYS (0x0004), so an answer with that bit
// cannot say which of the two names was meant.
inline constexpr UINT DLGC_WANTMESSAGE = 0x0004;
inline constexpr UINT DLGC_HASSETSEL = 0x0008;
inline constexpr UINT DLGC_DEFPUSHBUTTON = 0x0010;
inline constexpr UINT DLGC_UNDEFPUSHBUTTON = 0x0020;
inline constexpr UINT DLGC_RADIOBUTTON = 0x0040;
inline constexpr UINT DLGC_WANTCHARS = 0x0080;
inline constexpr UINT DLGC_STATIC = 0x0100;
inline constexpr UINT DLGC_BUTTON = 0x2000;

// ---- mouse key flags (wParam of mouse messages) -------------------------------
inline constexpr UINT MK_LBUTTON = 0x0001;
// These are bits: wParam 0x0009 means the left button is down with Ctrl held (MK_LBUTTON |
// MK_CONTROL). Test each bit with &.
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;

// ---- virtual keys -------------------------------------------------------------
inline constexpr UINT VK_LBUTTON = 0x01;
inline constexpr UINT VK_RBUTTON = 0x02;
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_MBUTTON = 0x04;
inline constexpr UINT VK_BACK = 0x08;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_CLEAR = 0x0C;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_SHIFT = 0x10;
inline constexpr UINT VK_CONTROL = 0x11;
// VK_MENU is the Alt key. Keys pressed with it held arrive as WM_SYSKEYDOWN and WM_SYSKEYUP, not
// WM_KEYDOWN and WM_KEYUP.
inline constexpr UINT VK_MENU = 0x12;
inline constexpr UINT VK_PAUSE = 0x13;
inline constexpr UINT VK_CAPITAL = 0x14;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
// VK_PRIOR and VK_NEXT are the Page Up and Page Down keys.
inline constexpr UINT VK_PRIOR = 0x21;
inline constexpr UINT VK_NEXT = 0x22;
inline constexpr UINT VK_END = 0x23;
inline constexpr UINT VK_HOME = 0x24;
inline constexpr UINT VK_LEFT = 0x25;
inline constexpr UINT VK_UP = 0x26;
inline constexpr UINT VK_RIGHT = 0x27;
inline constexpr UINT VK_DOWN = 0x28;
inline constexpr UINT VK_SELECT = 0x29;
inline constexpr UINT VK_PRINT = 0x2A;
inline constexpr UINT VK_SNAPSHOT = 0x2C;
inline constexpr UINT VK_INSERT = 0x2D;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' are 0x41..0x5A
inline constexpr UINT VK_LWIN = 0x5B;
inline constexpr UINT VK_RWIN = 0x5C;
inline constexpr UINT VK_APPS = 0x5D;
inline constexpr UINT VK_NUMPAD0 = 0x60;
inline constexpr UINT VK_NUMPAD1 = 0x61;
inline constexpr UINT VK_NUMPAD2 = 0x62;
inline constexpr UINT VK_NUMPAD3 = 0x63;
inline constexpr UINT VK_NUMPAD4 = 0x64;
inline constexpr UINT VK_NUMPAD5 = 0x65;
inline constexpr UINT VK_NUMPAD6 = 0x66;
inline constexpr UINT VK_NUMPAD7 = 0x67;
inline constexpr UINT VK_NUMPAD8 = 0x68;
inline constexpr UINT VK_NUMPAD9 = 0x69;
inline constexpr UINT VK_MULTIPLY = 0x6A;
inline constexpr UINT VK_ADD = 0x6B;
inline constexpr UINT VK_SEPARATOR = 0x6C;
inline constexpr UINT VK_SUBTRACT = 0x6D;
inline constexpr UINT VK_DECIMAL = 0x6E;
inline constexpr UINT VK_DIVIDE = 0x6F;
// Function key n is 0x6F + n, so VK_F5 is 0x74 and VK_F12 is 0x7B.
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;
inline constexpr UINT VK_F3 = 0x72;
inline constexpr UINT VK_F4 = 0x73;
inline constexpr UINT VK_F5 = 0x74;
inline constexpr UINT VK_F6 = 0x75;
inline constexpr UINT VK_F7 = 0x76;
inline constexpr UINT VK_F8 = 0x77;
inline constexpr UINT VK_F9 = 0x78;
inline constexpr UINT VK_F10 = 0x79;
inline constexpr UINT VK_F11 = 0x7a;
inline constexpr UINT VK_F12 = 0x7b;
inline constexpr UINT VK_NUMLOCK = 0x90;
inline constexpr UINT VK_SCROLL = 0x91;
// The left and right variants name one physical key each. VK_SHIFT, VK_CONTROL and VK_MENU cover
// both sides.
inline constexpr UINT VK_LSHIFT = 0xA0;
inline constexpr UINT VK_RSHIFT = 0xA1;
inline constexpr UINT VK_LCONTROL = 0xA2;
inline constexpr UINT VK_RCONTROL = 0xA3;
inline constexpr UINT VK_LMENU = 0xA4;
inline constexpr UINT VK_RMENU = 0xA5;

// ---- window styles -------------------------------------------------------------
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_TABSTOP and WS_MAXIMIZEBOX are the same bit, as are WS_GROUP and WS_MINIMIZEBOX. Which
// meaning counts depends on the kind of window that carries the style.
inline constexpr DWORD WS_TABSTOP = 0x00010000;  // 65536
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;  // 131072
inline constexpr DWORD WS_THICKFRAME = 0x00040000;  // 262144
inline constexpr DWORD WS_SYSMENU = 0x00080000;  // 524288
inline constexpr DWORD WS_HSCROLL = 0x00100000;  // 1048576
inline constexpr DWORD WS_VSCROLL = 0x00200000;  // 2097152
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_BORDER = 0x00800000;  // 8388608
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000). Test for a caption with (style
// & WS_CAPTION) == WS_CAPTION, because a border alone sets one of its bits.
inline constexpr DWORD WS_CAPTION = 0x00C00000;  // 12582912
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;  // 33554432
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;  // 67108864
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;  // 268435456
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
// WS_CHILD and WS_POPUP are separate high bits. A window with neither is an overlapped top window,
// since WS_OVERLAPPED is 0.
inline constexpr DWORD WS_CHILD = 0x40000000;  // 1073741824
inline constexpr DWORD WS_POPUP = 0x80000000;  // 2147483648
// WS_OVERLAPPEDWINDOW adds up 0x00C00000 (caption), 0x00080000 (system menu), 0x00040000 (thick
// frame) and 0x00030000 (both boxes), which is 0x00CF0000.
inline constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;  // 13565952

// Extended styles form a word of their own, so their values can match ordinary WS_ bits without
// clashing: WS_EX_CONTROLPARENT and WS_TABSTOP are both 0x00010000.
inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_MDICHILD = 0x00000040;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;  // 512
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;  // its children are tab stops of the dialog
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;  // 524288

// dialog styles
inline constexpr DWORD DS_SETFONT = 0x40;
// Dialog styles sit in the low word of the dialog's style, where the WS_ bits above leave room.
inline constexpr DWORD DS_MODALFRAME = 0x80;
inline constexpr DWORD DS_CENTER = 0x0800;

// class styles
inline constexpr UINT CS_VREDRAW = 0x0001;
// Class styles belong to the window class, not to each window, so they take their own numbering.
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_GLOBALCLASS = 0x4000;
inline constexpr UINT CS_DROPSHADOW = 0x00020000;

// edit control styles
inline constexpr DWORD ES_LEFT = 0x0000;
// ES_LEFT is 0, so a left-aligned edit is one with neither ES_CENTER nor ES_RIGHT set.
inline constexpr DWORD ES_CENTER = 0x0001;
inline constexpr DWORD ES_RIGHT = 0x0002;
inline constexpr DWORD ES_MULTILINE = 0x0004;
inline constexpr DWORD ES_UPPERCASE = 0x0008;
inline constexpr DWORD ES_LOWERCASE = 0x0010;
inline constexpr DWORD ES_PASSWORD = 0x0020;
inline constexpr DWORD ES_AUTOVSCROLL = 0x0040;
inline constexpr DWORD ES_AUTOHSCROLL = 0x0080;
inline constexpr DWORD ES_NOHIDESEL = 0x0100;
inline constexpr DWORD ES_READONLY = 0x0800;
inline constexpr DWORD ES_WANTRETURN = 0x1000;
inline constexpr DWORD ES_NUMBER = 0x2000;

// button styles
inline constexpr DWORD BS_PUSHBUTTON = 0x0000;
// The button types are numbers, not bits. BS_AUTOCHECKBOX (3) contains the bits of both
// BS_DEFPUSHBUTTON (1) and BS_CHECKBOX (2), so compare (style & BS_TYPEMASK) == BS_CHECKBOX
// instead of testing with &.
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD BS_CHECKBOX = 0x0002;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
inline constexpr DWORD BS_RADIOBUTTON = 0x0004;
inline constexpr DWORD BS_3STATE = 0x0005;
inline constexpr DWORD BS_AUTO3STATE = 0x0006;
inline constexpr DWORD BS_GROUPBOX = 0x0007;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x0009;
inline constexpr DWORD BS_OWNERDRAW = 0x000B;
inline constexpr DWORD BS_TYPEMASK = 0x000F;
// BS_LEFTTEXT, BS_BITMAP and BS_FLAT lie above BS_TYPEMASK, so they combine with any type.
inline constexpr DWORD BS_LEFTTEXT = 0x0020;
inline constexpr DWORD BS_BITMAP = 0x0080;
inline constexpr DWORD BS_FLAT = 0x8000;

// static styles
inline constexpr DWORD SS_LEFT = 0x0000;
inline constexpr DWORD SS_CENTER = 0x0001;
inline constexpr DWORD SS_RIGHT = 0x0002;
inline constexpr DWORD SS_ICON = 0x0003;
inline constexpr DWORD SS_BLACKRECT = 0x0004;
inline constexpr DWORD SS_GRAYRECT = 0x0005;
inline constexpr DWORD SS_WHITERECT = 0x0006;
inline constexpr DWORD SS_SIMPLE = 0x000B;
inline constexpr DWORD SS_LEFTNOWORDWRAP = 0x000C;
inline constexpr DWORD SS_OWNERDRAW = 0x000D;
inline constexpr DWORD SS_BITMAP = 0x000E;
inline constexpr DWORD SS_ETCHEDFRAME = 0x0012;
// The static types take five bits, because SS_ETCHEDFRAME (0x12) does not fit in four. Compare
// (style & SS_TYPEMASK) with a type, then test SS_NOPREFIX and the higher bits on their own.
inline constexpr DWORD SS_TYPEMASK = 0x001F;
inline constexpr DWORD SS_NOPREFIX = 0x0080;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD SS_CENTERIMAGE = 0x0200;
inline constexpr DWORD SS_SUNKEN = 0x1000;

// list box styles
inline constexpr DWORD LBS_NOTIFY = 0x0001;
inline constexpr DWORD LBS_SORT = 0x0002;
inline constexpr DWORD LBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD LBS_HASSTRINGS = 0x0040;
// LBS_MULTIPLESEL (0x0008) and LBS_EXTENDEDSEL (0x0800) are separate bits that choose two
// different ways of selecting more than one item.
inline constexpr DWORD LBS_MULTIPLESEL = 0x0008;
inline constexpr DWORD LBS_NOINTEGRALHEIGHT = 0x0100;
inline constexpr DWORD LBS_EXTENDEDSEL = 0x0800;
inline constexpr DWORD LBS_DISABLENOSCROLL = 0x1000;

// combo box styles (2 = drop-down with an edit part, 3 = drop-down list)
inline constexpr DWORD CBS_SIMPLE = 0x0001;
inline constexpr DWORD CBS_DROPDOWN = 0x0002;
// CBS_DROPDOWNLIST (3) is CBS_SIMPLE | CBS_DROPDOWN in bits, so compare (style & 3) with the kind
// instead of testing a single bit.
inline constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
inline constexpr DWORD CBS_OWNERDRAWFIXED = 0x0010;
inline constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
inline constexpr DWORD CBS_SORT = 0x0100;
inline constexpr DWORD CBS_HASSTRINGS = 0x0200;
inline constexpr DWORD CBS_NOINTEGRALHEIGHT = 0x0400;
inline constexpr DWORD CBS_DISABLENOSCROLL = 0x0800;

// scroll bar styles and bars
inline constexpr DWORD SBS_HORZ = 0x0000;
// SBS_HORZ is 0, so a horizontal scroll-bar control is simply one without SBS_VERT.
inline constexpr DWORD SBS_VERT = 0x0001;
// SB_HORZ to SB_BOTH choose which bar a scroll function acts on. SB_CTL means the window is itself
// a scroll-bar control.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr int SB_CTL = 2;
inline constexpr int SB_BOTH = 3;
// scroll codes (low word of WM_VSCROLL / WM_HSCROLL wParam)
inline constexpr UINT SB_LINEUP = 0;
// Each vertical code shares its number with its horizontal twin (LINEUP and LINELEFT are both 0),
// so one handler can serve WM_VSCROLL and WM_HSCROLL.
inline constexpr UINT SB_LINELEFT = 0;
inline constexpr UINT SB_LINEDOWN = 1;
inline constexpr UINT SB_LINERIGHT = 1;
inline constexpr UINT SB_PAGEUP = 2;
inline constexpr UINT SB_PAGELEFT = 2;
inline constexpr UINT SB_PAGEDOWN = 3;
inline constexpr UINT SB_PAGERIGHT = 3;
inline constexpr UINT SB_THUMBPOSITION = 4;
inline constexpr UINT SB_THUMBTRACK = 5;
inline constexpr UINT SB_TOP = 6;
inline constexpr UINT SB_LEFT = 6;
inline constexpr UINT SB_BOTTOM = 7;
inline constexpr UINT SB_RIGHT = 7;
inline constexpr UINT SB_ENDSCROLL = 8;

// progress bar, date picker, tab control styles
inline constexpr DWORD PBS_SMOOTH = 0x01;
// DTS_SHORTDATEFORMAT is 0, so it applies when no other format bit is given.
inline constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
inline constexpr DWORD DTS_UPDOWN = 0x0001;
inline constexpr DWORD DTS_SHOWNONE = 0x0002;
inline constexpr DWORD TCS_BOTTOM = 0x0002;
inline constexpr DWORD TCS_MULTILINE = 0x0200;

// ---- control messages ---------------------------------------------------------
// edit
inline constexpr UINT EM_GETSEL = 0x00B0;
// The edit messages lie from 0x00B0 to 0x00D5. EM_SETCUEBANNER (0x1501) stands apart from them.
inline constexpr UINT EM_SETSEL = 0x00B1;
inline constexpr UINT EM_GETRECT = 0x00B2;
inline constexpr UINT EM_SCROLLCARET = 0x00B7;
inline constexpr UINT EM_GETMODIFY = 0x00B8;
inline constexpr UINT EM_SETMODIFY = 0x00B9;
inline constexpr UINT EM_GETLINECOUNT = 0x00BA;
inline constexpr UINT EM_LINEINDEX = 0x00BB;
inline constexpr UINT EM_LINELENGTH = 0x00C1;
inline constexpr UINT EM_REPLACESEL = 0x00C2;
inline constexpr UINT EM_GETLINE = 0x00C4;
inline constexpr UINT EM_LIMITTEXT = 0x00C5;
inline constexpr UINT EM_CANUNDO = 0x00C6;
inline constexpr UINT EM_UNDO = 0x00C7;
inline constexpr UINT EM_LINEFROMCHAR = 0x00C9;
inline constexpr UINT EM_SETPASSWORDCHAR = 0x00CC;
inline constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
inline constexpr UINT EM_SETREADONLY = 0x00CF;
inline constexpr UINT EM_GETPASSWORDCHAR = 0x00D2;
inline constexpr UINT EM_SETMARGINS = 0x00D3;
inline constexpr UINT EM_GETLIMITTEXT = 0x00D5;
inline constexpr UINT EM_SETCUEBANNER = 0x1501;
// button
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT BM_GETSTATE = 0x00F2;
inline constexpr UINT BM_SETSTATE = 0x00F3;
inline constexpr UINT BM_SETSTYLE = 0x00F4;
// BM_CLICK makes a button act as if it had been clicked, so its parent gets the same notification
// a mouse click would send.
inline constexpr UINT BM_CLICK = 0x00F5;
inline constexpr UINT BM_SETIMAGE = 0x00F7;
// static
inline constexpr UINT STM_SETICON = 0x0170;
inline constexpr UINT STM_SETIMAGE = 0x0172;
// list box
inline constexpr UINT LB_ADDSTRING = 0x0180;
// The list-box messages run from 0x0180 to 0x01A2 and the combo messages from 0x0140 to 0x0158, so
// no list message has the same number as a combo message.
inline constexpr UINT LB_INSERTSTRING = 0x0181;
inline constexpr UINT LB_DELETESTRING = 0x0182;
inline constexpr UINT LB_RESETCONTENT = 0x0184;
inline constexpr UINT LB_SETSEL = 0x0185;
inline constexpr UINT LB_SETCURSEL = 0x0186;
inline constexpr UINT LB_GETSEL = 0x0187;
inline constexpr UINT LB_GETCURSEL = 0x0188;
inline constexpr UINT LB_GETTEXT = 0x0189;
inline constexpr UINT LB_GETTEXTLEN = 0x018A;
inline constexpr UINT LB_GETCOUNT = 0x018B;
inline constexpr UINT LB_SELECTSTRING = 0x018C;
inline constexpr UINT LB_GETTOPINDEX = 0x018E;
inline constexpr UINT LB_FINDSTRING = 0x018F;
inline constexpr UINT LB_GETSELCOUNT = 0x0190;
inline constexpr UINT LB_SETTOPINDEX = 0x0197;
inline constexpr UINT LB_GETITEMDATA = 0x0199;
inline constexpr UINT LB_SETITEMDATA = 0x019A;
inline constexpr UINT LB_SETITEMHEIGHT = 0x01A0;
inline constexpr UINT LB_GETITEMHEIGHT = 0x01A1;
inline constexpr UINT LB_FINDSTRINGEXACT = 0x01A2;
// combo box
inline constexpr UINT CB_GETEDITSEL = 0x0140;
// CB_GETLBTEXT and CB_GETLBTEXTLEN read the combo's list entries. The edit part has CB_GETEDITSEL
// and CB_SETEDITSEL.
inline constexpr UINT CB_LIMITTEXT = 0x0141;
inline constexpr UINT CB_SETEDITSEL = 0x0142;
inline constexpr UINT CB_ADDSTRING = 0x0143;
inline constexpr UINT CB_DELETESTRING = 0x0144;
inline constexpr UINT CB_GETCOUNT = 0x0146;
inline constexpr UINT CB_GETCURSEL = 0x0147;
inline constexpr UINT CB_GETLBTEXT = 0x0148;
inline constexpr UINT CB_GETLBTEXTLEN = 0x0149;
inline constexpr UINT CB_INSERTSTRING = 0x014A;
inline constexpr UINT CB_RESETCONTENT = 0x014B;
inline constexpr UINT CB_FINDSTRING = 0x014C;
inline constexpr UINT CB_SELECTSTRING = 0x014D;
inline constexpr UINT CB_SETCURSEL = 0x014E;
inline constexpr UINT CB_SHOWDROPDOWN = 0x014F;
inline constexpr UINT CB_GETITEMDATA = 0x0150;
inline constexpr UINT CB_SETITEMDATA = 0x0151;
inline constexpr UINT CB_SETITEMHEIGHT = 0x0153;
inline constexpr UINT CB_GETITEMHEIGHT = 0x0154;
inline constexpr UINT CB_GETDROPPEDSTATE = 0x0157;
inline constexpr UINT CB_FINDSTRINGEXACT = 0x0158;
// scroll bar control
inline constexpr UINT SBM_SETPOS = 0x00E0;
// The scroll-bar control messages lie at 0x00E0 to 0x00E6 and act on the control itself (SB_CTL).
inline constexpr UINT SBM_GETPOS = 0x00E1;
inline constexpr UINT SBM_SETRANGE = 0x00E2;
inline constexpr UINT SBM_GETRANGE = 0x00E3;
inline constexpr UINT SBM_ENABLE_ARROWS = 0x00E4;
inline constexpr UINT SBM_SETRANGEREDRAW = 0x00E6;
// progress bar
inline constexpr UINT PBM_SETRANGE = WM_USER + 1;
// These are WM_USER-based, so their numbers repeat those of the status bar and DM_ messages
// (PBM_SETPOS and SB_GETTEXT are both WM_USER + 2). Send them only to a progress bar.
inline constexpr UINT PBM_SETPOS = WM_USER + 2;
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;
inline constexpr UINT PBM_STEPIT = WM_USER + 5;
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;
// tab control
inline constexpr UINT TCM_GETITEMCOUNT = 0x1304;
// Tab messages are numbered from 0x1300. The item messages below pass a std::string through
// lParam, not a text buffer.
inline constexpr UINT TCM_DELETEITEM = 0x1308;
inline constexpr UINT TCM_DELETEALLITEMS = 0x1309;
inline constexpr UINT TCM_GETCURSEL = 0x130B;
inline constexpr UINT TCM_SETCURSEL = 0x130C;
inline constexpr UINT TCM_ADJUSTRECT = 0x1328;  // wParam: true = display area -> window rect; lParam: RECT*
inline constexpr UINT TCM_SETITEM = 0x133D;  // wParam: index; lParam: const std::string* (the tab's text)
inline constexpr UINT TCM_INSERTITEM = 0x133E;  // wParam: index; lParam: const std::string*
inline constexpr UINT TCM_GETITEM = 0x133C;  // wParam: index; lParam: std::string*
// status bar
inline constexpr UINT SB_SETTEXT = WM_USER + 1;
// Status-bar SB_ messages are unrelated to the SB_ scroll codes and bars, despite sharing the
// prefix. These are WM_USER-based UINTs.
inline constexpr UINT SB_GETTEXT = WM_USER + 2;
inline constexpr UINT SB_SETPARTS = WM_USER + 4;
// date picker: lParam points to a ctb::Date (empty = no date)
inline constexpr UINT DTM_GETSYSTEMTIME = 0x1001;
// The set and get messages share the record type, so one ctb::Date can be read, changed and
// written back.
inline constexpr UINT DTM_SETSYSTEMTIME = 0x1002;
// MDI tiling (wParam of WM_MDITILE)
inline constexpr UINT MDITILE_VERTICAL = 0x0000;
// MDITILE_VERTICAL is 0, so a WM_MDITILE with wParam 0 tiles vertically.
inline constexpr UINT MDITILE_HORIZONTAL = 0x0001;

// ---- ShowWindow commands -----------------------------------------------------
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
// Several names share a command: SW_NORMAL equals SW_SHOWNORMAL (1) and SW_MAXIMIZE equals
// SW_SHOWMAXIMIZED (3).
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// ---- SetWindowPos flags -------------------------------------------------------
inline constexpr UINT SWP_NOSIZE = 0x0001;
// These flags combine. SWP_NOSIZE | SWP_NOZORDER (0x0005) moves a window and keeps its size and
// stacking place.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

// Z-order markers for SetWindowPos
inline HWND const HWND_TOP = nullptr;
// These markers are not real windows but fixed pointer values (0, 1, -1, -2), to be passed as the
// insert-after window only. HWND_TOP is the null handle.
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::uintptr_t(1));
// HWND_TOPMOST and HWND_NOTOPMOST are made from signed -1 and -2, so they become the highest
// pointer values.
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t(-1));
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t(-2));

// ---- GetWindow relations --------------------------------------------------------
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
// GW_HWNDNEXT and GW_HWNDPREV walk siblings in stacking order, starting from a window got with
// GW_HWNDFIRST, GW_HWNDLAST or GW_CHILD.
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;

// ---- menu flags --------------------------------------------------------------------
inline constexpr UINT MF_STRING = 0x0000;
// MF_STRING, MF_ENABLED, MF_UNCHECKED and MF_BYCOMMAND are all 0, so each is the default you get
// by leaving the bits out. `flags & MF_ENABLED` is never true, so test for enabled as !(flags &
// (MF_GRAYED | MF_DISABLED)).
inline constexpr UINT MF_ENABLED = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
// Grayed and disabled are separate bits: MF_GRAYED also shows the item dimmed. ChooseMenuItem
// refuses an item with either bit set.
inline constexpr UINT MF_GRAYED = 0x0001;
inline constexpr UINT MF_DISABLED = 0x0002;
inline constexpr UINT MF_BITMAP = 0x0004;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT MF_POPUP = 0x0010;
inline constexpr UINT MF_MENUBARBREAK = 0x0020;
inline constexpr UINT MF_MENUBREAK = 0x0040;
inline constexpr UINT MF_HILITE = 0x0080;
inline constexpr UINT MF_OWNERDRAW = 0x0100;
// Without this bit the position argument is read as an item id. CheckMenuItem(menu, 2, MF_CHECKED
// | MF_BYPOSITION) checks the third item, while CheckMenuItem(menu, 2, MF_CHECKED) checks the item
// whose id is 2.
inline constexpr UINT MF_BYPOSITION = 0x0400;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_SYSMENU = 0x2000;
inline constexpr UINT MF_HELP = 0x4000;
// MF_HILITE, MF_SYSMENU and MF_MOUSESELECT describe the highlighted item in WM_MENUSELECT's flags
// rather than the way an item is built.
inline constexpr UINT MF_MOUSESELECT = 0x8000;

// TrackPopupMenu flags
inline constexpr UINT TPM_LEFTBUTTON = 0x0000;
// TPM_LEFTBUTTON is 0, so it is the default when neither button flag is given.
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;
inline constexpr UINT TPM_CENTERALIGN = 0x0004;
inline constexpr UINT TPM_RIGHTALIGN = 0x0008;
// With TPM_RETURNCMD, TrackPopupMenu answers the chosen id instead of posting WM_COMMAND, so the
// caller must act on the returned value itself.
inline constexpr UINT TPM_RETURNCMD = 0x0100;

// accelerator key states
inline constexpr BYTE FVIRTKEY = 0x01;
inline constexpr BYTE FNOINVERT = 0x02;
// The bits of ACCEL::fVirt combine: Ctrl+Shift+S is fVirt FVIRTKEY | FCONTROL | FSHIFT (0x0D) with
// key 'S' (0x53).
inline constexpr BYTE FSHIFT = 0x04;
inline constexpr BYTE FCONTROL = 0x08;
inline constexpr BYTE FALT = 0x10;

// ---- message boxes ----------------------------------------------------------------
inline constexpr UINT MB_OK = 0x0000;
inline constexpr UINT MB_OKCANCEL = 0x0001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr UINT MB_YESNOCANCEL = 0x0003;
inline constexpr UINT MB_YESNO = 0x0004;
inline constexpr UINT MB_RETRYCANCEL = 0x0005;
// A message-box style has three fields: buttons in MB_TYPEMASK, icon in MB_ICONMASK and default
// button in MB_DEFMASK. Read each field by masking, never with a bare &.
inline constexpr UINT MB_TYPEMASK = 0x000F;
inline constexpr UINT MB_ICONHAND = 0x0010;
inline constexpr UINT MB_ICONSTOP = 0x0010;
inline constexpr UINT MB_ICONQUESTION = 0x0020;
// MB_ICONEXCLAMATION (0x30) contains the bits of MB_ICONHAND (0x10) and MB_ICONQUESTION (0x20), so
// compare (style & MB_ICONMASK) == MB_ICONEXCLAMATION.
inline constexpr UINT MB_ICONEXCLAMATION = 0x0030;
inline constexpr UINT MB_ICONWARNING = 0x0030;
inline constexpr UINT MB_ICONASTERISK = 0x0040;
inline constexpr UINT MB_ICONINFORMATION = 0x0040;
inline constexpr UINT MB_ICONMASK = 0x00F0;
inline constexpr UINT MB_DEFBUTTON1 = 0x0000;
// MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 gives 0x0124: 4 in the type field, 0x20 in the icon
// field and 0x100 in the default-button field.
inline constexpr UINT MB_DEFBUTTON2 = 0x0100;
inline constexpr UINT MB_DEFBUTTON3 = 0x0200;
inline constexpr UINT MB_DEFMASK = 0x0F00;
inline constexpr UINT MB_APPLMODAL = 0x0000;
inline constexpr UINT MB_TASKMODAL = 0x2000;

// ---- system colour indexes ----------------------------------------------------------
inline constexpr int COLOR_SCROLLBAR = 0;
// These are indexes into the system colour table, not colour values; pass them to functions that
// take an index.
inline constexpr int COLOR_BACKGROUND = 1;
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_INACTIVECAPTION = 3;
inline constexpr int COLOR_MENU = 4;
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWFRAME = 6;
inline constexpr int COLOR_MENUTEXT = 7;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_CAPTIONTEXT = 9;
// COLOR_APPWORKSPACE is the colour behind the MDI children when no KM_MDIBACKGROUND bitmap is set.
inline constexpr int COLOR_APPWORKSPACE = 12;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
inline constexpr int COLOR_BTNSHADOW = 16;
inline constexpr int COLOR_GRAYTEXT = 17;
inline constexpr int COLOR_BTNTEXT = 18;
inline constexpr int COLOR_BTNHIGHLIGHT = 20;
inline constexpr int COLOR_3DDKSHADOW = 21;
inline constexpr int COLOR_3DLIGHT = 22;
inline constexpr int COLOR_INFOTEXT = 23;
inline constexpr int COLOR_INFOBK = 24;

}  // namespace ctb::kit
