// The grid over a table: columns from the structure, the rows in the
// controlling order, sorting by a header click (tag changed, direction
// toggled), typing search and filter with text taken literally, and a
// second SetRDD over the same structure keeping the columns.
#include <gtest/gtest.h>

#include <filesystem>

#include "grid/xbrowse.h"
#include "grid/xbrwexport.h"
#include "kit/numfmt.h"
#include "grid_util.h"
#include "kit/testing.h"
#include "rt/text.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::grid;
using namespace ctb::grid::testing;
namespace kt = ctb::kit::testing;

namespace {

class GridTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ctb-grid-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
        file = (dir / "CLIENTI").string();
        std::vector<dbf::FieldInfo> fields{{"CODICE", 'C', 6, 0}, {"NOME", 'C', 20, 0}, {"SALDO", 'N', 10, 2}};
        ASSERT_TRUE(dbf::createTable(file, fields));
        dbf::Area a = dbf::open(file, dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        const char* names[] = {"Rossi", "Bianchi", "Ro\"ma", "Verdi", "Ricci", "Neri", "Gialli", "Rosa*"};
        for (int i = 0; i < 8; ++i) {
            ASSERT_TRUE(a.append());
            ASSERT_TRUE(a.put("CODICE", Value("C" + std::to_string(80 - i * 10))));
            ASSERT_TRUE(a.put("NOME", Value(names[i])));
            ASSERT_TRUE(a.put("SALDO", Value(i * 100)));
        }
        ASSERT_TRUE(a.createTag("CODICE", "CODICE"));
        ASSERT_TRUE(a.createTag("NOME", "UPPER(NOME)"));
        a.close();
        table = dbf::open(file);
        ASSERT_TRUE(table.setOrder("CODICE"));
        table.goTop();
        dbf::select(table);
        parent = parentWindow();
    }
    void TearDown() override {
        destroy(b);
        destroy(parent);
        dbf::closeAll();
        std::filesystem::remove_all(dir);
    }
    void make(bool autoOrder = true) {
        b = TXBrowse::New(parent.get());
        b->nRight = 499;
        b->nMarqueeStyle = 5;
        b->SetRDD(true, autoOrder);
        b->CreateFromCode();
        sizeClient(*b, 480, heightFor(*b, 5));
        b->SetFocus();
        b->Refresh();
    }
    std::string name() { return rtrim(table.get("NOME").asText()); }
    std::vector<std::string> firstCells() const {
        std::vector<std::string> out;
        for (size_t i = 1; i < b->aShown.size(); ++i) out.push_back(rtrim(b->aShown[i][0]));
        return out;
    }

    std::filesystem::path dir;
    std::string file;
    dbf::Area table;
    core::WindowPtr parent;
    std::shared_ptr<TXBrowse> b;
};

TEST_F(GridTable, ColumnsFromTheStructureRowsInKeyOrder) {
    make();
    ASSERT_EQ(b->aCols.size(), 3u);
    EXPECT_EQ(b->aCols[0]->cHeader, "CODICE");
    EXPECT_EQ(b->aCols[2]->cDataType, "N");
    EXPECT_EQ(b->aCols[2]->DataAlign(), 1);
    EXPECT_EQ(b->nLen, 8);
    EXPECT_EQ(firstCells(), (std::vector<std::string>{"C10", "C20", "C30", "C40", "C50"}));
    EXPECT_EQ(b->aCols[0]->cOrder, "A");   // the controlling tag
    kt::Harness h;
    kt::pressKey(kit::VK_END);
    EXPECT_EQ(rtrim(table.get("CODICE").asText()), "C80");
    EXPECT_EQ(b->KeyNo(), 8);
    // A second SetRDD over the same structure keeps the columns.
    auto first = b->aCols[0];
    EXPECT_TRUE(SAMEDBFSTRUCT(*b, table.alias()));
    EXPECT_FALSE(SAMEDBFSTRUCT(*b, "NESSUNA"));
    b->SetRDD();
    EXPECT_EQ(b->aCols[0], first);
}

