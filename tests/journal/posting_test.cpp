// The posting engine on real tables: new entries, rewrites, deletions,
// interactive questions and messages, refusals that change nothing, and
// loading an entry back into a buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "accounts/chart.h"
#include "entry_builders.h"
#include "rt/codepage.h"
#include "rt/clock.h"
#include "rt/error.h"
#include "rt/routines.h"
#include "support/answers.h"

using namespace ctb;
using namespace ctb::journal;
using namespace ctb::testing;

namespace {
const Date kDay = Date::fromYmd(2026, 3, 10);
}

// Worked numbers for the five rows: taxable 100 plus 22 VAT, of which 11 is non-deductible. The
// supplier "F" row credits 122. Purchases "C" debits 100, and the second purchases "Z" row debits
// the 11 non-deductible VAT. VAT "I" debits 22, and the VAT "Z" row credits 11 back. Debits total
// 133, as do credits. Net purchases are 111 and net VAT is 11.
TEST(Posting, PurchaseWithNonDeductibleVatIsStoredRowByRow) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    Status r = postEntry(co.context(), PostMode::New, e);
    ASSERT_TRUE(r) << r.message;
    // NOK reads 2 after this successful post and after the delete below, and 0 after the refused
    // rewrite further down.
    EXPECT_EQ(e.NOK, 2);
    EXPECT_EQ(e.APNTNUM, 1);
    // The seeded register counter for 2026, register 1, type "A" starts at 7. The post draws 7 and
    // leaves 8 as the next protocol.
    EXPECT_EQ(e.APROTNUM, 7);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 8);

    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].PNTNUM, 1);
    EXPECT_EQ(h[0].PROTNUM, 7);
    EXPECT_EQ(h[0].REGNUM, 1);
    EXPECT_EQ(h[0].REGTIP, "A");
    EXPECT_EQ(h[0].IMPORTO, D("122"));
    EXPECT_EQ(h[0].DOCTOT, D("122"));
    EXPECT_EQ(h[0].CLIFOR, 3);
    EXPECT_EQ(h[0].CODCAU, kCauAcquisto);
    EXPECT_EQ(ctb::rtrim(h[0].NOTE), "Doc. A/1 del 10-03-2026 - ROSSI SPA");

    auto rows = rowsOf(kDay, 1);
    ASSERT_EQ(rows.size(), 5u);
    // Expected values per row, indexed in step with rows, in the order rowsOf returns them.
    const char* pos[] = {"F", "C", "Z", "I", "Z"};
    const char* conto[] = {kFornitori, kAcquisti, kAcquisti, kIvaAcquisti, kIvaAcquisti};
    const char* segno[] = {"A", "D", "D", "D", "A"};
    const char* imp[] = {"122", "100", "11", "22", "11"};
    const char* imposta[] = {"0", "22", "-11", "0", "0"};
    const char* ivanon[] = {"0", "11", "0", "0", "0"};
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].POS, pos[i]);
        EXPECT_EQ(rows[i].CONTO, conto[i]);
        EXPECT_EQ(rows[i].SEGNO, segno[i]);
        EXPECT_EQ(rows[i].IMPORTO, D(imp[i]));
        EXPECT_EQ(rows[i].IMPOSTA, D(imposta[i]));
        EXPECT_EQ(rows[i].IVANON, D(ivanon[i]));
        EXPECT_EQ(rows[i].PROTNUM, 7);
        EXPECT_EQ(rows[i].REGNUM, 1);
        EXPECT_EQ(rows[i].REGTIP, "A");
    }
    EXPECT_EQ(rows[0].CLIFOR, 3);
    EXPECT_EQ(ctb::rtrim(rows[0].DESCR), "");   // silent mode: no name on "F"

    // The next entry gets the next numbers.
    EntryBuffer e2 = purchaseInvoice(co.context(), kDay, "A/2");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e2));
    // Entry and protocol numbers both advance by one for the second invoice.
    EXPECT_EQ(e2.APNTNUM, 2);
    EXPECT_EQ(e2.APROTNUM, 8);
    // Both journal tables' indexes must still agree with their records after two appends.
    for (const char* t : {"PRINOTA", "PRINOTA2"}) EXPECT_TRUE(indexProblems(t).empty()) << t;
}

