// What the entry dialog computes: the VAT arithmetic of a line, the totals
// and the difference (the rows the engine writes), the balance label, the
// duplicate-document question and the refusal of a new entry without a
// posting reason.
#include <gtest/gtest.h>

#include "journal/entrycalc.h"
#include "entry_builders.h"
#include "support/answers.h"

namespace ctb::testing {
namespace {

using namespace ctb::journal;

const Date kDay = Date::fromYmd(2026, 5, 4);

VatLine lineWith(int rate, int pct) {
    VatLine l;
    l.vatCode = rate;
    l.vatRate = rate;
    l.nonDeductPct = pct;
    return l;
}

TEST(VatArithmetic, TheTypedAmountGivesTaxableVatAndNonDeductibleVat) {
    struct Case {
        bool retail;
        int rate, pct;
        const char *typed, *taxable, *vat, *nonDeduct;
    } cases[] = {
        {true, 22, 0, "100.00", "81.97", "18.03", "0.00"},     // gross: VAT extracted
        {true, 10, 0, "55.00", "50.00", "5.00", "0.00"},
        {false, 10, 0, "99.99", "99.99", "10.00", "0.00"},     // 9.999 rounds up
        {false, 10, 40, "500.00", "500.00", "50.00", "20.00"}, // 40 % of 50.00
        {false, 22, 50, "100.00", "100.00", "22.00", "11.00"},
        {false, 22, 0, "-100.00", "-100.00", "-22.00", "0.00"},  // a credit note
    };
    for (const Case& c : cases) {
        VatLine l = lineWith(c.rate, c.pct);
        vatLineAmount(l, D(c.typed), c.retail);
        EXPECT_EQ(l.taxable, D(c.taxable)) << c.typed;
        EXPECT_EQ(l.vat, D(c.vat)) << c.typed;
        EXPECT_EQ(l.nonDeductVat, D(c.nonDeduct)) << c.typed;
        if (c.retail) {
            EXPECT_EQ(l.taxable + l.vat, D(c.typed));
        }
    }
    EXPECT_TRUE(isRetailRegister("C"));
    EXPECT_FALSE(isRetailRegister("V"));
}

TEST(VatArithmetic, TypingOverTheVatRecomputesTheNonDeductibleVat) {
    VatLine l = lineWith(22, 50);
    vatLineAmount(l, D("100.00"), false);
    ASSERT_EQ(l.nonDeductVat, D("11.00"));
    vatLineVat(l, D("20.00"));
    EXPECT_EQ(l.vat, D("20.00"));
    EXPECT_EQ(l.nonDeductVat, D("10.00"));
    EXPECT_EQ(l.taxable, D("100.00"));   // the taxable stays as typed

    VatLine noShare = lineWith(10, 0);
    vatLineVat(noShare, D("50.00"));
    EXPECT_EQ(noShare.nonDeductVat, D("0.00"));
}

// A sale through the posting reason's layout.
EntryBuffer sale(const company::Company& co) {
    EntryBuffer e;
    EXPECT_TRUE(loadPostingReason(co, e, kCauVendita));
    accounts::Chart chart;
    e.CR_X = reasonVatLines(e, chart);
    e.DA_X = reasonFreeRows(e, chart);
    e.APNTDEL = kDay;
    e.ADOCDEL = kDay;
    e.ADOCNUM = "V/7";
    e.ACLIFOR = 5;
    VatLine& l = e.CR_X.at(0);
    l.vatCode = 22;
    l.vatRate = 22;
    vatLineAmount(l, D("100.00"), false);
    return e;
}

// What the dialog refuses or turns in a typed amount: a VAT line takes no
// negative amount and no VAT on a code with rate 0; a free row typed
// negative is the same movement on the other side.
TEST(TypedAmounts, NegativeAmountsAndVatOnExemptLines) {
    EXPECT_EQ(vatAmountRefusal(D("100.00")), "");
    EXPECT_EQ(vatAmountRefusal(D("0")), "");
    EXPECT_EQ(vatAmountRefusal(D("-100.00")),
              "IMPORTO NEGATIVO NON AMMESSO !\r"
              "L'importo di una riga IVA si scrive positivo: per una nota di credito usare la sua causale.");
    VatLine exempt = lineWith(0, 0);
    exempt.vatCode = 8;
    EXPECT_EQ(vatTypedRefusal(exempt, D("0")), "");
    EXPECT_EQ(vatTypedRefusal(exempt, D("22.00")),
              "CODICE IVA 8 CON ALIQUOTA 0 !\rLa riga non ha imposta: l'imposta resta 0,00.");
    VatLine taxed = lineWith(22, 0);
    EXPECT_EQ(vatTypedRefusal(taxed, D("21.99")), "");
    EXPECT_EQ(vatTypedRefusal(taxed, D("-22.00")),
              "IMPOSTA NEGATIVA NON AMMESSA !\rL'imposta di una riga IVA si scrive positiva.");

    FreeRow r = freeRow(kCassa, "", 0, D("-100.00"), "");
    r.debitDescr = padTo("CASSA", 40);
    freeRowTakeSign(r);
    EXPECT_EQ(r.amount, D("100.00"));
    EXPECT_EQ(r.debitAccount, std::string(6, ' '));
    EXPECT_EQ(r.creditAccount, kCassa);
    EXPECT_EQ(rtrim(r.creditDescr), "CASSA");
    FreeRow both = freeRow(kCassa, kRicavi, 0, D("-5.00"), "");
    freeRowTakeSign(both);
    EXPECT_EQ(both.debitAccount, kRicavi);
    EXPECT_EQ(both.creditAccount, kCassa);
    EXPECT_EQ(both.amount, D("5.00"));
    freeRowTakeSign(both);   // positive: unchanged
    EXPECT_EQ(both.debitAccount, kRicavi);
}

TEST(Totals, TheTotalsAreThoseOfTheRowsTheEngineWrites) {
    JournalCompany co;
    // A purchase with 50 % non-deductible VAT: the rows carry the moved VAT
    // on both sides, and the difference is nil.
    EntryBuffer p = purchaseInvoice(co.context(), kDay);
    p.ADOCTOT = Decimal();
    p.ATOTIVA = Decimal();
    entryTotals(p, buildContext(co.context().settings()));
    EXPECT_EQ(p.ATOTIMP, D("100.00"));
    EXPECT_EQ(p.ATOTIVA, D("22.00"));
    EXPECT_EQ(p.ADOCTOT, D("122.00"));
    EXPECT_EQ(p.ATOTDA, D("133.00"));   // 100 cost + 11 moved + 22 VAT
    EXPECT_EQ(p.ATOTAV, D("133.00"));   // 122 supplier + 11 taken off the VAT account
    EXPECT_TRUE(p.ADIFDA.isZero());

    // A line without VAT code is not posted, so it is not counted (it would
    // otherwise swell the document total and unbalance the posted rows).
    EntryBuffer s = sale(co.context());
    VatLine extra;
    extra.revenueAccount = kRicavi;
    extra.taxable = D("50.00");
    extra.vat = D("11.00");
    s.CR_X.insert(s.CR_X.begin() + 1, extra);
    // A free row with an amount and no account is not posted either.
    s.DA_X.at(0).amount = D("30.00");
    entryTotals(s, buildContext(co.context().settings()));
    EXPECT_EQ(s.ATOTIMP, D("100.00"));
    EXPECT_EQ(s.ADOCTOT, D("122.00"));
    EXPECT_EQ(s.ATOTDA, D("122.00"));
    EXPECT_EQ(s.ATOTAV, D("122.00"));
    EXPECT_TRUE(s.ADIFDA.isZero());

    // A posting reason naming both document-total accounts: both rows are
    // written, and both are counted.
    EntryBuffer both = sale(co.context());
    both.ACFAV = kFornitori;
    entryTotals(both, buildContext(co.context().settings()));
    EXPECT_EQ(both.ATOTDA, D("122.00"));
    EXPECT_EQ(both.ATOTAV, D("244.00"));
    EXPECT_EQ(both.ADIFDA, D("-122.00"));

    // Free rows: what is shown is what the engine would write.
    EntryBuffer g;
    ASSERT_TRUE(loadPostingReason(co.context(), g, kCauGiroconto));
    g.APNTDEL = kDay;
    FreeRow a, b;
    a.debitAccount = kCassa;
    a.amount = D("100.00");
    b.creditAccount = kRicavi;
    b.amount = D("90.00");
    g.DA_X = {a, b};
    entryTotals(g, buildContext(co.context().settings()));
    EXPECT_EQ(g.ATOTDA, D("100.00"));
    EXPECT_EQ(g.ATOTAV, D("90.00"));
    EXPECT_EQ(g.ADIFDA, D("10.00"));

    for (EntryBuffer* e : {&p, &s, &both, &g})
        EXPECT_EQ(e->ADIFDA, entryImbalance(*e, buildContext(co.context().settings())));
}

TEST(Totals, AnEntryShownBalancedIsPostedBalanced) {
    JournalCompany co;
    ProgressBoxes sp;
    EntryBuffer s = sale(co.context());
    VatLine second;
    second.revenueAccount = kRicavi;
    second.vatCode = 10;
    second.vatRate = 10;
    vatLineAmount(second, D("99.99"), false);
    s.CR_X.insert(s.CR_X.begin() + 1, second);
    entryTotals(s, buildContext(co.context().settings()));
    ASSERT_TRUE(s.ADIFDA.isZero());
    EXPECT_EQ(s.ADOCTOT, D("231.99"));   // 100.00 + 22.00, and 99.99 + 10.00 at 10 %

    PostOptions opt;
    opt.silent = true;
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, s, opt)) << "";
    auto hs = headers();
    ASSERT_EQ(hs.size(), 1u);
    EXPECT_EQ(hs[0].DOCTOT, D("231.99"));
    auto rows = rowsOf(kDay, hs[0].PNTNUM);
    EXPECT_TRUE(rowsBalance(rows).isZero());
    Decimal debit;
    for (auto& r : rows)
        if (r.SEGNO == "D") debit += r.IMPORTO;
    EXPECT_EQ(debit, s.ATOTDA);
}

