// The program frame: start-up (runProgram), the maximised MDI frame with its
// painted background and status bar, the start block, the close question
// "Fine Lavoro ?", the about box and the system-information box.
//
// Routines of later parts of the program (table creation, company
// restoring and checks, start password, due appointments) are called by
// name through the routine table, when they are registered.
// Routine codes: MAIN_BAR -> buildButtonBar, PRG_DATA -> refreshDateCaption, PRG_PAINT -> paintBackground, PRG_END -> confirmEndWork, PRG_START -> startWork, PRG_INFO -> aboutDialog, INFO_SYS -> showSystemInfo, MAIN -> runProgram, MAINMENU -> buildMainMenu.
#pragma once

#include <memory>
#include <string>

#include "controls/bar.h"
#include "core/controls.h"
#include "core/menu.h"

namespace ctb::app {

// The objects of the main window (the frame also handed to the windows as
// core::mainFrame(); the messages in the globals OMAINMSG, OMSGAZI, OMSGDBF).
struct MainFrame {
    std::shared_ptr<core::TMdiFrame> oMainWin;
    std::shared_ptr<controls::TBar> oMainBar;
    std::shared_ptr<core::TMsgBar> oMainMsg;
    std::shared_ptr<core::TMsgItem> oMsgAzi;
    std::shared_ptr<core::TMsgItem> oMsgDbf;
    std::shared_ptr<core::TFont> oMainFnt;
    kit::HBITMAP oMainBmp = nullptr;
    std::string dateCaption;   // the caption refreshDateCaption puts on the button bar
    std::string folderNotice;  // why the data folder is read-only (shown by the start block)
};
MainFrame& mainFrame();

// Runs the whole program until the frame closes; true.
bool runProgram();
// Start block of the frame (runs once, when it is first shown).
bool startWork();
// Paint handler of the frame's client area.
bool paintBackground(kit::HDC hdc);
// Close question; true = close.
bool confirmEndWork();
// The date caption: weekday, day, month name and year.
bool refreshDateCaption();
// Where the date caption goes on a bar `barWidth` pixels wide whose buttons
// end at `buttonsEnd`, and the font height that shows it whole (0: no
// room); measured on `hdc`.
struct DateCaptionPlace {
    kit::RECT box{};
    int height = 0;
};
DateCaptionPlace dateCaptionPlace(kit::HDC hdc, const std::string& text, int barWidth, int buttonsEnd);
// The right edge of the bar's last button, in the bar's client coordinates.
int barButtonsEnd(controls::TBar& bar);
std::string dateCaption(Date d);
bool aboutDialog();
bool showSystemInfo();
std::string infoSysText();

// The main menu (rebuilt when the configuration is saved).
std::shared_ptr<core::TMenu> buildMainMenu();

// The button bar at the top of the frame (OMAINBAR): seven buttons, the
// date caption at its right end; a button is enabled while its routine
// exists and, for the company functions, while a company is open.
std::shared_ptr<controls::TBar> buildButtonBar();
// After a company change: the menu is rebuilt and the bar's buttons
// re-evaluated (setCompanyCaption does it).
void refreshFrame();

// Status-bar items: the company caption and the data folder.
void setCompanyCaption(const std::string& text);
void setFolderCaption(const std::string& text);
// AZI_INFO(nCode, cName) when registered, else the same text made here.
std::string companyCaption();

}  // namespace ctb::app
