// The withholding-tax certificates.
#include "reports/certificates.h"

#include "company/aziende.h"
#include "tables/genarc.h"
#include "reports_fixture.h"

using namespace ctb;
using namespace ctb::testing;

namespace {

// The same account code that reportsSettings() sets as the company's withholding account, so rows
// posted on it are the ones the certificates collect.
const char* const kRitenute = "220009";
const Date kDay = Date::fromYmd(2026, 1, 12);

// Each test gets a fresh seeded company from ReportsCompany. The constructor adds supplier 4,
// whose name, DESAGG and town are printed on its own certificate page.
class Certificates : public ::testing::Test, public ReportsCompany {
protected:
    Certificates() {
        // DESAGG is joined to DESFOR on the page, which gives "NERI LUCA STUDIO" in the second
        // test.
        addRecord("FORNITO", {{"CODFOR", Value(4)}, {"DESFOR", Value("NERI LUCA")}, {"DESAGG", Value("STUDIO")},
                              {"CITTA", Value("MILANO")}, {"VIA", Value("VIA PO 3")},
                              {"CODFISC", Value("NRELCU70A01F205X")}});
    }
    // A fee of 1.000 + 220 VAT with 200 withheld (the withholding row in debit).
    void fee(int supplier, const std::string& docnum = "123", Date day = kDay) {
        // Supplier credit 1.220 = purchases 1.000 + VAT 220. The certificate reads taxable 1.000,
        // VAT 220, withheld 200, and paid 1.220 - 200 = 1.020. The document date 10-01 gives the
        // reference "123 del 10-01-26", while the entry itself is dated kDay.
        entry(day,
              {{kFornitori, "A", "1220", "F", supplier},
               {kAcquisti, "D", "1000", "C", 0, 22, 22, "220"},
               {kIvaAcquisti, "D", "220", "I"},
               {kRitenute, "D", "200", "D"},
               {kCassa, "A", "200", "D"}},
              docnum, Date::fromYmd(2026, 1, 10));
    }
    // Row is compared with a tolerance because it is a computed double, while col must match
    // exactly. An absent item and an empty text both give "", so blank-cell checks cannot tell
    // them apart.
    static std::string cell(const vat::PrintPage& p, double row, double col) {
        for (auto& it : p.items)
            if (it.kind == vat::PrintItem::Kind::Text && std::abs(it.row - row) < 1e-9 && it.col == col) return it.text;
        return "";
    }
    // A default-constructed request, which these tests treat as every supplier and every period.
    reports::CertificateRequest all;
};

TEST_F(Certificates, OneRowPerDocumentOnTheSuppliersForm) {
    fee(3);
    auto rep = reports::computeCertificatePages(context(), all);
    ASSERT_TRUE(rep.ok()) << rep.message();
    ASSERT_EQ(rep->pages.size(), 1u);
    const auto& p = rep->pages[0];
    // The first table row sits at 20.05, and the reference is in the column at 6.4.
    EXPECT_EQ(cell(p, 20.05, 6.4), "123 del 10-01-26");
    const std::vector<std::string> amounts = {"1.000,00", "220,00", "0,00", "1.000,00", "200,00", "1.020,00"};
    // The six amount columns are 9 apart, from 30.7 to 30.7 + 9 * 5 = 75.7. They hold taxable,
    // VAT, 0, taxable again, withheld and paid.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(cell(p, 20.05, 30.7 + 9 * k), amounts[size_t(k)]) << k;
    EXPECT_EQ(cell(p, 6.65, 35.5), "ROSSI SPA");
    EXPECT_EQ(cell(p, 10.65, 55), "2026");
    EXPECT_TRUE(find(p, "CERTIFICAZIONE DEI COMPENSI ASSOGGETTATI A RITENUTA DI ACCONTO"));
    // The table drawn as lines: eight bars from its top to its bottom.
    int bars = 0;
    // A vertical bar has equal start and end columns and runs from above row 18 to below row 32,
    // which spans the whole table.
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Line && it.col == it.col2 && it.row < 18 && it.row2 > 32) ++bars;
    EXPECT_EQ(bars, 8);
    EXPECT_TRUE(find(p, "COMPENSI"));
    // No text may contain '|', so the grid comes only from line items and not from characters.
    for (auto& t : texts(p)) EXPECT_EQ(t.find('|'), std::string::npos) << t;
}

