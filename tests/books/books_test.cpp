// The statutory books on small hand-made journals: the journal listing's
// rows, the VAT register's pages and summary, the general journal book's
// day groups, carried totals and page breaks, and the costs and revenues
// listing.
#include <gtest/gtest.h>

#include "books/journalbook.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "rt/picture.h"
#include "rt/text.h"
#include "books_fixture.h"
#include "tables/genarc.h"
#include "vat/prgiva.h"
#include "vat/settle.h"

namespace ctb::testing {
namespace {

using books::BookKind;
using books::ListingRow;
using books::PageCollector;

// Every date in these tests falls in 2026.
Date day(int m, int d) { return Date::fromYmd(2026, m, d); }

// ---- Stampa Prima Nota -----------------------------------------------------------------

TEST(ListingTitle, SuffixByChoice) {
    // Each selection and the title suffix it gives: 1 is the whole journal, 2 cash and bank, 3
    // cash, 4 bank, 5 a posting-reason range in which a zero bound leaves that side open; 5 with
    // both bounds zero adds nothing.
    const struct {
        int sel, from, to;
        const char* suffix;
    } cases[] = {{1, 0, 0, ""},
                 {2, 0, 0, " - CASSA e BANCA"},
                 {3, 0, 0, " - CASSA"},
                 {4, 0, 0, " - BANCA"},
                 {5, 2, 4, " - dalla causale 2 alla 4"},
                 {5, 2, 0, " - dalla causale 2 in poi"},
                 {5, 0, 4, " - fino alla causale 4"},
                 {5, 0, 0, ""}};
    for (auto& c : cases) {
        // Fields in order: first date, last date, selection, first posting reason, last posting
        // reason.
        books::ListingChoice ch{day(1, 1), day(1, 31), c.sel, c.from, c.to};
        EXPECT_EQ(books::listingTitle(ch), std::string("Stampa Prima Nota dal 01-01-2026 al 31-01-2026") + c.suffix)
            << c.sel;
    }
}

TEST(MemoLines, OneLinePerMemoLineAndWrappedAtWidth) {
    EXPECT_EQ(books::memoLines("uno\r\ndue\r\ntre"), (std::vector<std::string>{"uno", "due", "tre"}));
    EXPECT_TRUE(books::memoLines("   ").empty());
    // A 100-character memo comes back as two lines, so the wrap width is at least 50 and below
    // 100; a blank memo gives no lines at all.
    EXPECT_EQ(books::memoLines(std::string(100, 'x')).size(), 2u);
}

// Each test gets its own seeded BooksCompany, so entry numbers and book line numbers start again
// from 1.
class ListingTest : public ::testing::Test, public BooksCompany {};

TEST_F(ListingTest, RowsDescriptionsAndTotals) {
    // Expected rows: the reason's heading, the document line, the note in lower case, one row per
    // memo line, then one row per journal row named by its account, with the party's code and name
    // or the row description added, and a 50-underscore separator. The unknown account "999999"
    // gives an empty description.
    entry({.date = day(1, 10), .cau = kCauVendita, .docNum = "12/A", .docDate = day(1, 9), .note = "Vendita MERCI",
           .memo = "riga uno\r\nriga due\r\nriga tre"},
          {{.conto = kClienti, .segno = "D", .amount = "122.00", .clifor = 5},
           {.conto = kRicavi, .segno = "A", .amount = "100.00", .descr = "merce varia"},
           {.conto = kIvaVendite, .segno = "A", .amount = "22.00"}});
    entry({.date = day(1, 11), .cau = kCauAcquisto},
          {{.conto = kFornitori, .segno = "A", .amount = "50.00", .clifor = 3},
           {.conto = "999999", .segno = "D", .amount = "50.00"}});
    auto r = books::buildListing(context(), {day(1, 1), day(1, 31), 1, 0, 0});
    ASSERT_TRUE(r.ok()) << r.message();
    std::vector<std::string> d;
    for (auto& row : r->rows) d.push_back(row.description);
    EXPECT_EQ(d, (std::vector<std::string>{"FATTURA VENDITA", "doc. 12/a del 09-01-2026", "vendita merci", "riga uno",
                                           "riga due", "riga tre", "CLIENTE - [5] BIANCHI SRL",
                                           "RICAVI DI VENDITA - merce varia", "IVA SU VENDITE", std::string(50, '_'),
                                           "FATTURA ACQUISTO", "FORNITORE - [3] ROSSI SPA",
                                           "", std::string(50, '_')}));
    EXPECT_EQ(r->rows[0].kind, ListingRow::Kind::Heading);
    EXPECT_EQ(r->rows[0].date, day(1, 10));
    EXPECT_EQ(r->rows[6].customer, 5);
    EXPECT_EQ(r->rows[11].supplier, 3);
    // Debit 122 + 50 = 172 and credit 100 + 22 + 50 = 172, so the listing balances.
    EXPECT_EQ(r->TDA, D("172.00"));
    EXPECT_EQ(r->TAV, D("172.00"));
    // The customer's code fills the third cell and its debit fills the fifth, written with a
    // decimal comma.
    EXPECT_EQ(books::listingCells(r->rows[6]),
              (std::vector<std::string>{"", "CLIENTE - [5] BIANCHI SRL", "5", "", "122,00", ""}));
    // Only the first cell of the separator row is shown here, cut to 10 underscores.
    EXPECT_EQ(books::listingCells(r->rows[9])[0], std::string(10, '_'));
}

TEST_F(ListingTest, CashAndBankChoicesAndPostingReasonRange) {
    // By these expectations kCassa falls under cash group 101 and account 102001 under bank group
    // 102; the third entry, on the customers' account, is neither.
    company::Company co = with([](company::CompanySettings& s) {
        s.cashGroup = "101";
        s.bankGroup = "102";
    });
    entry({.date = day(2, 1), .cau = 4}, {{.conto = kCassa, .amount = "10"}, {.conto = kRicavi, .segno = "A", .amount = "10"}});
    entry({.date = day(2, 2), .cau = 1}, {{.conto = "102001", .amount = "20"}, {.conto = kRicavi, .segno = "A", .amount = "20"}});
    entry({.date = day(2, 3), .cau = 2}, {{.conto = kClienti, .amount = "30"}, {.conto = kRicavi, .segno = "A", .amount = "30"}});
    auto headings = [&](int sel, int from = 0, int to = 0) {
        auto r = books::buildListing(co, {day(2, 1), day(2, 28), sel, from, to});
        EXPECT_TRUE(r.ok());
        std::vector<int> out;
        for (auto& row : r->rows)
            if (row.kind == ListingRow::Kind::Heading) out.push_back(row.date.day());
        return out;
    };
    // Headings are given as days: entry 1 is cash on day 1, entry 2 is bank on day 2, entry 3 is
    // customers on day 3.
    EXPECT_EQ(headings(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(headings(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(headings(3), (std::vector<int>{1}));
    EXPECT_EQ(headings(4), (std::vector<int>{2}));
    // Reasons 2 to 4 keep reason 4 (day 1) and reason 2 (day 3) and drop reason 1 (day 2).
    EXPECT_EQ(headings(5, 2, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(headings(5, 0, 0), (std::vector<int>{1, 2, 3}));
    // With both groups empty, the cash-and-bank choice matches no entry at all.
    co.settings().cashGroup = "";
    co.settings().bankGroup = "";
    EXPECT_TRUE(headings(2).empty());
}

// ---- Registro IVA ----------------------------------------------------------------------

class RegisterTest : public ::testing::Test, public BooksCompany {
protected:
    // Register `tip` number `n` over the whole of `month` (March by default), page numbering from
    // 1 with year 2026.
    books::RegisterChoice choice(const char* tip, int n = 1, int month = 3) {
        books::RegisterChoice c;
        c.D_INI = day(month, 1);
        c.D_FIN = day(month, 1).endOfMonth();
        c.AREGTIP = tip;
        c.AREGNUM = n;
        c.N_PAG = 1;
        c.N_ANNO = 2026;
        return c;
    }
    // Draws the register into a collector and returns its pages; a failed draw is reported as a
    // failed expectation but does not stop the test.
    std::vector<vat::PrintPage> print(const books::RegisterPrint& r) {
        PageCollector pc;
        Status st = books::drawRegister(context(), r, pc.sink());
        EXPECT_TRUE(st.ok()) << st.message;
        return pc.pages;
    }
};

// The type is checked before the number, each with its own message; number 0 fails as Invalid.
TEST_F(RegisterTest, ChoicesAreChecked) {
    books::RegisterChoice c = choice("");
    EXPECT_EQ(books::checkRegisterChoice(c).message, "Tipo di Registro IVA non selezionato !");
    c.AREGTIP = "V";
    c.AREGNUM = 0;
    const Status noNumber = books::checkRegisterChoice(c);
    EXPECT_EQ(noNumber.fail, Fail::Invalid);
    EXPECT_EQ(noNumber.message, "Registro IVA Numero non selezionato !");
    c.AREGNUM = 1;
    EXPECT_TRUE(books::checkRegisterChoice(c).ok());
    EXPECT_EQ(books::registerTitle(c), "REGISTRO IVA VENDITE N. 1 DAL 01-03-2026 AL 31-03-2026");
}

// Invoice 1 has two VAT codes and so two lines. Totals: 232 + 61 = 293, taxable 100 + 100 + 50 =
// 250, VAT 22 + 10 + 11 = 43. The summary's code 22 sums 100 + 50 = 150 taxable and 22 + 11 = 33
// VAT.
TEST_F(RegisterTest, TwoCodeInvoiceCarriesProtocolAndTotalOnItsFirstLine) {
    sale(day(3, 5), 1, "232.00", {{"100.00", "22.00", 22}, {"100.00", "10.00", 10}});
    sale(day(3, 6), 2, "61.00", {{"50.00", "11.00", 22}});
    auto c = choice("V");
    auto r = books::collectRegister(context(), c);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_EQ(r->lines[0].total, D("232.00"));
    EXPECT_TRUE(r->lines[1].total.isZero());
    EXPECT_EQ(r->lines[0].name, "BIANCHI SRL");
    EXPECT_EQ(r->lines[0].account, "RICAVI DI VENDITA");
    EXPECT_EQ(r->totTotal, D("293.00"));
    EXPECT_EQ(r->totTaxable, D("250.00"));
    EXPECT_EQ(r->totVat, D("43.00"));
    // The summary: codes in order of first appearance, with their rates.
    ASSERT_EQ(r->summary.size(), 2u);
    EXPECT_EQ(r->summary[0].code, 22);
    EXPECT_EQ(r->summary[0].des, "IVA 22%");
    EXPECT_EQ(r->summary[0].taxable, D("150.00"));
    EXPECT_EQ(r->summary[0].vat, D("33.00"));
    EXPECT_EQ(r->summary[1].taxable, D("100.00"));
    EXPECT_EQ(r->sumTaxable, D("250.00"));
    ASSERT_EQ(r->pages.size(), 1u);
    EXPECT_EQ(r->pages[0].number, 1);
    // One register page, so the summary is numbered 2.
    EXPECT_EQ(r->summaryPage, 2);
    auto pages = print(*r);
    ASSERT_EQ(pages.size(), 2u);   // the register and its summary
    const vat::PrintPage& p = pages[0];
    // Protocol "1" once (first line), "2" on the next document.
    int ones = 0;
    std::vector<double> protoRows;
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.col == 5.2) protoRows.push_back(it.row), ones += it.text == "1";
    EXPECT_EQ(ones, 1);
    ASSERT_EQ(protoRows.size(), 2u);
    // Invoice 1's second line, which has no protocol, sits between the two protocol rows.
    EXPECT_EQ(protoRows[1] - protoRows[0], 2);   // the second line of invoice 1 in between, no protocol
    // A rule separates the two documents.
    bool separated = false;
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Rule && it.row == protoRows[1] - 0.3 && it.col == 2 && it.col2 == 78)
            separated = true;
    EXPECT_TRUE(separated);
    // The value's figures where the page shows them.
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 52.4), "293,00");
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 59.2), "250,00");
    EXPECT_TRUE(has(texts(p), std::string(105, '=')));
    // Page number as two digits, a slash and N_ANNO.
    EXPECT_EQ(startingWith(p, "Pagina: "), "Pagina: 01/2026");
    EXPECT_EQ(startingWith(p, "ROSSI SRL"), "ROSSI SRL");   // the context's name heads the page
    const vat::PrintPage& s = pages[1];
    EXPECT_TRUE(has(texts(s), "RIEPILOGO REGISTRO IVA"));
    EXPECT_EQ(at(s, "IVA 22%", 56), "150,00");
    EXPECT_EQ(startingWith(s, "Pagina: "), "Pagina: 02/2026");
}

// The credit note's line carries negated figures; the summary nets 200 - 50 = 150 and 44 - 11 =
// 33, and the total is 244 - 61 = 183.
TEST_F(RegisterTest, PurchaseCreditNoteIsNegativeFirstAndLowersTheSummary) {
    purchase(day(3, 2), 7, "244.00", "200.00", "44.00");
    purchase(day(3, 2), 8, "61.00", "50.00", "11.00", true);
    auto c = choice("A");
    auto r = books::collectRegister(context(), c);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[1].protocol, 8);
    EXPECT_EQ(r->lines[1].total, D("-61.00"));
    EXPECT_EQ(r->lines[1].taxable, D("-50.00"));
    EXPECT_EQ(r->lines[1].name, "ROSSI SPA");
    ASSERT_EQ(r->summary.size(), 1u);
    EXPECT_EQ(r->summary[0].taxable, D("150.00"));
    EXPECT_EQ(r->summary[0].vat, D("33.00"));
    EXPECT_EQ(r->totTotal, D("183.00"));
    // The purchase register's page prints the "Costo/Note" heading.
    EXPECT_TRUE(has(texts(print(*r)[0]), "Costo/Note"));
}

// A purchase with a partly non-deductible code, as the engine writes it: the
// "Z" row moving the non-deductible VAT onto the cost account keeps its line
// (its VAT taken off), but its amount is no taxable: the register's taxable
// is the settlement's 950,00, not 994,00.
TEST_F(RegisterTest, NonDeductibleAdjustmentIsALineButNoTaxable) {
    // Only the two "C" rows and the "Z" cost row carry a VAT code, giving three lines. Taxable is
    // 750 + 200 = 950 with the Z row's 44 left out; VAT is 165 + 44 - 44 = 165; code 23 keeps 200
    // taxable, zero VAT and 44 non-deductible.
    entry({.date = day(3, 10), .cau = kCauAcquisto, .prot = 3, .tip = "A", .reg = 1, .docNum = "A3",
           .docDate = day(3, 10), .docTot = "1159.00", .clifor = 3},
          {{.conto = kFornitori, .segno = "A", .amount = "1159.00", .clifor = 3, .pos = "F"},
           {.conto = kAcquisti, .amount = "750.00", .codiva = 22, .aliiva = 22, .vat = "165.00", .pos = "C"},
           {.conto = kAcquisti, .amount = "200.00", .codiva = 23, .aliiva = 22, .vat = "44.00", .pos = "C",
            .nonDeduct = "44.00"},
           {.conto = kAcquisti, .amount = "44.00", .codiva = 23, .aliiva = 22, .vat = "-44.00", .pos = "Z"},
           {.conto = kIvaAcquisti, .amount = "209.00", .pos = "I"},
           {.conto = kIvaAcquisti, .segno = "A", .amount = "44.00", .pos = "Z"}});
    auto r = books::collectRegister(context(), choice("A"));
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_TRUE(r->lines[2].taxable.isZero());
    EXPECT_EQ(r->lines[2].vat, D("-44.00"));
    EXPECT_EQ(r->totTaxable, D("950.00"));
    EXPECT_EQ(r->totVat, D("165.00"));
    EXPECT_EQ(r->totTotal, D("1159.00"));
    ASSERT_EQ(r->summary.size(), 2u);
    EXPECT_EQ(r->summary[1].code, 23);
    EXPECT_EQ(r->summary[1].taxable, D("200.00"));
    EXPECT_TRUE(r->summary[1].vat.isZero());
    EXPECT_EQ(r->summary[1].nonDeduct, D("44.00"));
    EXPECT_EQ(r->sumTaxable, D("950.00"));
    // Printed: the adjustment's line shows its VAT and no taxable.
    const vat::PrintPage p = print(*r)[0];
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 59.2), "950,00");
    // The adjustment's -44,00 is printed on some row, but that row has nothing in the taxable
    // column 59.2.
    EXPECT_FALSE(rowOf(p, "-44,00").empty());
    EXPECT_EQ(at(p, "-44,00", 59.2), "");
}

