// The companies table and the company folders: creation with its folder
// and tables, seeding from another company, removal, the current company
// and its restoring at start, the missing-settings alert; several
// processes creating at once and kills in the middle of a creation or a
// removal.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "company/aziende.h"
#include "company/azisel.h"
#include "company/causes.h"
#include "company/context.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "dbf/locks.h"
#include "rt/globals.h"
#include "rt/paths.h"
#include "rt/settings.h"
#include "rt/text.h"
#include "support/fork.h"
#include "support/guards.h"
#include "support/temp_company.h"

namespace ctb::company {
namespace {

namespace fs = std::filesystem;
using testing::ScopedGlobal;
using testing::ProgressBoxes;

// An empty program folder made the data folder (the process's own folder
// left alone), with COMUNI and AZIENDE; the company values back at their
// start values when the test ends.
class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ctbaziXXXXXX";
        root_ = mkdtemp(tmpl);
        startFolder_ = fs::current_path();   // read only: the tests check it is left alone
        previousData_ = dataFolder();
        setDataFolder(root_);
        // The data folder follows the company selected, as the program's windows have it.
        companyUi().useFolder = [](const fs::path& f) { setDataFolder(f); };
        prgDir_.emplace(root_.string() + "/", "Contabilita");
        resetCompanyValues();
        ASSERT_TRUE(restoreLastCompany());
    }
    void TearDown() override {
        tables::leaveCompany();
        dbf::closeAll();
        companyStepHook() = {};
        companyUi().useFolder = {};
        setDataFolder(previousData_);
        resetCompanyValues();
        prgDir_.reset();
        resetCompanyValues();
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static AziendaRecord named(const std::string& name) {
        AziendaRecord r;
        r.ADESAZI = padTo(name, 50);
        return r;
    }
    long create(const std::string& name, long source = 0) {
        AziendaRecord r = named(name);
        auto c = createCompany(r, source);
        EXPECT_TRUE(c.ok()) << c.message();
        return c.ok() ? c->code : 0;
    }
    // Live codes of AZIENDE.
    std::set<long> codes() {
        std::set<long> out;
        dbf::Area a = dbf::open(aziendeFile());
        for (uint32_t r = 1; a.used() && r <= a.recCount(); ++r)
            if (a.goTo(r) && !a.deleted()) out.insert(long(a.get("CODAZI").asDecimal().toInt64()));
        a.close();
        return out;
    }
    // Every entry of the program folder that names a company folder.
    std::set<std::string> folders() {
        std::set<std::string> out;
        for (auto& e : fs::directory_iterator(root_))
            if (e.is_directory() && e.path().filename().string().rfind("AZ", 0) == 0)
                out.insert(e.path().filename().string());
        return out;
    }
    // A child process inside company `code` (entered by `enter`, given its
    // folder) until it is killed; its id once it is inside, -1 on failure.
    pid_t inside(long code, const std::function<void(const fs::path&)>& enter) {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        dbf::closeAll();
        const fs::path folder = root_ / ("AZ" + std::to_string(code));
        pid_t child = testing::spawn([&] {
            enter(folder);
            char c = 1;
            (void)!write(ready[1], &c, 1);
            pause();
            return 0;
        });
        char c = 0;
        const bool in = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        close(ready[1]);
        return in ? child : -1;
    }
    bool complete(long code) {
        for (const tables::TableDef* t : tables::groupTables(tables::Group::Company))
            if (!fs::exists(root_ / ("AZ" + std::to_string(code)) / (t->file + ".DBF")) ||
                !fs::exists(root_ / ("AZ" + std::to_string(code)) / (t->file + ".CDX")))
                return false;
        return true;
    }
    // Records and folders agree: one complete folder per live record and
    // nothing else.
    void expectWhole() {
        std::set<std::string> expected;
        for (long c : codes()) {
            expected.insert("AZ" + std::to_string(c));
            EXPECT_TRUE(complete(c)) << c;
        }
        EXPECT_EQ(folders(), expected);
    }

    fs::path root_, startFolder_, previousData_;
    std::optional<ctb::testing::ScopedProgramSettings> prgDir_;
};

TEST(AziInfo, CaptionsAndCustomerSupplierRows) {
    EXPECT_EQ(companyLabel(0, "ROSSI"), "Nessuna Azienda Selezionata");
    EXPECT_EQ(companyLabel(-3, "ROSSI"), "Nessuna Azienda Selezionata");
    EXPECT_EQ(companyLabel(12, "ROSSI SRL  "), "12 - ROSSI SRL");
    EXPECT_EQ(companyLabel(1234, "CAF\xC8"), "1.234 - CAF\xC8");   // the accent as typed, no conversion

    CompanySettings control;
    control.customersAccount = records::AccountCode("110001");
    control.suppliersAccount = records::AccountCode("201001");
    testing::CurrentCompany co(Company(1, fs::temp_directory_path(), control));
    struct Case {
        const char *a1, *a2, *want;
    } cases[] = {
        {"110001", "401001", "CLI"}, {"401001", "110001", "CLI"}, {"201001", "301001", "FOR"},
        {"201001", "110001", "CLI"}, {"401001", "301001", "NOP"}, {"", "", "NOP"},
    };
    for (auto& c : cases) EXPECT_EQ(currentPartyKind(c.a1, c.a2), c.want) << c.a1 << " " << c.a2;
    testing::ScopedCompanySettings both(co, [](CompanySettings& s) {
        s.suppliersAccount = records::AccountCode("110001");
    });
    EXPECT_EQ(currentPartyKind("110001", "110001"), "CLI");   // equal to both control accounts
}

TEST(AziCheck, DialogChecks) {
    AziendaRecord r;
    r.ACODAZI = 1;
    EXPECT_EQ(checkAzienda(r).fail, Fail::Invalid);   // no name
    r.ADESAZI = padTo("ROSSI", 50);
    EXPECT_TRUE(checkAzienda(r).ok());   // blank one-letter settings are left for the selection
    r.AGESIVA = "X";
    EXPECT_NE(checkAzienda(r).message.find("(S/N)"), std::string::npos);
    r.AGESIVA = "S";
    r.ATIPLIQ = "M";
    r.ATIPCNT = "O";
    r.ATIPCOR = "V";
    r.APRORAT = "N";
    EXPECT_TRUE(checkAzienda(r).ok());
    r.ARATPER = 101;
    EXPECT_EQ(checkAzienda(r).fail, Fail::Invalid);
    r.ARATPER = 50;
    r.ACODAZI = 0;
    EXPECT_EQ(checkAzienda(r).fail, Fail::Invalid);
}

// The settings read from a company record: the stored letters as choices,
// the padded codes as account codes; published back in the stored form.
TEST(CompanySettingsOf, StoredLettersAndCodesAsTypedAndBack) {
    struct Case {
        const char *gesiva, *tipcnt, *tipliq, *tipcor, *prorat;
        std::optional<bool> vatManaged;
        AccountingKind kind;
        SettlementFrequency frequency;
        ReceiptsMode receipts;
        bool proRata;
    } cases[] = {
        {"S", "S", "T", "S", "S", true, AccountingKind::Simplified, SettlementFrequency::Quarterly,
         ReceiptsMode::Separation, true},
        {"N", "O", "M", "V", "N", false, AccountingKind::Ordinary, SettlementFrequency::Monthly,
         ReceiptsMode::Ventilation, false},
        {" ", " ", " ", " ", " ", std::nullopt, AccountingKind::NotSet, SettlementFrequency::NotSet,
         ReceiptsMode::NotSet, false},
    };
    for (const Case& c : cases) {
        AziendaRecord r;
        r.AGESIVA = c.gesiva, r.ATIPCNT = c.tipcnt, r.ATIPLIQ = c.tipliq, r.ATIPCOR = c.tipcor, r.APRORAT = c.prorat;
        r.ACONCLI = "110001";
        r.ACONIVV = " 2040 ";
        r.AMASCAS = "10 ";
        const CompanySettings s = settingsOf(r);
        EXPECT_EQ(s.vatManaged, c.vatManaged) << c.gesiva;
        EXPECT_EQ(s.accountingKind, c.kind) << c.tipcnt;
        EXPECT_EQ(s.settlementFrequency, c.frequency) << c.tipliq;
        EXPECT_EQ(s.receiptsMode, c.receipts) << c.tipcor;
        EXPECT_EQ(s.ventilation(), c.receipts == ReceiptsMode::Ventilation);
        EXPECT_EQ(s.proRata, c.proRata) << c.prorat;
        EXPECT_EQ(s.customersAccount, records::AccountCode("110001"));
        EXPECT_EQ(s.salesVatAccount.text(), "2040");   // blanks around the code disregarded
        EXPECT_TRUE(s.suppliersAccount.empty());
        EXPECT_EQ(s.cashGroup, "10");

        s.publish();
        EXPECT_EQ(globals().text("CNT_GSIVA"), c.gesiva);
        EXPECT_EQ(globals().text("CNT_TPCNT"), c.tipcnt);
        EXPECT_EQ(globals().text("CNT_TPLIQ"), c.tipliq);
        EXPECT_EQ(globals().text("CNT_TPCOR"), c.tipcor);
        EXPECT_EQ(globals().text("CNT_PRORAT"), c.proRata ? "S" : "N");
        EXPECT_EQ(globals().text("CNT_CONCLI"), "110001");
        EXPECT_EQ(globals().text("CNT_CONIVV"), "2040  ");
        EXPECT_EQ(globals().text("CNT_CONFOR"), "      ");
        EXPECT_EQ(globals().text("CNT_MASCAS"), "10 ");
    }
    // A letter the dialog does not allow is no choice.
    EXPECT_EQ(accountingKindOf("X"), AccountingKind::NotSet);
    EXPECT_EQ(yesNoOf("s"), std::nullopt);
    resetCompanyValues();
}

TEST_F(ProgramFolder, FirstCompanyGetsCodeOneAndItsTables) {
    EXPECT_EQ(nextCompanyCode(), 1);
    AziendaRecord r = named("PRIMA SRL");
    r.ACODAZI = 7;   // whatever the dialog proposed, the code is drawn again
    auto c = createCompany(r, 0);
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->code, 1);
    EXPECT_EQ(r.ACODAZI, 1);
    EXPECT_EQ(c->copy.text(), "");
    EXPECT_TRUE(complete(1));
    EXPECT_EQ(create("SECONDA SRL"), 2);
    expectWhole();
    EXPECT_EQ(fs::current_path(), startFolder_);   // the current folder is left alone
}

