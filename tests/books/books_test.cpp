// The statutory books on small hand-made journals: the journal listing's
// rows, the VAT register's pages and summary, the general journal book's
// day groups, carried totals and page breaks, and the costs and revenues
// listing.
#include <gtest/gtest.h>

#include "books/journalbook.h"
#include "books/listing.h"
#include "books/vatregister.h"
#include "books_fixture.h"
#include "company/genarc.h"
#include "vat/prgiva.h"
#include "vat/settle.h"

namespace ctb::testing {
namespace {

using books::BookKind;
using books::ListingRow;
using books::PageCollector;

Date day(int m, int d) { return Date::fromYmd(2026, m, d); }

// ---- Stampa Prima Nota -----------------------------------------------------------------

TEST(ListingTitle, SuffixByChoice) {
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
        books::ListingChoice ch{day(1, 1), day(1, 31), c.sel, c.from, c.to};
        EXPECT_EQ(books::listingTitle(ch), std::string("Stampa Prima Nota dal 01-01-2026 al 31-01-2026") + c.suffix)
            << c.sel;
    }
}

TEST(MemoLines, OneLinePerMemoLineAndWrappedAtWidth) {
    EXPECT_EQ(books::memoLines("uno\r\ndue\r\ntre"), (std::vector<std::string>{"uno", "due", "tre"}));
    EXPECT_TRUE(books::memoLines("   ").empty());
    EXPECT_EQ(books::memoLines(std::string(100, 'x')).size(), 2u);
}

class ListingTest : public ::testing::Test, public BooksCompany {};

TEST_F(ListingTest, RowsDescriptionsAndTotals) {
    entry({.date = day(1, 10), .cau = kCauVendita, .docNum = "12/A", .docDate = day(1, 9), .note = "Vendita MERCI",
           .memo = "riga uno\r\nriga due\r\nriga tre"},
          {{.conto = kClienti, .segno = "D", .amount = "122.00", .clifor = 5},
           {.conto = kRicavi, .segno = "A", .amount = "100.00", .descr = "merce varia"},
           {.conto = kIvaVendite, .segno = "A", .amount = "22.00"}});
    entry({.date = day(1, 11), .cau = kCauAcquisto},
          {{.conto = kFornitori, .segno = "A", .amount = "50.00", .clifor = 3},
           {.conto = "999999", .segno = "D", .amount = "50.00"}});
    auto r = books::buildListing({day(1, 1), day(1, 31), 1, 0, 0});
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
    EXPECT_EQ(r->TDA, D("172.00"));
    EXPECT_EQ(r->TAV, D("172.00"));
    EXPECT_EQ(books::listingCells(r->rows[6]),
              (std::vector<std::string>{"", "CLIENTE - [5] BIANCHI SRL", "5", "", "122,00", ""}));
    EXPECT_EQ(books::listingCells(r->rows[9])[0], std::string(10, '_'));
}

TEST_F(ListingTest, CashAndBankChoicesAndPostingReasonRange) {
    ScopedGlobal cas{"CNT_MASCAS", Value("101")};
    ScopedGlobal ban{"CNT_MASBAN", Value("102")};
    entry({.date = day(2, 1), .cau = 4}, {{.conto = kCassa, .amount = "10"}, {.conto = kRicavi, .segno = "A", .amount = "10"}});
    entry({.date = day(2, 2), .cau = 1}, {{.conto = "102001", .amount = "20"}, {.conto = kRicavi, .segno = "A", .amount = "20"}});
    entry({.date = day(2, 3), .cau = 2}, {{.conto = kClienti, .amount = "30"}, {.conto = kRicavi, .segno = "A", .amount = "30"}});
    auto headings = [&](int sel, int from = 0, int to = 0) {
        auto r = books::buildListing({day(2, 1), day(2, 28), sel, from, to});
        EXPECT_TRUE(r.ok());
        std::vector<int> out;
        for (auto& row : r->rows)
            if (row.kind == ListingRow::Kind::Heading) out.push_back(row.date.day());
        return out;
    };
    EXPECT_EQ(headings(1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(headings(2), (std::vector<int>{1, 2}));
    EXPECT_EQ(headings(3), (std::vector<int>{1}));
    EXPECT_EQ(headings(4), (std::vector<int>{2}));
    EXPECT_EQ(headings(5, 2, 4), (std::vector<int>{1, 3}));
    EXPECT_EQ(headings(5, 0, 0), (std::vector<int>{1, 2, 3}));
    {
        ScopedGlobal noCash{"CNT_MASCAS", Value("   ")};
        ScopedGlobal noBank{"CNT_MASBAN", Value("")};
        EXPECT_TRUE(headings(2).empty());
    }
}

// ---- Registro IVA ----------------------------------------------------------------------

class RegisterTest : public ::testing::Test, public BooksCompany {
protected:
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
    std::vector<vat::PrintPage> print(books::RegisterPrint& r, const books::RegisterChoice& c) {
        PageCollector pc;
        Status st = books::drawRegister(r, c, pc.sink());
        EXPECT_TRUE(st.ok()) << st.message;
        return pc.pages;
    }
};

TEST_F(RegisterTest, ChoicesAreChecked) {
    books::RegisterChoice c = choice("");
    EXPECT_EQ(books::checkRegisterChoice(c), "Tipo di Registro IVA non selezionato !");
    c.AREGTIP = "V";
    c.AREGNUM = 0;
    EXPECT_EQ(books::checkRegisterChoice(c), "Registro IVA Numero non selezionato !");
    c.AREGNUM = 1;
    EXPECT_EQ(books::checkRegisterChoice(c), "");
    EXPECT_EQ(books::registerTitle(c), "REGISTRO IVA VENDITE N. 1 DAL 01-03-2026 AL 31-03-2026");
}

TEST_F(RegisterTest, TwoCodeInvoiceCarriesProtocolAndTotalOnItsFirstLine) {
    sale(day(3, 5), 1, "232.00", {{"100.00", "22.00", 22}, {"100.00", "10.00", 10}});
    sale(day(3, 6), 2, "61.00", {{"50.00", "11.00", 22}});
    auto c = choice("V");
    auto r = books::collectRegister(c, false);
    ASSERT_TRUE(r.ok()) << r.message();
    ASSERT_EQ(r->lines.size(), 3u);
    EXPECT_EQ(r->lines[0].total, D("232.00"));
    EXPECT_TRUE(r->lines[1].total.isZero());
    EXPECT_EQ(r->lines[0].name, "BIANCHI SRL");
    EXPECT_EQ(r->lines[0].account, "RICAVI DI VENDITA");
    auto pages = print(*r, c);
    ASSERT_EQ(pages.size(), 2u);   // the register and its summary
    const vat::PrintPage& p = pages[0];
    // Protocol "1" once (first line), "2" on the next document.
    int ones = 0;
    std::vector<double> protoRows;
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Text && it.col == 5.2) protoRows.push_back(it.row), ones += it.text == "1";
    EXPECT_EQ(ones, 1);
    ASSERT_EQ(protoRows.size(), 2u);
    EXPECT_EQ(protoRows[1] - protoRows[0], 2);   // the second line of invoice 1 in between, no protocol
    // A rule separates the two documents.
    bool separated = false;
    for (auto& it : p.items)
        if (it.kind == vat::PrintItem::Kind::Rule && it.row == protoRows[1] - 0.3 && it.col == 2 && it.col2 == 78)
            separated = true;
    EXPECT_TRUE(separated);
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 52.4), "293,00");
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 59.2), "250,00");
    EXPECT_EQ(at(p, "TOTALI GENERALI:", 67.5), "43,00");
    EXPECT_TRUE(has(texts(p), std::string(105, '=')));
    EXPECT_EQ(startingWith(p, "Pagina: "), "Pagina: 01/2026");
    // The summary: codes in order of first appearance, with their rates.
    const vat::PrintPage& s = pages[1];
    EXPECT_TRUE(has(texts(s), "RIEPILOGO REGISTRO IVA"));
    EXPECT_EQ(at(s, "IVA 22%", 56), "150,00");
    EXPECT_EQ(at(s, "IVA 22%", 66), "33,00");
    EXPECT_EQ(at(s, "IVA 10%", 56), "100,00");
    EXPECT_EQ(startingWith(s, "Pagina: "), "Pagina: 02/2026");
}