// Passing credit flips the sides of every row, so each line's figures come out negative.
TEST_F(RegisterTest, CreditNoteWithSeveralCodesKeepsItsTotalLineFirst) {
    // A sales credit note: negative total; sorting by total from the
    // largest would put its zero-total second line first.
    sale(day(3, 9), 4, "232.00", {{"100.00", "22.00", 22}, {"100.00", "10.00", 10}}, true);
    auto r = books::collectRegister(context(), choice("V"));
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_TRUE(r->lines[0].first);
    EXPECT_EQ(r->lines[0].total, D("-232.00"));
    EXPECT_EQ(r->lines[0].vatCode, 22);
}

TEST_F(RegisterTest, EntriesWithoutProtocolAreKeptApartAndReported) {
    // Both sales have protocol 0: sale a has two lines, the second one zero, and sale b has one.
    // The single warning names entry b with its date.
    const int a = sale(day(3, 4), 0, "122.00", {{"100.00", "22.00", 22}, {"0.00", "0.00", 10}});
    const int b = sale(day(3, 4), 0, "61.00", {{"50.00", "11.00", 22}});
    auto c = choice("V");
    auto r = books::collectRegister(context(), c);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_EQ(r->lines[0].entry, a);
    EXPECT_EQ(r->lines[1].entry, a);
    EXPECT_EQ(r->lines[2].entry, b);
    EXPECT_TRUE(r->lines[2].first);
    ASSERT_EQ(r->warnings.size(), 1u);
    EXPECT_NE(r->warnings[0].find("senza numero di protocollo"), std::string::npos);
    EXPECT_NE(r->warnings[0].find("n. " + std::to_string(b) + " del 04-03-2026"), std::string::npos);
    // Each entry is its own document: a rule before the second, none inside the first.
    auto pages = print(*r);
    std::vector<double> lineRows;
    for (auto& it : pages[0].items)
        if (it.kind == vat::PrintItem::Kind::Text && it.col == 11.5) lineRows.push_back(it.row);
    ASSERT_EQ(lineRows.size(), 3u);
    auto ruleAt = [&](double row) {
        for (auto& it : pages[0].items)
            if (it.kind == vat::PrintItem::Kind::Rule && it.row == row && it.row2 == row && it.col == 2) return true;
        return false;
    };
    // No rule falls between sale a's two lines, but one comes before sale b's line.
    EXPECT_FALSE(ruleAt(lineRows[1] - 0.3));
    EXPECT_TRUE(ruleAt(lineRows[2] - 0.3));
}

