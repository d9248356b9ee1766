// Open items: the matching of payments to documents row for row (running
// balance, separators, leftovers, closing marks), the scan of the journal
// for one counterpart, and the summary of every counterpart.
#include <gtest/gtest.h>

#include <filesystem>

#include "tables/schema.h"
#include "dbf/engine.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "ledger_fixture.h"

namespace ctb::testing {
namespace {

using namespace ctb::ledger;

WorkItem item(int entry, Date reg, const char* amount, Date docDate = {}, const char* docNum = "") {
    WorkItem w;
    w.entry = entry;
    w.regDate = reg;
    w.amount = D(amount);
    w.docDate = docDate;
    w.docNum = padTo(docNum, 10);
    return w;
}

// One expected row: kind, entry (0 = separator), amount, balance, closed.
struct Row {
    int kind, entry;
    const char* amount;
    const char* balance;
    bool closed;
};

void expectRows(const std::vector<OpenItemRow>& got, const std::vector<Row>& want, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].kind, want[i].kind) << what << " row " << i;
        EXPECT_EQ(got[i].entry, want[i].entry) << what << " row " << i;
        EXPECT_EQ(got[i].amount, D(want[i].amount)) << what << " row " << i;
        EXPECT_EQ(got[i].balance, D(want[i].balance)) << what << " row " << i;
        EXPECT_EQ(got[i].closed, want[i].closed) << what << " row " << i;
        if (want[i].entry == 0) EXPECT_TRUE(got[i].separator()) << what << " row " << i;
    }
}

const Date j10 = day(2012, 1, 10), j15 = day(2012, 1, 15), j20 = day(2012, 1, 20), j25 = day(2012, 1, 25),
           j30 = day(2012, 1, 30);

TEST(OpenItems, MatchingByReferenceThenInOrderWithLeftoversAndClosingMarks) {
    // Customer 7 of January: invoices 1, 2 and 3; 1000 paid on invoice 1,
    // 300 paid without reference.  The running balance is never reset.
    const WorkItem d1 = item(1, j10, "1000", j10, "1"), d2 = item(2, j15, "500", j15, "2"),
                   d3 = item(5, j30, "200", j30, "3");
    const WorkItem p1 = item(3, j20, "1000", j10, "1"), p2 = item(4, j25, "300");
    expectRows(matchOpenItems({d1, d2, d3}, {p1, p2}),
               {{1, 1, "1000", "1000", true}, {2, 3, "1000", "0", true}, {2, 0, "0", "0", true},
                {1, 2, "500", "500", false}, {2, 4, "300", "200", false}, {2, 0, "0", "0", false},
                {1, 5, "200", "400", false}},
               "customer 7");
    // Without the invoice of the 15th, invoice 3 takes 200 of the 300 and
    // closes; the 100 left over is the only open row.
    expectRows(matchOpenItems({d1, d3}, {p1, p2}),
               {{1, 1, "1000", "1000", true}, {2, 3, "1000", "0", true}, {2, 0, "0", "0", true},
                {1, 5, "200", "200", true}, {2, 4, "200", "0", true}, {2, 0, "0", "0", true},
                {2, 4, "100", "-100", false}},
               "without the 15th");
    // A document of 300 and payments of 400 and 100 without reference.
    expectRows(matchOpenItems({item(1, j10, "300", j10, "7")}, {item(2, j20, "400"), item(3, j25, "100")}),
               {{1, 1, "300", "300", true}, {2, 2, "300", "0", true}, {2, 0, "0", "0", true},
                {2, 2, "100", "-100", false}, {2, 3, "100", "-200", false}},
               "leftovers of two payments");
    // A document paid in full by reference after one still open stays open.
    expectRows(matchOpenItems({item(1, j10, "1000", j10, "1"), item(2, j15, "500", j15, "2")},
                              {item(3, j20, "500", j15, "2")}),
               {{1, 1, "1000", "1000", false}, {2, 0, "0", "0", false}, {1, 2, "500", "1500", false},
                {2, 3, "500", "1000", false}},
               "paid after an open one");
}

TEST(OpenItems, AnOverpaymentAfterAFullyPaidDocumentStaysOpen) {
    // Invoice 1 paid 1000 and then 200 more, both naming it: the balance
    // comes back to zero at the first payment, but the second leaves -200,
    // which the open list shows (with the invoice that follows).
    const std::vector<OpenItemRow> rows =
        matchOpenItems({item(1, j10, "1000", j10, "1"), item(4, j30, "500", j30, "2")},
                       {item(2, j20, "1000", j10, "1"), item(3, j25, "200", j10, "1")});
    expectRows(rows,
               {{1, 1, "1000", "1000", true}, {2, 2, "1000", "0", true}, {2, 3, "200", "-200", false},
                {2, 0, "0", "0", false}, {1, 4, "500", "300", false}},
               "overpayment");
    Decimal open;
    for (const OpenItemRow& r : rows)
        if (!r.closed) open += r.kind == 1 ? r.amount : -r.amount;
    EXPECT_EQ(open, D("300"));   // the open list adds up to the balance
}

