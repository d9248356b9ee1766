// The preview window: view state, layout, commands, printing, mail and the
// exports.
#include "print/preview.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/bar.h"
#include "controls/combo.h"
#include "controls/get.h"
#include "controls/image.h"
#include "core/buttonrow.h"
#include "core/controls.h"
#include "core/dialog.h"
#include "core/kitctrls.h"
#include "core/menu.h"
#include "core/menubuild.h"
#include "core/resources.h"
#include "kit/bitmap.h"
#include "kit/commdlg.h"
#include "kit/emf.h"
#include "kit/gdi.h"
#include "kit/msgbox.h"
#include "kit/shell.h"
#include "kit/window.h"
#include "print/office.h"
#include "print/pdf.h"
#include "print/printer.h"
#include "rt/text.h"

namespace ctb::print {

using namespace kit;

// Shared by every preview: when it is set, both the print menu item and the print button hand the
// preview to it instead of running PrintPage.
std::function<void(TPreview&)> TPreview::bPrint;

namespace {

constexpr int ID_FACTOR = 300;
// The colour of the window around the pages; Paint floods the whole client area with it before
// drawing the white page rectangles.
constexpr COLORREF kGrey = RGB(192, 192, 192);

// Function-local static list of the previews that are open. RPREVIEW adds each new preview and
// Closed removes it. The windows hold only weak pointers, so while a window is open this list is
// what keeps its preview alive.
std::vector<std::shared_ptr<TPreview>>& open() {
    static std::vector<std::shared_ptr<TPreview>> v;
    return v;
}

// The window of a preview: its painting, input and closing reach the
// preview object.
class PreviewWnd : public core::TWindow {
public:
    // Weak, so the window never keeps its preview alive; once the preview is gone, every handler
    // below does nothing.
    std::weak_ptr<TPreview> preview;
    std::function<void()> onDestroy;
    std::function<void(HDC)> onPaint;

