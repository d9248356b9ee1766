// The accountant's export: the field formats, the lines of a movement and
// of a customer, the stops, and a run's files (whole or the previous ones).
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>

#include "tables/fields.h"
#include "dbf/netfs.h"
#include "export/ipsoa.h"
#include "rt/text.h"
#include "journal/journal_fixture.h"
#include "support/company_context.h"
#include "support/fork.h"

namespace ctb::testing {
namespace {

using namespace ctb::ipsoa;
namespace fs = std::filesystem;

// Reads the whole file in binary mode, so the CR LF pairs reach the splitting helpers unchanged; a
// file that cannot be opened gives an empty string, which the tests compare against the text they
// expect.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields of one CR LF line (each followed by TAB).
std::vector<std::string> fieldsOf(const std::string& line) {
    // Every exported line must end with the last field's TAB and then CR LF; a line that does not
    // is reported here, and the splitting still goes on.
    EXPECT_TRUE(line.ends_with("\t\r\n")) << line;
    std::vector<std::string> f;
    std::string cur;
    // Only the CR LF is cut off, and a field is closed at each TAB. For example, "1\tA\t\t\r\n"
    // gives {"1", "A", ""}. Empty fields between two TABs are kept, so the field indexes used by
    // the tests match the layout positions.
    for (char c : line.substr(0, line.size() - 2)) {
        if (c == '\t') {
            f.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    return f;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last piece without CR LF is taken whole up to the end of the text. An empty text gives
        // no lines.
        if (end == std::string::npos) end = text.size() - 2;
        out.push_back(text.substr(at, end + 2 - at));
        at = end + 2;
    }
    return out;
}

// "122,00" -> 122.00
Decimal amountOf(std::string s) {
    // Exported amounts use a comma for the decimals, for example "-122,00", so it is swapped for a
    // dot before parsing. This lets the tests add the lines up and check that they balance.
    for (char& c : s)
        if (c == ',') c = '.';
    return *Decimal::parse(s);
}

TEST(ExportFormats, TextWholeAmountDate) {
    struct {
        std::string in;
        int n;
        std::string out;
    } texts[] = {
        {"  fattura vendita  ", 40, "FATTURA VENDITA"},
        {"abcdefgh", 4, "ABCD"},
        {"a\tb.c\rd\n\x01" "e", 20, "A B C D  E"},   // no byte can split a record
        {std::string("n\xF8 1."), 10, "N  1"},
        {"", 6, ""},
        {"ab .", 3, "AB"},                            // cut, blanked, trimmed again
        {"\x01.ab", 10, "AB"},                          // blanked at the start: trimmed there too
        {". .", 10, ""},
    };
    // Each text is cleaned, cut to n characters and trimmed again. For example, "ab ." with n 3 is
    // cut to "ab ", and the trailing blank is then trimmed to give "AB".
    for (auto& t : texts) EXPECT_EQ(ipsText(t.in, t.n), t.out) << t.in;

    EXPECT_EQ(ipsWhole(D("7"), 6), "7");
    // Halves round away from zero, so -12.5 becomes -13. The width of 6 counts the sign, so -99999
    // fits while -100000, which needs 7 characters, turns into stars.
    EXPECT_EQ(ipsWhole(D("-12.5"), 6), "-13");
    EXPECT_EQ(ipsWhole(D("999999"), 6), "999999");
    EXPECT_EQ(ipsWhole(D("1000000"), 6), "******");
    EXPECT_EQ(ipsWhole(D("-99999"), 6), "-99999");
    EXPECT_EQ(ipsWhole(D("-100000"), 6), "******");
    EXPECT_EQ(ipsWhole(D("0"), 6), "0");

    // The width counts the sign and the digits but not the comma. "9999999999,00" has 12 digits
    // and fits, while 10000000000 needs 13 and fills the field with stars. Extra decimals are
    // rounded to two places, so 1234567.891 becomes 1234567,89.
    EXPECT_EQ(ipsAmount(D("122"), 12), "122,00");
    EXPECT_EQ(ipsAmount(D("-122"), 12), "-122,00");
    EXPECT_EQ(ipsAmount(D("0"), 12), "0,00");
    EXPECT_EQ(ipsAmount(D("1234567.891"), 12), "1234567,89");
    EXPECT_EQ(ipsAmount(D("9999999999"), 12), "9999999999,00");
    EXPECT_EQ(ipsAmount(D("10000000000"), 12), "************");
    EXPECT_EQ(ipsAmount(D("-1000000000"), 12), "************");
    EXPECT_EQ(ipsAmount(D("-999999999"), 12), "-999999999,00");

    // Dates are written as yyyymmdd, and an empty Date gives an empty field.
    EXPECT_EQ(ipsDate(Date::fromYmd(2026, 1, 15)), "20260115");
    EXPECT_EQ(ipsDate(Date()), "");

    EXPECT_TRUE(wholeFits(D("11"), 6));
    // A value with cents does not fit a whole field, even when it is short.
    EXPECT_FALSE(wholeFits(D("11.50"), 6));
    EXPECT_FALSE(textFits("ABCDE", 4));
    EXPECT_TRUE(textFits(" .ABCD\t ", 4));   // measured once cleaned and trimmed
    EXPECT_TRUE(textFits(". .", 0));
}

TEST(ExportFormats, ProposedPeriodIsThePreviousMonth) {
    // January goes back to December of the year before. In 2024, February ends on the 29th.
    EXPECT_EQ(proposedPeriod(Date::fromYmd(2026, 1, 20)),
              std::make_pair(Date::fromYmd(2025, 12, 1), Date::fromYmd(2025, 12, 31)));
    EXPECT_EQ(proposedPeriod(Date::fromYmd(2024, 3, 1)),
              std::make_pair(Date::fromYmd(2024, 2, 1), Date::fromYmd(2024, 2, 29)));
}

// Export codes by hand, as a run reads them.
CodeLists handCodes() {
    CodeLists l;
    // Each entry pairs a chart account and its description with the export code a run writes in
    // the files. Tests that need a missing or overlong code spoil the first entry, the customers'
    // control account.
    l.accounts = {{kClienti, "CLIENTI", "1100"},        {kFornitori, "FORNITORI", "2100"},
                  {kIvaAcquisti, "IVA ACQ", "1400"},    {kIvaVendite, "IVA VEN", "2400"},
                  {kAcquisti, "ACQUISTI", "3100"},      {kRicavi, "RICAVI", "4100"},
                  {kCassa, "CASSA", "1010"}};
    l.vatCodes = {{"22", "IVA 22%", "22"}, {"23", "IVA 22% IND", "22I"}};
    l.reasons = {{"1", "FATTURA ACQUISTO", "A1"}, {"2", "FATTURA VENDITA", "V1"}};
    return l;
}

Movement sale() {
    // A sale of 100 plus 22 VAT, 122 in all, to customer 7, with the export reason V1. It exports
    // as three lines.
    Movement m;
    m.cauexp = "V1";
    auto& e = m.e;
    e.APNTNUM = 1;
    e.APNTDEL = Date::fromYmd(2026, 1, 15);
    e.ADOCDEL = Date::fromYmd(2026, 1, 10);
    e.ADOCNUM = "123       ";
    e.ADESCAU = "FATTURA VENDITA";
    e.AREGNUM = 1;
    e.AREGTIP = "V";
    e.ACFDA = kClienti;
    e.ADOCTOT = D("122.00");
    e.ACLIFOR = 7;
    e.AIVAAV = kIvaVendite;
    journal::VatLine v;
    v.revenueAccount = kRicavi;
    v.vatCode = 22;
    v.taxable = D("100.00");
    v.vat = D("22.00");
    e.CR_X.push_back(v);
    return m;
}

TEST(ExportMovements, TheCustomerLineByteForByte) {
    // The 1 is the progressive number written in the first field of every line. The trailing
    // blanks of the document number "123       " are trimmed away, so it is written as "123".
    auto lines = movementLines(sale(), 1, handCodes());
    ASSERT_TRUE(lines) << lines.message();
    ASSERT_EQ(lines->size(), 3u);
    const std::string expected =
        "1\t20260115\t\t\t20260110\t123\tV1\tFATTURA VENDITA\t\t01\t123\t1100\t\t7\t123\t122,00\t0,00\t\t0,00\t0\t"
        "0,00\t\t0,00\t\t0\t\t\t\tS\t\t\t\t0\t\t\r\n";
    EXPECT_EQ((*lines)[0], expected);
    EXPECT_EQ(fieldsOf((*lines)[0]).size(), 34u);
}

TEST(ExportMovements, LineOrderAndTheBalancingVatLine) {
    // A purchase of 100 + 22 VAT of which 50 % (11,00) non-deductible, with a
    // free row paying it at once: S, VAT line, I, then the D rows.
    Movement m;
    m.cauexp = "A1";
    auto& e = m.e;
    e.APNTNUM = 4;
    e.APNTDEL = Date::fromYmd(2026, 2, 3);
    e.ADOCNUM = "12.345/A";
    e.AREGNUM = 1;
    e.ACFAV = kFornitori;
    e.ACLIFOR = 3;
    e.ADOCTOT = D("122.00");
    e.AIVADA = kIvaAcquisti;
    journal::VatLine v;
    v.costAccount = kAcquisti;
    v.vatCode = 23;
    v.taxable = D("100.00");
    v.vat = D("22.00");
    v.nonDeductPct = 50;
    v.nonDeductVat = D("11.00");
    e.CR_X.push_back(v);
    journal::FreeRow r;
    r.debitAccount = kFornitori;
    r.creditAccount = kCassa;
    r.cliFor = 3;
    r.amount = D("122.00");
    e.DA_X.push_back(r);

    auto lines = movementLines(m, 2, handCodes());
    ASSERT_TRUE(lines) << lines.message();
    ASSERT_EQ(lines->size(), 5u);
    struct {
        const char* kind;
        const char* account;
        const char* amount;
        const char* cliFor;
    } want[] = {{"S", "2100", "-122,00", "3"}, {"", "3100", "100,00", ""}, {"I", "1400", "22,00", ""},
                {"", "2100", "122,00", "3"},   {"", "1010", "-122,00", "3"}};
    Decimal sum;
    for (size_t i = 0; i < 5; ++i) {
        auto f = fieldsOf((*lines)[i]);
        ASSERT_EQ(f.size(), 34u);
        EXPECT_EQ(f[28], want[i].kind) << i;
        EXPECT_EQ(f[11], want[i].account) << i;
        EXPECT_EQ(f[15], want[i].amount) << i;
        EXPECT_EQ(f[13], want[i].cliFor) << i;
        // The dot of "12.345/A" is dropped, and the same document number repeats on every line.
        EXPECT_EQ(f[5], "12345/A");
        EXPECT_EQ(f[10], "12345/A");
        EXPECT_EQ(f[14], "12345/A");
        EXPECT_EQ(f[0], "2");
        sum += amountOf(f[15]);
    }
    EXPECT_TRUE(sum.isZero()) << sum.toString();
    // the VAT line: taxable, VAT code, the whole VAT and the non-deductible
    // percentage (the field is whole: an amount with cents has no place there)
    auto f = fieldsOf((*lines)[1]);
    EXPECT_EQ(f[16], "100,00");
    EXPECT_EQ(f[17], "22I");
    EXPECT_EQ(f[18], "22,00");
    EXPECT_EQ(f[19], "50");

    // Non-deductible VAT with cents (50 % of 937,46) exports and still balances.
    e.CR_X[0].taxable = D("4261.18");
    e.CR_X[0].vat = D("937.46");
    e.CR_X[0].nonDeductVat = D("468.73");
    e.ADOCTOT = D("5198.64");
    e.DA_X.clear();
    auto cents = movementLines(m, 3, handCodes());
    ASSERT_TRUE(cents) << cents.message();
    ASSERT_EQ(cents->size(), 3u);
    EXPECT_EQ(fieldsOf((*cents)[1])[19], "50");
    EXPECT_EQ(fieldsOf((*cents)[1])[18], "937,46");
    EXPECT_EQ(fieldsOf((*cents)[2])[15], "937,46");
    Decimal total;
    for (const std::string& l : *cents) total += amountOf(fieldsOf(l)[15]);
    EXPECT_TRUE(total.isZero()) << total.toString();
}

TEST(ExportMovements, LineAmountsAreLaidOutAsTheAmountFormat) {
    // The two overflowing totals are -1000000000 and 99999999999.99, which need 13 places. For
    // those the whole movement must fail with a message naming the amount, not write a line of
    // stars. The values with half cents are compared with what ipsAmount gives for them.
    for (const char* v : {"0", "0.005", "-0.004", "-0.005", "1234.5", "-1234.567", "9999999999.99", "-999999999.99",
                          "-1000000000", "99999999999.99"}) {
        Movement m = sale();
        m.e.ADOCTOT = D(v);
        auto lines = movementLines(m, 1, handCodes());
        const std::string want = ipsAmount(D(v), 12);
        if (want.front() == '*') {
            ASSERT_FALSE(lines) << v;
            EXPECT_NE(lines.message().find("L'IMPORTO"), std::string::npos) << v << ": " << lines.message();
            continue;
        }
        ASSERT_TRUE(lines) << v << ": " << lines.message();
        EXPECT_EQ(fieldsOf((*lines)[0])[15], want) << v;
    }
}

TEST(ExportMovements, EveryStopNamesWhatIsWrong) {
    struct Case {
        const char* name;
        std::function<void(Movement&, CodeLists&)> spoil;
        std::vector<std::string> says;
    };
    const std::string stop = "PROCEDURA DI EXPORT MOVIMENTI CONTABILI INTERROTA !";
    const std::vector<Case> cases = {
        {"account code missing", [](Movement&, CodeLists& l) { l.accounts[0].exp = "  "; },
         {"ATTENZIONE: CONTO EXPORT DEL CONTO 110001 NON IMPOSTATO\rImpostare il Conto Export dal Piano dei Conti\r\r" +
          stop}},
        {"account not postable (absent)", [](Movement& m, CodeLists&) { m.e.AIVAAV = "999999"; },
         {"CONTO EXPORT DEL CONTO 999999 NON IMPOSTATO"}},
        {"VAT code missing", [](Movement&, CodeLists& l) { l.vatCodes.clear(); },
         {"ATTENZIONE: CODICE IVA EXPORT DEL CODICE IVA 22 NON IMPOSTATO\rImpostare il Codice IVA Export dai Codici "
          "IVA\r\r" + stop}},
        {"reason code too long", [](Movement& m, CodeLists&) { m.cauexp = "VEN01"; },
         {"LA CAUSALE EXPORT \"VEN01\"", "Registrazione n. 1 del 15-01-2026", stop}},
        {"account code too long", [](Movement&, CodeLists& l) { l.accounts[0].exp = "1234567890123"; },
         {"IL CONTO EXPORT DEL CONTO \"1234567890123\"", "Registrazione n. 1"}},
        {"VAT export code too long", [](Movement&, CodeLists& l) { l.vatCodes[0].exp = "22AB"; },
         {"IL CODICE IVA EXPORT \"22AB\""}},
        {"amount too large", [](Movement& m, CodeLists&) { m.e.ADOCTOT = D("12345678901.00"); },
         {"L'IMPORTO 12345678901,00 NON ENTRA NEL TRACCIATO (12 CARATTERI)"}},
    };
    // Each case spoils fresh copies of the sale and the codes, so one case cannot leak into the
    // next. Every case must fail as Invalid, and each listed text must appear somewhere in the
    // message; the messages use CR between their parts.
    for (const Case& c : cases) {
        Movement m = sale();
        CodeLists l = handCodes();
        c.spoil(m, l);
        auto r = movementLines(m, 1, l);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.fail(), Fail::Invalid) << c.name;
        for (const std::string& s : c.says) EXPECT_NE(r.message().find(s), std::string::npos) << c.name << ": " << r.message();
    }
    // a millionth movement has no place in the file
    auto tooMany = movementLines(sale(), 1000000, handCodes());
    ASSERT_FALSE(tooMany);
    EXPECT_NE(tooMany.message().find("IL NUMERO PROGRESSIVO 1000000"), std::string::npos) << tooMany.message();
}

TEST(ExportParties, CustomerLineAndItsStops) {
    company::PartyBuffer p;
    p.ACOD = 7;
    // The TAB in the name and the dots of "s.r.l." become blanks, giving "BIANCHI S R L  MILANO"
    // with two blanks where the TAB was. The e-mail address loses its dot the same way, as field 9
    // shows.
    p.ADES = "Bianchi s.r.l.\tMilano";
    p.AVIA = "Via Roma 1";
    p.ACITTA = "MILANO";
    p.ACAP = "20100";
    p.APROV = "MI";
    p.APIVA = "01234567890";
    p.ACODFISC = "01234567890";
    p.AEMAIL = "info@bianchi.it";
    p.ATELEFONO = "02123456";
    std::vector<company::PartyBuffer> list{p};
    auto r = writeCustomers(list, handCodes(), kClienti);
    ASSERT_TRUE(r) << r.message();
    auto lines = linesOf(*r);
    ASSERT_EQ(lines.size(), 1u);
    auto f = fieldsOf(lines[0]);
    ASSERT_EQ(f.size(), 46u);
    EXPECT_EQ(f[0], "7");
    EXPECT_EQ(f[1], "BIANCHI S R L  MILANO");
    EXPECT_EQ(f[3], "VIA ROMA 1");
    EXPECT_EQ(f[5], "20100");
    EXPECT_EQ(f[6], "MI");
    EXPECT_EQ(f[9], "INFO@BIANCHI IT");
    EXPECT_EQ(f[12], "02123456");
    EXPECT_EQ(f[22], "N");   // VAT number equal to the fiscal code
    EXPECT_EQ(f[34], "01234567890");
    EXPECT_EQ(f[35], "01234567890");
    EXPECT_EQ(f[37], "1100");
    // The message shows i + 1, so a failure names the field counted from one.
    for (int i : {7, 8, 10, 11, 13, 14, 15, 16, 17, 19, 20, 21, 23, 33, 36, 38, 45}) EXPECT_EQ(f[i], "") << i + 1;

    // An empty list writes nothing, even without the control account's code.
    std::vector<company::PartyBuffer> none;
    // An empty list succeeds with an empty text, before any code is looked for. A list with one
    // party and no codes must instead stop with the whole message checked below.
    auto empty = writeSuppliers(none, CodeLists{}, kFornitori);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, "");

