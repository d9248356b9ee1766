// The year-end closing without windows: the archive, the cut of both
// folders, the opening entries, the archive list and switch, the refusals
// that change nothing, and the closing password.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "closing_fixture.h"
#include "rt/paths.h"
#include "company/aziende.h"
#include "company/azisel.h"
#include "company/causes.h"
#include "dbf/fileio.h"
#include "journal/closedyear.h"
#include "rt/codepage.h"
#include "rt/password.h"
#include "rt/paths.h"
#include "support/fork.h"
#include "support/small_disk.h"

namespace ctb::testing {
namespace {

namespace fs = std::filesystem;
using closing::ClosingSettings;
using closing::OpeningBalance;

Decimal sumOn(const std::vector<journal::RowRecord>& rows, const std::string& account) {
    Decimal s;
    for (auto& r : rows)
        if (rtrim(r.CONTO) == account) s += r.SEGNO == "D" ? r.IMPORTO : Decimal() - r.IMPORTO;
    return s;
}

// Whether a folder's table holds records marked deleted.
bool holdsDeleted(const fs::path& dir, const char* table) {
    dbf::Area a = dbf::open((dir / table).string(), {.openIndex = false});
    bool any = false;
    for (uint32_t r = 1; r <= a.recCount(); ++r) any = any || (a.goTo(r) && a.deleted());
    a.close();
    return any;
}

TEST(Closing, ArchivesTheYearAndOpensTheNextOne) {
    ClosingCompany c;
    c.postYear();
    // A customer deleted during the year: packed away in both years.
    {
        dbf::Area a = dbf::open((c.company() / "CLIENTI").string());
        ASSERT_TRUE(a.append() && a.put("CODCLI", Value(8)) && a.put("DESCLI", Value("BIANCHI")) && a.deleteRecord() &&
                    a.commit());
        a.close();
    }
    const auto customers = liveRecords(c.company(), "CLIENTI");
    ASSERT_TRUE(holdsDeleted(c.company(), "CLIENTI"));
    std::vector<int> steps;
    int meterMoves = 0;
    closing::ClosingProgress p{.say = {}, .step = [&](int s) { steps.push_back(s); },
                               .meter = [&](double) { ++meterMoves; }};
    Status st = closing::closeYear(c.context(), kClosing, p);
    ASSERT_TRUE(st.ok()) << st.message;
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_GT(meterMoves, 7);

    // The archive holds E1-E3 and nothing after the closing date.
    const fs::path arc = c.company() / "2026";
    auto archived = headersOf(arc);
    ASSERT_EQ(archived.size(), 3u);
    for (auto& h : archived) EXPECT_LE(h.PNTDEL, kClosing);
    auto arcRows = rowsIn(arc);
    EXPECT_FALSE(arcRows.empty());
    for (auto& r : arcRows) EXPECT_LE(r.PNTDEL, kClosing);
    EXPECT_TRUE(fs::exists(arc / "PIACON.DBF") || fs::exists(arc / "piacon.dbf"));
    // Both years' other tables packed and indexed, their records as they were.
    for (const fs::path& dir : {arc, c.company()}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(liveRecords(dir, "CLIENTI"), customers);
        EXPECT_FALSE(holdsDeleted(dir, "CLIENTI"));
        dbf::Area a = dbf::open((dir / "CLIENTI").string());
        ASSERT_TRUE(a.used());
        EXPECT_EQ(a.checkIndexes(), std::vector<std::string>{});
        a.close();
    }

    // The company: the new year's entry, then the openings of 1 January.
    auto now = headersOf(c.company());
    ASSERT_EQ(now.size(), 5u);
    EXPECT_EQ(now[0].PNTNUM, 4);
    EXPECT_EQ(now[0].PNTDEL, Date::fromYmd(2027, 1, 10));
    struct Expect {
        const char* note;
        int cliFor;
        const char* debit;
        const char* credit;
        const char* amount;
    };
    const Expect want[] = {{"Apertura Conti Cliente", 7, kClienti, kApertura, "1000.00"},
                           {"Apertura Conti", 0, kApertura, kCassa, "1000.00"},
                           {"Apertura Conti", 0, kBanca, kApertura, "300.00"},
                           {"Risultato d'esercizio", 0, kApertura, kRisultato, "300.00"}};
    auto rows = rowsIn(c.company());
    for (size_t i = 0; i < 4; ++i) {
        const auto& h = now[i + 1];
        SCOPED_TRACE(want[i].note);
        EXPECT_EQ(h.PNTNUM, int(i) + 5);
        EXPECT_EQ(h.PNTDEL, Date::fromYmd(2027, 1, 1));
        EXPECT_EQ(rtrim(h.NOTE), want[i].note);
        EXPECT_EQ(h.CODCAU, kCauGiroconto);
        std::map<std::string, std::string> sides;
        int customer = 0;
        for (auto& r : rows)
            if (r.PNTNUM == h.PNTNUM) {
                sides[r.SEGNO] = rtrim(r.CONTO);
                EXPECT_EQ(r.IMPORTO, D(want[i].amount));
                if (rtrim(r.CONTO) == kClienti) customer = r.CLIFOR;
            }
        EXPECT_EQ(sides["D"], want[i].debit);
        EXPECT_EQ(sides["A"], want[i].credit);
        EXPECT_EQ(customer, want[i].cliFor);   // on the control account's row
    }
    EXPECT_TRUE(sumOn(rows, kApertura).isZero());
    for (const char* none : {"501001", "502001", "103001", kRicavi, kAcquisti})
        EXPECT_TRUE(std::none_of(rows.begin(), rows.end(), [&](auto& r) {
            return r.PNTDEL == Date::fromYmd(2027, 1, 1) && rtrim(r.CONTO) == none;
        })) << none;
    // The new year's rows numbered from 1; nothing of the work left behind.
    std::vector<int> prog;
    for (auto& r : rows) prog.push_back(r.PROGNUM);
    std::sort(prog.begin(), prog.end());
    for (size_t i = 0; i < prog.size(); ++i) EXPECT_EQ(prog[i], int(i) + 1);
    EXPECT_EQ(indexProblems("PRINOTA2"), std::vector<std::string>{});
    for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
        EXPECT_FALSE(fs::exists(c.company() / w)) << w;

    // The closing date came with the company's new files (the archive keeps
    // none of its own year): an entry of the archived year is refused there.
    EXPECT_EQ(*journal::lastClosingDate(c.company()), kClosing);
    EXPECT_FALSE(fs::exists(arc / journal::kClosingFile));
    journal::EntryBuffer late = purchaseInvoice(c.context(), Date::fromYmd(2026, 12, 20));
    const Status refused = journal::postEntry(c.context(), journal::PostMode::New, late);
    EXPECT_EQ(refused.fail, Fail::Invalid);
    EXPECT_NE(refused.message.find(cp1252("l'anno 2026 è chiuso")), std::string::npos) << refused.message;
    EXPECT_EQ(headersOf(c.company()).size(), 5u);

    // A second closing into the same year is refused, nothing touched.
    auto before = liveRecords(c.company(), "PRINOTA2");
    Status again = closing::closeYear(c.context(), kClosing);
    EXPECT_EQ(again.fail, Fail::Taken);
    EXPECT_EQ(liveRecords(c.company(), "PRINOTA2"), before);
    EXPECT_EQ(headersOf(arc).size(), 3u);
}

// The index of `table` as a station killed between the writes of one update
// leaves it: its header marked, the update's pages in the journal beside it.
// `update` runs in a child, killed at the last write that leaves the mark.
void leaveMarked(const char* table, const std::function<void(dbf::Area&)>& update) {
    dbf::closeAll();
    const fs::path dbfFile = resolvePath(std::string_view(std::string(table) + ".DBF"));
    const fs::path cdx = resolvePath(std::string_view(std::string(table) + ".CDX"));
    const fs::path keep = dbfFile.parent_path() / "KEPT";
    fs::create_directory(keep);
    fs::copy_file(dbfFile, keep / "T.DBF", fs::copy_options::overwrite_existing);
    fs::copy_file(cdx, keep / "T.CDX", fs::copy_options::overwrite_existing);
    auto run = [&](long kill) {
        return waitFor(spawn([&] {
            dbf::Area a = dbf::open(table);
            if (kill) dbf::setWriteKill(kill);
            else dbf::setWriteFault(0);
            update(a);
            a.close();
            return int(std::min(dbf::writeCalls(), 150L));
        }));
    };
    auto marked = [&] {
        std::ifstream in(cdx, std::ios::binary);
        char h[20] = {};
        in.read(h, sizeof h);
        return std::string(h + 16, 4) == "CTBJ";
    };
    for (long n = run(0); n >= 1; --n) {
        fs::copy_file(keep / "T.DBF", dbfFile, fs::copy_options::overwrite_existing);
        fs::copy_file(keep / "T.CDX", cdx, fs::copy_options::overwrite_existing);
        if (run(n) == kChildKilled && marked()) {
            fs::remove_all(keep);
            return;
        }
    }
    FAIL() << "no kill left " << table << " marked";
}

TEST(Closing, AnIndexLeftMidUpdateReadsWholeInTheArchiveAndTheNewYear) {
    struct Case {
        const char* table;
        std::function<void(dbf::Area&)> update;
    };
    const Case cases[] = {
        {"CLIENTI", [](dbf::Area& a) {
             if (!a.append() || !a.put("CODCLI", Value(8)) || !a.put("DESCLI", Value("BIANCHI")) || !a.commit()) _exit(3);
         }},
        // a row of no amount in the new year: the figures stay as they are
        {"PRINOTA2", [](dbf::Area& a) {
             if (!a.append() || !a.put("PNTNUM", Value(4)) || !a.put("PNTDEL", Value(Date::fromYmd(2027, 1, 10))) ||
                 !a.put("CONTO", Value(kCassa)) || !a.put("SEGNO", Value("D")) || !a.put("PROGNUM", Value(99)) ||
                 !a.commit())
                 _exit(3);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.table);
        ClosingCompany c;
        c.postYear();
        leaveMarked(k.table, k.update);
        Status st = closing::closeYear(c.context(), kClosing);
        ASSERT_TRUE(st.ok()) << st.message;
        for (const fs::path& dir : {c.company() / "2026", c.company()}) {
            SCOPED_TRACE(dir.string());
            dbf::Area a = dbf::open((dir / k.table).string());
            ASSERT_TRUE(a.used());
            EXPECT_EQ(a.checkIndexes(), std::vector<std::string>{});
            a.close();
        }
    }
}

// The openings of balances without tables: a table of cases.
TEST(Closing, OpeningEntriesOfBalances) {
    ClosingSettings s;
    s.reason = 4;
    s.openingAccount = records::AccountCode(kApertura);
    s.resultAccount = records::AccountCode(kRisultato);
    s.customersAccount = records::AccountCode(kClienti);
    s.suppliersAccount = records::AccountCode(kFornitori);
    struct Case {
        const char* name;
        std::vector<OpeningBalance> balances;
        std::vector<std::tuple<std::string, int, std::string, std::string, std::string>> want;   // note, cf, D, A, amount
    };
    auto B = [](const char* a, int cf, const char* d, const char* c) { return OpeningBalance{a, cf, D(d), D(c)}; };
    const Case cases[] = {
        {"three customers on the control account",
         {B(kClienti, 1, "100", "0"), B(kClienti, 2, "50", "80"), B(kClienti, 3, "10.004", "0")},
         {{"Apertura Conti Cliente", 1, kClienti, kApertura, "100"},
          {"Apertura Conti Cliente", 2, kApertura, kClienti, "30"},
          {"Apertura Conti Cliente", 3, kClienti, kApertura, "10.00"}}},
        {"a supplier", {B(kFornitori, 3, "0", "244")}, {{"Apertura Conti Fornitore", 3, kApertura, kFornitori, "244"}}},
        {"costs 700, revenues 1000: a profit of 300", {B(kAcquisti, 0, "700", "0"), B(kRicavi, 0, "0", "1000")},
         {{"Risultato d'esercizio", 0, kApertura, kRisultato, "300"}}},
        {"a loss", {B(kAcquisti, 0, "1200", "0"), B(kRicavi, 0, "0", "1000")},
         {{"Risultato d'esercizio", 0, kRisultato, kApertura, "200"}}},
        {"zero to the cent and memorandum accounts give nothing",
         {B(kCassa, 0, "10.004", "10"), B("501001", 0, "50", "0"), B("602001", 0, "1", "0")},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = closing::openingEntries(c.balances, s, kClosing, std::nullopt);
        ASSERT_EQ(entries.size(), c.want.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            auto& e = entries[i];
            auto& [note, cf, d, a, amount] = c.want[i];
            EXPECT_EQ(rtrim(e.ANOTE), note);
            EXPECT_EQ(e.ACLIFOR, cf);
            EXPECT_EQ(e.APNTDEL, Date::fromYmd(2027, 1, 1));
            EXPECT_EQ(e.ACODCAU, 4);
            ASSERT_EQ(e.DA_X.size(), 1u);
            EXPECT_EQ(rtrim(e.DA_X[0].debitAccount), d);
            EXPECT_EQ(rtrim(e.DA_X[0].creditAccount), a);
            EXPECT_EQ(e.DA_X[0].amount, D(amount.c_str()));
            EXPECT_EQ(e.ATOTDA, D(amount.c_str()));
            EXPECT_EQ(e.DA_X[0].cliFor, cf);
            EXPECT_EQ(rtrim(e.DA_X[0].note), note);
        }
    }
}

TEST(Closing, ArchiveListAndSwitch) {
    ClosingCompany c;
    for (const char* d : {"2011", "2012", "1900", "CHIUSURA.ARC", "misc"}) fs::create_directories(c.company() / d);
    std::ofstream(c.company() / "2013") << "a file, not a folder";
    auto list = closing::archiveChoices(c.company().string() + "/");
    std::vector<std::string> captions;
    for (auto& a : list) captions.push_back(a.caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"GESTIONE IN CORSO", "GESTIONE 2012", "GESTIONE 2011"}));
    EXPECT_EQ(list[0].number, closing::kCurrentYear);

    int closed = 0;
    std::string shownFolder;
    closing::ArchiveSwitchUi ui;
    ui.closeAllWindows = [&] { ++closed; };
    ui.showCompany = [&](const std::string&, const std::string& f) { shownFolder = f; };
    ui.useFolder = [](const fs::path& f) { setDataFolder(f); };   // as the program's windows follow it
    const company::Company home = c.context();
    ASSERT_TRUE(closing::useArchive(home, list[1], ui).ok());
    EXPECT_EQ(dataFolder(), c.company() / "2012");
    EXPECT_EQ(globals().text("PRG_GES"), "GESTIONE 2012");
    EXPECT_EQ(globals().text("PRG_ARC"), c.company().string() + "/2012/");
    EXPECT_EQ(shownFolder, globals().text("PRG_ARC"));
    EXPECT_GE(closed, 1);
    // The archive's missing tables are created there.
    EXPECT_TRUE(fs::exists(c.company() / "2012" / "PRINOTA.DBF") || fs::exists(c.company() / "2012" / "prinota.dbf"));
    // No closing from an archived year.
    EXPECT_EQ(closing::closeYear(home.inFolder(c.company() / "2012", "GESTIONE 2012"), kClosing).fail, Fail::Invalid);

    ASSERT_TRUE(closing::useArchive(home, list[0], ui).ok());
    EXPECT_EQ(dataFolder(), c.company());
    EXPECT_EQ(globals().text("PRG_GES"), "");
    EXPECT_EQ(globals().text("PRG_ARC"), c.company().string() + "/");
    dbf::closeAll();
}

TEST(Closing, RefusalsChangeNothing) {
    ClosingCompany c;
    ScopedProgramSettings prg(c.root().string() + "/");   // the company folder is PRG_DIR + "AZ1"
    c.postYear();
    dbf::closeAll();
    const auto before = liveRecords(c.company(), "PRINOTA2");
    auto unchanged = [&](const char* why) {
        SCOPED_TRACE(why);
        EXPECT_EQ(liveRecords(c.company(), "PRINOTA2"), before);
        EXPECT_FALSE(fs::exists(c.company() / "2026" / "PRINOTA.DBF"));
        for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
            EXPECT_FALSE(fs::exists(c.company() / w)) << w;
    };
    {
        // Every missing setting in one box.
        company::Company missing = c.context();
        missing.settings().openingReason = 0;
        missing.settings().openingAccount = records::AccountCode();
        missing.settings().resultAccount = records::AccountCode();
        Status st = closing::closeYear(missing, kClosing);
        EXPECT_EQ(st.fail, Fail::Invalid);
        EXPECT_NE(st.message.find("Codice Azienda 1\rROSSI SRL\r\rImpossibile proseguire con la chiusura gestione:\r"
                                  "Causale Apertura Conti non impostata\rConto Apertura Conti non impostato\r"
                                  "Conto Utile/Perdita non impostato\r"),
                  std::string::npos)
            << st.message;
        unchanged("missing settings");
    }
    {
        company::Company unknown = c.context();
        unknown.settings().openingReason = 77;
        EXPECT_EQ(closing::closeYear(unknown, kClosing).fail, Fail::Invalid);
        unchanged("opening posting reason missing");
    }
    {
        // The posting reasons' table unreadable: said with its cause, never
        // taken for a missing posting reason.
        dbf::closeAll();
        const fs::path reasons = c.company() / "CAUCON.DBF", kept = c.root() / "CAUCON.KEPT";
        fs::copy_file(reasons, kept);
        std::ofstream(reasons, std::ios::binary | std::ios::trunc) << "not a table";
        const Status st = closing::closeYear(c.context(), kClosing);
        fs::copy_file(kept, reasons, fs::copy_options::overwrite_existing);
        EXPECT_EQ(st.fail, Fail::Io);
        EXPECT_NE(st.message.find("impossibile leggere la Causale Apertura Conti"), std::string::npos) << st.message;
        EXPECT_EQ(st.message.find("inesistente"), std::string::npos) << st.message;
        unchanged("posting reasons unreadable");
    }
    {
        // The year archived already: its folder holds tables.
        fs::create_directories(c.company() / "2026");
        std::ofstream(c.company() / "2026" / "CLIENTI.DBF") << "x";
        EXPECT_EQ(closing::closeYear(c.context(), kClosing).fail, Fail::Taken);
        EXPECT_EQ(liveRecords(c.company(), "PRINOTA2"), before);
        fs::remove_all(c.company() / "2026");
    }
    {
        // Another station inside the company: refused, saying who.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t child = spawn([&] {
            (void)tables::recoverCompany(c.company());
            tables::enterStation(c.company().string());
            char b = 1;
            (void)!::write(ready[1], &b, 1);
            ::sleep(30);
            return 0;
        });
        char b = 0;
        ASSERT_EQ(::read(ready[0], &b, 1), 1);
        Status st = closing::closeYear(c.context(), kClosing);
        ::kill(child, SIGKILL);
        (void)waitFor(child);
        EXPECT_EQ(st.fail, Fail::Busy);
        EXPECT_NE(st.message.find(" su questo computer ("), std::string::npos) << st.message;
        EXPECT_NE(st.message.find("pid " + std::to_string(child) + ", dalle "), std::string::npos) << st.message;
        EXPECT_EQ(st.message.find("pid " + std::to_string(::getpid())), std::string::npos) << st.message;
        unchanged("another station inside");
    }
    // And once alone it closes.
    EXPECT_TRUE(closing::closeYear(c.context(), kClosing).ok());
}

