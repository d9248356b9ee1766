// The printing services of the window core: the error viewer's print and
// the window prints.
#include <cmath>

#include "core/errview.h"
#include "core/printhook.h"
#include "core/window.h"
#include "kit/emf.h"
#include "print/services.h"
#include "print_fixture.h"

using namespace ctb;
using namespace ctb::print;

TEST_F(PrintTest, ErrorTextPrintsInLinesOfAHundredAndBreaksPages) {
    // InstallPrinting connects the services the core prints through. Each test disconnects them at
    // the end with SetPrintServices({}).
    InstallPrinting();
    // The 120-character line is split into lines of 100 and 20, and 68 more lines follow, making
    // 70 printed lines.
    std::string text(120, 'A');
    text += "\r\n";
    for (int i = 0; i < 68; ++i) text += "riga " + std::to_string(i) + "\r\n";
    core::PRINTERRORS(text);
    ASSERT_EQ(OpenPreviews().size(), 1u);
    auto v = OpenPreviews()[0];
    ASSERT_EQ(v->PageCount(), 2);
    auto first = kit::ReadEmf(v->oDevice->aMeta[0]);
    auto second = kit::ReadEmf(v->oDevice->aMeta[1]);
    ASSERT_TRUE(first && second);
    std::vector<const kit::DrawRecord*> t1, t2;
    for (const auto& r : first->records) if (r.kind == kit::DrawRecord::Kind::Text) t1.push_back(&r);
    for (const auto& r : second->records) if (r.kind == kit::DrawRecord::Kind::Text) t2.push_back(&r);
    // 70 lines: the 61st is the first printed below 25 cm (at 25.4)
    ASSERT_EQ(t1.size(), 61u);
    ASSERT_EQ(t2.size(), 9u);
    EXPECT_EQ(t1[0]->text, std::string(100, 'A'));
    EXPECT_EQ(t1[1]->text, std::string(20, 'A'));
    EXPECT_EQ(t1[0]->font.lfFaceName, "Courier New");
    auto p = v->oDevice;
    // The first page starts 1.4 cm down and 1.5 cm in, converted with the preview device's own
    // factors. Lines step (25.4 - 1.4) / 60 = 0.4 cm, and the second page restarts at 1.0 cm.
    double row = 1.4, col = 1.5;
    p->Cmtr2Pix(row, col);
    EXPECT_EQ(t1[0]->pos.y, int(std::lround(row)));
    EXPECT_EQ(t1[0]->pos.x, int(std::lround(col)));
    double row2 = 1.0, col2 = 1.5;
    p->Cmtr2Pix(row2, col2);
    EXPECT_EQ(t2[0]->pos.y, int(std::lround(row2)));
    core::SetPrintServices({});
}

TEST_F(PrintTest, WindowPrintsItsPicture) {
    core::TWindow::NewArgs a;
    a.cTitle = "Piano dei conti";
    a.lPixel = true;
    a.nBottom = 200;
    a.nRight = 300;
    auto w = core::TWindow::New(a);
    kit::ShowWindow(w->hWnd, kit::SW_SHOWNORMAL);
    harness->ok();
    EXPECT_FALSE(w->Print());  // no printing services: the user is told
    EXPECT_EQ(harness->boxes().back().text, "Nessuna stampante disponibile");
    InstallPrinting();
    // Per the checks below, the bitmap goes at top 10 and left 20, drawn at twice its pixel width.
    EXPECT_TRUE(w->Print(10, 20, 2));
    // HardCopy goes through the print dialog, answered here with Magazzino Laser, so the second
    // job is sent to that printer.
    harness->onCommonDialog("print", std::string("Magazzino Laser"));
    EXPECT_TRUE(w->HardCopy(3, true));
    ASSERT_EQ(jobs().size(), 2u);
    EXPECT_EQ(jobs()[0].docName, "Piano dei conti");
    EXPECT_EQ(jobs()[1].printer, "Magazzino Laser");
    const kit::DrawRecord* bmp = nullptr;
    for (const auto& r : jobs()[0].pages.at(0))
        if (r.kind == kit::DrawRecord::Kind::Bitmap) bmp = &r;
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->rect.left, 20);
    EXPECT_EQ(bmp->rect.top, 10);
    EXPECT_EQ(bmp->rect.right - bmp->rect.left, 2 * bmp->pixels->width);
    core::SetPrintServices({});
    kit::DestroyWindow(w->hWnd);
}
