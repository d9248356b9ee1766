// Message boxes, the wait box and the code-page helpers of the kit.
// Texts and captions are byte strings in the Windows code page (cp1252).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/window.h"

namespace ctb::kit {

// A modal box with the text, the caption, the buttons and icon of `type`
// (MB_*); answers the button chosen (IDOK, IDYES ...).  With only an OK
// button Escape answers IDOK; without a Cancel button Escape does nothing
// otherwise.  A null owner means the active window.
int MessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type);

// The program's boxes, with their default titles.
void MsgInfo(std::string_view text, std::string_view caption = "Information");
void MsgAlert(std::string_view text, std::string_view caption = "Alert");
void MsgStop(std::string_view text, std::string_view caption = "Stop");
bool MsgYesNo(std::string_view text, std::string_view caption = "Select an option");   // Yes preselected
bool MsgNoYes(std::string_view text, std::string_view caption = "Select an option");   // No preselected
bool MsgRetryCancel(std::string_view text, std::string_view caption = "Select an option");

// A modeless box showing a text until WaitOff (one at a time).
void WaitOn(std::string_view text, std::string_view caption = {});
void WaitOff();

// Puts the boxes above into ctb::prompts() (an empty caption there takes
// the box's default title).
void installPrompts();

// Code page 850 <-> the Windows code page.
std::string OemToAnsi(std::string_view oem);
std::string AnsiToOem(std::string_view ansi);

// The names the window classes use.
inline void MSGINFO(std::string_view text, std::string_view caption = "Information") { MsgInfo(text, caption); }
inline void MSGALERT(std::string_view text, std::string_view caption = "Alert") { MsgAlert(text, caption); }
inline void MSGSTOP(std::string_view text, std::string_view caption = "Stop") { MsgStop(text, caption); }
inline bool MSGYESNO(std::string_view text, std::string_view caption = "Select an option") { return MsgYesNo(text, caption); }
inline bool MSGNOYES(std::string_view text, std::string_view caption = "Select an option") { return MsgNoYes(text, caption); }
inline bool MSGRETRYCANCEL(std::string_view text, std::string_view caption = "Select an option") {
    return MsgRetryCancel(text, caption);
}
inline std::string OEMTOANSI(std::string_view oem) { return OemToAnsi(oem); }
inline std::string ANSITOOEM(std::string_view ansi) { return AnsiToOem(ansi); }

// Consulted before a box is shown: an answer ends it at once (the test
// harness scripts boxes with it).
using BoxHook = std::function<std::optional<int>(HWND owner, const std::string& text, const std::string& caption, UINT type)>;
void setMessageBoxHook(BoxHook hook);

}  // namespace ctb::kit