// An empty month still draws an empty register page and a summary page. With N_ANNO 0 the page
// number has no year; nextPage 17 is the page after the summary, 16.
TEST_F(RegisterTest, EmptyRangeAndPageNumberWithoutYear) {
    auto c = choice("V");
    c.N_PAG = 15;
    c.N_ANNO = 0;
    auto r = books::collectRegister(context(), c);
    ASSERT_TRUE(r.ok());
    auto pages = print(*r);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(startingWith(pages[0], "Pagina: "), "Pagina: 15");
    EXPECT_EQ(startingWith(pages[1], "Pagina: "), "Pagina: 16");
    EXPECT_TRUE(has(texts(pages[0]), "Prot."));
    EXPECT_EQ(at(pages[0], "TOTALI GENERALI:", 59.2), "");   // zero totals print blank
    EXPECT_EQ(r->nextPage, 17);
}

// The heading of a company with every line filled: four rows more than a
// name alone, so fewer lines fit a page.
void fullHeading(company::CompanySettings& s) {
    // Fills the four heading lines beyond the name, so the register and the book have less room
    // per page.
    s.street = "VIA ROMA 1";
    s.town = "20100 MILANO MI";
    s.vatNumberLine = "Partita IVA: 01234567890";
    s.fiscalCodeLine = "Codice Fiscale: 01234567890";
}