TEST_F(ProgramFolder, NewCompanyCopiesTheBaseArchivesOfAnother) {
    ASSERT_EQ(create("BASE"), 1);
    setDataFolder(root_ / "AZ1");
    testing::addRecord("PIACON", {{"CODCON", Value("101001")}, {"DESCON", Value("CASSA")}, {"TIPCON", Value("1")}});
    testing::addRecord("CODIVA", {{"CODIVA", Value(22)}, {"ALIQUOTA", Value(22)}});
    testing::addRecord("CLIENTI", {{"CODCLI", Value(1)}, {"DESCLI", Value("NON COPIATO")}});
    setDataFolder(root_);

    AziendaRecord r = named("COPIA");
    auto c = createCompany(r, 1);
    ASSERT_TRUE(c.ok()) << c.message();
    EXPECT_EQ(c->copy.text(),
              "Sono stati copiati gli archivi base dall'azienda 1:\rPiano dei Conti, Codici IVA, Causali Contabili");
    for (auto [table, want] : {std::pair{"PIACON", 1u}, {"CODIVA", 1u}, {"CLIENTI", 0u}}) {
        dbf::Area a = dbf::open((root_ / "AZ2" / table).string());
        ASSERT_TRUE(a.used());
        EXPECT_EQ(a.recCount(), want) << table;
        EXPECT_TRUE(a.setOrder(1)) << table;   // its index came along or was made
        a.close();
    }

    // A source that does not exist, or has no base archives: said so.
    r = named("DA NESSUNA");
    c = createCompany(r, 99);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->copy.text(), "Nessun archivio base copiato: l'azienda 99 non esiste.");
    fs::create_directory(root_ / "AZ50");
    r = named("DA VUOTA");
    c = createCompany(r, 50);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->copy.text(), "Nessun archivio base copiato: l'azienda 50 non ha archivi base.");
    EXPECT_TRUE(complete(4));
}

