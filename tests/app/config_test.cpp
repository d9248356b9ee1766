#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/config.h"
#include "rt/globals.h"
#include "rt/password.h"

namespace ctb::app {
namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ctbcfgXXXXXX";
        dir_ = mkdtemp(tmpl);
        saved_ = globals().get("PRG_DIR");
        globals().set("PRG_DIR", Value(dir_.string() + "/"));
    }
    void TearDown() override {
        globals().set("PRG_DIR", saved_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string fileBytes(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::filesystem::path dir_;
    Value saved_;
};

TEST_F(ConfigTest, DefaultsWithoutFileAndHeadingLine) {
    InstallConfig c = readConfig();
    EXPECT_EQ(c.rag1, std::string(50, ' '));
    EXPECT_FALSE(c.askPassword);
    EXPECT_EQ(CFG_RAG(), " ");

    c.rag1 = "STUDIO ROSSI";
    ASSERT_TRUE(writeConfig(c));
    EXPECT_EQ(CFG_RAG(), "STUDIO ROSSI");   // no trailing blank
    c.rag2 = "S.R.L.";
    c.via = "VIA ROMA 1";
    c.citta = "MILANO";
    ASSERT_TRUE(writeConfig(c));
    EXPECT_EQ(CFG_RAG(), "STUDIO ROSSI S.R.L. - VIA ROMA 1 - MILANO");
}

TEST_F(ConfigTest, ValuesRoundTripAndPasswordNeverInClear) {
    InstallConfig c = readConfig();
    c.rag1 = "DITTA";
    c.cap = "20100";
    c.piva = "12345678903";
    c.askPassword = true;
    c.menCes = true;
    c.expIps = true;
    ASSERT_TRUE(writeConfig(c, std::string("segreto")));
    std::string bytes = fileBytes(configFile());
    EXPECT_EQ(bytes.find("SEGRETO"), std::string::npos);
    EXPECT_EQ(bytes.find("segreto"), std::string::npos);

    InstallConfig back = readConfig();
    EXPECT_EQ(back.rag1.substr(0, 5), "DITTA");
    EXPECT_EQ(back.cap, "20100");
    EXPECT_EQ(back.piva, "12345678903");
    EXPECT_TRUE(back.askPassword);
    EXPECT_TRUE(back.menCes);
    EXPECT_FALSE(back.menRit);
    EXPECT_TRUE(back.expIps);
    EXPECT_TRUE(isHashedPassword(back.password));
    // Any case, surrounding blanks: accepted; wrong or empty: refused.
    EXPECT_TRUE(passwordMatches(back.password, "SEGRETO"));
    EXPECT_TRUE(passwordMatches(back.password, " Segreto "));
    EXPECT_FALSE(passwordMatches(back.password, "SEGRET"));
    EXPECT_FALSE(passwordMatches(back.password, ""));
    EXPECT_FALSE(passwordMatches(back.password, "   "));

    // Saving again without a new password keeps the stored hash; the same
    // password saved twice gives two different texts (salted).
    std::string first = back.password;
    ASSERT_TRUE(writeConfig(back));
    EXPECT_EQ(readConfig().password, first);
    ASSERT_TRUE(writeConfig(back, std::string("segreto")));
    EXPECT_NE(readConfig().password, first);
    EXPECT_TRUE(passwordMatches(readConfig().password, "segreto"));

    // Clearing the option keeps the password.
    back = readConfig();
    back.askPassword = false;
    ASSERT_TRUE(writeConfig(back));
    EXPECT_TRUE(passwordMatches(readConfig().password, "SEGRETO"));
}

TEST_F(ConfigTest, OlderPlainPasswordAcceptedAndHashedAtOnce) {
    // Compared (in constant time) as long as it is there in clear.
    EXPECT_TRUE(passwordMatches("Vecchia   ", "VECCHIA"));
    EXPECT_FALSE(passwordMatches("Vecchia   ", "VECCHI"));
    EXPECT_FALSE(passwordMatches("Vecchia   ", "VECCHIAA"));
    ASSERT_TRUE(writeMemFile(configFile(), {{"C_PSWD", Value(true)}, {"C_PASS", Value("Vecchia   ")}}));
    InstallConfig c = readConfig();
    // The first reading replaced it by its hash.
    EXPECT_TRUE(isHashedPassword(c.password));
    EXPECT_EQ(fileBytes(configFile()).find("Vecchia"), std::string::npos);
    EXPECT_TRUE(passwordMatches(c.password, "VECCHIA"));
    EXPECT_TRUE(passwordMatches(c.password, "vecchia"));
    EXPECT_FALSE(passwordMatches(c.password, "nuova"));
    ASSERT_TRUE(writeConfig(c));
    EXPECT_EQ(fileBytes(configFile()).find("Vecchia"), std::string::npos);
    InstallConfig back = readConfig();
    EXPECT_TRUE(isHashedPassword(back.password));
    EXPECT_TRUE(passwordMatches(back.password, "Vecchia"));
}

TEST_F(ConfigTest, AdministratorPasswordSurvivesConfigRewrite) {
    EXPECT_FALSE(storedAdminPassword().has_value());   // none ships with the program
    EXPECT_FALSE(setAdminPassword("   "));
    EXPECT_FALSE(storedAdminPassword().has_value());
    ASSERT_TRUE(setAdminPassword("abcd"));
    // The hash is readable by its owner only.
    EXPECT_EQ(std::filesystem::status(adminPasswordFile()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(writeConfig(readConfig(), std::string("altro")));
    std::optional<std::string> admin = storedAdminPassword();
    ASSERT_TRUE(admin.has_value());
    EXPECT_TRUE(isHashedPassword(*admin));
    EXPECT_TRUE(passwordMatches(*admin, "ABCD"));
    EXPECT_FALSE(passwordMatches(*admin, "altro"));
    EXPECT_EQ(fileBytes(adminPasswordFile()).find("ABCD"), std::string::npos);
}

}  // namespace
}  // namespace ctb::app