// Sixty one-line sales to customer 9, whose name is 40 characters. The first page holds 53 lines
// under a name-only heading and 50 under the full one; the total is 60 × 122 = 7320 and the
// summary is on page 3.
TEST_F(RegisterTest, LongRegisterBreaksPagesWhereItsHeadingLeavesRoomAndNamesAreCut) {
    addRecord("CLIENTI", {{"CODCLI", Value(9)}, {"DESCLI", Value(std::string(40, 'N'))}});
    // Dates cycle over 1 to 28 March; the protocol is k, so each line is its own document.
    for (int k = 1; k <= 60; ++k)
        entry({.date = day(3, 1 + k % 28), .cau = kCauVendita, .prot = k, .tip = "V", .reg = 1, .docTot = "122", .clifor = 9},
              {{.conto = kRicavi, .segno = "A", .amount = "100", .codiva = 22, .aliiva = 22, .vat = "22"}});
    const struct {
        bool full;
        size_t onFirst;   // lines on the first page
    } cases[] = {{false, 53}, {true, 50}};
    for (auto& k : cases) {
        const company::Company co = with([&](company::CompanySettings& s) {
            if (k.full) fullHeading(s);
        });
        auto r = books::collectRegister(co, choice("V"));
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->pages.size(), 2u) << k.full;
        EXPECT_EQ(r->pages[0].end, k.onFirst) << k.full;
        EXPECT_EQ(r->pages[1].first, k.onFirst);
        EXPECT_EQ(r->pages[1].end, 60u);
        EXPECT_EQ(r->summaryPage, 3);
        EXPECT_EQ(r->totTotal, D("7320"));
        PageCollector pc;
        ASSERT_TRUE(books::drawRegister(co, *r, pc.sink()).ok());
        ASSERT_EQ(pc.pages.size(), 3u);   // two register pages and the summary
        // Each page shows the lines the value gives it (a protocol each), all above row 60.
        for (size_t n = 0; n < 2; ++n) {
            size_t shown = 0;
            for (auto& it : pc.pages[n].items)
                if (it.kind == vat::PrintItem::Kind::Text) {
                    EXPECT_LT(it.row, 60) << it.text;
                    // Each line prints exactly one protocol in column 5.2, so their count equals
                    // the lines the page holds.
                    shown += it.col == 5.2;
                }
            EXPECT_EQ(shown, r->pages[n].end - r->pages[n].first) << k.full << " page " << n;
        }
        // The 40-character name is printed cut to 35 characters.
        EXPECT_TRUE(has(texts(pc.pages[0]), std::string(35, 'N')));
        // The general totals appear only on the last register page.
        EXPECT_FALSE(has(texts(pc.pages[0]), "TOTALI GENERALI:"));
        EXPECT_EQ(at(pc.pages[1], "TOTALI GENERALI:", 52.4), "7.320,00");
    }
}

