// Creation of the tables, index rebuild and journal row numbering on real
// files in a temporary program folder with one company folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "company/archives.h"
#include "tables/stations.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "rt/codepage.h"
#include "rt/error.h"
#include "rt/routines.h"
#include "support/answers.h"
#include "support/fork.h"
#include "support/company_context.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;
using namespace ctb::testing;

namespace {

// The nine prefixes handed to runCreate; between them they make the ten company tables that the
// creation test counts wait boxes for.
constexpr const char* kCompanyPrefixes[] = {"CLI", "FOR", "PIA", "CAU", "IVA",
                                            "REGIVA", "PRGIVA", "CES", "PNOTA"};

// Sums what runCreate answers for each prefix. The tests below show the sum is 20 in a fresh
// folder, 10 once the tables exist but their indexes do not, and 0 after rebuildCompanyIndexes.
int createCompanyTables(const std::filesystem::path& folder) {
    int n = 0;
    for (auto p : kCompanyPrefixes) n += runCreate(p, folder);
    return n;
}

bool fileThere(const std::filesystem::path& p) { return std::filesystem::exists(p); }

// Appends one journal row to PRINOTA2 in the current company's folder. The tests pass a PROGNUM
// such as 99 or 5 that numbering would never give, so a row the numbering leaves alone is easy to
// see.
void addRow(Date d, int entry, int prognum = 0) {
    addRecord("PRINOTA2", {{"PNTDEL", Value(d)}, {"PNTNUM", Value(entry)}, {"PROGNUM", Value(prognum)}});
}

// Walks the records by physical number with goTo, not by an index, so a deleted row still shows up
// at its place and the order matches the order of appending.
std::vector<std::pair<int, int>> rowNumbers() {   // (PNTNUM, PROGNUM) in record order
    std::vector<std::pair<int, int>> out;
    dbf::Area a = dbf::open("PRINOTA2");
    for (uint32_t r = 1; r <= a.recCount(); ++r) {
        EXPECT_TRUE(a.goTo(r));
        out.emplace_back(a.get("PNTNUM").asDecimal().toInt64(), a.get("PROGNUM").asDecimal().toInt64());
    }
    a.close();
    return out;
}

}  // namespace

TEST(TableCreation, FreshCompanyGetsTenTablesAndTheirIndexes) {
    TempCompany tc;
    ProgressBoxes sp;
    // A fresh folder: each table file and each index file is missing, which gives 20.
    EXPECT_EQ(createCompanyTables(tc.company()), 20);
    // One wait box per table made, ten in all, in the order of kCompanyPrefixes; the first two
    // texts below belong to the clients and the suppliers.
    EXPECT_EQ(sp.count("wait"), 10);
    EXPECT_EQ(sp.shown.front().text, "Generazione Archivio Clienti in corso ...");
    EXPECT_EQ(sp.shown[1].text, "Generazione archivio Fornitori in corso ...");
    // The journal's memo file is made along with its table.
    EXPECT_TRUE(fileThere(tc.company() / "PRINOTA.FPT"));
    // Nothing more is created; the ten index files are still missing.
    EXPECT_EQ(createCompanyTables(tc.company()), 10);

    // Once every index exists, creating again has nothing left to do.
    ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    EXPECT_EQ(createCompanyTables(tc.company()), 0);
    // Each company table must match its definition: the record length read from header bytes
    // 10-11, the tags and their order, and the field count.
    for (auto* t : groupTables(Group::Company)) {
        SCOPED_TRACE(t->file);
        EXPECT_EQ(recordLengthOnDisk(tc.company() / (t->file + ".DBF")), t->recordLength());
        dbf::Area a = dbf::open(t->file);
        ASSERT_TRUE(a.used());
        ASSERT_EQ(a.orderCount(), static_cast<int>(t->tags.size()));
        for (int i = 1; i <= a.orderCount(); ++i) EXPECT_EQ(a.orderName(i), t->tags[i - 1].name);
        EXPECT_EQ(a.structure().size(), t->fields.size());
        a.close();
    }
    dbf::Area p = dbf::open("PIACON");
    EXPECT_FALSE(p.orderFor(7).empty());
    p.close();
}