// Uses a reason with no VAT register. The entry number still advances, from 1 to 2, while no
// protocol is drawn and the VAT fields stay zero.
TEST(Posting, EntryWithoutVatRegister) {
    JournalCompany co;
    EXPECT_EQ(nextEntryNumber(co.context()), 1);
    const Result<accounts::Chart> chart = accounts::loadChart(co.context());
    ASSERT_TRUE(chart) << chart.message();
    auto start = entryFromReason(co.context(), kCauGiroconto, *chart);
    ASSERT_TRUE(start);
    EntryBuffer e = *start;
    EXPECT_TRUE(e.CR_X.empty());   // no VAT register: no VAT lines
    // The free rows are the template's line followed by empty ones, 31 in all here.
    ASSERT_EQ(e.DA_X.size(), 31u);
    EXPECT_EQ(ctb::rtrim(e.DA_X[0].debitDescr), "CASSA");
    e.DA_X[0].amount = D("100.00");
    e.ATOTDA = D("100.00");
    e.APNTDEL = kDay;
    e.ANOTE = "GIRO";
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    EXPECT_EQ(e.APROTNUM, 0);
    EXPECT_EQ(nextEntryNumber(co.context()), 2);
    // A reason code the company lacks yields no buffer, here even with an empty chart.
    EXPECT_FALSE(entryFromReason(co.context(), 99, {}));
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].IMPORTO, D("100"));
    EXPECT_EQ(h[0].PROTNUM, 0);
    EXPECT_EQ(h[0].REGNUM, 0);
    EXPECT_EQ(h[0].DOCTOT, Decimal());
    auto rows = rowsOf(kDay, 1);
    // Only the amount was typed. The credit row's revenue account comes from the reason's template
    // line, which pairs it with CASSA, so one line gives a debit row and a credit row of 100 each.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].CONTO, kCassa);
    EXPECT_EQ(rows[0].SEGNO, "D");
    EXPECT_EQ(rows[1].CONTO, kRicavi);
    EXPECT_EQ(rows[1].SEGNO, "A");
    EXPECT_EQ(rows[1].IMPORTO, D("100"));
    EXPECT_EQ(rows[1].PROTNUM, 0);
}

// A VAT document whose year has no register would get protocol 0: the
// engine refuses it whoever posts it (alone, in a session, moved into that
// year by a rewrite), with the entry dialog's message; nothing is written
// or drawn.
TEST(Posting, AVatDocumentWithoutItsYearsRegisterIsRefused) {
    JournalCompany co;
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix. The second check only
    // requires the advice text somewhere in it.
    auto refusedFor2027 = [](const Status& r) {
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.fail, Fail::Invalid);
        EXPECT_EQ(r.message.rfind("REGISTRO IVA DELL'ANNO 2027 NON TROVATO !\r", 0), 0u) << r.message;
        EXPECT_NE(r.message.find("Creare i registri IVA dell'anno 2027"), std::string::npos);
    };
    EntryBuffer alone = purchaseInvoice(co.context(), Date::fromYmd(2027, 1, 2));
    refusedFor2027(postEntry(co.context(), PostMode::New, alone));
    {
        // The session lives only in this block and is destroyed before headers() is read.
        JournalSession s(co.context());
        PostOptions opt;
        opt.session = &s;
        EntryBuffer grouped = purchaseInvoice(co.context(), Date::fromYmd(2027, 1, 2));
        refusedFor2027(postEntry(co.context(), PostMode::New, grouped, opt));
    }
    EXPECT_TRUE(headers().empty());

    EntryBuffer stored = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, stored));
    // The copy keeps APNT* from the stored entry. OPNT* name the stored record to replace, and
    // APNTDEL is the new date, here moved into 2027, which has no register.
    EntryBuffer moved = stored;
    moved.OPNTDEL = stored.APNTDEL;
    moved.OPNTNUM = stored.APNTNUM;
    moved.APNTDEL = Date::fromYmd(2027, 1, 5);
    refusedFor2027(postEntry(co.context(), PostMode::Update, moved));
    auto hs = headers();
    ASSERT_EQ(hs.size(), 1u);
    // The refused rewrite left the original header on its date with all five rows.
    EXPECT_EQ(hs[0].PNTDEL, kDay);
    EXPECT_EQ(rowsOf(kDay, stored.APNTNUM).size(), 5u);
    // Within its year a rewrite is not looked at again.
    moved.APNTDEL = Date::fromYmd(2026, 3, 11);
    // A rewrite that stays in 2026 keeps protocol 7 and draws nothing, so the counter is still 8.
    EXPECT_TRUE(postEntry(co.context(), PostMode::Update, moved));
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 8);
}

