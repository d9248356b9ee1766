// The account ledger over a real journal: the opening row carried from
// before the period, the running balance, the rows of one customer on the
// control account, the totals, the texts of the rows and of the print.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "ledger_fixture.h"
#include "rt/picture.h"

namespace ctb::testing {
namespace {

using namespace ctb::ledger;

// Cash: two rows before March 2012, two in March, one in April.
struct CashYear : LedgerCompany {
    ProgressBoxes prompts;
    CashYear() {
        post(day(2012, 2, 10), kCassa, kRicavi, "100.00");
        post(day(2012, 2, 20), kAcquisti, kCassa, "30.00");
        post(day(2012, 3, 5), kCassa, kRicavi, "50.00", 0, day(2012, 3, 1), "M/1", "VERSAMENTO");
        post(day(2012, 3, 20), kAcquisti, kCassa, "20.00");
        post(day(2012, 4, 2), kCassa, kRicavi, "999.00");
    }
    static LedgerSelection cash(int kind) {
        LedgerSelection s;
        s.ACODCON = kCassa;
        s.ADESCON = "CASSA";
        s.NPER = kind;
        s.AMESE = 3;
        s.AANNO = 2012;
        s.AINIZ = day(2012, 3, 1);
        s.AFINE = day(2012, 3, 31);
        return s;
    }
};

TEST(Ledger, MarchOfCashWithTheBalanceCarriedFromFebruary) {
    CashYear co;
    for (int kind : {2, 3}) {
        LedgerResult r = *buildLedger(here(), CashYear::cash(kind));
        ASSERT_EQ(r.rows.size(), 3u) << kind;
        EXPECT_EQ(r.rows[0].PNTNUM, 0);
        EXPECT_TRUE(r.rows[0].opening);
        EXPECT_EQ(r.rows[0].date, day(2012, 2, 29));
        EXPECT_EQ(r.carriedDebit, D("100"));
        EXPECT_EQ(r.carriedCredit, D("30"));
        EXPECT_EQ(ledgerRowText(r, r.rows[0]), "29-02-2012\rRIPORTO SALDO PRECEDENTE:");
        EXPECT_EQ(r.rows[0].debit, D("100"));
        EXPECT_EQ(r.rows[0].credit, D("30"));
        EXPECT_EQ(r.rows[0].balance, D("70"));
        EXPECT_EQ(r.rows[1].PNTNUM, 3);
        EXPECT_EQ(r.rows[1].balance, D("120"));
        EXPECT_EQ(r.rows[2].PNTNUM, 4);
        EXPECT_EQ(r.rows[2].credit, D("20"));
        EXPECT_EQ(r.rows[2].balance, D("100"));
        LedgerFooter f = ledgerFooter(r);
        EXPECT_EQ(f.debit, "150,00");
        EXPECT_EQ(f.credit, "50,00");
        EXPECT_EQ(f.balance, "100,00");
    }
    EXPECT_EQ(buildLedger(here(), CashYear::cash(2))->title,
              "MASTRINO CONTABILE - 101001  CASSA - Mese di Marzo 2012");
    EXPECT_EQ(buildLedger(here(), CashYear::cash(3))->title,
              "MASTRINO CONTABILE - 101001  CASSA - Dal 01-03-2012 al 31-03-2012");

    // What a row shows: its date, reason, entry, protocol and note, and its
    // entry's document date and number.
    LedgerResult r = *buildLedger(here(), CashYear::cash(2));
    const LedgerRow& versamento = r.rows[1];
    EXPECT_EQ(versamento.date, day(2012, 3, 5));
    EXPECT_EQ(versamento.protocol, 0);
    EXPECT_EQ(r.reasonOf(versamento), accounts::postingReasonText(here(), kCauGiroconto));
    EXPECT_EQ(versamento.note, "VERSAMENTO");
    EXPECT_TRUE(versamento.document);
    EXPECT_EQ(versamento.docDate, day(2012, 3, 1));
    EXPECT_EQ(rtrim(versamento.docNum), "M/1");
    EXPECT_TRUE(r.rows[2].docDate.empty());
    // Its two lines: date, posting reason, document date; entry and
    // protocol numbers in six digits, the row's note, the document number.
    EXPECT_EQ(ledgerRowText(r, versamento), "05-03-2012 " + padTo("GIROCONTO", 24) + " 01-03-2012\r" +
                                                "     3/     0 " + padTo("VERSAMENTO", 24) + " M/1");
    // A header without document date shows ten blanks there.
    EXPECT_EQ(textLine(ledgerRowText(r, r.rows[2]), 1), "20-03-2012 GIROCONTO");
}

// Each scan of the journal shows its progress box with its caption and
// title; the meter only rises, ends at 100 and the box is closed.
TEST(Ledger, TheScansShowTheirProgressBox) {
    CashYear co;
    invoice(day(2012, 2, 1), "500.00", 7, day(2012, 2, 1), "1");
    const std::string summary = "Riepilogo Partite Aperte Clienti al 31-12-2012";
    struct Case {
        std::function<std::string()> run;   // returns the title
        std::string caption;
    } cases[] = {
        {[] { return buildLedger(here(), CashYear::cash(2))->title; }, "Mastrino Contabile"},
        {[] { return buildOpenItems(here(), 1, 7, "VERDI SNC", day(2012, 12, 31))->title; }, "Partite Aperte"},
        {[] { return buildSummary(here(), 1, day(2012, 12, 31))->title; }, summary},
    };
    for (const Case& c : cases) {
        co.prompts.shown.clear();
        co.prompts.meterSteps.clear();
        co.prompts.metersClosed = 0;
        const std::string title = c.run();
        ASSERT_EQ(co.prompts.count("meter"), 1) << c.caption;
        EXPECT_EQ(co.prompts.last("meter")->text, title);
        EXPECT_EQ(co.prompts.last("meter")->caption, c.caption);
        ASSERT_GE(co.prompts.meterSteps.size(), 2u) << c.caption;   // moved by the rows, then completed
        EXPECT_TRUE(std::is_sorted(co.prompts.meterSteps.begin(), co.prompts.meterSteps.end())) << c.caption;
        EXPECT_EQ(co.prompts.meterSteps.back(), 100);
        EXPECT_EQ(co.prompts.metersClosed, 1) << c.caption;
    }
}

TEST(Ledger, FromTheStartEveryRowAlsoAfterTodayWithoutOpeningRow) {
    CashYear co;
    LedgerResult r = *buildLedger(here(), CashYear::cash(1));
    ASSERT_EQ(r.rows.size(), 5u);
    EXPECT_NE(r.rows[0].PNTNUM, 0);
    EXPECT_EQ(r.finalBalance, D("1099"));
    EXPECT_EQ(r.totalDebit, D("1149"));
    EXPECT_EQ(r.title, "MASTRINO CONTABILE - 101001  CASSA");
}

TEST(Ledger, APeriodWithoutRowsShowsTheOpeningBalanceAndAnAccountWithoutRowsNothing) {
    CashYear co;
    LedgerSelection may = CashYear::cash(2);
    may.AMESE = 5;
    LedgerResult r = *buildLedger(here(), may);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(ledgerRowText(r, r.rows[0]), "30-04-2012\rRIPORTO SALDO PRECEDENTE:");
    EXPECT_EQ(r.finalBalance, D("1099"));

    LedgerSelection iva{.ACODCON = kIvaAcquisti, .ADESCON = "IVA SU ACQUISTI", .NPER = 1};
    EXPECT_TRUE(buildLedger(here(), iva)->rows.empty());
    EXPECT_EQ(emptyLedgerMessage(here(), iva), "104001  IVA SU ACQUISTI\rNessun Movimento Trovato !");
    iva.NPER = 2, iva.AMESE = 3, iva.AANNO = 2012;
    r = *buildLedger(here(), iva);
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_TRUE(r.rows[0].debit.isZero() && r.rows[0].credit.isZero() && r.finalBalance.isZero());
}

TEST(Ledger, TheControlAccountShowsOneCustomer) {
    LedgerCompany co;
    ProgressBoxes prompts;
    invoice(day(2012, 2, 1), "500.00", 7, day(2012, 2, 1), "1");
    invoice(day(2012, 2, 2), "800.00", 5, day(2012, 2, 2), "2");
    collection(day(2012, 3, 3), "200.00", 7, day(2012, 2, 1), "1");
    collection(day(2012, 3, 4), "300.00", 5);
    LedgerSelection s{.ACODCON = kClienti, .ADESCON = "CLIENTI", .ACODCF = 7, .ADESCF = "VERDI SNC  ",
                      .NPER = 2, .AMESE = 3, .AANNO = 2012};
    LedgerResult r = *buildLedger(here(), s);
    EXPECT_EQ(r.title, "MASTRINO CONTABILE - 110001  CLIENTI - [7] VERDI SNC - Mese di Marzo 2012");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[0].debit, D("500"));
    EXPECT_EQ(r.rows[1].credit, D("200"));
    EXPECT_EQ(r.finalBalance, D("300"));

