// The rows the posting engine writes for an entry buffer, built without any
// table.
#include <gtest/gtest.h>

#include <random>

#include "journal/records.h"
#include "journal/store.h"

using namespace ctb;
using namespace ctb::journal;

namespace {

// Parses a decimal literal and dereferences what Decimal::parse returns without a check, so every
// literal in these tests has to be a valid number.
Decimal D(const char* s) { return *Decimal::parse(s); }

// One wanted row as text: its kind letter, its account, its side ("D" debit, "A" credit, as
// rowsBalance counts them) and three amounts that are parsed with D when compared.
struct Expected {
    const char* pos;
    const char* conto;
    const char* segno;
    const char* importo;
    const char* imposta;
    const char* ivanon;
};

// Compares rows in order. On a count mismatch the ASSERT leaves this helper at once, so no row is
// indexed past the end. The trace is set after the increment, so a failure reports the row's
// 1-based place.
void expectRows(const std::vector<RowRecord>& rows, std::initializer_list<Expected> want) {
    ASSERT_EQ(rows.size(), want.size());
    size_t i = 0;
    for (auto& w : want) {
        const RowRecord& r = rows[i++];
        SCOPED_TRACE(i);
        EXPECT_EQ(r.POS, w.pos);
        EXPECT_EQ(r.CONTO, w.conto);
        EXPECT_EQ(r.SEGNO, w.segno);
        EXPECT_EQ(r.IMPORTO, D(w.importo));
        EXPECT_EQ(r.IMPOSTA, D(w.imposta));
        EXPECT_EQ(r.IVANON, D(w.ivanon));
    }
}

// A one-line purchase invoice: 100.00 taxable at 22% gives 22.00 VAT, and half of that, 11.00, is
// non-deductible. The document total is 122.00 = 100.00 + 22.00. The supplier account is ACFAV and
// the VAT account is AIVADA.
EntryBuffer purchase() {
    EntryBuffer e;
    e.ACODCAU = 5;
    e.ADESCAU = "FATTURA ACQUISTO";
    e.AREGNUM = 1;
    e.AREGTIP = "A";
    e.AIVADA = "104001";
    e.ACFAV = "201001";
    e.APNTDEL = Date::fromYmd(2026, 3, 10);
    e.APNTNUM = 41;
    e.APROTNUM = 7;
    e.ADOCTOT = D("122.00");
    e.ACLIFOR = 3;
    e.ATOTIVA = D("22.00");
    VatLine l;
    l.costAccount = "301001";
    l.vatCode = 22;
    l.vatRate = 22;
    l.taxable = D("100.00");
    l.vat = D("22.00");
    l.nonDeductPct = 50;
    l.nonDeductVat = D("11.00");
    e.CR_X = {l};
    return e;
}

}  // namespace

TEST(PostingRows, PurchaseWithNonDeductibleVat) {
    EntryBuffer e = purchase();
    BuildContext ctx;
    auto rows = buildRows(e, ctx);
    expectRows(rows, {{"F", "201001", "A", "122", "0", "0"},
                      {"C", "301001", "D", "100", "22", "11"},
                      {"Z", "301001", "D", "11", "-11", "0"},
                      {"I", "104001", "D", "22", "0", "0"},
                      {"Z", "104001", "A", "11", "0", "0"}});
    // Every row carries the entry's register, protocol, number, date and causal, whatever its
    // kind.
    for (auto& r : rows) {
        EXPECT_EQ(r.PROTNUM, 7);
        EXPECT_EQ(r.REGNUM, 1);
        EXPECT_EQ(r.REGTIP, "A");
        EXPECT_EQ(r.PNTNUM, 41);
        EXPECT_EQ(r.PNTDEL, e.APNTDEL);
        EXPECT_EQ(r.CODCAU, 5);
    }
    EXPECT_EQ(rows[0].CLIFOR, 3);
    EXPECT_EQ(rows[1].CODIVA, 22);
    EXPECT_EQ(rows[1].INDEDU, 50);
    EXPECT_EQ(rows[2].DESCR.substr(0, 16), "IVA Indetraibile");
    EXPECT_EQ(rows[2].CODIVA, 22);
    EXPECT_EQ(rows[3].DESCR.substr(0, 16), "FATTURA ACQUISTO");
    // The line's VAT rows add up to its deductible VAT.
    EXPECT_EQ(rows[1].IMPOSTA + rows[2].IMPOSTA, D("11"));

    // With a document total, the header amount is that total, 122 here.
    HeaderRecord h = buildHeader(e, ctx);
    EXPECT_EQ(h.IMPORTO, D("122"));
    EXPECT_EQ(h.DOCTOT, D("122"));
    EXPECT_EQ(h.CLIFOR, 3);
    EXPECT_EQ(h.REGTIP, "A");
    EXPECT_EQ(h.PROTNUM, 7);
}