TEST(Saving, ANewEntryWithoutPostingReasonIsRefusedAndNothingIsWritten) {
    JournalCompany co;
    ProgressBoxes sp;
    const int next = nextEntryNumber(co.context());
    EntryBuffer e = transfer(co.context(), kDay, "10.00", false);
    PostOptions opt;
    opt.silent = false;
    Status res = saveEntry(co.context(), PostMode::New, e, opt);
    EXPECT_FALSE(res.ok());
    EXPECT_EQ(res.fail, Fail::Invalid);
    EXPECT_EQ(e.NOK, 0);
    EXPECT_NE(res.message.find("CAUSALE CONTABILE NON SPECIFICATA !"), std::string::npos);
    EXPECT_TRUE(sp.shown.empty());   // the entry dialog shows it
    EXPECT_EQ(liveCount("PRINOTA"), 0u);
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
    EXPECT_EQ(nextEntryNumber(co.context()), next);

    // With the reason chosen the same entry is saved.
    ASSERT_TRUE(loadPostingReason(co.context(), e, kCauGiroconto));
    EXPECT_TRUE(saveEntry(co.context(), PostMode::New, e, opt));
    EXPECT_EQ(liveCount("PRINOTA"), 1u);
}

// "&CANCELLA" on an entry whose dialog shows a difference asks the delete
// question, and only it: No deletes nothing, Yes deletes.
TEST(Saving, ADeleteAsksTheDeleteQuestionOnly) {
    JournalCompany co;
    ProgressBoxes sp;
    PostOptions opt;
    EntryBuffer e = transfer(co.context(), kDay, "100.00");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, e, opt));
    EntryBuffer del = e;
    del.OPNTDEL = e.APNTDEL;
    del.OPNTNUM = e.APNTNUM;
    del.DA_X.at(0).creditAccount = std::string(6, ' ');   // shown unbalanced
    entryTotals(del, buildContext(co.context().settings()));
    ASSERT_FALSE(del.ADIFDA.isZero());

    Answers no(false), yes(true);
    opt.silent = false;
    opt.confirm = no.ask();
    EXPECT_EQ(saveEntry(co.context(), PostMode::Delete, del, opt).fail, Fail::Refused);
    const std::string question = "CANCELLARE LA REGISTRAZIONE Nr. " + std::to_string(e.APNTNUM) + " del 04-05-2026 ?";
    EXPECT_EQ(no.asked, std::vector<std::string>{question});
    EXPECT_EQ(liveCount("PRINOTA"), 1u);
    opt.confirm = yes.ask();
    EXPECT_TRUE(saveEntry(co.context(), PostMode::Delete, del, opt));
    EXPECT_EQ(yes.asked, std::vector<std::string>{question});
    EXPECT_EQ(liveCount("PRINOTA"), 0u);
    EXPECT_EQ(liveCount("PRINOTA2"), 0u);
}