    auto noCli = writeCustomers(list, CodeLists{}, kClienti);
    ASSERT_FALSE(noCli);
    EXPECT_EQ(noCli.message(),
              "ATTENZIONE: CONTO EXPORT CLIENTE NON IMPOSTATO\rImpostare il Conto Cliente di Export dal Piano dei "
              "Conti\r\rPROCEDURA DI EXPORT CLIENTI INTERROTA !");
    auto noFor = writeSuppliers(list, CodeLists{}, kFornitori);
    ASSERT_FALSE(noFor);
    EXPECT_EQ(noFor.message(),
              "ATTENZIONE: CONTO EXPORT FORNITORE NON IMPOSTATO\rImpostare il Conto Fornitore di Export dal Piano dei "
              "Conti\r\rPROCEDURA DI EXPORT FORNITORI INTERROTA !");

    // A foreign VAT number longer than its place is never cut.
    list[0].APIVA = "DE1234567890123";
    // A VAT number of 15 characters makes the export fail instead of being cut. The message names
    // the value and the customer (code and name).
    auto cut = writeCustomers(list, handCodes(), kClienti);
    ASSERT_FALSE(cut);
    EXPECT_NE(cut.message().find("LA PARTITA IVA \"DE1234567890123\""), std::string::npos) << cut.message();
    EXPECT_NE(cut.message().find("Cliente 7 Bianchi"), std::string::npos) << cut.message();
    EXPECT_NE(cut.message().find("PROCEDURA DI EXPORT CLIENTI INTERROTA !"), std::string::npos);
}

// ---- runs over a company's journal ------------------------------------------------------

void setExportCode(const char* table, const char* keyField, const std::string& key, const char* field, const char* code) {
    // Every record whose key matches is changed, not just the first one. Numeric keys are compared
    // as integer text, and character keys after trimming.
    dbf::Area a = dbf::open(table);
    const int k = a.fieldIndex(keyField);
    for (a.goTop(); !a.eof(); a.skip()) {
        const std::string have =
            a.fieldInfo(k).type == 'N' ? std::to_string(tables::fInt(a, k)) : alltrim(tables::fText(a, k));
        if (have != key) continue;
        // Each change is made under the record's lock and committed before the lock is released.
        ASSERT_TRUE(a.lockRecord(a.recNo()));
        ASSERT_TRUE(a.put(field, Value(code)));
        ASSERT_TRUE(a.commit());
        a.unlock();
    }
    a.close();
}

// The export codes of the seeded chart, of the purchases' posting reason
// and of the VAT code 23, in the current company.
void giveExportCodes() {
    for (auto [acc, code] : std::initializer_list<std::pair<const char*, const char*>>{
             {kClienti, "1100"}, {kFornitori, "2100"}, {kIvaAcquisti, "1400"}, {kIvaVendite, "2400"},
             {kAcquisti, "3100"}, {kRicavi, "4100"}, {kCassa, "1010"}})
        setExportCode("PIACON", "CODCON", acc, "CONTOEXP", code);
    // The reason's key is the number of the purchase reason written as text, because the CODCAU
    // field may be numeric.
    setExportCode("CAUCON", "CODCAU", std::to_string(kCauAcquisto), "CAUEXP", "A1");
    setExportCode("CODIVA", "CODIVA", "23", "IVAEXP", "22I");
}

class ExportRun : public ::testing::Test {
protected:
    // co is declared before ctx, so the journal company exists before ctx reads its folder;
    // swapping the two declarations would build ctx from a company that is not made yet.
    JournalCompany co;
    fs::path company() const { return co.company(); }
    // The company exported: its folder and control accounts.
    const company::Company ctx{1, co.company(), seededSettings()};

