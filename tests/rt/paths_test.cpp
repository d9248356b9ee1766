// Names as the program writes them resolved on disk, and the data folder
// that names without a folder are resolved in (the process's own current
// folder is never changed for it).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "rt/paths.h"

using namespace ctb;
namespace fs = std::filesystem;

namespace {

class DataFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = "/tmp/ctbpathsXXXXXX";
        root_ = mkdtemp(tmpl.data());
        fs::create_directories(root_ / "AZ1" / "2025");
        std::ofstream(root_ / "AZ1" / "prinota.dbf") << "x";
        std::ofstream(root_ / "AZ1" / "2025" / "PRINOTA.DBF") << "y";
        cwd_ = fs::current_path();
    }
    void TearDown() override {
        setDataFolder({});
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_, cwd_;
};

}  // namespace

TEST_F(DataFolder, BareNamesResolveInItWhateverTheLetterCase) {
    setDataFolder(root_ / "AZ1" / "");   // a trailing separator names the same folder
    EXPECT_EQ(dataFolder(), root_ / "AZ1");
    struct Case {
        const char* name;
        fs::path want;
    } const cases[] = {
        {"PRINOTA.DBF", root_ / "AZ1" / "prinota.dbf"},
        {"2025\\prinota.dbf", root_ / "AZ1" / "2025" / "PRINOTA.DBF"},
        {"NUOVA.DBF", root_ / "AZ1" / "NUOVA.DBF"},   // a new file gets the name given
        {".", root_ / "AZ1" / "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resolvePath(std::string_view(c.name)), c.want);
    }
    // A name with its folder is not the data folder's.
    const fs::path other = root_ / "AZ1" / "2025" / "prinota.dbf";
    EXPECT_EQ(resolvePath(other), root_ / "AZ1" / "2025" / "PRINOTA.DBF");
    EXPECT_EQ(absolutePath("INTENTI.LOG"), root_ / "AZ1" / "INTENTI.LOG");
    EXPECT_EQ(absolutePath(other), other);
    // Another folder replaces it; the process's folder never moved.
    setDataFolder(root_ / "AZ1" / "2025");
    EXPECT_EQ(resolvePath(std::string_view("prinota.DBF")), root_ / "AZ1" / "2025" / "PRINOTA.DBF");
    EXPECT_EQ(fs::current_path(), cwd_);
}

TEST_F(DataFolder, WithoutOneNamesAreTheProcesssFolders) {
    EXPECT_TRUE(dataFolder().empty());
    EXPECT_EQ(resolvePath(std::string_view("NESSUNO.DBF")), fs::path("NESSUNO.DBF"));
    EXPECT_EQ(absolutePath("NESSUNO.DBF"), cwd_ / "NESSUNO.DBF");
}