// After the closing, a sales invoice dated in the new year before its VAT
// registers exist is refused (no protocol 0 stored), and saved once the
// year's register is there.
TEST(Saving, AVatDocumentWithoutItsYearsRegisterIsRefused) {
    JournalCompany co;
    ProgressBoxes sp;
    EntryBuffer e = sale(co.context());
    e.APNTDEL = e.ADOCDEL = Date::fromYmd(2027, 1, 10);
    const int next = nextEntryNumber(co.context());
    PostOptions opt;
    opt.silent = false;
    Status r = saveEntry(co.context(), PostMode::New, e, opt);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.fail, Fail::Invalid);
    EXPECT_EQ(r.message, "REGISTRO IVA DELL'ANNO 2027 NON TROVATO !\r"
                         "Registro  1  -  VENDITE dell'anno 2027 non esiste: il documento non avrebbe il protocollo.\r\r"
                         "Creare i registri IVA dell'anno 2027 (Archivio - Registri IVA), poi salvare la registrazione.");
    EXPECT_EQ(liveCount("PRINOTA"), 0u);
    EXPECT_EQ(nextEntryNumber(co.context()), next);
    // An entry without VAT register is not concerned.
    EntryBuffer t = transfer(co.context(), Date::fromYmd(2027, 1, 10), "10.00");
    EXPECT_TRUE(saveEntry(co.context(), PostMode::New, t, opt));

    addRecord("REGIVA", {{"REGANNO", Value(2027)}, {"REGNUM", Value(1)}, {"REGTIP", Value("V")}, {"REGPROT", Value(1)}});
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, e, opt));
    EXPECT_EQ(e.APROTNUM, 1);
}