TEST_F(ProgramFolder, LeftoverFolderIsNeverAdopted) {
    ASSERT_EQ(create("UNO"), 1);
    fs::create_directories(root_ / "az2" / "2024");   // another spelling, with a year archive
    AziendaRecord r = named("DUE");
    auto c = createCompany(r, 0);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.fail(), Fail::Taken);
    EXPECT_NE(c.message().find("az2"), std::string::npos) << c.message();
    EXPECT_EQ(codes(), std::set<long>{1});
    EXPECT_FALSE(fs::exists(root_ / "AZ2.NEW"));
    EXPECT_TRUE(fs::exists(root_ / "az2" / "2024"));   // left as it was
}

TEST_F(ProgramFolder, SelectionRestartAndMissingSettings) {
    ASSERT_EQ(create("ROSSI"), 1);
    AziendaRecord r = named("VERDI");
    r.ADESAGG = padTo("E FIGLI", 50);
    r.APIVA = "01234567890";
    r.ACAP = "20100";
    r.ACITTA = padTo("MILANO", 30);
    r.APROV = "MI";
    r.AGESIVA = "S";
    r.ACONCLI = "110001";
    r.ACONFOR = "201001";
    r.AAPECAU = 9;
    auto c = createCompany(r, 0);
    ASSERT_TRUE(c.ok());
    ProgressBoxes progress;
    ScopedGlobal archive("PRG_GES", Value("GESTIONE 2025"));
    ScopedGlobal archiveFolder("PRG_ARC", Value((root_ / "AZ1" / "2025").string() + "/"));
    const Told selected = selectCompany(2, "VERDI E FIGLI");
    ASSERT_TRUE(selected.ok());
    EXPECT_EQ(globals().text("PRG_GES"), "");   // the current year in view again
    EXPECT_EQ(globals().text("PRG_ARC"), globals().text("AZI_DBF"));
    // The company is the windows' one: names without a folder resolve in
    // its folder, its code and settings published (the missing settings
    // below are its own); the process's folder is left alone.
    EXPECT_EQ(dataFolder(), root_ / "AZ2");
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(2));
    EXPECT_EQ(fs::current_path(), startFolder_);
    EXPECT_EQ(globals().text("AZI_DES"), "VERDI E FIGLI");
    EXPECT_EQ(globals().text("AZI_CIT"), "20100 MILANO MI");
    EXPECT_EQ(globals().text("AZI_PIVA"), "Partita IVA: 01234567890");
    EXPECT_EQ(globals().text("AZI_CF"), "");
    EXPECT_EQ(globals().text("CNT_CONCLI"), "110001");
    // One warning, the missing settings in their order.
    ASSERT_EQ(selected.notices.size(), 1u);
    EXPECT_EQ(selected.notices[0].kind, Notice::Kind::Alert);
    EXPECT_EQ(selected.notices[0].caption, programSettings().title);
    EXPECT_EQ(selected.notices[0].text,
              "ATTENZIONE: Codice Azienda 2\rVERDI E FIGLI\r\r"
              "Tipo di Contabilit\xE0 Semplificata/Ordinaria, non impostata\r"
              "Tipo di Liquidazione IVA Trimestrale/Mensile, non impostata\r"
              "Tipo di Corrispettivi Scorporo/Ventilazione, non impostato\r"
              "Conto IVA Acquisti, non impostato\r"
              "Conto IVA Vendite, non impostato\r"
              "Conto Apertura Conti in chiusura gestione, non impostato\r"
              "Conto Utile/Perdita in chiusura gestione, non impostato\r");

    // A restart: the remembered company comes back, with its own
    // background picture when the program folder has one.
    { std::ofstream(root_ / "sfondo2.bmp") << "BM"; }
    std::string picture;
    companyUi().background = [&picture](const std::string& file) { picture = file; };
    resetCompanyValues();
    setDataFolder(root_);
    ASSERT_TRUE(restoreLastCompany());
    companyUi().background = {};
    EXPECT_EQ(fs::path(picture).filename(), "sfondo2.bmp");
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(2));
    EXPECT_EQ(globals().text("AZI_DES"), "VERDI E FIGLI");
    EXPECT_EQ(dataFolder(), root_ / "AZ2");

    // A folder without its customers table: no company, the file erased.
    tables::leaveCompany();
    fs::remove(root_ / "AZ2" / "CLIENTI.DBF");
    resetCompanyValues();
    setDataFolder(root_);
    ASSERT_TRUE(restoreLastCompany());
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(globals().text("AZI_DES"), "Nessuna Azienda Selezionata");
    EXPECT_FALSE(fs::exists(root_ / "AZIENDA.MEM"));
    EXPECT_FALSE(checkCompanySettings());
}

