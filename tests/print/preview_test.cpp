// The preview driven headless: pages, zoom, two pages, factor, scroll
// ranges, layout rectangles, keys and clicks; the range dialog; printing,
// mail and exports; no page file left afterwards.
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/dialog.h"
#include "controls/bar.h"
#include "controls/combo.h"
#include "core/menu.h"
#include "controls/image.h"
#include "print/pdf.h"
#include "print_fixture.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::print;
namespace fs = std::filesystem;

namespace {

// RPREVIEW opens a preview window for the printer. The test takes the last of the open previews,
// or null if none opened.
std::shared_ptr<TPreview> openOn(std::shared_ptr<TPrinter> p) {
    RPREVIEW(std::move(p));
    auto all = OpenPreviews();
    return all.empty() ? nullptr : all.back();
}

// Shows the window and sizes it to w by h at the origin. It pumps so the size change is handled,
// then PaintMeta lays the page views out again for the new client area.
void resize(TPreview& v, int w, int h) {
    kit::ShowWindow(v.oWnd->hWnd, kit::SW_SHOWNORMAL);
    kit::MoveWindow(v.oWnd->hWnd, 0, 0, w, h, true);
    kt::pump();
    v.PaintMeta();
}

}  // namespace

TEST_F(PrintTest, PreviewPagesZoomAndTwoPages) {
    auto v = openOn(recorded(5));
    ASSERT_TRUE(v);
    resize(*v, 1000, 700);
    kit::RECT c = v->ClientArea();
    const double cw = c.right - c.left, ch = c.bottom - c.top;
    // The width-to-height ratio of the recorded pages. A client height of 600 gives a single page
    // lround(600 * 202/287) = 422 wide.
    const double A = 202.0 / 287.0;

    // single page: height-bound, centred both ways
    EXPECT_EQ(v->nPage, 1);
    EXPECT_EQ(v->PageIndicator(), "PAGINA  1 / 5");
    int pw = int(std::lround(ch * A));
    EXPECT_EQ(v->oMeta1.rect.right - v->oMeta1.rect.left, pw);
    EXPECT_EQ(v->oMeta1.rect.top, c.top);
    EXPECT_NEAR((v->oMeta1.rect.left + v->oMeta1.rect.right) / 2.0, c.left + cw / 2, 1.0);
    EXPECT_FALSE(v->oMeta2.visible);

    // navigation
    struct Step {
        // A pointer to a member command, so each step calls one navigation method and checks the
        // page both the preview and the left view report.
        void (TPreview::*cmd)();
        int page;
    } steps[] = {{&TPreview::PrevPage, 1}, {&TPreview::NextPage, 2}, {&TPreview::BottomPage, 5},
                 {&TPreview::NextPage, 5}, {&TPreview::TopPage, 1}, {&TPreview::TopPage, 1}};
    for (const auto& s : steps) {
        ((*v).*s.cmd)();
        EXPECT_EQ(v->nPage, s.page);
        EXPECT_EQ(v->oMeta1.page, s.page);
    }

    // two pages on the last page: back one so that two show
    v->BottomPage();
    // From the last page, two pages steps back one so that the views show 4 and 5. The button and
    // menu switch to offering a single page.
    v->TwoPages();
    EXPECT_TRUE(v->lTwoPages);
    EXPECT_EQ(v->nPage, 4);
    EXPECT_EQ(v->oMeta2.page, 5);
    EXPECT_EQ(v->twoPagesLook.picture, "KT_BPAG1");
    EXPECT_EQ(v->twoPagesLook.tooltip, "Singola Pagina");
    EXPECT_FALSE(v->oMenuTwoPages->lActive);
    EXPECT_TRUE(v->oMenuOnePage->lActive);
    // The two views sit 5% of the width either side of the centre. At a width of 1000, the left
    // view ends at 450 and the right one starts at 550, each at most 400 wide.
    const int mid = c.left + int(std::lround(cw / 2)), g = int(std::lround(cw * 0.05));
    EXPECT_EQ(v->oMeta1.rect.right, mid - g);
    EXPECT_EQ(v->oMeta2.rect.left, mid + g);
    EXPECT_LE(v->oMeta1.rect.right - v->oMeta1.rect.left, int(std::lround(cw * 0.4)));
    // The right view already shows page 5, so NextPage changes nothing. PrevPage then shows 3 and
    // 4.
    v->NextPage();  // the right view already shows the last page
    EXPECT_EQ(v->nPage, 4);
    v->PrevPage();
    EXPECT_EQ(v->oMeta2.page, 4);

    // zoom switches two pages off; scroll ranges follow the factor
    v->Zoom();
    EXPECT_TRUE(v->lZoom);
    EXPECT_FALSE(v->lTwoPages);
    EXPECT_EQ(v->zoomLook.picture, "KT_BZMEN");
    EXPECT_EQ(v->zoomLook.tooltip, "Normale");
    EXPECT_EQ(v->zoomLook.message, "Riduce la pagina");
    EXPECT_FALSE(v->oMenuZoom->lActive);
    EXPECT_TRUE(v->oMenuUnZoom->lActive);
    EXPECT_EQ(v->vScroll.min, 1);
    EXPECT_EQ(v->vScroll.max, 20);
    EXPECT_EQ(v->hScroll.max, 0);
    EXPECT_EQ(v->oMeta1.rect.right - v->oMeta1.rect.left, int(std::lround(cw * 0.95)));
    v->SetFactor(3);
    EXPECT_EQ(v->nZFactor, 3);
    EXPECT_EQ(v->vScroll.max, 60);
    EXPECT_EQ(v->hScroll.max, 60);
    EXPECT_EQ(v->oMeta1.zoomX, 3);
    EXPECT_EQ(v->oMeta1.zoomY, 6);
    EXPECT_TRUE(v->aFactor[2]->lChecked);
    EXPECT_FALSE(v->aFactor[0]->lChecked);

    // scrolling: a line, a page, the thumb; origins in tenths of the page
    v->VScroll(2, false);
    EXPECT_EQ(v->vScroll.pos, 2);
    EXPECT_NEAR(v->oMeta1.orgY, (3388 / 60) * 1 / 3388.0 * 10, 1e-9);
    // A page step adds 6 positions (2 to 8). Both the thumb and a further page step stop at the
    // maximum of 60.
    v->VScroll(2, true);
    EXPECT_EQ(v->vScroll.pos, 8);
    v->VScroll(0, false, 60);
    EXPECT_EQ(v->vScroll.pos, 60);
    v->VScroll(2, true);  // stops at the maximum
    EXPECT_EQ(v->vScroll.pos, 60);
    v->HScroll(1, false);
    EXPECT_EQ(v->hScroll.pos, 1);
    // While zoomed, End and Home move the view rather than the page. After End the horizontal
    // origin is 8, and after Home the vertical origin is back to 0.
    EXPECT_TRUE(v->CheckKey(kit::VK_END));
    EXPECT_EQ(v->oMeta1.orgX, 8);
    EXPECT_TRUE(v->CheckKey(kit::VK_HOME));
    EXPECT_EQ(v->oMeta1.orgY, 0);

    // zoom off: factor back to 1, ranges empty
    v->Zoom();
    EXPECT_FALSE(v->lZoom);
    EXPECT_EQ(v->nZFactor, 1);
    EXPECT_EQ(v->vScroll.max, 0);
    EXPECT_EQ(v->hScroll.max, 0);
    EXPECT_TRUE(v->aFactor[0]->lChecked);
    EXPECT_EQ(v->zoomLook.picture, "KT_BZPIU");

    // keys and wheel when not zoomed
    EXPECT_TRUE(v->CheckKey(kit::VK_NEXT));
    EXPECT_EQ(v->nPage, 4);
    EXPECT_TRUE(v->CheckKey(kit::VK_END));
    EXPECT_EQ(v->nPage, 5);
    v->CheckMouseWheel(120, false);
    EXPECT_EQ(v->nPage, 4);
    v->CheckMouseWheel(120, true);
    EXPECT_EQ(v->nPage, 1);

    // a click on the page zooms, another unzooms; on the right page it
    // becomes the current page, zoomed
    kit::RECT r = v->oMeta1.rect;
    // A click inside the page zooms. A click near the zoomed page's corner unzooms. With pages 1
    // and 2 side by side, a click on the right view makes page 2 current and zooms it, which
    // leaves the two-page view.
    v->Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_TRUE(v->lZoom);
    v->Click(v->oMeta1.rect.left + 5, v->oMeta1.rect.top + 5);
    EXPECT_FALSE(v->lZoom);
    v->TwoPages();
    kit::RECT right = v->oMeta2.rect;
    v->Click((right.left + right.right) / 2, (right.top + right.bottom) / 2);
    EXPECT_EQ(v->nPage, 2);
    EXPECT_TRUE(v->lZoom);
    EXPECT_FALSE(v->lTwoPages);
}