TEST(TableCreation, RecordLengthsOnDiskMatchTheDefinitions) {
    TempCompany tc;
    ProgressBoxes sp;
    // A fresh program folder answers 6; at the end, with everything there, it answers 0.
    EXPECT_EQ(prepareProgramTables(), 6);
    createCompanyTables(tc.company());
    const std::pair<const char*, int> cases[] = {
        {"prog/COMUNI.DBF", 50},  {"prog/AZIENDE.DBF", 955}, {"prog/IMPEGNI.DBF", 110},
        {"AZ1/CLIENTI.DBF", 518}, {"AZ1/FORNITO.DBF", 513},  {"AZ1/PIACON.DBF", 132},
        {"AZ1/CAUCON.DBF", 258},  {"AZ1/CODIVA.DBF", 65},    {"AZ1/REGIVA.DBF", 14},
        {"AZ1/PRGIVA.DBF", 761},  {"AZ1/CESPITI.DBF", 133},  {"AZ1/PRINOTA.DBF", 168},
        {"AZ1/PRINOTA2.DBF", 148},
    };
    // The paths are relative to the temporary root, so "prog/" and "AZ1/" pick the program folder
    // and the company folder.
    for (auto& [file, len] : cases) EXPECT_EQ(recordLengthOnDisk(tc.root() / file), len) << file;
    // The program group was indexed too, since its tables were new.
    for (const char* f : {"COMUNI.CDX", "AZIENDE.CDX", "IMPEGNI.CDX"})
        EXPECT_TRUE(fileThere(tc.program() / f)) << f;
    EXPECT_EQ(prepareProgramTables(), 0);
}

TEST(TableCreation, OpeningACompanyRebuildsWhenOneIndexIsMissing) {
    TempCompany tc;
    ProgressBoxes sp;
    int loads = 0;
    // The routine only counts its calls, so the test can see that each prepareCompanyTables runs
    // it exactly once.
    registerRoutine("LOAD_CAUCON", [&](std::span<const Value>) { ++loads; return Value(true); });
    ASSERT_TRUE(prepareCompanyTables(tc.company()));
    EXPECT_EQ(loads, 1);
    for (auto* t : groupTables(Group::Company)) EXPECT_TRUE(fileThere(tc.company() / (t->file + ".CDX")));

    // Two clients with the first one deleted; the rebuild that follows must pack it away, which
    // the count of 1 further down shows.
    addRecord("CLIENTI", {{"CODCLI", Value(1)}, {"DESCLI", Value("UNO")}});
    addRecord("CLIENTI", {{"CODCLI", Value(2)}, {"DESCLI", Value("DUE")}});
    {
        dbf::Area a = dbf::open("CLIENTI");
        EXPECT_TRUE(a.goTo(1));
        EXPECT_TRUE(a.lock());
        EXPECT_TRUE(a.deleteRecord());
        a.close();
    }
    // Removing a single index is enough to make the next preparation rebuild every index of the
    // company.
    std::filesystem::remove(tc.company() / "PRINOTA2.CDX");
    ASSERT_TRUE(prepareCompanyTables(tc.company()));
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(fileThere(tc.company() / "PRINOTA2.CDX"));
    dbf::Area a = dbf::open("CLIENTI");
    EXPECT_EQ(a.recCount(), 1u);   // packed by the rebuild of every index
    a.close();
    // The routine is unregistered so later tests do not call this lambda, whose counter has gone
    // out of scope.
    unregisterRoutine("LOAD_CAUCON");
}

// The maintenance of a company works in the folder it is given, whichever
// company is current: nothing is made, rebuilt or numbered in the current
// one's folder.
TEST(TableCreation, TheNamedFolderIsWorkedNotTheCurrentOne) {
    TempCompany tc;
    ProgressBoxes sp;
    // A second company folder next to AZ1, which stays the current one throughout.
    const std::filesystem::path other = tc.root() / "AZ2";
    std::filesystem::create_directories(other);
    ASSERT_TRUE(prepareCompanyTables(other));
    for (auto* t : groupTables(Group::Company)) {
        EXPECT_TRUE(fileThere(other / (t->file + ".DBF"))) << t->file;
        EXPECT_TRUE(fileThere(other / (t->file + ".CDX"))) << t->file;
    }
    const std::string rows = (other / "PRINOTA2").string();
    // The rows are added in reverse date order, so numbering by date gives record 1 (March)
    // PROGNUM 2 and record 2 (January) PROGNUM 1.
    addRecord(rows, {{"PNTDEL", Value(Date::fromYmd(2026, 3, 1))}, {"PNTNUM", Value(2)}});
    addRecord(rows, {{"PNTDEL", Value(Date::fromYmd(2026, 1, 5))}, {"PNTNUM", Value(1)}});
    // Every area is closed first: a rebuild is refused while another area has its table open (see
    // RefusedWhileAnotherAreaHasTheTableOpen).
    dbf::closeAll();
    ASSERT_TRUE(rebuildCompanyIndexes(other));
    {
        dbf::Area a = dbf::open(rows);
        ASSERT_TRUE(a.used());
        std::vector<int64_t> numbers;
        for (uint32_t r = 1; r <= a.recCount(); ++r)
            if (a.goTo(r)) numbers.push_back(a.get("PROGNUM").asDecimal().toInt64());
        EXPECT_EQ(numbers, (std::vector<int64_t>{2, 1}));
        a.close();
    }
    // The current company's folder must still hold nothing at all.
    EXPECT_TRUE(std::filesystem::is_empty(tc.company()));
}