// A column narrower in its header than in its data ("DT" over a date) is
// measured on the first row: the date shows whole.
TEST_F(GridTable, ColumnsAreAsWideAsTheirFirstRow) {
    const std::string f = (dir / "SCAD").string();
    std::vector<dbf::FieldInfo> fields{{"DT", 'D', 8, 0}};
    ASSERT_TRUE(dbf::createTable(f, fields));
    dbf::Area a = dbf::open(f);
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.put("DT", Value(Date::fromYmd(2026, 12, 15))));
    ASSERT_TRUE(a.commit());
    a.unlock();
    a.goTop();
    dbf::select(a);
    make();
    ASSERT_EQ(b->aCols.size(), 1u);
    EXPECT_GE(b->aCols[0]->nWidth, b->aCols[0]->DataWidth());
    EXPECT_GT(b->aCols[0]->nWidth, b->aCols[0]->HeaderWidth());
}

// A numeric field without a picture is shown in the kit's number format,
// which XBRNUMFORMAT sets: European grouped by default, then American,
// then without grouping; the spreadsheet format follows the grouping.
TEST_F(GridTable, NumericFieldsFollowTheKitNumberFormat) {
    const std::string f = (dir / "IMPORTI").string();
    std::vector<dbf::FieldInfo> fields{{"IMPORTO", 'N', 12, 2}};
    ASSERT_TRUE(dbf::createTable(f, fields));
    dbf::Area a = dbf::open(f);
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(a.put("IMPORTO", Value(Decimal::fromParts(-123456750, 2))));
    ASSERT_TRUE(a.commit());
    a.unlock();
    a.goTop();
    dbf::select(a);
    struct Case {
        Value style, thousands;
        std::string picture, text, excel;
    } cases[] = {
        {Value(), Value(), "@E 999,999,999.99", "-1.234.567,50", "#.##0,00"},
        {Value("American"), Value(), "999,999,999.99", "-1,234,567.50", "#.##0,00"},
        {Value("a"), Value(false), "999999999.99", "-1234567.50", "0,00"},
        {Value("E"), Value(false), "@E 999999999.99", "-1234567,50", "0,00"},
        {Value(7), Value("no"), "@E 999999999.99", "-1234567,50", "0,00"},   // other types change nothing
    };
    Value before = XBRNUMFORMAT();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        (void)XBRNUMFORMAT(c.style, c.thousands);
        destroy(b);
        make(false);
        ASSERT_EQ(b->aCols.size(), 1u);
        EXPECT_EQ(b->aCols[0]->cEditPicture, c.picture);
        ASSERT_GE(b->aShown.size(), 2u);
        EXPECT_EQ(alltrim(b->aShown[1][0]), c.text);
        EXPECT_EQ(CLP2XLNUMPIC("", false), c.excel == "0,00" ? "0" : "#.##0");
        EXPECT_EQ(CLP2XLNUMPIC("9999999.99", false), c.excel);
    }
    Value last = XBRNUMFORMAT(before.asArray()[0], before.asArray()[1]);
    EXPECT_EQ(last.asArray()[0].asText(), "E");
    EXPECT_FALSE(last.asArray()[1].asBool());
    EXPECT_EQ(kit::NumPicture(7, 0), "@E 9,999,999");
}

// XBRWSETDATASOURCE binds by the kind of source: an open work area named
// by its alias (with the fields asked), a list (the elements asked), and
// nothing for a name that is no open area or a plain value.
TEST_F(GridTable, DataSourceByItsKind) {
    b = TXBrowse::New(parent.get());
    ASSERT_TRUE(XBRWSETDATASOURCE(*b, Value(table.alias()), {}, {}, {Value("NOME"), Value("SALDO")}));
    EXPECT_EQ(b->nDataType, kTable);
    ASSERT_EQ(b->aCols.size(), 2u);
    EXPECT_EQ(b->aCols[0]->cHeader, "NOME");
    destroy(b);
    b = TXBrowse::New(parent.get());
    auto rows = std::make_shared<Array>(Array{Value(Array{Value("a"), Value(1)}), Value(Array{Value("b"), Value(2)})});
    ASSERT_TRUE(XBRWSETDATASOURCE(*b, Value(rows), {}, {}, {Value(2)}));
    EXPECT_EQ(b->nDataType, kArray);
    ASSERT_EQ(b->aCols.size(), 1u);
    EXPECT_EQ(b->aCols[0]->nArrayCol, 2);
    auto c = TXBrowse::New(parent.get());
    EXPECT_FALSE(XBRWSETDATASOURCE(*c, Value("NESSUNA")));
    EXPECT_FALSE(XBRWSETDATASOURCE(*c, Value(12)));
    EXPECT_TRUE(c->aCols.empty());
    destroy(c);
}

