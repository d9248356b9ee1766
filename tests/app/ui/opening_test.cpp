// The boxes of the open of a company after damage or a kill, as the
// program shows them: the repair offered for a table whose header counts
// past the end of its file (No preselected; No leaves the company closed),
// and the notice of the operation a kill interrupted.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/ui/indici.h"
#include "rt/paths.h"
#include "tables/genarc.h"
#include "tables/intent.h"
#include "dbf/engine.h"
#include "kit/msgbox.h"
#include "kit/testing.h"
#include "rt/codepage.h"
#include "rt/globals.h"
#include "support/temp_company.h"

using namespace ctb;
using kit::MB_DEFBUTTON2;
using kit::MB_DEFMASK;
using kit::MB_ICONMASK;
using kit::MB_ICONWARNING;
using kit::UINT;
namespace kt = ctb::kit::testing;
namespace fs = std::filesystem;

TEST(CompanyOpening, DamagedTableAndInterruptedOperationBoxes) {
    const fs::path dir = fs::temp_directory_path() / ("ctb_opening_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "AZ1");
    const ctb::testing::ScopedProgramSettings program(dir.string() + "/", "Contabilita");
    ctb::testing::CurrentCompany open(company::Company(1, dir / "AZ1"));
    kit::installPrompts();
    app::installMaintenanceBox();
    {
        kt::Harness h;
        ASSERT_TRUE(app::openCompanyTables());   // the tables made through the progress box
        EXPECT_TRUE(h.unexpected().empty());
    }
    for (int n = 1; n <= 3; ++n) {
        dbf::Area a = dbf::open("PRINOTA2");
        ASSERT_TRUE(a.append());
        ASSERT_TRUE(a.put("PNTNUM", Value(n)));
        a.close();
    }
    dbf::closeAll();
    tables::leaveCompany();
    {
        std::fstream f(dir / "AZ1" / "PRINOTA2.DBF", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4);
        f.write("\x07\x00\x00\x00", 4);
    }
    {
        // No: nothing changes, the company is not entered.
        kt::Harness h;
        h.no();
        EXPECT_FALSE(app::openCompanyTables());
        ASSERT_EQ(h.boxes().size(), 1u);
        const kt::ShownBox& q = h.boxes()[0];
        EXPECT_EQ(q.caption, "Contabilita");
        EXPECT_EQ(q.type & MB_DEFMASK, UINT(MB_DEFBUTTON2)) << "No preselected";
        EXPECT_NE(q.text.find(cp1252("L'archivio PRINOTA2 dell'azienda è danneggiato")), std::string::npos) << q.text;
        EXPECT_NE(q.text.find("Ripara: il numero di record viene riportato a 3"), std::string::npos) << q.text;
        EXPECT_NE(q.text.find("PRINOTA2.DBF.danneggiato"), std::string::npos) << q.text;
        EXPECT_NE(q.text.find("l'azienda non viene aperta"), std::string::npos) << q.text;
        EXPECT_FALSE(fs::exists(dir / "AZ1" / "PRINOTA2.DBF.danneggiato"));
    }
    tables::leaveCompany();
    {
        // Yes: repaired, said, then what the check of the journal found
        // (these rows have no header), and the company opens.
        kt::Harness h;
        h.yes().ok().ok();
        EXPECT_TRUE(app::openCompanyTables());
        ASSERT_EQ(h.boxes().size(), 3u);
        EXPECT_NE(h.boxes()[1].text.find(cp1252("è stato riparato: contiene 3 record")), std::string::npos)
            << h.boxes()[1].text;
        EXPECT_NE(h.boxes()[2].text.find("Controllo di Prima Nota dopo la riparazione"), std::string::npos)
            << h.boxes()[2].text;
        EXPECT_NE(h.boxes()[2].text.find("righe senza registrazione"), std::string::npos) << h.boxes()[2].text;
        EXPECT_TRUE(fs::exists(dir / "AZ1" / "PRINOTA2.DBF.danneggiato"));
        EXPECT_TRUE(h.unexpected().empty());
    }
    dbf::closeAll();
    tables::leaveCompany();
    {
        // A posting a kill left half done: finished, and said in one box.
        tables::Intent i;
        i.replace("PRINOTA", {{"PNTDEL", Value(Date::fromYmd(2026, 5, 4))}, {"PNTNUM", Value(123)}},
                  {{{"PNTDEL", Value(Date::fromYmd(2026, 5, 4))}, {"PNTNUM", Value(123)}}});
        i.label("registrazione n. 123 del 04-05-2026");
        ASSERT_TRUE(i.begin(ctb::absolutePath("."), true));
        i.leavePending();
    }
    dbf::closeAll();
    tables::leaveCompany();
    {
        kt::Harness h;
        h.ok();
        EXPECT_TRUE(app::openCompanyTables());
        ASSERT_EQ(h.boxes().size(), 1u);
        EXPECT_EQ(h.boxes()[0].text, cp1252("L'ultima operazione su questa azienda è stata interrotta:\r"
                                            "registrazione n. 123 del 04-05-2026 completata all'apertura."));
        EXPECT_EQ(h.boxes()[0].type & MB_ICONMASK, UINT(MB_ICONWARNING));
        EXPECT_TRUE(h.unexpected().empty());
    }
    dbf::Area a = dbf::open("PRINOTA");
    EXPECT_EQ(a.recCount(), 1u);
    a.close();
    tables::maintenanceUi() = {};
    dbf::closeAll();
    tables::leaveCompany();
    fs::remove_all(dir);
}
