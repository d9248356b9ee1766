// Cell editing driven like a user: Enter, typing, Esc, Tab, Up and Down
// in the cell editor; fast editing and the moves after an edit; formulas;
// drop-down list, button action and check columns; the row-leave
// notification; a table cell under the record lock (a lock held by another
// station writes nothing and keeps the typing); the row buffer.
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/get.h"
#include "grid/xbrowse.h"
#include "grid/xbrwedit.h"
#include "grid_util.h"
#include "kit/messages.h"
#include "kit/testing.h"
#include "rt/error.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "rt/valhelp.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;

namespace {

// Fixture for the editing tests: it keeps the rows the grid is bound to, so cell() can read what
// an edit wrote, and counts each row-leave notification in rowLeaves.
class GridEdit : public GridFixture {
protected:
    // A created grid over n rows {"R<i>", i, "x<i mod 3>"}, marquee 2,
    // every column editable as an edit field.
    void make(long n, int marquee = 2) {
        data = rowsOf(n);
        b = TXBrowse::New(parent.get());
        b->nRight = 399;
        b->nMarqueeStyle = marquee;
        b->SetArray(data);
        for (auto& c : b->aCols) c->nEditType = 1;
        // The counter is the only record of the row-leave notification; tests compare it after a
        // write, after Esc and after Save.
        b->bOnRowLeave = [this](TXBrowse&) { ++rowLeaves; };
        b->CreateFromCode();
        // Sizing the client area for five rows keeps each clicked row (cellY(3) among them) inside
        // the visible grid.
        sizeClient(*b, 380, heightFor(*b, 5));
        // The grid takes the focus before any key is pressed, so the simulated keys of each test
        // reach it and not the parent window.
        b->SetFocus();
        b->Refresh();
    }
    // Row and column are counted from 1, as the grid counts them; 0 for either would wrap the
    // size_t index.
    Value cell(long row, int col) const { return (*data)[size_t(row - 1)].asArray()[size_t(col - 1)]; }
    // Returns the window of the first column whose edit control is live, or nullptr when no cell
    // editor is open; tests use nullptr to see that ending an edit destroys the editor.
    kit::HWND editor() const {
        for (auto& c : b->aCols)
            if (c->oEditGet && c->oEditGet->hWnd) return c->oEditGet->hWnd;
        return nullptr;
    }
    // The vertical middle of a screen row counted from 1; e.g. a 20-pixel header and 18-pixel rows
    // give row 3 at 20 + 36 + 9 = 65.
    int cellY(int row) const { return b->HeaderHeight() + (row - 1) * b->nRowHeight + b->nRowHeight / 2; }