    ExportRun() {
        // The export codes are written into the company's chart, its reasons and its VAT codes
        // before each test, so a run finds them just as a user would have set them.
        giveExportCodes();
        folder = company() / "IPSOA";
    }

    RunRequest request() const {
        RunRequest r;
        r.folder = folder;
        // The period is June 2026, the month all the posts below fall in except those meant to be
        // outside it.
        r.from = Date::fromYmd(2026, 6, 1);
        r.to = Date::fromYmd(2026, 6, 30);
        return r;
    }

    void post(Date day, const char* doc) {
        // Posts a new purchase invoice for the date and document given. The tests then read three
        // lines for each invoice from the export.
        journal::EntryBuffer e = purchaseInvoice(co.context(), day, doc);
        ASSERT_TRUE(journal::postEntry(co.context(), journal::PostMode::New, e));
    }

    fs::path folder;
};

TEST_F(ExportRun, PurchasesOfAMonthAndTheirSupplier) {
    post(Date::fromYmd(2026, 6, 10), "A.1");
    post(Date::fromYmd(2026, 6, 5), "A/2");
    post(Date::fromYmd(2026, 7, 1), "A/3");   // outside the period
    auto r = runIpsoaExport(ctx, request());
    ASSERT_TRUE(r) << r.message();
    // Of the three invoices, only the two dated in June are exported, and they give the 6 lines
    // read below.
    EXPECT_EQ(r->movements, 2);
    EXPECT_EQ(r->suppliers, 1);
    EXPECT_EQ(r->customers, 0);
    EXPECT_EQ(r->report, "Il file MOVIME.TXT contiene 2 movimenti.\rIl file FORNITO.TXT contiene 1 fornitore.\r");
    EXPECT_EQ(r->files, (std::vector<std::string>{"FORNITO.TXT", "MOVIME.TXT"}));

    auto lines = linesOf(slurp(folder / "MOVIME.TXT"));
    ASSERT_EQ(lines.size(), 6u);
    std::map<std::string, Decimal> sums;
    for (auto& l : lines) {
        auto f = fieldsOf(l);
        ASSERT_EQ(f.size(), 34u);
        // The lines are grouped by their progressive number, and each movement must balance on its
        // own.
        sums[f[0]] += amountOf(f[15]);
    }
    for (auto& [n, s] : sums) EXPECT_TRUE(s.isZero()) << n << " " << s.toString();
    auto first = fieldsOf(lines[0]);
    EXPECT_EQ(first[1], "20260605");   // date order
    EXPECT_EQ(first[28], "S");
    EXPECT_EQ(first[6], "A1");
    EXPECT_EQ(first[7], "FATTURA ACQUISTO");   // the posting reason's description
    EXPECT_EQ(first[9], "01");
    // lines[3] is the first line of the second movement, the 10 June invoice, whose document "A.1"
    // is written without its dot.
    EXPECT_EQ(fieldsOf(lines[3])[5], "A1");   // "A.1" without its dot
    EXPECT_EQ(fieldsOf(lines[2])[15], "22,00");   // the whole VAT on the VAT account
    EXPECT_EQ(fieldsOf(lines[1])[19], "50");   // the non-deductible percentage

    auto sup = linesOf(slurp(folder / "FORNITO.TXT"));
    ASSERT_EQ(sup.size(), 1u);
    auto f = fieldsOf(sup[0]);
    ASSERT_EQ(f.size(), 46u);
    EXPECT_EQ(f[0], "3");
    EXPECT_EQ(f[1], "ROSSI SPA");
    EXPECT_EQ(f[37], "2100");
    EXPECT_FALSE(fs::exists(folder / "CLIENTI.TXT"));
}

// A year is read in record order and a month through the index: posted
// out of date order, with two entries on one day and one deleted, the year
// and its months give the same lines (but the progressive number), in date
// order, each entry with its own rows and the deleted one in neither.
TEST_F(ExportRun, TheYearAndItsMonthsGiveTheSameMovements) {
    // The fifth entry (10 June, "A/4") is the one deleted. Two entries fall on 3 February: "A/1",
    // posted second, and "A/3", posted fourth.
    const int posted[][2] = {{9, 20}, {2, 3}, {11, 5}, {2, 3}, {6, 10}, {4, 1}, {9, 21}, {12, 31}, {1, 2}, {6, 9}};
    journal::EntryBuffer gone;
    for (int i = 0; i < 10; ++i) {
        journal::EntryBuffer e = purchaseInvoice(co.context(), Date::fromYmd(2026, posted[i][0], posted[i][1]),
                                                 ("A/" + std::to_string(i)).c_str());
        ASSERT_TRUE(journal::postEntry(co.context(), journal::PostMode::New, e));
        if (i == 4) gone = e;
    }
    // The entry to delete is named by copying its date and number into the O fields that the
    // delete mode reads.
    gone.OPNTDEL = gone.APNTDEL;
    gone.OPNTNUM = gone.APNTNUM;
    ASSERT_TRUE(journal::postEntry(co.context(), journal::PostMode::Delete, gone));

    // The first field is cut off because each monthly run numbers its movements from 1, while the
    // yearly run counts on across the months.
    auto withoutNumber = [](const std::string& line) { return line.substr(line.find('\t')); };
    RunRequest year = request();
    year.from = Date::fromYmd(2026, 1, 1);
    year.to = Date::fromYmd(2026, 12, 31);
    auto r = runIpsoaExport(ctx, year);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->movements, 9);
    const auto whole = linesOf(slurp(folder / "MOVIME.TXT"));
    std::vector<std::string> months;
    for (int m = 1; m <= 12; ++m) {
        RunRequest month = year;
        month.from = Date::fromYmd(2026, m, 1);
        month.to = Date::fromYmd(2026, m, Date::daysInMonth(2026, m));
        auto one = runIpsoaExport(ctx, month);
        ASSERT_TRUE(one) << one.message();
        // A run with nothing to export leaves the folder as it is, so an empty month would
        // otherwise read MOVIME.TXT again from an earlier month and add its lines twice.
        if (one->nothing()) continue;
        for (const std::string& l : linesOf(slurp(folder / "MOVIME.TXT"))) months.push_back(withoutNumber(l));
    }
    ASSERT_EQ(whole.size(), months.size());
    std::map<std::string, std::set<std::string>> docs;   // movement -> its documents
    std::map<std::string, Decimal> sums;
    std::string lastDay;
    for (size_t i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(withoutNumber(whole[i]), months[i]) << i;
        const auto f = fieldsOf(whole[i]);
        // lastDay starts empty, which sorts before any date, and yyyymmdd texts sort in the same
        // order as the dates they hold.
        EXPECT_LE(lastDay, f[1]) << i;
        lastDay = f[1];
        docs[f[0]].insert(f[5]);
        sums[f[0]] += amountOf(f[15]);
        EXPECT_NE(f[5], "A/4");
    }
    EXPECT_EQ(docs.size(), 9u);
    for (const auto& [n, d] : docs) EXPECT_EQ(d.size(), 1u) << n;
    for (const auto& [n, s] : sums) EXPECT_TRUE(s.isZero()) << n << " " << s.toString();
    // The two entries of 3 February in the order of their numbers.
    EXPECT_EQ(fieldsOf(whole[3])[5], "A/1");
    EXPECT_EQ(fieldsOf(whole[6])[5], "A/3");