TEST_F(RegisterTest, PurchaseCreditNoteIsNegativeFirstAndLowersTheSummary) {
    purchase(day(3, 2), 7, "244.00", "200.00", "44.00");
    purchase(day(3, 2), 8, "61.00", "50.00", "11.00", true);
    auto c = choice("A");
    auto r = books::collectRegister(c, false);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_EQ(r->lines[1].protocol, 8);
    EXPECT_EQ(r->lines[1].total, D("-61.00"));
    EXPECT_EQ(r->lines[1].taxable, D("-50.00"));
    EXPECT_EQ(r->lines[1].name, "ROSSI SPA");
    ASSERT_EQ(r->summary.size(), 1u);
    EXPECT_EQ(r->summary[0].taxable, D("150.00"));
    EXPECT_EQ(r->summary[0].vat, D("33.00"));
    auto pages = print(*r, c);
    EXPECT_EQ(at(pages[0], "TOTALI GENERALI:", 52.4), "183,00");
    EXPECT_TRUE(has(texts(pages[0]), "Costo/Note"));
}

TEST_F(RegisterTest, CreditNoteWithSeveralCodesKeepsItsTotalLineFirst) {
    // A sales credit note: negative total; sorting by total from the
    // largest would put its zero-total second line first.
    sale(day(3, 9), 4, "232.00", {{"100.00", "22.00", 22}, {"100.00", "10.00", 10}}, true);
    auto r = books::collectRegister(choice("V"), false);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->lines.size(), 2u);
    EXPECT_TRUE(r->lines[0].first);
    EXPECT_EQ(r->lines[0].total, D("-232.00"));
    EXPECT_EQ(r->lines[0].vatCode, 22);
}