    std::shared_ptr<Array> data;
    int rowLeaves = 0;
};

// Starts on row 1, column 1, where Enter opens the field, Enter again stores it and the grid takes
// the focus back.
TEST_F(GridEdit, EnterOpensTheFieldTypingAndEnterStoreTheValue) {
    make(5);
    kt::Harness h;
    kt::pressKey(kit::VK_RETURN);
    ASSERT_TRUE(b->lEditMode);
    ASSERT_NE(editor(), nullptr);
    EXPECT_EQ(kit::GetFocus(), editor());
    kt::typeText("Nuovo");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(editor(), nullptr);
    EXPECT_EQ(cell(1, 1).asText(), "Nuovo");   // the widened field gives its blanks back
    EXPECT_EQ(b->aShown[1][0], "Nuovo");
    EXPECT_EQ(kit::GetFocus(), b->hWnd);
    // Move type 6 without fast editing stays on the cell.
    EXPECT_EQ(b->nArrayAt, 1);
    EXPECT_EQ(b->nColSel, 1);
    // lEdited stays set while the edited row is current and is cleared once the row is left.
    EXPECT_TRUE(b->lEdited);
    kt::pressKey(kit::VK_DOWN);   // the row is left: notified once
    EXPECT_EQ(rowLeaves, 1);
    EXPECT_FALSE(b->lEdited);
    // A plain edit raises no message box.
    EXPECT_TRUE(h.boxes().empty());
}

// The date picker of a date cell commits what was typed when Enter ends
// it, a single digit included (a day that could still take a second digit).
TEST_F(GridEdit, DatePickerCommitsASingleTypedDigit) {
    // Each case types digits over the stored 15 December 2026; the expected dates keep that month
    // and year and take only the typed day.
    struct Case {
        const char* typed;
        Date expected;
    } cases[] = {
        {"5", Date::fromYmd(2026, 12, 5)},
        {"1", Date::fromYmd(2026, 12, 1)},
        {"2", Date::fromYmd(2026, 12, 2)},
        {"28", Date::fromYmd(2026, 12, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case builds a fresh grid and destroys it at its end, so no editor or column setting
        // carries over from the previous digit.
        make(3);
        (*data)[0].asArray()[1] = Value(Date::fromYmd(2026, 12, 15));
        b->aCols[1]->nEditType = 6;
        b->aCols[1]->cDataType = "D";
        b->nColSel = 2;
        b->Refresh();
        kt::pressKey(kit::VK_RETURN);
        ASSERT_TRUE(b->lEditMode);
        kt::typeText(c.typed);
        kt::pressKey(kit::VK_RETURN);
        kt::pump();
        EXPECT_FALSE(b->lEditMode);
        EXPECT_TRUE(cell(1, 2) == Value(c.expected)) << CVALTOCHAR(cell(1, 2));
        destroy(b);
        b.reset();
    }
}

// Esc throws the typing away, and the notification counter shows it is not counted as leaving an
// edited row.
TEST_F(GridEdit, EscapeRestoresTheValueAndNotifiesOnlyAfterAWrite) {
    make(5);
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("Scartato");
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 1).asText(), "R1");
    EXPECT_EQ(rowLeaves, 0);
    EXPECT_TRUE(parent->hWnd && kit::IsWindowVisible(parent->hWnd));   // Esc in the editor never closes the window
    // A value written, then another edit abandoned with Esc: the row is left once.
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("A");
    kt::pressKey(kit::VK_RETURN);
    // A second Enter on the same cell opens a new edit over the stored "A".
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("B");
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();
    EXPECT_EQ(cell(1, 1).asText(), "A");
    // Only the write of "A" marks the row as edited; the abandoned "B" adds nothing, so the count
    // is 1.
    EXPECT_EQ(rowLeaves, 1);
}

// Down and Up each store the typed text in the row being edited before moving one row.
TEST_F(GridEdit, UpDownAndTabEndTheEditAndMove) {
    make(5);
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("Giu");
    kt::pressKey(kit::VK_DOWN);
    kt::pump();
    EXPECT_EQ(cell(1, 1).asText(), "Giu");
    EXPECT_EQ(b->nArrayAt, 2);
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("Su");
    kt::pressKey(kit::VK_UP);
    kt::pump();
    EXPECT_EQ(cell(2, 1).asText(), "Su");
    EXPECT_EQ(b->nArrayAt, 1);
    // Tab with move type 1: one column right.
    b->nMoveType = 1;
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("T");
    kt::pressKey(kit::VK_TAB);
    kt::pump();
    EXPECT_EQ(cell(1, 1).asText(), "T");
    EXPECT_EQ(b->nColSel, 2);
    EXPECT_FALSE(b->lEditMode);
}

// The number column holds 1, 2 and 3, so the sum footer starts at 6; typing 42 over the 1 of row 1
// gives 6 - 1 + 42 = 47.
TEST_F(GridEdit, ANumberIsEditedThroughItsPictureAndTotalsFollow) {
    make(3);
    auto& c = b->aCols[1];
    c->setFooterType(kSum);
    b->lFooter = true;
    b->MakeTotals();
    EXPECT_EQ(c->nTotal.asDecimal(), Decimal(6));
    b->nColSel = 2;
    kt::pressKey(kit::VK_RETURN);
    ASSERT_TRUE(b->lEditMode);
    kt::typeText("42");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    ASSERT_TRUE(cell(1, 2).isNumber());
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal(42));
    EXPECT_EQ(c->nTotal.asDecimal(), Decimal(47));
}

