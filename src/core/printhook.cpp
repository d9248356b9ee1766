// The printing services the window core calls.
#include "core/printhook.h"

#include "core/window.h"
#include "kit/msgbox.h"
#include "kit/window.h"

namespace ctb::core {

namespace {
// There is one PrintServices per process; it stays empty until SetPrintServices fills it.
PrintServices& services() {
    static PrintServices s;
    return s;
}
// This shows a stop message and returns false, so callers see the print as not done.
bool noPrinting() {
    // Printing is not linked in: say so instead of failing silently.
    kit::MSGSTOP("Nessuna stampante disponibile", "Stampa");
    return false;
}
}  // namespace

void SetPrintServices(PrintServices s) {
    services() = std::move(s);
}

const PrintServices& GetPrintServices() {
    return services();
}

bool TWindow::Print(int row, int col, int scale) {
    // A window's own bPrint handler comes first and always counts as success.
    if (bPrint) {
        bPrint(*this);
        return true;
    }
    const auto& s = services();
    if (!s.printWindow) return noPrinting();
    return s.printWindow(*this, GetText(), false, row, col, scale);
}

bool TWindow::HardCopy(int scale, bool ask) {
    const auto& s = services();
    if (!s.printWindow) return noPrinting();
    // The window is repainted and pending messages processed, so the page shows the window as it
    // looks now.
    if (hWnd) {
        kit::InvalidateRect(hWnd, nullptr, true);
        kit::UpdateWindow(hWnd);
    }
    kit::ProcessPendingMessages();
    return s.printWindow(*this, GetText(), ask, 0, 0, scale);
}

}  // namespace ctb::core