TEST_F(PrintTest, PreviewWindowPaintsThePageThroughItsWindow) {
    auto v = openOn(recorded(2));
    ASSERT_TRUE(v);
    resize(*v, 900, 700);
    kit::DrawLog log, bar;
    // Drawing calls on the window and on its bar are recorded while a full repaint is forced.
    // Recording is switched off again before the logs are read.
    kit::RecordWindow(v->oWnd->hWnd, &log);
    kit::RecordWindow(v->oBar->hWnd, &bar);
    kit::InvalidateRect(v->oWnd->hWnd, nullptr, true);
    kit::UpdateWindow(v->oWnd->hWnd);
    kt::pump();
    kit::RecordWindow(v->oWnd->hWnd, nullptr);
    kit::RecordWindow(v->oBar->hWnd, nullptr);
    // the bar paints "ZOOM" and the page indicator after its last button
    const kit::DrawRecord* indicator = bar.findText("PAGINA  1 / 2");
    const kit::DrawRecord* zoom = bar.findText("ZOOM");
    ASSERT_NE(indicator, nullptr) << bar.dump();
    ASSERT_NE(zoom, nullptr);
    // The page indicator is drawn 100 pixels to the right of the "ZOOM" label.
    EXPECT_EQ(indicator->pos.x - zoom->pos.x, 100);
    const kit::DrawRecord* t = log.findText("Pagina 1");
    ASSERT_NE(t, nullptr) << log.dump();
    // inside the left page view, scaled from the printer's units
    kit::RECT page = v->oMeta1.rect;
    // Printer units are scaled to the view's width over 2380. The text placed at 100 units lands
    // at page.left + 100 * scale, so a 500-pixel view puts it about 21 pixels in.
    double scale = double(page.right - page.left) / 2380;
    EXPECT_NEAR(t->pos.x, page.left + 100 * scale, 2);
    EXPECT_NEAR(t->pos.y, page.top + 100 * scale, 2);
}