    std::string className() const override { return "TPREVIEWWND"; }
    Value Destroy() override {
        // Holds the window alive while the base Destroy and the callback run. std::exchange
        // empties onDestroy before calling it, so Closed is reached at most once even if Destroy
        // is entered again.
        auto keep = shared_from_this();
        Value r = core::TWindow::Destroy();
        if (auto f = std::exchange(onDestroy, nullptr)) f();
        return r;
    }
    Value Paint() override {
        // Painting happens only while a device context is at hand; onPaint draws the grey ground,
        // the pages and their pictures.
        if (!hDC) return Value(0);
        if (onPaint) onPaint(hDC);
        return Value(0);
    }
    // Answers the erase as done: Paint fills the whole client area itself.
    Value EraseBkGnd(HDC) override { return Value(1); }
    Value ReSize(int type, int width, int height) override {
        core::TWindow::ReSize(type, width, height);   // the bar takes the window's width
        if (auto p = preview.lock()) p->PaintMeta();
        return Value(0);
    }
    Value LButtonDown(int row, int col, unsigned) override {
        // The message gives row then column; Click takes x (the column) first, then y (the row).
        if (auto p = preview.lock()) p->Click(col, row);
        return Value(0);
    }
    Value KeyDown(int key, unsigned flags) override {
        if (auto p = preview.lock())
            if (p->CheckKey(key)) return Value(0);
        return core::TWindow::KeyDown(key, flags);
    }
    Value MouseWheel(int keys, int delta, int, int) override {
        // With the middle button held, the wheel moves by whole pages (or to the first and last
        // page when not zoomed); see CheckMouseWheel.
        if (auto p = preview.lock()) p->CheckMouseWheel(delta, (keys & MK_MBUTTON) != 0);
        return Value(0);
    }
    Value VScroll(WPARAM w, LPARAM) override { return scroll(true, w); }
    Value HScroll(WPARAM w, LPARAM) override { return scroll(false, w); }

private:
    // Maps scroll-bar codes onto the preview's directions: 1 is up or left, 2 is down or right, 0
    // jumps to the thumb position in HIWORD. Any other code, dragging included, is ignored, so a
    // dragged thumb takes effect only when it is released.
    Value scroll(bool vertical, WPARAM w) {
        auto p = preview.lock();
        if (!p) return Value(0);
        int code = LOWORD(w), pos = HIWORD(w);
        auto go = [&](int dir, bool page, int at) {
            if (vertical) p->VScroll(dir, page, at);
            else p->HScroll(dir, page, at);
        };
        switch (code) {
        case SB_LINEUP: go(1, false, 0); break;
        case SB_LINEDOWN: go(2, false, 0); break;
        case SB_PAGEUP: go(1, true, 0); break;
        case SB_PAGEDOWN: go(2, true, 0); break;
        case SB_THUMBPOSITION: go(0, false, pos); break;
        default: break;
        }
        return Value(0);
    }
};

// Half-open test: a point on the right or bottom edge is outside, matching how RECT bounds are
// used for the page views.
bool inRect(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// ---- creation ---------------------------------------------------------------------------------

std::shared_ptr<TPreview> TPreview::New(std::shared_ptr<TPrinter> printer, std::shared_ptr<PreviewReport> report) {
    // Built through a shared_ptr before BuildWindow runs, because BuildWindow takes weak_from_this
    // for every callback and that needs an existing owner.
    std::shared_ptr<TPreview> p(new TPreview());
    p->oDevice = std::move(printer);
    p->oReport = std::move(report);
    // PDF export (menu item and button) is offered only when LOADFREEIMAGE answers above 32 for
    // the library.
    p->lPDF = controls::LOADFREEIMAGE("freeimage.dll", false) > 32;
    // The office hand-offs are offered always; a missing office suite is
    // reported when they are asked for.
    p->lWORD = true;
    p->lEXCEL = true;
    // When the report can export its own data, ExpEXCEL hands over to SaveXLS instead of
    // converting the pages.
    p->lREPXLS = p->oReport && p->oReport->ExportsData();
    p->oFont = core::TFont::New("System", 0, -12);
    p->BuildWindow();
    return p;
}

int TPreview::PageCount() const {
    // The page count is the number of page files the printer holds; without a printer it is 0,
    // which disables printing, mail and the office exports.
    return oDevice ? int(oDevice->aMeta.size()) : 0;
}

std::string TPreview::PageIndicator() const {
    // With nPage 3 and 10 page files the text ends in "3 / 10"; with a single page only the number
    // follows cPageNum.
    std::string s = cPageNum + std::to_string(nPage);
    if (PageCount() > 1) s += " / " + std::to_string(PageCount());
    return s;
}

// The area left for the pages: below the bar with a 4 px gap and 10 px short of the bottom.
// Without a window the rectangle starts empty, so its height comes out negative; PaintMeta returns
// before using it in that case.
RECT TPreview::ClientArea() const {
    RECT r{};
    if (oWnd && oWnd->hWnd) GetClientRect(oWnd->hWnd, &r);
    r.top += nBarHeight + 4;
    r.bottom -= 10;
    return r;
}

void TPreview::BuildWindow() {
    auto w = std::make_shared<PreviewWnd>();
    core::TWindow::NewArgs a;
    a.cTitle = oDevice ? oDevice->cDocument : std::string("Anteprima");
    a.lPixel = true;
    a.nTop = 0;
    a.nLeft = 0;
    a.nBottom = 600;
    a.nRight = 800;
    a.lVScroll = a.lHScroll = true;
    a.nClrFore = Value(int64_t(0));
    a.nClrBack = Value(int64_t(kGrey));
    a.oMenu = nullptr;
    // the main window's icon, else the preview's own
    if (HWND main = GetMainWindow(); main && core::OWNDFROMHWND(main)) a.oIcon = core::OWNDFROMHWND(main)->oIcon;
    if (!a.oIcon) a.oIcon = core::TIcon::New("KT_PREVIEW");
    // The window is set up from the arguments here but created only later at w->Create(), once the
    // menu exists.
    w->init(a);
    w->preview = weak_from_this();
    std::weak_ptr<TPreview> self = weak_from_this();
    w->onPaint = [self](HDC dc) {
        if (auto p = self.lock()) p->Paint(dc);
    };
    w->onDestroy = [self] {
        if (auto p = self.lock()) p->Closed();
    };
    oWnd = w;

    // the menu
    using core::MENUADDITEM;
    using core::TMenuItem;
    // Wraps a member function as a menu action that holds only a weak pointer, so the menu never
    // keeps the preview alive.
    auto act = [self](void (TPreview::*m)()) {
        return [self, m](TMenuItem&) {
            if (auto p = self.lock()) ((*p).*m)();
            return Value();
        };
    };
    auto print = [self](TMenuItem&) {
        if (auto p = self.lock()) {
            if (bPrint) bPrint(*p);
            else p->PrintPage();
        }
        return Value();
    };
    // Both "Zoom" and "Normale" run the same toggle; updateLooks enables just the one that matches
    // the current state.
    auto zoom = [self](TMenuItem&) {
        if (auto p = self.lock()) p->Zoom(true);
        return Value();
    };
    auto two = [self](TMenuItem&) {
        if (auto p = self.lock()) p->TwoPages(true);
        return Value();
    };
    core::MENUBEGIN();
    MENUADDITEM("Stampa");
    core::MENUBEGIN();
    MENUADDITEM("&Stampa documento", "Stampa il documento", false, true, print, "KT_BSTAMPA");
    MENUADDITEM();
    MENUADDITEM("Imposta Stampante", "Stampa il documento", false, true, act(&TPreview::Setup), "KT_BSETSTA");
    MENUADDITEM();
    MENUADDITEM("Invia E-MAIL", "Stampa il documento", false, true, act(&TPreview::EmailPage), "KT_BEMAIL");
    MENUADDITEM();
    MENUADDITEM("&Uscita", "Uscita da anteprima stampa", false, true, act(&TPreview::Close), "KT_BCHIUDI");
    core::MENUEND();
    MENUADDITEM("Documento");
    core::MENUBEGIN();
    MENUADDITEM("Prima pagina", "Vai alla prima pagina", false, true, act(&TPreview::TopPage), "KT_BTOP");
    MENUADDITEM();
    MENUADDITEM("Indietro", "Vai alla pagina precedente", false, true, act(&TPreview::PrevPage), "KT_BPREV");
    MENUADDITEM("Avanti", "Vai alla pagina successiva", false, true, act(&TPreview::NextPage), "KT_BNEXT");
    MENUADDITEM();
    MENUADDITEM("Ultima pagina", "Vai all'ultima pagina", false, true, act(&TPreview::BottomPage), "KT_BBOTTOM");
    core::MENUEND();
    MENUADDITEM("Zoom");
    core::MENUBEGIN();
    // Kept so updateLooks can enable and disable the pair; "Normale" starts disabled because the
    // preview opens unzoomed.
    oMenuZoom = MENUADDITEM("Zoom", "Ingrandisce la pagina", false, true, zoom, "KT_BZPIU");
    oMenuUnZoom = MENUADDITEM("Normale", "Riduce la pagina", false, false, zoom, "KT_BZMEN");
    MENUADDITEM("&Zoom Factor", "Zoom Factor", false, true, {}, "KT_BZOOM");
    core::MENUBEGIN();
    // Nine factor items, only the first checked; aFactor[i] stands for factor i + 1, which
    // SetFactor and Zoom rely on when they move the check.
    for (int f = 1; f <= 9; ++f)
        aFactor.push_back(MENUADDITEM("&" + std::to_string(f), "Zoom " + std::to_string(f), f == 1, true,
                                      [self, f](TMenuItem&) {
                                          if (auto p = self.lock()) {
                                              // the list shows the factor and runs its change
                                              if (p->oFactor) p->oFactor->Set(Value(f));
                                              else p->nZFactor = f;
                                              p->SetFactor(p->nZFactor);
                                          }
                                          return Value();
                                      }));
    core::MENUEND();
    MENUADDITEM();
    oMenuTwoPages = MENUADDITEM("Due Pagine", "Anteprima stampa a due pagine", false, true, two, "KT_BPAG2");
    oMenuOnePage = MENUADDITEM("Singola Pagina", "Anteprima stampa ad una pagina", false, false, two, "KT_BPAG1");
    core::MENUEND();
    MENUADDITEM("Export");
    core::MENUBEGIN();
    // Separators go only between export items that are actually shown, so a missing PDF library
    // leaves no stray separator.
    bool any = false;
    auto exportItem = [&](bool on, const char* prompt, const char* pic, void (TPreview::*m)()) {
        if (!on) return;
        if (any) MENUADDITEM();
        MENUADDITEM(prompt, prompt, false, true, act(m), pic);
        any = true;
    };
    exportItem(lPDF, "Export PDF", "KT_BPDF", &TPreview::ExpPDF);
    exportItem(lWORD, "Export WORD", "KT_BWORD", &TPreview::ExpWORD);
    exportItem(lEXCEL, "Export EXCEL", "KT_BEXCEL", &TPreview::ExpEXCEL);
    core::MENUEND();
    auto menu = core::MENUEND();

    w->Create();
    w->SetMenu(menu);
    w->SetFont(oFont);
    // An empty 0..0 range keeps both scroll bars out of the way until Zoom gives them a real
    // range.
    SetScrollRange(w->hWnd, SB_VERT, 0, 0);
    SetScrollRange(w->hWnd, SB_HORZ, 0, 0);
    // Over the pages the mouse is a lens (a click zooms); its hot spot is
    // the middle of the glass.
    oCursor = std::make_shared<core::TCursor>();
    oCursor->hCursor = LoadCursor("KT_LENTE", 9, 9);
    if (oCursor->hCursor) SetWindowCursor(w->hWnd, oCursor->hCursor);

    // the bar: 32 x 32 picture buttons in groups, then "ZOOM", the factor
    // list and the page indicator painted on it
    oHand = std::make_shared<core::TCursor>();
    oHand->hCursor = LoadCursor(StdCursor::Hand);
    // Buttons are 32 x 32; the hand cursor over the bar tells it apart from the lens over the
    // pages.
    oBar = controls::TBar::New({.oWnd = w.get(), .nBtnWidth = 32, .nBtnHeight = 32, .oCursor = oHand});
    oBar->lNoMenu = true;
    auto call = [self](void (TPreview::*m)()) {
        return [self, m](controls::TBtnBmp&) {
            if (auto p = self.lock()) ((*p).*m)();
            return Value();
        };
    };
    // One bar button: group starts a new group, shown false leaves the button out, and keep, when
    // set, points to the member that must hold the button so updateLooks can later change its
    // picture and tooltip.
    struct Btn {
        const char* picture;
        const char* tip;
        const char* msg;
        bool group;
        bool shown;
        std::function<Value(controls::TBtnBmp&)> run;
        std::shared_ptr<controls::TBtnBmp>* keep;
    };
    const Btn buttons[] = {
        {"KT_BTOP", "Prima pagina", "Vai alla prima pagina", false, true, call(&TPreview::TopPage), nullptr},
        {"KT_BPREV", "Indietro", "Vai alla pagina precedente", false, true, call(&TPreview::PrevPage), nullptr},
        {"KT_BNEXT", "Avanti", "Vai alla pagina successiva", false, true, call(&TPreview::NextPage), nullptr},
        {"KT_BBOTTOM", "Ultima pagina", "Vai all'ultima pagina", false, true, call(&TPreview::BottomPage), nullptr},
        {"KT_BZPIU", "Zoom", "Ingrandisce la pagina", true, true,
         [self](controls::TBtnBmp&) {
             if (auto p = self.lock()) p->Zoom();
             return Value();
         },
         &oZoom},
        {"KT_BPAG2", "Due Pagine", "Anteprima stampa a due pagine", true, true,
         [self](controls::TBtnBmp&) {
             if (auto p = self.lock()) p->TwoPages();
             return Value();
         },
         &oTwoPages},
        {"KT_BSETSTA", "Imposta Stampante", "Imposta Stampante", true, true, call(&TPreview::Setup), nullptr},
        {"KT_BSTAMPA", "Stampa documento", "Stampa il documento", true, true,
         [self](controls::TBtnBmp&) {
             if (auto p = self.lock()) {
                 if (bPrint) bPrint(*p);
                 else p->PrintPage();
             }
             return Value();
         },
         nullptr},
        {"KT_BEMAIL", "Invia E-MAIL", "Invia E-mail", true, true, call(&TPreview::EmailPage), nullptr},
        {"KT_BPDF", "Export PDF", "Export PDF", true, lPDF, call(&TPreview::ExpPDF), nullptr},
        {"KT_BWORD", "Export WORD", "Export Word", true, lWORD, call(&TPreview::ExpWORD), nullptr},
        {"KT_BEXCEL", "Export EXCEL", "Export Excel", true, lEXCEL, call(&TPreview::ExpEXCEL), nullptr},
        {"KT_BCHIUDI", "Uscita", "Uscita da anteprima stampa", true, true, call(&TPreview::Close), nullptr},
    };
    // Right edge of the last button actually shown; the bar's text and combo box are placed after
    // it.
    int lastRight = 0;
    for (const Btn& b : buttons) {
        if (!b.shown) continue;
        auto btn = controls::TBtnBmp::NewBar({.cResName1 = b.picture, .cMsg = b.msg, .bAction = b.run,
                                              .lGroup = b.group, .oBar = oBar.get(), .cToolTip = b.tip});
        // quick clicks (paging through) arrive as double clicks: each one counts
        btn->bLDblClick = [](int row, int col, unsigned flags, core::TWindow& w) {
            return static_cast<controls::TBtnBmp&>(w).LButtonDown(row, col, flags);
        };
        // Only the zoom and two-page buttons are kept; they change picture with the view state.
        if (b.keep) *b.keep = btn;
        lastRight = btn->nRight;
    }
    RECT barRect{};
    if (oBar->hWnd) GetClientRect(oBar->hWnd, &barRect);
    // The bar's real height when it has a window, else its button height; ClientArea and paintBar
    // both depend on it.
    nBarHeight = oBar->hWnd ? int(barRect.bottom - barRect.top) : 32;
    // "ZOOM" is painted here, the factor list sits 40 px to its right and the page indicator 100
    // px to its right.
    barTextX_ = lastRight + 30;
    oFactor = controls::TComboBox::New({.nRow = 5, .nCol = double(barTextX_ + 40),
                                        .bSetGet = [self](const Value* v) -> Value {
                                            auto p = self.lock();
                                            if (!p) return Value(1);
                                            // Only numbers change the factor; any other value
                                            // leaves nZFactor as it was and the answer is the
                                            // current factor.
                                            if (v && v->isNumber()) p->nZFactor = int(v->asDecimal().toInt64());
                                            return Value(int64_t(p->nZFactor));
                                        },
                                        .aItems = {"1", "2", "3", "4", "5", "6", "7", "8", "9"},
                                        .nWidth = 35, .nHeight = 200, .oWnd = oBar.get(),
                                        .bChange = [self](controls::TComboBox&, const Value&) {
                                            // SetFactor clamps the factor to 1..9 and zooms in
                                            // when the preview is not yet zoomed.
                                            if (auto p = self.lock()) p->SetFactor(p->nZFactor);
                                            return Value();
                                        },
                                        .lPixel = true, .oFont = oFont});
    oBar->bPainted = [self](HDC dc, core::TWindow&) {
        if (auto p = self.lock()) p->paintBar(dc);
        return Value();
    };

    // The first view starts on page 1; PaintMeta later lays it out and keeps it in step with
    // nPage.
    oMeta1.page = 1;
    oMeta1.visible = true;
}

void TPreview::Activate() {
    if (!oWnd || !oWnd->hWnd) return;
    // Shown maximised before the layout, so PaintMeta measures the final client area.
    ShowWindow(oWnd->hWnd, SW_SHOWMAXIMIZED);
    PaintMeta();
    // When the printer asks for a modal preview, the caller waits here until Closed sets lExit.
    if (oDevice && oDevice->lPrvModal) {
        auto self = shared_from_this();
        RunModalLoop([self] { return self->lExit; });
    }
}

void TPreview::Closed() {
    // lExit makes this run once, whether reached through the window's destruction or through Close
    // without a window.
    if (lExit) return;
    lExit = true;
    if (oFont) {
        oFont->End();
        oFont.reset();
    }
    if (oDevice) oDevice->End();  // erases the page files
    if (oHand) oHand->End();
    if (oCursor) oCursor->End();
    auto& v = open();
    // Removing the preview from the open list can drop its last long-lived owner, so nothing
    // follows the erase.
    v.erase(std::remove_if(v.begin(), v.end(), [this](const auto& p) { return p.get() == this; }), v.end());
}

void TPreview::Close() {
    // Destroying the window reaches Closed through the window's onDestroy; without a window Closed
    // is called directly.
    if (oWnd && oWnd->hWnd) DestroyWindow(oWnd->hWnd);
    else Closed();
}

void TPreview::Refresh() {
    if (oWnd && oWnd->hWnd) InvalidateRect(oWnd->hWnd, nullptr, true);
    if (oBar && oBar->hWnd) InvalidateRect(oBar->hWnd, nullptr, true);   // the page indicator
}

// ---- layout and painting -------------------------------------------------------------------------

void TPreview::PaintMeta() {
    // Fits the page to the client area at the device's aspect. Example: client 1000 x 700 px, A
    // 0.707: one page is 495 x 700 px, left at 252. In two-page mode W is 400, so the page shrinks
    // to 400 x 566, top 67; with gap 50 the views span 50..450 and 550..950. When zoomed, PW is W
    // and PH stays the client height; Paint then enlarges the picture inside that rectangle.
    if (!oWnd || !oWnd->hWnd || IsIconic(oWnd->hWnd) || !oDevice) return;
    RECT c = ClientArea();
    double cw = c.right - c.left, ch = c.bottom - c.top;
    double W = cw * (lTwoPages ? 0.4 : 0.95), G = cw * 0.05;
    // Width over height of the printer's page; 0.707 stands in when the device reports no vertical
    // size.
    double A = oDevice->nVertSize() ? double(oDevice->nHorzSize()) / oDevice->nVertSize() : 0.707;
    double PW = lZoom ? W : ch * A, PH = ch;
    if (PW > W) {
        PW = W;
        PH = PW / A;
    }
    int pw = int(std::lround(PW)), ph = int(std::lround(PH));
    int top = c.top + int(std::lround((ch - PH) / 2));
    if (lTwoPages) {
        int mid = c.left + int(std::lround(cw / 2)), g = int(std::lround(G));
        oMeta1.rect = RECT{mid - g - pw, top, mid - g, top + ph};
        oMeta2.rect = RECT{mid + g, top, mid + g + pw, top + ph};
        oMeta2.visible = true;
        // The right view shows the next page, or page 0 (a blank white sheet) when the left one is
        // the last.
        oMeta2.page = nPage < PageCount() ? nPage + 1 : 0;
    } else {
        int left = c.left + int(std::lround((cw - PW) / 2));
        oMeta1.rect = RECT{left, top, left + pw, top + ph};
        oMeta2.visible = false;
    }
    oMeta1.visible = true;
    oMeta1.page = nPage;
    // Focus goes back to the window so the paging and scrolling keys reach CheckKey.
    SetFocus(oWnd->hWnd);
    Refresh();
}

void TPreview::paintBar(HDC dc) {
    HFONT old = oFont && oFont->hFont ? SelectObject(dc, oFont->hFont) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, 0);
    // Text is placed 8 px above the bar's middle line, roughly centring a 16 px line.
    TextOut(dc, barTextX_, nBarHeight / 2 - 8, "ZOOM");
    TextOut(dc, barTextX_ + 100, nBarHeight / 2 - 8, PageIndicator());
    if (old) SelectObject(dc, old);
}

// Each paint reads the page files anew: grey over everything, a white sheet for each visible view,
// then the page picture clipped to its sheet. A view whose page is outside 1..count, such as a
// right view with page 0, stays a blank sheet.
void TPreview::Paint(HDC dc) {
    RECT all{};
    GetClientRect(oWnd->hWnd, &all);
    HBRUSH grey = CreateSolidBrush(kGrey);
    kit::FillRect(dc, &all, grey);
    DeleteObject(grey);

    for (View* v : {&oMeta1, &oMeta2}) {
        if (!v->visible) continue;
        HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
        kit::FillRect(dc, &v->rect, white);
        DeleteObject(white);
        if (v->page < 1 || v->page > PageCount()) continue;
        HENHMETAFILE mf = GetEnhMetaFile(oDevice->aMeta[std::size_t(v->page - 1)]);
        if (!mf) continue;
        RECT target = v->rect;
        int saved = SaveDC(dc);
        IntersectClipRect(dc, v->rect.left, v->rect.top, v->rect.right, v->rect.bottom);
        // The zoomed picture is zoomX sheet widths wide and, since zoomY is 2 x zoomX, 1/A times
        // that high, so it keeps the page's shape. orgX and orgY are in tenths of the picture.
        // Example: sheet 950 px, factor 2, A 0.707: picture 1900 x 2687 px; orgY 5 shifts it up
        // 1344 px, showing from half-way down.
        if (v->zoomed) {
            double w = (v->rect.right - v->rect.left) * v->zoomX;
            double A = oDevice->nVertSize() ? double(oDevice->nHorzSize()) / oDevice->nVertSize() : 0.707;
            double h = (v->rect.right - v->rect.left) * v->zoomY / (2 * A);
            int ox = int(std::lround(v->orgX / 10 * w)), oy = int(std::lround(v->orgY / 10 * h));
            target = RECT{v->rect.left - ox, v->rect.top - oy, v->rect.left - ox + int(w), v->rect.top - oy + int(h)};
        }
        PlayEnhMetaFile(dc, mf, &target);
        // RestoreDC drops the clip set above, so the next view is not cut to this one's sheet.
        RestoreDC(dc, saved);
        DeleteEnhMetaFile(mf);
    }
}

// ---- navigation -----------------------------------------------------------------------------------

void TPreview::loadRight() {
    oMeta2.page = nPage < PageCount() ? nPage + 1 : 0;
}

void TPreview::TopPage() {
    // No-op on the first page, so repeated presses do not repaint.
    if (nPage == 1) return;
    nPage = 1;
    oMeta1.page = nPage;
    if (lTwoPages) loadRight();
    Refresh();
}

void TPreview::PrevPage() {
    if (nPage == 1) return;
    --nPage;
    oMeta1.page = nPage;
    if (lTwoPages) loadRight();
    Refresh();
}

void TPreview::NextPage() {
    if (nPage >= PageCount()) return;
    // In two-page mode the left page stops one before the last: with 5 pages it goes no further
    // than 4, keeping page 5 on the right.
    if (lTwoPages && nPage + 1 >= PageCount()) return;
    ++nPage;
    oMeta1.page = nPage;
    if (lTwoPages) loadRight();
    Refresh();
}

void TPreview::BottomPage() {
    if (nPage >= PageCount()) return;
    nPage = PageCount();
    oMeta1.page = nPage;
    // The last page goes to the first view and the second view shows a blank sheet, in two-page
    // mode as well.
    oMeta2.page = 0;
    Refresh();
}

// ---- views ------------------------------------------------------------------------------------------

void TPreview::updateLooks() {
    // Each toggle shows the action it will perform next: zoomed, the zoom button offers "Normale";
    // in two-page mode, the pages button offers "Singola Pagina".
    zoomLook = lZoom ? Look{"KT_BZMEN", "Normale", "Riduce la pagina"}
                     : Look{"KT_BZPIU", "Zoom", "Ingrandisce la pagina"};
    twoPagesLook = lTwoPages ? Look{"KT_BPAG1", "Singola Pagina", "Anteprima stampa ad una pagina"}
                             : Look{"KT_BPAG2", "Due Pagine", "Anteprima stampa a due pagine"};
    auto enable = [](const std::shared_ptr<core::TMenuItem>& i, bool on) {
        if (!i) return;
        if (on) i->Enable();
        else i->Disable();
    };
    auto show = [](const std::shared_ptr<controls::TBtnBmp>& b, const Look& look) {
        if (!b) return;
        // Only the first picture is given; the other states get none.
        b->LoadBitmaps({look.picture, "", "", ""}, {});
        b->cToolTip = Value(look.tooltip);
        b->cMsg = look.message;
        b->Repaint();
    };
    show(oZoom, zoomLook);
    show(oTwoPages, twoPagesLook);
    enable(oMenuZoom, !lZoom);
    enable(oMenuUnZoom, lZoom);
    enable(oMenuTwoPages, !lTwoPages);
    enable(oMenuOnePage, lTwoPages);
}

void TPreview::setScroll(Range& r, int bar, int min, int max) {
    r.min = min;
    r.max = max;
    // The position is clamped to the new range, so a smaller factor never leaves the thumb past
    // the end.
    r.pos = std::clamp(r.pos, min, max);
    if (oWnd && oWnd->hWnd) {
        SetScrollRange(oWnd->hWnd, bar, min, max);
        SetScrollPos(oWnd->hWnd, bar, r.pos);
    }
}

// The argument is ignored: every call toggles zoom. Two-page mode is left first, since zoom shows
// a single page. The vertical bar gets 1..20 x factor (factor 3 gives 1..60); the horizontal bar
// gets the same range only above factor 1, because at factor 1 the picture is exactly one sheet
// wide.
void TPreview::Zoom(bool) {
    if (!lZoom) {
        if (lTwoPages) TwoPages();
        lZoom = true;
        setScroll(vScroll, SB_VERT, 1, 20 * nZFactor);
        if (nZFactor > 1) setScroll(hScroll, SB_HORZ, 1, 20 * nZFactor);
        else setScroll(hScroll, SB_HORZ, 0, 0);
        oMeta1.zoomed = true;
        oMeta1.zoomX = nZFactor;
        oMeta1.zoomY = 2.0 * nZFactor;
    } else {
        lZoom = false;
        setScroll(vScroll, SB_VERT, 0, 0);
        setScroll(hScroll, SB_HORZ, 0, 0);
        oMeta1.zoomed = false;
        oMeta1.orgX = oMeta1.orgY = 0;
        // Unzooming resets the factor to 1 and moves the check in the menu and the selection in
        // the list back to the first entry.
        nZFactor = 1;
        oMeta1.zoomX = 1;
        oMeta1.zoomY = 2;
        for (std::size_t i = 0; i < aFactor.size(); ++i) aFactor[i]->SetCheck(i == 0);
        if (oFactor) oFactor->Select(1);
    }
    updateLooks();
    PaintMeta();
}

void TPreview::TwoPages(bool) {
    if (!lTwoPages) {
        // Refused with one page, no printer, or a page at least as wide as it is high. From the
        // last page it steps back one so the right view has a page.
        if (PageCount() <= 1 || !oDevice || oDevice->nHorzSize() >= oDevice->nVertSize()) return;
        if (nPage == PageCount()) PrevPage();
        if (lZoom) Zoom();
        lTwoPages = true;
        loadRight();
    } else {
        lTwoPages = false;
    }
    updateLooks();
    PaintMeta();
}

void TPreview::SetFactor(int factor) {
    // A factor outside 1..9 is clamped, e.g. 12 becomes 9; the check moves to the matching menu
    // item.
    factor = std::clamp(factor, 1, 9);
    nZFactor = factor;
    for (std::size_t i = 0; i < aFactor.size(); ++i) aFactor[i]->SetCheck(int(i) + 1 == factor);
    oMeta1.zoomX = factor;
    oMeta1.zoomY = 2.0 * factor;
    if (!lZoom) {
        Zoom();
    } else {
        setScroll(vScroll, SB_VERT, 1, 20 * factor);
        if (factor > 1) setScroll(hScroll, SB_HORZ, 1, 20 * factor);
        else setScroll(hScroll, SB_HORZ, 0, 0);
        Refresh();
    }
    if (oWnd && oWnd->hWnd) SetFocus(oWnd->hWnd);
}

void TPreview::scroll(Range& r, bool vertical, int direction, bool page, int position) {
    // Does nothing when the bar has no range (not zoomed, or horizontal at factor 1).
    if (r.max == 0 || !oDevice) return;
    int step = 0;
    if (direction == 0) {
        r.pos = std::clamp(position, r.min, r.max);
    } else {
        // A page step is a tenth of the range, at least 1 (6 at range 60); a step that would pass
        // either end is shortened to land on it, and a step that starts at an end does nothing.
        step = page ? std::max(1, r.max / 10) : 1;
        if (direction == 1) {
            if (r.pos <= r.min) return;
            step = -std::min(step, r.pos - r.min);
        } else {
            if (r.pos >= r.max) return;
            step = std::min(step, r.max - r.pos);
        }
        r.pos += step;
    }
    int res = vertical ? oDevice->nVertRes() : oDevice->nHorzRes();
    // The position becomes an origin in device units, then tenths of the page. Example: resolution
    // 4800, range 1..60, position 31: 4800 / 60 = 80, 80 x 30 = 2400, which is 5 tenths, so the
    // view starts half-way across or down. Position 1 is always the page's start.
    int origin = std::clamp((res / r.max) * (r.pos - 1), 0, res);
    double tenths = res ? double(origin) / res * 10 : 0;
    if (vertical) oMeta1.orgY = tenths;
    else oMeta1.orgX = tenths;
    if (oWnd && oWnd->hWnd) SetScrollPos(oWnd->hWnd, vertical ? SB_VERT : SB_HORZ, r.pos);
    Refresh();
}

void TPreview::VScroll(int direction, bool page, int position) {
    scroll(vScroll, true, direction, page, position);
}

void TPreview::HScroll(int direction, bool page, int position) {
    scroll(hScroll, false, direction, page, position);
}

void TPreview::Click(int x, int y) {
    // Any click on the first view toggles zoom, in or out.
    if (oMeta1.visible && inRect(oMeta1.rect, x, y)) {
        Zoom();
        return;
    }
    if (lTwoPages && oMeta2.visible && oMeta2.page && inRect(oMeta2.rect, x, y)) {
        if (lZoom) {
            Zoom();
            return;
        }
        // A click on the right page opens that page alone and zoomed: TwoPages here leaves
        // two-page mode, then Zoom enlarges it.
        nPage = oMeta2.page;
        TwoPages();
        Zoom();
    }
}

// Answers true when the key was used; false lets the window's own key handling run.
bool TPreview::CheckKey(int vk) {
    if (vk == VK_ESCAPE) {
        // Escape leaves the preview as "Uscita" does, zoomed or not; the
        // window goes once the key's handling is over.
        std::weak_ptr<TPreview> self = weak_from_this();
        PostCallback([self] {
            if (auto p = self.lock()) p->Close();
        });
        return true;
    }
    // Not zoomed, the keys page through the document; zoomed, they move the picture instead.
    if (!lZoom) {
        switch (vk) {
        case VK_HOME: TopPage(); return true;
        case VK_END: BottomPage(); return true;
        case VK_PRIOR: PrevPage(); return true;
        case VK_NEXT: NextPage(); return true;
        default: return false;
        }
    }
    switch (vk) {
    case VK_UP: VScroll(1, false); return true;
    case VK_PRIOR: VScroll(1, true); return true;
    case VK_DOWN: VScroll(2, false); return true;
    case VK_NEXT: VScroll(2, true); return true;
    case VK_LEFT:
        // Left and right still count as used when there is no horizontal range, so they never fall
        // through to the window's own handling.
        if (hScroll.max != 0) HScroll(1, false);
        return true;
    case VK_RIGHT:
        if (hScroll.max != 0) HScroll(2, false);
        return true;
    case VK_HOME:
        // Only the origin moves, back to the page's top left corner.
        oMeta1.orgX = oMeta1.orgY = 0;
        Refresh();
        return true;
    case VK_END:
        oMeta1.orgX = oMeta1.orgY = 8;  // 0.8 of the page across and down
        Refresh();
        return true;
    default: return false;
    }
}

void TPreview::CheckMouseWheel(int delta, bool middle) {
    bool up = delta > 0;
    if (!lZoom) {
        // Not zoomed, the wheel turns pages, or jumps to the first and last page with the middle
        // button held; zoomed, it scrolls by a line, or by a page with the middle button.
        if (middle) up ? TopPage() : BottomPage();
        else up ? PrevPage() : NextPage();
        return;
    }
    VScroll(up ? 1 : 2, middle);
}

// ---- output ---------------------------------------------------------------------------------------

std::vector<std::string> TPreview::PagesOf(const PageChoice& c) const {
    // choice 2 is the current page, 3 the range from..to clipped to the real pages (3..99 with 10
    // pages gives 3..10), and anything else every page. Empty without a printer.
    std::vector<std::string> out;
    if (!oDevice) return out;
    const auto& all = oDevice->aMeta;
    if (c.choice == 2) {
        if (nPage >= 1 && nPage <= int(all.size())) out.push_back(all[std::size_t(nPage - 1)]);
    } else if (c.choice == 3) {
        for (int i = std::max(1, c.from); i <= std::min(c.to, int(all.size())); ++i) out.push_back(all[std::size_t(i - 1)]);
    } else {
        out = all;
    }
    return out;
}

std::optional<PageChoice> TPreview::RangeDialog(bool mail) {
    const int count = PageCount();
    // The range starts as the whole document, so choosing "Pagine:" without editing gives every
    // page.
    PageChoice choice;
    choice.from = 1;
    choice.to = count;
    core::TDialog::NewArgs a;
    a.cCaption = mail ? "Invia E-MAIL" : "Stampa documento";
    a.nWidth = 450;
    a.nHeight = 250;
    a.oWnd = oWnd.get();
    a.oFont = core::TFont::New("Arial", 0, -16);
    a.oIcon = core::TIcon::New(mail ? "KT_MAIL" : "KT_PRINT");
    auto d = core::TDialog::New(a);
    // A dialog's controls count two of its units per pixel: their places
    // below are half the pixels they land on.
    core::TGroup::New(d.get(), {.nTop = 4, .nLeft = 5, .nBottom = 104, .nRight = 152,
                                .cLabel = mail ? "Pagine da inviare" : "Pagine da stampare", .lPixel = true});
    // 1 all, 2 current page, 3 the range: the same numbers PagesOf reads.
    int option = 1;
    std::shared_ptr<controls::TGet> from, to;
    // The page fields are usable only when "Pagine:" is chosen; bInit disables them when the
    // dialog opens, and every change of option re-enables or disables them.
    auto enableFields = [&](bool on) {
        for (auto* f : {from.get(), to.get()})
            if (f && f->hWnd) EnableWindow(f->hWnd, on);
    };
    auto rad = core::TRadMenu::New(d.get(), {.nRow = 14, .nCol = 11, .aItems = {"Tutte", "Pagina corrente", "Pagine:"},
                                             .bSetGet = [&](const Value* v) -> Value {
                                                 if (v) option = int(v->asDecimal().toInt64());
                                                 return Value(int64_t(option));
                                             },
                                             .nWidth = 138, .nItemHeight = 20, .lPixel = true,
                                             .bChange = [&](core::TControl&) {
                                                 enableFields(option == 3);
                                                 return Value();
                                             }});
    core::TSay::New(d.get(), {.nRow = 86, .nCol = 13, .cText = "da", .nWidth = 12, .nHeight = 9, .lPixel = true});
    // The page fields: a refused value beeps and keeps the focus.
    auto pageField = [&](int& bound, int col, std::function<bool()> ok) {
        controls::TGet::NewArgs g;
        g.oWnd = d.get();
        g.lPixel = true;
        g.nRow = 84;
        g.nCol = col;
        g.nWidth = 30;
        g.nHeight = 12;
        g.bSetGet = [&bound](const Value* v) {
            if (v && v->isNumber()) bound = int(v->asDecimal().toInt64());
            return Value(int64_t(bound));
        };
        g.cPicture = "@K 99999";
        g.bValid = [ok](controls::TGet&) {
            if (ok()) return true;
            MessageBeep();
            return false;
        };
        return controls::TGet::New(g);
    };
    // From must lie in 1..to, and to in from..count: with 10 pages, from 4 and to 2 are refused,
    // as is to 11.
    from = pageField(choice.from, 30, [&] { return choice.from >= 1 && choice.from <= choice.to; });
    core::TSay::New(d.get(), {.nRow = 86, .nCol = 72, .cText = "a", .nWidth = 8, .nHeight = 9, .lPixel = true});
    to = pageField(choice.to, 84, [&] { return choice.from <= choice.to && choice.to <= count; });
    bool accepted = false;
    core::ConfirmRow(d.get(), {.nRow = 60, .nCol = 162, .nWidth = 52, .nHeight = 15, .nGap = 7, .lPixel = true,
                               .lVertical = true},
                     accepted, mail ? "E-MAIL" : "STAMPA", "Annulla", [&] {
                         // On confirm the option is stored and a range choice is checked again as
                         // a whole; a bad range beeps and refuses the confirm.
                         choice.choice = option;
                         if (option == 3 && !(choice.from >= 1 && choice.from <= choice.to && choice.to <= count)) {
                             MessageBeep();
                             return false;
                         }
                         return true;
                     });
    // The dialog's picture, drawn 80 px from its right edge; it, the font and the icon are
    // released once ActivateDialog returns.
    HBITMAP picture = LoadBitmap(mail ? "KT_EMAIL" : "KT_REPORT");
    d->bPainted = [picture, d = d.get()](HDC hdc, core::TWindow&) {
        RECT c = d->GetCliRect();
        if (picture) DrawBitmap(hdc, picture, c.right - 80, 12, 0, 0, true);
        return Value();
    };
    core::TDialog::DlgActivateArgs act;
    act.lCentered = true;
    act.bInit = [&](core::TWindow&) {
        enableFields(false);
        return Value();
    };
    d->ActivateDialog(act);
    (void)rad;
    if (picture) DeleteObject(picture);
    a.oFont->End();
    if (a.oIcon) a.oIcon->End();
    // The locals captured by reference above are read only here, after ActivateDialog has
    // returned; a cancelled dialog answers nothing.
    if (!accepted) return std::nullopt;
    return choice;
}

void TPreview::PrintPage() {
    if (PageCount() == 0) return;
    // A single page prints at once, without asking which pages.
    if (PageCount() == 1) {
        PrintPrv(PageChoice{1, 1, 1});
        return;
    }
    if (auto c = RangeDialog(false)) PrintPrv(*c);
}

void TPreview::PrintPrv(const PageChoice& c) {
    if (!oDevice || !oDevice->hDC) return;
    HCURSOR old = SetCursor(LoadCursor(StdCursor::Wait));
    HDC dc = oDevice->hDC;
    kit::StartDoc(dc, oDevice->cDocument);
    // Each page picture is stretched over the printer's whole printable area, HORZRES x VERTRES
    // device pixels.
    RECT page{0, 0, GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES)};
    for (const auto& f : PagesOf(c)) {
        HENHMETAFILE mf = GetEnhMetaFile(f);
        // An unreadable page file is skipped and starts no printer page.
        if (!mf) continue;
        kit::StartPage(dc);
        PlayEnhMetaFile(dc, mf, &page);
        kit::EndPage(dc);
        DeleteEnhMetaFile(mf);
    }
    kit::EndDoc(dc);
    SetCursor(old ? old : LoadCursor(StdCursor::Arrow));
}

void TPreview::Setup() {
    if (oDevice) oDevice->Setup();
}

// Builds the attachment name from the document title. Example: " Fattura n. 12 - Copia " becomes
// "FATTURA N. 12" (upper case, cut at " - "), then "FATTURA_N._12.pdf". Colons, slashes, quotes,
// backslashes and control characters are dropped, leading dots removed, and an empty result
// becomes "STAMPA.pdf".
std::string TPreview::MailFileName(const std::string& document) {
    std::string name = upper(alltrim(document));
    auto dash = name.find(" - ");
    if (dash != std::string::npos) name = alltrim(name.substr(0, dash));
    std::string out;
    for (char ch : name) {
        if (ch == ' ') out.push_back('_');
        else if (ch == ':' || ch == '/' || ch == '"' || ch == '\\' || ch == '\0' || std::iscntrl(static_cast<unsigned char>(ch)))
            continue;
        else out.push_back(ch);
    }
    while (!out.empty() && out.front() == '.') out.erase(out.begin());
    if (out.empty()) out = "STAMPA";
    return out + ".pdf";
}

void TPreview::EmailPage() {
    if (PageCount() == 0) return;
    if (PageCount() == 1) {
        EmailPrv(PageChoice{1, 1, 1});
        return;
    }
    if (auto c = RangeDialog(true)) EmailPrv(*c);
}

// With the PDF library, the chosen pages travel as one PDF named after the document; without it
// the page files themselves are attached. Without pages or attachments no mail is started.
void TPreview::EmailPrv(const PageChoice& c) {
    std::vector<std::string> pages = PagesOf(c);
    MailMessage mail;
    mail.subject = oDevice ? oDevice->cDocument : std::string();
    mail.body = mail.subject;
    if (!pages.empty() && lPDF) {
        // A folder of the user's own: the mail program reads the file after
        // we return, so it outlives the preview.
        std::string templ = TempBase() + "/contabilita-posta-XXXXXX";
        // mkdtemp needs a writable, NUL-terminated template ending in XXXXXX, which it replaces in
        // place; it creates the folder readable only by the user.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data())) {
            std::string file = std::string(buf.data()) + "/" + MailFileName(mail.subject);
            // open is false, so the file is not opened afterwards; lastMailFile remembers it
            // because it must outlive the preview.
            if (auto written = KTSAVEPREVIEWTOPDF(oDevice, file, false, pages, oWnd ? oWnd->hWnd : nullptr)) {
                lastMailFile = *written;
                mail.attachments.push_back(*written);
            }
        }
    } else {
        mail.attachments = pages;
    }
    if (pages.empty() || mail.attachments.empty()) return;
    // The mail program is started through xdg-email; any failure shows one stop message.
    if (SendMail(mail) != ShellResult::Ok) MSGSTOP("Programma di posta non disponibile (xdg-email)", "Invia E-MAIL");
}