// A journal whose index an earlier version made (the rows' first two tags):
// opening the company adds the tag by account and counterpart, kept with the
// rows already there.
TEST(TableCreation, OpeningACompanyAddsTheTagsItsIndexLacks) {
    TempCompany tc;
    ProgressBoxes sp;
    ASSERT_TRUE(prepareCompanyTables(tc.company()));
    for (int i = 1; i <= 3; ++i)
        addRecord("PRINOTA2", {{"PNTDEL", Value(Date::fromYmd(2026, 1, i))}, {"PNTNUM", Value(i)},
                               {"CONTO", Value("103001")}, {"CLIFOR", Value(i == 2 ? 7 : 5)}});
    const TableDef& rows = *findTable("PRINOTA2");
    // The definition has three tags; the index built below keeps only the first two.
    ASSERT_EQ(rows.tags.size(), 3u);
    {
        // Opened exclusively so the index can be rebuilt with the shorter tag list, as an older
        // index would have it.
        dbf::Area a = dbf::open("PRINOTA2", dbf::OpenOptions{.mode = dbf::OpenMode::Exclusive});
        std::vector<dbf::TagSpec> older;
        for (size_t i = 0; i < 2; ++i) older.push_back({rows.tags[i].name, rows.tags[i].key});
        ASSERT_TRUE(a.rebuildIndex(older, false));
        a.close();
    }
    ASSERT_TRUE(prepareCompanyTables(tc.company()));
    dbf::Area a = dbf::open("PRINOTA2");
    ASSERT_EQ(a.orderCount(), 3);
    EXPECT_EQ(a.orderKey(3), rows.tags[2].key);
    ASSERT_TRUE(a.setOrder(3));
    // The seek on the added tag finds record 2, the one row with counterpart 7, so the rows that
    // were already there are in the new tag.
    ASSERT_TRUE(a.seek(Value("103001     7"), false));
    EXPECT_EQ(a.recNo(), 2u);
    a.close();
}

TEST(IndexRebuild, RefusedWhileAnotherAreaHasTheTableOpen) {
    TempCompany tc;
    ProgressBoxes sp;
    // Every "in use" question is answered with a cancel, so the rebuild gives up after asking
    // once.
    BusyAnswers cancel(false);
    createCompanyTables(tc.company());
    ASSERT_TRUE(rebuildIndex(*findTable("CAUCON"), tc.company()).ok());
    // A second area holds CAUCON open while its rebuild is tried.
    dbf::Area other = dbf::open("CAUCON");
    ASSERT_TRUE(other.used());
    const Result<long> refused = rebuildIndex(*findTable("CAUCON"), tc.company());
    EXPECT_EQ(refused.fail(), Fail::Busy);
    EXPECT_NE(refused.message().find("in uso"), std::string::npos) << refused.message();
    ASSERT_EQ(cancel.asked.size(), 1u);
    EXPECT_EQ(cancel.asked[0].caption, "Apertura Archivio");
    other.close();
    // The refused rebuild leaves the existing index file in place.
    EXPECT_TRUE(fileThere(tc.company() / "CAUCON.CDX"));
}