TEST(Balance, TheLabelShowsTheAccountsBalanceWithItsSign) {
    EXPECT_EQ(balanceLabel("CASSA   ", "A", D("1234.50")), "CASSA  -  \x80        1.234,50");
    // Liabilities and revenues are shown with the sign reversed.
    EXPECT_EQ(balanceLabel("RICAVI", "R", D("-1234.50")), "RICAVI  -  \x80        1.234,50");
    EXPECT_EQ(balanceLabel("FORNITORI", "P", D("20.00")), "FORNITORI  -  \x80          -20,00");

    JournalCompany co;
    ProgressBoxes sp;
    PostOptions opt;
    EntryBuffer s = sale(co.context());
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, s, opt));
    EntryBuffer p = purchaseInvoice(co.context(), kDay, "A/9");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, p, opt));
    EXPECT_EQ(*accountBalance(co.context(), kClienti), D("122.00"));
    EXPECT_EQ(*accountBalance(co.context(), kAcquisti), D("111.00"));   // cost + non-deductible VAT
    EXPECT_EQ(*accountBalance(co.context(), kIvaAcquisti), D("11.00"));
    EXPECT_EQ(*accountBalance(co.context(), "999999"), D("0"));
    EXPECT_EQ(accountBalanceLabel(co.context(), kClienti), "CLIENTI  -  \x80          122,00");
    EXPECT_EQ(accountBalanceLabel(co.context(), "999999"), "");
}

TEST(DuplicateDocument, ANewEntryOfADocumentAlreadyRegisteredIsAskedAbout) {
    JournalCompany co;
    PostOptions opt;
    EntryBuffer stored = purchaseInvoice(co.context(), kDay, "A/1");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, stored, opt));
    EntryBuffer other = purchaseInvoice(co.context(), kDay, "A/10");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, other, opt));
    const int entry = headers().at(0).PNTNUM;

    Answers no(false), yes(true);
    EntryBuffer e = purchaseInvoice(co.context(), kDay, "A/1  ");
    EXPECT_FALSE(checkDuplicateDocument(co.context(), 1, e, no.ask()));
    EXPECT_EQ(no.asked, std::vector<std::string>{"ATTENZIONE: Doc. A/1 del 04-05-2026 gi\xE0 registrato\r"
                                                 "il 04-05-2026 - Reg. Nr. " + std::to_string(entry) +
                                                 "\r\rContinuare ugualmente l'inserimento ?"});
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, e, yes.ask()));
    EXPECT_FALSE(checkDuplicateDocument(co.context(), 1, e));   // nobody to ask: No
    EXPECT_EQ(yes.asked.size(), 1u);

    // Not asked: editing, another number, no number; on the purchases
    // register another supplier's document, or the supplier not yet known.
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 2, e, no.ask()));
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, purchaseInvoice(co.context(), kDay, "A/2"), no.ask()));
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, purchaseInvoice(co.context(), kDay, ""), no.ask()));
    EntryBuffer otherSupplier = purchaseInvoice(co.context(), Date::fromYmd(2026, 5, 5), "A/1");
    otherSupplier.ACLIFOR = 4;
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, otherSupplier, no.ask()));
    otherSupplier.ACLIFOR = 0;
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, otherSupplier, no.ask()));
    EXPECT_EQ(no.asked.size(), 1u);

    // A document without date is found among the reason's entries too.
    EntryBuffer undated = purchaseInvoice(co.context(), kDay, "B/1");
    undated.ADOCDEL = Date();
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, undated, opt));
    EXPECT_FALSE(checkDuplicateDocument(co.context(), 1, undated, no.ask()));
    EXPECT_EQ(no.asked.size(), 2u);
}

