// Editing a browse cell through the harness (typed keys on the real
// editor), the table cell written back to its record, and the browse
// printed as a list report on a fake printer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "browse/wbrowse.h"
#include "core/resources.h"
#include "browse_util.h"
#include "kit/gdi.h"
#include "kit/messages.h"
#include "kit/printer.h"
#include "kit/testing.h"
#include "rt/picture.h"
#include "kit/window.h"
#include "rt/clock.h"
#include "rt/text.h"

using namespace ctb;
using namespace ctb::browse;
using namespace ctb::core;
namespace kt = ctb::kit::testing;
using namespace ctb::browse::testing;

namespace {

// Text values come back trimmed; any other kind reads as "?", so a failed expectation still prints
// something readable.
std::string alltrimOf(const Value& v) { return v.isText() ? alltrim(v.asText()) : std::string("?"); }

// Every test starts with a three-row array browse of two columns sized to show exactly its three
// rows, and a harness that fails the test on any message it reports.
class CellEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        harness = std::make_unique<kt::Harness>([](const std::string& s) { ADD_FAILURE() << s; });
        parent = parentWindow();
        data = std::make_shared<Array>();
        for (int i = 1; i <= 3; ++i) data->push_back(Value("R" + std::to_string(i)));
        TWBrowse::NewArgs a;
        a.oWnd = parent.get();
        a.lPixel = true;
        a.nWidth = 300;
        a.nHeight = 100;
        a.cAlias = "ARRAY";
        a.aHeaders = {"Codice", "Importo"};
        a.aColSizes = {80, 120};
        // Rows are 1-based: a row outside the array shows two empty cells. Otherwise the first
        // cell is the array item and the second is the row number times 100 with ",00", so row 3
        // reads "300,00", as the report test expects.
        a.bLine = [this](TWBrowse& br) {
            if (br.nAt < 1 || br.nAt > long(data->size())) return std::vector<Value>{Value(""), Value("")};
            return std::vector<Value>{(*data)[br.nAt - 1], Value(std::to_string(br.nAt * 100) + ",00")};
        };
        b = TWBrowse::New(a);
        b->SetArray(data);
        // fitRows asserts that exactly three rows fit, so a change in row height fails here rather
        // than in a later test.
        fitRows(*b, 3);
    }
    void TearDown() override {
        // The browse is a child of the parent, so it is destroyed first. The harness must have
        // nothing pending once the windows are gone.
        destroy(b);
        destroy(parent);
        EXPECT_EQ(harness->pending(), 0u);
        harness.reset();
    }
    // Runs lEditCol with keys typed into the editor once it is up.
    bool edit(Value& v, const EditArgs& a, std::function<void(kit::HWND)> keys) {
        // lEditCol returns only after the editor has closed, so the keys must be queued before the
        // call.
        harness->onDialog(std::move(keys));
        return b->lEditCol(v, a);
    }

    std::unique_ptr<kt::Harness> harness;
    WindowPtr parent;
    std::shared_ptr<TWBrowse> b;
    std::shared_ptr<Array> data;
};

TEST_F(CellEditTest, TypedTextWithAPictureIsConfirmedByEnterAndEscapeCancels) {
    // last is the key that ends the edit, confirmed is what lEditCol should return, and want is
    // the value expected afterwards.
    struct Case {
        const char* what;
        Value start;
        std::string picture;
        std::string typed;
        int last;
        bool confirmed;
        Value want;
    } cases[] = {
        {"@K! clears and upper-cases", Value("abc"), "@K!", "xyz", kit::VK_RETURN, true, Value("XYZ")},
        {"Escape keeps the value", Value("ab"), "@K!", "xyz", kit::VK_ESCAPE, false, Value("ab")},
        {"number with a picture", Value(int64_t(0)), "@K 9999", "42", kit::VK_RETURN, true, Value(int64_t(42))},
    };
    for (const auto& c : cases) {
        // Each case edits a fresh copy of its start value, so the Escape case shows the original
        // "ab" untouched.
        Value v = c.start;
        bool ok = edit(v, {.nCol = 1, .cPicture = c.picture}, [&](kit::HWND) {
            kt::typeText(c.typed);
            kt::pressKey(c.last);
        });
        EXPECT_EQ(ok, c.confirmed) << c.what;
        EXPECT_TRUE(v.exactEquals(c.want)) << c.what << ": " << (v.isText() ? v.asText() : std::string("?"));
    }
}

