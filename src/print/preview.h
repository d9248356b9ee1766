// TPreview: the print preview of recorded pages.  It owns its printer
// (recording mode) and ends it when the window closes, which erases the
// page files.  From it the user pages through the document, zooms, shows
// two pages side by side, changes the printer, prints all pages, the
// current one or a range, mails pages as one PDF, saves a PDF, and hands
// the pages to the word processor or the spreadsheet program.
//
// The view state (page, zoom, two pages, factor, scroll ranges, the page
// rectangles) lives in the object, so that it can be driven and checked
// without looking at pixels; the window paints from it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/window.h"
#include "kit/types.h"

namespace ctb::core {
class TCursor;
class TMenu;
class TMenuItem;
}  // namespace ctb::core

namespace ctb::controls {
class TBar;
class TBtnBmp;
class TComboBox;
}  // namespace ctb::controls

namespace ctb::print {

class TPrinter;

// What the preview needs of the report that made the pages (the report
// engine implements it).
class PreviewReport {
public:
    virtual ~PreviewReport() = default;
    // The report exports its own data to a spreadsheet file.
    virtual bool ExportsData() const = 0;
    virtual void SaveXLS() = 0;
};

// The pages chosen in the range dialog: 1 all, 2 the current page, 3 from
// .. to.
struct PageChoice {
    int choice = 1;
    int from = 1;
    int to = 1;
};

class TPreview : public std::enable_shared_from_this<TPreview> {
public:
    // A page view: where it shows on the window, which page, its zoom and
    // origin (tenths of the page).
    struct View {
        kit::RECT rect;
        bool visible = false;
        int page = 0;          // 0 = none
        bool zoomed = false;
        double zoomX = 1, zoomY = 2;
        double orgX = 0, orgY = 0;
    };
    struct Range {
        int min = 0, max = 0, pos = 0;
    };
    // A bar button whose look follows the state.
    struct Look {
        std::string picture, tooltip, message;
    };

    std::shared_ptr<core::TWindow> oWnd;
    std::shared_ptr<controls::TBar> oBar;
    std::shared_ptr<core::TFont> oFont;
    std::shared_ptr<core::TCursor> oHand;      // over the bar's buttons
    std::shared_ptr<core::TCursor> oCursor;    // the magnifying lens, over the pages
    std::shared_ptr<TPrinter> oDevice;
    std::shared_ptr<PreviewReport> oReport;
    View oMeta1, oMeta2;
    int nPage = 1;
    int nZFactor = 1;
    bool lTwoPages = false, lZoom = false, lExit = false;
    std::string cPageNum = "PAGINA  ";
    bool lEMAIL = true, lPDF = false, lWORD = false, lEXCEL = false, lREPXLS = false;
    Range vScroll, hScroll;
    Look zoomLook{"KT_BZPIU", "Zoom", "Ingrandisce la pagina"};
    Look twoPagesLook{"KT_BPAG2", "Due Pagine", "Anteprima stampa a due pagine"};
    std::shared_ptr<core::TMenuItem> oMenuZoom, oMenuUnZoom, oMenuTwoPages, oMenuOnePage;
    std::vector<std::shared_ptr<core::TMenuItem>> aFactor;
    std::shared_ptr<controls::TComboBox> oFactor;      // the zoom factors "1" .. "9"
    std::shared_ptr<controls::TBtnBmp> oZoom, oTwoPages;
    int nBarHeight = 40;

    // Replaces the print command when set (given the preview).
    static std::function<void(TPreview&)> bPrint;

    static std::shared_ptr<TPreview> New(std::shared_ptr<TPrinter> printer,
                                         std::shared_ptr<PreviewReport> report = nullptr);
    // Shows the window maximized; with the printer's modal flag, returns
    // once it has closed.
    void Activate();

    int PageCount() const;
    std::string PageIndicator() const;

    // ---- commands ----
    void TopPage();
    void PrevPage();
    void NextPage();
    void BottomPage();
    void Zoom(bool fromMenu = false);
    void TwoPages(bool fromMenu = false);
    void SetFactor(int factor);
    void PaintMeta();
    // direction 0 thumb at position, 1 up, 2 down; page: a page step
    void VScroll(int direction, bool page, int position = 0);
    void HScroll(int direction, bool page, int position = 0);
    // Clicks on the client area (x, y); keys; the wheel (delta > 0 up).
    void Click(int x, int y);
    bool CheckKey(int vk);
    void CheckMouseWheel(int delta, bool middle);

    void PrintPage();
    void PrintPrv(const PageChoice& pages);
    void EmailPage();
    void EmailPrv(const PageChoice& pages);
    void ExpPDF();
    void ExpWORD();
    void ExpEXCEL();
    void Setup();
    void Close();

    // The range dialog ("Stampa documento" or "Invia E-MAIL"); nothing when
    // cancelled.
    std::optional<PageChoice> RangeDialog(bool mail);
    // The page files a choice selects.
    std::vector<std::string> PagesOf(const PageChoice& pages) const;
    // The name of the mailed PDF for a document name (no folder).
    static std::string MailFileName(const std::string& document);
    // The folder the mailed PDF goes to (private to the user).
    std::string lastMailFile;

    kit::RECT ClientArea() const;

private:
    void BuildWindow();
    void Paint(kit::HDC dc);
    void Closed();
    void Refresh();
    void setScroll(Range& r, int bar, int min, int max);
    void scroll(Range& r, bool vertical, int direction, bool page, int position);
    void updateLooks();
    void loadRight();
    void paintBar(kit::HDC dc);
    int barTextX_ = 0;
};

void RPREVIEW(std::shared_ptr<TPrinter> printer, std::shared_ptr<PreviewReport> report = nullptr);
// Previews open now (tests).
std::vector<std::shared_ptr<TPreview>> OpenPreviews();

}  // namespace ctb::print