// Escape typed on the preview closes it, zoomed or not, as "Uscita" does.
TEST_F(PrintTest, EscapeClosesThePreview) {
    // The same check runs on a fresh preview each time: once unzoomed, once zoomed.
    for (bool zoomed : {false, true}) {
        auto v = openOn(recorded(2));
        ASSERT_TRUE(v);
        if (zoomed) v->Zoom();
        kit::HWND w = v->oWnd->hWnd;
        kt::pressKey(kit::VK_ESCAPE, kt::None, w);
        kt::pump();
        EXPECT_TRUE(v->lExit) << zoomed;
        EXPECT_FALSE(kit::IsWindow(w)) << zoomed;
    }
}

TEST_F(PrintTest, PreviewBarButtonsAndZoomList) {
    auto v = openOn(recorded(3));
    ASSERT_TRUE(v && v->oBar && v->oFactor);
    resize(*v, 1000, 700);
    // Over the pages the lens, a picture of its own, not the bar's hand.
    ASSERT_TRUE(v->oCursor && v->oCursor->hCursor);
    // Over the pages the window uses the cursor loaded by name "kt_lente". Loading that name again
    // must give the same handle, and an unknown name gives null.
    EXPECT_EQ(kit::GetWindowCursor(v->oWnd->hWnd), v->oCursor->hCursor);
    EXPECT_EQ(v->oCursor->hCursor, kit::LoadCursor("kt_lente", 0, 0)) << "one cursor a name";
    EXPECT_NE(v->oCursor->hCursor, v->oHand->hCursor);
    EXPECT_EQ(kit::LoadCursor("NESSUNA_FIGURA", 0, 0), nullptr);
    struct Want {
        const char *picture, *tip, *msg;
        bool group;
    };
    std::vector<Want> want = {
        {"KT_BTOP", "Prima pagina", "Vai alla prima pagina", false},
        {"KT_BPREV", "Indietro", "Vai alla pagina precedente", false},
        {"KT_BNEXT", "Avanti", "Vai alla pagina successiva", false},
        {"KT_BBOTTOM", "Ultima pagina", "Vai all'ultima pagina", false},
        {"KT_BZPIU", "Zoom", "Ingrandisce la pagina", true},
        {"KT_BPAG2", "Due Pagine", "Anteprima stampa a due pagine", true},
        {"KT_BSETSTA", "Imposta Stampante", "Imposta Stampante", true},
        {"KT_BSTAMPA", "Stampa documento", "Stampa il documento", true},
        {"KT_BEMAIL", "Invia E-MAIL", "Invia E-mail", true},
        {"KT_BPDF", "Export PDF", "Export PDF", true},
        {"KT_BWORD", "Export WORD", "Export Word", true},
        {"KT_BEXCEL", "Export EXCEL", "Export Excel", true},
        {"KT_BCHIUDI", "Uscita", "Uscita da anteprima stampa", true},
    };
    // The PDF button exists only when the preview has PDF export. It is entry 9 in the list, so it
    // is dropped when lPDF is off.
    if (!v->lPDF) want.erase(want.begin() + 9);
    auto btns = v->oBar->buttons();
    ASSERT_EQ(btns.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].picture);
        EXPECT_EQ(btns[i]->cResName[0], want[i].picture);
        EXPECT_NE(btns[i]->hBitmap[0], nullptr) << "picture missing";
        EXPECT_EQ(btns[i]->cToolTip.asText(), want[i].tip);
        EXPECT_EQ(btns[i]->cMsg, want[i].msg);
        EXPECT_EQ(btns[i]->lGroup, want[i].group);
        // Every button is 33 wide, shows the hand cursor and stands to the right of the previous
        // one.
        EXPECT_EQ(btns[i]->nCtlWidth, 33);
        EXPECT_EQ(btns[i]->oCursor, v->oHand);
        if (i) {
            EXPECT_GT(btns[i]->nLeft, btns[i - 1]->nLeft);
        }
    }
    auto press = [&](int i) {
        kt::click(btns[std::size_t(i)]->hWnd, 10, 10);
        kt::pump();
    };
    // a quick second click on the same button (a double click) counts too
    press(2);
    press(2);
    EXPECT_EQ(v->nPage, 3);
    press(0);

    // pages
    press(2);
    EXPECT_EQ(v->nPage, 2);
    press(3);
    EXPECT_EQ(v->nPage, 3);
    press(0);
    EXPECT_EQ(v->nPage, 1);

    // the zoom and two-page buttons change picture, tooltip and message
    press(4);
    ASSERT_TRUE(v->lZoom);
    EXPECT_EQ(v->oZoom->cResName[0], "KT_BZMEN");
    EXPECT_EQ(v->oZoom->cToolTip.asText(), "Normale");
    EXPECT_EQ(v->oZoom->cMsg, "Riduce la pagina");
    press(5);
    ASSERT_TRUE(v->lTwoPages);
    EXPECT_FALSE(v->lZoom);
    EXPECT_EQ(v->oTwoPages->cResName[0], "KT_BPAG1");
    EXPECT_EQ(v->oTwoPages->cToolTip.asText(), "Singola Pagina");
    EXPECT_EQ(v->oZoom->cResName[0], "KT_BZPIU");
    press(5);
    EXPECT_FALSE(v->lTwoPages);
    EXPECT_EQ(v->oTwoPages->cResName[0], "KT_BPAG2");

    // the zoom list: items 1 to 9 right of "ZOOM"; choosing one zooms
    EXPECT_EQ(v->oFactor->aItems.size(), 9u);
    // The zoom list starts 70 pixels past the right edge of the last button.
    EXPECT_EQ(v->oFactor->nLeft, btns.back()->nRight + 30 + 40);
    // Index 3 is selected, then the change notice is sent to the bar by hand, as a user's choice
    // would send it. The factor becomes the index plus one, 4, with a vertical range of 4 * 20 =
    // 80.
    kit::SendMessage(v->oFactor->hWnd, kit::CB_SETCURSEL, 3, 0);
    kit::SendMessage(v->oBar->hWnd, kit::WM_COMMAND, kit::MAKEWPARAM(v->oFactor->nId, kit::CBN_SELCHANGE),
                     reinterpret_cast<kit::LPARAM>(v->oFactor->hWnd));
    kt::pump();
    EXPECT_EQ(v->nZFactor, 4);
    EXPECT_TRUE(v->lZoom);
    EXPECT_EQ(v->vScroll.max, 80);
    EXPECT_TRUE(v->aFactor[3]->lChecked);
    // the factor menu sets the list too; zoom off brings it back to 1
    v->aFactor[1]->bAction(*v->aFactor[1]);
    EXPECT_EQ(v->nZFactor, 2);
    EXPECT_EQ(kit::SendMessage(v->oFactor->hWnd, kit::CB_GETCURSEL, 0, 0), 1);
    press(4);
    EXPECT_FALSE(v->lZoom);
    EXPECT_EQ(v->nZFactor, 1);
    EXPECT_EQ(kit::SendMessage(v->oFactor->hWnd, kit::CB_GETCURSEL, 0, 0), 0);

    // print goes through the hook when one is set; the last button closes
    int printed = 0;
    // The print hook is static, so it is cleared right after use to leave later tests printing
    // normally.
    TPreview::bPrint = [&](TPreview&) { ++printed; };
    press(7);
    TPreview::bPrint = nullptr;
    EXPECT_EQ(printed, 1);
    // The last button, "Uscita", closes the preview and marks it exited. No page file may be left
    // afterwards.
    press(int(btns.size()) - 1);
    EXPECT_TRUE(v->lExit);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PrintTest, OnePageAndLandscapeDocuments) {
    auto one = openOn(recorded(1));
    ASSERT_TRUE(one);
    // A single page cannot show two pages. The indicator then shows no total, and printing goes
    // straight to the job with no range dialog.
    one->TwoPages();
    EXPECT_FALSE(one->lTwoPages);
    EXPECT_EQ(one->PageIndicator(), "PAGINA  1");
    one->PrintPage();  // no range dialog
    ASSERT_EQ(jobs().size(), 1u);
    EXPECT_EQ(jobs()[0].docName, "Registro IVA");
    EXPECT_EQ(jobs()[0].pages.size(), 1u);
    one->Close();

    kit::PrinterSettings s = kit::CurrentPrinterSettings();
    // With a landscape printer the pages are at least as wide as they are tall, and the two-page
    // view is refused for them too.
    s.orientation = kit::DMORIENT_LANDSCAPE;
    kit::SetCurrentPrinterSettings(s);
    auto wide = TPrinter::New("Largo", false, true, "Ufficio,FAKE,fake:");
    for (int i = 0; i < 3; ++i) {
        wide->StartPage();
        wide->EndPage();
    }
    ASSERT_GE(wide->nHorzSize(), wide->nVertSize());
    auto v = openOn(wide);
    v->TwoPages();
    EXPECT_FALSE(v->lTwoPages);
}

