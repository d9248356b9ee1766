// Filling the municipalities table from the shipped data file: the records
// in the Windows code page and in capitals, the city lookup on them, a
// damaged file refused whole, a table with records never touched, and what
// a killed fill leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "company/comunidata.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "rt/codepage.h"
#include "rt/text.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;

namespace fs = std::filesystem;

namespace {

class ComuniDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        company.emplace();
        ASSERT_GE(createTable(*findTable("COMUNI"), {}, true), 1);
        ASSERT_EQ(rebuildIndex(*findTable("COMUNI"), {}).value_or(-1L), 0);
    }
    void TearDown() override { company.reset(); }

    std::string write(const std::string& name, const std::string& text) {
        const std::string p = (company->root() / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    long count() {
        dbf::OpenOptions o;
        o.readOnly = true;
        dbf::Area a = dbf::open(comuniFile(), o);
        const long n = a.used() ? long(a.recCount()) : -1;
        a.close();
        return n;
    }

    std::optional<ctb::testing::TempCompany> company;
};

const char* kHeader = "CODICE;COMUNE;PROV;CAP;CODREG;CODPRV;CODCOM\n";

TEST_F(ComuniDataTest, FillsAnEmptyTableThatTheCityLookupThenFinds) {
    const std::string file = write("c.csv", std::string(kHeader) +
        "H501;Roma;RM;00118;12;058;091\r\n"
        "D704;Forlì;FC;47121;08;040;012\n"
        "C468;Castrocaro Terme e Terra del Sole;FC;47011;08;040;006\n"
        "H836;San Felice;MO;;08;036;037\n"   // no postcode: left blank
        "\n");
    auto r = fillComuni(file);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, 4);

    auto roma = findCity("ROMA");
    ASSERT_TRUE(roma);
    EXPECT_EQ(roma->APROV, "RM");
    EXPECT_EQ(roma->ACAP, "00118");
    EXPECT_EQ(roma->ACODICE, "H501");
    EXPECT_EQ(roma->ACODREG + roma->ACODPRV + roma->ACODCOM, "12058091");
    // Accented capitals in the code page, and a long name cut to the field.
    auto forli = findCity(cp1252("FORLÌ"));
    ASSERT_TRUE(forli);
    EXPECT_EQ(forli->ACAP, "47121");
    auto castrocaro = findCity("CASTROCARO TERME E TERRA DEL S");
    ASSERT_TRUE(castrocaro);
    EXPECT_EQ(castrocaro->ACOMUNE.size(), 30u);
    EXPECT_FALSE(findCity("Roma")) << "names are stored in capitals";
    auto felice = findCity("SAN FELICE");
    ASSERT_TRUE(felice);
    EXPECT_EQ(alltrim(felice->ACAP), "");

    // A table holding records is left as it is.
    auto again = fillComuni(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(count(), 4);
}

TEST_F(ComuniDataTest, ADamagedFileIsRefusedWholeWithItsLine) {
    struct Case {
        const char* line;
        const char* why;
    };
    for (const Case& c : {Case{"H501;Roma;RM;00118;12;058", "7 campi"},
                          Case{"H5011;Roma;RM;00118;12;058;091", "codice catastale"},
                          Case{"H501;;RM;00118;12;058;091", "nome"},
                          Case{"H501;Roma;ROM;00118;12;058;091", "provincia"},
                          Case{"H501;Roma;RM;0011A;12;058;091", "C.A.P."},
                          Case{"H501;Roma;RM;00118;12;58;091", "codici statistici"}}) {
        const std::string file =
            write("bad.csv", std::string(kHeader) + "F205;Milano;MI;20121;03;015;146\n" + c.line + "\n");
        auto r = fillComuni(file);
        ASSERT_FALSE(r) << c.line;
        EXPECT_NE(r.message().find("riga 3"), std::string::npos) << r.message();
        EXPECT_NE(r.message().find(c.why), std::string::npos) << r.message();
        EXPECT_EQ(count(), 0) << "nothing of a damaged file is stored";
    }
    // No data file: nothing to do, the table stays empty.
    auto none = fillComuni((company->root() / "missing.csv").string());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0);
}

TEST_F(ComuniDataTest, WhatAKilledFillLeftIsCompletedAtTheNextFill) {
    const std::string file = write("c.csv", std::string(kHeader) + "H501;Roma;RM;00118;12;058;091\n");
    // Killed while writing its own table: the half-written one is dropped.
    std::ofstream(company->program() / "COMUNI_NEW.DBF") << "half";
    auto r = fillComuni(file);
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(*r, 1);
    EXPECT_FALSE(fs::exists(company->program() / "COMUNI_NEW.DBF"));
    // Killed after the full table took the empty one's place, before its
    // index: the start-up's rebuild (a missing index) makes it whole.
    fs::remove(company->program() / "COMUNI.CDX");
    ASSERT_EQ(rebuildIndex(*findTable("COMUNI"), {}).value_or(-1L), 1);
    EXPECT_TRUE(findCity("ROMA"));
}

TEST_F(ComuniDataTest, TheShippedListHoldsItalysMunicipalities) {
    const fs::path shipped = fs::path(CTB_TEST_FIXTURES) / ".." / ".." / "share" / "comuni.csv";
    auto r = fillComuni(shipped.string());
    ASSERT_TRUE(r) << r.message();
    EXPECT_GT(*r, 7800);
    auto roma = findCity("ROMA");
    ASSERT_TRUE(roma);
    EXPECT_EQ(roma->APROV + roma->ACODICE, "RMH501");
    auto milano = findCity("MILANO");
    ASSERT_TRUE(milano);
    EXPECT_EQ(milano->APROV + milano->ACODICE + milano->ACODREG, "MIF20503");
}

}  // namespace