    s.ACODCF = 9, s.ADESCF = "NESSUNO", s.NPER = 1;
    EXPECT_TRUE(buildLedger(here(), s)->rows.empty());
    EXPECT_EQ(emptyLedgerMessage(here(), s), "110001  CLIENTI\r[9] NESSUNO\rNessun Movimento Trovato !");
}

TEST(Ledger, SelectionChecksAndTwoLineTexts) {
    LedgerCompany co;
    struct Case {
        LedgerSelection s;
        const char* message;
    } cases[] = {
        {{.ACODCON = "      "}, "CONTO non selezionato !"},
        {{.ACODCON = kClienti}, "CLIENTE non selezionato !"},
        {{.ACODCON = kFornitori}, "FORNITORE non selezionato !"},
        {{.ACODCON = kFornitori, .ACODCF = 3}, ""},
        {{.ACODCON = kCassa}, ""},
        {{.ACODCON = kCassa, .NPER = 2, .AMESE = 13, .AANNO = 2012}, "MESE o ANNO non validi !"},
        {{.ACODCON = kCassa, .NPER = 3, .AINIZ = day(2012, 3, 1)}, "DATA non specificata !"},
        {{.ACODCON = kCassa, .NPER = 3, .AINIZ = day(2012, 3, 2), .AFINE = day(2012, 3, 1)},
         "La data iniziale supera la data finale !"},
        {{.ACODCON = kCassa, .NPER = 3, .AINIZ = day(2012, 3, 1), .AFINE = day(2012, 3, 1)}, ""},
    };
    for (auto& c : cases) EXPECT_EQ(ledgerSelectionProblem(here(), c.s), c.message) << c.s.ACODCON;

    EXPECT_EQ(textLine("uno\rdue\rtre", 1), "uno");
    EXPECT_EQ(textLine("uno\rdue\rtre", 2), "due\rtre");
    EXPECT_EQ(textLine("solo", 1), "solo");
    EXPECT_EQ(textLine("solo", 2), "");
}

TEST(Ledger, PrintLinesTwoPerRowAndTheTotals) {
    CashYear co;
    std::vector<std::string> lines = ledgerPrintLines(*buildLedger(here(), CashYear::cash(2)));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], padTo("29-02-2012", 46) + "       100,00" + "        30,00" + std::string(14, ' '));
    EXPECT_EQ(lines[1], padTo("RIPORTO SALDO PRECEDENTE:", 46) + std::string(26, ' ') + "         70,00");
    EXPECT_EQ(lines[6], padTo("TOTALI DEL PERIODO:", 46) + "       150,00" + "        50,00" + "        100,00");
    // A zero amount prints blank.
    EXPECT_EQ(lines[2].substr(46 + 13, 13), std::string(13, ' '));
}