TEST_F(RegisterTest, VentilatedReceiptsHandOffToTheSettlementPages) {
    // Ventilation mode, and a receipts ("C") register numbered 2.
    const company::Company co = with([](company::CompanySettings& s) { s.receiptsMode = company::ReceiptsMode::Ventilation; });
    entry({.date = day(3, 10), .cau = kCauCorrisp, .prot = 1, .tip = "C", .reg = 2},
          {{.conto = kCassa, .segno = "D", .amount = "500.00"}, {.conto = kRicavi, .segno = "A", .amount = "500.00"}});
    auto c = choice("C", 2);
    c.N_PAG = 15;
    c.N_ANNO = 0;
    auto r = books::collectRegister(co, c);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->ventilated);
    // A ventilated register has no summary page (0); the settlement follows it, starting on page
    // 16.
    EXPECT_EQ(r->summaryPage, 0);
    EXPECT_EQ(r->nextPage, 16);   // the settlement goes on after the register's page
    ASSERT_EQ(r->lines.size(), 1u);   // the cash row is not a receipt
    EXPECT_EQ(r->lines[0].account, "RICAVI DI VENDITA");
    EXPECT_EQ(r->lines[0].note, "C/da Vent.");
    PageCollector pc;
    ASSERT_TRUE(books::drawRegister(co, *r, pc.sink()).ok());
    const auto& pages = pc.pages;
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(has(texts(pages[0]), "Conto"));
    EXPECT_FALSE(has(texts(pages[1]), "RIEPILOGO REGISTRO IVA"));
    EXPECT_EQ(startingWith(pages[1], "Pagina: "), "Pagina: 16");
    EXPECT_EQ(startingWith(pages[1], "LIQUIDAZIONE IVA PERIODICA DAL "),
              "LIQUIDAZIONE IVA PERIODICA DAL 01-03-2026 AL 31-03-2026");
    // Nothing stored: the year has no progressive record.
    auto stored = vat::loadProgressives(co, 2026);
    EXPECT_TRUE(!stored.ok() || !stored->found);
}

// ---- Libro Giornale ---------------------------------------------------------------------

class JournalBookTest : public ::testing::Test, public BooksCompany {
protected:
    // Kind, first and last date, first page number 1, year 2026.
    books::BookChoice choice(Date from, Date to, BookKind k = BookKind::Journal) {
        return {k, from, to, 1, 2026};
    }
    // Runs printBook, which computes and draws in one call, and copies its totals out only when
    // asked and when it succeeded.
    std::vector<vat::PrintPage> print(const books::BookChoice& c, books::BookTotals* totals = nullptr) {
        PageCollector pc;
        auto r = books::printBook(context(), c, pc.sink());
        EXPECT_TRUE(r.ok()) << r.message();
        if (totals && r.ok()) *totals = *r;
        return pc.pages;
    }
    // A balanced two-row entry on `d`.
    void simple(Date d, const char* amount) {
        entry({.date = d, .note = "giroconto"},
              {{.conto = kCassa, .segno = "D", .amount = amount}, {.conto = kRicavi, .segno = "A", .amount = amount}});
    }
};