// The editor is a child of the browse lying over the cell: no window
// manager frames it or moves it, and a click elsewhere while it is open
// reaches nothing.
TEST_F(CellEditTest, TheEditorIsAChildOverItsCellAndHoldsInputWhileOpen) {
    // Moving to row 2 puts the edited cell on the second row, which CellRect(2) then measures.
    b->GoDown();
    Value v("R2");
    int clicks = 0;
    // Counts clicks that reach the browse while the editor is open; none should.
    b->bLClicked = [&](int, int, unsigned, core::TWindow&) {
        ++clicks;
        return Value();
    };
    bool ok = edit(v, {.nCol = 2, .cPicture = "@K!"}, [&](kit::HWND dlg) {
        EXPECT_EQ(kit::GetParent(dlg), b->hWnd);
        EXPECT_FALSE(kit::GetWindowStyle(dlg) & kit::WS_CAPTION);
        kit::RECT cell = b->CellRect(2), placed;
        kit::GetWindowRect(dlg, &placed);
        // The editor's corner is expected one pixel inside the cell. It is converted to screen
        // coordinates because the window rectangle comes back in them.
        kit::POINT at{cell.left + 1, cell.top + 1};
        kit::ClientToScreen(b->hWnd, &at);
        EXPECT_EQ(placed.left, at.x);
        EXPECT_EQ(placed.top, at.y);
        EXPECT_EQ(placed.right - placed.left, cell.right - cell.left);
        // x = 10 lies in the first column of the same row, outside the editor.
        kt::click(b->hWnd, 10, cell.top + 2);   // the first column: held back
        kt::typeText("X");
        kt::pressKey(kit::VK_RETURN);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(clicks, 0);
    // v started as "R2". With @K the first key clears it, so only the typed "X" remains.
    EXPECT_EQ(alltrimOf(v), "X");
}

TEST_F(CellEditTest, ValidationKeepsTheEditorOpenUntilTheValueIsAccepted) {
    // Four blanks give the editor room for four characters.
    Value v = Value(std::string(4, ' '));
    int checks = 0;
    // Only text starting with "OK" passes. "no" is upper-cased by the picture to "NO" and refused.
    // After Home, "ok" must replace it, because the expected result is "OK" and not "OKNO".
    bool ok = edit(v, {.nCol = 1, .cPicture = "@K!", .bValid = [&](const Value& x) {
                           ++checks;
                           return x.isText() && x.asText().rfind("OK", 0) == 0;
                       }},
                   [&](kit::HWND) {
                       kt::typeText("no");
                       kt::pressKey(kit::VK_RETURN);   // refused: still open
                       kt::pressKey(kit::VK_HOME);
                       kt::typeText("ok");
                       kt::pressKey(kit::VK_RETURN);
                   });
    EXPECT_TRUE(ok);
    // At least two checks: one for the refused value and one for the accepted value.
    EXPECT_GE(checks, 2);
    EXPECT_EQ(alltrimOf(v), "OK");
}

TEST_F(CellEditTest, ALogicalIsChosenFromAList) {
    Value v(true);
    // With no items given, a logical is edited as a list; Down moves the choice to false.
    bool ok = edit(v, {.nCol = 2}, [&](kit::HWND) {
        kt::pressKey(kit::VK_DOWN);   // ".F."
    });
    EXPECT_TRUE(ok);
    ASSERT_TRUE(v.isLogical());
    EXPECT_FALSE(v.asBool());
    Value w(false);
    // Escape on the list returns false and leaves false unchanged.
    ok = edit(w, {.nCol = 2, .aItems = {"Si", "No"}}, [&](kit::HWND) { kt::pressKey(kit::VK_ESCAPE); });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(w.asBool());
}

TEST_F(CellEditTest, TheBrowseKeepsItsFontAfterManyEditedCells) {
    auto font = TFont::New("Arial", 0, 21, true);
    b->SetFont(font);
    // End drops the test's own use, so the count of 1 is the browse's alone.
    font->End();   // the browse holds the only use, as a window's own font
    ASSERT_EQ(font->nCount, 1);
    const kit::HFONT h = font->hFont;
    // Three rounds of text edits, the middle one cancelled by Escape, plus a logical edit each
    // round. The font must end as the same object with the same count and handle.
    for (int i = 0; i < 3; ++i) {
        Value text("ab");
        edit(text, {.nCol = 1, .cPicture = "@K!"}, [&](kit::HWND) {
            kt::typeText("x");
            kt::pressKey(i == 1 ? kit::VK_ESCAPE : kit::VK_RETURN);
        });
        Value flag(true);
        edit(flag, {.nCol = 2}, [&](kit::HWND) { kt::pressKey(kit::VK_DOWN); });
    }
    ASSERT_EQ(b->oFont, font);
    EXPECT_EQ(font->nCount, 1);
    EXPECT_EQ(font->hFont, h);
    // A zero object type would mean the handle no longer names a GDI object.
    EXPECT_NE(kit::GetObjectType(h), 0u) << "the browse draws with a deleted font";
}

// The end callback records the value and the key that closed the editor, with nil for no value.
TEST_F(CellEditTest, TheInPlaceEditorReportsItsEnd) {
    std::vector<std::string> ends;
    auto onEnd = [&](const Value& v, int key, TWBrowse&) {
        ends.push_back((v.isNil() ? std::string("nil") : v.asText()) + "/" + std::to_string(key));
    };
    // EditCol does not wait: it returns false at once and leaves the editor open in oGet.
    EXPECT_FALSE(b->EditCol(Value("abc"), {.nCol = 1, .cPicture = "@K!"}, onEnd));
    ASSERT_NE(b->oGet, nullptr);
    kt::typeText("zz");
    kt::pressKey(kit::VK_RETURN);
    // The editor's closing is processed only by the pump, so oGet is checked after it.
    kt::pump();
    EXPECT_EQ(b->oGet, nullptr);
    b->EditCol(Value("abc"), {.nCol = 1}, onEnd);
    kt::typeText("q");
    kt::pressKey(kit::VK_ESCAPE);
    kt::pump();
    // "abc" cleared by @K and typed "zz" upper-cases to "ZZ " at its original width of three,
    // ended by Enter (13). Escape (27) yields nil.
    EXPECT_EQ(ends, (std::vector<std::string>{"ZZ /13", "nil/27"}));
}

TEST_F(CellEditTest, ReportPrintsTheRowsInAGrid) {
    kit::FakePrinter f;
    f.dpiX = f.dpiY = 300;
    kit::InstallFakePrinters({f});
    // A fixed today gives the date line "Data: 15-12-2026". resetClock restores the clock before
    // any assertion can stop the test.
    setFixedToday(Date::fromYmd(2026, 12, 15));
    b->Report("Elenco righe", false, "Societ\xE0 Rossi S.r.l.");   // as stored: Windows code page
    resetClock();
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    std::vector<std::string> texts;
    for (const auto& r : kit::FakeJobs()[0].pages.at(0))
        if (r.kind == kit::DrawRecord::Kind::Text) texts.push_back(r.utf8);
    auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    // The business name passed with its code-page byte is expected on the page as UTF-8 "Società".
    for (const char* t : {"Società Rossi S.r.l.", "Elenco righe", "Data: 15-12-2026", "Pag.   1", "Codice", "Importo", "R1",
                          "R2", "R3", "100,00", "300,00"})
        EXPECT_TRUE(has(t)) << t;
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string("R1")), 1) << "each row once";
    // After printing, the browse is expected back at row position 1.
    EXPECT_EQ(b->nRowPos, 1);
    kit::RemoveFakePrinters();
}