TEST(OpenItems, ReferencesMatchByDateAndNumberWithoutOuterBlanks) {
    const WorkItem doc = item(1, j10, "100", j10, "  A/7");
    struct Case {
        WorkItem payment;
        bool matches;
    } cases[] = {
        {item(2, j20, "100", j10, "A/7   "), true},
        {item(2, j20, "100", j10, " A/7"), true},
        {item(2, j20, "100", j10, "A/77"), false},
        {item(2, j20, "100", j15, "A/7"), false},
    };
    for (auto& c : cases) {
        auto rows = matchOpenItems({doc}, {c.payment});
        // Matched: the payment under the document; else a leftover after a separator.
        EXPECT_EQ(rows.size(), c.matches ? 2u : 3u) << c.payment.docNum;
        EXPECT_EQ(rows[1].entry, c.matches ? 2 : 0) << c.payment.docNum;
    }
    // A document without reference takes every payment without reference,
    // whole, by the first pass.
    expectRows(matchOpenItems({item(1, j10, "300")}, {item(2, j20, "400"), item(3, j25, "100")}),
               {{1, 1, "300", "300", false}, {2, 2, "400", "-100", false}, {2, 3, "100", "-200", false}},
               "document without reference");
    EXPECT_TRUE(matchOpenItems({}, {}).empty());
}

// The January of customer 7 in the journal, with rows the scan passes over.
struct January : LedgerCompany {
    January(bool fifteenth = true) {
        invoice(j10, "1000.00", 7, j10, "1");
        if (fifteenth) invoice(j15, "500.00", 7, j15, "2");
        invoice(j15, "800.00", 5, j15, "9");                // another customer
        collection(j20, "1000.00", 7, j10, "1");
        collection(j25, "300.00", 7);
        invoice(j30, "200.00", 7, j30, "3");
        invoice(day(2013, 1, 2), "70.00", 7, day(2013, 1, 2), "4");   // after the situation date
        post(j30, kClienti, kRicavi, "50.00");              // no counterpart
    }
};

TEST(OpenItems, TheScanOfOneCustomerFromTheJournal) {
    January co;
    OpenItems r = openItems(1, 7, "VERDI SNC ", day(2012, 12, 31));
    EXPECT_EQ(r.title, "Partite Aperte Cliente al 31-12-2012 - [7] VERDI SNC");
    EXPECT_EQ(r.documents, D("1700"));
    EXPECT_EQ(r.payments, D("1300"));
    EXPECT_EQ(r.balance, D("400"));
    ASSERT_EQ(r.all.size(), 7u);
    const char* balances[] = {"1000", "0", "0", "500", "200", "0", "400"};
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(r.all[i].balance, D(balances[i])) << i;
    EXPECT_EQ(r.open.size(), 4u);
    EXPECT_EQ(openItemText(r.all[0]), "10-01-2012  10-01-2012  1           " + accounts::postingReasonText(co.context(), kCauGiroconto));
    EXPECT_EQ(alltrim(r.all[1].docNum), "1");

    // Before the payments only the invoices count.
    OpenItems early = openItems(1, 7, "VERDI SNC", day(2012, 1, 16));
    EXPECT_EQ(early.documents, D("1500"));
    EXPECT_TRUE(early.payments.isZero());
    EXPECT_TRUE(openItems(1, 99, "", day(2012, 12, 31)).all.empty());
}