// Two rows with lAutoAppend off, so the last editable cell of the last row has nowhere to go.
TEST_F(GridEdit, FastEditMovesToTheNextEditableCellAndStopsAtTheEnd) {
    make(2);
    b->lFastEdit = true;
    b->lAutoAppend = false;
    b->aCols[1]->nEditType = 0;   // the number column is read-only
    // Typing starts the edit with that key.
    kt::typeText("Q");
    ASSERT_TRUE(b->lEditMode);
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_EQ(cell(1, 1).asText(), "Q");
    EXPECT_EQ(b->nColSel, 3);   // column 2 skipped
    kt::typeText("Z");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_EQ(cell(1, 3).asText(), "Z");
    // After column 3 of row 1 the move wraps to the first editable column of row 2.
    EXPECT_EQ(b->nArrayAt, 2);   // on to the next row's first editable cell
    EXPECT_EQ(b->nColSel, 1);
    b->nColSel = 3;
    kt::typeText("W");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_EQ(cell(2, 3).asText(), "W");
    EXPECT_EQ(b->nArrayAt, 2);   // the last row without auto-append: stays
    EXPECT_EQ(b->nColSel, 3);
}

// "=10%" is read as a formula and gives 0.1, one unit with one decimal.
TEST_F(GridEdit, FormulasGiveTheirValueAndLettersKeepTheEditorOpen) {
    make(3);
    b->lFormulaEdit = true;
    b->nColSel = 2;
    kt::typeText("=10%");
    ASSERT_TRUE(b->lEditMode);
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal::fromParts(1, 1));
    // The harness collects the message box the refused "=abc" raises, so its text can be checked.
    kt::Harness h;
    h.ok();
    kt::typeText("=abc");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_TRUE(b->lEditMode);   // not a formula: still editing, and said
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_EQ(h.boxes()[0].text, "\"=abc\" non \xE8 un importo n\xE9 una formula.");
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal::fromParts(1, 1));
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);

    struct Case {
        const char* text;
        std::optional<Decimal> want;
    };
    // A comma is the decimal separator ("1,5+1" is 2.5); division by zero, a trailing operator, a
    // function name and an unclosed bracket give no value.
    const Case cases[] = {{"2*(3+4)", Decimal(14)}, {"1,5+1", Decimal::fromParts(25, 1)}, {"-4/2", Decimal(-2)},
                          {"50%*200", Decimal(100)}, {"1/0", std::nullopt}, {"2+", std::nullopt},
                          {"SQRT(4)", std::nullopt}, {"(1", std::nullopt}};
    for (const auto& k : cases) {
        auto r = evalFormula(k.text);
        EXPECT_EQ(r.has_value(), k.want.has_value()) << k.text;
        if (r && k.want) EXPECT_EQ(*r, *k.want) << k.text;
    }
}

