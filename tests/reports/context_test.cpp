// The annual reports of the company their context names (its tables, its
// settings, its heading), whichever company is current; their figures read
// from the computed values, not from the pages.
#include <optional>

#include "company/aziende.h"
#include "tables/genarc.h"
#include "reports/allcf.h"
#include "reports/balance.h"
#include "reports/certificates.h"
#include "reports_fixture.h"

using namespace ctb;
using namespace ctb::testing;

namespace {

const Date kDay = Date::fromYmd(2026, 3, 10);

company::CompanySettings otherSettings() {
    company::CompanySettings s = reportsSettings();
    s.name = "VERDI SPA";
    s.town = "10100 TORINO TO";
    return s;
}

// Company 1 ("ROSSI SRL") with its year, then company 2, empty and current.
class OtherCompanyCurrent : public ::testing::Test {
protected:
    OtherCompanyCurrent() {
        ReportsCompany::account("120001", "CASSA");
        ReportsCompany::account("220001", "CAPITALE");
        ReportsCompany::account("320001", "ACQUISTI", 50, 100);
        ReportsCompany::account("420001", "VENDITE");
        // Assets 1.000, liabilities 800, costs 500, revenues 700: a profit of 200.
        a.entry(kDay, {{"120001", "D", "1000"}, {"220001", "A", "800"}, {"420001", "A", "700"}, {"320001", "D", "500"}});
    }
    void makeOtherCurrent() { b.emplace(otherSettings(), 2); }
    static reports::BalanceRequest yearEnd() {
        reports::BalanceRequest r;
        r.ADATA = Date::fromYmd(2026, 12, 31);
        r.N_ANNO = 2026;
        return r;
    }

    ReportsCompany a;
    std::optional<ReportsCompany> b;
};

TEST_F(OtherCompanyCurrent, BalanceAndSummaryFiguresOfTheGivenCompany) {
    makeOtherCurrent();
    auto r = reports::balanceReport(a.context(), yearEnd());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->company, std::vector<std::string>{"ROSSI SRL"});   // its heading, not the current one's
    EXPECT_EQ(r->firstPage, 1);
    EXPECT_EQ(r->year, 2026);
    EXPECT_EQ(r->sheet.left.total, D("1000"));
    EXPECT_EQ(r->sheet.right.total, D("800"));
    ASSERT_EQ(r->sheet.left.lines.size(), 2u);   // the group, then its account
    EXPECT_EQ(r->sheet.left.lines[1].code, "120001");
    EXPECT_EQ(r->sheet.left.lines[1].amount, D("1000"));
    // The year's result: a profit, on the liabilities' side of the sheet and
    // on the costs' side of the income statement.
    ASSERT_TRUE(r->sheet.outcome && r->income.outcome);
    EXPECT_FALSE(r->sheet.outcome->left);
    EXPECT_EQ(r->sheet.outcome->label, "UTILE D'ESERCIZIO");
    EXPECT_EQ(r->sheet.outcome->amount, D("200"));
    EXPECT_EQ(r->sheet.outcome->even, D("1000"));
    EXPECT_TRUE(r->income.outcome->left);
    EXPECT_EQ(r->income.outcome->even, D("700"));
    EXPECT_TRUE(r->imbalance.isZero());
    EXPECT_TRUE(r->sheet.closing.empty());
    EXPECT_TRUE(r->errors.empty());

    reports::SummaryRequest s;
    s.ADATA = kDay;
    auto irpef = reports::summaryReport(a.context(), 1, s);
    ASSERT_TRUE(irpef.ok()) << irpef.message();
    EXPECT_EQ(irpef->income.left.total, D("250"));   // half the purchases count
    EXPECT_EQ(irpef->income.outcome->amount, D("450"));
    EXPECT_EQ(irpef->year, 2026);

    // The current company has nothing posted.
    auto current = reports::balanceReport(b->context(), yearEnd());
    ASSERT_TRUE(current.ok());
    EXPECT_EQ(current->company, (std::vector<std::string>{"VERDI SPA", "10100 TORINO TO"}));
    EXPECT_TRUE(current->sheet.left.total.isZero());
    EXPECT_FALSE(current->sheet.outcome);
}