TEST_F(RegisterTest, EntriesWithoutProtocolAreKeptApartAndReported) {
    const int a = sale(day(3, 4), 0, "122.00", {{"100.00", "22.00", 22}, {"0.00", "0.00", 10}});
    const int b = sale(day(3, 4), 0, "61.00", {{"50.00", "11.00", 22}});
    auto c = choice("V");
    auto r = books::collectRegister(c, false);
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
    auto pages = print(*r, c);
    std::vector<double> lineRows;
    for (auto& it : pages[0].items)
        if (it.kind == vat::PrintItem::Kind::Text && it.col == 11.5) lineRows.push_back(it.row);
    ASSERT_EQ(lineRows.size(), 3u);
    auto ruleAt = [&](double row) {
        for (auto& it : pages[0].items)
            if (it.kind == vat::PrintItem::Kind::Rule && it.row == row && it.row2 == row && it.col == 2) return true;
        return false;
    };
    EXPECT_FALSE(ruleAt(lineRows[1] - 0.3));
    EXPECT_TRUE(ruleAt(lineRows[2] - 0.3));
}

TEST_F(RegisterTest, EmptyRangeAndPageNumberWithoutYear) {
    auto c = choice("V");
    c.N_PAG = 15;
    c.N_ANNO = 0;
    auto r = books::collectRegister(c, false);
    ASSERT_TRUE(r.ok());
    auto pages = print(*r, c);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(startingWith(pages[0], "Pagina: "), "Pagina: 15");
    EXPECT_EQ(startingWith(pages[1], "Pagina: "), "Pagina: 16");
    EXPECT_TRUE(has(texts(pages[0]), "Prot."));
    EXPECT_EQ(at(pages[0], "TOTALI GENERALI:", 59.2), "");   // zero totals print blank
    EXPECT_EQ(r->nextPage, 17);
}

