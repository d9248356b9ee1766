// Printing services for the window core.
#include "print/services.h"

#include "core/printhook.h"
#include "core/window.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/window.h"
#include "print/printer.h"

namespace ctb::print {

void PrintErrorText(const std::string& text) {
    auto p = PRINTBEGIN("Stampa", false, true);
    // Without a printer context nothing is printed, but PRINTEND still pairs the PRINTBEGIN above.
    if (!p->hDC) {
        PRINTEND();
        return;
    }
    auto font = p->Font("Courier New", 10);
    p->SetFont(font);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // `<=` lets a text that ends in a line break yield one last empty piece; the loop at the end
    // drops trailing empty lines.
    while (start <= text.size()) {
        std::size_t nl = text.find_first_of("\r\n", start);
        std::string part = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        // The do-while keeps blank lines as empty entries and cuts long ones: 250 characters
        // become lines of 100, 100 and 50.
        do {
            lines.push_back(part.substr(0, 100));
            part = part.size() > 100 ? part.substr(100) : std::string();
        } while (!part.empty());
        if (nl == std::string::npos) break;
        // A CRLF pair counts as one break, so "a\r\nb" gives two lines, not three.
        start = nl + ((text.compare(nl, 2, "\r\n") == 0) ? 2 : 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    PAGEBEGIN();
    double row = 1.4;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        p->CmSay(row, 1.5, lines[i], font);
        // The break is tested after the line is drawn, and only when more lines follow, so no
        // empty last page is made.
        if (row > 25 && i + 1 < lines.size()) {
            PAGEEND();
            PAGEBEGIN();
            row = 1;
        } else {
            row += 0.4;
        }
    }
    PAGEEND();
    PRINTEND();
}

bool WindowPrint(core::TWindow& w, std::shared_ptr<TPrinter> printer, const std::string& doc, bool ask, int row,
                 int col, int scale) {
    // Only a printer made here gets its page and its job started and ended; a caller's printer is
    // drawn on as it stands.
    const bool own = !printer;
    if (own) printer = TPrinter::New(doc.empty() ? std::string("Stampa") : doc, ask, false);
    if (!printer->hDC) {
        if (own) printer->End();
        return false;
    }
    if (own) printer->StartPage();
    kit::ProcessPendingMessages();
    kit::DrawPixels px = kit::GrabWindow(w.hWnd);
    bool drawn = false;
    if (px.width > 0 && px.height > 0 && printer->hDCOut) {
        kit::HBITMAP bmp = kit::CreateBitmap(px.width, px.height, 1, 32, px.argb.data());
        kit::HDC mem = kit::CreateCompatibleDC(printer->hDC);
        kit::HBITMAP old = kit::SelectObject(mem, bmp);
        // A scale of 0 or less counts as 1; a 200x100 picture at scale 2 covers 400x200 device
        // units from (col, row).
        scale = std::max(1, scale);
        drawn = kit::StretchBlt(printer->hDCOut, col, row, px.width * scale, px.height * scale, mem, 0, 0, px.width,
                                px.height, kit::SRCCOPY) != 0;
        kit::SelectObject(mem, old);
        kit::DeleteDC(mem);
        kit::DeleteObject(bmp);
    }
    if (own) {
        printer->EndPage();
        printer->End();
    }
    return drawn;
}

void InstallPrinting() {
    core::PrintServices s;
    s.printText = PrintErrorText;
    // A null printer makes WindowPrint start and end its own document.
    s.printWindow = [](core::TWindow& w, const std::string& doc, bool ask, int row, int col, int scale) {
        return WindowPrint(w, nullptr, doc, ask, row, col, scale);
    };
    core::SetPrintServices(std::move(s));
}

}  // namespace ctb::print