// A VAT document is one number within its register's year: the same number
// on another date (or under another reason of the register) is asked about,
// the same number in the next year is not.
TEST(DuplicateDocument, TheNumberIsLookedForInTheRegistersYear) {
    JournalCompany co;
    PostOptions opt;
    EntryBuffer first = sale(co.context());   // V/7 of 04-05-2026 to customer 5
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, first, opt));
    EntryBuffer bought = purchaseInvoice(co.context(), kDay, "A/1");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, bought, opt));
    const int entry = headers().at(0).PNTNUM;

    Answers no(false);
    EntryBuffer again = sale(co.context());
    again.APNTDEL = again.ADOCDEL = Date::fromYmd(2026, 9, 30);
    again.ACLIFOR = 6;   // another customer: a sales number is the register's
    EXPECT_FALSE(checkDuplicateDocument(co.context(), 1, again, no.ask()));
    EXPECT_EQ(no.asked, std::vector<std::string>{"ATTENZIONE: Doc. V/7 del 30-09-2026 gi\xE0 registrato\r"
                                                 "il 04-05-2026 - Reg. Nr. " + std::to_string(entry) +
                                                 "\r\rContinuare ugualmente l'inserimento ?"});
    EntryBuffer boughtAgain = purchaseInvoice(co.context(), Date::fromYmd(2026, 5, 20), "A/1");
    EXPECT_FALSE(checkDuplicateDocument(co.context(), 1, boughtAgain, no.ask()));
    EXPECT_EQ(no.asked.size(), 2u);

    EntryBuffer nextYear = sale(co.context());
    nextYear.APNTDEL = nextYear.ADOCDEL = Date::fromYmd(2027, 1, 4);
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, nextYear, no.ask()));
    EntryBuffer lastYear = sale(co.context());
    lastYear.APNTDEL = lastYear.ADOCDEL = Date::fromYmd(2025, 12, 31);
    EXPECT_TRUE(checkDuplicateDocument(co.context(), 1, lastYear, no.ask()));
    EXPECT_EQ(no.asked.size(), 2u);
}

// A note the program composed follows a change of the document it names;
// a note the user typed stays as typed.
TEST(ComposedNote, IsComposedAgainWhenTheDocumentChanges) {
    JournalCompany co;
    PostOptions opt;
    EntryBuffer composed = purchaseInvoice(co.context(), kDay, "1");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, composed, opt));
    EntryBuffer typed = purchaseInvoice(co.context(), kDay, "2");
    typed.ANOTE = padTo("FATTURA GASOLIO", 50);
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, typed, opt));
    const std::string before = rtrim(headers().at(0).NOTE);
    ASSERT_EQ(before.rfind("Doc. 1 del 04-05-2026", 0), 0u) << before;

    auto loadAndRenumber = [&](int index, const std::string& docnum) {
        EntryBuffer e;
        dbf::Area a = dbf::open("PRINOTA");
        EXPECT_TRUE(a.setOrder(2));
        a.goTop();
        if (index) a.skip(index);
        EXPECT_TRUE(loadEntry(co.context(), a, e));
        a.close();
        keepComposedNote(co.context(), e);
        e.ADOCNUM = padTo(docnum, 10);
        EXPECT_TRUE(saveEntry(co.context(), PostMode::Update, e, opt));
    };
    loadAndRenumber(0, "4");
    loadAndRenumber(1, "5");
    const std::vector<HeaderRecord> after = headers();
    EXPECT_EQ(rtrim(after.at(0).NOTE), "Doc. 4" + before.substr(std::string("Doc. 1").size()));
    EXPECT_EQ(rtrim(after.at(1).NOTE), "FATTURA GASOLIO");
}

