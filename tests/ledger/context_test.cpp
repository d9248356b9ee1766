// The ledger, the open items and the collections of a company given by its
// context, while another company is current: its journal, its tables of
// posting reasons and customers and its settings (none read by name) are
// used, the other company's are left alone, and the process's current folder
// never changes.
#include <gtest/gtest.h>

#include <filesystem>

#include "ledger/incassi.h"
#include "ledger/mastrino.h"
#include "ledger/partite.h"
#include "ledger_fixture.h"
#include "rt/paths.h"
#include "support/company_context.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;
using namespace ctb::ledger;

const Date kSituation = day(2026, 12, 31);

// Company A: collections set (reason 5, cash, discount account), customer 7
// invoiced twice.  Company B, current: no customers' control account, its
// own description of reason 5 (also in the list the program loaded).
struct TwoCompanies {
    ProgressBoxes quiet;
    SeededContext a{withCollections()};
    SeededContext b{withoutControl(), 2};

    static company::CompanySettings withCollections() {
        company::CompanySettings s = seededSettings();
        s.collectionReason = kCauIncasso;
        s.collectionText = padTo("INCASSO CLIENTI", 40);
        s.collectionCashAccount = records::AccountCode(kCassa);
        s.collectionAllowanceAccount = records::AccountCode(kAbbuoni);
        s.paymentReason = kCauIncasso;
        s.paymentCashAccount = records::AccountCode(kRicavi);
        return s;
    }
    static company::CompanySettings withoutControl() {
        company::CompanySettings s = seededSettings();
        s.customersAccount = records::AccountCode();
        return s;
    }

    TwoCompanies() {
        accounts::registerAccountsRoutines();
        journal::registerJournalRoutines();
        a.makeCurrent();
        addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI SNC")}});
        addRecord("PIACON", {{"CODCON", Value(kAbbuoni)}, {"DESCON", Value("ABBUONI")}, {"TIPCON", Value("1")}});
        addRecord("CAUCON", {{"CODCAU", Value(kCauIncasso)}, {"DESCAU", Value("INCASSO CLIENTI")}});
        b.makeCurrent();
        addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("ALTRA DITTA")}});
        addRecord("CAUCON", {{"CODCAU", Value(kCauIncasso)}, {"DESCAU", Value("INCASSO DELLA DITTA 2")}});
        EXPECT_TRUE(accounts::loadReasonList(b.context()));
        for (journal::EntryBuffer e : {twoRowEntry(day(2026, 2, 1), kClienti, kRicavi, "500.00", 7, day(2026, 2, 1), "1"),
                                       twoRowEntry(day(2026, 3, 1), kClienti, kRicavi, "300.00", 7, day(2026, 3, 1), "2")}) {
            Status r = journal::postEntry(a.context(), journal::PostMode::New, e);
            EXPECT_TRUE(r) << r.message;
        }
    }
    const company::Company& A() const { return a.context(); }
    const company::Company& B() const { return b.context(); }
};

TEST(LedgerContext, TheLedgerOfTheGivenCompany) {
    const fs::path cwd = fs::current_path();
    TwoCompanies co;
    LedgerSelection s{.ACODCON = kClienti, .ADESCON = "CLIENTI", .ACODCF = 7, .ADESCF = "VERDI SNC", .NPER = 1};
    // A's control account asks for the customer; B has none.
    LedgerSelection noCustomer = s;
    noCustomer.ACODCF = 0;
    EXPECT_EQ(ledgerSelectionProblem(co.A(), noCustomer), "CLIENTE non selezionato !");
    EXPECT_EQ(ledgerSelectionProblem(co.B(), noCustomer), "");
    EXPECT_TRUE(isCustomersAccount(co.A(), kClienti));
    EXPECT_FALSE(isCustomersAccount(co.B(), kClienti));

    const LedgerResult r = *buildLedger(co.A(), s);
    EXPECT_EQ(r.title, "MASTRINO CONTABILE - 110001  CLIENTI - [7] VERDI SNC");
    ASSERT_EQ(r.rows.size(), 2u);
    EXPECT_EQ(r.rows[1].docDate, day(2026, 3, 1));
    EXPECT_EQ(r.finalBalance, D("800"));
    // In B nothing was posted: the same selection shows no row.
    EXPECT_TRUE(buildLedger(co.B(), s)->rows.empty());
    EXPECT_EQ(emptyLedgerMessage(co.B(), s), "110001  CLIENTI\rNessun Movimento Trovato !");

    EXPECT_EQ(dataFolder(), co.B().folder());
    EXPECT_EQ(dataFolder(), co.B().folder());
    EXPECT_EQ(fs::current_path(), cwd);
}