TEST_F(OtherCompanyCurrent, AnImbalanceAndItsEntriesUnlessTurnedOff) {
    a.entry(kDay, {{"120001", "D", "10"}});   // a debit without its credit
    makeOtherCurrent();
    auto r = reports::balanceReport(a.context(), yearEnd());
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->imbalance, D("-10"));   // liabilities and profit short of the assets
    EXPECT_EQ(r->sheet.closing, "BILANCIO FUORI QUADRATURA:         -10,00");
    EXPECT_EQ(r->errors, std::vector<std::string>{"Reg.N.      2 del 10-03-2026 - dare:          10,00 - avere:"
                                                  "           0,00"});
    reports::BalanceRequest quiet = yearEnd();
    quiet.NSQA = true;
    auto q = reports::balanceReport(a.context(), quiet);
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->imbalance, D("-10"));
    EXPECT_TRUE(q->sheet.closing.empty());
    EXPECT_TRUE(q->errors.empty());
}

TEST_F(OtherCompanyCurrent, AnnualListWithTheCompanysControlAccount) {
    // A sale to customer 5 and a credit note.
    a.entry(kDay, {{kRicavi, "A", "1000", "C", 0, 22, 22, "220"}, {kIvaVendite, "A", "220", "I"},
                   {kClienti, "D", "1220", "F", 5}});
    a.entry(kDay, {{kRicavi, "D", "100", "C", 0, 22, 22, "22"}, {kIvaVendite, "D", "22", "I"},
                   {kClienti, "A", "122", "F", 5}});
    makeOtherCurrent();
    const reports::AnnualRequest req{Date::fromYmd(2026, 1, 1), Date::fromYmd(2026, 12, 31), "C"};
    auto list = reports::annualList(a.context(), req);
    ASSERT_TRUE(list.ok()) << list.message();
    EXPECT_EQ(list->title, "ALLEGATO CLIENTI DAL 01-01-2026 AL 31-12-2026");
    EXPECT_EQ(list->company, std::vector<std::string>{"ROSSI SRL"});
    ASSERT_EQ(list->rows.size(), 1u);
    EXPECT_EQ(list->rows[0].name, "BIANCHI SRL");
    EXPECT_EQ(list->rows[0].taxable, D("900"));
    EXPECT_EQ(list->rows[0].vat, D("198"));
    EXPECT_EQ(list->totals[3], D("1098"));

    // Another control account in the company's settings: no customer's row on it.
    company::Company elsewhere = a.context();
    elsewhere.settings().customersAccount = records::AccountCode("110002");
    auto none = reports::annualList(elsewhere, req);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->rows.empty());
    EXPECT_TRUE(none->totals[3].isZero());
}

TEST_F(OtherCompanyCurrent, CertificatesWithTheCompanyAsAgentFoundByItsCode) {
    // A fee of 1.000 + 220 VAT with 200 withheld.
    a.entry(Date::fromYmd(2026, 1, 12),
            {{kFornitori, "A", "1220", "F", 3},
             {kAcquisti, "D", "1000", "C", 0, 22, 22, "220"},
             {kIvaAcquisti, "D", "220", "I"},
             {"220009", "D", "200", "D"},
             {kCassa, "A", "200", "D"}},
            "123", Date::fromYmd(2026, 1, 10));
    tables::runCreate("AZI", {}, true);
    addRecord(company::aziendeFile(), {{"CODAZI", Value(2)}, {"CRAG", Value("ALTRA SRL")}});
    addRecord(company::aziendeFile(), {{"CODAZI", Value(1)}, {"CRAG", Value("ROSSI & BIANCHI SRL")},
                                       {"CCF", Value("RSSBNC80A01L219X")}});
    makeOtherCurrent();
    auto c = reports::certificateRows(a.context(), {});
    ASSERT_TRUE(c.ok()) << c.message();
    ASSERT_EQ(c->suppliers.size(), 1u);
    EXPECT_EQ(c->suppliers[0].code, 3);
    EXPECT_EQ(c->suppliers[0].name, "ROSSI SPA");
    EXPECT_EQ(c->suppliers[0].year, "2026");
    ASSERT_EQ(c->rows.size(), 1u);
    EXPECT_EQ(c->rows[0].reference, "123 del 10-01-26");
    EXPECT_EQ(c->rows[0].withheld, D("200"));
    EXPECT_EQ(c->rows[0].paid, D("1020"));
    EXPECT_EQ(c->agent.name, "ROSSI & BIANCHI SRL");
    EXPECT_EQ(c->agent.fiscalCode, "RSSBNC80A01L219X");

    // The current company has no withholding to certify.
    EXPECT_EQ(reports::certificateRows(b->context(), {}).message(),
              "ATTENZIONE: NESSUNA CERTIFICAZIONE DA STAMPARE !");
}

}  // namespace
