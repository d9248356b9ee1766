// Customers and suppliers: the twin registers' saves, the duplicate checks
// over every record holding a value, the codes the journal still holds,
// and two stations adding customers at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "company/clienti.h"
#include "rt/text.h"
#include "support/answers.h"
#include "support/fork.h"
#include "support/seeded_company.h"

namespace ctb::company {
namespace {

using testing::addRecord;
using testing::Answers;
using testing::ProgressBoxes;
using testing::SeededCompany;

void addParty(Party p, int code, const char* name, const char* piva = "", const char* cf = "") {
    const PartyInfo& i = partyInfo(p);
    addRecord(i.table, {{i.codeField, Value(code)}, {i.nameField, Value(name)}, {"PIVA", Value(piva)},
                        {"CODFISC", Value(cf)}, {"VIA", Value("VIA ROMA 1")}, {"CITTA", Value("MILANO")},
                        {"CAP", Value("20100")}, {"PROV", Value("MI")}});
}

// A journal row on an account naming a customer or supplier code.
void addJournalRow(const char* account, int clifor) {
    addRecord("PRINOTA2", {{"PNTNUM", Value(1)}, {"PNTDEL", Value(Date::fromYmd(2026, 3, 1))},
                           {"CONTO", Value(account)}, {"SEGNO", Value("D")}, {"CLIFOR", Value(clifor)},
                           {"POS", Value("F")}});
}

int recordCount(const char* table) {
    dbf::Area a = dbf::open(table);
    int n = 0;
    for (a.goTop(); !a.eof(); a.skip()) ++n;
    a.close();
    return n;
}

TEST(PartyDuplicates, EveryOtherHolderIsFoundWhicheverTheSeekMeetsFirst) {
    SeededCompany c;
    addParty(Party::Customer, 12, "ALFA SRL", "01234567897");
    addParty(Party::Customer, 15, "BETA SRL", "01234567897");
    addParty(Party::Customer, 20, "GAMMA SRL", "01234567897");
    addParty(Party::Customer, 21, "DELTA SRL", "", "RSSMRA80A01F205X");
    struct Case {
        int own;
        std::vector<int> holders;
    } cases[] = {{12, {15, 20}}, {15, {12, 20}}, {20, {12, 15}}, {99, {12, 15, 20}}};
    for (const Case& k : cases) {
        std::vector<int> got;
        for (const Holder& h : duplicateHolders(c.context(), Party::Customer, IdField::VatNumber, " 01234567897 ", k.own))
            got.push_back(h.code);
        EXPECT_EQ(got, k.holders) << "own code " << k.own;
    }
    EXPECT_TRUE(duplicateHolders(c.context(), Party::Customer, IdField::VatNumber, "", 0).empty());
    ASSERT_EQ(duplicateHolders(c.context(), Party::Customer, IdField::FiscalCode, "RSSMRA80A01F205X", 0).size(), 1u);
    EXPECT_TRUE(duplicateHolders(c.context(), Party::Customer, IdField::FiscalCode, "RSSMRA80A01F205X", 21).empty());

    const std::string q = duplicateQuestion(Party::Customer, IdField::VatNumber, "01234567897",
                                            duplicateHolders(c.context(), Party::Customer, IdField::VatNumber, "01234567897", 15));
    EXPECT_EQ(q.find("Attenzione: Partita IVA 01234567897 gi\xE0 presente in archivio !"), 0u) << q;
    EXPECT_NE(q.find("\rCodice Cliente: 12\rALFA SRL\rVIA ROMA 1\r20100  MILANO  MI"), std::string::npos) << q;
    EXPECT_NE(q.find("\rCodice Cliente: 20\rGAMMA SRL"), std::string::npos) << q;
    EXPECT_TRUE(q.ends_with("\rConfermi ugualmente ?"));
}

TEST(PartyDuplicates, FieldChecksAskAndAnswer) {
    SeededCompany c;
    addParty(Party::Supplier, 12, "ALFA SRL", "01234567897");
    Answers no(false), yes(true);
    // The same number on supplier 12 itself passes without a question.
    EXPECT_TRUE(checkVatNumber(c.context(), Party::Supplier, "01234567897", 12, no.ask()));
    EXPECT_TRUE(no.asked.empty());
    // On supplier 15 the question names supplier 12; No refuses, Yes accepts.
    EXPECT_FALSE(checkVatNumber(c.context(), Party::Supplier, "01234567897", 15, no.ask()));
    ASSERT_EQ(no.asked.size(), 1u);
    EXPECT_NE(no.asked[0].find("Codice Fornitore: 12"), std::string::npos);
    EXPECT_TRUE(checkVatNumber(c.context(), Party::Supplier, "01234567897", 15, yes.ask()));
    EXPECT_FALSE(checkVatNumber(c.context(), Party::Supplier, "01234567897", 15));   // nobody to ask: No
    // A wrong check digit held by another: both questions, in this order.
    addParty(Party::Supplier, 13, "BETA SRL", "00000000001");
    EXPECT_TRUE(checkVatNumber(c.context(), Party::Supplier, "00000000001", 15, yes.ask()));
    ASSERT_EQ(yes.asked.size(), 3u);
    EXPECT_EQ(yes.asked[1].find("Attenzione: Partita IVA 00000000001 Errata !"), 0u);
    EXPECT_EQ(yes.asked[2].find("Attenzione: Partita IVA 00000000001 gi\xE0 presente in archivio !"), 0u);
    // No to the wrong check digit is final: the duplicate question is not
    // asked, and its Yes could not let the number through.
    int calls = 0;
    const auto noThenYes = [&calls](const std::string&) { return calls++ > 0; };
    EXPECT_FALSE(checkVatNumber(c.context(), Party::Supplier, "00000000001", 15, noThenYes));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(duplicateTitle(IdField::VatNumber), "Controllo Partita IVA");
    EXPECT_EQ(duplicateTitle(IdField::FiscalCode), "Controllo Codice Fiscale");
    // Empty: neither the check digit nor the search.
    EXPECT_TRUE(checkVatNumber(c.context(), Party::Supplier, "   ", 15, no.ask()));
    EXPECT_TRUE(checkFiscalCode(c.context(), Party::Supplier, "", 15, no.ask()));
    EXPECT_EQ(no.asked.size(), 1u);
}

TEST(PartyRegister, CodesStayAboveWhatTheJournalHolds) {
    SeededCompany c;   // customer 5, supplier 3; control accounts set
    addJournalRow(testing::kClienti, 9);     // a deleted customer 9 still named by the journal
    addJournalRow(testing::kFornitori, 40);  // a supplier's code: not the customers'
    EXPECT_EQ(highestJournalCode(c.context(), Party::Customer).value_or(-1), 9);
    EXPECT_EQ(highestJournalCode(c.context(), Party::Supplier).value_or(-1), 40);

    auto reg = partyRegister(c.context(), Party::Customer);
    dbf::Area a = dbf::open("CLIENTI");
    ASSERT_TRUE(a.used());
    EXPECT_EQ(records::nextCode(a, reg.def.code).asDecimal(), Decimal(10));
    // A dialog that proposed 6 (opened before the journal named 9) gets 10, and is told.
    PartyBuffer b = blankParty(Party::Customer);
    b.ACOD = 6;
    b.ADES = "NUOVO CLIENTE";
    auto r = reg.save(a, records::kNew, b, {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->code.asDecimal(), Decimal(10));
    EXPECT_EQ(r->proposed.asDecimal(), Decimal(6));
    a.close();
}

// A journal that cannot be read: neither "not named" nor "no code held"
// on a guess, the delete and the new record refused with the cause.
TEST(PartyRegister, AnUnreadableJournalRefusesWhatItDecides) {
    SeededCompany c;   // customer 5, control accounts set
    ProgressBoxes prompts;
    auto reg = partyRegister(c.context(), Party::Customer);
    dbf::Area a = dbf::open("CLIENTI");
    ASSERT_TRUE(a.setOrder(1) && a.seek(Value(5), false));
    PartyBuffer five = reg.read(a);
    const records::Opened opened = records::openedAt(a);
    namespace fs = std::filesystem;
    for (const auto& e : fs::directory_iterator(c.context().folder()))
        if (const std::string n = upperText(e.path().filename().string()); n == "PRINOTA.DBF" || n == "PRINOTA2.DBF")
            fs::rename(e.path(), e.path().string() + ".ASIDE");

    for (Party p : {Party::Customer, Party::Supplier}) {
        const Result<int> high = highestJournalCode(c.context(), p);
        ASSERT_FALSE(high);
        EXPECT_NE(high.message().find("PRINOTA2"), std::string::npos) << high.message();
    }
    EXPECT_FALSE(journalHolds(c.context(), Party::Customer, 5));
    auto del = reg.save(a, records::kDelete, five, opened);
    ASSERT_FALSE(del);
    EXPECT_NE(del.message().find("la Prima Nota non si legge"), std::string::npos) << del.message();
    PartyBuffer b = blankParty(Party::Customer);
    b.ADES = "NUOVO CLIENTE";
    auto add = reg.save(a, records::kNew, b, {});
    ASSERT_FALSE(add);
    EXPECT_EQ(add.fail(), Fail::Io);
    EXPECT_NE(add.message().find("la Prima Nota non si legge"), std::string::npos) << add.message();
    a.close();
    EXPECT_EQ(recordCount("CLIENTI"), 1);   // customer 5 still there, nobody added
}

TEST(PartyRegister, RefusalsWriteNothing) {
    SeededCompany c;
    addJournalRow(testing::kClienti, 5);
    ProgressBoxes prompts;
    auto reg = partyRegister(c.context(), Party::Customer);
    dbf::Area a = dbf::open("CLIENTI");
    ASSERT_TRUE(a.used());
    // Customer 5 is named by the journal: not deleted, and the reason given.
    ASSERT_TRUE(a.setOrder(1) && a.seek(Value(5), false));
    PartyBuffer held = reg.read(a);
    auto del = reg.save(a, records::kDelete, held, records::openedAt(a));
    ASSERT_FALSE(del);
    EXPECT_EQ(del.fail(), Fail::Invalid);
    EXPECT_NE(del.message().find("usato da registrazioni di prima nota"), std::string::npos) << del.message();
    // No name: refused.
    PartyBuffer noName = blankParty(Party::Customer);
    auto r = reg.save(a, records::kNew, noName, {});
    ASSERT_FALSE(r);
    EXPECT_NE(r.message().find("ragione sociale"), std::string::npos);
    a.close();
    EXPECT_EQ(recordCount("CLIENTI"), 1);

    // A supplier's VAT number is 11 characters: a 16-character one does not fit.
    auto sup = partyRegister(c.context(), Party::Supplier);
    dbf::Area f = dbf::open("FORNITO");
    PartyBuffer s = blankParty(Party::Supplier);
    s.ADES = "ESTERO GMBH";
    s.APIVA = "DE12345678901234";
    auto rs = sup.save(f, records::kNew, s, {});
    ASSERT_FALSE(rs);
    EXPECT_EQ(rs.fail(), Fail::Invalid);
    // A customer's takes it.
    dbf::Area cl = dbf::open("CLIENTI");
    PartyBuffer cb = blankParty(Party::Customer);
    cb.ADES = "ESTERO GMBH";
    cb.APIVA = "DE12345678901234";
    EXPECT_TRUE(reg.save(cl, records::kNew, cb, {}));
    f.close();
    cl.close();
    EXPECT_EQ(recordCount("FORNITO"), 1);   // the refused supplier was not written
}

TEST(PartyRegister, LookupTakesAnExactCodeElsePositionsTheName) {
    SeededCompany c;   // customer 5 BIANCHI SRL
    addParty(Party::Customer, 7, "VERDI SNC");
    dbf::Area a = dbf::open("CLIENTI");
    EXPECT_TRUE(seekParty(a, "7"));
    EXPECT_EQ(a.get("CODCLI").asDecimal(), Decimal(7));
    EXPECT_FALSE(seekParty(a, "8"));
    EXPECT_FALSE(seekParty(a, "bia"));
    EXPECT_EQ(rtrim(a.get("DESCLI").asText()), "BIANCHI SRL");
    EXPECT_FALSE(seekParty(a, "ZZZ"));   // past the end: the last name
    EXPECT_EQ(rtrim(a.get("DESCLI").asText()), "VERDI SNC");
    a.close();
}

TEST(PartyRegister, TwoStationsAddingAtOnceGetUniqueCodes) {
    SeededCompany c;
    dbf::closeAll();
    constexpr int kEach = 15;
    auto codes = testing::runChildren(2, [&c](int who) {
        auto reg = partyRegister(c.context(), Party::Customer);
        dbf::Area a = dbf::open("CLIENTI");
        if (!a.used()) return 1;
        for (int i = 0; i < kEach; ++i) {
            PartyBuffer b = blankParty(Party::Customer);
            b.ACOD = records::nextCode(a, reg.def.code).asDecimal().toInt64();   // as the dialog proposes
            b.ADES = "STAZIONE " + std::to_string(who) + " N. " + std::to_string(i);
            for (int attempt = 0;; ++attempt) {
                auto r = reg.save(a, records::kNew, b, {});
                if (r) break;
                if (r.fail() != Fail::Busy || attempt > 500) return 2;
            }
        }
        a.close();
        return 0;
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    dbf::Area a = dbf::open("CLIENTI");
    std::set<long long> seen;
    int n = 0;
    for (a.goTop(); !a.eof(); a.skip(), ++n) seen.insert(a.get("CODCLI").asDecimal().toInt64());
    a.close();
    EXPECT_EQ(n, 1 + 2 * kEach);
    EXPECT_EQ(seen.size(), size_t(n));
}

}  // namespace
}  // namespace ctb::company
