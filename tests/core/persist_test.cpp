// Saved forms: the binary layout, the round trip, and a loader that never
// calls what a file names.
#include <gtest/gtest.h>

#include "core/persist.h"
#include "core/window.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;

namespace {
WindowPtr defaultWindow() {
    TWindow::NewArgs a;   // 2, 2, 20, 70 in text cells
    return TWindow::New(a);
}
// Two bytes, low byte first, holding the low 16 bits of n: i16(11) gives 0x0B then 0x00, and
// i16(258) gives 0x02 then 0x01.
std::string i16(int n) { return std::string{char(n & 0xFF), char((n >> 8) & 0xFF)}; }
}  // namespace

TEST(Forms, DefaultsSaveAnEmptyRecord) {
    auto w = defaultWindow();
    // An object record is "O", the byte count of the rest, the class name after its length, and
    // the item count. At the defaults no items are saved, so the byte count is 11 = 2 + 7 + 2.
    EXPECT_EQ(w->Save(), "O" + i16(11) + i16(7) + "TWINDOW" + i16(0));
    kit::DestroyWindow(w->hWnd);
}

TEST(Forms, LoadOfSaveRestoresTheProperties) {
    auto w = defaultWindow();
    w->SetText("Anagrafica");
    w->cVarName = "oWndAna";
    w->nClrPane = 0x00FF00;
    w->Cargo = Value(Array{Value("a"), Value(12), Value(true), Value(Date::fromYmd(2026, 1, 31)),
                           Value(Array{Value("nested")})});
    std::string saved = w->Save();
    auto fresh = defaultWindow();
    fresh->Load(saved);
    EXPECT_EQ(fresh->cTitle(), "Anagrafica");
    EXPECT_EQ(fresh->cVarName, "oWndAna");
    EXPECT_EQ(fresh->nClrPane, 0x00FF00u);
    ASSERT_TRUE(fresh->Cargo.isArray());
    auto& c = fresh->Cargo.asArray();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0].asText(), "a");
    EXPECT_EQ(c[1].asDecimal(), Decimal(12));
    EXPECT_TRUE(c[2].asBool());
    EXPECT_EQ(c[3].asDate(), Date::fromYmd(2026, 1, 31));
    EXPECT_EQ(c[4].asArray()[0].asText(), "nested");
    // Saving the loaded window must give the same bytes, so Load restored everything Save wrote.
    EXPECT_EQ(fresh->Save(), saved);
    kit::DestroyWindow(w->hWnd);
    kit::DestroyWindow(fresh->hWnd);
}

TEST(Forms, ArrayLayout) {
    Value a(Array{Value("AB"), Value(true)});
    // Each element is a type letter, a two-byte length and its text: 5 bytes for "AB" and 6 for
    // the logical, 11 in all. The header's 2 + 11 = 13 also counts the two-byte element count.
    std::string body = "C" + i16(2) + "AB" + "L" + i16(3) + ".T.";
    EXPECT_EQ(ASAVE(a), "A" + i16(2 + int(body.size())) + i16(2) + body);
    Value back = AREAD(ASAVE(a));
    ASSERT_EQ(back.asArray().size(), 2u);
    EXPECT_EQ(back.asArray()[0].asText(), "AB");
    // A damaged text gives what could be read, never a crash.
    std::string cut = ASAVE(a).substr(0, 8);
    // The first 8 bytes stop right after the first element's length, before its text "AB".
    Value part = AREAD(cut);
    EXPECT_TRUE(part.isArray());
}

TEST(Forms, EventsAndClassesNamedByAFileAreNeverCalledOrBuilt) {
    auto w = defaultWindow();
    bool closed = false;
    w->bValid = [&](TWindow&) {
        closed = true;
        return true;
    };
    // Items: OnClick = "End", cTitle = "X", oMenu = an object of an unknown class.
    std::string unknown = "O" + i16(2 + 6 + 2) + i16(6) + "TSHELL" + i16(0);
    // After the item count of 3, each item is its name after its length, followed by its value.
    // The record of the unknown class counts 2 + 6 + 2 = 10 bytes.
    std::string body = i16(7) + "OnClick" + "C" + i16(3) + "End" + i16(6) + "cTitle" + "C" + i16(1) + "X" + i16(5) +
                       "oMenu" + unknown;
    w->Load(i16(3) + body);
    EXPECT_EQ(w->cTitle(), "X");
    // The event's text is kept under its name, and SaveToText writes it out, while OnClick stays
    // unbound.
    EXPECT_EQ(w->eventNames_["OnClick"], "End");
    EXPECT_FALSE(w->OnClick);
    EXPECT_EQ(w->oMenu, nullptr);
    // A click runs nothing named by the file.
    kit::SendMessage(w->hWnd, kit::WM_LBUTTONUP, 0, 0);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(OREAD(unknown).isNil());
    EXPECT_NE(w->SaveToText().find("::OnClick = { |nRow, nCol, nKeyFlags |  ::End(nRow, nCol, nKeyFlags ) }"),
              std::string::npos);
    kit::DestroyWindow(w->hWnd);
}