TEST(Posting, RewriteKeepsNumbersAndReplacesEveryRecord) {
    JournalCompany co;
    // Three posts give entries 1, 2 and 3 with protocols 7, 8 and 9.
    for (int i = 0; i < 3; ++i) {
        EntryBuffer e = purchaseInvoice(co.context(), kDay);
        ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    }
    // Load the highest entry back, change it and rewrite it on another date.
    dbf::Area h = dbf::open("PRINOTA");
    // Index order 2, whose last record the test expects to be entry 3.
    EXPECT_TRUE(h.setOrder(2));
    h.goBottom();
    EntryBuffer e;
    ASSERT_TRUE(loadEntry(co.context(), h, e));
    h.close();
    // loadEntry fills OPNTNUM from the stored record, so the buffer is ready for an Update that
    // replaces it.
    EXPECT_EQ(e.OPNTNUM, 3);
    EXPECT_EQ(e.APROTNUM, 9);
    ASSERT_EQ(e.CR_X.size(), 1u);
    EXPECT_EQ(e.ACFAV, kFornitori);
    EXPECT_EQ(e.AIVADA, kIvaAcquisti);
    EXPECT_EQ(ctb::rtrim(e.CR_X[0].costDescr), "MERCI C/ACQUISTI");
    EXPECT_EQ(e.CR_X[0].nonDeductVat, D("11"));
    // The party code is loaded as right-aligned text seven characters wide.
    EXPECT_EQ(e.NCLIFOR, "      3");

    // The changed amounts stay balanced: 200 taxable plus 44 VAT gives a 244 document total, with
    // 22 of the VAT non-deductible.
    e.APNTDEL = Date::fromYmd(2026, 3, 12);
    e.CR_X[0].taxable = D("200");
    e.CR_X[0].vat = D("44");
    e.CR_X[0].nonDeductVat = D("22");
    e.ADOCTOT = D("244");
    e.ATOTIVA = D("44");
    ASSERT_TRUE(postEntry(co.context(), PostMode::Update, e));
    // 7 + 3 drawn protocols = 10. The rewrite kept protocol 9 and drew none.
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 10);   // nothing drawn
    // Every row under the old date is gone, and the five new rows sit under 12 March.
    EXPECT_TRUE(rowsOf(kDay, 3).empty());
    auto rows = rowsOf(Date::fromYmd(2026, 3, 12), 3);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].IMPORTO, D("244"));
    EXPECT_EQ(rows[1].PROTNUM, 9);
    auto hs = headers();
    ASSERT_EQ(hs.size(), 3u);
    EXPECT_EQ(hs[2].PNTNUM, 3);
    EXPECT_EQ(hs[2].PNTDEL, Date::fromYmd(2026, 3, 12));

    // The rewritten entry kept the highest number: the next one is 4.
    EntryBuffer next = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, next));
    EXPECT_EQ(next.APNTNUM, 4);

    // Delete entry 2.
    EntryBuffer del;
    // A delete needs only the original date and number of the entry.
    del.OPNTDEL = kDay;
    del.OPNTNUM = 2;
    ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, del));
    EXPECT_EQ(del.NOK, 2);
    EXPECT_TRUE(rowsOf(kDay, 2).empty());
    // Entries 1, 3 and 4 remain, so there are three headers and 3 × 5 = 15 live rows.
    EXPECT_EQ(headers().size(), 3u);
    EXPECT_EQ(liveCount("PRINOTA2"), 15u);
    for (const char* t : {"PRINOTA", "PRINOTA2"}) EXPECT_TRUE(indexProblems(t).empty()) << t;
}