// A selection that cannot be remembered for the next start still selects
// the chosen company with its own settings: its warning comes first, then
// what the open of the company tells, then the missing settings.
TEST_F(ProgramFolder, ASelectionThatCannotBeRememberedWarnsFirst) {
    ASSERT_EQ(create("ROSSI"), 1);
    fs::create_directories(root_ / "AZIENDA.MEM" / "x");   // the file cannot be written
    {
        // A posting a kill left pending: finished at the open, and said.
        tables::Intent i;
        i.replace("PRINOTA", {{"PNTNUM", Value(5)}}, {{{"PNTNUM", Value(5)}}});
        i.label("registrazione n. 5");
        ASSERT_TRUE(i.begin(root_ / "AZ1", true));
        i.leavePending();
    }
    dbf::closeAll();
    ProgressBoxes progress;
    const Told told = selectCompany(1, "ROSSI");
    ASSERT_TRUE(told.ok()) << told.status.message;
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(1));
    EXPECT_EQ(dataFolder(), root_ / "AZ1");
    EXPECT_EQ(globals().text("AZI_DES"), "ROSSI");   // read from its record
    ASSERT_EQ(told.notices.size(), 3u);
    for (const Notice& n : told.notices) {
        EXPECT_EQ(n.kind, Notice::Kind::Alert) << n.text;
        EXPECT_EQ(n.caption, "Contabilita");
    }
    EXPECT_EQ(told.notices[0].text.rfind("L'azienda scelta non potr\xE0 essere riaperta al prossimo avvio:\r", 0), 0u)
        << told.notices[0].text;
    EXPECT_NE(told.notices[1].text.find("registrazione n. 5"), std::string::npos) << told.notices[1].text;
    EXPECT_EQ(told.notices[2].text.rfind("ATTENZIONE: Codice Azienda 1\r", 0), 0u) << told.notices[2].text;
}