    // The tables read the network way (a shared folder) give the same year.
    dbf::closeAll();
    const dbf::NetworkMode mode = dbf::networkMode();
    dbf::setNetworkMode(dbf::NetworkMode::On);
    auto shared = runIpsoaExport(ctx, year);
    dbf::closeAll();
    dbf::setNetworkMode(mode);
    ASSERT_TRUE(shared) << shared.message();
    EXPECT_EQ(linesOf(slurp(folder / "MOVIME.TXT")), whole);
}

TEST_F(ExportRun, ReasonWithoutExportCodeIsLeftOutAndNothingLeavesTheFolderAlone) {
    // Clearing the purchase reason's code leaves both June invoices without a reason code for the
    // export.
    setExportCode("CAUCON", "CODCAU", std::to_string(kCauAcquisto), "CAUEXP", "");
    post(Date::fromYmd(2026, 6, 10), "A/1");
    post(Date::fromYmd(2026, 6, 11), "A/2");
    fs::create_directories(folder);
    { std::ofstream(folder / "MOVIME.TXT") << "previous"; }
    auto r = runIpsoaExport(ctx, request());
    ASSERT_TRUE(r) << r.message();
    EXPECT_TRUE(r->nothing());
    EXPECT_EQ(slurp(folder / "MOVIME.TXT"), "previous");
    // Why nothing was written: the reason without export code, named.
    EXPECT_EQ(r->unexported, "ATTENZIONE: CODICE EXPORT NON IMPOSTATO PER LA CAUSALE 1 FATTURA ACQUISTO\r"
                             "2 registrazioni del periodo non esportate\r"
                             "Impostare il Codice Export dalle Causali Contabili");
}

