// The fixed-asset register: codes proposed and drawn, the code check, and
// the pages of the fiscal register.
#include <gtest/gtest.h>

#include "assets/cespiti.h"
#include "support/page_texts.h"
#include "support/company_context.h"

namespace ctb::testing {
namespace {

using namespace ctb::assets;

Decimal D(const char* s) { return *Decimal::parse(s); }

AssetRecord asset(int code, const char* des, const char* rate = "20", const char* acq = "1000.00") {
    AssetRecord r;
    r.ACODCES = code;
    r.ADESCES = des;
    r.AANNO = 2024;
    r.APERC1 = D(rate);
    r.AIMPACQ = D(acq);
    r.ATOTDAM = D(acq);
    r.AFDOAMM = D("400.00");
    return r;
}

records::Saved saveNew(dbf::Area& a, AssetRecord r) {
    auto s = assetRegister().save(a, records::kNew, r, records::Opened{});
    EXPECT_TRUE(s) << s.message();
    return s ? *s : records::Saved{};
}

TEST(AssetRegister, CodesProposedDrawnAndChecked) {
    SeededContext co;
    const company::Company& c = co.context();
    dbf::Area a = dbf::open("CESPITI");
    ASSERT_TRUE(a.setOrder(1));
    EXPECT_EQ(nextAssetCode(a), 1);   // empty table
    for (int c : {5, 1, 2}) saveNew(a, asset(c, "BENE"));
    // wherever the cursor stands, in either order
    ASSERT_TRUE(a.seek(Value(static_cast<int64_t>(1))));
    EXPECT_EQ(nextAssetCode(a), 6);
    ASSERT_TRUE(a.setOrder(2));
    a.goTop();
    EXPECT_EQ(nextAssetCode(a), 6);

    EXPECT_FALSE(assetCodeFree(c, 0));
    EXPECT_FALSE(assetCodeFree(c, 2));
    EXPECT_TRUE(assetCodeFree(c, 3));
    EXPECT_TRUE(assetCodeFree(c, 6));

    // 6 was proposed, another station saved it meanwhile: drawn again at the save
    saveNew(a, asset(6, "ALTRA STAZIONE"));
    records::Saved s = saveNew(a, asset(6, "MIO"));
    EXPECT_EQ(s.code.asDecimal(), Decimal(7));
    EXPECT_EQ(s.proposed.asDecimal(), Decimal(6));

    // six digits fit, seven do not; a description is required
    AssetRecord big = asset(999999, "ULTIMO");
    ASSERT_TRUE(assetRegister().save(a, records::kNew, big, records::Opened{}));
    AssetRecord blank = asset(8, "");
    auto refused = assetRegister().save(a, records::kNew, blank, records::Opened{});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.fail(), Fail::Invalid);

    // the list shows the code with six digits, an empty rate cell for 0
    ASSERT_TRUE(a.setOrder(1));
    ASSERT_TRUE(a.seek(Value(static_cast<int64_t>(999999))));
    EXPECT_EQ(records::cellText(assetRegister().def.columns[0], a), "999999");
    EXPECT_EQ(rateCell(Decimal()), "");
    EXPECT_EQ(rateCell(D("12.5")), "  13 %");

    auto all = loadAssets(c);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 6u);
    EXPECT_EQ(all->front().ACODCES, 1);
    EXPECT_EQ(all->back().ACODCES, 999999);
    a.close();
}

