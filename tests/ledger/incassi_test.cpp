// Collections against open documents: the documents of the dialog, the
// marks and typed amounts, the checks in order, the entries posted (the
// discount on the first document), and the whole confirmation as one
// operation after a failed write or a kill.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>
#include <thread>

#include "tables/intent.h"
#include "rt/paths.h"
#include "dbf/fileio.h"
#include "journal/closedyear.h"
#include "ledger/incassi.h"
#include "rt/codepage.h"
#include "ledger_fixture.h"
#include "support/answers.h"

namespace ctb::testing {
namespace {

using namespace ctb::ledger;
namespace fs = std::filesystem;

// The situation date of the statements: the three invoices (10, 15 and 20 January) all fall before
// it, so all three are open when read at this date.
const Date kSituation = day(2012, 1, 31);
// The date typed in the dialog, five days after the situation date; the headers of the collections
// carry this date, as the first test checks.
const Date kCollected = day(2012, 2, 5);

// Customer 7 with invoices 1 (600), 2 (200) and 3 (300).
struct ThreeInvoices : LedgerCompany {
    // Three entries posted through the fixture's journal, so the first collection becomes entry 4,
    // as the expected messages show.
    ThreeInvoices() {
        invoice(day(2012, 1, 10), "600.00", 7, day(2012, 1, 10), "1");
        invoice(day(2012, 1, 15), "200.00", 7, day(2012, 1, 15), "2");
        invoice(day(2012, 1, 20), "300.00", 7, day(2012, 1, 20), "3");
    }
    // Customer 7's open documents as of `at`; after posting, the tests read at 31-12-2012 so that
    // collections dated 05-02-2012 are counted.
    static std::vector<OpenDocument> docs(Date at = kSituation) {
        return openDocuments(openItems(1, 7, "VERDI SNC", at));
    }
};

// Only headers under the collection reason: the fixture's invoice() and collection() post under
// the giroconto reason, so their entries never appear here.
std::vector<journal::HeaderRecord> collections() {
    std::vector<journal::HeaderRecord> out;
    for (auto& h : allHeaders())
        if (h.CODCAU == kCauIncasso) out.push_back(h);
    return out;
}

// Invoices 1 and 2 selected whole (600 + 200) with a discount of 10: one entry per document, with
// the discount rows on the first entry only.
TEST(Collections, SixHundredAndTwoHundredWithADiscountOfTen) {
    ThreeInvoices co;
    std::vector<OpenDocument> docs = ThreeInvoices::docs();
    ASSERT_EQ(docs.size(), 3u);
    CollectionForm f = collectionDefaults(here(), 1, kCollected);
    EXPECT_EQ(f.ACODCAU, kCauIncasso);
    EXPECT_EQ(f.ACONCAS, kCassa);
    EXPECT_EQ(f.ACONABB, kAbbuoni);
    // The balance in the title is the sum of all open documents, selected or not: 600 + 200 + 300
    // = 1.100,00.
    EXPECT_EQ(collectionTitle(1, docs), "Incasso - Saldo: 1.100,00");
    toggleDocument(docs, 0);
    toggleDocument(docs, 1);
    f.AABBUONI = D("10");
    // Total 600 + 200 = 800; net is the total less the discount, 800 - 10 = 790.
    CollectionTotals t = collectionTotals(docs, f, 1);
    EXPECT_EQ(t.totalLabel, "+ INCASSO \x80 800,00");
    EXPECT_EQ(t.netLabel, "NETTO RISCOSSO \x80 790,00");

    auto r = postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming());
    ASSERT_TRUE(r.ok()) << r.message();
    // Two documents give two entries; with invoices 1 to 3 already posted, they are numbered 4 and
    // 5.
    EXPECT_EQ(r->entries, 2);
    EXPECT_EQ(r->message,
              "PRIMA NOTA CONTABILE SALVATA !\rIncasso di \x80 800,00 - VERDI SNC: 2 documenti, "
              "registrazioni dalla n. 4 alla n. 5");
    std::vector<journal::HeaderRecord> h = collections();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].PNTDEL, kCollected);   // the dialog's date, not the situation date
    EXPECT_EQ(alltrim(h[0].DOCNUM), "1");
    EXPECT_EQ(h[0].DOCDEL, day(2012, 1, 10));
    EXPECT_EQ(alltrim(h[1].DOCNUM), "2");

    // The entry with the discount credits the customer for the full 600 and splits the debit: cash
    // 590 plus discount 10, so the rows still balance.
    auto rows1 = entryRows(kCollected, h[0].PNTNUM);
    ASSERT_EQ(rows1.size(), 3u);
    EXPECT_EQ(rows1[0].CONTO + rows1[0].SEGNO, std::string(kClienti) + "A");
    EXPECT_EQ(rows1[0].CLIFOR, 7);
    EXPECT_EQ(rows1[0].IMPORTO, D("600"));
    EXPECT_EQ(rows1[1].CONTO + rows1[1].SEGNO, std::string(kCassa) + "D");
    EXPECT_EQ(rows1[1].IMPORTO, D("590"));
    EXPECT_EQ(rows1[1].CLIFOR, 0);
    EXPECT_EQ(rows1[2].CONTO + rows1[2].SEGNO, std::string(kAbbuoni) + "D");
    EXPECT_EQ(rows1[2].IMPORTO, D("10"));
    // With no discount the second entry has two rows, cash first and then the customer; their
    // order differs from the first entry's, and the test pins both orders.
    auto rows2 = entryRows(kCollected, h[1].PNTNUM);
    ASSERT_EQ(rows2.size(), 2u);
    EXPECT_EQ(rows2[0].CONTO + rows2[0].SEGNO, std::string(kCassa) + "D");
    EXPECT_EQ(rows2[1].CONTO + rows2[1].SEGNO, std::string(kClienti) + "A");
    EXPECT_EQ(rows2[1].IMPORTO, D("200"));

    // Both documents close; invoice 3 is the one left.
    std::vector<OpenDocument> after = ThreeInvoices::docs(day(2012, 12, 31));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(alltrim(after[0].number), "3");
}

