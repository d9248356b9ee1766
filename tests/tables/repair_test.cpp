// A table whose header counts more records than its file holds: named at
// the open of the company and at the start, repaired when the user agrees
// (the original kept beside it byte for byte, the count brought back to the
// whole records, the index rebuilt), left exactly as it is otherwise.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "tables/genarc.h"
#include "tables/intent.h"
#include "tables/schema.h"
#include "dbf/locks.h"
#include "rt/codepage.h"
#include "support/file_bytes.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;
namespace fs = std::filesystem;

namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderBytes(const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) out[e.path().filename().string()] = bytesOf(e.path());
    return out;
}

void putCount(const fs::path& file, uint32_t n) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    const char b[4] = {char(n), char(n >> 8), char(n >> 16), char(n >> 24)};
    f.seekp(4);
    f.write(b, 4);
}

// A company with five journal rows, closed, its indexes built.
void fiveRows(const fs::path& folder) {
    ASSERT_TRUE(prepareCompanyTables(folder));
    for (int i = 1; i <= 5; ++i)
        addRecord((folder / "PRINOTA2").string(), {{"PNTDEL", Value(Date::fromYmd(2026, 5, i))}, {"PNTNUM", Value(i)}});
    dbf::closeAll();
    leaveCompany();
}

struct Asked {
    std::vector<TableDamage> seen;
    bool answer = false;
    Asked() {
        maintenanceUi().askRepair = [this](const TableDamage& d) {
            seen.push_back(d);
            return answer;
        };
    }
    ~Asked() { maintenanceUi().askRepair = nullptr; }
};

}  // namespace

