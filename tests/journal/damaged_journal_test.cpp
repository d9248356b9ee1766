// The journal's tables damaged between two sessions: a header table cut,
// a row table whose count hides its last row, a row table whose record
// length is wrong.  The open says what it found before the company is
// used, and no posting afterwards takes a number whose rows remain or
// writes over a hidden row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "journal_fixture.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/stations.h"
#include "rt/codepage.h"
#include "rt/error.h"

using namespace ctb;
using namespace ctb::journal;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

const Date kDay = Date::fromYmd(2026, 3, 10);

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | uint8_t(b[at + size_t(i)]);
    return v;
}

void post(const company::Company& co, int entries) {
    for (int i = 0; i < entries; ++i) {
        EntryBuffer e = freeRowEntry(kDay, kCassa, kRicavi, 0, "10.00");
        ASSERT_TRUE(postEntry(co, PostMode::New, e));
    }
}

void closeCompany() {
    dbf::closeAll();
    tables::leaveStation();
    tables::leaveCompany();
}

std::string said(const Told& t) {
    std::string s;
    for (const Notice& n : t.notices) s += cp1252ToUtf8(n.text) + "\n";
    return s;
}

struct RepairYes {
    int asked = 0;
    RepairYes() {
        tables::maintenanceUi().askRepair = [this](const tables::TableDamage&) {
            ++asked;
            return true;
        };
    }
    ~RepairYes() { tables::maintenanceUi().askRepair = nullptr; }
};

}  // namespace

// PRINOTA cut inside its last header and repaired: the check names the
// entry whose rows lost their header, and the next entry is numbered past
// it, its old rows left as they are.
TEST(DamagedJournal, ACutHeaderTableLeavesNoNumberToBeTakenAgain) {
    JournalCompany co;
    post(co.context(), 3);
    closeCompany();
    const fs::path file = co.company() / "PRINOTA.DBF";
    {
        const std::string b = bytesOf(file);
        fs::resize_file(file, le(b, 8, 2) + le(b, 10, 2) * 2 + 40);
    }
    RepairYes yes;
    const Told told = tables::prepareCompanyTables(co.company());
    ASSERT_TRUE(told.ok()) << said(told);
    EXPECT_EQ(yes.asked, 1);
    const std::string text = said(told);
    EXPECT_NE(text.find("1 registrazioni con righe ma senza testata"), std::string::npos) << text;
    EXPECT_NE(text.find("Reg.N.      3 del 10-03-2026 - righe senza registrazione (2)"), std::string::npos) << text;
    EXPECT_NE(text.find("numerate dopo il numero 3"), std::string::npos) << text;

    EXPECT_EQ(nextEntryNumber(co.context()), 4);
    EntryBuffer e = freeRowEntry(kDay, kCassa, kRicavi, 0, "25.00");
    ASSERT_TRUE(postEntry(co.context(), PostMode::New, e));
    EXPECT_EQ(e.APNTNUM, 4);
    EXPECT_EQ(rowsOf(kDay, 3).size(), 2u) << "the rows of the lost header stay as they were";
    EXPECT_EQ(rowsOf(kDay, 4).size(), 2u);
    closeCompany();
}

// PRINOTA2's count one short of its rows: brought up at the open and told;
// the next posting appends after the row that was hidden.
TEST(DamagedJournal, ARowHiddenByTheCountIsBroughtBackNotOverwritten) {
    JournalCompany co;
    post(co.context(), 2);
    closeCompany();
    const fs::path file = co.company() / "PRINOTA2.DBF";
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        f.write("\x03\x00\x00\x00", 4);   // 4 rows, counted 3
    }
    RepairYes yes;
    const Told told = tables::prepareCompanyTables(co.company());
    ASSERT_TRUE(told.ok()) << said(told);
    EXPECT_EQ(yes.asked, 0) << "told, not asked";
    const std::string text = said(told);
    EXPECT_NE(text.find("L'archivio PRINOTA2 contava 3 record, ma il file ne contiene 4 interi"), std::string::npos)
        << text;
    EXPECT_NE(text.find("ogni registrazione ha le sue righe"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(co.company() / "PRINOTA2.DBF.danneggiato"));
    post(co.context(), 1);
    EXPECT_EQ(rowsOf(kDay, 2).size(), 2u);
    EXPECT_EQ(rowsOf(kDay, 3).size(), 2u);
    EXPECT_EQ(liveCount("PRINOTA2"), 6u);
    closeCompany();
}

// PRINOTA2's record length damaged (the header otherwise sound, the count
// then past the end of the file): no count repair is offered, the part
// that disagrees is named, the company is not entered, nothing written.
TEST(DamagedJournal, AWrongRecordLengthIsNamedNeverRepaired) {
    JournalCompany co;
    post(co.context(), 3);
    closeCompany();
    const fs::path file = co.company() / "PRINOTA2.DBF";
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(10);
        f.write("\x94\x01", 2);   // 404 in place of 148
    }
    const std::string before = bytesOf(file);
    const ErrorHandler saved = setErrorHandler([](ErrorObject&) { return ErrorAnswer::Default; });
    RepairYes yes;
    const Told told = tables::prepareCompanyTables(co.company());
    setErrorHandler(saved);
    EXPECT_FALSE(told.ok());
    EXPECT_EQ(yes.asked, 0);
    const std::string text = said(told);
    EXPECT_NE(text.find("L'archivio PRINOTA2 è danneggiato"), std::string::npos) << text;
    EXPECT_NE(text.find("lunghezza del record 404 invece di 148 (byte 10-11 dell'intestazione)"), std::string::npos)
        << text;
    EXPECT_NE(text.find("copia di sicurezza"), std::string::npos) << text;
    EXPECT_EQ(bytesOf(file), before);
    EXPECT_FALSE(fs::exists(co.company() / "PRINOTA2.DBF.danneggiato"));
    closeCompany();
}