// One press of the posting button: a value refused is an alert and the
// dialog stays; No leaves nothing to say; Si posts, tells what was posted
// and closes the dialog.
TEST(Collections, AConfirmationLeavesTheBoxesAndTheDialogsFate) {
    // One value refused, one No, then one Yes, all on the same state; the collection count between
    // steps shows what each step wrote.
    ThreeInvoices co;
    // The dialog's state is built from the statement at the situation date; its form is dated
    // kCollected.
    Result<CollectionState> s = startCollection(here(), openItems(1, 7, "VERDI SNC", kSituation), kCollected);
    ASSERT_TRUE(s.ok());
    toggleDocument(s->docs, 1);
    s->form.AABBUONI = D("10");
    // A discount with a blank discount account is the refusal the check table below lists third.
    s->form.ACONABB = "      ";
    CollectionConfirmed r = confirmCollection(here(), *s, 7, "VERDI SNC", confirming());
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].kind, Notice::Kind::Alert);
    EXPECT_EQ(r.notices[0].text, "ATTENZIONE: Conto ABBUONI non specificato !");
    // A refusal posts nothing, keeps the dialog open and asks for no new reading.
    EXPECT_FALSE(r.posted || r.close || r.reread);

    s->form.ACONABB = kAbbuoni;
    // Options with no confirm callback act as an answer of No, as the loop in the next test shows.
    r = confirmCollection(here(), *s, 7, "VERDI SNC", {});   // No
    EXPECT_TRUE(r.notices.empty());
    EXPECT_FALSE(r.posted || r.close);
    EXPECT_TRUE(collections().empty());

    // The first collection in this company takes entry number 4.
    r = confirmCollection(here(), *s, 7, "VERDI SNC", confirming());
    ASSERT_EQ(r.notices.size(), 1u);
    EXPECT_EQ(r.notices[0].kind, Notice::Kind::Info);
    EXPECT_EQ(r.notices[0].text, "PRIMA NOTA CONTABILE SALVATA !\rIncasso di \x80 200,00 - VERDI SNC: 1 documento, "
                                 "registrazione n. 4");
    EXPECT_TRUE(r.posted && r.close);
    ASSERT_EQ(collections().size(), 1u);
    EXPECT_EQ(alltrim(collections()[0].DOCNUM), "2");
}

