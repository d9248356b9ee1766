// The balance sheet and income statement, and the income-tax summaries,
// read back from their pages.
#include "reports/balance.h"

#include "reports_fixture.h"

using namespace ctb;
using namespace ctb::testing;
using reports::BalanceRequest;

namespace {

// A day in 2026, before the request's 31 December.
const Date kDay = Date::fromYmd(2026, 3, 10);

class Balance : public ::testing::Test, public ReportsCompany {
protected:
    // The first digit of each code sets its side: 1 assets, 2 liabilities, 3 costs, 4 revenues.
    // The two numbers on ACQUISTI are the shares the IRPEF and IRAP summaries take, 50 and 100 %,
    // as the summary test shows.
    Balance() {
        account("120001", "CASSA CONTANTI");
        account("120002", "BANCA");   // nets to zero: not printed
        account("220001", "CAPITALE SOCIALE");
        account("320001", "ACQUISTI", 50, 100);
        account("420001", "VENDITE");
    }
    // Assets 1.000, liabilities 800, costs `costs`, revenues 700.
    void seedYear(const char* costs = "500", const char* cash = "1000") {
        // With the defaults: assets 1000 in cash, liabilities 800, revenues 700 and costs 500, so
        // a profit of 200. The bank's 50 in and 50 out nets to zero.
        entry(kDay, {{"120001", "D", cash}, {"220001", "A", "800"}, {"420001", "A", "700"},
                     {"320001", "D", costs}, {"120002", "D", "50"}, {"120002", "A", "50"}});
    }
    BalanceRequest request() const {
        BalanceRequest r;
        // ADATA closes the period. N_ANNO goes into the page label, e.g. "Pagina: 01/2026".
        r.ADATA = Date::fromYmd(2026, 12, 31);
        r.N_ANNO = 2026;
        return r;
    }
};

TEST_F(Balance, ProfitBalancesBothPagesOnTheirOwnSide) {
    seedYear();
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->pages.size(), 2u);
    EXPECT_EQ(r->title, "BILANCIO CONTABILE AL 31-12-2026");
    const auto& sheet = r->pages[0];
    const auto& income = r->pages[1];
    EXPECT_TRUE(find(sheet, "SITUAZIONE PATRIMONIALE"));
    EXPECT_EQ(at(sheet, "TOTALE ATTIVITA'", 39), "1.000,00");
    EXPECT_EQ(at(sheet, "TOTALE PASSIVITA'", 78), "800,00");
    // The profit on the liabilities' side of the balance sheet ...
    EXPECT_EQ(at(sheet, "UTILE D'ESERCIZIO", 78), "200,00");
    // 800 + 200 profit brings the liabilities' side to 1000, equal to the assets.
    EXPECT_EQ(at(sheet, "TOTALE A PAREGGIO", 78), "1.000,00");
    // Column 66 puts the label in the right half, on the liabilities' side. The 27 checked on the
    // income page is the left half.
    EXPECT_EQ(find(sheet, "UTILE D'ESERCIZIO")->col, 66);
    // ... and on the costs' side of the income statement.
    EXPECT_TRUE(find(income, "CONTO ECONOMICO"));
    EXPECT_EQ(at(income, "TOTALE COSTI", 39), "500,00");
    EXPECT_EQ(at(income, "TOTALE RICAVI", 78), "700,00");
    // 700 - 500 = 200, placed on the costs' side so that it totals 700 like the revenues.
    EXPECT_EQ(at(income, "UTILE D'ESERCIZIO", 39), "200,00");
    EXPECT_EQ(at(income, "TOTALE A PAREGGIO", 39), "700,00");
    EXPECT_EQ(find(income, "TOTALE A PAREGGIO")->col, 27);
    for (auto& p : r->pages)
        for (auto& t : texts(p)) EXPECT_EQ(t.find("FUORI QUADRATURA"), std::string::npos) << t;

