// TComboBox: text and numeric bindings, the selection change, incremental
// search, the editable form and positions outside the list.
#include <gtest/gtest.h>

#include "controls/combo.h"
#include "core/dialog.h"
#include "kit/bitmap.h"
#include "kit/gdi.h"
#include "kit/gdi_record.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "kit/window.h"

using namespace ctb;
using namespace ctb::core;
using namespace ctb::controls;
namespace kt = ctb::kit::testing;

namespace {

// Four items, at 1-based positions 1 to 4.
const std::vector<std::string> kMonths = {"Gennaio", "Febbraio", "Marzo", "Aprile"};

// A shown 400 x 300 pixel window. combo() builds a 150-wide combo at (10, 10) bound to v by
// reference, so v must outlive the combo; more can adjust the arguments just before New.
struct Host {
    WindowPtr win;
    Host() {
        TWindow::NewArgs a;
        a.lPixel = true;
        a.nBottom = 300;
        a.nRight = 400;
        win = TWindow::New(a);
        kit::ShowWindow(win->hWnd, kit::SW_SHOWNORMAL);
    }
    ~Host() {
        if (win->hWnd) kit::DestroyWindow(win->hWnd);
    }
    std::shared_ptr<TComboBox> combo(Value& v, std::vector<std::string> items = kMonths,
                                     std::function<void(TComboBox::NewArgs&)> more = {}) {
        TComboBox::NewArgs a;
        a.oWnd = win.get();
        a.lPixel = true;
        a.nRow = 10;
        a.nCol = 10;
        a.nWidth = 150;
        a.aItems = std::move(items);
        // Given a value, the binding stores and returns it; given null, it returns the current
        // value.
        a.bSetGet = [&v](const Value* n) { return n ? (v = *n) : v; };
        if (more) more(a);
        return TComboBox::New(a);
    }
};

// CB_GETCURSEL is zero-based and -1 when nothing is chosen, while nAt is 1-based and 0 when
// nothing is chosen, so nAt 1 matches a selection of 0.
int curSel(const std::shared_ptr<TComboBox>& c) { return int(kit::SendMessage(c->hWnd, kit::CB_GETCURSEL, 0, 0)); }

}  // namespace

TEST(ComboBox, EmptyTextBindsTheFirstItemAndNumbersArePositions) {
    Host h;
    Value month("");
    // An empty text binding takes the first item.
    auto c = h.combo(month);
    EXPECT_EQ(month.asText(), "Gennaio");
    EXPECT_EQ(c->nAt, 1);
    EXPECT_EQ(curSel(c), 0);

    Value pos(0);
    auto n = h.combo(pos);
    EXPECT_EQ(pos.asDecimal(), Decimal(1));   // 0 shows and binds the first item
    // A numeric binding stores the position rather than the text.
    n->Set(Value(3));
    EXPECT_EQ(n->nAt, 3);
    EXPECT_EQ(pos.asDecimal(), Decimal(3));
    // Positions outside the list are never shown nor bound.
    n->Set(Value(9));
    n->Select(-2);
    EXPECT_EQ(n->nAt, 3);
    EXPECT_EQ(pos.asDecimal(), Decimal(3));
    // Against four items, Add at 9, Insert at 0, Modify at 7, Del at 0 and Del at 8 all leave both
    // the list and the control untouched.
    n->Add("Maggio", 9);
    n->Insert("Maggio", 0);
    n->Modify("X", 7);
    n->Del(0);
    n->Del(8);
    EXPECT_EQ(n->aItems, kMonths);
    EXPECT_EQ(kit::SendMessage(n->hWnd, kit::CB_GETCOUNT, 0, 0), 4);
    // Trace: appending Maggio, then Zero inserted at 1, then Zero renamed Primo, then Del(2)
    // removes Gennaio.
    n->Add("Maggio");
    n->Insert("Zero", 1);
    n->Modify("Primo", 1);
    n->Del(2);
    EXPECT_EQ(n->aItems, (std::vector<std::string>{"Primo", "Febbraio", "Marzo", "Aprile", "Maggio"}));
}

