// The customers' and suppliers' annual lists.
#include "reports/allcf.h"

#include "reports_fixture.h"

using namespace ctb;
using namespace ctb::testing;

namespace {

// Inside the 2026 range of request(), so every sale on this day counts.
const Date kDay = Date::fromYmd(2026, 2, 3);

class AnnualList : public ::testing::Test, public ReportsCompany {
protected:
    // Customer 8 has no sales; it is still listed with zeros and sorts first by name.
    AnnualList() {
        // The test expects the name and its addition joined as "VERDI MARIO SNC", with one space
        // between despite the padding on both sides.
        addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI MARIO ")}, {"DESAGG", Value(" SNC")}});
        addRecord("CLIENTI", {{"CODCLI", Value(8)}, {"DESCLI", Value("ALFA SPA")}});
    }
    // "C" lists customers; "F" gives the suppliers' list.
    reports::AnnualRequest request(const char* who = "C") const {
        return {Date::fromYmd(2026, 1, 1), Date::fromYmd(2026, 12, 31), who};
    }
    // A sales invoice: the VAT lines first, the customer's row after them.
    void sale(int customer, const char* taxable, const char* vat, const char* exempt, const char* side = "A") {
        const std::string other = std::string(side) == "A" ? "D" : "A";
        // Taxable revenue with its VAT amount. Side "D" turns the whole entry into a credit note.
        std::vector<Row> rows = {{kRicavi, side, taxable, "C", 0, 22, 22, vat}};
        // The exempt row is added only when exempt is not "0".
        if (std::string(exempt) != "0") rows.push_back({kRicavi, side, exempt, "C", 0, 15, 0, "0"});
        rows.push_back({kIvaVendite, side, vat, "I"});
        // A zero amount, so the customer's figures have to come from the VAT lines placed before
        // its row.
        rows.push_back({kClienti, other, "0", "F", customer});
        entry(kDay, rows);
    }
};

TEST_F(AnnualList, SalesOfACustomerWithVatRowsBeforeItsRow) {
    sale(7, "1000", "220", "100");
    // Customer 8 only collects 50 by cash, which adds nothing to its figures in the list.
    entry(kDay, {{kCassa, "D", "50", "D"}, {kClienti, "A", "50", "D", 8}});   // a collection only
    auto rows = reports::annualRows(context(), request());
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 2u);
    const auto& alfa = (*rows)[0];   // sorted by name
    EXPECT_EQ(alfa.name, "ALFA SPA");
    EXPECT_TRUE(alfa.taxable.isZero() && alfa.exempt.isZero() && alfa.vat.isZero() && alfa.total.isZero());
    const auto& verdi = (*rows)[1];
    EXPECT_EQ(verdi.code, 7);
    EXPECT_EQ(verdi.name, "VERDI MARIO SNC");
    EXPECT_EQ(verdi.taxable, D("1000"));
    EXPECT_EQ(verdi.exempt, D("100"));
    EXPECT_EQ(verdi.vat, D("220"));
    // 1000 taxable + 100 exempt + 220 VAT.
    EXPECT_EQ(verdi.total, D("1320"));

    auto rep = reports::computeAnnualPages(context(), request());
    ASSERT_TRUE(rep.ok());
    EXPECT_EQ(rep->title, "ALLEGATO CLIENTI DAL 01-01-2026 AL 31-12-2026");
    ASSERT_EQ(rep->pages.size(), 1u);
    const auto& p = rep->pages[0];
    EXPECT_EQ(at(p, "VERDI MARIO SNC", 47.5), "1.000,00");
    EXPECT_EQ(at(p, "VERDI MARIO SNC", 77.5), "1.320,00");
    EXPECT_EQ(at(p, "TOTALI:", 77.5), "1.320,00");
    EXPECT_EQ(at(p, "TOTALI:", 67.5), "220,00");
    EXPECT_TRUE(find(p, std::string(107, '=')));
}