// Typed amounts drive selection, and an answer of No or no answerer at all leaves the journal
// untouched.
TEST(Collections, WhatIsTypedIsWhatIsPostedAndNoPostsNothing) {
    ThreeInvoices co;
    std::vector<OpenDocument> docs = ThreeInvoices::docs();
    CollectionForm f = collectionDefaults(here(), 1, kCollected);
    // An amount typed on a document not selected selects it; zero deselects.
    ASSERT_TRUE(typeAmount(docs, 2, D("50")));
    EXPECT_TRUE(docs[2].selected);
    // A negative amount is refused with an alert and leaves document 0 unselected.
    Status neg = typeAmount(docs, 0, D("-5"));
    EXPECT_FALSE(neg);
    EXPECT_EQ(neg.message, "ATTENZIONE: importo negativo non ammesso !");
    EXPECT_FALSE(docs[0].selected);
    // Selecting invoice 2 and then typing zero deselects it, so only the 50 on invoice 3 is left
    // in the total.
    toggleDocument(docs, 1);
    ASSERT_TRUE(typeAmount(docs, 1, D("0")));
    EXPECT_FALSE(docs[1].selected);
    EXPECT_EQ(collectionTotals(docs, f, 1).total, D("50"));

    // "CONFERMI INCASSO IN PRIMA NOTA ?" answered No, or by nobody.
    Answers no(false);
    CollectionOptions answerNo;
    answerNo.confirm = no.ask();
    // Both options must return ok with zero entries; only the first of them has a question to ask.
    for (const CollectionOptions& opt : {answerNo, CollectionOptions{}}) {
        auto no = postCollection(here(), docs, 1, 7, "VERDI SNC", f, opt);
        ASSERT_TRUE(no.ok());
        EXPECT_EQ(no->entries, 0);
        EXPECT_TRUE(collections().empty());
    }
    // One question in all: the explicit answerer was asked once, and the default options asked
    // nobody.
    EXPECT_EQ(no.asked, std::vector<std::string>{"CONFERMI INCASSO IN PRIMA NOTA ?"});

    auto yes = postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming());
    ASSERT_TRUE(yes.ok());
    std::vector<journal::HeaderRecord> h = collections();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(alltrim(h[0].DOCNUM), "3");
    // The header's amount is the amount typed, not the document's balance.
    EXPECT_EQ(h[0].IMPORTO, D("50"));
    // A partial collection leaves the document open with its rest.
    std::vector<OpenDocument> after = ThreeInvoices::docs(day(2012, 12, 31));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].paid, D("50"));
    EXPECT_EQ(after[2].balance, D("250"));
}