TEST_F(GridTable, HeaderClickChangesTheTagThenToggles) {
    make();
    ASSERT_EQ(b->aCols[1]->cSortOrder, "NOME");
    int hy = b->HeaderHeight() / 2;
    int x = b->colLeft(2) + 5;
    b->LButtonDown(hy, x, kit::MK_LBUTTON);
    b->LButtonUp(hy, x, 0);
    EXPECT_EQ(table.orderName(), "NOME");
    EXPECT_EQ(b->aCols[1]->cOrder, "A");
    EXPECT_EQ(b->aCols[0]->cOrder, " ");
    b->GoTop();
    EXPECT_EQ(name(), "Bianchi");
    b->LButtonDown(hy, x, kit::MK_LBUTTON);
    b->LButtonUp(hy, x, 0);
    EXPECT_EQ(b->aCols[1]->cOrder, "D");
    b->GoTop();
    EXPECT_EQ(name(), "Verdi");
}

TEST_F(GridTable, TypedSearchIsLiteral) {
    ASSERT_TRUE(table.setOrder("NOME"));
    make();
    kt::Harness h;
    kt::typeText("ro");
    EXPECT_EQ(name(), "Ro\"ma");
    kt::typeText("s");
    EXPECT_EQ(name(), "Rosa*");
    // Nothing found: a beep, the row stays.
    int beeps = kit::BeepCount();
    kt::typeText("x");
    EXPECT_EQ(name(), "Rosa*");
    EXPECT_GT(kit::BeepCount(), beeps);
    EXPECT_EQ(b->cSeek, "ros");
    // A quote or a star typed is a character to find, not syntax.
    b->Seek(std::string("RO\""));
    EXPECT_EQ(name(), "Ro\"ma");
    b->Seek(std::string("ROSA*"));
    EXPECT_EQ(name(), "Rosa*");
    b->lSeekWild = true;
    EXPECT_TRUE(b->Seek(std::string("A*")));
    EXPECT_EQ(name(), "Rosa*");
    EXPECT_FALSE(b->Seek(std::string("S*A")));
}

TEST_F(GridTable, TypedFilterNarrowsAndCountsTheRows) {
    ASSERT_TRUE(table.setOrder("NOME"));
    make();
    b->lIncrFilter = true;
    EXPECT_TRUE(b->Seek(std::string("R")));
    EXPECT_EQ(b->nLen, 4);   // Ricci, Ro"ma, Rosa*, Rossi
    EXPECT_TRUE(b->Seek(std::string("RO\"")));
    EXPECT_EQ(b->nLen, 1);
    EXPECT_EQ(name(), "Ro\"ma");
    // No match: the previous filter comes back.
    EXPECT_FALSE(b->Seek(std::string("RO\"X")));
    EXPECT_EQ(b->nLen, 1);
    EXPECT_TRUE(b->Seek(std::string("")));
    EXPECT_EQ(b->nLen, 8);
}

TEST_F(GridTable, TypedFilterOnTheKeyMatchesTheFilterOnTheField) {
    // On the controlling key the rows are a stretch of the index (the table
    // itself stays unfiltered); on another field the table is filtered.
    // Both show the same rows, deleted ones hidden.
    ctb::testing::ScopedDeletedHidden hide(true);
    ASSERT_TRUE(table.setOrder("NOME"));
    ASSERT_TRUE(table.goTo(1));   // Rossi
    ASSERT_TRUE(table.lock());
    ASSERT_TRUE(table.deleteRecord());
    table.unlock();
    table.goTop();
    make();
    b->lIncrFilter = true;
    for (const char* field : {"", "NOME"}) {
        SCOPED_TRACE(field);
        b->cFilterFld = field;
        EXPECT_TRUE(b->Seek(std::string("r")));
        EXPECT_EQ(table.filtered(), *field != 0);
        EXPECT_EQ(b->nLen, 3);   // Ricci, Ro"ma, Rosa*
        b->GoBottom();
        EXPECT_EQ(name(), "Rosa*");
        EXPECT_EQ(b->KeyNo(), 3);
        EXPECT_EQ(b->Skip(1), 0);
        b->KeyGoTo(2);
        EXPECT_EQ(name(), "Ro\"ma");
        EXPECT_EQ(b->Skip(-5), -1);
        EXPECT_EQ(name(), "Ricci");
        EXPECT_TRUE(b->Seek(std::string("ros")));
        EXPECT_EQ(b->nLen, 1);
        EXPECT_FALSE(b->Seek(std::string("rosx")));   // none: the previous rows come back
        EXPECT_EQ(b->nLen, 1);
        EXPECT_TRUE(b->Seek(std::string("")));
        EXPECT_EQ(b->nLen, 7);
        EXPECT_FALSE(table.filtered());
        b->cSeek.clear();
    }
}