TEST(Posting, ExclusiveSessionPostsRewritesAndDeletes) {
    JournalCompany co;
    // The third argument asks for an exclusive session. ok() reports whether it opened.
    JournalSession session(co.context(), tables::quickRule(false), true);
    ASSERT_TRUE(session.ok());
    PostOptions opt;
    opt.session = &session;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e, opt));
    EntryBuffer f = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, f, opt));
    // The update through the session identifies e by the numbers the New post gave it.
    e.OPNTDEL = e.APNTDEL;
    e.OPNTNUM = e.APNTNUM;
    e.ADOCNUM = "R/300";
    ASSERT_TRUE(postEntry(co.context(), PostMode::Update, e, opt));
    f.OPNTDEL = f.APNTDEL;
    f.OPNTNUM = f.APNTNUM;
    ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, f, opt));
    // After closing, f is gone and e remains renumber-free as entry 1 with the new document
    // number. Its five rows are the only live ones.
    session.close();
    auto h = headers();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].PNTNUM, 1);
    EXPECT_EQ(ctb::rtrim(h[0].DOCNUM), "R/300");
    EXPECT_EQ(liveCount("PRINOTA2"), 5u);

    // Closed, the session refuses what is still handed to it, saying so,
    // and writes nothing.
    EXPECT_FALSE(session.opened.ok());
    EntryBuffer late = purchaseInvoice(co.context(), kDay, "L/1");
    std::vector<EntryBuffer> run{transfer(co.context(), kDay, "10.00")};
    // A single post that still points at the closed session and a batch handed to it directly fail
    // the same way with the same text.
    for (const Status& r :
         {postEntry(co.context(), PostMode::New, late, opt), postEntries(co.context(), run, session)}) {
        EXPECT_EQ(r.fail, Fail::Failed);
        EXPECT_EQ(r.message, cp1252("Registrazione non eseguita:\rla sessione di Prima Nota è già stata chiusa !"));
    }
    EXPECT_EQ(headers().size(), 1u);
    EXPECT_EQ(liveCount("PRINOTA2"), 5u);
}

TEST(Posting, BusyRecordsMakeRewriteAndDeleteChangeNothing) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    // Another area locks row 4 of the entry's rows, as another station would.
    dbf::Area other = dbf::open("PRINOTA2");
    EXPECT_TRUE(other.goTo(4));
    ASSERT_TRUE(other.lock());

    // BusyAnswers(false) answers Cancel to the busy question and records each one asked.
    BusyAnswers cancel(false);
    setVirtualSleep(true);
    EntryBuffer upd = e;
    upd.OPNTDEL = kDay;
    upd.OPNTNUM = 1;
    upd.ADOCNUM = "B/2";   // a balanced change: only the busy row stops it
    PostOptions interactive;
    interactive.silent = false;
    Status r = postEntry(co.context(), PostMode::Update, upd, interactive);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.fail, Fail::Busy);
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(cancel.asked.size(), 1u);   // the busy row asked about once
    EXPECT_EQ(upd.NOK, 0);
    // The silent delete meets the same locked row and is refused too.
    EXPECT_FALSE(postEntry(co.context(), PostMode::Delete, upd).ok());
    setVirtualSleep(false);
    other.close();

    // Neither refused call touched the entry: five rows, the first still 122, and one header.
    auto rows = rowsOf(kDay, 1);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].IMPORTO, D("122"));
    EXPECT_EQ(headers().size(), 1u);
    EXPECT_EQ(liveCount("PRINOTA2"), 5u);
}