// The form is checked in a fixed order; each case shows which message wins when several fields are
// wrong.
TEST(Collections, ChecksInOrderAndRefusals) {
    ThreeInvoices co;
    std::vector<OpenDocument> docs = ThreeInvoices::docs();
    // Invoice 2 (200) is the only document selected, so 200 is the ceiling for the discount.
    toggleDocument(docs, 1);   // 200
    CollectionForm good = collectionDefaults(here(), 1, kCollected);
    good.AABBUONI = D("10");
    // Each case sets the reason, the cash account, the discount account and the discount, and
    // gives the message expected; an empty message means accepted.
    struct Case {
        int cau;
        const char* cash;
        const char* discountAccount;
        const char* discount;
        const char* message;
    } cases[] = {
        {0, "", "", "10", "ATTENZIONE: CAUSALE non specificata !"},
        {5, "", "", "10", "ATTENZIONE: Conto CASSA non specificato !"},
        {5, kCassa, "", "10", "ATTENZIONE: Conto ABBUONI non specificato !"},
        {5, kCassa, "", "0", ""},
        {5, kCassa, kAbbuoni, "-1", "ATTENZIONE: gli ABBUONI non possono essere negativi !"},
        {5, kCassa, kAbbuoni, "200.01", "ATTENZIONE: gli ABBUONI superano l'importo del documento 2 !"},
        {5, kCassa, kAbbuoni, "200", ""},
    };
    // Each case starts from the good form, and accounts are padded to 6 characters. The cases show
    // the order: reason first, even with the cash account blank too; then cash; the discount
    // account only when the discount is nonzero (a discount of 0 with a blank account passes);
    // then sign; then 200.01 > 200 refused, while exactly 200 passes.
    for (auto& c : cases) {
        CollectionForm f = good;
        f.ACODCAU = c.cau;
        f.ACONCAS = padTo(c.cash, 6);
        f.ACONABB = padTo(c.discountAccount, 6);
        f.AABBUONI = D(c.discount);
        EXPECT_EQ(checkCollection(f, docs).message, c.message) << c.cau << c.cash << c.discountAccount << c.discount;
    }
    // Refused before the question: nothing posted.
    CollectionForm big = good;
    big.AABBUONI = D("250");
    Answers yes(true);
    CollectionOptions counting;
    counting.confirm = yes.ask();
    auto tooBig = postCollection(here(), docs, 1, 7, "VERDI SNC", big, counting);
    EXPECT_EQ(tooBig.fail(), Fail::Invalid);
    EXPECT_EQ(tooBig.message(), "ATTENZIONE: gli ABBUONI superano l'importo del documento 2 !");
    // Read again, with nothing selected, so the posting is refused for lack of a selection.
    std::vector<OpenDocument> none = ThreeInvoices::docs();
    auto r = postCollection(here(), none, 1, 7, "VERDI SNC", collectionDefaults(here(), 1, kCollected), counting);
    EXPECT_EQ(r.fail(), Fail::Invalid);
    EXPECT_EQ(r.message(), "ATTENZIONE: NESSUNA PARTITA APERTA SELEZIONATA !");
    // Neither refusal reached the question, and neither wrote an entry.
    EXPECT_TRUE(yes.asked.empty());
    EXPECT_TRUE(collections().empty());
}

// A collection dated on or before the last closing belongs to the archived
// year: refused with the reason before the question, nothing posted; dated
// after it, posted.
TEST(Collections, ACollectionDatedInAClosedYearIsRefused) {
    // The closing date equals the collection date: a date on the closing day counts as inside the
    // closed year.
    ThreeInvoices co;
    ASSERT_TRUE(journal::writeClosingDate(here().folder(), kCollected));
    std::vector<OpenDocument> docs = ThreeInvoices::docs();
    toggleDocument(docs, 0);
    CollectionForm f = collectionDefaults(here(), 1, kCollected);
    Answers yes(true);
    CollectionOptions asking;
    asking.confirm = yes.ask();
    auto r = postCollection(here(), docs, 1, 7, "VERDI SNC", f, asking);
    ASSERT_FALSE(r.ok());
    // The closed year is checked before the confirmation question.
    EXPECT_TRUE(yes.asked.empty()) << "refused before the question";
    // The message names the closed year, the closing date and the entry's date, in the codepage
    // the program writes.
    EXPECT_NE(r.message().find(cp1252("l'anno 2012 è chiuso (chiusura al 05-02-2012): la registrazione del 05-02-2012")),
              std::string::npos)
        << r.message();
    EXPECT_TRUE(collections().empty());
    // One day after the closing date the same collection posts.
    f.ADATAINC = kCollected.addDays(1);
    EXPECT_TRUE(postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming()).ok());
    EXPECT_EQ(collections().size(), 1u);
}