TEST_F(Certificates, SuppliersOnTheirOwnPagesAndEntriesLeftOut) {
    fee(3);
    fee(4, "");   // without a document number: empty reference
    fee(3, "124");
    entry(kDay, {{kRitenute, "A", "50"}, {kCassa, "D", "50"}, {kFornitori, "A", "0", "F", 4}});   // credit only: dropped
    entry(kDay, {{kRitenute, "D", "70"}, {kCassa, "A", "70"}});   // no supplier row
    auto rep = reports::computeCertificatePages(context(), all);
    ASSERT_TRUE(rep.ok()) << rep.message();
    // One page for supplier 3 (two fees) and one for supplier 4. The credit-only entry and the
    // entry without a supplier row add no page.
    ASSERT_EQ(rep->pages.size(), 2u);
    EXPECT_EQ(cell(rep->pages[0], 6.65, 35.5), "ROSSI SPA");
    // The second fee of supplier 3 is one row lower, at 21.05, so rows advance by 1.0.
    EXPECT_EQ(cell(rep->pages[0], 21.05, 6.4), "124 del 10-01-26");
    EXPECT_EQ(cell(rep->pages[1], 6.65, 35.5), "NERI LUCA STUDIO");
    EXPECT_EQ(cell(rep->pages[1], 8.65, 17.5), "MILANO");
    EXPECT_EQ(cell(rep->pages[1], 20.05, 6.4), "");
    EXPECT_EQ(cell(rep->pages[1], 20.05, 75.7), "1.020,00");
    EXPECT_EQ(cell(rep->pages[1], 21.05, 75.7), "");
    // Only entry 5 is reported, because entries 1 to 3 are fees and entry 4 is the credit-only
    // one. The credit-only row is dropped without a warning.
    ASSERT_EQ(rep->warnings.size(), 1u);
    EXPECT_NE(rep->warnings[0].find("Reg.N.      5 del 12-01-2026"), std::string::npos) << rep->warnings[0];

    // NSNG with ACODFOR limits the run to supplier 4, which leaves its single page.
    reports::CertificateRequest one;
    one.NSNG = true;
    one.ACODFOR = 4;
    auto single = reports::computeCertificatePages(context(), one);
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(single->pages.size(), 1u);
}

TEST_F(Certificates, ThirteenRowsContinueOnASecondForm) {
    // Document numbers run from 200 to 212. Rows 20.05 to 31.05 hold twelve of them, ending with
    // "211", so "212" opens a second form.
    for (int i = 0; i < 13; ++i) fee(3, std::to_string(200 + i));
    auto rep = reports::computeCertificatePages(context(), all);
    ASSERT_TRUE(rep.ok());
    ASSERT_EQ(rep->pages.size(), 2u);
    EXPECT_EQ(cell(rep->pages[0], 31.05, 6.4), "211 del 10-01-26");
    EXPECT_EQ(cell(rep->pages[1], 20.05, 6.4), "212 del 10-01-26");
    for (auto& p : rep->pages) {
        EXPECT_TRUE(find(p, "Si certifica di aver pagato a __________________________________________"));
        for (auto& it : p.items)
            if (it.kind == vat::PrintItem::Kind::Text && it.font == 2 && it.row > 19 && it.row < 40)
                EXPECT_LT(it.row, 32.05) << it.text;   // inside the table, above its bottom line
    }
}

TEST_F(Certificates, StopMessagesAndPeriods) {
    {
        // A copy of the context with an empty withholding account makes the call stop before any
        // entry is read.
        company::Company none = context();
        none.settings().withholdingAccount = records::AccountCode();
        auto r = reports::computeCertificatePages(none, all);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.message(), "ATTENZIONE: CONTO RITENUTA D'ACCONTO NON IMPOSTATO !");
    }
    // With nothing posted, the call fails with a message instead of returning zero pages.
    auto empty = reports::computeCertificatePages(context(), all);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.message(), "ATTENZIONE: NESSUNA CERTIFICAZIONE DA STAMPARE !");

    fee(3);
    reports::CertificateRequest feb;
    // NPER 2 selects a month by AMESE and AANNO. February has no fee and January holds the one
    // posted on 12-01.
    feb.NPER = 2;
    feb.AMESE = 2;
    feb.AANNO = 2026;
    EXPECT_EQ(reports::computeCertificatePages(context(), feb).message(), "ATTENZIONE: NESSUNA CERTIFICAZIONE DA STAMPARE !");
    feb.AMESE = 1;
    EXPECT_TRUE(reports::computeCertificatePages(context(), feb).ok());
    reports::CertificateRequest range;
    // NPER 3 takes the range AINIZ to AFINE. It starts on 13-01, after both the entry date and the
    // document date of the fee.
    range.NPER = 3;
    range.AINIZ = Date::fromYmd(2026, 1, 13);
    range.AFINE = Date::fromYmd(2026, 3, 1);
    EXPECT_FALSE(reports::computeCertificatePages(context(), range).ok());
    reports::CertificateRequest other;
    // Supplier 4 has no fee in this test, so selecting it alone leaves nothing to print.
    other.NSNG = true;
    other.ACODFOR = 4;
    EXPECT_EQ(reports::computeCertificatePages(context(), other).message(), "ATTENZIONE: NESSUNA CERTIFICAZIONE DA STAMPARE !");
}

TEST_F(Certificates, TheCompanyAsWithholdingAgent) {
    // This creates the AZI table and then the record for company code 1, the code ReportsCompany
    // uses by default. Its fields fill the withholding agent block.
    tables::runCreate("AZI", {}, true);
    addRecord(company::aziendeFile(), {{"CODAZI", Value(1)}, {"CRAG", Value("ROSSI & BIANCHI SRL")},
                                       {"CVIA", Value("VIA ROMA 1")}, {"CCITTA", Value("TORINO")},
                                       {"CPIVA", Value("01234567890")}});
    fee(3);
    auto rep = reports::computeCertificatePages(context(), all);
    ASSERT_TRUE(rep.ok());
    const auto& p = rep->pages[0];
    // The agent block starts at column 5, with the name on row 44.05 and the town on 46.05.
    EXPECT_EQ(cell(p, 44.05, 5), "ROSSI & BIANCHI SRL");
    EXPECT_EQ(cell(p, 46.05, 5), "TORINO");
    EXPECT_EQ(cell(p, 47.05, 5), "Partita IVA: 01234567890");   // no fiscal code: no line for it
}

}  // namespace