// Amounts are laid out without the general picture formatter: the same
// bytes for every value, rounding, sign and thousands included, and the
// formatter's own answer where the value does not fit the picture.
TEST(Ledger, AmountsAsTheGeneralFormatterShowsThem) {
    const AmountText amounts;
    for (const char* v : {"0", "0.004", "-0.004", "0.005", "-0.005", "0.5", "-0.5", "1", "-1", "12.345", "-12.345",
                          "999.994", "999.995", "1000", "-1000", "123456.7", "1234567.891", "-1234567.891",
                          "99999999.99", "-99999999.99", "99999999.995", "-99999999.995", "123456789.12",
                          "-123456789.12", "999999999.99", "-999999999.99", "1000000000", "-5000000000000"}) {
        const Decimal d = D(v);
        EXPECT_EQ(amounts.c(d), alltrim(transform(Value(d), "@E 999,999,999.99"))) << v;
        EXPECT_EQ(amounts.z(d), alltrim(transform(Value(d), "@ZE 999,999,999.99"))) << v;
        EXPECT_EQ(amountC(d), amounts.c(d)) << v;
    }
}

// A row's note is kept whole however long the field: in the row up to
// its 40 places, beside it past them, and a shorter one after a longer one.
TEST(LedgerRowNote, KeepsTheWholeTextAtAnyLength) {
    ledger::RowNote note;
    EXPECT_EQ(note, "");
    for (size_t len : {size_t(0), size_t(1), size_t(39), size_t(40), size_t(41), size_t(254), size_t(7)}) {
        std::string t;
        for (size_t i = 0; i < len; ++i) t += char('A' + i % 26);
        note.assign(t);
        EXPECT_EQ(note.view(), t) << len;
        ledger::LedgerRow row;
        row.note = note;
        EXPECT_EQ(row.note.str(), t) << len;
    }
}

}  // namespace
}  // namespace ctb::testing