// An invoice of 1000 with a collection of 400 referencing it leaves one open document: paid 400,
// balance 600.
TEST(Collections, OpenDocumentsOfTheStatement) {
    LedgerCompany co;
    invoice(day(2012, 1, 10), "1000.00", 7, day(2012, 1, 10), "1");
    collection(day(2012, 1, 12), "400.00", 7, day(2012, 1, 10), "1");
    Result<CollectionState> start = startCollection(here(), openItems(1, 7, "VERDI SNC", kSituation), kCollected);
    ASSERT_TRUE(start.ok()) << start.message();
    std::vector<OpenDocument>& docs = start->docs;
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].amount, D("1000"));
    EXPECT_EQ(docs[0].paid, D("400"));
    EXPECT_EQ(docs[0].balance, D("600"));
    EXPECT_EQ(start->form.ADATAINC, kCollected);
    // Nothing is selected at the start, so the total is zero.
    EXPECT_EQ(start->totals.total, Decimal());
    // The cells: mark, the column after it, number padded to 10, date, amount, paid, balance and
    // amount to collect, in the program's number format.
    EXPECT_EQ(collectionCells(docs[0]), (std::vector<std::string>{" ", "", "1         ", "10-01-2012", "1.000,00 ", "400,00 ",
                                                                   "600,00 ", "0,00 "}));
    // Selecting a document collects its whole balance (600) and marks it "*"; toggling again sets
    // the amount back to zero.
    toggleDocument(docs, 0);
    EXPECT_EQ(docs[0].toCollect, D("600"));
    EXPECT_EQ(collectionCells(docs[0])[0], "*");
    EXPECT_EQ(collectionCells(docs[0])[7], "600,00 ");
    toggleDocument(docs, 0);
    EXPECT_TRUE(docs[0].toCollect.isZero());

    // Only a payment left over: nothing to collect.
    collection(day(2012, 1, 20), "600.00", 7, day(2012, 1, 10), "1");
    collection(day(2012, 1, 21), "50.00", 7);
    OpenItems items = openItems(1, 7, "VERDI SNC", kSituation);
    // Open items are left, but none of them is a document, so starting a collection is refused.
    EXPECT_FALSE(items.open.empty());
    EXPECT_TRUE(openDocuments(items).empty());
    Result<CollectionState> none = startCollection(here(), items, kCollected);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.message(), "NESSUNA PARTITA APERTA DA INCASSARE !");
    EXPECT_EQ(nothingOpenMessage(1), "NESSUNA PARTITA APERTA DA INCASSARE !");
    // Kind 2 is the supplier side, with its own wording.
    EXPECT_EQ(nothingOpenMessage(2), "NESSUNA PARTITA APERTA DA PAGARE !");
    EXPECT_EQ(documentColumnText("FT"), "FT");

    // A document paid beyond its amount is listed, never selected.
    invoice(day(2012, 1, 5), "100.00", 5, day(2012, 1, 5), "8");
    collection(day(2012, 1, 6), "150.00", 5, day(2012, 1, 5), "8");
    std::vector<OpenDocument> over = openDocuments(openItems(1, 5, "BIANCHI SRL", kSituation));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].balance, D("-50"));
    toggleDocument(over, 0);
    EXPECT_FALSE(over[0].selected);
    EXPECT_TRUE(over[0].toCollect.isZero());
}

