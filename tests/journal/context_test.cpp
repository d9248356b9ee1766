// Posting into the company its context names: the entry lands in that
// company's folder and is built with its settings, whichever company is
// current and whatever the process's current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "journal/journalcheck.h"
#include "journal_fixture.h"
#include "rt/paths.h"
#include "support/company_context.h"

using namespace ctb;
using namespace ctb::journal;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

const Date kDay = Date::fromYmd(2026, 5, 4);

// A customer's payment of 100 on the customers' account: the customer code
// belongs on the row only when that account is the company's control account.
EntryBuffer customerPayment() { return freeRowEntry(kDay, kCassa, kClienti, 5, "100"); }

// CONTO -> CLIFOR of the live rows of a folder's journal.
std::map<std::string, int> rowParties(const company::Company& c) {
    std::map<std::string, int> out;
    dbf::Area a = dbf::open(c.path("PRINOTA2").string());
    EXPECT_TRUE(a.used());
    for (a.goTop(); !a.eof(); a.skip())
        out[ctb::rtrim(a.get("CONTO").asText())] = static_cast<int>(a.get("CLIFOR").asDecimal().toInt64());
    a.close();
    return out;
}

// The note of the first live header of a folder's journal, trimmed.
std::string firstNote(const company::Company& c) {
    dbf::Area a = dbf::open(c.path("PRINOTA").string());
    EXPECT_TRUE(a.used());
    a.goTop();
    const std::string note = a.eof() ? std::string() : ctb::rtrim(a.get("NOTE").asText());
    a.close();
    return note;
}

}  // namespace

TEST(PostingContext, EntriesLandInTheGivenCompanyWithItsSettings) {
    accounts::registerAccountsRoutines();
    journal::registerJournalRoutines();
    const fs::path cwd = fs::current_path();
    SeededContext a;   // customers' control account set
    company::CompanySettings none = seededSettings();
    none.customersAccount = records::AccountCode();
    SeededContext b(none, 2);   // no control account; made current last
    ASSERT_EQ(dataFolder(), b.folder());

    EntryBuffer toA = customerPayment();
    Status r = postEntry(a.context(), PostMode::New, toA);
    ASSERT_TRUE(r) << r.message;
    EXPECT_EQ(toA.APNTNUM, 1);
    EXPECT_EQ(rowParties(a.context()), (std::map<std::string, int>{{kCassa, 0}, {kClienti, 5}}));
    // The party's name in the note comes from a's control account too.
    EXPECT_EQ(firstNote(a.context()), "BIANCHI SRL");
    EXPECT_TRUE(rowParties(b.context()).empty());
    // The data folder is still b's, that of bare names.
    EXPECT_EQ(dataFolder(), b.folder());

    // The same entry in b: its own numbering, and no control account there.
    EntryBuffer toB = customerPayment();
    ASSERT_TRUE(postEntry(b.context(), PostMode::New, toB));
    EXPECT_EQ(toB.APNTNUM, 1);
    EXPECT_EQ(rowParties(b.context()), (std::map<std::string, int>{{kCassa, 0}, {kClienti, 0}}));
    EXPECT_EQ(firstNote(b.context()), "");

    // A run of entries in a through its own session.
    std::vector<EntryBuffer> run = {customerPayment(), customerPayment()};
    {
        JournalSession session(a.context());
        ASSERT_TRUE(session.ok()) << session.opened.message;
        Status many = postEntries(a.context(), run, session);
        ASSERT_TRUE(many) << many.message;
        session.close();
    }
    EXPECT_EQ(run[1].APNTNUM, 3);
    EXPECT_EQ(journal::nextEntryNumber(b.context()), 2);   // b's journal
    for (const char* t : {"PRINOTA", "PRINOTA2"}) {
        a.makeCurrent();
        EXPECT_TRUE(indexProblems(t).empty()) << t;
    }
    EXPECT_EQ(fs::current_path(), cwd);
}

// The deferred VAT list of a company names the posting reasons of that
// company's table, not those of the list loaded for the current one.
TEST(PostingContext, TheDeferredVatListNamesTheGivenCompanysReasons) {
    accounts::registerAccountsRoutines();
    journal::registerJournalRoutines();
    SeededContext a;
    addRecord("CAUCON", {{"CODCAU", Value(9)}, {"DESCAU", Value("ACQUISTI IVA SOSPESA")}, {"REGNUM", Value(1)},
                         {"REGTIP", Value("A")}});
    SeededContext b(seededSettings(), 2);   // without reason 9; current, its list loaded
    ASSERT_TRUE(accounts::loadReasonList(b.context()));

    EntryBuffer e = purchaseInvoice(a.context(), kDay, "S/1");
    e.ACODCAU = 9;
    e.AIVASOSP = true;
    ASSERT_TRUE(postEntry(a.context(), PostMode::New, e));
    const Result<std::vector<DeferredVatLine>> lines = deferredVatEntries(a.context());
    ASSERT_TRUE(lines) << lines.message();
    ASSERT_EQ(lines->size(), 1u);
    EXPECT_EQ(lines->at(0).reason, "ACQUISTI IVA SOSPESA");
    EXPECT_TRUE(deferredVatEntries(b.context())->empty());
}
