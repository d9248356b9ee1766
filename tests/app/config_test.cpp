#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/config.h"
#include "rt/globals.h"
#include "support/guards.h"
#include "rt/password.h"

namespace ctb::app {
namespace {

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/ctbcfgXXXXXX";
        dir_ = mkdtemp(tmpl);
        program_.emplace(dir_.string() + "/");
    }
    void TearDown() override {
        program_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string fileBytes(const std::filesystem::path& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    std::filesystem::path dir_;
    std::optional<ctb::testing::ScopedProgramSettings> program_;
};

TEST_F(ConfigTest, DefaultsWithoutFileAndHeadingLine) {
    InstallConfig c = readConfig();
    EXPECT_EQ(c.rag1, std::string(50, ' '));
    EXPECT_FALSE(c.askPassword);
    EXPECT_EQ(listHeading(), " ");

    c.rag1 = "STUDIO ROSSI";
    ASSERT_TRUE(writeConfig(c));
    EXPECT_EQ(listHeading(), "STUDIO ROSSI");   // no trailing blank
    c.rag2 = "S.R.L.";
    c.via = "VIA ROMA 1";
    c.citta = "MILANO";
    ASSERT_TRUE(writeConfig(c));
    EXPECT_EQ(listHeading(), "STUDIO ROSSI S.R.L. - VIA ROMA 1 - MILANO");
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

// A start password an older file kept in clear is compared as it is, and
// replaced by its hash once the start let the user in; a mere reading
// (the heading line of a list) never rewrites the file.
TEST_F(ConfigTest, OlderPlainPasswordHashedAtTheFirstStart) {
    EXPECT_TRUE(passwordMatches("Vecchia   ", "VECCHIA"));
    EXPECT_FALSE(passwordMatches("Vecchia   ", "VECCHI"));
    EXPECT_FALSE(passwordMatches("Vecchia   ", "VECCHIAA"));
    ASSERT_TRUE(writeMemFile(configFile(), {{"C_PSWD", Value(true)}, {"C_PASS", Value("Vecchia   ")}}));
    MemResult read;
    InstallConfig c = readConfig(&read);
    (void)listHeading();
    EXPECT_NE(fileBytes(configFile()).find("Vecchia"), std::string::npos) << "rewritten by a reading";
    EXPECT_EQ(startRule(c, read).ask, StartRule::Ask::Start);
    ASSERT_TRUE(hashClearPassword(c));
    EXPECT_EQ(fileBytes(configFile()).find("Vecchia"), std::string::npos);
    InstallConfig back = readConfig();
    EXPECT_TRUE(back.askPassword);
    EXPECT_TRUE(isHashedPassword(back.password));
    EXPECT_TRUE(passwordMatches(back.password, "vecchia"));
    EXPECT_FALSE(passwordMatches(back.password, "Vecchia   x"));
    EXPECT_TRUE(hashClearPassword(back));   // nothing left to replace
    EXPECT_EQ(readConfig().password, back.password);
}

// A settings file that is empty, cut or unreadable never opens the program
// unasked: the start password when its hash was read before the damage,
// else the administrator's, else nobody until the file is restored or
// removed; the message names the file.  A missing file is the fresh
// installation.
TEST_F(ConfigTest, ADamagedFileNeverDisablesThePassword) {
    InstallConfig c = readConfig();
    c.rag1 = "DITTA";
    c.askPassword = true;
    ASSERT_TRUE(writeConfig(c, std::string("segreto")));
    const std::string whole = fileBytes(configFile());
    const size_t pass = whole.find("C_PASS");
    ASSERT_NE(pass, std::string::npos);
    using Ask = StartRule::Ask;
    struct Case {
        const char* what;
        std::string bytes;   // npos-free: the file as the damage left it
        Ask withoutAdmin, withAdmin;
    } cases[] = {
        {"empty", "", Ask::Refuse, Ask::Admin},
        {"cut before the password", whole.substr(0, pass), Ask::Refuse, Ask::Admin},
        {"cut inside the password", whole.substr(0, pass + 40), Ask::Refuse, Ask::Admin},
        {"cut after the password", whole.substr(0, whole.size() - 1), Ask::Start, Ask::Start},
        {"garbage", std::string(300, '\x7F'), Ask::Refuse, Ask::Admin},
    };
    for (bool admin : {false, true}) {
        if (admin) ASSERT_TRUE(setAdminPassword("capo"));
        for (const Case& k : cases) {
            { std::ofstream(configFile(), std::ios::binary | std::ios::trunc) << k.bytes; }
            MemResult read;
            InstallConfig got = readConfig(&read);
            EXPECT_FALSE(read) << k.what;
            StartRule rule = startRule(got, read);
            EXPECT_EQ(rule.ask, admin ? k.withAdmin : k.withoutAdmin) << k.what << (admin ? ", admin set" : "");
            EXPECT_NE(rule.damage.find("CONFIG.MEM"), std::string::npos) << k.what;
            EXPECT_NE(rule.damage.find("danneggiato"), std::string::npos) << k.what;
            EXPECT_EQ(fileBytes(configFile()), k.bytes) << k.what << ": the damaged file was rewritten";
        }
    }
    // The fresh installation: no file, nothing asked, nothing to tell.
    std::filesystem::remove(configFile());
    MemResult read;
    InstallConfig fresh = readConfig(&read);
    EXPECT_TRUE(read);
    EXPECT_EQ(startRule(fresh, read).ask, Ask::No);
    EXPECT_TRUE(startRule(fresh, read).damage.empty());
}

// A rewrite that fails part-way (the disk full: here the process's file
// size limit) leaves the old file whole and no temporary file behind.
TEST_F(ConfigTest, AFailedRewriteLeavesTheOldFileWhole) {
    InstallConfig c = readConfig();
    c.rag1 = "DITTA";
    c.askPassword = true;
    ASSERT_TRUE(writeConfig(c, std::string("segreto")));
    const std::string before = fileBytes(configFile());
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {200, 200};
        setrlimit(RLIMIT_FSIZE, &lim);
        InstallConfig other = c;
        other.rag1 = "ALTRA DITTA";
        MemResult r = writeConfig(other, std::string("nuova"));
        _exit(!r && r.error.find("CONFIG.MEM") != std::string::npos ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "the failed write was not reported";
    EXPECT_EQ(fileBytes(configFile()), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "CONFIG.MEM.tmp"));
    MemResult read;
    InstallConfig back = readConfig(&read);
    EXPECT_TRUE(read);
    EXPECT_TRUE(passwordMatches(back.password, "segreto"));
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