TEST_F(AnnualList, CreditNoteReducesAndPeriodBounds) {
    sale(7, "1000", "220", "0");
    sale(7, "200", "44", "0", "D");   // a credit note: revenue and VAT on the debit side
    // Dated 2027-01-01, past the end of the range, so its 999 is not counted.
    entry(Date::fromYmd(2027, 1, 1), {{kRicavi, "A", "999", "C", 0, 22, 22, "1"}, {kClienti, "D", "0", "F", 7}});
    auto rows = reports::annualRows(context(), request());
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    // 1000 - 200 = 800, 220 - 44 = 176, and 800 + 176 = 976.
    EXPECT_EQ((*rows)[0].taxable, D("800"));
    EXPECT_EQ((*rows)[0].vat, D("176"));
    EXPECT_EQ((*rows)[0].total, D("976"));
}

TEST_F(AnnualList, NonDeductibleVatCountsAsInvoiced) {
    // A purchase of 100 + 22 at 50 % non-deductible, as the posting engine writes it.
    entry(kDay, {{kFornitori, "A", "122", "F", 3},
                 {kAcquisti, "D", "100", "C", 0, 23, 22, "22"},
                 {kAcquisti, "D", "11", "Z", 0, 23, 22, "-11"},
                 {kIvaAcquisti, "D", "22", "I"},
                 {kIvaAcquisti, "A", "11", "Z"}});
    // The supplier coded 3 is listed as ROSSI SPA.
    auto rows = reports::annualRows(context(), request("F"));
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].name, "ROSSI SPA");
    // The non-deductible 11 lowers neither the VAT nor the taxable amount: 100 + 22 = 122.
    EXPECT_EQ((*rows)[0].taxable, D("100"));
    EXPECT_EQ((*rows)[0].vat, D("22"));
    EXPECT_EQ((*rows)[0].total, D("122"));
}

// These 60 customers plus the two from the constructor fill two pages.
TEST_F(AnnualList, ManyCustomersBreakPagesWithFooter) {
    for (int c = 100; c < 160; ++c) {
        addRecord("CLIENTI", {{"CODCLI", Value(c)}, {"DESCLI", Value("CLIENTE " + std::to_string(c))}});
        sale(c, "10", "2.2", "0");
    }
    auto rep = reports::computeAnnualPages(context(), request());
    ASSERT_TRUE(rep.ok());
    ASSERT_EQ(rep->pages.size(), 2u);
    for (auto& p : rep->pages) {
        EXPECT_TRUE(find(p, std::string(107, '=')));
        EXPECT_TRUE(find(p, "Nominativo"));
        for (auto& it : p.items)
            if (it.kind == vat::PrintItem::Kind::Text && it.text != std::string(107, '='))
                EXPECT_LE(it.row + 1, 58) << it.text;   // above the footer's rule
    }
    // The totals on the last page sum all 60 sales of 10.
    EXPECT_EQ(at(rep->pages[1], "TOTALI:", 47.5), "600,00");
}

// A customer's name and addition as long as the register holds, amounts in
// the tens of millions: no text of the list runs into another.
TEST_F(AnnualList, LongNamesAndLargeAmountsRunIntoNothing) {
    addRecord("CLIENTI", {{"CODCLI", Value(999999)},
                          {"DESCLI", Value("COMMERCIO ALL'INGROSSO DI MATERIALI EDILI E DA")},
                          {"DESAGG", Value(" COSTRUZIONE MERIDIONALI SOCIETA' A RESPONSABILITA'")}});
    sale(999999, "81234567.90", "17871604.94", "9123456.89");
    auto rep = reports::computeAnnualPages(context(), request());
    ASSERT_TRUE(rep.ok());
    // Each collision is reported as a failure of its own, with the list's title.
    for (const std::string& c : collisions(*rep)) ADD_FAILURE() << rep->title << ": " << c;
}

}  // namespace