// Kind 2 (payment) for supplier 3: the supplier's control account is debited and cash credited,
// the reverse of a collection.
TEST(Collections, ThePaymentOfASupplierDebitsTheControlAccount) {
    LedgerCompany co;
    company::Company payer = here();
    payer.settings().paymentReason = kCauIncasso;
    payer.settings().paymentAllowanceAccount = records::AccountCode(kAbbuoni);
    payer.settings().paymentCashAccount = records::AccountCode(kCassa);
    // Documents built by hand, with no journal behind them: only the number and balance are set,
    // and a toggle takes the whole balance (300 and 100).
    std::vector<OpenDocument> docs(2);
    docs[0].number = "F/1", docs[0].balance = D("300");
    docs[1].number = "F/2", docs[1].balance = D("100");
    toggleDocument(docs, 0);
    toggleDocument(docs, 1);
    CollectionForm f = collectionDefaults(payer, 2, kCollected);
    f.AABBUONI = D("5");
    // 300 + 100 - 5 = 395.
    EXPECT_EQ(collectionTotals(docs, f, 2).netLabel, "NETTO A PAGARE \x80 395,00");
    // Builds the entry buffers without posting them; nothing is written to the journal here.
    std::vector<journal::EntryBuffer> e = collectionEntries(payer, docs, 2, 3, f);
    ASSERT_EQ(e.size(), 2u);
    struct Want {
        const char *debit, *credit;
        int code;
        const char* amount;
    };
    auto expectRow = [](const journal::FreeRow& r, const Want& w) {
        EXPECT_EQ(alltrim(r.debitAccount), w.debit);
        EXPECT_EQ(alltrim(r.creditAccount), w.credit);
        EXPECT_EQ(r.cliFor, w.code);
        EXPECT_EQ(r.amount, D(w.amount));
    };
    // The first document's entry: debit supplier 300 with code 3, credit cash 295 and discount 5.
    // The code sits only on the control-account row.
    ASSERT_EQ(e[0].DA_X.size(), 3u);
    expectRow(e[0].DA_X[0], {kFornitori, "", 3, "300"});
    expectRow(e[0].DA_X[1], {"", kCassa, 0, "295"});
    expectRow(e[0].DA_X[2], {"", kAbbuoni, 0, "5"});
    ASSERT_EQ(e[1].DA_X.size(), 1u);   // the discount went to the first document
    expectRow(e[1].DA_X[0], {kFornitori, kCassa, 3, "100"});
    EXPECT_EQ(alltrim(e[1].ADOCNUM), "F/2");
    EXPECT_EQ(e[1].ATOTDA, D("100"));
}

// The statement after a collection, made from the rows read under the
// numbering lock and those written, is the statement read again from the
// journal, row for row: a collection after other payments of its day, one
// dated before a payment of the same document, one after the situation date
// (not shown), with a discount.
TEST(Collections, TheStatementAfterACollectionIsTheJournalsOwn) {
    // Each case posts onto three invoices, a payment of 100 on invoice 1 (12 January) and an
    // unreferenced 50 (28 January), then compares the statement derived in memory with one read
    // from the journal.
    struct Case {
        Date at;           // the statement's situation date
        Date collected;
        std::vector<std::pair<size_t, const char*>> amounts;   // document, amount typed
        const char* discount;
    } cases[] = {
        {day(2012, 12, 31), kCollected, {{0, "500.00"}, {1, "200.00"}}, "10"},
        {day(2012, 12, 31), day(2012, 1, 11), {{0, "100.00"}, {2, "100.00"}}, "0"},
        {day(2012, 12, 31), day(2012, 1, 28), {{0, "20.00"}, {2, "300.00"}}, "0"},
        {kSituation, kCollected, {{2, "300.00"}}, "0"},
    };
    // Each case gets a fresh company, so entry numbers and balances do not carry over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collected.toString());
        ThreeInvoices co;
        collection(day(2012, 1, 12), "100.00", 7, day(2012, 1, 10), "1");
        collection(day(2012, 1, 28), "50.00", 7);
        OpenItems shown = openItems(1, 7, "VERDI SNC", c.at);
        // The view flag is cleared on the statement shown, so that the check after posting proves
        // statementAfter keeps it and does not take it from the journal.
        shown.view = false;
        std::vector<OpenDocument> docs = openDocuments(shown);
        // Amounts are typed by document index; typing a nonzero amount also selects the document.
        for (auto [row, amount] : c.amounts) ASSERT_TRUE(typeAmount(docs, row, D(amount)));
        CollectionForm f = collectionDefaults(here(), 1, c.collected);
        f.AABBUONI = D(c.discount);
        f.ADESCR = "SALDO";
        Result<CollectionPosted> r = postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming());
        ASSERT_TRUE(r.ok()) << r.message();
        // The statement from the one shown plus the rows just written; it must equal a fresh
        // reading at the same situation date.
        const OpenItems after = statementAfter(shown, r->rows);
        const OpenItems read = openItems(1, 7, "VERDI SNC", c.at);
        EXPECT_FALSE(after.view);
        EXPECT_EQ(after.title, read.title);
        EXPECT_EQ(after.documents, read.documents);
        EXPECT_EQ(after.payments, read.payments);
        EXPECT_EQ(after.balance, read.balance);
        EXPECT_EQ(after.open.size(), read.open.size());
        ASSERT_EQ(after.all.size(), read.all.size());
        // The fields compared row by row; openItemText of both rows goes into the failure message.
        for (size_t i = 0; i < read.all.size(); ++i) {
            const OpenItemRow &a = after.all[i], &b = read.all[i];
            EXPECT_EQ(std::tie(a.kind, a.regDate, a.causale, a.amount, a.balance, a.docDate, a.docNum, a.entry,
                               a.descr, a.closed),
                      std::tie(b.kind, b.regDate, b.causale, b.amount, b.balance, b.docDate, b.docNum, b.entry,
                               b.descr, b.closed))
                << "row " << i << ": " << openItemText(a) << " / " << openItemText(b);
        }
    }
}