// The count past the end, with the records whole (a lost tail of the
// file) and with the last one cut short: repaired on Yes.
TEST(TableRepair, ACountPastTheEndIsRepairedKeepingTheOriginal) {
    struct Case {
        const char* name;
        uint32_t count;     // written into the header
        int cut;            // bytes taken off the end of the file
        uint32_t whole;     // the records left
        bool partial;
    };
    const Case cases[] = {{"count beyond the records", 9, 0, 5, false},
                          {"last record cut short", 5, 30, 4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempCompany tc;
        ProgressBoxes sp;
        fiveRows(tc.company());
        const fs::path file = tc.company() / "PRINOTA2.DBF";
        putCount(file, c.count);
        if (c.cut) fs::resize_file(file, fs::file_size(file) - size_t(c.cut));
        const std::string damaged = bytesOf(file);

        Asked asked;
        asked.answer = true;
        const Told told = prepareCompanyTables(tc.company());
        ASSERT_TRUE(told.ok());
        ASSERT_EQ(asked.seen.size(), 1u);
        const TableDamage& d = asked.seen[0];
        EXPECT_EQ(d.table->file, "PRINOTA2");
        EXPECT_TRUE(d.repairable);
        EXPECT_EQ(d.stated, c.count);
        EXPECT_EQ(d.whole, c.whole);
        EXPECT_EQ(d.partial, c.partial);
        EXPECT_NE(d.problem.find("il numero di record supera la fine del file"), std::string::npos) << d.problem;
        EXPECT_EQ(fs::path(d.copyName).filename(), "PRINOTA2.DBF.danneggiato");

        EXPECT_EQ(bytesOf(tc.company() / "PRINOTA2.DBF.danneggiato"), damaged) << "the copy is the original";
        dbf::Area a = dbf::open("PRINOTA2");
        ASSERT_TRUE(a.used());
        EXPECT_EQ(a.recCount(), c.whole);
        EXPECT_EQ(a.orderCount(), int(findTable("PRINOTA2")->tags.size()));
        EXPECT_TRUE(a.checkIndexes().empty());
        ASSERT_TRUE(a.setOrder(1));
        int n = 0;
        for (a.goTop(); !a.eof(); a.skip()) EXPECT_EQ(a.get("PNTNUM").asDecimal().toInt64(), ++n);
        EXPECT_EQ(n, int(c.whole));
        a.close();
        const std::string now = bytesOf(file);
        const size_t head = uint8_t(now[8]) | uint8_t(now[9]) << 8, len = uint8_t(now[10]) | uint8_t(now[11]) << 8;
        EXPECT_EQ(now.size(), head + c.whole * len + 1) << "the file ends after the whole records";
        EXPECT_EQ(now.back(), '\x1A');
        // The repair's notice, then what the check of the journal found:
        // these rows have no header.
        ASSERT_EQ(told.notices.size(), 2u);
        EXPECT_NE(told.notices[1].text.find("righe senza registrazione"), std::string::npos) << told.notices[1].text;
        EXPECT_EQ(told.notices[0].kind, Notice::Kind::Info);
        EXPECT_EQ(told.notices[0].caption, "Contabilita");
        EXPECT_EQ(told.notices[0].text, cp1252("L'archivio PRINOTA2 è stato riparato: contiene " +
                                               std::to_string(c.whole) + " record e il suo indice è stato "
                                               "ricostruito.\rL'originale è conservato come "
                                               "PRINOTA2.DBF.danneggiato."));
        // A second damage later keeps the first copy and makes another.
        dbf::closeAll();
        leaveCompany();
        putCount(file, c.whole + 3);
        ASSERT_TRUE(prepareCompanyTables(tc.company()));
        EXPECT_EQ(bytesOf(tc.company() / "PRINOTA2.DBF.danneggiato"), damaged);
        EXPECT_TRUE(fs::exists(tc.company() / "PRINOTA2.DBF.danneggiato2"));
    }
}

// No to the repair, a table held by somebody else, damage the repair cannot
// mend: the company is not entered and not one byte changes.
TEST(TableRepair, RefusedBusyOrOtherDamageChangesNothing) {
    TempCompany tc;
    ProgressBoxes sp;
    fiveRows(tc.company());
    const fs::path file = tc.company() / "PRINOTA2.DBF";
    putCount(file, 8);
    const auto before = folderBytes(tc.company());
    {
        Asked asked;   // answers No
        const Told told = prepareCompanyTables(tc.company());
        EXPECT_FALSE(told.ok());
        EXPECT_EQ(asked.seen.size(), 1u);
        EXPECT_TRUE(told.notices.empty());   // the question said it all
    }
    leaveCompany();
    EXPECT_EQ(folderBytes(tc.company()), before);

    // Somebody else has the table open (its open marker read-locked).
    const int other = ::open(file.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    ASSERT_TRUE(dbf::locks::tryLock(other, dbf::locks::kOpenMarker, 1, dbf::locks::Kind::Read));
    {
        Asked asked;
        asked.answer = true;
        const Told told = prepareCompanyTables(tc.company());
        EXPECT_FALSE(told.ok());
        ASSERT_EQ(told.notices.size(), 1u);
        EXPECT_EQ(told.notices[0].kind, Notice::Kind::Stop);
        EXPECT_NE(told.notices[0].text.find(cp1252("in uso da un altro utente")), std::string::npos)
            << told.notices[0].text;
    }
    ::close(other);
    leaveCompany();
    EXPECT_EQ(folderBytes(tc.company()), before);

    // A header length shorter than the header: told, never written.
    putCount(file, 5);
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(8);
        f.write("\x01\x00", 2);
    }
    const auto broken = folderBytes(tc.company());
    {
        Asked asked;
        asked.answer = true;
        const Told told = prepareCompanyTables(tc.company());
        EXPECT_FALSE(told.ok());
        EXPECT_TRUE(asked.seen.empty()) << "no repair is offered";
        ASSERT_EQ(told.notices.size(), 1u);
        EXPECT_EQ(told.notices[0].kind, Notice::Kind::Stop);
        EXPECT_NE(told.notices[0].text.find("copia di sicurezza"), std::string::npos) << told.notices[0].text;
    }
    leaveCompany();
    EXPECT_EQ(folderBytes(tc.company()), broken);
}

// A program table: offered at the start like a company's.
TEST(TableRepair, AProgramTableIsRepairedAtTheStart) {
    TempCompany tc;
    ProgressBoxes sp;
    prepareProgramTables(true);
    addRecord(tc.program().string() + "/AZIENDE", {{"CODAZI", Value(1)}});
    addRecord(tc.program().string() + "/AZIENDE", {{"CODAZI", Value(2)}});
    dbf::closeAll();
    const fs::path file = tc.program() / "AZIENDE.DBF";
    putCount(file, 4);
    const std::string damaged = bytesOf(file);
    Asked asked;
    asked.answer = true;
    EXPECT_TRUE(offerRepairs(Group::Program, {}, false));
    ASSERT_EQ(asked.seen.size(), 1u);
    EXPECT_EQ(asked.seen[0].table->file, "AZIENDE");
    EXPECT_EQ(bytesOf(tc.program() / "AZIENDE.DBF.danneggiato"), damaged);
    dbf::Area a = dbf::open(tc.program().string() + "/AZIENDE");
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.recCount(), 2u);
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}

// A table the entry found sound is not opened again to be checked while its
// file stays as it was; damage written in place since (the size the same)
// is named at the next entry all the same, whether the file had been still
// for a while before the entry that found it sound or had just changed.
TEST(TableRepair, DamageAfterAnEntryThatFoundTheTableSoundIsNamedAtTheNext) {
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "unchanged for an hour before" : "changed a moment before");
        TempCompany tc;
        ProgressBoxes sp;
        fiveRows(tc.company());
        const fs::path file = tc.company() / "PRINOTA2.DBF";
        if (settled) fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        {
            Asked asked;
            ASSERT_TRUE(prepareCompanyTables(tc.company()));
            EXPECT_TRUE(asked.seen.empty());
            dbf::closeAll();
            leaveCompany();
        }
        const auto size = fs::file_size(file);
        putCount(file, 9);
        ASSERT_EQ(fs::file_size(file), size);
        Asked asked;
        EXPECT_FALSE(prepareCompanyTables(tc.company()).ok());   // the repair refused: not entered
        ASSERT_EQ(asked.seen.size(), 1u);
        EXPECT_EQ(asked.seen[0].table->file, "PRINOTA2");
        EXPECT_EQ(asked.seen[0].stated, 9u);
        leaveCompany();
    }
}