// A caller's filter of the typed text: a condition on the records, or a
// criterion compared field by field (the text as data).
TEST_F(GridTable, CallerFilterOfTheTypedText) {
    ASSERT_TRUE(table.setOrder("NOME"));
    make();
    b->lIncrFilter = true;
    b->bFilterExp = [](const std::string& t) -> FilterExp {
        if (t == "*") return FilterExp{[](dbf::Area& a) { return a.get("SALDO").asDecimal() >= Decimal(600); }};
        return SourceCriterion{.op = SourceCriterion::AnyOf,
                               .terms = {{"NOME", SourceCriterion::Contains, Value(t)},
                                         {"CODICE", SourceCriterion::Equal, Value(t)}}};
    };
    EXPECT_TRUE(b->Seek(std::string("ss")));
    EXPECT_EQ(b->nLen, 1);
    EXPECT_EQ(name(), "Rossi");
    EXPECT_TRUE(b->Seek(std::string("c30")));
    EXPECT_EQ(b->nLen, 1);
    EXPECT_EQ(name(), "Neri");
    EXPECT_TRUE(b->Seek(std::string("\"")));   // a quote is a character
    EXPECT_EQ(b->nLen, 1);
    EXPECT_EQ(name(), "Ro\"ma");
    EXPECT_TRUE(b->Seek(std::string("*")));
    EXPECT_EQ(b->nLen, 2);   // Gialli, Rosa*
    EXPECT_FALSE(b->Seek(std::string("zz")));
    EXPECT_EQ(b->nLen, 2);
}

TEST_F(GridTable, KeyFilterFollowsAChangeOfOrder) {
    ASSERT_TRUE(table.setOrder("NOME"));
    make();
    b->lIncrFilter = true;
    EXPECT_TRUE(b->Seek(std::string("r")));
    EXPECT_EQ(b->nLen, 4);
    // A click on the code's header: the same rows, in code order.
    int hy = b->HeaderHeight() / 2;
    int x = b->colLeft(1) + 5;
    b->LButtonDown(hy, x, kit::MK_LBUTTON);
    b->LButtonUp(hy, x, 0);
    ASSERT_EQ(table.orderName(), "CODICE");
    b->Refresh(true);
    EXPECT_EQ(b->nLen, 4);
    EXPECT_EQ(firstCells(), (std::vector<std::string>{"C10", "C40", "C60", "C80"}));
    b->GoBottom();
    EXPECT_EQ(name(), "Rossi");
    EXPECT_TRUE(b->Seek(std::string("")));
    EXPECT_EQ(b->nLen, 8);
    EXPECT_FALSE(table.filtered());
}

TEST_F(GridTable, DeletedRowsAreSkippedAndCounted) {
    ctb::testing::ScopedDeletedHidden hide(true);
    make();
    ASSERT_TRUE(table.goTo(6));   // C30
    ASSERT_TRUE(table.lock());
    ASSERT_TRUE(table.deleteRecord());
    table.unlock();
    table.goTop();
    b->Refresh(true);
    EXPECT_EQ(b->nLen, 7);
    EXPECT_EQ(firstCells(), (std::vector<std::string>{"C10", "C20", "C40", "C50", "C60"}));
    b->GoBottom();
    EXPECT_EQ(b->KeyNo(), 7);
}

}  // namespace