// "Verifica Archivi" refused by a table another station has open: the
// failure names the station inside the company, by its slot.
TEST(IndexRebuild, BusyTableNamesTheStationInside) {
    TempCompany tc;
    {
        ProgressBoxes sp;
        prepareProgramTables(true);
        createCompanyTables(tc.company());
        ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    }
    dbf::closeAll();
    // The pipe lets the parent wait until the child has CAUCON open; a byte of 1 means the open
    // worked.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child enters the company as a station, opens CAUCON and keeps it open in pause until it
    // is killed.
    pid_t child = spawn([&] {
        enterStation(tc.company().string());
        dbf::Area a = dbf::open("CAUCON");
        char b = a.used() ? 1 : 0;
        (void)!::write(ready[1], &b, 1);
        ::pause();
        return 0;
    });
    char b = 0;
    ASSERT_EQ(::read(ready[0], &b, 1), 1);
    ASSERT_EQ(b, 1);
    ProgressBoxes sp;
    Answers yes(true);
    BusyAnswers cancel(false);
    // The child is killed and reaped only after the check, so CAUCON stays in use for the whole of
    // it.
    const Told told = verifyArchives(tc.company(), tc.context().code(), {.confirm = yes.ask()});
    ::kill(child, SIGKILL);
    (void)waitFor(child);
    ASSERT_FALSE(told.ok());
    const std::string& why = told.status.message;
    EXPECT_NE(why.find("CAUCON: in uso da un altro utente (nell'azienda: "), std::string::npos) << why;
    EXPECT_NE(why.find(" su questo computer (") , std::string::npos) << why;
    // The child's pid is part of how the station is named.
    EXPECT_NE(why.find("pid " + std::to_string(child) + ","), std::string::npos) << why;
    EXPECT_TRUE(told.notices.empty());   // no counts after a failed check
}