// Columns of zero width must still yield one print job with at least one page.
TEST_F(CellEditTest, ReportOfColumnsWithoutWidth) {
    kit::FakePrinter f;
    kit::InstallFakePrinters({f});
    b->aColSizes = {0, 0};
    b->Report("Zero", false);
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    EXPECT_FALSE(kit::FakeJobs()[0].pages.empty());
    kit::RemoveFakePrinters();
}

// A table browse: the cell's own field is written back under the record's
// lock; a refused lock or a value that is no date changes nothing.
class TableEditTest : public CellEditTest {
protected:
    // A table browse replaces the array browse. One record is written to a fresh table in a
    // private temporary directory, then committed and unlocked so that Edit can take the lock
    // itself. The table is selected before the new browse, which has no alias or array, is made.
    void SetUp() override {
        CellEditTest::SetUp();
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-edit-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
        file = (dir / "CLIENTI").string();
        std::vector<dbf::FieldInfo> fields{{"COD", 'C', 6, 0}, {"DATA", 'D', 8, 0}, {"FIDO", 'N', 8, 2}};
        ASSERT_TRUE(dbf::createTable(file, fields));
        table = dbf::open(file);
        ASSERT_TRUE(table.append());
        ASSERT_TRUE(table.put("COD", Value("C001")));
        ASSERT_TRUE(table.put("DATA", Value(Date::fromYmd(2026, 1, 31))));
        ASSERT_TRUE(table.commit());
        table.unlock();
        (void)table.goTop();
        dbf::select(table);
        destroy(b);
        TWBrowse::NewArgs a;
        a.oWnd = parent.get();
        a.lPixel = true;
        a.nWidth = 300;
        a.nHeight = 100;
        b = TWBrowse::New(a);
        fitRows(*b, 3);
    }
    void TearDown() override {
        // The windows go first, then all tables are closed before their directory is removed.
        CellEditTest::TearDown();
        dbf::closeAll();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::string file;
    dbf::Area table;
};

TEST_F(TableEditTest, TheCellIsWrittenToItsFieldUnderTheLock) {
    harness->onDialog([](kit::HWND) {
        kt::typeText("X");
        kt::pressKey(kit::VK_RETURN);
    });
    // Without a clearing picture the typed "X" overwrites the first character of "C001", so the
    // width-6 field reads "X001  ".
    b->Edit(1);
    EXPECT_EQ(table.get("COD").asText(), "X001  ");
    EXPECT_FALSE(table.isLocked()) << "unlocked afterwards";
    harness->onDialog([](kit::HWND) {
        kt::pressKey(kit::VK_HOME);
        // Home then typing the full date replaces 31-01-2026 with 15-02-2026.
        kt::typeText("15-02-2026");
        kt::pressKey(kit::VK_RETURN);
    });
    b->Edit(2);
    EXPECT_EQ(table.get("DATA").asDate(), Date::fromYmd(2026, 2, 15));
}

// A numeric field is edited as an amount of its own width: the thousands
// dot read as such, an amount wider than the field refused naming the
// largest it holds, the field left as it was.
TEST_F(TableEditTest, AnAmountIsTypedTheItalianWayInItsFieldsWidth) {
    harness->onDialog([](kit::HWND) {
        // The dot is read as a thousands separator and the comma as the decimal mark, so "1.234,5"
        // is 1234.5, stored as 12345 with one decimal.
        kt::typeText("1.234,5");
        kt::pressKey(kit::VK_RETURN);
    });
    b->Edit(3);
    EXPECT_EQ(table.get("FIDO").asDecimal(), Decimal::fromParts(12345, 1));
    harness->onDialog([](kit::HWND) {
        // N 8,2 leaves five integer digits, at most 99.999,99; 123456 exceeds it.
        kt::typeText("123456");
        kt::pressKey(kit::VK_RETURN);
    });
    // Answers the refusal box, which Edit shows before the field is written.
    harness->ok();   // the amount refused
    b->Edit(3);
    ASSERT_FALSE(harness->boxes().empty());
    EXPECT_EQ(harness->boxes().back().caption, kAmountRefusalTitle);
    EXPECT_EQ(harness->boxes().back().text, "Importo troppo grande: il campo contiene al massimo 99.999,99.");
    EXPECT_EQ(table.get("FIDO").asDecimal(), Decimal::fromParts(12345, 1));
}

TEST_F(TableEditTest, ARefusedLockOrABadDateChangesNothing) {
    // A second area on the same file locks the record, so Edit's own lock is refused and a box
    // reports it.
    dbf::Area other = dbf::open(file, {.alias = "ALTRO"});
    ASSERT_TRUE(other.used());
    (void)other.goTop();
    ASSERT_TRUE(other.lock());
    harness->ok();   // "Record locked!"
    b->Edit(1);
    ASSERT_EQ(harness->boxes().size(), 1u);
    EXPECT_EQ(harness->boxes()[0].text, "Record locked!");
    EXPECT_EQ(harness->boxes()[0].caption, "Please, try again");
    other.unlock();
    other.close();
    // Opening the other area may change the selection, so the table is selected again before
    // editing.
    dbf::select(table);
    harness->onDialog([](kit::HWND) {
        kt::pressKey(kit::VK_HOME);
        // 31 February is not a date, so the field keeps 31-01-2026.
        kt::typeText("31-02-2026");
        kt::pressKey(kit::VK_RETURN);
    });
    harness->ok();   // the value is refused
    b->Edit(2);
    EXPECT_EQ(table.get("DATA").asDate(), Date::fromYmd(2026, 1, 31));
}

}  // namespace

// Without the business name the first title line is a blank: the title
// under it still prints.
TEST_F(CellEditTest, ReportWithoutABusinessNameKeepsItsTitle) {
    kit::FakePrinter f;
    f.dpiX = f.dpiY = 300;
    kit::InstallFakePrinters({f});
    // An empty business name leaves the first title line blank.
    b->Report("IMPEGNI IMMINENTI dal 15-12-2026 al 25-12-2026", false, "");
    ASSERT_EQ(kit::FakeJobs().size(), 1u);
    bool title = false;
    for (const auto& r : kit::FakeJobs()[0].pages.at(0))
        title = title || (r.kind == kit::DrawRecord::Kind::Text &&
                          r.utf8 == "IMPEGNI IMMINENTI dal 15-12-2026 al 25-12-2026");
    EXPECT_TRUE(title);
    kit::RemoveFakePrinters();
}