TEST_F(PrintTest, RangeDialogChoosesThePagesToPrint) {
    auto v = openOn(recorded(5));
    ASSERT_TRUE(v);
    // a refused range beeps and keeps the dialog; then a good one prints
    harness->onDialog([&](kit::HWND dlg) {
        EXPECT_EQ(kit::GetWindowText(dlg), "Stampa documento");
        std::vector<kit::HWND> edits, radios, buttons;
        for (kit::HWND h : kit::GetChildren(dlg)) {
            std::string cls = kit::GetClassName(h);
            if (cls == "EDIT") edits.push_back(h);
        }
        // Finds a control by its text among the dialog's children, then one level deeper, where a
        // radio button inside a group sits.
        auto find = [&](const std::string& text) {
            for (kit::HWND h : kit::GetChildren(dlg))
                if (kit::GetWindowText(h) == text) return h;
            for (kit::HWND h : kit::GetChildren(dlg))
                for (kit::HWND k : kit::GetChildren(h))
                    if (kit::GetWindowText(k) == text) return k;
            return kit::HWND(nullptr);
        };
        ASSERT_EQ(edits.size(), 2u);
        EXPECT_EQ(alltrim(kit::GetWindowText(edits[0])), "1");
        EXPECT_EQ(alltrim(kit::GetWindowText(edits[1])), "5");
        // Both page fields start disabled with 1 and 5, and they open only once "Pagine:" is
        // clicked.
        EXPECT_FALSE(kit::IsWindowEnabled(edits[0])) << "only with \"Pagine:\"";
        kit::HWND range = find("Pagine:");
        ASSERT_TRUE(range);
        kt::click(range, 3, 3);
        EXPECT_TRUE(kit::IsWindowEnabled(edits[0]));
        auto type = [&](kit::HWND field, const char* text) {
            kit::SetFocus(field);
            kt::pump();
            kt::typeText(text);
            kt::pressKey(kit::VK_TAB);
            kt::pump();
        };
        type(edits[0], "2");
        EXPECT_NE(kit::GetFocus(), edits[0]);
        // past the last page: a beep, and the focus stays
        int beeps = kit::BeepCount();
        // 9 is past the last page, so the field refuses it with a beep and keeps the focus. After
        // a backspace, 4 is accepted, giving pages 2 to 4: three pages.
        type(edits[1], "9");
        EXPECT_EQ(kit::GetFocus(), edits[1]) << alltrim(kit::GetWindowText(edits[1]));
        EXPECT_GT(kit::BeepCount(), beeps);
        kt::pressKey(kit::VK_BACK);
        kt::typeText("4");
        kt::pressKey(kit::VK_TAB);
        kt::pump();
        EXPECT_NE(kit::GetFocus(), edits[1]) << alltrim(kit::GetWindowText(edits[1]));
        kit::HWND print = find("STAMPA");
        ASSERT_TRUE(print);
        kt::click(print, 3, 3);
    });
    v->PrintPage();
    ASSERT_EQ(jobs().size(), 1u);
    ASSERT_EQ(jobs()[0].pages.size(), 3u);
    bool second = false;
    // The first printed page must be page 2, the start of the range.
    for (const auto& r : jobs()[0].pages[0]) second |= r.utf8 == "Pagina 2";
    EXPECT_TRUE(second);
    // printed stretched over the printable area
    const kit::DrawRecord* rule = nullptr;
    for (const auto& r : jobs()[0].pages[2])
        if (r.kind == kit::DrawRecord::Kind::Line) rule = &r;
    ASSERT_TRUE(rule);
    // The rule on the last printed page ends at x = 1000 on the printer, stretched over the
    // printable area.
    EXPECT_EQ(rule->points[1].x, 1000);

    // Annulla closes the dialog also while a page field holds a refused value
    harness->onDialog([&](kit::HWND dlg) {
        std::vector<kit::HWND> edits;
        for (kit::HWND h : kit::GetChildren(dlg))
            if (kit::GetClassName(h) == "EDIT") edits.push_back(h);
        for (kit::HWND h : kit::GetChildren(dlg))
            for (kit::HWND k : kit::GetChildren(h))
                if (kit::GetWindowText(k) == "Pagine:") kt::click(k, 3, 3);
        ASSERT_EQ(edits.size(), 2u);
        kit::SetFocus(edits[1]);
        kt::pump();
        kt::typeText("9");
        for (kit::HWND h : kit::GetChildren(dlg))
            if (kit::GetWindowText(h) == "Annulla") kt::click(h, 3, 3);
    });
    v->PrintPage();
    EXPECT_EQ(jobs().size(), 1u);
    v->NextPage();
    // Printing with this page choice skips the dialog and gives a second job of one page.
    v->PrintPrv(PageChoice{2, 0, 0});
    ASSERT_EQ(jobs().size(), 2u);
    ASSERT_EQ(jobs()[1].pages.size(), 1u);
}

