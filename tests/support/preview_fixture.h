// Window tests whose routines print to the preview: the office printer
// (300 dpi) and the printing services installed for each test; at the end
// the previews closed, the printers removed and the real clock back.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kit/emf.h"
#include "kit/printer.h"
#include "print/preview.h"
#include "print/printer.h"
#include "print/services.h"
#include "rt/clock.h"
#include "support/window_fixture.h"

namespace ctb::testing {

// The recording printer "Ufficio" at 300 dpi as the only one installed.
inline void installOfficePrinter() {
    kit::FakePrinter office;
    office.name = "Ufficio";
    office.dpiX = office.dpiY = 300;
    kit::InstallFakePrinters({office});
}

// The pages of the last preview opened, as the printer drew them; empty
// when none is open.
inline std::vector<kit::EmfPage> previewPages() {
    std::vector<kit::EmfPage> out;
    auto previews = print::OpenPreviews();
    if (previews.empty()) return out;
    for (auto& m : previews.back()->oDevice->aMeta)
        if (auto p = kit::ReadEmf(m)) out.push_back(std::move(*p));
    return out;
}

// The texts drawn on a page, in order.
inline std::vector<std::string> pageTexts(const kit::EmfPage& page) {
    std::vector<std::string> out;
    for (auto& r : page.records)
        if (r.kind == kit::DrawRecord::Kind::Text) out.push_back(r.utf8);
    return out;
}

class PreviewKitTest : public KitTest {
protected:
    static void SetUpTestSuite() { kit::InitApplication(); }
    void SetUp() override {
        KitTest::SetUp();
        installOfficePrinter();
        print::InstallPrinting();
    }
    void TearDown() override {
        for (auto& p : print::OpenPreviews()) p->Close();
        kt::pump();
        kit::RemoveFakePrinters();
        resetClock();
        KitTest::TearDown();
    }
};

}  // namespace ctb::testing
