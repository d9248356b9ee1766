// The error dialog of the error handler, built on TDialog, and DEGRADE, the
// vertical gradient band it paints.
#pragma once

#include "core/errorsys.h"
#include "kit/types.h"

namespace ctb::core {

// Paints a vertical gradient over {top, left, bottom, right} in one-pixel bands.
void DEGRADE(kit::HDC hdc, const kit::RECT& rect, kit::COLORREF from, kit::COLORREF to = kDegradeDefaultTo);

// The modal error dialog ("SI E' VERIFICATO UN ERRORE ..." with the buttons
// "Mostra ERRORE.LOG", "RIPROVA", "DEFAULT", "TERMINA").
ErrorChoice showErrorDialog(const ErrorDialogRequest& req);

// Installs showErrorDialog as the error handler's dialog and xdg-open as the
// way the log is opened.
void installErrorDialog();

// Starts a program with an argument vector (no shell); false when it cannot start.
bool spawnDetached(const std::vector<std::string>& argv);
// Opens a file with the desktop's program for it (xdg-open); false when
// there is none (xdg-open missing, or ending with an error within
// `waitSeconds`).
bool openWithOutsideViewer(const std::string& path, double waitSeconds = 2.0);
// A modal box of the program showing a long text (read-only, scrollable).
void showTextBox(const std::string& caption, const std::string& text);

}  // namespace ctb::core