// The row with an empty account is no line but still uses book number 3, so the numbers run 1, 2,
// 4, 5, 6. Day 1 balances at 122 debit against 100 + 22 credit, with the 999 left out; the overall
// totals are 122 + 10 = 132.
TEST_F(JournalBookTest, DayGroupsTotalsAndRowsWithoutAccount) {
    entry({.date = day(4, 1), .cau = kCauVendita, .docNum = "F1", .docDate = day(3, 31), .note = "nota vendita"},
          {{.conto = kClienti, .segno = "D", .amount = "122.00", .clifor = 5},
           {.conto = kRicavi, .segno = "A", .amount = "100.00"},
           {.conto = "", .segno = "A", .amount = "999.00"},
           {.conto = kIvaVendite, .segno = "A", .amount = "22.00"}});
    simple(day(4, 2), "10.00");
    auto b = books::computeBook(context(), choice(day(4, 1), day(4, 30)));
    ASSERT_TRUE(b.ok()) << b.message();
    // The row without account is not a line; the others keep their book numbers.
    ASSERT_EQ(b->lines.size(), 5u);
    std::vector<int> numbers;
    for (auto& l : b->lines) numbers.push_back(l.prognum);
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 4, 5, 6}));
    const books::BookLine& sale = b->lines[0];
    ASSERT_NE(sale.name, nullptr);
    EXPECT_EQ(*sale.name, "BIANCHI SRL");     // the customer's name on its row
    EXPECT_EQ(*sale.accountDes, "CLIENTI");
    EXPECT_EQ(*sale.reasonDes, "FATTURA VENDITA");
    // A line's `entry` indexes `entries`, where the header's note and document number live.
    EXPECT_EQ(b->entries[b->lines[1].entry].note, "nota vendita");
    EXPECT_EQ(b->entries[sale.entry].docNum, "F1");
    // Two days, each with its heading, its lines and its totals.
    ASSERT_EQ(b->days.size(), 2u);
    EXPECT_EQ(b->days[0].date, day(4, 1));
    EXPECT_EQ(b->days[0].debit, D("122.00"));
    EXPECT_EQ(b->days[0].credit, D("122.00"));
    EXPECT_EQ(b->days[1].debit, D("10.00"));
    using K = books::BookItem::Kind;
    std::vector<K> kinds;
    for (auto& it : b->items) kinds.push_back(it.kind);
    // Each day: its heading, its lines, and a total.
    EXPECT_EQ(kinds, (std::vector<K>{K::DayHeading, K::Line, K::Line, K::Line, K::DayTotal, K::DayHeading, K::Line,
                                     K::Line, K::DayTotal}));
    EXPECT_EQ(b->totals.debit, D("132.00"));
    EXPECT_EQ(b->totals.credit, D("132.00"));
    ASSERT_EQ(b->pages.size(), 1u);
    EXPECT_FALSE(b->pages[0].broughtForward);
    // Drawn: the value's figures where the page shows them, nothing of the row without account.
    PageCollector pc;
    books::drawBook(*b, pc.sink());
    ASSERT_EQ(pc.pages.size(), 1u);
    const auto tx = texts(pc.pages);
    EXPECT_TRUE(has(tx, "Movimenti del 02-04-2026"));
    const std::string first = startingWith(pc.pages[0], "Totale Movimenti del 01-04-2026");
    // The day total puts its debit at a fixed width after the label.
    EXPECT_NE(first.find("Totale DARE:          122,00"), std::string::npos) << first;
    // Column 67.5 holds the progressive debit; 77.5, used below, holds the credit.
    EXPECT_EQ(at(pc.pages[0], "TOTALE PROGRESSIVO:", 67.5), "132,00");
    EXPECT_FALSE(has(tx, "999,00"));
    EXPECT_TRUE(has(tx, "nota vendita"));    // the note where there is no name
}

TEST_F(JournalBookTest, PagesCarryTheirTotalsWhereTheHeadingLeavesRoom) {
    // Sixty two-line entries spread over 1 to 3 May: 120 lines, 60,00 on each side.
    for (int k = 0; k < 60; ++k) simple(day(5, 1 + k % 3), "1.00");
    // A heading of one line or of five: the lines a page holds follow it.
    for (bool full : {false, true}) {
        const company::Company co = with([&](company::CompanySettings& s) {
            if (full) fullHeading(s);
        });
        auto b = books::computeBook(co, choice(day(5, 1), day(5, 31)));
        ASSERT_TRUE(b.ok());
        ASSERT_GE(b->pages.size(), 3u) << full;
        for (size_t n = 0; n < b->pages.size(); ++n) {
            const books::BookPage& p = b->pages[n];
            EXPECT_EQ(p.number, int(n) + 1);
            // What a page carries forward is what the next brings, and is the
            // progressive of the lines up to its end.
            Decimal debit;
            // Recomputes a page's carried debit by summing the debit lines among items [0, end).
            for (size_t i = 0; i < p.end; ++i)
                if (b->items[i].kind == books::BookItem::Kind::Line && b->lines[b->items[i].index].debit)
                    debit += b->lines[b->items[i].index].amount;
            EXPECT_EQ(p.forwardDebit, debit) << n;
            if (n == 0) continue;
            EXPECT_TRUE(p.broughtForward);
            // A page brings exactly what the previous one carried, and starts where it ended.
            EXPECT_EQ(p.broughtDebit, b->pages[n - 1].forwardDebit);
            EXPECT_EQ(p.broughtCredit, b->pages[n - 1].forwardCredit);
            EXPECT_EQ(p.first, b->pages[n - 1].end);
        }
        EXPECT_EQ(b->pages.back().end, b->items.size());
        EXPECT_EQ(b->totals.debit, D("60.00"));
        // Drawn: one page per page of the value, the lines above the footer
        // (a row and two more pass 58), the carried lines as the value says.
        PageCollector pc;
        books::drawBook(*b, pc.sink());
        ASSERT_EQ(pc.pages.size(), b->pages.size()) << full;
        for (size_t n = 0; n < pc.pages.size(); ++n) {
            size_t shown = 0;
            for (auto& it : pc.pages[n].items)
                if (it.kind == vat::PrintItem::Kind::Text && it.col == 62.7) {
                    EXPECT_LE(it.row, 56.0);
                    ++shown;
                }
            size_t lines = 0;
            for (size_t i = b->pages[n].first; i < b->pages[n].end; ++i)
                lines += b->items[i].kind == books::BookItem::Kind::Line;
            EXPECT_EQ(shown, lines) << full << " page " << n;
        }
        const std::string carry = startingWith(pc.pages[0], "Progressivo da riportare");
        const std::string brought = startingWith(pc.pages[1], "Riporto progressivo da pagina precedente");
        // The carried totals use the same picture as pic with its padding kept, so the expected
        // text is built through pic itself.
        EXPECT_NE(carry.find("     -     Totale DARE:  " + books::pic(b->pages[0].forwardDebit, "@ZE 999,999,999.99", true)),
                  std::string::npos)
            << carry;
        EXPECT_NE(brought.find("   -   Totale AVERE:  " + books::pic(b->pages[1].broughtCredit, "@ZE 999,999,999.99", true)),
                  std::string::npos)
            << brought;
        EXPECT_EQ(startingWith(pc.pages[1], "Pagina: "), "Pagina: 02/2026");
    }
}