TEST(IndexRebuild, RepairsADamagedIndex) {
    TempCompany tc;
    ProgressBoxes sp;
    createCompanyTables(tc.company());
    ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    addRecord("CESPITI", {{"CODCES", Value(4)}, {"DESCES", Value("FURGONE")}});
    {
        // "r+b" overwrites the first 1024 bytes of the index with 0xFF and keeps the rest of the
        // file.
        FILE* f = fopen((tc.company() / "CESPITI.CDX").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::string junk(1024, '\xFF');
        fwrite(junk.data(), 1, junk.size(), f);
        fclose(f);
    }
    // The rebuild answers 1 here, with one record in CESPITI; -1 stands for a failed result.
    EXPECT_EQ(rebuildIndex(*findTable("CESPITI"), tc.company()).value_or(-1L), 1);
    dbf::Area a = dbf::open("CESPITI");
    ASSERT_TRUE(a.used());
    EXPECT_EQ(a.orderCount(), 2);
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}

TEST(IndexRebuild, ReportCountsAndText) {
    TempCompany tc;
    ProgressBoxes sp;
    prepareProgramTables(true);
    createCompanyTables(tc.company());
    // Three clients and one company record, so the report below has counts other than zero.
    for (int i = 1; i <= 3; ++i) addRecord("CLIENTI", {{"CODCLI", Value(i)}});
    addRecord(tc.program().string() + "/AZIENDE", {{"CODAZI", Value(1)}});
    // Not confirmed (or nobody to ask): nothing rebuilt, nothing told.
    Answers no(false);
    std::vector<std::string> said;
    maintenanceUi().say = [&](const std::string& s) { said.push_back(s); };
    // There is no confirm callback in the first options and a "no" answer in the second; both end
    // with nothing done and nothing told.
    for (const ArchiveCheckOptions& o : {ArchiveCheckOptions{}, ArchiveCheckOptions{.confirm = no.ask()}}) {
        const Told told = verifyArchives(tc.company(), tc.context().code(), o);
        EXPECT_TRUE(told.ok());
        EXPECT_TRUE(told.notices.empty());
    }
    // Only the second run asked, since the first had nobody to ask.
    EXPECT_EQ(no.asked, std::vector<std::string>{"Confermi Verifica Archivi e Ricostruzione Indici ?"});
    EXPECT_TRUE(said.empty());
    Answers yes(true);
    const Told told = verifyArchives(tc.company(), tc.context().code(), {.confirm = yes.ask()});
    maintenanceUi() = {};
    ASSERT_TRUE(told.ok());
    ASSERT_EQ(told.notices.size(), 1u);
    const Notice& info = told.notices[0];
    EXPECT_EQ(info.kind, Notice::Kind::Info);
    EXPECT_EQ(info.caption, "Verifica Archivi");
    const std::string& t = info.text;
    // Only the prefix up to "00:00:0" is checked, so any run under ten seconds passes; the report
    // separates its lines with '\r'.
    EXPECT_EQ(t.rfind("Verifica Archivi e Ricostruzioni Indici completata in 00:00:0", 0), 0u) << t;
    EXPECT_NE(t.find(" !\rIn Archivio ci sono: \r1 AZIENDE\r\rL'azienda 1 contiene:\r3 CLIENTI\r"
                     "0 FORNITORI\r"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("0 REGISTRAZIONI IN PRIMA NOTA\r"), std::string::npos);
    EXPECT_NE(std::find(said.begin(), said.end(), "Ricostruzione Indice CLIENTI in corso ..."),
              said.end());
    EXPECT_NE(std::find(said.begin(), said.end(), "Verifica Prima Nota in corso ..."), said.end());

    // With no company open only the program folder is rebuilt and reported.
    const Told programOnly = verifyArchives({}, 0, {.confirm = yes.ask()});
    ASSERT_TRUE(programOnly.ok());
    ASSERT_EQ(programOnly.notices.size(), 1u);
    EXPECT_EQ(programOnly.notices[0].text.find("L'azienda"), std::string::npos);
    EXPECT_NE(programOnly.notices[0].text.find("1 AZIENDE"), std::string::npos);

    ArchiveCounts c;
    c.aziende = 1234;
    // 3725 seconds is 1 h 2 min 5 s, hence "01:02:05"; 1234 is written with a dot as the thousands
    // separator.
    EXPECT_EQ(archiveReport(c, 3725, 0),
              "Verifica Archivi e Ricostruzioni Indici completata in 01:02:05 !\r"
              "In Archivio ci sono: \r1.234 AZIENDE");
}

TEST(RowNumbering, NumbersRowsInDateOrder) {
    // The same setup through a company context, used by the company:: forms of the rebuild and the
    // numbering.
    ScratchCompany tc;
    ProgressBoxes sp;
    createCompanyTables(tc.folder());
    ASSERT_TRUE(company::rebuildCompanyIndexes(tc.context()));
    addRow(Date::fromYmd(2026, 3, 1), 2, 99);
    addRow(Date::fromYmd(2026, 1, 5), 1, 99);
    addRow(Date::fromYmd(2026, 3, 1), 2, 99);
    addRow(Date::fromYmd(2025, 12, 31), 7, 99);
    addRow(Date(), 9, 99);                      // an empty date comes first, as in the key
    addRow(Date::fromYmd(2025, 1, 1), 8, 99);   // deleted: hidden, left alone
    {
        dbf::Area a = dbf::open("PRINOTA2");
        EXPECT_TRUE(a.goTo(6));
        EXPECT_TRUE(a.lock());
        EXPECT_TRUE(a.deleteRecord());
        a.close();
    }
    ASSERT_TRUE(company::numberJournalRows(tc.context()));
    // Numbered in date order with ties kept in record order: empty date (9) gets 1, 2025-12-31
    // gets 2, 2026-01-05 gets 3, then the two March rows get 4 and 5 in their record order; the
    // deleted row keeps 99.
    EXPECT_EQ(rowNumbers(), (std::vector<std::pair<int, int>>{{2, 4}, {1, 3}, {2, 5}, {7, 2}, {9, 1}, {8, 99}}));
    dbf::Area a = dbf::open("PRINOTA2");
    EXPECT_TRUE(a.checkIndexes().empty());
    a.close();
}

TEST(RowNumbering, ABusyRowStopsBeforeAnyNumberIsWritten) {
    TempCompany tc;
    ProgressBoxes sp;
    BusyAnswers cancel(false);
    createCompanyTables(tc.company());
    ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    EXPECT_TRUE(numberJournalRows(tc.company()));   // empty journal: nothing to do
    addRow(Date::fromYmd(2026, 1, 1), 1, 5);
    addRow(Date::fromYmd(2026, 1, 2), 2, 5);
    addRow(Date::fromYmd(2026, 1, 3), 3, 5);
    // A second area locks row 3, the last row of the journal.
    dbf::Area other = dbf::open("PRINOTA2");
    EXPECT_TRUE(other.goTo(3));
    ASSERT_TRUE(other.lock());
    const Status busy = numberJournalRows(tc.company());
    EXPECT_EQ(busy.fail, Fail::Busy);
    EXPECT_EQ(busy.message, cp1252("Numerazione righe di Prima Nota non eseguita:\runa riga è occupata da un "
                                   "altro utente !"));
    // Rows 1 and 2 come before the locked row and still keep 5, so no number is written until
    // every row has been taken.
    EXPECT_EQ(rowNumbers(), (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}, {3, 5}}));
    ASSERT_EQ(cancel.asked.size(), 1u);   // one question for every row
    EXPECT_EQ(cancel.asked[0].caption, "Modifica Record");
    other.close();
    // Once the lock is released, the rows are numbered 1 to 3 in date order.
    EXPECT_TRUE(numberJournalRows(tc.company()));
    EXPECT_EQ(rowNumbers(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));
}