// An amount pasted into a cell or written in a formula is read as the
// column's field reads it typed: the thousands dot as such, and what the
// field would refuse refused with its message, the cell left as it was.
TEST_F(GridEdit, AmountsPastedOrInFormulasAreReadTheItalianWay) {
    kt::Harness h;
    auto* harness = &h;
    make(3);
    b->nColSel = 2;
    // With no picture on the column the dot is read as the thousands separator: "1.000,50" is
    // 1000.50 and "1.000" is 1000.
    b->Paste(std::string("1.000,50"));
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal::fromParts(100050, 2));
    b->Paste(std::string("1.000"));
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal(1000));
    auto& c = b->aCols[1];
    // The picture caps the column at 9.999,99 with the dot and comma swapped, which sets the
    // limits the refused pastes run into.
    c->cEditPicture = "@E 9,999.99";
    struct Refused {
        const char* text;
        const char* message;
    };
    // "1.00" has a dot not followed by three digits, "12.345" exceeds the picture and "12abc" is
    // not a number; each is refused with the message that begins here.
    const Refused refused[] = {
        {"1.00", "Il punto separa le migliaia"},
        {"12.345", "Importo troppo grande: il campo contiene al massimo 9.999,99."},
        {"12abc", "\"12abc\" non \xE8 un importo."},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.text);
        harness->ok();
        b->Paste(std::string(r.text));
        ASSERT_FALSE(harness->boxes().empty());
        EXPECT_EQ(harness->boxes().back().caption, kAmountRefusalTitle);
        // rfind at position 0 checks that the box text starts with the expected message, leaving
        // any further text unchecked.
        EXPECT_EQ(harness->boxes().back().text.rfind(r.message, 0), 0u) << harness->boxes().back().text;
        EXPECT_EQ(cell(1, 2).asDecimal(), Decimal(1000));   // never a part of it
    }

    b->lFormulaEdit = true;
    kt::typeText("=1.000*2");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal(2000));
    harness->ok();
    kt::typeText("=5.000*2");   // 10.000,00: wider than the field
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_TRUE(b->lEditMode);
    EXPECT_EQ(harness->boxes().back().text, "Importo troppo grande: il campo contiene al massimo 9.999,99.");
    EXPECT_EQ(cell(1, 2).asDecimal(), Decimal(2000));
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();

    struct Case {
        const char* text;
        std::optional<Decimal> want;
    };
    // Formulas follow the same thousands rule: "1.5" and "1.00,5" misuse the dot and give no
    // value.
    const Case cases[] = {{"1.000,5+1", Decimal::fromParts(10015, 1)}, {"2*1.000", Decimal(2000)},
                          {"1.5+1", std::nullopt}, {"1.00,5", std::nullopt}};
    for (const auto& k : cases) {
        auto r = evalFormula(k.text);
        EXPECT_EQ(r.has_value(), k.want.has_value()) << k.text;
        if (r && k.want) EXPECT_EQ(*r, *k.want) << k.text;
    }
}

// The validation callback refuses "NO", trailing blanks trimmed, so Enter leaves the editor open
// and the cell unchanged.
TEST_F(GridEdit, ValidationKeepsTheEditorUntilAccepted) {
    make(3);
    auto& c = b->aCols[0];
    c->bEditValid = [](core::TControl& e, TXBrwColumn&) {
        auto* g = dynamic_cast<controls::TGet*>(&e);
        return g && rtrim(g->oGet->VarGet().asText()) != "NO";
    };
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("NO");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_TRUE(b->lEditMode);
    EXPECT_EQ(cell(1, 1).asText(), "R1");
    // Typing after Home writes over "NO", as the stored "SI" shows.
    kt::pressKey(kit::VK_HOME);
    kt::typeText("SI");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 1).asText(), "SI");
}

// A click on row 3 during an edit ends it without writing and moves the selection to the clicked
// row.
TEST_F(GridEdit, AClickElsewhereInTheGridDropsTheTyping) {
    make(5);
    kt::pressKey(kit::VK_RETURN);
    kt::typeText("Perso");
    kt::click(b->hWnd, b->colLeft(1) + 5, cellY(3));
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 1).asText(), "R1");
    EXPECT_EQ(b->nArrayAt, 3);
    EXPECT_EQ(editor(), nullptr);
}

// Each call below lacks the callback it needs, returns false and shows one box, so three boxes
// come in call order with the class as caption.
TEST_F(GridEdit, MissingCallbacksSayWhatIsMissing) {
    make(2);
    kt::Harness h;
    auto& c = b->aCols[0];
    c->bOnPostEdit = nullptr;
    EXPECT_FALSE(c->Edit());
    c->bOnPostEdit = [](TXBrwColumn&, const Value&, int) {};
    c->nEditType = 2;
    EXPECT_FALSE(c->ShowBtnList());
    c->nEditType = 3;
    EXPECT_FALSE(c->RunBtnAction());
    ASSERT_EQ(h.boxes().size(), 3u);
    EXPECT_EQ(h.boxes()[0].text, "oCol:bOnPostEdit not defined");
    EXPECT_EQ(h.boxes()[1].text, "oCol:aEditListTxt not defined");
    EXPECT_EQ(h.boxes()[2].text, "oCol:bEditBlock not defined");
    for (const auto& box : h.boxes()) EXPECT_EQ(box.caption, "Grid: Class TXBrwColumn");
    EXPECT_FALSE(b->lEditMode);
}