TEST_F(RegisterTest, LongRegisterBreaksPagesAndNamesAreCut) {
    addRecord("CLIENTI", {{"CODCLI", Value(9)}, {"DESCLI", Value(std::string(40, 'N'))}});
    for (int k = 1; k <= 60; ++k)
        entry({.date = day(3, 1 + k % 28), .cau = kCauVendita, .prot = k, .tip = "V", .reg = 1, .docTot = "122", .clifor = 9},
              {{.conto = kRicavi, .segno = "A", .amount = "100", .codiva = 22, .aliiva = 22, .vat = "22"}});
    auto c = choice("V");
    auto r = books::collectRegister(c, false);
    ASSERT_TRUE(r.ok());
    auto pages = print(*r, c);
    ASSERT_EQ(pages.size(), 3u);   // two register pages and the summary
    EXPECT_TRUE(has(texts(pages[0]), std::string(35, 'N')));
    for (auto& it : pages[0].items) {
        if (it.kind == vat::PrintItem::Kind::Text) EXPECT_LT(it.row, 60) << it.text;
    }
    EXPECT_FALSE(has(texts(pages[0]), "TOTALI GENERALI:"));
    EXPECT_EQ(at(pages[1], "TOTALI GENERALI:", 52.4), "7.320,00");
}

TEST_F(RegisterTest, VentilatedReceiptsHandOffToTheSettlementPages) {
    ScopedGlobal tpcor{"CNT_TPCOR", Value("V")};
    entry({.date = day(3, 10), .cau = kCauCorrisp, .prot = 1, .tip = "C", .reg = 2},
          {{.conto = kCassa, .segno = "D", .amount = "500.00"}, {.conto = kRicavi, .segno = "A", .amount = "500.00"}});
    auto c = choice("C", 2);
    c.N_PAG = 15;
    c.N_ANNO = 0;
    auto r = books::collectRegister(c, true);
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(r->ventilated);
    ASSERT_EQ(r->lines.size(), 1u);   // the cash row is not a receipt
    EXPECT_EQ(r->lines[0].account, "RICAVI DI VENDITA");
    EXPECT_EQ(r->lines[0].note, "C/da Vent.");
    auto pages = print(*r, c);
    ASSERT_GE(pages.size(), 2u);
    EXPECT_TRUE(has(texts(pages[0]), "Conto"));
    EXPECT_FALSE(has(texts(pages[1]), "RIEPILOGO REGISTRO IVA"));
    EXPECT_EQ(startingWith(pages[1], "Pagina: "), "Pagina: 16");
    EXPECT_EQ(startingWith(pages[1], "LIQUIDAZIONE IVA PERIODICA DAL "),
              "LIQUIDAZIONE IVA PERIODICA DAL 01-03-2026 AL 31-03-2026");
    // Nothing stored: the year has no progressive record.
    auto stored = vat::PRGIVA_RIC(2026);
    EXPECT_TRUE(!stored.ok() || !stored->found);
}

// ---- Libro Giornale ---------------------------------------------------------------------