TEST(ComboBox, SetIgnoresCaseAndBlanksAndChangeRunsOncePerChoice) {
    Host h;
    Value month("Marzo");
    std::vector<std::string> changes;
    auto c = h.combo(month, kMonths, [&](TComboBox::NewArgs& a) {
        a.bChange = [&](TComboBox&, const Value& shown) {
            changes.push_back(shown.asText());
            return Value();
        };
    });
    EXPECT_EQ(c->nAt, 3);
    // Blanks and case are ignored: "  aprile " lands on position 4, which is selection 3.
    c->Set(Value("  aprile "));
    EXPECT_EQ(c->nAt, 4);
    EXPECT_EQ(curSel(c), 3);
    // The user picks the second month through the list.
    kit::SetFocus(c->hWnd);
    kt::pump();
    // From Aprile, two Up keys move to Marzo and then Febbraio. Each move binds the value and
    // calls bChange with the shown text.
    kt::pressKey(kit::VK_UP);
    kt::pressKey(kit::VK_UP);
    kt::pump();
    EXPECT_EQ(month.asText(), "Febbraio");
    EXPECT_EQ(changes, (std::vector<std::string>{"Marzo", "Febbraio"}));
    // The same item again: no change callback.
    kit::SendMessage(c->hWnd, kit::CB_SETCURSEL, 1, 0);
    c->Change();
    EXPECT_EQ(changes.size(), 2u);
    // A text that is not an item is bound as text.
    c->Set(Value("Giugno"));
    EXPECT_EQ(month.asText(), "Giugno");
}

TEST(ComboBox, AValueOutsideTheItemsShowsNoItemAndAnyPickIsAChange) {
    Host h;
    const std::vector<std::string> modules = {"ALLEGATO CLIENTI", "ALLEGATO FORNITORI"};
    Value chosen("");
    std::vector<std::string> picks;
    auto none = h.combo(chosen, modules, [&](TComboBox::NewArgs& a) {
        // lNoneChosen lets an empty value stay unmatched instead of taking the first item.
        a.lNoneChosen = true;
        a.bChange = [&](TComboBox&, const Value& shown) {
            picks.push_back(shown.asText());
            return Value();
        };
    });
    // Nothing chosen: nothing bound, nothing shown.
    EXPECT_EQ(chosen.asText(), "");
    EXPECT_EQ(none->nAt, 0);
    EXPECT_EQ(curSel(none), -1);
    EXPECT_EQ(kit::GetWindowText(none->hWnd), "");
    // Refresh keeps the empty selection as it was.
    none->Refresh();
    EXPECT_EQ(curSel(none), -1);
    // Picking the first item is a choice like any other.
    kit::SendMessage(none->hWnd, kit::CB_SETCURSEL, 0, 0);
    none->Change();
    EXPECT_EQ(chosen.asText(), "ALLEGATO CLIENTI");
    EXPECT_EQ(picks, (std::vector<std::string>{"ALLEGATO CLIENTI"}));

    // Without the flag a text that no item matches drops the item shown
    // before, and choosing the first item then reaches the caller.
    Value month("Marzo");
    int changes = 0;
    auto c = h.combo(month, kMonths, [&](TComboBox::NewArgs& a) {
        a.bChange = [&](TComboBox&, const Value&) {
            ++changes;
            return Value();
        };
    });
    // Marzo is selection 2; the text Giugno clears both the selection and nAt.
    EXPECT_EQ(curSel(c), 2);
    c->Set(Value("Giugno"));
    EXPECT_EQ(curSel(c), -1);
    EXPECT_EQ(c->nAt, 0);
    EXPECT_EQ(kit::GetWindowText(c->hWnd), "");
    kit::SendMessage(c->hWnd, kit::CB_SETCURSEL, 0, 0);
    // Coming from no selection, picking the first item binds Gennaio and calls bChange once.
    c->Change();
    EXPECT_EQ(month.asText(), "Gennaio");
    EXPECT_EQ(changes, 1);
}