TEST_F(ProgramFolder, ChangesGoThroughTheRegistersSave) {
    ASSERT_EQ(create("ROSSI"), 1);
    dbf::Area a = dbf::open(aziendeFile());
    ASSERT_TRUE(a.used() && a.goTop());
    const records::Opened opened = records::openedAt(a);
    AziendaRecord mine = readAzienda(a), theirs = mine;
    a.close();
    theirs.ATELEFONO = padTo("02 123456", 50);   // another station, meanwhile
    records::Opened theirsOpened = opened;
    ASSERT_TRUE(updateCompany(theirs, theirsOpened).ok());
    mine.AGESIVA = "S";
    Status s = updateCompany(mine, opened);
    EXPECT_EQ(s.fail, Fail::Changed);
    mine.AGESIVA = "X";   // refused by the dialog's checks
    EXPECT_EQ(updateCompany(mine, opened, true).fail, Fail::Invalid);
    mine.AGESIVA = "S";
    EXPECT_TRUE(updateCompany(mine, opened, true).ok());
    a = dbf::open(aziendeFile());
    ASSERT_TRUE(a.used() && a.goTop());
    EXPECT_EQ(readAzienda(a).AGESIVA, "S");
    a.close();
}

TEST_F(ProgramFolder, FailedFolderChangeLeavesNoCompany) {
    ASSERT_EQ(create("ROSSI"), 1);
    fs::remove_all(root_ / "AZ1");
    ProgressBoxes progress;
    Status s = selectCompany(1, "ROSSI").status;
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(fs::current_path(), startFolder_);
    EXPECT_FALSE(fs::exists(root_ / "AZ1"));   // no tables made anywhere
    EXPECT_FALSE(fs::exists(root_ / "CLIENTI.DBF"));
    EXPECT_FALSE(fs::exists(root_ / "AZIENDA.MEM"));
}

