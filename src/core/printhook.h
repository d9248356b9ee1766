// Printing lives above the window core; when it is linked in it fills these
// services (print/services.h), which the core's own prints call.
#pragma once

#include <functional>
#include <string>

namespace ctb::core {

class TWindow;

struct PrintServices {
    // A text document of lines, previewed (the error viewer's print).
    std::function<void(const std::string& text)> printText;
    // A window's picture on a page: document named doc, the printer chosen
    // by the user when ask is set, at (row, col) device units, scaled.
    std::function<bool(TWindow& w, const std::string& doc, bool ask, int row, int col, int scale)> printWindow;
};

void SetPrintServices(PrintServices services);
const PrintServices& GetPrintServices();

}  // namespace ctb::core