// Row 1 holds "x1" in column 3 (1 mod 3), so the list opens on entry 1; Down then picks entry 2
// and stores its bound value "x2", not the text "Due".
TEST_F(GridEdit, ListChoosesABoundValue) {
    make(3);
    auto& c = b->aCols[2];
    c->nEditType = 2;
    c->aEditListTxt = {"Zero", "Uno", "Due"};
    c->aEditListBound = {Value("x0"), Value("x1"), Value("x2")};
    b->nColSel = 3;
    kt::pressKey(kit::VK_RETURN);   // opens the list on the current entry ("x1")
    ASSERT_TRUE(b->lEditMode);
    ASSERT_TRUE(c->oEditLbx && c->oEditLbx->hWnd);
    EXPECT_EQ(kit::SendMessage(c->oEditLbx->hWnd, kit::LB_GETCURSEL, 0, 0), 1);
    kt::pressKey(kit::VK_DOWN);
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 3).asText(), "x2");
    // Esc chooses nothing.
    kt::pressKey(kit::VK_RETURN);
    kt::pressKey(kit::VK_UP);
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(cell(1, 3).asText(), "x2");
}

TEST_F(GridEdit, ButtonActionAndCheckColumnPostValues) {
    make(3);
    auto& c = b->aCols[2];
    c->nEditType = 3;
    int calls = 0;
    c->bEditBlock = [&](int, int, TXBrwColumn&, int) {
        ++calls;
        return Value("scelto");
    };
    b->nColSel = 3;
    b->Refresh();
    // A click on the "..." area of the current cell runs the action.
    int right = b->colLeft(3) + c->nWidth;
    kt::click(b->hWnd, right - 5, cellY(1));
    kt::pump();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(cell(1, 3).asText(), "scelto");
    EXPECT_FALSE(b->lEditMode);

    // A check column: the space bar toggles it.
    (*data)[0].asArray()[1] = Value(true);
    auto& k = b->aCols[1];
    k->SetCheck({}, Value(true));
    b->nColSel = 2;
    b->Refresh();
    kt::typeText(" ");
    EXPECT_EQ(cell(1, 2), Value(false));
    kt::typeText(" ");
    EXPECT_EQ(cell(1, 2), Value(true));
}

// Names given to Get and Set match the column header in any letter case, as "NOME", "nome" and
// "Nome" all reach the same column.
TEST_F(GridEdit, RowBufferSavesWhatChangedAndNamesItsValues) {
    make(3);
    int saves = 0, unlocks = 0;
    b->bUnLock = [&] { ++unlocks; };
    b->aCols[0]->cHeader = "Nome";
    auto row = b->CurrentRow();
    row->bSave = [&](TXbrRow&) { ++saves; };
    EXPECT_FALSE(row->Modified());
    // Save with nothing changed still runs bSave and bUnLock and counts as leaving the row once.
    EXPECT_TRUE(row->Save());   // nothing changed: callbacks still run
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(unlocks, 1);
    EXPECT_EQ(rowLeaves, 1);
    row->Set("NOME", Value("Cambiato"));
    EXPECT_TRUE(row->Modified());
    EXPECT_EQ(row->Get("nome").asText(), "Cambiato");
    row->Undo();
    EXPECT_EQ(row->Get("Nome").asText(), "R1");
    row->Set("nome", Value("Salvato"));
    // The grid moves to row 2 before Save, yet the buffer writes row 1, the row it was taken from,
    // and leaves the grid on row 2.
    b->GoDown();
    EXPECT_TRUE(row->Save());
    EXPECT_EQ(cell(1, 1).asText(), "Salvato");
    EXPECT_EQ(b->nArrayAt, 2);   // the grid's own row kept
    EXPECT_FALSE(row->Modified());
    try {
        (void)row->Get("NESSUNO");
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        // A name that matches no column makes Get fail with subcode 1004 and Set with 1005.
        EXPECT_EQ(e.error().subCode, 1004);
    }
    try {
        row->Set("NESSUNO", Value(1));
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.error().subCode, 1005);
    }
}