// The company's index holds a tag by account and counterpart, and one
// customer's statement, ledger and summary row are read by it: the same
// rows as from the walk over the whole control account (an index without
// the tag, as an earlier version or another program may leave it), and
// postings keep the tag current.
TEST(OpenItems, ACounterpartTagGivesTheSameRowsAsTheWalk) {
    January co;
    const LedgerSelection customer{.ACODCON = kClienti, .ACODCF = 7, .NPER = 1};
    const OpenItems tagged = openItems(1, 7, "VERDI SNC", day(2012, 12, 31));
    const LedgerResult ledgerTagged = *buildLedger(here(), customer);
    const tables::TableDef& table = *tables::findTable("PRINOTA2");
    auto indexWith = [&](size_t tags) {
        dbf::Area rows = dbf::open("PRINOTA2", dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        std::vector<dbf::TagSpec> specs;
        for (size_t i = 0; i < tags; ++i) specs.push_back({table.tags[i].name, table.tags[i].key});
        ASSERT_TRUE(rows.rebuildIndex(specs, false));
        rows.close();
    };
    indexWith(2);
    const OpenItems walk = openItems(1, 7, "VERDI SNC", day(2012, 12, 31));
    const LedgerResult ledgerWalk = *buildLedger(here(), customer);
    indexWith(3);

    ASSERT_EQ(tagged.all.size(), walk.all.size());
    for (size_t i = 0; i < walk.all.size(); ++i) {
        EXPECT_EQ(openItemText(tagged.all[i]), openItemText(walk.all[i])) << i;
        EXPECT_EQ(tagged.all[i].balance, walk.all[i].balance) << i;
        EXPECT_EQ(tagged.all[i].closed, walk.all[i].closed) << i;
    }
    ASSERT_EQ(ledgerTagged.rows.size(), ledgerWalk.rows.size());
    ASSERT_FALSE(ledgerWalk.rows.empty());
    for (size_t i = 0; i < ledgerWalk.rows.size(); ++i) {
        EXPECT_EQ(ledgerRowText(ledgerTagged, ledgerTagged.rows[i]), ledgerRowText(ledgerWalk, ledgerWalk.rows[i])) << i;
        EXPECT_EQ(ledgerTagged.rows[i].balance, ledgerWalk.rows[i].balance) << i;
    }
    EXPECT_EQ(tagged.balance, D("400"));
    EXPECT_TRUE(openItems(1, 99, "", day(2012, 12, 31)).all.empty());
    EXPECT_EQ(openItems(1, 5, "", day(2012, 12, 31)).documents, D("800"));

    collection(day(2012, 2, 1), "400.00", 7);
    EXPECT_TRUE(openItems(1, 7, "VERDI SNC", day(2012, 12, 31)).balance.isZero());
    EXPECT_EQ(buildLedger(here(), customer)->finalBalance, ledgerTagged.finalBalance - D("400.00"));
    const Summary one = *buildSummary(here(), 1, day(2012, 12, 31), 7);
    ASSERT_EQ(one.all.size(), 1u);
    EXPECT_EQ(one.all[0].payments, D("1700"));
}

// A tag on account and counterpart alone (as another program may keep it)
// holds one customer's rows in the order they were posted, not by date: a
// row posted later for an earlier day still counts in its period.
TEST(OpenItems, ATagWithoutTheDateStillReadsEveryRowOfThePeriod) {
    LedgerCompany co;
    const tables::TableDef& table = *tables::findTable("PRINOTA2");
    {
        dbf::Area rows = dbf::open("PRINOTA2", dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        std::vector<dbf::TagSpec> specs = {{table.tags[0].name, table.tags[0].key},
                                           {table.tags[1].name, table.tags[1].key},
                                           {table.tags[2].name, "CONTO+Str(CLIFOR,6)"}};
        ASSERT_TRUE(rows.rebuildIndex(specs, false));
        rows.close();
    }
    post(day(2026, 5, 10), kClienti, kRicavi, "100.00", 7, day(2026, 5, 10), "F5");
    post(day(2026, 3, 1), kClienti, kRicavi, "50.00", 7, day(2026, 3, 1), "F3");
    EXPECT_EQ(openItems(1, 7, "VERDI SNC", day(2026, 3, 31)).documents, D("50.00"));
    const LedgerResult march =
        *buildLedger(here(), {.ACODCON = kClienti, .ACODCF = 7, .NPER = 2, .AMESE = 3, .AANNO = 2026});
    EXPECT_EQ(march.finalBalance, D("50.00"));
    EXPECT_EQ(buildSummary(here(), 1, day(2026, 3, 31), 7)->all.at(0).documents, D("50.00"));
}

TEST(OpenItems, StatementAndSummaryPrints) {
    January co;
    OpenItems r = openItems(1, 7, "VERDI SNC", day(2012, 12, 31));
    std::vector<std::string> open = statementLines(r);
    ASSERT_EQ(open.size(), 6u);   // heading, the four open rows, the balance
    EXPECT_EQ(open[1].substr(65), "       500,00       500,00");
    EXPECT_EQ(open[3], std::string(91, ' '));   // a separator prints blank
    EXPECT_EQ(open[5], "SALDO PARTITE APERTE: 400,00");
    r.view = false;
    EXPECT_EQ(statementLines(r).size(), 9u);

    Summary s = *buildSummary(here(), 1, day(2012, 12, 31));
    std::vector<std::string> lines = summaryLines(s);
    ASSERT_EQ(lines.size(), 5u);   // heading, customers 0, 5 and 7, totals
    EXPECT_EQ(lines[0], "CODICE " + padTo("NOMINATIVO", 45) + "      CREDITI  RISCOSSIONI        SALDO");
    EXPECT_EQ(lines[3], "     7 " + padTo("VERDI SNC", 45) + "     1.700,00     1.300,00       400,00");
    EXPECT_EQ(lines[1].substr(0, 7), std::string(7, ' '));   // code 0 prints blank
    EXPECT_EQ(lines[4].substr(52), "     2.550,00     1.300,00     1.250,00");
}

TEST(OpenItems, WithoutTheFifteenthTheLeftoverIsTheOnlyOpenRow) {
    January co(false);
    OpenItems r = openItems(1, 7, "VERDI SNC", day(2012, 12, 31));
    ASSERT_EQ(r.open.size(), 1u);
    EXPECT_EQ(r.open[0].amount, D("100"));
    EXPECT_EQ(r.open[0].balance, D("-100"));
}

TEST(OpenItems, TheSummaryOfEveryCustomerAndOfOne) {
    January co;
    collection(j30, "800.00", 5);   // customer 5 paid in full
    Summary s = *buildSummary(here(), 1, day(2012, 12, 31));
    EXPECT_EQ(s.title, "Riepilogo Partite Aperte Clienti al 31-12-2012");
    ASSERT_EQ(s.all.size(), 3u);
    // By name: the rows without counterpart (empty name) first.
    EXPECT_EQ(s.all[0].code, 0);
    EXPECT_EQ(s.all[0].balance, D("50"));
    EXPECT_EQ(s.all[1].code, 5);
    EXPECT_EQ(alltrim(s.all[1].name), "BIANCHI SRL");
    EXPECT_TRUE(s.all[1].balance.isZero());
    EXPECT_EQ(s.all[2].code, 7);
    EXPECT_EQ(s.all[2].documents, D("1700"));
    EXPECT_EQ(s.all[2].payments, D("1300"));
    ASSERT_EQ(s.open.size(), 2u);
    EXPECT_EQ(s.open[1].code, 7);
    EXPECT_EQ(s.documents, D("2550"));
    EXPECT_EQ(s.payments, D("2100"));
    EXPECT_EQ(s.balance, D("450"));

    Summary one = *buildSummary(here(), 1, day(2012, 12, 31), 7);
    ASSERT_EQ(one.all.size(), 1u);
    EXPECT_EQ(one.balance, D("400"));

    // Customer 7 pays the rest: its row leaves the open list when refreshed.
    collection(day(2012, 2, 1), "400.00", 7);
    EXPECT_TRUE(refreshSummaryRow(here(), s, 7).ok());
    ASSERT_EQ(s.open.size(), 1u);
    EXPECT_EQ(s.open[0].code, 0);
    EXPECT_EQ(s.all[2].payments, D("1700"));
    EXPECT_EQ(alltrim(s.all[2].name), "VERDI SNC");
    EXPECT_EQ(s.payments, D("2500"));
    EXPECT_EQ(s.balance, D("50"));
    // A new invoice brings it back.
    invoice(day(2012, 2, 2), "90.00", 7, day(2012, 2, 2), "5");
    EXPECT_TRUE(refreshSummaryRow(here(), s, 7).ok());
    ASSERT_EQ(s.open.size(), 2u);
    EXPECT_EQ(s.open[1].balance, D("90"));
    // A journal that cannot be read again leaves the rows as they were
    // shown, and says why.
    invoice(day(2012, 2, 3), "10.00", 7, day(2012, 2, 3), "6");
    dbf::closeAll();
    const std::filesystem::path journal = here().path("PRINOTA2.DBF"), aside = journal.string() + ".via";
    std::filesystem::rename(journal, aside);
    const Status refreshed = refreshSummaryRow(here(), s, 7);
    std::filesystem::rename(aside, journal);
    EXPECT_FALSE(refreshed.ok());
    EXPECT_NE(refreshed.message.find("manca il file PRINOTA2.DBF"), std::string::npos) << refreshed.message;
    ASSERT_EQ(s.open.size(), 2u);
    EXPECT_EQ(s.open[1].balance, D("90"));
    EXPECT_EQ(s.balance, D("140"));

    Summary suppliers = *buildSummary(here(), 2, day(2012, 12, 31));
    EXPECT_EQ(suppliers.title, "Riepilogo Partite Aperte Fornitori al 31-12-2012");
    EXPECT_TRUE(suppliers.all.empty());
    SummaryTitles t = summaryTitles(2);
    EXPECT_EQ(t.documents + "/" + t.payments + "/" + t.balance, "DEBITI/PAGAMENTI/SALDO");
    t = summaryTitles(1);
    EXPECT_EQ(t.documents + "/" + t.payments + "/" + t.balance, "CREDITI/RISCOSSIONI/SALDO");
}

}  // namespace
}  // namespace ctb::testing