// The fiscal register's figures come from the company its context names
// (its table, its heading), whichever company is current.
TEST(FiscalRegister, FiguresOfTheGivenCompanyWhileAnotherIsCurrent) {
    company::CompanySettings settings;
    settings.name = "ROSSI SRL";
    settings.town = "20100 MILANO MI";
    SeededContext a(settings);
    {
        dbf::Area t = dbf::open("CESPITI");
        saveNew(t, asset(2, "AUTOCARRO"));
        saveNew(t, asset(1, "MACCHINARIO", "20", "500.00"));
        t.close();
    }
    SeededContext b({}, 2);   // empty, and the current company
    auto f = fiscalRegisterFigures(a.context(), 2026);
    ASSERT_TRUE(f) << f.message();
    EXPECT_EQ(f->company, (std::vector<std::string>{"ROSSI SRL", "20100 MILANO MI"}));
    EXPECT_EQ(f->year, 2026);
    ASSERT_EQ(f->assets.size(), 2u);   // in code order
    EXPECT_EQ(f->assets[0].ACODCES, 1);
    EXPECT_EQ(f->totals[0], D("1500.00"));   // purchases
    EXPECT_EQ(f->totals[2], D("800.00"));    // funds
    EXPECT_EQ(f->totals[4], D("700.00"));    // residual
    EXPECT_FALSE(assetCodeFree(a.context(), 2));
    EXPECT_TRUE(assetCodeFree(b.context(), 2));
    auto none = fiscalRegisterFigures(b.context(), 2026);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->assets.empty());
}

// The texts of a page at a row, in the order drawn.
std::vector<const PrintItem*> at(const PrintPage& p, double row) {
    std::vector<const PrintItem*> out;
    for (auto& i : p.items)
        if (i.kind == PrintItem::Kind::Text && std::abs(i.row - row) < 1e-9) out.push_back(&i);
    return out;
}

const PrintItem* find(const PrintPage& p, PrintItem::Kind k) {
    for (auto& i : p.items)
        if (i.kind == k) return &i;
    return nullptr;
}

TEST(FiscalRegister, PagesTotalsAndTheClosingRule) {
    std::vector<AssetRecord> list;
    for (int i = 1; i <= 55; ++i) list.push_back(asset(i, "MACCHINARIO"));
    list[0].APERC1 = Decimal();                    // rate 0 printed "0 %"
    list[1].AFDOAMM = D("1500.00");                // fund above the amount: negative residual
    list[2].ADESCES = std::string(50, 'X');        // clipped in its columns
    const std::vector<std::string> company = {"ROSSI SRL", "VIA ROMA 1", "20100 MILANO MI", "P.IVA 01234567890"};
    const FiscalRegisterFigures f = fiscalRegisterFigures(list, 2026, company);
    FiscalRegister r = fiscalRegisterPages(f);
    ASSERT_EQ(r.pages.size(), 2u);

    const PrintPage& p1 = r.pages[0];
    const PrintPage& p2 = r.pages[1];
    EXPECT_EQ(p1.items[0].text, "Pagina: 01/2026");
    EXPECT_EQ(p1.items[0].align, Align::Right);
    EXPECT_EQ(p1.items[0].col, 77);
    EXPECT_EQ(p2.items[0].text, "Pagina: 02/2026");
    // the company block from row 1, the title on the next row
    for (size_t i = 0; i < company.size(); ++i) EXPECT_EQ(p1.items[1 + i].text, company[i]);
    EXPECT_EQ(p1.items[5].text, "REGISTRO CESPITI FISCALE");
    EXPECT_EQ(p1.items[5].row, 5);
    EXPECT_EQ(p1.items[5].align, Align::Center);

    // the first page ends with the "=" rule at row 58 and no stroke
    EXPECT_EQ(find(p1, PrintItem::Kind::Line), nullptr);
    EXPECT_EQ(p1.items.back().text, std::string(107, '='));
    EXPECT_EQ(p1.items.back().row, 58);
    // every asset line stays above the page's limit
    for (auto& i : p1.items)
        if (i.kind == PrintItem::Kind::Text && i.text != std::string(107, '=')) EXPECT_LE(i.row + 2, 60.0 + 1) << i.text;

    // the first asset: code, rate 0, amounts; the third's description clipped
    const double first = 6.5 + 1.9;
    auto row1 = at(p1, first);
    ASSERT_EQ(row1.size(), 9u);
    EXPECT_EQ(row1[0]->text, "     1");
    EXPECT_EQ(row1[0]->col, 4.8);
    EXPECT_EQ(row1[2]->text, "2024");
    EXPECT_EQ(row1[3]->text, "   0 %");
    EXPECT_EQ(row1[4]->text, "1.000,00");
    EXPECT_EQ(row1[8]->text, "600,00");
    EXPECT_EQ(at(p1, first + 1)[8]->text, "-500,00");
    EXPECT_EQ(at(p1, first + 2)[1]->clip, kDescriptionCols);
    EXPECT_EQ(at(p1, first + 3)[3]->text, "  20 %");

    // the last page: totals, the stroke down to row 58, the rule
    const PrintItem* stroke = find(p2, PrintItem::Kind::Line);
    ASSERT_NE(stroke, nullptr);
    EXPECT_EQ(stroke->row2, 58);
    EXPECT_EQ(stroke->col, 2.5);
    EXPECT_EQ(stroke->col2, 78);
    EXPECT_EQ(p2.items.back().text, std::string(107, '='));
    const PrintItem* totals = nullptr;
    for (auto& i : p2.items)
        if (i.text == "TOTALI GENERALI:") totals = &i;
    ASSERT_NE(totals, nullptr);
    auto trow = at(p2, totals->row);
    ASSERT_EQ(trow.size(), 6u);
    EXPECT_EQ(trow[1]->text, "55.000,00");    // purchases
    EXPECT_EQ(trow[3]->text, "23.100,00");    // fund: 54 x 400 + 1,500
    EXPECT_EQ(trow[5]->text, "31.900,00");    // residual
    EXPECT_EQ(f.totals[4], D("31900.00"));
    // how many assets each page holds: every one printed once
    int lines = 0;
    for (auto& pg : r.pages)
        for (auto& i : pg.items)
            if (i.kind == PrintItem::Kind::Text && i.col == 4.8 && i.text != "Cod.") ++lines;
    EXPECT_EQ(lines, 55);
}