    // Codes printed in three parts; the group line bold, its account plain;
    // the account that nets to zero left out.
    const auto* code = find(sheet, "1.20.001");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->col, 2);
    EXPECT_EQ(code->font, 0);
    EXPECT_EQ(at(sheet, "1.20.001", 9), "CASSA CONTANTI");
    EXPECT_EQ(find(sheet, "1.20.000")->font, 1);
    EXPECT_EQ(find(sheet, "2.20.001")->col, 41);
    EXPECT_FALSE(find(sheet, "1.20.002"));
    EXPECT_TRUE(find(sheet, "Pagina: 01/2026"));
    EXPECT_TRUE(find(income, "Pagina: 02/2026"));
}

TEST_F(Balance, LossGoesOnTheOtherSides) {
    // The loss of 900 - 700 = 200 goes on the assets' side: 600 + 200 = 800, matching the
    // liabilities.
    seedYear("900", "600");   // costs 900 > revenues 700; assets 600
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok()) << r.message();
    const auto& sheet = r->pages[0];
    const auto& income = r->pages[1];
    EXPECT_EQ(at(sheet, "PERDITA D'ESERCIZIO", 39), "200,00");
    EXPECT_EQ(at(sheet, "TOTALE A PAREGGIO", 39), "800,00");
    EXPECT_EQ(at(income, "PERDITA D'ESERCIZIO", 78), "200,00");
    EXPECT_EQ(at(income, "TOTALE A PAREGGIO", 78), "900,00");
    EXPECT_FALSE(find(sheet, "UTILE D'ESERCIZIO"));
}

TEST_F(Balance, OutOfBalanceLineAndErrorPagesUnlessTurnedOff) {
    account("120003", "CREDITI");
    // Debit 100 against credit 90: the entry is 10 out of balance.
    entry(kDay, {{"120003", "D", "100"}, {"220001", "A", "90"}});
    entry(kDay, {{"120999", "D", "5"}, {"220001", "A", "5"}});   // a code missing from the chart, in a group
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok()) << r.message();
    // A third page lists the faulty entries.
    ASSERT_EQ(r->pages.size(), 3u);
    EXPECT_TRUE(find(r->pages[0], "BILANCIO FUORI QUADRATURA:          10,00"));
    const auto errors = texts(r->pages[2]);
    const std::vector<std::string> expected = {
        "data report: " + Date::today().toString(), "BILANCIO CONTABILE AL 31-12-2026",
        "Elenco Registrazioni in Prima Nota fuori quadratura",
        "Reg.N.      1 del 10-03-2026 - dare:         100,00 - avere:          90,00",
        "Reg.N.      2 del 10-03-2026 - conto 120999 inesistente !"};
    EXPECT_EQ(errors, expected);
    // The error page carries no page number.
    EXPECT_EQ(find(r->pages[2], "Pagina: 03/2026"), nullptr);

    BalanceRequest quiet = request();
    // NSQA drops both the out-of-balance line and the error page.
    quiet.NSQA = true;
    auto q = reports::computeBalancePages(context(), quiet);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->pages.size(), 2u);
    EXPECT_FALSE(printedOn(q->pages, "BILANCIO FUORI QUADRATURA:          10,00"));
}

TEST_F(Balance, RowOnAGroupCodeCountsOnce) {
    // Posted straight on the group code 120000.
    entry(kDay, {{"120000", "D", "100"}, {"220001", "A", "100"}});
    // A default Date as the start takes every row from the first of the table up to the end date.
    auto f = reports::sumBalance(context(), {Date(), kDay}, reports::Share::Whole);
    ASSERT_TRUE(f.ok());
    // 100, not 200: the row is not counted once as an account and again for its group.
    EXPECT_EQ(f->TATT, D("100"));
    EXPECT_EQ(f->TPAS, D("100"));
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(printedOn(r->pages, "BILANCIO FUORI QUADRATURA:         100,00"));
}

