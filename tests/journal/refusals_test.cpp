// What the posting engine refuses with nothing written: a silent entry
// whose rows do not balance, and a rewrite or delete of an entry that is
// not stored any more.
#include <gtest/gtest.h>

#include "support/answers.h"
#include "journal_fixture.h"
#include "rt/codepage.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

TEST(Balance, TheImbalanceIsDebitLessCreditOfTheRowsWritten) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    EXPECT_TRUE(entryImbalance(e, buildContext(co.context().settings())).isZero());
    e.CR_X.at(0).taxable = D("90.00");   // the document still says 122.00
    EXPECT_EQ(entryImbalance(e, buildContext(co.context().settings())), D("-10.00"));
    e.CR_X.at(0).taxable = D("100.004");  // less than a cent is no difference
    EXPECT_TRUE(entryImbalance(e, buildContext(co.context().settings())).isZero());
}

TEST(Balance, ASilentUnbalancedEntryIsRefusedAndNothingWritten) {
    JournalCompany co;
    ProgressBoxes sp;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    e.CR_X.at(0).taxable = D("90.00");
    for (bool inSession : {false, true}) {
        JournalSession session(co.context());
        PostOptions opt;
        opt.session = inSession ? &session : nullptr;
        Status r = postEntry(co.context(), PostMode::New, e, opt);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.fail, Fail::Invalid);
        EXPECT_EQ(r.fail, Fail::Invalid);
        EXPECT_NE(r.message.find("non quadra"), std::string::npos) << r.message;
        EXPECT_NE(r.message.find("-10.00"), std::string::npos) << r.message;
        EXPECT_EQ(e.NOK, 0);
        session.close();
    }
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);   // no protocol used up
    // A silent rewrite of a stored entry into an unbalanced one: refused too,
    // the stored entry as it was.
    EntryBuffer ok = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, ok));
    EntryBuffer bad = ok;
    bad.OPNTDEL = ok.APNTDEL;
    bad.OPNTNUM = ok.APNTNUM;
    bad.CR_X.at(0).taxable = D("90.00");
    EXPECT_EQ(postEntry(co.context(), PostMode::Update, bad).fail, Fail::Invalid);
    ASSERT_EQ(rowsOf(kDay, ok.APNTNUM).size(), 5u);
    EXPECT_EQ(rowsOf(kDay, ok.APNTNUM)[1].IMPORTO, D("100.00"));
    // Interactive: asked, and written on Yes.
    Answers yes(true);
    PostOptions ask;
    ask.silent = false;
    ask.confirm = yes.ask();
    EntryBuffer asked = purchaseInvoice(co.context(), kDay);
    asked.CR_X.at(0).taxable = D("90.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, asked, ask));
    EXPECT_EQ(yes.asked.size(), 1u);
}

TEST(StoredEntry, ARewriteOrDeleteOfAnEntryNoLongerStoredIsRefused) {
    JournalCompany co;
    ProgressBoxes sp;
    EntryBuffer a = purchaseInvoice(co.context(), kDay, "A/1");
    EntryBuffer b = purchaseInvoice(co.context(), kDay, "B/1");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, a));
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, b));
    // Loaded by one station, deleted by another meanwhile.
    EntryBuffer loaded = a;
    loaded.OPNTDEL = a.APNTDEL;
    loaded.OPNTNUM = a.APNTNUM;
    EntryBuffer other = loaded;
    ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, other));
    const uint32_t rowsBefore = liveCount("PRINOTA2");
    for (PostMode mode : {PostMode::Update, PostMode::Delete}) {
        EntryBuffer e = loaded;
        e.ADOCNUM = "R/1";
        Status r = postEntry(co.context(), mode, e);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.fail, Fail::Gone);
        EXPECT_NE(r.message.find(cp1252("non è più in archivio")), std::string::npos) << r.message;
        EXPECT_EQ(e.NOK, 0);
    }
    // Nothing written: entry 2 alone, its number once.
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].PNTNUM, b.APNTNUM);
    EXPECT_EQ(liveCount("PRINOTA2"), rowsBefore);
}

}  // namespace
}  // namespace ctb::testing
