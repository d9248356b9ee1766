// "Verifica Archivi" with its progress box and result message, on a fresh
// program folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/ui/indici.h"
#include "tables/genarc.h"
#include "dbf/engine.h"
#include "kit/msgbox.h"
#include "kit/testing.h"
#include "rt/globals.h"
#include "support/temp_company.h"

using namespace ctb;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

// The archive check runs on a program folder with no company: it asks for confirmation, works
// through the maintenance box, and reports.
TEST(Maintenance, VerificaArchiviShowsItsBoxAndReports) {
    const fs::path dir = fs::temp_directory_path() / ("ctb_indici_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The program folder is set to the fresh directory, so the tables are made there and nowhere
    // else.
    const ctb::testing::ScopedProgramSettings program(dir.string() + "/");
    ctb::testing::CurrentCompany none(company::Company(0, dir));   // the program's folder, no company
    kit::installPrompts();
    app::installMaintenanceBox();
    {
        kt::Harness h;
        // Yes answers the confirmation question and OK closes the closing report, in that order.
        h.yes().ok();
        EXPECT_EQ(tables::prepareProgramTables(true), 6);    // creates and rebuilds through the box
        ASSERT_TRUE(app::checkArchives());
        ASSERT_EQ(h.boxes().size(), 2u);
        EXPECT_EQ(h.boxes()[0].text, "Confermi Verifica Archivi e Ricostruzione Indici ?");
        EXPECT_EQ(h.boxes()[1].caption, "Verifica Archivi");
        // No company exists, so the report counts zero.
        EXPECT_NE(h.boxes()[1].text.find("0 AZIENDE"), std::string::npos);
        EXPECT_TRUE(h.unexpected().empty());
    }
    // The box installed at 276 is cleared and the tables are closed before the folder is removed.
    tables::maintenanceUi() = {};
    dbf::closeAll();
    fs::remove_all(dir);
}