TEST_F(ExportRun, AStoppedOrFailedRunLeavesThePreviousFiles) {
    post(Date::fromYmd(2026, 6, 10), "A/1");
    ASSERT_TRUE(runIpsoaExport(ctx, request()));
    const std::string before = slurp(folder / "MOVIME.TXT");
    const std::string suppliers = slurp(folder / "FORNITO.TXT");
    ASSERT_FALSE(before.empty());
    post(Date::fromYmd(2026, 6, 12), "A/2");

    // a writer stopped by a missing code
    setExportCode("CODIVA", "CODIVA", "23", "IVAEXP", "");
    auto stopped = runIpsoaExport(ctx, request());
    ASSERT_FALSE(stopped);
    EXPECT_NE(stopped.message().find("CODICE IVA 23 NON IMPOSTATO"), std::string::npos);
    EXPECT_EQ(slurp(folder / "MOVIME.TXT"), before);
    EXPECT_EQ(slurp(folder / "FORNITO.TXT"), suppliers);
    setExportCode("CODIVA", "CODIVA", "23", "IVAEXP", "22I");

    // stopped by the user
    RunRequest req = request();
    // keepGoing answering false stops the run, which then fails and leaves the earlier file in
    // place.
    req.keepGoing = [] { return false; };
    EXPECT_FALSE(runIpsoaExport(ctx, req));
    EXPECT_EQ(slurp(folder / "MOVIME.TXT"), before);

    // a folder that cannot be written
    if (::geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        auto failed = runIpsoaExport(ctx, request());
        fs::permissions(folder, fs::perms::owner_all);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.fail(), Fail::Io);
        EXPECT_EQ(slurp(folder / "MOVIME.TXT"), before);
    }
    // No file ending in ".NUOVO" may be left behind by any of the failed runs.
    for (auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".NUOVO")) << entry.path();

    // With the code back, the two June invoices give the 6 lines.
    ASSERT_TRUE(runIpsoaExport(ctx, request()));
    EXPECT_EQ(linesOf(slurp(folder / "MOVIME.TXT")).size(), 6u);
}