TEST(FiscalRegister, AnEmptyRegisterIsOnePageWithZeroTotals) {
    FiscalRegister r = fiscalRegisterPages(fiscalRegisterFigures({}, 0, {}));
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.pages[0].items[0].text, "Pagina: 01");
    EXPECT_NE(find(r.pages[0], PrintItem::Kind::Line), nullptr);
}

// A description of fifty capitals, a rate with decimals and amounts up to
// the millions (totals under ten million: a total of eight digits fills its
// column to the next one) stay clear of the next column.
// (The column headings are where the layout puts them, checked on the
// preview: the width estimate is too coarse for two headings that close.)
TEST(FiscalRegister, LongTextsAndLargeAmountsRunIntoNothing) {
    AssetRecord a = asset(999999, "AUTOCARRO CON GRU E CASSONE RIBALTABILE TRILATERAL", "12.5", "4999999.99");
    a.AANNO = 2026;
    a.AFDOAMM = D("4444444.44");
    a.AIMPVEN = D("3333333.33");
    FiscalRegister r =
        fiscalRegisterPages(fiscalRegisterFigures({a, a}, 2026, {"ROSSI SRL", "VIA ROMA 1", "20100 MILANO MI", "P.IVA 01234567890"}));
    ASSERT_EQ(r.pages.size(), 1u);
    double headings = -1;
    for (auto& i : r.pages[0].items)
        if (i.kind == PrintItem::Kind::Text && i.text == "Perc.") headings = i.row;
    ASSERT_GE(headings, 0);
    std::erase_if(r.pages[0].items, [headings](const PrintItem& i) { return i.row == headings; });
    const auto faceOf = [](int font) {
        return font == kHeaderFont ? PrintFace{12, true} : font == kFooterFont ? PrintFace{10} : PrintFace{9};
    };
    for (const std::string& c : collisions(r.pages, faceOf)) ADD_FAILURE() << c;
}

}  // namespace
}  // namespace ctb::testing