TEST(LedgerContext, OpenItemsCollectedAndSummedInTheGivenCompany) {
    const fs::path cwd = fs::current_path();
    TwoCompanies co;
    const CollectionForm f = collectionDefaults(co.A(), 1, kSituation);
    EXPECT_EQ(f.ACODCAU, kCauIncasso);
    EXPECT_EQ(f.ACONCAS, kCassa);
    EXPECT_EQ(f.ACONABB, kAbbuoni);
    EXPECT_EQ(rtrim(f.ADESCAU), "INCASSO CLIENTI");
    const CollectionForm pay = collectionDefaults(co.A(), 2, kSituation);
    EXPECT_EQ(pay.ACONCAS, kRicavi);
    EXPECT_TRUE(isBlank(pay.ACONABB));

    Result<std::vector<OpenDocument>> docs = collectableDocuments(co.A(), 1, 7, "VERDI SNC");
    ASSERT_TRUE(docs.ok()) << docs.message();
    ASSERT_EQ(docs->size(), 2u);
    toggleDocument(*docs, 0);
    Result<CollectionPosted> posted = postCollection(co.A(), *docs, 1, 7, "VERDI SNC", f, confirming());
    ASSERT_TRUE(posted.ok()) << posted.message();
    EXPECT_EQ(posted->entries, 1);
    // The same documents again: A's journal says the first is collected.
    const Status again = documentsStillOpen(co.A(), *docs, 1, 7).status();
    EXPECT_EQ(again.fail, Fail::Changed);
    EXPECT_NE(again.message.find("n. 1 del 01-02-2026"), std::string::npos) << again.message;

    Result<OpenItems> items = buildOpenItems(co.A(), 1, 7, "VERDI SNC", kSituation);
    ASSERT_TRUE(items.ok()) << items.message();
    EXPECT_EQ(items->balance, D("300"));
    ASSERT_EQ(items->all.size(), 4u);   // invoice, its collection, separator, invoice
    EXPECT_EQ(items->all[1].regDate, kSituation);
    EXPECT_EQ(rtrim(items->all[1].causale), "INCASSO CLIENTI");   // A's description, not B's
    ASSERT_TRUE(readOpenItems(co.A(), 1, 7, "", kSituation).ok());
    // B: nothing posted, nothing collectable.
    EXPECT_TRUE(buildOpenItems(co.B(), 1, 7, "", kSituation)->all.empty());

    Summary s = *buildSummary(co.A(), 1, kSituation);
    ASSERT_EQ(s.all.size(), 1u);
    EXPECT_EQ(rtrim(s.all[0].name), "VERDI SNC");
    EXPECT_EQ(s.balance, D("300"));
    // The second invoice collected: the summary's row follows A's journal.
    toggleDocument(*docs, 0);
    toggleDocument(*docs, 1);
    ASSERT_TRUE(postCollection(co.A(), *docs, 1, 7, "VERDI SNC", f, confirming()).ok());
    EXPECT_TRUE(refreshSummaryRow(co.A(), s, 7).ok());
    EXPECT_TRUE(s.open.empty());
    EXPECT_TRUE(s.balance.isZero());

    EXPECT_EQ(dataFolder(), co.B().folder());
    EXPECT_EQ(fs::current_path(), cwd);
}

}  // namespace
}  // namespace ctb::testing