class JournalBookTest : public ::testing::Test, public BooksCompany {
protected:
    books::BookChoice choice(Date from, Date to, BookKind k = BookKind::Journal) {
        return {k, from, to, 1, 2026};
    }
    std::vector<vat::PrintPage> print(const books::BookChoice& c, books::BookTotals* totals = nullptr) {
        PageCollector pc;
        auto r = books::printBook(c, pc.sink());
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

TEST_F(JournalBookTest, DayGroupsTotalsAndRowsWithoutAccount) {
    entry({.date = day(4, 1), .cau = kCauVendita, .docNum = "F1", .docDate = day(3, 31), .note = "nota vendita"},
          {{.conto = kClienti, .segno = "D", .amount = "122.00", .clifor = 5},
           {.conto = kRicavi, .segno = "A", .amount = "100.00"},
           {.conto = "", .segno = "A", .amount = "999.00"},
           {.conto = kIvaVendite, .segno = "A", .amount = "22.00"}});
    simple(day(4, 2), "10.00");
    books::BookTotals t;
    auto pages = print(choice(day(4, 1), day(4, 30)), &t);
    ASSERT_EQ(pages.size(), 1u);
    const auto tx = texts(pages);
    EXPECT_TRUE(has(tx, "Movimenti del 01-04-2026"));
    EXPECT_TRUE(has(tx, "Movimenti del 02-04-2026"));
    int dayTotals = 0;
    for (auto& s : tx) dayTotals += s.rfind("Totale Movimenti del ", 0) == 0;
    EXPECT_EQ(dayTotals, 2);
    const std::string first = startingWith(pages[0], "Totale Movimenti del 01-04-2026");
    EXPECT_NE(first.find("Totale DARE:          122,00"), std::string::npos) << first;
    EXPECT_NE(first.find("Totale AVERE:          122,00"), std::string::npos) << first;
    EXPECT_EQ(t.lines, 5u);   // the row without account is not printed
    EXPECT_FALSE(has(tx, "999,00"));
    EXPECT_EQ(t.debit, D("132.00"));
    EXPECT_EQ(t.credit, D("132.00"));
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 67.5), "132,00");
    EXPECT_TRUE(has(tx, "BIANCHI SRL"));     // the customer's name on its row
    EXPECT_TRUE(has(tx, "nota vendita"));    // the note where there is no name
    EXPECT_TRUE(has(tx, "CLIENTI"));
    EXPECT_TRUE(has(tx, "FATTURA VENDITA"));
    EXPECT_FALSE(has(tx, "Riporto progressivo da pagina precedente"));
    // Book line numbers of the rows with account: 1, 2, 4, 5 (3 is the one without).
    EXPECT_TRUE(has(tx, "1"));
    EXPECT_TRUE(has(tx, "4"));
}

TEST_F(JournalBookTest, CarriedTotalsFromPageToPage) {
    for (int k = 0; k < 40; ++k) simple(day(5, 1 + k % 3), "1.00");
    auto pages = print(choice(day(5, 1), day(5, 31)));
    ASSERT_GE(pages.size(), 2u);
    const std::string carry = startingWith(pages[0], "Progressivo da riportare");
    const std::string brought = startingWith(pages[1], "Riporto progressivo da pagina precedente");
    ASSERT_FALSE(carry.empty());
    ASSERT_FALSE(brought.empty());
    auto tail = [](const std::string& s) { return s.substr(s.find("Totale DARE:")); };
    // Same totals; the brought line uses three blanks around its dashes.
    std::string a = tail(carry), b = tail(brought);
    auto squeeze = [](std::string s) {
        std::string o;
        for (char ch : s)
            if (ch != ' ') o += ch;
        return o;
    };
    EXPECT_EQ(squeeze(a), squeeze(b));
    EXPECT_NE(brought.find("   -   Totale DARE:"), std::string::npos);
    EXPECT_NE(carry.find("     -     Totale DARE:"), std::string::npos);
    // No line passes row 56 (row + 2 > 58 breaks), the footer at 57.4.
    for (auto& p : pages)
        for (auto& it : p.items) {
            if (it.kind == vat::PrintItem::Kind::Text && it.col == 62.7) EXPECT_LE(it.row, 56.0);
        }
    EXPECT_EQ(startingWith(pages[1], "Pagina: "), "Pagina: 02/2026");
}

TEST_F(JournalBookTest, ContinuingTheYearCarriesTheEarlierRows) {
    simple(day(1, 15), "100.00");
    simple(day(2, 10), "40.00");
    simple(day(3, 5), "7.00");
    auto pages = print(choice(day(3, 1), day(3, 31)));
    ASSERT_EQ(pages.size(), 1u);
    const std::string brought = startingWith(pages[0], "Riporto progressivo da pagina precedente");
    EXPECT_NE(brought.find("Totale DARE:          140,00"), std::string::npos) << brought;
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 67.5), "147,00");
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 77.5), "147,00");
    // From the first day of the year nothing is carried.
    auto fromJan = print(choice(day(1, 1), day(1, 31)));
    EXPECT_TRUE(startingWith(fromJan[0], "Riporto progressivo").empty());
}