TEST_F(ExportRun, AKilledRunLeavesNoPartialFile) {
    // The days run as 1 + i % 28, that is 2 to 21 June, so the 20 invoices all fall in the period.
    for (int i = 1; i <= 20; ++i) post(Date::fromYmd(2026, 6, 1 + i % 28), ("A/" + std::to_string(i)).c_str());
    ASSERT_TRUE(runIpsoaExport(ctx, request()));
    const std::string before = slurp(folder / "MOVIME.TXT");
    post(Date::fromYmd(2026, 6, 29), "A/99");
    // With A/99 there are 21 invoices, which gives the 63 lines of the final run. The tables are
    // closed before the children are forked.
    dbf::closeAll();

    for (int killAt : {1, 10, 21, 22, 23, 24}) {
        const RunRequest req = request();
        pid_t pid = spawn([&] {
            int calls = 0;
            RunRequest r = req;
            // On the killAt-th call of keepGoing the child sends itself SIGKILL, so no cleanup of
            // its own runs. Only recoverExport, called in the parent, can tidy the folder.
            r.keepGoing = [&] {
                if (++calls == killAt) ::kill(::getpid(), SIGKILL);
                return true;
            };
            return runIpsoaExport(ctx, r) ? 0 : 1;
        });
        const int rc = waitFor(pid);
        recoverExport(folder);
        // killed while reading, writing the lines, or between the files
        ASSERT_EQ(rc, kChildKilled) << killAt;
        EXPECT_EQ(slurp(folder / "MOVIME.TXT"), before) << killAt;
        for (auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().ends_with(".NUOVO")) << entry.path();
    }
    ASSERT_TRUE(runIpsoaExport(ctx, request()));
    EXPECT_EQ(linesOf(slurp(folder / "MOVIME.TXT")).size(), 63u);
}

