// The closing of a company given by its context, in a scratch folder: the
// settings come from the context (none by name), the folders from its folder
// (the process's data folder elsewhere, untouched), and the process's
// current folder is never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "closing_fixture.h"
#include "rt/paths.h"
#include "support/company_context.h"
#include "support/guards.h"

using namespace ctb;
using namespace ctb::testing;
namespace fs = std::filesystem;

TEST(ClosingContext, ClosesTheGivenCompanyInItsFolder) {
    accounts::registerAccountsRoutines();
    journal::registerJournalRoutines();
    const fs::path cwd = fs::current_path();
    SeededContext co(closingSettings());
    const company::Company& c = co.context();
    ASSERT_TRUE(accounts::loadReasonList(c));
    for (const char* a : {kApertura, kRisultato})
        addRecord("PIACON", {{"CODCON", Value(a)}, {"DESCON", Value("CONTO")}, {"TIPCON", Value("1")}});
    addRecord("CLIENTI", {{"CODCLI", Value(7)}, {"DESCLI", Value("VERDI SNC")}});
    for (journal::EntryBuffer e : {freeRowEntry(Date::fromYmd(2026, 3, 1), kClienti, kRicavi, 7, "1000.00"),
                                   freeRowEntry(Date::fromYmd(2026, 4, 1), kAcquisti, kCassa, 0, "700.00"),
                                   freeRowEntry(Date::fromYmd(2027, 1, 10), kCassa, kRicavi, 0, "100.00")}) {
        Status r = journal::postEntry(c, journal::PostMode::New, e);
        ASSERT_TRUE(r) << r.message;
    }

    // Files named without a folder would land in another, empty folder.
    const fs::path elsewhere = co.folder() / "ALTROVE";
    fs::create_directories(elsewhere);
    std::optional<ScopedDataFolder> away(std::in_place, elsewhere);
    Status st = closing::closeYear(c, kClosing);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(headersOf(co.folder() / "2026").size(), 2u);
    // The new year's entry, then the openings: the customer's balance on the
    // context's control account carries the customer, the result its account.
    auto now = headersOf(co.folder());
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(rtrim(now[1].NOTE), "Apertura Conti Cliente");
    EXPECT_EQ(rtrim(now[3].NOTE), "Risultato d'esercizio");
    int customer = 0;
    for (auto& r : rowsIn(co.folder()))
        if (r.PNTNUM == now[1].PNTNUM && rtrim(r.CONTO) == kClienti) customer = r.CLIFOR;
    EXPECT_EQ(customer, 7);
    for (const char* work : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
        EXPECT_FALSE(fs::exists(co.folder() / work)) << work;
    EXPECT_EQ(dataFolder(), elsewhere);
    EXPECT_EQ(fs::current_path(), cwd);

    // Once more for the same year: refused, nothing changed.
    EXPECT_EQ(closing::closeYear(c, kClosing).fail, Fail::Taken);
    EXPECT_EQ(headersOf(co.folder()).size(), 4u);

    // What a closing killed before its point of no return leaves is thrown
    // away in the company folder given.
    std::ofstream(co.folder() / closing::kStateFile) << "CTB-CHIUSURA\nA\n2027\n20271231\n";
    fs::create_directories(co.folder() / closing::kArchiveWork);
    EXPECT_TRUE(closing::recoverClosing(co.folder()));
    for (const char* work : {closing::kStateFile, closing::kArchiveWork})
        EXPECT_FALSE(fs::exists(co.folder() / work)) << work;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    away.reset();
    EXPECT_EQ(dataFolder(), co.folder());
}

// A journal row whose side byte is damaged would open its account on no side
// (or the wrong one): the closing is refused, naming the entry, and the
// company is as before.
TEST(ClosingContext, ARowWithADamagedSideRefusesTheClosingAndChangesNothing) {
    accounts::registerAccountsRoutines();
    journal::registerJournalRoutines();
    SeededContext co(closingSettings());
    const company::Company& c = co.context();
    ASSERT_TRUE(accounts::loadReasonList(c));
    for (const char* a : {kApertura, kRisultato})
        addRecord("PIACON", {{"CODCON", Value(a)}, {"DESCON", Value("CONTO")}, {"TIPCON", Value("1")}});
    journal::EntryBuffer e = freeRowEntry(Date::fromYmd(2026, 3, 1), kCassa, kRicavi, 0, "100.00");
    ASSERT_TRUE(journal::postEntry(c, journal::PostMode::New, e));
    addRecord("PRINOTA2", {{"PNTNUM", Value(1)}, {"PNTDEL", Value(Date::fromYmd(2026, 3, 1))}, {"POS", Value("D")},
                           {"CONTO", Value(kCassa)}, {"SEGNO", Value("d")}, {"IMPORTO", Value(Decimal(5))}});
    dbf::closeAll();
    const size_t rows = rowsIn(co.folder()).size();

    Status st = closing::closeYear(c, kClosing);
    EXPECT_EQ(st.fail, Fail::Invalid);
    EXPECT_NE(st.message.find("Reg.N. 1 del 01-03-2026: segno del rigo non valido (\"d\")"), std::string::npos)
        << st.message;
    EXPECT_EQ(rowsIn(co.folder()).size(), rows);
    EXPECT_FALSE(fs::exists(co.folder() / "2026"));
    for (const char* work : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
        EXPECT_FALSE(fs::exists(co.folder() / work)) << work;
}
