// The journal's checks: the integrity check's lines and progress, and the
// list of entries with deferred VAT.
#include <gtest/gtest.h>

#include "journal/entrycalc.h"
#include "journal/journalcheck.h"
#include "entry_builders.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

// A row written as it stands, past the posting engine (a damaged journal).
void rawRow(Date day, int entry, const char* conto, const char* segno, const char* amount, bool sosp = false) {
    addRecord("PRINOTA2", {{"PNTNUM", Value(entry)},
                           {"PNTDEL", Value(day)},
                           {"POS", Value("D")},
                           {"CONTO", Value(conto)},
                           {"SEGNO", Value(segno)},
                           {"IMPORTO", Value(D(amount))},
                           {"IVASOSP", Value(sosp)}});
}

void post(const company::Company& co, EntryBuffer e) {
    PostOptions opt;
    ASSERT_TRUE(saveEntry(co, PostMode::New, e, opt));
}

TEST(IntegrityCheck, ASoundJournalGivesNoLineAndAsksNothing) {
    JournalCompany co;
    ProgressBoxes sp;
    post(co.context(), purchaseInvoice(co.context(), kDay));
    int lastPct = -1;
    auto lines = checkJournal(co.context(), [&](int p) { lastPct = p; });
    ASSERT_TRUE(lines);
    EXPECT_TRUE(lines->empty());
    EXPECT_EQ(lastPct, 100);
    EXPECT_TRUE(sp.shown.empty());
}

TEST(IntegrityCheck, MissingAccountsGroupsAndUnbalancedEntriesAreListed) {
    JournalCompany co;
    ProgressBoxes sp;
    post(co.context(), purchaseInvoice(co.context(), kDay));   // entry 1, sound
    // Entry 7: its only row on an account missing from the chart.
    rawRow(kDay, 7, "999999", "D", "10.00");
    // Entry 8 of another day: balanced, one row on a group of the chart.
    const Date day2 = Date::fromYmd(2026, 5, 6);
    rawRow(day2, 8, "101000", "D", "5.00");
    rawRow(day2, 8, kRicavi, "A", "5.00");

    auto lines = checkJournal(co.context());
    ASSERT_TRUE(lines);
    const std::vector<std::string> expected = {
        "Reg.N.      7 del 04-05-2026 - conto 999999 inesistente !",
        "Reg.N.      7 del 04-05-2026 - dare:          10,00 - avere:           0,00",
        "Reg.N.      8 del 06-05-2026 - conto 101000 \xE8 un gruppo (non movimentabile) !",
    };
    EXPECT_EQ(*lines, expected);
    EXPECT_TRUE(sp.shown.empty());
}

TEST(IntegrityCheck, ARowWhoseSideIsNeitherDebitNorCreditIsListedAndNotCounted) {
    JournalCompany co;
    // Entry 9: a credit row and a row whose side byte is damaged; counting
    // it on either side would hide or invent the imbalance.
    rawRow(kDay, 9, kRicavi, "A", "5.00");
    rawRow(kDay, 9, kCassa, "X", "5.00");
    auto lines = checkJournal(co.context());
    ASSERT_TRUE(lines);
    const std::vector<std::string> expected = {
        "Reg.N.      9 del 04-05-2026 - conto " + std::string(kCassa) +
            ": segno del rigo non valido (\"X\"): deve essere D o A !",
        "Reg.N.      9 del 04-05-2026 - dare:           0,00 - avere:           5,00",
    };
    EXPECT_EQ(*lines, expected);
}