TEST(ComboBox, IncrementalSearchChoosesExactKeysOnly) {
    Host h;
    Value v("AB");
    int changes = 0;
    // Items AB, ABC and X1. Set puts nAt on ABC at position 2, and focusing clears the search key.
    auto c = h.combo(v, {"AB", "ABC", "X1"}, [&](TComboBox::NewArgs& a) {
        a.bChange = [&](TComboBox&, const Value&) {
            ++changes;
            return Value();
        };
    });
    c->lIncSearch = true;
    c->Set(Value("ABC"));
    kit::SetFocus(c->hWnd);
    kt::pump();
    EXPECT_TRUE(c->cSearchKey.empty());
    // Typed keys collect in upper case. "A" matches no item exactly, so position 2 stays; "AB"
    // matches item 1, binds it and fires bChange once.
    kt::typeText("a");
    kt::pump();
    EXPECT_EQ(c->nAt, 2);   // "A" is no item: the current one stays
    kt::typeText("b");
    kt::pump();
    EXPECT_EQ(c->nAt, 1);
    EXPECT_EQ(v.asText(), "AB");
    EXPECT_EQ(changes, 1);
    // "ABX" matches nothing, so nAt stays at 1; Backspace drops the last character and the key is
    // "AB" again.
    kt::typeText("x");
    kt::pump();
    EXPECT_EQ(c->nAt, 1);
    kt::pressKey(kit::VK_BACK);
    kt::pump();
    EXPECT_EQ(c->cSearchKey, "AB");
    // A space empties the key without moving the selection.
    kt::typeText(" ");
    kt::pump();
    EXPECT_EQ(c->cSearchKey, "");
    EXPECT_EQ(c->nAt, 1);
}

TEST(ComboBox, EditableFormShowsTextsNotInTheList) {
    Host h;
    Value v("Marzo");
    // nStyle 2 creates an inner oGet, and the window text shows the bound text even when it is not
    // an item.
    auto c = h.combo(v, kMonths, [](TComboBox::NewArgs& a) { a.nStyle = 2; });
    ASSERT_NE(c->oGet, nullptr);
    EXPECT_TRUE(c->oGet->lReadOnly);
    EXPECT_EQ(kit::GetWindowText(c->hWnd), "Marzo");
    c->Set(Value("Altro"));
    EXPECT_EQ(v.asText(), "Altro");
    EXPECT_EQ(kit::GetWindowText(c->hWnd), "Altro");
    // Reset(false) sets nAt to 0 and empties the bound value.
    c->Reset(false);
    EXPECT_EQ(c->nAt, 0);
    EXPECT_EQ(v.asText(), "");
    // SetItems with false replaces the list and binds its first item. FindString("D") gives 2 for
    // Due, and Find of a missing text answers false.
    c->SetItems({"Uno", "Due"}, false);
    EXPECT_EQ(v.asText(), "Uno");
    EXPECT_EQ(c->FindString("D"), 2);
    EXPECT_FALSE(c->Find("Tre"));
}

TEST(ComboBox, EscapeClosesAnOpenList) {
    kt::Harness harness;
    TDialog::NewArgs a;
    a.nWidth = 300;
    a.nHeight = 150;
    auto d = TDialog::New(a);
    Value v("");
    TComboBox::NewArgs ca;
    ca.oWnd = d.get();
    ca.lPixel = true;
    ca.nWidth = 120;
    ca.aItems = kMonths;
    ca.bSetGet = [&v](const Value* n) { return n ? (v = *n) : v; };
    auto c = TComboBox::New(ca);
    bool openBefore = false, openAfter = true, dialogAlive = false;
    // The callback runs while the modal dialog is up. It opens the list, presses Escape, records
    // both states, then ends the dialog so ActivateDialog returns.
    harness.onDialog([&](kit::HWND dlg) {
        kit::SetFocus(c->hWnd);
        c->Open();
        kt::pump();
        openBefore = c->IsOpen();
        c->KeyDown(int(kit::VK_ESCAPE), 0);
        kt::pump();
        openAfter = c->IsOpen();
        dialogAlive = kit::IsWindow(dlg);
        d->End(1);
    });
    d->ActivateDialog({});
    // The empty value took the first item when the combo was created.
    EXPECT_EQ(v.asText(), "Gennaio");
    EXPECT_TRUE(openBefore);
    EXPECT_FALSE(openAfter);
    EXPECT_TRUE(dialogAlive);
}