void TPreview::ExpPDF() {
    // No name, open choice or page list: the export asks for the file name and whether to view it,
    // and writes every page.
    KTSAVEPREVIEWTOPDF(oDevice, {}, std::nullopt, std::nullopt, oWnd ? oWnd->hWnd : nullptr);
}

void TPreview::ExpWORD() {
    if (PageCount() == 0) {
        MSGINFO("Nessun dato da esportare");
        return;
    }
    // With no pages the user is told there is nothing to export instead of an empty document being
    // made.
    ExportToOffice(*this, OfficeKind::Word);
}

void TPreview::ExpEXCEL() {
    // A report that exports its own data is saved through SaveXLS, even when there are no pages.
    if (lREPXLS && oReport) {
        oReport->SaveXLS();
        return;
    }
    if (PageCount() == 0) {
        MSGINFO("Nessun dato da esportare");
        return;
    }
    ExportToOffice(*this, OfficeKind::Excel);
}

// ---- entry --------------------------------------------------------------------------------------------

void RPREVIEW(std::shared_ptr<TPrinter> printer, std::shared_ptr<PreviewReport> report) {
    // The open list holds the preview while its window exists; Activate may then wait in the modal
    // loop until the preview closes.
    auto p = TPreview::New(std::move(printer), std::move(report));
    open().push_back(p);
    p->Activate();
}

std::vector<std::shared_ptr<TPreview>> OpenPreviews() {
    // A copy of the list, so the caller may close previews while walking it.
    return open();
}

}  // namespace ctb::print
