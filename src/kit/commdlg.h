// The common dialogs (Qt's): open and save a file, choose a colour, a font,
// a printer; and the tooltip.  Under the test harness each is answered from
// its script instead of being shown.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kit/window.h"

namespace ctb::kit {

struct FileDialogOptions {
    std::string title;                 // cp1252
    std::string folder;                // starting folder (file-system bytes)
    std::string fileName;              // proposed name
    // filters as pairs: description (cp1252) and patterns ("*.dbf;*.DBF")
    std::vector<std::pair<std::string, std::string>> filters;
    std::string defaultExt;            // added to a saved name without one ("pdf")
    bool overwritePrompt = true;       // save: ask before replacing a file
};
// The chosen path, nothing when cancelled.
std::optional<std::string> GetOpenFileName(HWND owner, const FileDialogOptions& o);
std::optional<std::string> GetSaveFileName(HWND owner, const FileDialogOptions& o);

std::optional<COLORREF> ChooseColor(HWND owner, COLORREF initial);

struct FontChoice {
    std::string face;
    int pointSize = 10;
    int weight = 400;       // 400 normal, 700 bold
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    COLORREF color = 0;
};
std::optional<FontChoice> ChooseFont(HWND owner, const FontChoice& initial);

// The printers known to the system and the default one.
std::vector<std::string> PrinterNames();
std::string DefaultPrinterName();
// The printer set-up dialog: the printer chosen, nothing when cancelled.
std::optional<std::string> PrinterSetup(HWND owner, const std::string& current);

// One tooltip at a time, near a point of a window's client area.
void ShowToolTip(HWND hwnd, POINT at, const std::string& text, const std::string& title = {});
void HideToolTip();
bool ToolTipVisible();
std::string ToolTipText();

// Answers in place of the dialogs (the test harness): `kind` is "open",
// "save", "color", "font" or "printer"; the hook answers the text form of
// the choice (a path, a colour number, "face;points;weight;italic;underline",
// a printer name) or nothing for Cancel.  Return value std::nullopt from the
// outer optional lets the real dialog run.
using CommonDialogHook =
    std::function<std::optional<std::optional<std::string>>(const std::string& kind, const std::string& title)>;
void setCommonDialogHook(CommonDialogHook hook);
// The hook's answer for a dialog of that kind (for the kit's other dialogs).
std::optional<std::optional<std::string>> CommonDialogAnswer(const std::string& kind, const std::string& title);

}  // namespace ctb::kit