TEST(ComboBox, OwnerDrawnItemsCarryTheirPictures) {
    Host h;
    Value v("Due");
    std::vector<std::pair<int, kit::UINT>> drawn;
    // aBitmaps switches on owner drawing, and the first picture's size sets nBmpWidth and
    // nBmpHeight.
    auto c = h.combo(v, {"Uno", "Due"}, [&](TComboBox::NewArgs& a) {
        a.aBitmaps = {"SLZ_BAR", "PNOTA_BAR"};
        a.bDrawItem = [&](TComboBox&, const kit::DRAWITEMSTRUCT& d) {
            drawn.emplace_back(d.itemID, d.itemState);
            return Value();
        };
    });
    ASSERT_TRUE(c->lOwnerDraw);
    ASSERT_EQ(c->aBitmaps.size(), 2u);
    kit::SIZE first = kit::BitmapSize(c->aBitmaps[0]);
    EXPECT_EQ(c->nBmpHeight, first.cy);
    EXPECT_EQ(c->nBmpWidth, first.cx);
    // The parent asks the list for its item height: the picture's.
    kit::MEASUREITEMSTRUCT m;
    m.CtlType = kit::ODT_COMBOBOX;
    m.CtlID = kit::UINT(c->nId);
    // 13 is only a starting value, which the answer replaces with the picture height.
    m.itemHeight = 13;
    kit::SendMessage(h.win->hWnd, kit::WM_MEASUREITEM, kit::WPARAM(c->nId), kit::LPARAM(&m));
    EXPECT_EQ(int(m.itemHeight), first.cy);
    // The closed list shows its chosen item drawn by the control.
    kit::InvalidateRect(c->hWnd, nullptr, true);
    kit::UpdateWindow(c->hWnd);
    kt::pump();
    ASSERT_FALSE(drawn.empty());
    // itemID 1 is the zero-based Due, the bound item; ODS_COMBOBOXEDIT marks the drawing of the
    // closed field.
    EXPECT_EQ(drawn.back().first, 1);
    EXPECT_TRUE(drawn.back().second & kit::ODS_COMBOBOXEDIT);
    // Drawn on a context of ours: the picture at the left, the text after it.
    kit::DrawLog log;
    kit::HDC dc = kit::CreateRecordingDC(&log, 200, first.cy);
    kit::DRAWITEMSTRUCT d;
    d.CtlType = kit::ODT_COMBOBOX;
    d.CtlID = kit::UINT(c->nId);
    d.itemID = 0;
    d.hDC = dc;
    d.rcItem = kit::RECT{0, 0, 200, first.cy};
    // The parent forwards the draw request by id. Item 0 is drawn on the recording DC, and the
    // last picture and "Uno" records decide the two flags.
    kit::SendMessage(h.win->hWnd, kit::WM_DRAWITEM, kit::WPARAM(c->nId), kit::LPARAM(&d));
    bool picture = false, text = false;
    for (const auto& r : log.records()) {
        if (r.kind == kit::DrawRecord::Kind::Bitmap) picture = r.rect.left < first.cx;
        if (r.kind == kit::DrawRecord::Kind::Text && r.text == "Uno") text = r.box.left >= first.cx;
    }
    EXPECT_TRUE(picture);
    EXPECT_TRUE(text) << log.dump();
    kit::DeleteDC(dc);
}

TEST(ComboBox, DesignerLineAndItemsProperty) {
    Host h;
    Value v("Marzo");
    auto c = h.combo(v);
    // The expected line is "@ row, col COMBOBOX oCbx<id> ITEMS {...} OF oWnd SIZE width, height
    // PIXEL", with the real id and height filled in.
    EXPECT_EQ(c->cGenPrg(), "   @ 10, 10 COMBOBOX oCbx" + std::to_string(c->nId) +
                                " ITEMS { \"Gennaio\", \"Febbraio\", \"Marzo\", \"Aprile\" } OF oWnd SIZE 150, " +
                                std::to_string(c->nHeight()) + " PIXEL\r\n");
    // aItems is listed first. setProperty replaces the items from an array and refuses plain text.
    EXPECT_EQ(c->aProperties().front(), "aItems");
    EXPECT_EQ(c->getProperty("aItems").asArray().size(), 4u);
    EXPECT_TRUE(c->setProperty("aItems", Value(ctb::Array{Value("Uno"), Value("Due")})));
    EXPECT_EQ(c->aItems, (std::vector<std::string>{"Uno", "Due"}));
    EXPECT_FALSE(c->setProperty("aItems", Value("Uno")));
}
