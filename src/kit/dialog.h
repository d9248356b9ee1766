// Dialogs built in memory from a list of controls, modal and modeless, with
// the default dialog handling: Enter presses the default button (or sends
// command 1 when there is none), Escape and the close box send command 2,
// Tab / Shift+Tab move between tab stops, arrows move within a group of
// radio buttons, Alt+letter (or a letter on a control that takes no
// characters) picks the control with that mnemonic.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/window.h"

namespace ctb::kit {

// Positions and sizes in dialog units (see MapDialogRect).
struct DialogItem {
    std::string className;  // "EDIT", "BUTTON", "STATIC", ... or a registered class
    std::string text;
    int id = 0;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
};

struct DialogTemplate {
    DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    DWORD exStyle = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    bool centered = false;   // centre on the owner (else the screen) when shown
    std::vector<DialogItem> items;
};

// The dialog base units: horizontal (cx) and vertical (cy), 8 and 16.
SIZE GetDialogBaseUnits();
// Dialog units to pixels: x * cx / 4 and y * cy / 8.
void MapDialogRect(RECT* rect);

// The classic dialog procedure: answer 0 to let the default dialog handling
// run, anything else ends the message with that answer.
using DlgProcFn = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;
WNDPROC dialogProc(DlgProcFn fn);

// `proc` becomes the dialog window's procedure (its previous one is the
// default dialog handling, DefDlgProc).  WM_INITDIALOG (wParam = the first
// tab stop, lParam = `init`) comes once every control exists; a non-zero
// answer focuses the first tab stop.  A template with WS_CHILD makes a
// child dialog of `owner` (a folder page).  Null when a control's class is
// unknown or creation fails.
HWND CreateDialogIndirect(const DialogTemplate& t, HWND owner, WNDPROC proc, LPARAM init = 0);
// Runs the dialog modally (other windows take no input meanwhile) and
// answers the value given to EndDialog; -1 when it could not be created.
// The dialog is destroyed before this returns.
INT_PTR DialogBoxIndirect(const DialogTemplate& t, HWND owner, WNDPROC proc, LPARAM init = 0);
// Ends a modal dialog with a result (a modeless one is hidden).
bool EndDialog(HWND dlg, INT_PTR result);
bool IsModalDialog(HWND dlg);
// Number of modal dialogs running now.
int ModalDepth();

LRESULT DefDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

HWND GetNextDlgTabItem(HWND dlg, HWND ctl, bool previous);
HWND GetNextDlgGroupItem(HWND dlg, HWND ctl, bool previous);
// The control picked by a mnemonic letter (a label passes it to the next
// control that is not a label); null when none.
HWND FindMnemonic(HWND dlg, char letter, HWND exclude = nullptr);

bool SetDlgItemText(HWND dlg, int id, std::string_view text);
std::string GetDlgItemText(HWND dlg, int id);
bool CheckDlgButton(HWND dlg, int id, UINT check);
UINT IsDlgButtonChecked(HWND dlg, int id);
bool CheckRadioButton(HWND dlg, int first, int last, int check);

// Hook consulted before a modal dialog runs (the test harness uses it): it
// may answer a result at once (the dialog is then never shown), or return
// nothing and the dialog runs.
using ModalHook = std::function<std::optional<INT_PTR>(HWND dlg)>;
void setModalHook(ModalHook hook);

}  // namespace ctb::kit