TEST(Posting, BusyVatRegisterStopsBeforeAnythingIsWritten) {
    JournalCompany co;
    dbf::OpenOptions excl;
    // While REGIVA is held exclusively, the post cannot draw a protocol. The test expects it to
    // stop before any header or row is written.
    excl.mode = dbf::OpenMode::Exclusive;   // as a renumbering holds it
    dbf::Area reg = dbf::open("REGIVA", excl);
    ASSERT_TRUE(reg.used());
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    setVirtualSleep(true);
    Status r = postEntry(co.context(), PostMode::New, e);
    setVirtualSleep(false);
    reg.close();
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message.find("registri IVA"), std::string::npos);
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    // The refused post drew nothing: the counter is still 7.
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
    // Once free, the first entry still gets number 1 and protocol 7.
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    EXPECT_EQ(e.APNTNUM, 1);
    EXPECT_EQ(e.APROTNUM, 7);
}

TEST(Posting, InteractiveQuestionsAndMessages) {
    JournalCompany co;
    // sp records any progress box shown. The checks below expect none.
    ProgressBoxes sp;
    Answers no(false), yes(true);
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    e.ADIFDA = D("0.004");    // rounds to 0: no question
    PostOptions opt;
    opt.silent = false;
    // no.ask() yields a confirm callback that answers No and records each question text.
    opt.confirm = no.ask();
    opt.partyName = "ROSSI SPA";
    int shownProtocol = 0;
    // The drawn protocol is handed to this callback, which lets the dialog show it.
    opt.protocolDrawn = [&](int p) { shownProtocol = p; };
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e, opt));
    EXPECT_TRUE(no.asked.empty());
    EXPECT_EQ(shownProtocol, 7);
    EXPECT_TRUE(sp.shown.empty());   // the dialog says "PRIMA NOTA SALVATA !"
    // Non-silent posting with a partyName writes the name into the first row's DESCR, unlike the
    // silent post in the first test.
    EXPECT_EQ(ctb::rtrim(rowsOf(kDay, 1)[0].DESCR), "ROSSI SPA");

    // Unbalanced: refused on No (and with nobody to ask), written on Yes.
    EntryBuffer u = purchaseInvoice(co.context(), kDay);
    u.ADIFDA = D("1.00");
    // A difference of 1.00 is asked about. On No the post is refused with NOK left at 0.
    Status r = postEntry(co.context(), PostMode::New, u, opt);
    EXPECT_EQ(r.fail, Fail::Refused);
    EXPECT_EQ(u.NOK, 0);
    EXPECT_EQ(no.asked, std::vector<std::string>{"ATTENZIONE: REGISTRAZIONE FUORI QUADRATURA !\rCONFERMI UGUALMENTE ?"});
    PostOptions unasked = opt;
    unasked.confirm = nullptr;
    // With no confirm callback an unbalanced interactive post is refused without a question.
    EXPECT_EQ(postEntry(co.context(), PostMode::New, u, unasked).fail, Fail::Refused);
    EXPECT_EQ(headers().size(), 1u);
    // Only the first entry drew a protocol (7). The two refusals drew none, so the next is 8.
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 8);
    opt.confirm = yes.ask();
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, u, opt));
    EXPECT_EQ(headers().size(), 2u);

    // Silent mode posts an unbalanced entry without a question.
    const size_t questions = yes.asked.size();
    EntryBuffer s = purchaseInvoice(co.context(), kDay);
    s.ADIFDA = D("5");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, s));
    EXPECT_EQ(yes.asked.size(), questions);

    // Update asks about the imbalance; a delete does not (its own question
    // is the caller's, saveEntry's).
    u.OPNTDEL = u.APNTDEL;
    u.OPNTNUM = u.APNTNUM;
    ASSERT_TRUE(postEntry(co.context(), PostMode::Update, u, opt));
    EXPECT_EQ(yes.asked.size(), questions + 1);
    ASSERT_TRUE(postEntry(co.context(), PostMode::Delete, u, opt));
    EXPECT_EQ(yes.asked.size(), questions + 1);
    // e, u and s made three entries. Deleting u leaves two.
    EXPECT_EQ(headers().size(), 2u);
    EXPECT_TRUE(sp.shown.empty());

    // What the dialog says once written.
    EXPECT_STREQ(postedMessage(PostMode::New), "PRIMA NOTA SALVATA !");
    EXPECT_STREQ(postedMessage(PostMode::Update), "PRIMA NOTA AGGIORNATA !");
    EXPECT_STREQ(postedMessage(PostMode::Delete), "PRIMA NOTA CANCELLATA !");
}