TEST_F(JournalBookTest, EmptyRangePrintsOnePageWithZeroTotalAndStroke) {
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
    auto ok = books::journalNumbered({});
    ASSERT_TRUE(ok.ok());
    EXPECT_TRUE(*ok);
    // An entry posted in the past after the numbering: its rows have no number
    // and the rows after it are out of step.
    entry({.date = day(1, 11)}, {{.conto = kCassa, .amount = "1", .prognum = 0}, {.conto = kRicavi, .segno = "A", .amount = "1", .prognum = 0}});
    auto stale = books::journalNumbered({});
    ASSERT_TRUE(stale.ok());
    EXPECT_FALSE(*stale);
    // Up to a date before it the book is still sound.
    EXPECT_TRUE(*books::journalNumbered(day(1, 10)));
    // The renumbering mends it.
    ScriptedPrompts quiet;
    ASSERT_TRUE(company::VER_PNOTA());
    EXPECT_TRUE(*books::journalNumbered({}));
}

TEST_F(JournalBookTest, CostsAndRevenuesLeaveOutRegisteredEntries) {
    sale(day(7, 1), 1, "122.00", {{"100.00", "22.00", 22}});
    simple(day(7, 2), "30.00");
    books::BookTotals t;
    auto pages = print(choice(day(7, 1), day(7, 31), BookKind::CostsRevenues), &t);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(t.lines, 2u);
    const auto tx = texts(pages);
    EXPECT_EQ(tx.front().rfind("Pagina: ", 0), 0u);
    EXPECT_TRUE(has(tx, "COSTI E RICAVI DAL 01-07-2026 AL 31-07-2026"));
    EXPECT_FALSE(has(tx, "Movimenti del 01-07-2026"));
    EXPECT_FALSE(has(tx, "Totale Movimenti del 02-07-2026"));
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 68.2), "30,00");
    EXPECT_EQ(at(pages[0], "TOTALE PROGRESSIVO:", 78), "30,00");
    EXPECT_TRUE(has(tx, std::string(107, '=')));
}

// The texts of a print that run into one another, each measured in the
// face its font number stands for (the fixed-pitch line fonts 0.6 em each).
std::vector<std::string> bookCollisions(const std::vector<vat::PrintPage>& pages,
                                        const std::vector<books::FontSpec>& fonts) {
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
    entry({.date = day(3, 2), .cau = kCauVendita, .prot = 1, .tip = "V", .reg = 1, .docTot = "48800000", .clifor = 9},
          {{.conto = kRicavi, .segno = "A", .amount = "40000000", .codiva = 22, .aliiva = 22, .vat = "8800000"}});
    auto c = choice("V");
    auto r = books::collectRegister(c, false);
    ASSERT_TRUE(r.ok());
    for (const std::string& x : bookCollisions(print(*r, c), books::registerFonts())) ADD_FAILURE() << x;
}

TEST_F(JournalBookTest, LongNamesAndLargeAmountsRunIntoNothing) {
    addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value(kLongName)}});
    entry({.date = day(4, 1), .cau = kCauVendita, .docNum = "F123456789", .docDate = day(3, 31),
           .note = "STORNO PARZIALE FATTURA DI VENDITA MERCI E SERVIZI"},
          {{.conto = kClienti, .segno = "D", .amount = "48800000.00", .clifor = 7},
           {.conto = kRicavi, .segno = "A", .amount = "40000000.00"},
           {.conto = kIvaVendite, .segno = "A", .amount = "8800000.00"}});
    for (BookKind k : {BookKind::Journal, BookKind::CostsRevenues})
        for (const std::string& x : bookCollisions(print(choice(day(4, 1), day(4, 30), k)), books::bookFonts(k)))
            ADD_FAILURE() << x;
}

}  // namespace
}  // namespace ctb::testing