TEST_F(Balance, PeriodsAndTheGroupWhoseAccountsNetToZero) {
    account("120004", "TITOLI");
    entry(Date::fromYmd(2025, 12, 31), {{"120001", "D", "40"}, {"220001", "A", "40"}});
    entry(kDay, {{"120001", "D", "100"}, {"120004", "A", "100"}});
    // "al": every row up to the date, from the first of the table.
    auto all = reports::sumBalance(context(), {Date(), kDay}, reports::Share::Whole);
    ASSERT_TRUE(all.ok());
    // Cash 40 + 100, less securities 100.
    EXPECT_EQ(all->TATT, D("40"));
    // "dal ... al": the range only; the group nets to zero, its accounts do not.
    BalanceRequest r = request();
    r.NPER = 2;
    r.AINIZ = Date::fromYmd(2026, 1, 1);
    r.AFINE = Date::fromYmd(2026, 12, 31);
    auto rep = reports::computeBalancePages(context(), r);
    ASSERT_TRUE(rep.ok());
    EXPECT_EQ(rep->title, "BILANCIO CONTABILE DAL 01-01-2026 AL 31-12-2026");
    const auto& sheet = rep->pages[0];
    // Cash +100 and securities -100 net the group to zero, so the group line is left out while
    // each account is still printed.
    EXPECT_FALSE(find(sheet, "1.20.000"));
    EXPECT_EQ(at(sheet, "1.20.001", 39), "100,00");
    // Matched as a substring, since the negative amount carries a sign in front of it.
    EXPECT_NE(at(sheet, "1.20.004", 39).find("100,00"), std::string::npos);
}

TEST_F(Balance, LongListsContinueOnNumberedPagesWithTheDivider) {
    // 80 accounts, 120110 to 120189, each with 1 in assets: too many for one page.
    for (int i = 10; i < 90; ++i) {
        const std::string code = "120" + std::to_string(100 + i);
        account(code, "CONTO " + code);
        entry(kDay, {{code, "D", "1"}, {"220001", "A", "1"}});
    }
    BalanceRequest r = request();
    // Page numbering starts at 7, with 2012 in the label.
    r.N_PAG = 7;
    r.N_ANNO = 2012;
    auto rep = reports::computeBalancePages(context(), r);
    ASSERT_TRUE(rep.ok());
    ASSERT_GE(rep->pages.size(), 3u);
    EXPECT_TRUE(find(rep->pages[0], "Pagina: 07/2012"));
    EXPECT_TRUE(find(rep->pages[1], "Pagina: 08/2012"));
    for (auto& p : rep->pages) {
        int dividers = 0;
        for (auto& it : p.items) {
            // No text below row 60.
            if (it.kind == vat::PrintItem::Kind::Text) EXPECT_LE(it.row, 60) << it.text;
            // The divider between the two halves is a narrow box from 39.7 to 40.3; each page has
            // exactly one.
            if (it.kind == vat::PrintItem::Kind::Box && it.col == 39.7 && it.col2 == 40.3) ++dividers;
        }
        EXPECT_EQ(dividers, 1);
    }
    // The balance sheet's first page ends with a full column, the second goes on with it.
    EXPECT_TRUE(find(rep->pages[1], "1.20.189") || find(rep->pages[1], "TOTALE ATTIVITA'"));
    // 80 accounts of 1 each.
    EXPECT_EQ(at(rep->pages[1], "TOTALE ATTIVITA'", 39), "80,00");
}