TEST_F(ProgramFolder, DeleteRemovesRecordAndFolderKeepsYearArchives) {
    ASSERT_EQ(create("UNO"), 1);
    ASSERT_EQ(create("DUE"), 2);
    fs::create_directories(root_ / "AZ2" / "2025");
    { std::ofstream(root_ / "AZ2" / "2025" / "PRINOTA.DBF") << "x"; }
    ProgressBoxes prompts;
    ASSERT_TRUE(selectCompany(1, "UNO").ok());

    auto d = removeCompany(2);   // another company than the current one
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(codes(), std::set<long>{1});
    EXPECT_FALSE(fs::exists(root_ / "AZ2"));
    EXPECT_NE(d->find("conservati nella cartella"), std::string::npos);
    bool kept = false;
    for (auto& e : fs::directory_iterator(root_))
        if (e.path().filename().string().rfind("AZ2.ARCHIVIO-", 0) == 0)
            kept = fs::exists(e.path() / "2025" / "PRINOTA.DBF") && !fs::exists(e.path() / "CLIENTI.DBF");
    EXPECT_TRUE(kept);
    // Whichever company was deleted, none is current afterwards.
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_FALSE(fs::exists(root_ / "AZIENDA.MEM"));
    EXPECT_EQ(fs::current_path(), startFolder_);
    // The highest code is given again, to a fresh folder.
    EXPECT_EQ(create("NUOVA DUE"), 2);
    EXPECT_TRUE(complete(2));
    EXPECT_FALSE(fs::exists(root_ / "AZ2" / "2025"));

    // The current company itself: the process lets it go first.
    ASSERT_TRUE(selectCompany(1, "UNO").ok());
    d = removeCompany(1);
    ASSERT_TRUE(d.ok()) << d.message();
    EXPECT_EQ(*d, "Azienda Cancellata !");
    EXPECT_FALSE(fs::exists(root_ / "AZ1"));
    EXPECT_EQ(codes(), std::set<long>{2});
}

TEST_F(ProgramFolder, CompanyOpenElsewhereIsNotDeleted) {
    ASSERT_EQ(create("UNO"), 1);
    // Another process inside the company (holding it as an operation does).
    const pid_t holder = inside(1, [](const fs::path& in) { (void)tables::recoverCompany(in); });
    ASSERT_GT(holder, 0);
    auto d = removeCompany(1);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.fail(), Fail::Busy);
    EXPECT_NE(d.message().find("pid " + std::to_string(holder)), std::string::npos) << d.message();
    EXPECT_TRUE(complete(1));
    EXPECT_EQ(codes(), std::set<long>{1});
    kill(holder, SIGKILL);
    testing::waitFor(holder);
    d = removeCompany(1);
    EXPECT_TRUE(d.ok()) << d.message();
    expectWhole();
}

// A code that is not a stored company is said to be missing, never
// "deleted by another user" unless its deleted record is still there; the
// selection refuses it the same way and changes nothing.
TEST_F(ProgramFolder, MissingCompanyIsSaidToBeMissing) {
    ASSERT_EQ(create("UNO"), 1);
    ASSERT_EQ(create("DUE"), 2);
    ASSERT_TRUE(deleteCompany(2, {}).ok());   // its record stays, marked deleted, until a pack
    struct Case {
        long long code;
        Fail fail;
        const char* text;
    };
    const Case cases[] = {
        {-1, Fail::Invalid, "Azienda -1 inesistente"},
        {0, Fail::Invalid, "Azienda 0 inesistente"},
        {99999999999LL, Fail::Invalid, "Azienda 99999999999 inesistente"},
        {5, Fail::Invalid, "Azienda 5 inesistente"},
        {2, Fail::Gone, "Azienda 2 gi\xE0 cancellata da un altro utente"},
    };
    ProgressBoxes prompts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        auto d = deleteCompany(static_cast<long>(c.code), {});
        ASSERT_FALSE(d.ok());
        EXPECT_EQ(d.fail(), c.fail);
        EXPECT_EQ(d.message().rfind(c.text, 0), 0u) << d.message();
        if (c.fail != Fail::Gone) {
            EXPECT_EQ(d.message().find("cancellata da"), std::string::npos) << d.message();
        }
        Status s = selectCompany(static_cast<long>(c.code), "X").status;
        EXPECT_EQ(s.message.rfind(c.text, 0), 0u) << s.message;
        EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(0));
        EXPECT_FALSE(fs::exists(root_ / ("AZ" + std::to_string(c.code))));
    }
    EXPECT_EQ(codes(), std::set<long>{1});
    EXPECT_TRUE(complete(1));
}

