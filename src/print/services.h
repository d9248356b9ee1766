// The printing services of the window core (core/printhook.h): the error
// viewer's print and the window prints.  The program installs them at start.
#pragma once

#include <memory>
#include <string>

namespace ctb::core {
class TWindow;
}

namespace ctb::print {

class TPrinter;

void InstallPrinting();

// The error viewer's print: the text in lines of 100 characters (a line
// break also ends a line), Courier New 10 points, 1.5 cm from the left,
// from 1.4 cm down every 0.4 cm; after a line below 25 cm the next page
// starts at 1 cm.  Previewed.
void PrintErrorText(const std::string& text);

// A window's picture at (row, col) of the printer, scaled.  Without a
// printer a document named doc is started (the user chooses the printer
// when ask is set), and ended afterwards.
bool WindowPrint(core::TWindow& w, std::shared_ptr<TPrinter> printer, const std::string& doc, bool ask, int row,
                 int col, int scale);

}  // namespace ctb::print