// A stored entry given another posting reason: on the same VAT register it
// is rewritten with the new reason's accounts and keeps its number and
// protocol; a reason of another register (or of none) is refused and the
// buffer stays as it was.
TEST(ReasonChange, AStoredEntryTakesAReasonOfItsOwnRegisterOnly) {
    JournalCompany co;
    ProgressBoxes sp;
    addRecord("PIACON", {{"CODCON", Value("104002")}, {"DESCON", Value("IVA SU SERVIZI")}, {"TIPCON", Value("1")}});
    addRecord("CAUCON", {{"CODCAU", Value(5)}, {"DESCAU", Value("FATTURA SERVIZI")}, {"REGNUM", Value(1)},
                         {"REGTIP", Value("A")}, {"COS1", Value(kAcquisti)}, {"IVADA", Value("104002")},
                         {"CFAV", Value(kFornitori)}});
    addRecord("CAUCON", {{"CODCAU", Value(6)}, {"DESCAU", Value("GIROCONTO BANCA")}});
    ASSERT_TRUE(accounts::loadReasonList(co.context()));
    PostOptions opt;
    EntryBuffer stored = purchaseInvoice(co.context(), kDay, "A/1");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, stored, opt));
    const HeaderRecord before = headers().at(0);

    auto load = [&co] {
        EntryBuffer e;
        dbf::Area a = dbf::open("PRINOTA");
        EXPECT_TRUE(loadEntry(co.context(), a, e));
        a.close();
        return e;
    };
    EntryBuffer e = load();
    for (int refused : {kCauVendita, kCauCorrisp, kCauGiroconto, 99}) {
        Status s = changeStoredReason(co.context(), e, refused);
        EXPECT_FALSE(s) << refused;
        EXPECT_EQ(e.ACODCAU, kCauAcquisto);
        EXPECT_EQ(e.AIVADA, kIvaAcquisti);
        EXPECT_EQ(e.AREGTIP, "A");
    }
    EXPECT_NE(changeStoredReason(co.context(), e, kCauVendita).message.find("registro"), std::string::npos);

    ASSERT_TRUE(changeStoredReason(co.context(), e, 5));
    EXPECT_EQ(e.ACODCAU, 5);
    EXPECT_EQ(e.AIVADA, "104002");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::Update, e, opt));
    const HeaderRecord after = headers().at(0);
    EXPECT_EQ(after.CODCAU, 5);
    EXPECT_EQ(after.PNTNUM, before.PNTNUM);
    EXPECT_EQ(after.PROTNUM, before.PROTNUM);
    std::vector<std::string> accounts;
    for (const RowRecord& r : rowsOf(kDay, after.PNTNUM)) {
        EXPECT_EQ(r.CODCAU, 5);
        EXPECT_EQ(r.PROTNUM, r.POS == "D" ? 0 : before.PROTNUM);
        accounts.push_back(r.POS + r.SEGNO + r.CONTO);
    }
    // The VAT rows are on the new reason's VAT account, none on the old one.
    EXPECT_EQ(accounts, (std::vector<std::string>{"FA" + std::string(kFornitori), "CD" + std::string(kAcquisti),
                                                  "ZD" + std::string(kAcquisti), "ID104002", "ZA104002"}));

    // Between two reasons without register the rows stay as typed.
    EntryBuffer t = transfer(co.context(), kDay, "10.00");
    ASSERT_TRUE(saveEntry(co.context(), PostMode::New, t, opt));
    EntryBuffer loaded;
    {
        dbf::Area a = dbf::open("PRINOTA");
        ASSERT_TRUE(a.setOrder(2));
        a.goBottom();
        ASSERT_TRUE(loadEntry(co.context(), a, loaded));
        a.close();
    }
    EXPECT_FALSE(changeStoredReason(co.context(), loaded, kCauAcquisto));
    ASSERT_TRUE(changeStoredReason(co.context(), loaded, 6));
    ASSERT_EQ(loaded.DA_X.size(), 2u);   // loaded back one row per side
    EXPECT_EQ(loaded.DA_X.at(0).debitAccount, kCassa);
    EXPECT_EQ(loaded.DA_X.at(1).creditAccount, kRicavi);
}

}  // namespace
}  // namespace ctb::testing