// Naming accounts on both sides doubles each block. There are F rows for each party account, then
// C/Z for the cost and the revenue account, then I/Z for each VAT account. The sales side mirrors
// the purchase side with the opposite sign.
TEST(PostingRows, SalesBothSidesAndCreditNonDeductible) {
    EntryBuffer e = purchase();
    e.ACFDA = "101001";     // both sides named: two F rows
    e.AIVAAV = "204001";
    e.CR_X[0].revenueAccount = "401001";   // the line posts on both sides
    auto rows = buildRows(e, {});
    expectRows(rows, {{"F", "101001", "D", "122", "0", "0"},
                      {"F", "201001", "A", "122", "0", "0"},
                      {"C", "301001", "D", "100", "22", "11"},
                      {"Z", "301001", "D", "11", "-11", "0"},
                      {"C", "401001", "A", "100", "22", "11"},
                      {"Z", "401001", "A", "11", "-11", "0"},
                      {"I", "104001", "D", "22", "0", "0"},
                      {"Z", "104001", "A", "11", "0", "0"},
                      {"I", "204001", "A", "22", "0", "0"},
                      {"Z", "204001", "D", "11", "0", "0"}});
}

// With the only line's VAT code at 0 and a zero document total, the builder returns no rows at
// all.
TEST(PostingRows, VatCodeZeroAndZeroDocumentTotal) {
    EntryBuffer e = purchase();
    e.CR_X[0].vatCode = 0;     // not posted, and without VAT lines no "I" row
    e.ADOCTOT = Decimal();     // no "F" row
    EXPECT_TRUE(buildRows(e, {}).empty());
}

// A free row with an amount yields a debit row and a credit row. The second free row has no amount
// and yields nothing. cliFor is written only on the row whose account equals ctx.customersAccount.
// With no register, the protocol and register fields stay 0 and the note goes into DESCR.
TEST(PostingRows, FreeRowsWithoutVatRegister) {
    EntryBuffer e;
    e.ACODCAU = 9;
    e.APNTDEL = Date::fromYmd(2026, 1, 2);
    FreeRow f;
    f.debitAccount = "AAAAAA";
    f.creditAccount = "BBBBBB";
    f.amount = D("100.00");
    f.cliFor = 12;
    f.note = "nota";
    FreeRow zero;
    zero.debitAccount = "CCCCCC";
    e.DA_X = {f, zero};
    e.ATOTDA = D("100.00");
    BuildContext ctx;
    ctx.customersAccount = records::AccountCode("BBBBBB");
    auto rows = buildRows(e, ctx);
    expectRows(rows, {{"D", "AAAAAA", "D", "100", "0", "0"}, {"D", "BBBBBB", "A", "100", "0", "0"}});
    EXPECT_EQ(rows[0].CLIFOR, 0);     // not a control account
    EXPECT_EQ(rows[1].CLIFOR, 12);    // the customers' control account
    EXPECT_EQ(rows[0].PROTNUM, 0);
    EXPECT_EQ(rows[0].REGNUM, 0);
    EXPECT_EQ(rows[0].DESCR.substr(0, 4), "nota");
    HeaderRecord h = buildHeader(e, ctx);
    EXPECT_EQ(h.IMPORTO, D("100"));
    EXPECT_EQ(h.PROTNUM, 0);
    EXPECT_EQ(h.REGNUM, 0);
    EXPECT_EQ(h.DOCTOT, Decimal());
    EXPECT_EQ(h.CLIFOR, 0);
}

// Under ventilation, free rows take the register number and type but never the protocol. With
// ventilation off, the same entry's rows have REGNUM 0.
TEST(PostingRows, ReceiptsUnderVentilationCarryTheRegisterOnFreeRows) {
    EntryBuffer e;
    e.AREGNUM = 3;
    e.AREGTIP = "C";
    e.APROTNUM = 8;
    FreeRow f;
    f.debitAccount = "100001";
    f.creditAccount = "400001";
    f.amount = D("50");
    e.DA_X = {f};
    BuildContext ctx;
    ctx.ventilation = true;
    auto rows = buildRows(e, ctx);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].REGNUM, 3);
    EXPECT_EQ(rows[0].REGTIP, "C");
    EXPECT_EQ(rows[0].PROTNUM, 0);
    ctx.ventilation = false;
    EXPECT_EQ(buildRows(e, ctx)[0].REGNUM, 0);
}