TEST(Posting, ReloadSplitsDoubleAccountLinesAndFreeRows) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    e.ANOTE = "Nota";
    e.AAPPUNTI = "appunti dell'entrata";
    e.AIVASOSP = true;
    e.AIVAINCA = Date::fromYmd(2026, 4, 1);
    // Setting a revenue account on the cost line makes one VAT line name two accounts. Setting
    // both debit and credit on a free row does the same.
    e.CR_X[0].revenueAccount = kRicavi;   // one line naming both accounts
    e.DA_X[0].debitAccount = kCassa;
    e.DA_X[0].creditAccount = kFornitori;
    e.DA_X[0].cliFor = 3;
    e.DA_X[0].amount = D("50");
    e.DA_X[0].note = "pagamento";
    // The line naming both accounts leaves the entry unbalanced: confirmed
    // by the user (a silent post would be refused).
    Answers yes(true);
    PostOptions confirmed;
    confirmed.silent = false;
    confirmed.confirm = yes.ask();
    // Unbalanced, so it needs a confirm callback answering Yes.
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e, confirmed));

    dbf::Area h = dbf::open("PRINOTA");
    h.goTop();
    // The list text of the first header is its note.
    EXPECT_EQ(entryListText(h), "Nota");
    EntryBuffer back;
    ASSERT_TRUE(loadEntry(co.context(), h, back));
    h.goBottom();
    // Skipping past the last record leaves no current record, and loadEntry fails on it.
    h.skip();
    EntryBuffer none;
    EXPECT_FALSE(loadEntry(co.context(), h, none));
    h.close();

    EXPECT_EQ(back.AAPPUNTI, "appunti dell'entrata");
    EXPECT_TRUE(back.AIVASOSP);
    EXPECT_EQ(back.AIVAINCA, Date::fromYmd(2026, 4, 1));
    // Reload splits the two-account VAT line into two lines with the same taxable, VAT and code,
    // one per account.
    ASSERT_EQ(back.CR_X.size(), 2u);
    EXPECT_EQ(back.CR_X[0].costAccount, kAcquisti);
    EXPECT_TRUE(ctb::isBlank(back.CR_X[0].revenueAccount));
    EXPECT_EQ(back.CR_X[1].revenueAccount, kRicavi);
    for (auto& l : back.CR_X) {
        EXPECT_EQ(l.taxable, D("100"));
        EXPECT_EQ(l.vat, D("22"));
        EXPECT_EQ(l.vatCode, 23);
    }
    // The 50 free row comes back as a debit line on cash and a credit line on the supplier, which
    // keeps the party code and the note.
    ASSERT_EQ(back.DA_X.size(), 2u);
    EXPECT_EQ(back.DA_X[0].debitAccount, kCassa);
    EXPECT_EQ(back.DA_X[0].cliFor, 0);      // cash is no control account
    EXPECT_EQ(back.DA_X[1].creditAccount, kFornitori);
    EXPECT_EQ(back.DA_X[1].cliFor, 3);
    EXPECT_EQ(ctb::rtrim(back.DA_X[1].note), "pagamento");
    EXPECT_EQ(back.ACFAV, kFornitori);
    EXPECT_EQ(back.AIVADA, kIvaAcquisti);
    EXPECT_EQ(ctb::rtrim(back.ANOTE), "Nota");
}