TEST_F(JournalBookTest, APrintFromAfterJanuaryCarriesNothingFromEarlierRows) {
    simple(day(1, 15), "100.00");
    simple(day(2, 10), "40.00");
    simple(day(3, 5), "7.00");
    // From 1 March only the 7,00 entry counts; from 1 January the total is 100 + 40 + 7 = 147.
    // Each entry balances, so debit and credit agree.
    for (const Date& from : {day(3, 1), day(1, 1)}) {
        auto b = books::computeBook(context(), choice(from, day(3, 31)));
        ASSERT_TRUE(b.ok());
        const std::string total = from == day(1, 1) ? "147,00" : "7,00";
        ASSERT_EQ(b->pages.size(), 1u);
        EXPECT_FALSE(b->pages[0].broughtForward);
        PageCollector pc;
        books::drawBook(*b, pc.sink());
        // The first page opens with the heads and the first day, no carry-over.
        for (const auto& t : texts(pc.pages))
            EXPECT_EQ(t.find("Riporto progressivo"), std::string::npos) << t;
        EXPECT_EQ(at(pc.pages[0], "TOTALE PROGRESSIVO:", 67.5), total);
        EXPECT_EQ(at(pc.pages[0], "TOTALE PROGRESSIVO:", 77.5), total);
    }
}

TEST_F(JournalBookTest, EmptyRangePrintsOnePageWithZeroTotalAndStroke) {
    // An empty range still draws one page, with the progressive total and a closing stroke ending
    // at row 57.8 across columns 2.5 to 77.5.
    auto pages = print(choice(day(6, 1), day(6, 30)));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(has(texts(pages), "TOTALE PROGRESSIVO:"));
    bool stroke = false;
    for (auto& it : pages[0].items)
        if (it.kind == vat::PrintItem::Kind::Line && it.row2 == 57.8 && it.col == 2.5 && it.col2 == 77.5) stroke = true;
    EXPECT_TRUE(stroke);
}

TEST_F(JournalBookTest, StaleLineNumbersAreFound) {
    simple(day(1, 10), "5.00");
    simple(day(1, 12), "5.00");
    // An empty date sets no limit: every row is checked.
    auto ok = books::journalNumbered(context(), {});
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(*ok);
    // An entry posted in the past after the numbering: its rows have no number
    // and the rows after it are out of step.
    entry({.date = day(1, 11)}, {{.conto = kCassa, .amount = "1", .prognum = 0}, {.conto = kRicavi, .segno = "A", .amount = "1", .prognum = 0}});
    auto stale = books::journalNumbered(context(), {});
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(*stale);
    // Up to a date before it the book is still sound.
    EXPECT_TRUE(*books::journalNumbered(context(), day(1, 10)));
    // The renumbering mends it.
    ProgressBoxes quiet;
    // Renumbers the rows in the company's folder; afterwards the whole journal checks as numbered.
    ASSERT_TRUE(tables::numberJournalRows(context().folder()));
    EXPECT_TRUE(*books::journalNumbered(context(), {}));
}

TEST_F(JournalBookTest, CostsAndRevenuesLeaveOutRegisteredEntries) {
    sale(day(7, 1), 1, "122.00", {{"100.00", "22.00", 22}});
    simple(day(7, 2), "30.00");
    books::BookTotals t;
    // The sale is on a VAT register, so it is left out: only the two rows of the 30,00 entry
    // count.
    auto pages = print(choice(day(7, 1), day(7, 31), BookKind::CostsRevenues), &t);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(t.lines, 2u);
    EXPECT_EQ(t.debit, D("30.00"));
    const auto tx = texts(pages);
    // This kind opens with the page number and prints no day headings or day totals.
    EXPECT_EQ(tx.front().rfind("Pagina: ", 0), 0u);
    EXPECT_TRUE(has(tx, "COSTI E RICAVI DAL 01-07-2026 AL 31-07-2026"));
    EXPECT_FALSE(has(tx, "Movimenti del 01-07-2026"));
    EXPECT_FALSE(has(tx, "Totale Movimenti del 02-07-2026"));
    // Here the progressive totals sit at columns 68.2 and 78, and the rule is 107 '=' wide.
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 68.2), "30,00");
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 78), "30,00");
    EXPECT_TRUE(has(tx, std::string(107, '=')));
}

// Every entry point works on the company it is given, in its folder and with
// its settings, whichever company the windows have made current.
TEST(BooksContext, EachEntryPointReadsTheCompanyItIsGivenNotTheCurrentOne) {
    BooksCompany given;
    given.sale(day(3, 5), 1, "122.00", {{"100.00", "22.00", 22}});
    company::CompanySettings other = booksSettings();
    other.name = "ALTRA SPA";
    // The second company's customers' account is left empty, so a customer name on a line can only
    // come from the first company's settings.
    other.customersAccount = records::AccountCode();
    // Made current after `given`, in another folder, with an empty journal and another name.
    BooksCompany current(other);   // made current after `given`: empty journal, another name
    const company::Company& co = given.context();
    ASSERT_NE(current.context().folder(), co.folder());

    auto numbered = books::journalNumbered(co, {});
    ASSERT_TRUE(numbered.ok());
    EXPECT_TRUE(*numbered);
    auto book = books::computeBook(co, {BookKind::Journal, day(3, 1), day(3, 31), 1, 2026});
    ASSERT_TRUE(book.ok()) << book.message();
    EXPECT_EQ(book->lines.size(), 2u);
    ASSERT_FALSE(book->company.empty());
    EXPECT_EQ(book->company[0], "ROSSI SRL");
    ASSERT_NE(book->lines[0].name, nullptr);   // the given company's customers' account names the customer
    EXPECT_EQ(*book->lines[0].name, "BIANCHI SRL");
    // Fields in order: first and last date, type, number, first page, year.
    books::RegisterChoice rc{day(3, 1), day(3, 31), "V", 1, 1, 2026};
    auto reg = books::collectRegister(co, rc);
    ASSERT_TRUE(reg.ok()) << reg.message();
    EXPECT_EQ(reg->lines.size(), 1u);
    EXPECT_EQ(reg->totTotal, D("122.00"));
    auto listing = books::buildListing(co, {day(3, 1), day(3, 31), 1, 0, 0});
    ASSERT_TRUE(listing.ok());
    EXPECT_EQ(listing->TDA, D("122.00"));
    // The current company's own journal is empty.
    auto none = books::computeBook(current.context(), {BookKind::Journal, day(3, 1), day(3, 31), 1, 2026});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->lines.empty());
    EXPECT_EQ(none->company[0], "ALTRA SPA");
}