TEST_F(ExportRun, AKilledRunWithItsFilesReadyIsCompleted) {
    fs::create_directories(folder);
    { std::ofstream(folder / "MOVIME.TXT") << "old"; }
    { std::ofstream(folder / "CLIENTI.TXT") << "old"; }
    { std::ofstream(folder / "MOVIME.TXT.NUOVO") << "new"; }
    { std::ofstream(folder / "EXPORT.PRONTO") << "-CLIENTI.TXT\n-FORNITO.TXT\n+MOVIME.TXT\n"; }
    // Because the marker was complete, recovery finishes the run instead of undoing it: MOVIME.TXT
    // gets the new text, CLIENTI.TXT goes, and neither the marker nor the ".NUOVO" file is left.
    recoverExport(folder);
    EXPECT_EQ(slurp(folder / "MOVIME.TXT"), "new");
    EXPECT_FALSE(fs::exists(folder / "CLIENTI.TXT"));
    EXPECT_FALSE(fs::exists(folder / "EXPORT.PRONTO"));
    EXPECT_FALSE(fs::exists(folder / "MOVIME.TXT.NUOVO"));
}

TEST_F(ExportRun, CopyToAChosenFolderAndAFailedCopy) {
    post(Date::fromYmd(2026, 6, 10), "A/1");
    auto r = runIpsoaExport(ctx, request());
    ASSERT_TRUE(r);
    const fs::path drive = company() / "chiavetta";
    fs::create_directories(drive);
    { std::ofstream(drive / "MOVIME.TXT") << "old"; }
    // An old file already on the drive is replaced by the one in the export folder.
    ASSERT_TRUE(copyExport(folder, r->files, drive));
    EXPECT_EQ(slurp(drive / "MOVIME.TXT"), slurp(folder / "MOVIME.TXT"));
    EXPECT_EQ(slurp(drive / "FORNITO.TXT"), slurp(folder / "FORNITO.TXT"));

    Status missing = copyExport(folder, r->files, company() / "non-montata");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.message.find("non esiste"), std::string::npos);
    if (::geteuid() != 0) {
        fs::permissions(drive, fs::perms::owner_read | fs::perms::owner_exec);
        Status ro = copyExport(folder, r->files, drive);
        fs::permissions(drive, fs::perms::owner_all);
        ASSERT_FALSE(ro);
        // FORNITO.TXT is the first file in the run's list, so the copy onto a read-only folder
        // fails on it, and the message names it.
        EXPECT_NE(ro.message.find("COPIA DEL FILE FORNITO.TXT NON RIUSCITA"), std::string::npos) << ro.message;
    }
}