namespace {

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    // Only the folder's own entries, with no recursion; the map compares file names and full
    // contents.
    std::map<std::string, std::string> out;
    for (auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

}  // namespace

// "Verifica Archivi" on a folder nobody may write: the cause is said (never
// "occupato", never a retry question), no success counts are told, and no
// file changes.
TEST(IndexRebuild, ReadOnlyFolderIsReportedWithItsCause) {
    TempCompany tc;
    {
        ProgressBoxes sp;
        prepareProgramTables(true);
        createCompanyTables(tc.company());
        ASSERT_TRUE(rebuildCompanyIndexes(tc.company()));
    }
    addRecord(tc.program().string() + "/AZIENDE", {{"CODAZI", Value(1)}});
    dbf::closeAll();
    namespace fs = std::filesystem;
    // The root stays open so the folders inside can still be reached.
    fs::permissions(tc.root(), fs::perms(0755));
    for (const auto& d : {tc.program(), tc.company()}) {
        // Files are set read-only and the folders to 0555, so nothing can be written or made in
        // them.
        for (auto& e : fs::directory_iterator(d)) fs::permissions(e.path(), fs::perms(0444));
        fs::permissions(d, fs::perms(0555));
    }
    auto before = snapshot(tc.program());
    auto beforeCompany = snapshot(tc.company());
    // The check runs through runUnprivileged, and each problem is gathered into the string it
    // returns; an empty string means it passed.
    std::string failures = runUnprivileged([&tc] {
        ProgressBoxes sp;
        Answers yes(true);
        BusyAnswers retry(true);
        std::string r;
        const Told told = verifyArchives(tc.company(), tc.context().code(), {.confirm = yes.ask()});
        if (told.ok()) r += "IND_DBF answered success; ";
        if (!retry.asked.empty()) r += "asked to retry a table it cannot write; ";
        for (const Notice& n : told.notices) r += "told: " + n.text + "; ";
        const std::string& why = told.status.message;
        for (const char* want : {"Verifica Archivi non completata", "AZIENDE: la cartella", "permesso negato",
                                 "CLIENTI:", "PRINOTA2:"})
            if (why.find(cp1252(want)) == std::string::npos) r += std::string("missing \"") + want + "\"; ";
        if (why.find("occupato") != std::string::npos) r += "said occupato; ";
        if (!r.empty()) r += "text: " + why;
        return r;
    });
    EXPECT_EQ(failures, "");
    EXPECT_EQ(snapshot(tc.program()), before);
    EXPECT_EQ(snapshot(tc.company()), beforeCompany);
    // Write permission comes back so that TempCompany's cleanup can remove the folders.
    for (const auto& d : {tc.program(), tc.company()}) fs::permissions(d, fs::perms(0755));
}

// A damaged AZIENDE.DBF: the error is answered "DEFAULT", and the check ends
// naming the table and its damage instead of "0 AZIENDE"; the file is kept.
TEST(IndexRebuild, DamagedProgramTableIsReportedNotCountedAsEmpty) {
    TempCompany tc;
    ProgressBoxes sp;
    prepareProgramTables(true);
    addRecord(tc.program().string() + "/AZIENDE", {{"CODAZI", Value(1)}});
    dbf::closeAll();
    auto file = tc.program() / "AZIENDE.DBF";
    {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        // Bytes 8-9 of the header, little-endian, hold the header length; writing 1 there is what
        // breaks the file.
        f.seekp(8);
        f.write("\x01\x00", 2);   // a header length shorter than the header itself
    }
    auto before = snapshot(tc.program());
    int errors = 0;
    // Every engine error is counted and answered Default, so the check goes on instead of stopping
    // at the error.
    setErrorHandler([&errors](ErrorObject&) {
        ++errors;
        return ErrorAnswer::Default;
    });
    Answers yes(true);
    const Told told = verifyArchives({}, 0, {.confirm = yes.ask()});
    // The handler is removed before the lambda's captured counter goes out of scope.
    setErrorHandler({});
    EXPECT_GE(errors, 1);
    EXPECT_FALSE(told.ok());
    EXPECT_TRUE(told.notices.empty());
    // The damage is named instead of the table being counted as empty, and the snapshot shows the
    // file was left untouched.
    EXPECT_NE(told.status.message.find("AZIENDE: archivio danneggiato"), std::string::npos) << told.status.message;
    EXPECT_EQ(snapshot(tc.program()), before);
}