TEST_F(Balance, IncomeTaxSummariesWeighRowByRow) {
    account("320002", "CANCELLERIA", 50, 50);
    entry(kDay, {{"320001", "D", "1000"}, {"120001", "A", "1000"}});
    for (int i = 0; i < 3; ++i) entry(kDay, {{"320002", "D", "0.01"}, {"120001", "A", "0.01"}});
    reports::SummaryRequest s;
    // A date in 2012: only the revenue entry of 5 May 2012 falls up to it.
    s.ADATA = Date::fromYmd(2012, 12, 31);
    entry(Date::fromYmd(2012, 5, 5), {{"420001", "A", "10"}, {"120001", "D", "10"}});
    auto irpef = reports::computeSummaryPages(context(), 1, s);
    ASSERT_TRUE(irpef.ok());
    EXPECT_EQ(irpef->title, "RIEPILOGO IRPEF AL 31-12-2012");
    EXPECT_TRUE(find(irpef->pages[0], "CONTO ECONOMICO - IRPEF"));
    EXPECT_TRUE(find(irpef->pages[0], "Pagina: 01/2012"));

    s.ADATA = kDay;
    auto year = reports::computeSummaryPages(context(), 1, s);
    ASSERT_TRUE(year.ok());
    const auto& p = year->pages[0];
    EXPECT_EQ(at(p, "3.20.001", 39), "500,00");     // 50 % of 1.000
    EXPECT_EQ(at(p, "3.20.002", 39), "0,03");       // three rows of 0,01 at 50 %, each rounded
    // 500 + 0.03.
    EXPECT_EQ(at(p, "TOTALE COSTI", 39), "500,03");
    // Costs of 500,03 against the 10 of revenue from 2012, which counts since the summary takes
    // rows up to the date.
    EXPECT_EQ(at(p, "PERDITA D'ESERCIZIO", 78), "490,03");
    EXPECT_FALSE(find(p, "SITUAZIONE PATRIMONIALE"));

    auto irap = reports::computeSummaryPages(context(), 2, s);
    ASSERT_TRUE(irap.ok());
    EXPECT_TRUE(find(irap->pages[0], "CONTO ECONOMICO - IRAP"));
    // Kind 2 takes the second share, 100 %, so the full 1000.
    EXPECT_EQ(at(irap->pages[0], "3.20.001", 39), "1.000,00");
}

}  // namespace

// A long account name stops short of its amount (a negative one too): the
// description is cut a column before the amount's first character.
TEST_F(Balance, ALongDescriptionStopsShortOfItsAmount) {
    // 40 characters, long enough to reach the amount's column.
    account("130001", "FONDO AMM.TO ATTREZZATURE INDUSTRIALI CO");
    seedYear();
    // A credit on an assets account, so it shows as "- 225,00".
    entry(kDay, {{"130001", "A", "225"}, {"220001", "D", "225"}});
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok()) << r.message();
    const auto& sheet = r->pages[0];
    EXPECT_EQ(at(sheet, "1.30.001", 39), "- 225,00");
    const auto* name = find(sheet, "FONDO AMM.TO ATTREZZATURE INDUSTRIALI CO");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->col, 9);
    EXPECT_GT(name->clip, 0);
    // The amount ends at column 39, so its 8 characters start at 31 and the name must end by 30: 9
    // + clip ≤ 39 - 8 - 1 = 30.
    EXPECT_LE(name->col + name->clip, 39.0 - std::string("- 225,00").size() - 1);
}

// Accounts with names as long as the chart holds and amounts in the tens
// of millions, on both sides of both statements and in the income-tax
// summaries: no text runs into another.
TEST_F(Balance, LongNamesAndLargeAmountsRunIntoNothing) {
    const std::string wide = "MANUTENZIONI E RIPARAZIONI MACCHINE UFFI";
    account("120003", wide);
    account("220002", wide);
    account("320002", wide, 50, 100);
    account("420002", wide);
    entry(kDay, {{"120003", "D", "88765432.99"}, {"220002", "A", "88765432.99"}});
    // Debits of 98.765.432,66 against credits of 76.543.210,44, so the out-of-balance line is
    // printed too and checked with the rest.
    entry(kDay, {{"320002", "D", "87654321.55"}, {"420002", "A", "76543210.44"}, {"120001", "D", "11111111.11"}});
    auto r = reports::computeBalancePages(context(), request());
    ASSERT_TRUE(r.ok()) << r.message();
    for (const std::string& c : collisions(*r)) ADD_FAILURE() << r->title << ": " << c;
    reports::SummaryRequest s;
    s.ADATA = kDay;
    // 1 is IRPEF and 2 is IRAP, as the titles in the summary test show.
    for (int kind : {1, 2}) {
        auto t = reports::computeSummaryPages(context(), kind, s);
        ASSERT_TRUE(t.ok()) << t.message();
        for (const std::string& c : collisions(*t)) ADD_FAILURE() << t->title << ": " << c;
    }
}
