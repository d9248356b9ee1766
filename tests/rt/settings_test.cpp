/*
 * Tests the program's folder and settings. programDir takes CONTABILITA_HOME, else
 * XDG_DATA_HOME/contabilita, else a .local/share/contabilita path, always with a trailing slash.
 * initProgram creates that folder and sets the runtime settings. declareGlobals publishes the
 * catalogue of globals. setProgramSettings publishes the typed settings under their names.
 * loadMenuOptions maps config.mem flags onto menu globals. The fixture points CONTABILITA_HOME at
 * a temporary folder and fixes today's date, and TearDown undoes both.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "rt/clock.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "rt/settings.h"

using namespace ctb;
namespace fs = std::filesystem;

namespace {
class Settings : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::temp_directory_path() / ("ctb_home_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        // Every test's program folder then lies inside the temporary home.
        setenv("CONTABILITA_HOME", (home_ / "dati").c_str(), 1);
        globals().clear();
        setProgramSettings({});
        // A fixed date makes PRG_DATA predictable (30-06-2025). resetClock in TearDown restores
        // the real clock.
        setFixedToday(Date::fromYmd(2025, 6, 30));
    }
    void TearDown() override {
        unsetenv("CONTABILITA_HOME");
        fs::remove_all(home_);
        globals().clear();
        setProgramSettings({});
        resetClock();
    }
    fs::path home_;
};
}  // namespace

TEST_F(Settings, ProgramFolderFromTheEnvironment) {
    EXPECT_EQ(programDir(), (home_ / "dati").string() + "/");
    ASSERT_TRUE(initProgram()) << settingsError();
    EXPECT_TRUE(fs::is_directory(home_ / "dati"));
    unsetenv("CONTABILITA_HOME");
    setenv("XDG_DATA_HOME", home_.c_str(), 1);
    EXPECT_EQ(programDir(), (home_ / "contabilita").string() + "/");
    unsetenv("XDG_DATA_HOME");
    EXPECT_NE(programDir().string().find(".local/share/contabilita/"), std::string::npos);
    // A data folder that cannot be made is reported, not ignored.
    fs::create_directories(home_);
    { std::FILE* f = std::fopen((home_ / "file").c_str(), "w"); std::fclose(f); }
    // A path under a regular file cannot be created, so initProgram fails and settingsError
    // explains why.
    setenv("CONTABILITA_HOME", (home_ / "file" / "sub").c_str(), 1);
    EXPECT_FALSE(initProgram());
    EXPECT_NE(settingsError().find("Impossibile creare"), std::string::npos);
}

TEST_F(Settings, ProgramWideSettings) {
    // initProgram overwrites the runtime settings, so this false is set back to true.
    runtimeSettings().softSeek = false;
    ASSERT_TRUE(initProgram());
    const RuntimeSettings& s = runtimeSettings();
    EXPECT_TRUE(s.exact);
    EXPECT_TRUE(s.softSeek);
    EXPECT_TRUE(s.deletedHidden);
    EXPECT_EQ(s.epoch, 2000);
    EXPECT_EQ(s.dateFormat, "dd-mm-yyyy");
    EXPECT_EQ(s.codePage, "IT850");
    EXPECT_FALSE(s.exclusive);
}

TEST_F(Settings, CatalogueDefaults) {
    ASSERT_TRUE(declareGlobals());
    for (const auto& n : catalogueNames()) EXPECT_TRUE(globals().has(n)) << n;
    Globals& g = globals();
    std::string dir = (home_ / "dati").string() + "/";
    EXPECT_EQ(g.get("PRG_DIR").asText(), dir);
    EXPECT_EQ(g.get("PRG_ARC").asText(), dir);
    EXPECT_EQ(g.get("AZI_DBF").asText(), dir);
    EXPECT_EQ(g.get("PRG_DATA").asDate(), Date::fromYmd(2025, 6, 30));
    EXPECT_EQ(g.get("PRG_NAM").asText(), "Contabilit\xE0 - Release 1.29");
    EXPECT_EQ(g.get("PRG_TIT").asText(), g.get("PRG_NAM").asText());
    EXPECT_EQ(g.get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(g.get("AZI_DES").asText(), "Nessuna Azienda Selezionata");
    // Unset company fields are blanks of their fixed width, six spaces here.
    EXPECT_EQ(g.get("CNT_CONCLI").asText(), "      ");
    EXPECT_EQ(g.get("CNT_MASCAS").asText(), "   ");
    EXPECT_EQ(g.get("PAP_DESINC").asText().size(), 40u);
    EXPECT_FALSE(g.get("EXP_IPS").asBool());
    EXPECT_EQ(g.get("PC_IMP").asText(), "@E 999,999,999.99");
    EXPECT_EQ(g.get("PZ_COD").asText(), "@ZE 999,999");
    EXPECT_EQ(g.get("SAY_H").asDecimal(), Decimal(10));
    EXPECT_EQ(g.get("GET_H").asDecimal(), Decimal(12));
    const Array& months = g.get("MESE_A").asArray();
    ASSERT_EQ(months.size(), 12u);
    EXPECT_EQ(months[0].asText(), "Gennaio");
    EXPECT_EQ(months[11].asText(), "Dicembre");
}

TEST_F(Settings, DeclaringAgainKeepsCompanyValuesButResetsMasks) {
    declareGlobals();
    globals().set("AZI_COD", Value(3));
    globals().set("PC_IMP", Value("changed"));
    // Declaring again keeps AZI_COD at 3 but restores the default picture in PC_IMP.
    declareGlobals();
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(3));
    EXPECT_EQ(globals().get("PC_IMP").asText(), "@E 999,999,999.99");
    globals().set("CNT_TPLIQ", Value("T"));
    // Resetting zeroes the company code, blanks CNT_TPLIQ to one space and points AZI_DBF back at
    // PRG_DIR.
    resetCompanyValues();
    EXPECT_EQ(globals().get("AZI_COD").asDecimal(), Decimal(0));
    EXPECT_EQ(globals().get("CNT_TPLIQ").asText(), " ");
    EXPECT_EQ(globals().get("AZI_DBF").asText(), globals().get("PRG_DIR").asText());
}

// The program's folder, title and layout pictures are typed settings,
// published under their names for the expressions and the .MEM files;
// declaring again keeps what the program set, and a value set by name is
// not read back.
TEST_F(Settings, ProgramSettingsArePublishedAndKept) {
    ASSERT_TRUE(declareGlobals());
    const std::string home = (home_ / "dati").string() + "/";
    EXPECT_EQ(programSettings().folder, home);
    EXPECT_EQ(programSettings().title, globals().text("PRG_NAM"));
    EXPECT_EQ(programFolder(), fs::path(home));

    ProgramSettings other{"/altrove/", "Prova"};
    other.pictures.amount = "@E 9,999.99";
    setProgramSettings(other);
    EXPECT_EQ(globals().text("PRG_DIR"), "/altrove/");
    EXPECT_EQ(globals().text("PRG_TIT"), "Prova");
    // Setting the name directly leaves the typed settings unchanged, and the next declareGlobals
    // publishes them over it.
    globals().set("PRG_DIR", Value("/per/nome/"));
    ASSERT_TRUE(declareGlobals());
    EXPECT_EQ(programSettings().folder, "/altrove/");
    EXPECT_EQ(globals().text("PRG_DIR"), "/altrove/") << "declared again from the typed value";
    EXPECT_EQ(globals().text("PRG_TIT"), "Prova");
    EXPECT_EQ(globals().text("PC_IMP"), "@E 9,999.99") << "the pictures published as the program holds them";
    EXPECT_EQ(globals().text("PZ_IMP"), "@ZE 999,999,999.99");
    resetCompanyValues();
    EXPECT_EQ(globals().text("AZI_DBF"), "/altrove/");

    // Empty settings withdraw PRG_DIR and PRG_TIT, and programFolder falls back to programDir.
    setProgramSettings({});
    EXPECT_FALSE(globals().has("PRG_DIR"));
    EXPECT_FALSE(globals().has("PRG_TIT"));
    EXPECT_EQ(programFolder(), programDir());
}

TEST_F(Settings, MenuOptionsFromTheConfigurationFile) {
    ASSERT_TRUE(initProgram());
    // A missing config.mem still succeeds and leaves every option false.
    EXPECT_TRUE(loadMenuOptions());   // no file: all options off
    EXPECT_FALSE(globals().get("MEN_CES").asBool());
    // C_MENCES sets MEN_CES and C_EXPIPS sets EXP_IPS, while options absent from the file, such as
    // MEN_RIT, stay false.
    ASSERT_TRUE(writeMemFile(programDir() / "config.mem",
                             {{"C_RAG1", Value("DITTA")}, {"C_MENCES", Value(true)}, {"C_EXPIPS", Value(true)}}));
    EXPECT_TRUE(loadMenuOptions());
    EXPECT_TRUE(globals().get("MEN_CES").asBool());
    EXPECT_TRUE(globals().get("EXP_IPS").asBool());
    EXPECT_FALSE(globals().get("MEN_RIT").asBool());
    EXPECT_FALSE(globals().has("C_RAG1"));   // settings stay out of the globals
}