// A station inside the company is named by its own slot: user, computer,
// program, process; the deleting station itself is not; a station killed
// is named no more.
TEST_F(ProgramFolder, StationInsideIsNamedByItsSlot) {
    ASSERT_EQ(create("UNO"), 1);
    ProgressBoxes progress;
    ASSERT_TRUE(selectCompany(1, "UNO").ok());   // this process is inside too
    const pid_t holder = inside(1, [](const fs::path& in) {
        ProgressBoxes quiet;
        (void)tables::prepareCompanyTables(in);   // enters the company as the selection does
    });
    ASSERT_GT(holder, 0);
    auto stations = tables::stationsInside((root_ / "AZ1").string());
    ASSERT_EQ(stations.size(), 1u);
    EXPECT_EQ(stations[0].pid, holder);
    EXPECT_TRUE(stations[0].thisComputer);
    auto d = removeCompany(1);
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(d.fail(), Fail::Busy);
    const std::string who = stations[0].user + " su questo computer (" + stations[0].program + ", pid " +
                            std::to_string(holder) + ", dalle ";
    EXPECT_NE(d.message().find(who), std::string::npos) << d.message();
    EXPECT_EQ(d.message().find("pid " + std::to_string(getpid())), std::string::npos) << d.message();
    EXPECT_TRUE(complete(1));
    kill(holder, SIGKILL);
    testing::waitFor(holder);
    EXPECT_TRUE(tables::stationsInside((root_ / "AZ1").string()).empty());   // its slot's text stays, its lock is gone
    d = removeCompany(1);
    EXPECT_TRUE(d.ok()) << d.message();
    expectWhole();
}

TEST_F(ProgramFolder, StationsCreatingAtOnceGetUniqueCodesAndFolders) {
    dbf::closeAll();
    auto results = testing::runChildren(4, [this](int) {
        for (int i = 0; i < 3; ++i) {
            AziendaRecord r = named("STAZIONE");
            r.ACODAZI = 1;   // every station proposes the same code
            auto c = createCompany(r, 0);
            if (!c.ok()) return 1;
        }
        return 0;
    });
    for (int r : results) EXPECT_EQ(r, 0);
    std::set<long> want;
    for (long i = 1; i <= 12; ++i) want.insert(i);
    EXPECT_EQ(codes(), want);
    expectWhole();
}

// A process killed at each step of a creation and of a removal: after the
// next start the record and the folder are there whole, or neither is.
TEST_F(ProgramFolder, KillDuringCreationOrRemovalLeavesWholeOrAbsent) {
    ASSERT_EQ(create("STABILE"), 1);
    struct Case {
        const char* step;
        bool create;
        std::set<long> after;
    } cases[] = {
        {"create:built", true, {1}},     {"create:stored", true, {1}},     {"create:published", true, {1, 2}},
        {"delete:moved", false, {1, 2}}, {"delete:published", false, {1}},
    };
    for (const Case& k : cases) {
        if (!k.create && !codes().contains(2)) {
            ASSERT_EQ(create("DA CANCELLARE"), 2);
        }
        dbf::closeAll();
        pid_t child = testing::spawn([&] {
            companyStepHook() = [&](const char* s) {
                if (std::string(s) == k.step) ::kill(::getpid(), SIGKILL);
            };
            if (k.create) {
                AziendaRecord r = named("NUOVA");
                (void)createCompany(r, 0);   // killed inside
            } else {
                (void)deleteCompany(2, {});   // killed inside
            }
            return 1;
        });
        EXPECT_EQ(testing::waitFor(child), testing::kChildKilled) << k.step;
        ASSERT_TRUE(restoreLastCompany());   // the next start
        EXPECT_EQ(codes(), k.after) << k.step;
        expectWhole();
        EXPECT_TRUE(finishCompanyFolders().empty());
    }
}

}  // namespace
}  // namespace ctb::company