// A run exports the company its context names, with that company's control
// accounts, whichever company is current.
TEST(ExportContext, TheGivenCompanyWhileAnotherIsCurrent) {
    // The routines are registered before the contexts are built, so that the posting and the
    // reason list below can run.
    accounts::registerAccountsRoutines();
    journal::registerJournalRoutines();
    SeededContext a;
    giveExportCodes();
    addRecord("CLIENTI", {{"CODCLI", Value(9)}, {"DESCLI", Value("GIALLI SNC")}});
    ASSERT_TRUE(accounts::loadReasonList(a.context()));
    journal::EntryBuffer e = purchaseInvoice(a.context(), Date::fromYmd(2026, 6, 10), "A/1");
    // b is built after a and becomes the current company. The posting and the runs below still
    // name a's context.
    SeededContext b(seededSettings(), 2);   // the current company, nothing posted
    ASSERT_TRUE(journal::postEntry(a.context(), journal::PostMode::New, e));

    RunRequest req;
    req.folder = a.folder() / "IPSOA";
    req.from = Date::fromYmd(2026, 6, 1);
    req.to = Date::fromYmd(2026, 6, 30);
    auto moves = runIpsoaExport(a.context(), req);
    ASSERT_TRUE(moves) << moves.message();
    EXPECT_EQ(moves->movements, 1);
    EXPECT_EQ(moves->suppliers, 1);
    EXPECT_EQ(linesOf(slurp(req.folder / "MOVIME.TXT")).size(), 3u);

    req.kind = Kind::Customers;
    auto customers = runIpsoaExport(a.context(), req);
    ASSERT_TRUE(customers) << customers.message();
    auto lines = linesOf(slurp(req.folder / "CLIENTI.TXT"));
    ASSERT_EQ(lines.size(), 2u);
    // The customer added to a is expected on the second line of CLIENTI.TXT, with the control
    // account written by its export code.
    EXPECT_EQ(fieldsOf(lines[1])[1], "GIALLI SNC");
    EXPECT_EQ(fieldsOf(lines[1])[37], "1100");   // the company's customers' account, by its export code

    RunRequest inB = req;
    inB.folder = b.folder() / "IPSOA";
    inB.kind = Kind::Movements;
    auto nothing = runIpsoaExport(b.context(), inB);
    ASSERT_TRUE(nothing) << nothing.message();
    // b's context has nothing posted, so its run writes nothing, even though a's June has one
    // movement.
    EXPECT_TRUE(nothing->nothing());
}

}  // namespace
}  // namespace ctb::testing