// ---- a table cell under the record lock ------------------------------------------------------

class GridEditTable : public GridEdit {
protected:
    // The table is created and filled under an exclusive open, closed, then reopened and selected
    // before SetRDD binds the grid to it.
    void SetUp() override {
        GridEdit::SetUp();
        // mkdtemp replaces the Xs of the template in place, so tmpl must stay writable and alive
        // for the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-gridedit-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = (dir / "CLIENTI").string();
        std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 6, 0}, {"NOME", 'C', 20, 0}};
        ASSERT_TRUE(dbf::createTable(file, fields));
        dbf::Area a = dbf::open(file, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value("C" + std::to_string(i))));
            ASSERT_TRUE(a.put("NOME", Value("Cliente " + std::to_string(i))));
        }
        a.close();
        table = dbf::open(file);
        table.goTop();
        dbf::select(table);
        b = TXBrowse::New(parent.get());
        b->nRight = 499;
        b->SetRDD(true, false);
        for (auto& c : b->aCols) c->nEditType = 1;
        b->CreateFromCode();
        sizeClient(*b, 480, heightFor(*b, 5));
        b->SetFocus();
        b->Refresh();
        // Column 2 is the 20-character NOME field that the tests edit.
        b->nColSel = 2;
    }
    // The grid is torn down before all areas are closed and the temporary directory is removed.
    void TearDown() override {
        GridEdit::TearDown();
        b.reset();
        dbf::closeAll();
        std::filesystem::remove_all(dir);
    }
    // Reads the stored name through a separate area, so the result is what the file holds for that
    // record.
    std::string stored(uint32_t rec) {
        dbf::Area other = dbf::open(file);
        (void)other.goTo(rec);
        std::string t = rtrim(other.get("NOME").asText());
        other.close();
        return t;
    }

    std::filesystem::path dir;
    std::string file;
    dbf::Area table;
};

TEST_F(GridEditTable, AnEditIsWrittenUnderTheLockAndTheLockIsReleased) {
    kt::Harness h;
    kt::pressKey(kit::VK_RETURN);
    ASSERT_TRUE(b->lEditMode);
    kt::pressKey(kit::VK_END);
    // Twenty backspaces from the end clear every character of the 20-wide field before "Verdi" is
    // typed.
    for (int i = 0; i < 20; ++i) kt::pressKey(kit::VK_BACK);
    kt::typeText("Verdi");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(stored(1), "Verdi");
    EXPECT_FALSE(table.isLocked(1));   // another station may write it now
    EXPECT_TRUE(h.boxes().empty());
}

TEST_F(GridEditTable, ARecordLockedElsewhereWritesNothingAndKeepsTheTyping) {
    // A second area holds the lock on record 1 during the edit.
    dbf::Area other = dbf::open(file);
    ASSERT_TRUE(other.goTo(1));
    ASSERT_TRUE(other.lock());
    kt::Harness h;
    h.ok();
    kt::pressKey(kit::VK_RETURN);
    kt::pressKey(kit::VK_HOME);
    kt::typeText("Gialli");
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    ASSERT_EQ(h.boxes().size(), 1u);
    EXPECT_NE(h.boxes()[0].text.find("occupato da un altro utente"), std::string::npos);
    EXPECT_EQ(stored(1), "Cliente 1");
    ASSERT_TRUE(b->lEditMode);   // the field stays open with what was typed
    auto* g = dynamic_cast<controls::TGet*>(b->aCols[1]->oEditGet.get());
    ASSERT_NE(g, nullptr);
    // Only the first six characters are compared, since typing after Home overwrote just the start
    // of "Cliente 1".
    EXPECT_EQ(rtrim(g->oGet->VarGet().asText()).substr(0, 6), "Gialli");
    // The other station lets go: Enter again writes it.
    other.unlock();
    // Once the other area unlocks, the same open field is committed with a second Enter and
    // nothing is typed again.
    kt::pressKey(kit::VK_RETURN);
    kt::pump();
    EXPECT_FALSE(b->lEditMode);
    EXPECT_EQ(stored(1).substr(0, 6), "Gialli");
    other.close();
}

}  // namespace