// ---- whole or none ---------------------------------------------------------

constexpr int kManyDocs = 12;

// Customer 7 with kManyDocs invoices, all selected.
std::vector<OpenDocument> manyInvoices() {
    // Twelve invoices of 100, dated 1 to 12 January and numbered "1" to "12", all before
    // kSituation so all are open.
    for (int i = 1; i <= kManyDocs; ++i)
        invoice(day(2012, 1, i), "100.00", 7, day(2012, 1, i), std::to_string(i).c_str());
    std::vector<OpenDocument> docs = openDocuments(openItems(1, 7, "VERDI SNC", kSituation));
    // Each toggle selects the whole balance, so a confirmation collects 100 from each invoice.
    for (size_t i = 0; i < docs.size(); ++i) toggleDocument(docs, i);
    return docs;
}

// Every collection posted is whole, and the confirmations are whole: the
// count of collection entries is a multiple of the documents collected.
void expectWholeConfirmations(const std::string& when) {
    // Every area is closed before the journal is read back.
    dbf::closeAll();
    std::vector<journal::HeaderRecord> h = collections();
    // A confirmation writes one entry per invoice, so a partial one would leave a count that is
    // not a multiple of 12.
    EXPECT_EQ(h.size() % kManyDocs, 0u) << when << ": " << h.size() << " collection entries";
    for (auto& e : h) {
        auto rows = entryRows(e.PNTDEL, e.PNTNUM);
        // With no discount each entry has exactly two rows of equal amount.
        ASSERT_EQ(rows.size(), 2u) << when << ": entry " << e.PNTNUM;
        EXPECT_EQ(rows[0].IMPORTO, rows[1].IMPORTO) << when;
    }
}