TEST(Posting, ListTextRoutineByName) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    // With no document number the built text drops it, giving "Doc. del …" instead of "Doc. A/1
    // del …".
    e.ADOCNUM = "";
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    dbf::Area h = dbf::open("PRINOTA");
    h.goTop();
    // The header's NOTE holds the built text; the routine reads the table.
    Value v = callRoutine("PNOTA_INF", std::vector<Value>{Value(h.alias())});
    EXPECT_EQ(v.asText(), "Doc. del 10-03-2026 - ROSSI SPA");
    EXPECT_EQ(h.eval("PNOTA_INF(#)").asText(), "Doc. del 10-03-2026 - ROSSI SPA");
    // "FATTURA ACQUISTO" is 16 characters. The description is padded beyond that, hence substr.
    EXPECT_EQ(accounts::postingReasonText(co.context(), kCauAcquisto).substr(0, 16), "FATTURA ACQUISTO");
    EXPECT_EQ(h.eval("CAU_DES(CODCAU)").asText().substr(0, 16), "FATTURA ACQUISTO");
    h.close();
}

TEST(PostingReasonTemplates, TemplateRowsThenThirtyEmptyOnes) {
    JournalCompany co;
    EntryBuffer e;
    // An unknown reason fails without touching the buffer.
    EXPECT_FALSE(loadPostingReason(co.context(), e, 99));
    EXPECT_EQ(e.ACODCAU, 0);   // unchanged
    ASSERT_TRUE(loadPostingReason(co.context(), e, kCauAcquisto));
    // Filling the third account slot leaves pairs 1 and 3 set. The lines come back packed, so the
    // CASSA pair is at index 1.
    e.ACOS[2] = kCassa;        // pairs 1 and 3 filled
    const Result<accounts::Chart> read = accounts::loadChart(co.context());
    ASSERT_TRUE(read) << read.message();
    const accounts::Chart& chart = *read;
    auto cr = reasonVatLines(e, chart);
    // The 32 lines are the two filled pairs followed by thirty empty ones.
    ASSERT_EQ(cr.size(), 32u);
    EXPECT_EQ(cr[0].costAccount, kAcquisti);
    EXPECT_EQ(cr[1].costAccount, kCassa);
    EXPECT_EQ(ctb::rtrim(cr[1].costDescr), "CASSA");
    // Descriptions of unused accounts are 40 spaces, not empty strings.
    EXPECT_EQ(cr[1].revenueDescr, std::string(40, ' '));
    EXPECT_TRUE(ctb::isBlank(cr[2].costAccount));
    // Without a free-row template, only the thirty empty rows come back.
    auto da = reasonFreeRows(e, chart);   // no free-row template
    ASSERT_EQ(da.size(), 30u);
    EXPECT_EQ(da[0].note, std::string(40, ' '));

    // The party name of a sales entry comes from the customers.
    EntryBuffer s;
    ASSERT_TRUE(loadPostingReason(co.context(), s, kCauVendita));
    // Code 5 is found among the customers. Code 3, the supplier of the purchase tests, gives an
    // empty name for a sales entry.
    EXPECT_EQ(entryPartyName(co.context(), s, 5), "BIANCHI SRL");
    EXPECT_EQ(entryPartyName(co.context(), s, 3), "");
    EXPECT_EQ(partyKind(co.context().settings(), kClienti, kFornitori), "CLI");
}