// A company folder, or one of its tables, that cannot be written: the
// closing says which and why (never a missing posting reason), before any
// question about the date, and changes nothing.
TEST(Closing, ReadOnlyFolderIsSaidAsItIs) {
    ClosingCompany c;
    ScopedProgramSettings prg(c.root().string() + "/");
    c.postYear();
    dbf::closeAll();
    const auto before = liveRecords(c.company(), "PRINOTA2");
    fs::permissions(c.root(), fs::perms(0755));
    struct Case {
        const char* what;
        bool folder;        // the whole folder read-only, else CAUCON.DBF alone
        std::string text;   // the start of the message
    };
    const Case cases[] = {
        {"folder", true, "La cartella " + c.company().string() + " non si pu\xF2 scrivere (permesso negato)"},
        {"table", false, "L'archivio " + (c.company() / "CAUCON.DBF").string() + " non si pu\xF2 scrivere (permesso negato)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Whoever runs may write the folder and every other file.
        for (auto& e : fs::directory_iterator(c.company())) fs::permissions(e.path(), fs::perms(k.folder ? 0444 : 0666));
        fs::permissions(c.company(), fs::perms(k.folder ? 0555 : 0777));
        fs::permissions(c.company() / "CAUCON.DBF", fs::perms(0444));
        const std::string failures = runUnprivileged([&] {
            std::string r;
            for (Status st : {closing::closingObstacle(c.context()),
                              closing::closeYear(c.context(), kClosing)}) {
                if (st.fail != Fail::Io) r += "not an I/O refusal; ";
                if (st.message.rfind(k.text, 0) != 0) r += "message: " + st.message + "; ";
                if (st.message.find("inesistente") != std::string::npos) r += "said inesistente; ";
            }
            return r;
        });
        fs::permissions(c.company(), fs::perms(0755));
        for (auto& e : fs::directory_iterator(c.company()))
            if (e.is_regular_file()) fs::permissions(e.path(), fs::perms(0644));
        EXPECT_EQ(failures, "");
        EXPECT_EQ(liveRecords(c.company(), "PRINOTA2"), before);
        for (const char* w : {closing::kStateFile, closing::kArchiveWork, closing::kCompanyWork})
            EXPECT_FALSE(fs::exists(c.company() / w)) << w;
    }
    EXPECT_TRUE(closing::closeYear(c.context(), kClosing).ok());
}

TEST(Closing, PasswordKeptAsSaltedHash) {
    TempCompany c;
    EXPECT_FALSE(closing::storedClosingPassword());
    ASSERT_TRUE(closing::setClosingPassword("Chiudi26"));
    auto stored = closing::storedClosingPassword();
    ASSERT_TRUE(stored);
    EXPECT_TRUE(isHashedPassword(*stored));
    std::ifstream in(closing::closingPasswordFile(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("CHIUDI26"), std::string::npos);
    EXPECT_EQ(bytes.find("Chiudi26"), std::string::npos);
    EXPECT_TRUE(passwordMatches(*stored, "chiudi26"));
    EXPECT_TRUE(passwordMatches(*stored, "CHIUDI26  "));
    EXPECT_FALSE(passwordMatches(*stored, "chiudi27"));
    EXPECT_FALSE(passwordMatches(*stored, ""));
}

// A closing on a disk without the room it needs is refused before it
// begins, saying how much it needs and how much is left; nothing changes.
TEST(Closing, OnAFullDiskIsRefusedWithTheRoomItNeeds) {
    char tmpl[] = "/tmp/ctbclosefullXXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    const fs::path out = dir + ".txt";
    const int rc = waitFor(spawn([&] {
        if (!smallDisk(dir, 8192)) return kNoSmallDisk;
        ClosingCompany c(dir);
        c.postYear();
        dbf::closeAll();
        const size_t before = headersOf(c.company()).size();
        if (!fillUntil(dir, 64 * 1024)) return 4;
        Status st = closing::closeYear(c.context(), kClosing);
        std::string said = st.ok() ? std::string("eseguita") : st.message;
        if (fs::exists(c.company() / "2026") || headersOf(c.company()).size() != before) said += " [changed]";
        std::ofstream(out, std::ios::binary) << said;
        return 0;
    }));
    if (rc == kNoSmallDisk) GTEST_SKIP() << "no file system of its own can be made here";
    ASSERT_EQ(rc, 0);
    std::ifstream in(out, std::ios::binary);
    const std::string said{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(said.rfind("Chiusura gestione al 31-12-2026 non eseguita, nessuna modifica:\rspazio su disco esaurito: "
                         "la chiusura richiede almeno ", 0), 0u) << said;
    EXPECT_NE(said.find("liberi, sul disco ne restano "), std::string::npos) << said;
    EXPECT_EQ(said.find("[changed]"), std::string::npos) << said;
    fs::remove(out);
    fs::remove(dir);
}

}  // namespace
}  // namespace ctb::testing
