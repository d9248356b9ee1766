#include <gtest/gtest.h>

#include "company/fiscal.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "support/answers.h"
#include "support/temp_company.h"

namespace ctb::company {
namespace {

using testing::Answers;

TEST(FiscalCode, CheckCharacterAndValidity) {
    EXPECT_TRUE(fiscalCodeValid("RSSMRA80A01H501U"));
    EXPECT_TRUE(fiscalCodeValid("  RSSMRA80A01H501U "));
    EXPECT_FALSE(fiscalCodeValid("RSSMRA80A01H501V"));   // wrong check letter
    EXPECT_FALSE(fiscalCodeValid("RSSMRA80A01H5#1U"));   // outside the alphabet
    EXPECT_FALSE(fiscalCodeValid("rssmra80a01h501u"));   // lower case is not in the alphabet
    EXPECT_EQ(fiscalCodeCheckChar("RSSMRA80A01H501"), 'U');
}

TEST(VatNumber, CheckDigit) {
    EXPECT_TRUE(vatNumberValid("00000000000"));
    EXPECT_TRUE(vatNumberValid("12345678903"));
    EXPECT_FALSE(vatNumberValid("12345678901"));
    // Eleven characters that are not all digits are wrong, whatever a
    // letter would have counted in the sum.
    for (const char* v : {"ABCDEFGHIJK", "1234567890A", "A2345678903", "-2345678903", "12345 78903"})
        EXPECT_FALSE(vatNumberValid(v)) << v;
}

// The field checks: what passes unchecked asks nothing; a wrong code asks
// its question and gives the answer, No when nobody is there to ask.
TEST(FiscalFieldChecks, WarnAndAsk) {
    struct Case {
        bool (*check)(std::string_view, const Confirm&);
        std::vector<const char*> passing;
        const char* wrong;
        const char* question;
    };
    const Case cases[] = {
        {checkFiscalCodeDigit,
         {"", "   ", "01234567890", "RSSMRA80 01H501U", "RSSMRA80A01H501U"},   // 11 digits, inner blanks, valid
         "RSSMRA80A01H501V",
         "Attenzione: Codice Fiscale RSSMRA80A01H501V Errato !\rConfermi ugualmente ?"},
        {checkVatNumberDigit,
         {"00000000000", "0000000000", "", "IT123", "12345678903"},
         "ABCDEFGHIJK",
         "Attenzione: Partita IVA ABCDEFGHIJK Errata !\rConfermi ugualmente ?"},
    };
    for (const Case& c : cases) {
        Answers no(false), yes(true);
        for (const char* ok : c.passing) EXPECT_TRUE(c.check(ok, no.ask())) << ok;
        EXPECT_TRUE(no.asked.empty()) << c.wrong;
        EXPECT_FALSE(c.check(c.wrong, no.ask()));
        EXPECT_EQ(no.asked, std::vector<std::string>{c.question});
        EXPECT_TRUE(c.check(c.wrong, yes.ask()));
        EXPECT_FALSE(c.check(c.wrong, {}));
    }
}

TEST(FiscalCodeMake, Cases) {
    auto rome = [](const std::string& t) { return t == "ROMA" ? std::string("H501") : std::string(); };
    struct Case {
        const char* name;
        const char* sex;
        int y, m, d;
        const char* town;
        std::string expected15;   // without the check letter
    } cases[] = {
        {"ROSSI MARIO", "M", 1980, 1, 1, "ROMA", "RSSMRA80A01H501"},
        {"Bianchi Anna", "F", 1990, 5, 15, "ROMA", "BNCNNA90E55H501"},
        // More than three consonants in the given names: first, third, fourth.
        {"VERDI GIANFRANCO", "M", 1975, 12, 31, "ROMA", "VRDGFR75T31H501"},
        // Short names are filled with vowels, then X; apostrophes and blanks go.
        {"D'ARCO LI", "M", 2001, 7, 9, "ROMA", "DRCLIX01L09H501"},
        // A blank before the fourth character does not split: all of it is surname.
        {"FO ALDO", "M", 1960, 2, 3, "ROMA", "FLDXXX60B03H501"},
        // Town not found: four blanks, ignored by the check letter.
        {"ROSSI MARIO", "M", 1980, 1, 1, "ATLANTIDE", "RSSMRA80A01    "},
    };
    for (const Case& c : cases) {
        std::string code = makeFiscalCode(c.name, c.sex, Date::fromYmd(c.y, c.m, c.d), c.town, rome);
        ASSERT_EQ(code.size(), 16u) << c.name;
        EXPECT_EQ(code.substr(0, 15), c.expected15) << c.name;
        EXPECT_EQ(code[15], fiscalCodeCheckChar(code.substr(0, 15))) << c.name;
    }
    EXPECT_EQ(makeFiscalCode("ROSSI MARIO", "M", Date::fromYmd(1980, 1, 1), "ROMA", rome), "RSSMRA80A01H501U");
    EXPECT_EQ(makeFiscalCode("", "M", Date::fromYmd(1980, 1, 1), "ROMA", rome), std::string(16, ' '));
    EXPECT_EQ(makeFiscalCode("ROSSI MARIO", "M", Date(), "ROMA", rome), std::string(16, ' '));
}

TEST(FiscalCodeMake, TownFromMunicipalitiesTable) {
    testing::TempCompany tc;
    const tables::TableDef* comuni = tables::findTable("COMUNI");
    ASSERT_NE(comuni, nullptr);
    ASSERT_GT(tables::createTable(*comuni, {}, true), 0);
    testing::addRecord(tables::tablePath(*comuni, {}), {{"CODICE", Value("F205")}, {"COMUNE", Value("MILANO")}});
    testing::addRecord(tables::tablePath(*comuni, {}), {{"CODICE", Value("H501")}, {"COMUNE", Value("ROMA")}});
    testing::addRecord(tables::tablePath(*comuni, {}), {{"CODICE", Value("H502")}, {"COMUNE", Value("ROMAGNANO")}});
    ASSERT_TRUE(tables::rebuildIndex(*comuni, {}).ok());

    EXPECT_EQ(townCodeFromComuni("ROMA"), "H501");
    EXPECT_EQ(townCodeFromComuni("ROM"), "");       // the soft seek's next name is not taken
    EXPECT_EQ(townCodeFromComuni("TORINO"), "");
    EXPECT_EQ(makeFiscalCode("ROSSI MARIO", "M", Date::fromYmd(1980, 1, 1), " ROMA "), "RSSMRA80A01H501U");
}

TEST(AmountInWords, Cases) {
    struct Case {
        const char* amount;
        const char* words;
    } cases[] = {
        {"0", "Zero"},
        {"1", "Uno"},
        {"17", "Diciassette"},
        {"21", "Ventuno"},
        {"28", "Ventotto"},
        {"100", "Cento"},
        {"101", "Centouno"},
        {"180", "Centottanta"},
        {"388", "Trecentottantotto"},
        {"1000", "Mille"},
        {"2001", "Duemilauno"},
        {"21000", "Ventunomila"},
        {"1000000", "Unmilione"},
        {"3500000", "Tremilionicinquecentomila"},
        {"1000000000", "Unmiliardo"},
        {"12.50", "Dodicivirgolacinquanta"},
        {"12.5", "Dodicivirgolacinquanta"},
        {"0.05", "Zerovirgolacinque"},
        {"-21", "Menoventuno"},
        {"1000000000000", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NUM2TXT(*Decimal::parse(c.amount)), c.words) << c.amount;
}

}  // namespace
}  // namespace ctb::company