TEST_F(PrintTest, MailSendsAPdfFromAPrivateFolder) {
    ASSERT_GT(controls::LOADFREEIMAGE("freeimage.dll", false), 32u) << "FreeImage (libfreeimage3) is needed";
    struct Name {
        const char* doc;
        const char* file;
    } names[] = {
        {"LIQUIDAZIONE IVA - GENNAIO", "LIQUIDAZIONE_IVA.pdf"},
        {"  Registro: acquisti/vendite  ", "REGISTRO_ACQUISTIVENDITE.pdf"},
        {"../../etc/passwd", "ETCPASSWD.pdf"},
        {"\"..\\x\"", "X.pdf"},
    };
    for (const auto& n : names) {
        // Mail file names lose slashes, backslashes, quotes, dots and colons and are upper-cased.
        // For example, "  Registro: acquisti/vendite  " becomes "REGISTRO_ACQUISTIVENDITE.pdf" and
        // "../../etc/passwd" becomes "ETCPASSWD.pdf".
        std::string f = TPreview::MailFileName(n.doc);
        EXPECT_EQ(f.find('/'), std::string::npos) << n.doc;
        EXPECT_EQ(f, n.file) << n.doc;
    }

    auto v = openOn(recorded(3, "LIQUIDAZIONE IVA - GENNAIO"));
    ASSERT_TRUE(v);
    // Mailing pages 2 and 3 of 3 attaches a PDF of two pages, so no third picture is in it. The
    // document name becomes the subject.
    v->EmailPrv(PageChoice{3, 2, 3});
    ASSERT_EQ(programs.size(), 1u);
    const auto& argv = programs[0];
    ASSERT_GE(argv.size(), 8u);
    EXPECT_EQ(argv[0], "xdg-email");
    std::string attach;
    for (std::size_t i = 0; i + 1 < argv.size(); ++i)
        if (argv[i] == "--attach") attach = argv[i + 1];
    EXPECT_EQ(fs::path(attach).filename(), "LIQUIDAZIONE_IVA.pdf");
    // The attachment sits in its own folder one level under the test's temporary folder. That
    // folder is readable only by its owner (mode 0700), and nothing is written to the current
    // folder.
    EXPECT_EQ(fs::path(attach).parent_path().parent_path(), tmp) << "a private folder, not the data folder";
    EXPECT_FALSE(fs::exists(fs::current_path() / "LIQUIDAZIONE_IVA.pdf"));
    struct stat st{};
    ASSERT_EQ(::stat(fs::path(attach).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string pdf;
    {
        std::ifstream in(attach, std::ios::binary);
        pdf.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(pdf.find("/Count 2"), std::string::npos);
    EXPECT_NE(pdf.find("/Image1 "), std::string::npos);
    EXPECT_EQ(pdf.find("/Image3"), std::string::npos);
    auto subject = std::find(argv.begin(), argv.end(), "--subject");
    ASSERT_NE(subject, argv.end());
    EXPECT_EQ(*(subject + 1), "LIQUIDAZIONE IVA - GENNAIO");
    v->Close();
    // After Close, the attachment's folder and every page file must be gone.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(PrintTest, OfficeExportsNeedTheOfficeSuite) {
    auto v = openOn(recorded(2));
    ASSERT_TRUE(v);
    // With the office suite installed, the Word export launches it in writer mode on a .fodt file
    // and the test ends there. Without it, each export shows one message box and launches nothing.
    if (!kit::FindProgram("soffice").empty()) {
        v->ExpWORD();
        ASSERT_EQ(programs.size(), 1u);
        EXPECT_EQ(programs[0][1], "--writer");
        EXPECT_EQ(fs::path(programs[0][2]).extension(), ".fodt");
        return;
    }
    // Two answers are queued, one for each "not installed" message.
    harness->ok().ok();
    v->ExpWORD();
    v->ExpEXCEL();
    ASSERT_EQ(harness->boxes().size(), 2u);
    EXPECT_EQ(harness->boxes()[0].text, "WORD non installato!");
    EXPECT_EQ(harness->boxes()[1].text, "EXCEL non installato!");
    EXPECT_TRUE(programs.empty());
}