TEST(DeferredVat, EachEntryWithDeferredVatIsListedOnceInDateOrder) {
    JournalCompany co;
    ProgressBoxes sp;
    auto none = deferredVatEntries(co.context());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    EntryBuffer late = purchaseInvoice(co.context(), Date::fromYmd(2026, 5, 20), "A/2");
    late.AIVASOSP = true;
    late.ANOTE = "FATTURA DIFFERITA";
    post(co.context(), late);                                 // entry 1, five rows
    post(co.context(), purchaseInvoice(co.context(), kDay, "A/3"));         // entry 2, not deferred
    EntryBuffer early = purchaseInvoice(co.context(), kDay, "A/4");
    early.AIVASOSP = true;
    post(co.context(), early);                                // entry 3

    auto lines = deferredVatEntries(co.context());
    ASSERT_TRUE(lines);
    ASSERT_EQ(lines->size(), 2u);
    const DeferredVatLine& a = lines->at(0);
    EXPECT_EQ(a.pntdel, kDay);
    EXPECT_EQ(a.entry, 3);
    EXPECT_EQ(a.reason, "FATTURA ACQUISTO");
    EXPECT_EQ(a.amount, D("122.00"));
    EXPECT_EQ(a.cliFor, 3);
    EXPECT_EQ(lines->at(1).entry, 1);
    EXPECT_EQ(lines->at(1).info, "FATTURA DIFFERITA");

    const std::vector<std::string> cells = {"20-05-2026", "      1", "FATTURA ACQUISTO",
                                            "        122,00", "      3", "FATTURA DIFFERITA"};
    EXPECT_EQ(deferredVatCells(lines->at(1)), cells);
}

TEST(JournalSearch, ByEntryNumberOrByProtocol) {
    JournalCompany co;
    ProgressBoxes sp;
    post(co.context(), purchaseInvoice(co.context(), kDay, "A/1"));   // entry 1, protocol 7
    post(co.context(), purchaseInvoice(co.context(), kDay, "A/2"));   // entry 2, protocol 8
    post(co.context(), transfer(co.context(), kDay, "5.00"));         // entry 3, no protocol

    dbf::Area a = dbf::open("PRINOTA");
    ASSERT_TRUE(a.setOrder(1));
    auto at = [&a] { return a.eof() ? -1 : int(a.get("PNTNUM").asDecimal().toInt64()); };
    EXPECT_TRUE(seekJournal(a, "2", false));
    EXPECT_EQ(at(), 2);
    EXPECT_TRUE(seekJournal(a, " 8 ", true));
    EXPECT_EQ(at(), 2);
    EXPECT_TRUE(seekJournal(a, "7", true));
    EXPECT_EQ(at(), 1);
    EXPECT_TRUE(seekJournal(a, "99", false));   // past the last: end of the list
    EXPECT_EQ(at(), -1);
    // Nothing sought: protocol 0, no number, a number wider than the field.
    ASSERT_TRUE(seekJournal(a, "3", false));
    for (const char* text : {"0", "", "ABC", "1234567"}) {
        EXPECT_FALSE(seekJournal(a, text, true)) << text;
        EXPECT_EQ(at(), 3) << text;
    }
    a.close();
}

// The error list's pages: 58 lines on the first page under a heading
// (rows 5-62), the rest on the next page with the same header; without a
// heading the lines start on row 3; no page without lines.
TEST(ErrorList, LinesFillRowsFiveToSixtyTwoThenAPageWithTheSameHeader) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 120; ++i) lines.push_back("riga " + std::to_string(i));
    const std::vector<ErrorListPage> pages = errorListPages(lines, "Elenco Errori", kDay);
    ASSERT_EQ(pages.size(), 3u);   // 58 + 58 + 4
    for (const ErrorListPage& p : pages) {
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(p[0].row, 1);
        EXPECT_EQ(p[0].text, "data report: 04-05-2026");
        EXPECT_EQ(p[1].row, 3);
        EXPECT_EQ(p[1].text, "Elenco Errori");
        EXPECT_EQ(p[2].row, 5);
    }
    EXPECT_EQ(pages[0].size(), 2u + 58u);
    EXPECT_EQ(pages[0].back().row, 62);
    EXPECT_EQ(pages[0].back().text, "riga 58");
    EXPECT_EQ(pages[1][2].text, "riga 59");
    EXPECT_EQ(pages[2].back().text, "riga 120");

    // Without a heading: from row 3, 60 lines a page; exactly a page's worth
    // leaves no empty page behind.
    lines.resize(60);
    const std::vector<ErrorListPage> plain = errorListPages(lines, "", kDay);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0][1].row, 3);
    EXPECT_EQ(plain[0][1].text, "riga 1");
    EXPECT_EQ(plain[0].back().row, 62);
}

}  // namespace
}  // namespace ctb::testing