// With no document total, the header amount falls back to ATOTDA. The context's idReg lands in
// IDREG.
TEST(PostingRows, HeaderAmountFallsBackToDebitTotal) {
    EntryBuffer e;
    e.AREGNUM = 1;
    e.AREGTIP = "C";
    e.ATOTDA = D("55.10");
    EXPECT_EQ(buildHeader(e, {}).IMPORTO, D("55.10"));
    BuildContext ctx;
    ctx.idReg = 13;
    EXPECT_EQ(buildHeader(e, ctx).IDREG, 13);
}

// The callback gets the party code and the two party accounts and returns a name. The expected
// texts run from the document number and date, to " - " plus the name, to the first free row's
// party when the header has none. A set note, trimmed, replaces all of them.
TEST(EntryTexts, NoteAndListText) {
    EntryBuffer e;
    auto none = [](int, const std::string&, const std::string&) { return std::string(); };
    EXPECT_EQ(buildNote(e, none), "");
    e.ADOCNUM = "15";
    e.ADOCDEL = Date::fromYmd(2026, 2, 3);
    EXPECT_EQ(buildNote(e, none), "Doc. 15 del 03-02-2026");
    e.ACLIFOR = 4;
    auto name = [](int code, const std::string& d, const std::string& c) {
        return "ROSSI " + std::to_string(code) + d + c;
    };
    e.ACFDA = "D";
    e.ACFAV = "C";
    EXPECT_EQ(buildNote(e, name), "Doc. 15 del 03-02-2026 - ROSSI 4DC");
    // Without a header party, the first free row with one names it.
    e.ACLIFOR = 0;
    e.ADOCNUM = "";
    e.ADOCDEL = Date();
    FreeRow a, b;
    b.cliFor = 9;
    b.debitAccount = "X";
    b.creditAccount = "Y";
    e.DA_X = {a, b};
    EXPECT_EQ(buildNote(e, name).substr(0, 7), "ROSSI 9");
    e.ANOTE = "  scritta  ";
    EXPECT_EQ(buildNote(e, name), "scritta");

    // headerInfo(note, number, date): a non-blank note wins trimmed. Otherwise a blank number or
    // an empty date is left out of "Doc. <n> del <dd-mm-yyyy>", and both empty give "".
    EXPECT_EQ(headerInfo("   ", "", Date::fromYmd(2026, 1, 5)), "Doc. del 05-01-2026");
    EXPECT_EQ(headerInfo("", " 7 ", Date()), "Doc. 7");
    EXPECT_EQ(headerInfo(" Nota ", "7", Date()), "Nota");
    EXPECT_EQ(headerInfo("", "", Date()), "");
}

// Either account matching the customers' control account gives CLI, even when the other is the
// suppliers' account. Only a suppliers' match gives FOR, and neither gives NOP.
TEST(EntryTexts, ControlAccounts) {
    const records::AccountCode kCustomers("110001"), kSuppliers("220001");
    EXPECT_EQ(partyKind("110001", "220001", kCustomers, kSuppliers), "CLI");
    EXPECT_EQ(partyKind("220001", "110001", kCustomers, kSuppliers), "CLI");
    EXPECT_EQ(partyKind("220001", "999999", kCustomers, kSuppliers), "FOR");
    EXPECT_EQ(partyKind("999999", "999998", kCustomers, kSuppliers), "NOP");
}

// Each case needs taxable plus VAT to equal the gross to the cent. For example, 100.00 at 22%
// gives 100 / 1.22 = 81.967, so 81.97 with VAT 18.03. 10.05 at 10% gives 9.136, so 9.14 with 0.91.
// Negative gross mirrors positive, and a 100% share makes all VAT non-deductible.
TEST(VatExtraction, RoundsHalfAwayAndAddsUp) {
    struct Case {
        const char* gross;
        int rate;
        int indedu;
        const char* taxable;
        const char* vat;
        const char* nonded;
    };
    const Case cases[] = {
        {"122.00", 22, 0, "100.00", "22.00", "0"},
        {"100.00", 22, 0, "81.97", "18.03", "0"},
        {"55.00", 10, 0, "50.00", "5.00", "0"},
        {"0.01", 22, 0, "0.01", "0.00", "0"},
        {"10.05", 10, 0, "9.14", "0.91", "0"},
        {"122.00", 22, 50, "100.00", "22.00", "11.00"},
        {"100.00", 0, 0, "100.00", "0", "0"},
        {"-122.00", 22, 0, "-100.00", "-22.00", "0"},
        {"1.00", 4, 100, "0.96", "0.04", "0.04"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.gross);
        VatSplit s = extractVat(D(c.gross), c.rate, c.indedu);
        EXPECT_EQ(s.taxable, D(c.taxable));
        EXPECT_EQ(s.vat, D(c.vat));
        EXPECT_EQ(s.nonDeductVat, D(c.nonded));
        EXPECT_EQ(s.taxable + s.vat, D(c.gross));
    }
}