// Each write of one confirmation is failed in turn on the same starting data; after recovery the
// journal holds all twelve collections or none.
TEST(Collections, AFailedWritePostsEveryDocumentOrNone) {
    LedgerCompany co;
    const std::vector<OpenDocument> docs = manyInvoices();
    const CollectionForm f = collectionDefaults(here(), 1, kCollected);
    // The company folder is copied aside once, with all areas closed, so each faulted run starts
    // from the same files.
    dbf::closeAll();
    const fs::path saved = co.root() / "saved";
    fs::create_directories(saved);
    for (auto& e : fs::directory_iterator(co.company())) fs::copy_file(e.path(), saved / e.path().filename());
    // Closes the areas, leaves the company, empties its folder and copies the saved files back.
    auto restore = [&] {
        dbf::closeAll();
        tables::leaveCompany();
        for (auto& e : fs::directory_iterator(co.company())) fs::remove(e.path());
        for (auto& e : fs::directory_iterator(saved)) fs::copy_file(e.path(), co.company() / e.path().filename());
    };
    // A run with fault 0, the value also set after each faulted run, posts in full; the change in
    // writeCalls is the number of writes to sample.
    dbf::setWriteFault(0);
    const long before = dbf::writeCalls();
    ASSERT_TRUE(postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming()).ok());
    dbf::closeAll();
    const long writes = dbf::writeCalls() - before;
    ASSERT_GT(writes, 0);
    std::map<std::string, int> outcome;
    // Samples about 30 writes: with 90 writes the step is 90 / 30 = 3 (writes 1, 4, 7 ...); with
    // fewer than 30 the step is 1 and every write is tried.
    for (long nth = 1; nth <= writes; nth += std::max(1L, writes / 30)) {
        restore();
        bool ok = false;
        dbf::setWriteFault(nth);
        try {
            // A write fault may come back as an exception or as a failed result; both count as
            // refused.
            ok = postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming()).ok();
        } catch (const std::exception&) {
        }
        dbf::setWriteFault(0);
        dbf::closeAll();
        (void)tables::recoverCompany(ctb::absolutePath("."));   // what it finished is checked below
        ++outcome[ok ? "posted" : "refused"];
        expectWholeConfirmations("write " + std::to_string(nth));
        // A confirmation reported as posted must have written all twelve entries.
        if (ok) EXPECT_EQ(collections().size(), size_t(kManyDocs)) << "write " << nth;
        // Stops at the first failure so that later runs do not repeat it from a broken state.
        if (::testing::Test::HasFailure()) return;
    }
    for (auto& [what, n] : outcome) std::printf("  %4d  %s\n", n, what.c_str());
}

// A child process posts in an endless loop and is killed after a random delay; recovery must then
// leave only whole confirmations.
TEST(Collections, AConfirmationKilledAtAnyMomentIsWholeOrAbsent) {
    LedgerCompany co;
    (void)manyInvoices();
    const CollectionForm f = collectionDefaults(here(), 1, kCollected);
    // A fixed seed, so the kill delays are the same on every run.
    std::mt19937 rng(34);
    std::map<std::string, int> outcome;
    for (int round = 0; round < 24; ++round) {
        // All areas are closed and the company left before counting, and closed again before the
        // fork.
        dbf::closeAll();
        tables::leaveCompany();
        const size_t before = collections().size();
        dbf::closeAll();
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Killed from outside.  Each confirmation collects 0.10 of every
            // invoice, read again each time: a collection already posted
            // would refuse the next one.
            for (;;) {
                // The child reads the open items again on each pass, and types 0.10 on every
                // invoice.
                std::vector<OpenDocument> docs = openDocuments(openItems(1, 7, "VERDI SNC", kSituation));
                for (size_t i = 0; i < docs.size(); ++i) (void)typeAmount(docs, i, D("0.10"));
                (void)postCollection(here(), docs, 1, 7, "VERDI SNC", f, confirming());
            }
        }
        // A delay of 0.5 to 40 ms before the kill.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(500, 40000)(rng)));
        // SIGKILL cannot be caught, so the child stops wherever it is, possibly in the middle of a
        // write.
        kill(pid, SIGKILL);
        int st = 0;
        waitpid(pid, &st, 0);
        // Recovery must succeed; pending tells whether it found an interrupted confirmation to
        // finish.
        tables::RecoveryReport rep = tables::recoverCompany(ctb::absolutePath("."));
        ASSERT_TRUE(rep.status.ok()) << rep.status.message;
        ++outcome[rep.pending ? "finished by the recovery" : "nothing pending"];
        expectWholeConfirmations("round " + std::to_string(round));
        // Recovery never removes collections posted in earlier rounds.
        EXPECT_GE(collections().size(), before);
        if (::testing::Test::HasFailure()) break;
    }
    std::printf("  %zu collection entries after the kills\n", collections().size());
    for (auto& [what, n] : outcome) std::printf("  %4d  %s\n", n, what.c_str());
}

}  // namespace
}  // namespace ctb::testing