// The texts of a print that run into one another, each measured in the
// face its font number stands for (the fixed-pitch line fonts 0.6 em each).
std::vector<std::string> bookCollisions(const std::vector<vat::PrintPage>& pages,
                                        const std::vector<books::FontSpec>& fonts) {
    // A font number outside the list gives a default face; a face whose name contains "Console"
    // counts as fixed-pitch.
    return collisions(pages, [&fonts](int font) {
        if (font < 0 || size_t(font) >= fonts.size()) return PrintFace{};
        const auto& f = fonts[size_t(font)];
        return PrintFace{double(f.points), f.bold, f.face.find("Console") != std::string::npos};
    });
}

// A party's name as long as its field in capitals, a document number as long
// as its field, amounts of tens of millions.
const std::string kLongName = "SOCIETA' COOPERATIVA AGRICOLA MERIDIONAL";

TEST_F(RegisterTest, LongNamesAndLargeAmountsRunIntoNothing) {
    addRecord("CLIENTI", {{"CODCLI", Value(9)}, {"DESCLI", Value(kLongName)}});
    // 48,800,000 is 40,000,000 taxable plus 8,800,000 VAT.
    entry({.date = day(3, 2), .cau = kCauVendita, .prot = 1, .tip = "V", .reg = 1, .docTot = "48800000", .clifor = 9},
          {{.conto = kRicavi, .segno = "A", .amount = "40000000", .codiva = 22, .aliiva = 22, .vat = "8800000"}});
    auto c = choice("V");
    auto r = books::collectRegister(context(), c);
    ASSERT_TRUE(r.ok());
    for (const std::string& x : bookCollisions(print(*r), books::registerFonts())) ADD_FAILURE() << x;
}

TEST_F(JournalBookTest, LongNamesAndLargeAmountsRunIntoNothing) {
    addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value(kLongName)}});
    entry({.date = day(4, 1), .cau = kCauVendita, .docNum = "F123456789", .docDate = day(3, 31),
           .note = "STORNO PARZIALE FATTURA DI VENDITA MERCI E SERVIZI"},
          {{.conto = kClienti, .segno = "D", .amount = "48800000.00", .clifor = 7},
           {.conto = kRicavi, .segno = "A", .amount = "40000000.00"},
           {.conto = kIvaVendite, .segno = "A", .amount = "8800000.00"}});
    // Each book kind is checked against its own font list.
    for (BookKind k : {BookKind::Journal, BookKind::CostsRevenues})
        for (const std::string& x : bookCollisions(print(choice(day(4, 1), day(4, 30), k)), books::bookFonts(k)))
            ADD_FAILURE() << x;
}

// The books write their amounts and line numbers without the picture
// engine where they can: the texts must be the engine's, at every edge of
// the shortcut and on both sides of it.
TEST(BookPictures, TheShortcutWritesWhatThePictureEngineWrites) {
    // The reference: the picture engine's text, trimmed unless padding is kept.
    auto engine = [](const Value& v, const char* p, bool keep) {
        std::string s = transform(v, p);
        return keep ? s : alltrim(s);
    };
    const char* amounts[] = {"@E 999,999,999.99", "@ZE 999,999,999.99"};
    std::vector<Decimal> values;
    // The values cover zero, each digit-group boundary, the largest value that fits the picture
    // and values beyond it, negatives, and more decimals than are printed.
    for (const char* v : {"0", "0.01", "0.99", "1", "1.5", "12.34", "999.99", "1000", "1234.5", "99999.99", "100000",
                          "123456.78", "1000000", "12345678.9", "999999999.99", "1000000000", "1234567890.12", "-1",
                          "-1234.56", "1.005", "12.3456", "0.10"})
        values.push_back(*Decimal::parse(v));
    // amounts held with fewer or more decimals than they print
    for (const Decimal& d : {Decimal::fromParts(5, 0), Decimal::fromParts(1234, 1), Decimal::fromParts(123400, 4)})
        values.push_back(d);
    for (const char* p : amounts)
        for (const Decimal& d : values)
            for (bool keep : {false, true})
                EXPECT_EQ(books::pic(d, p, keep), engine(Value(d), p, keep)) << p << " " << d.toString() << " " << keep;
    // Line numbers include 1000000, one digit past the picture, and negatives.
    for (long long n : {0LL, 1LL, 9LL, 10LL, 12345LL, 999999LL, 1000000LL, -1LL, -42LL})
        for (bool keep : {false, true})
            EXPECT_EQ(books::pic(n, "@ZE 999999", keep), engine(Value(static_cast<int64_t>(n)), "@ZE 999999", keep))
                << n << " " << keep;
}

}  // namespace
}  // namespace ctb::testing