// Every entry whose totals agree with its lines builds balanced rows:
// purchases and sales with any mix of rates and non-deductible shares,
// with and without free rows, drawn from a fixed seed.
TEST(RowsBalance, EveryValidEntryBalances) {
    // The fixed seed makes the 300 drawn entries the same on every run, so a failure can be
    // reproduced by its trace number.
    std::mt19937 rng(20260314);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int rates[] = {4, 5, 10, 22};
    const int shares[] = {0, 40, 50, 100};
    for (int n = 0; n < 300; ++n) {
        SCOPED_TRACE(n);
        const bool sale = pick(0, 1) == 1;
        EntryBuffer e;
        e.ACODCAU = 5;
        e.AREGNUM = 1;
        e.AREGTIP = sale ? "V" : "A";
        (sale ? e.ACFDA : e.ACFAV) = sale ? "101001" : "201001";
        (sale ? e.AIVAAV : e.AIVADA) = sale ? "204001" : "104001";
        Decimal taxable, vat;
        // Each entry has one to five lines with taxable 0.01 to 99,999.99 and VAT rounded to
        // cents. Non-deductible shares apply only to purchases.
        for (int i = pick(1, 5); i > 0; --i) {
            VatLine l;
            (sale ? l.revenueAccount : l.costAccount) = sale ? "401001" : "301001";
            l.vatRate = rates[pick(0, 3)];
            l.vatCode = l.vatRate;
            l.taxable = Decimal(pick(1, 9'999'999)) / Decimal(100);
            l.vat = (l.taxable * Decimal(l.vatRate) / Decimal(100)).round(2);
            l.nonDeductPct = sale ? 0 : shares[pick(0, 3)];
            l.nonDeductVat = (l.vat * Decimal(l.nonDeductPct) / Decimal(100)).round(2);
            taxable = taxable + l.taxable;
            vat = vat + l.vat;
            e.CR_X.push_back(l);
        }
        // The totals are summed from the lines, so the entry agrees with itself, as the test's
        // claim requires.
        e.ADOCTOT = taxable + vat;
        e.ATOTIVA = vat;
        // Zero to two free rows, each between 0.01 and 5,000.00, added on top of the VAT lines.
        for (int i = pick(0, 2); i > 0; --i) {
            FreeRow f;
            f.debitAccount = "501001";
            f.creditAccount = "502001";
            f.amount = Decimal(pick(1, 500'000)) / Decimal(100);
            e.DA_X.push_back(f);
        }
        const auto rows = buildRows(e, BuildContext{});
        EXPECT_EQ(rowsBalance(rows), Decimal()) << (sale ? "sale" : "purchase");

        // Numbers drawn after the build land where the build puts them.
        EntryBuffer numbered = e;
        // Entry and protocol numbers are drawn after the rows were built. The test requires that
        // stamping them in later via setNumbers gives the same header and rows as building with
        // them already set.
        numbered.APNTNUM = pick(1, 999'999);
        numbered.APROTNUM = pick(1, 999'999);
        HeaderRecord h = buildHeader(e, BuildContext{});
        std::vector<RowRecord> later = rows;
        setNumbers(h, later, numbered.APNTNUM, numbered.APROTNUM);
        // Compares field lists by position and canonical value only; field names are not looked
        // at.
        auto same = [](const tables::FieldValues& a, const tables::FieldValues& b) {
            if (a.size() != b.size()) return false;
            for (size_t i = 0; i < a.size(); ++i)
                if (tables::canonical(a[i].second) != tables::canonical(b[i].second)) return false;
            return true;
        };
        EXPECT_TRUE(same(headerValues(h), headerValues(buildHeader(numbered, BuildContext{}))));
        const auto direct = buildRows(numbered, BuildContext{});
        ASSERT_EQ(later.size(), direct.size());
        for (size_t i = 0; i < later.size(); ++i)
            EXPECT_TRUE(same(rowValues(later[i]), rowValues(direct[i]))) << "row " << i << " " << later[i].POS;
    }
}

// The balance is the sum of "D" amounts less the sum of "A" amounts: 10.50 - 4.25 = 6.25. A row
// with no side is skipped, and no rows give zero.
TEST(RowsBalance, IsDebitMinusCredit) {
    RowRecord d, a, other;
    d.SEGNO = "D";
    d.IMPORTO = D("10.50");
    a.SEGNO = "A";
    a.IMPORTO = D("4.25");
    other.IMPORTO = D("99");   // no side: not counted
    EXPECT_EQ(rowsBalance({d, a, other}), D("6.25"));
    EXPECT_EQ(rowsBalance({}), Decimal());
}