TEST(Posting, DamagedJournalFailsWithoutCrashing) {
    JournalCompany co;
    BusyAnswers retry(true);
    std::vector<std::string> errors;
    // Records every error reaching the program's handler. The checks expect none to arrive.
    auto previous = setErrorHandler([&](ErrorObject& e) {
        errors.push_back(e.description);
        return ErrorAnswer::Default;
    });
    // Truncating the header table to 20 bytes leaves it unreadable.
    std::filesystem::resize_file(co.company() / "PRINOTA.DBF", 20);
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    PostOptions opt;
    opt.silent = false;
    Status r = postEntry(co.context(), PostMode::New, e, opt);
    // Restored before the checks, so that no failed assertion leaves installed a handler that
    // refers to this test's local vector.
    setErrorHandler(previous);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message.find("danneggiato"), std::string::npos);
    EXPECT_TRUE(retry.asked.empty());   // not taken for a busy table
    // Told in the refusal with its cause, never through the error dialog
    // with the engine's code.
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(r.message.find("DBFCDX"), std::string::npos) << r.message;
    // The failed post drew no protocol.
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
}

TEST(Posting, AmountsThatDoNotFitAreRefusedBeforeAnything) {
    JournalCompany co;
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    e.ADOCTOT = D("123456789012.00");   // 15 characters: more than N 14.2 holds
    Status r = postEntry(co.context(), PostMode::New, e);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.message.find("DOCTOT"), std::string::npos) << r.message;
    EXPECT_TRUE(headers().empty());
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 7);
    // A fresh buffer, so only the out-of-range VAT rate makes this post fail.
    e = purchaseInvoice(co.context(), kDay);
    e.CR_X[0].vatRate = 220;           // ALIIVA is N 2
    EXPECT_FALSE(postEntry(co.context(), PostMode::New, e).ok());
    e.CR_X[0].vatRate = 22;
    e.ADOCTOT = D("-99999999999.99");   // 15 characters with the sign
    EXPECT_FALSE(postEntry(co.context(), PostMode::New, e).ok());
    e.ADOCTOT = D("99999999999.99");   // fits: refused only because it does not balance
    // Fail::Invalid marks a refusal for the imbalance rather than for the width.
    EXPECT_EQ(postEntry(co.context(), PostMode::New, e).fail, Fail::Invalid);
}

TEST(Posting, RefusedRowAppendTakesTheHeaderBack) {
    JournalCompany co;
    ProgressBoxes sp;
    // Another station holds the append lock of the rows for ever.
    int fd = ::open((co.company() / "PRINOTA2.DBF").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // An open-file-description lock conflicts with locks taken through other descriptors even
    // inside this process, which a classic per-process fcntl lock would not.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFFE;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    // A timeout of 0 makes the row append give up at once. It is put back to 2 right after the
    // call.
    dbf::setAppendLockTimeout(0);
    setVirtualSleep(true);
    EntryBuffer e = purchaseInvoice(co.context(), kDay);
    Status r = postEntry(co.context(), PostMode::New, e);
    setVirtualSleep(false);
    dbf::setAppendLockTimeout(2);
    ::close(fd);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(headers().empty());          // no header without its rows
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    // Taking the header back also leaves the header index consistent.
    EXPECT_TRUE(indexProblems("PRINOTA").empty());
    // Once free, the entry is posted whole, with the protocol the refused
    // post did not use up.
    EntryBuffer again = purchaseInvoice(co.context(), kDay);
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, again));
    EXPECT_EQ(again.APNTNUM, 1);
    // Entry number 1 and protocol 7 are still free after the refusal. This post uses them and
    // leaves 8 as the next protocol.
    EXPECT_EQ(again.APROTNUM, 7);
    EXPECT_EQ(SeededCompany::nextProtocol(2026, 1, "A"), 8);
    EXPECT_EQ(rowsOf(kDay, 1).size(), 5u);
}
