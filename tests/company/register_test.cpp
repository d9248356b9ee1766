// The municipalities and the agenda as typed registers: the one column list
// gives the print lines, the layout's and the register's checks refuse
// values before anything is written, typed codes stay unique, and the city
// look-up finds an exact name only.
#include <gtest/gtest.h>

#include "company/agenda.h"
#include "company/comuni.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "rt/text.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;

namespace {

class TypedRegisters : public ::testing::Test {
protected:
    void SetUp() override {
        company.emplace();
        for (const char* t : {"COMUNI", "IMPEGNI"}) ASSERT_GE(createTable(*findTable(t), {}, true), 1);
        for (auto [code, name, prov, cap] : std::vector<std::tuple<const char*, const char*, const char*, const char*>>{
                 {"H501", "ROMA", "RM", "00100"}, {"F205", "MILANO", "MI", "20100"}, {"L219", "TORINO", "TO", "10100"}})
            ctb::testing::addRecord(comuniFile(), {{"CODICE", Value(std::string(code))},
                                                   {"COMUNE", Value(std::string(name))},
                                                   {"PROV", Value(std::string(prov))},
                                                   {"CAP", Value(std::string(cap))}});
        ASSERT_TRUE(rebuildIndex(*findTable("COMUNI"), {}).ok());
        ASSERT_TRUE(rebuildIndex(*findTable("IMPEGNI"), {}).ok());
    }
    void TearDown() override { dbf::closeAll(); }
    std::optional<ctb::testing::TempCompany> company;
};

TEST_F(TypedRegisters, MunicipalitiesColumnsCodesAndLookup) {
    const auto reg = comuniRegister();
    dbf::Area a = dbf::open(reg.def.table);
    ASSERT_TRUE(a);
    ASSERT_TRUE(a.setOrder(2));
    (void)a.goTop();
    // The print lines come from the column list, in name order.
    auto lines = records::listLines(a, reg.def);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"MILANO", "MI", "20100", "F205", "", "", ""}));
    EXPECT_EQ(rtrim(a.get("COMUNE").asText()), "MILANO");   // back on its record

    ComuneBuffer c;
    c.ACOMUNE = padTo("ROMA NORD", 30);
    c.ACODICE = "H501";
    auto r = reg.save(a, records::kNew, c, {});
    EXPECT_EQ(r.fail(), Fail::Taken);   // the cadastral code is never shared
    c.ACODICE = "X999";
    c.APROV = "RMX";                    // wider than its field
    EXPECT_EQ(reg.save(a, records::kNew, c, {}).fail(), Fail::Invalid);
    c.APROV = "RM";
    r = reg.save(a, records::kNew, c, {});
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->code, Value(std::string("X999")));
    a.close();

    auto found = findCity(" ROMA NORD ");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->ACODICE, "X999");
    EXPECT_FALSE(findCity("ROM"));   // the next name is not an exact one
    EXPECT_FALSE(findCity(""));
}

TEST_F(TypedRegisters, AgendaNeedsADueDateAndShowsBothLines) {
    const auto reg = agendaRegister();
    dbf::Area a = dbf::open(reg.def.table);
    ASSERT_TRUE(a);
    AgendaBuffer b;
    b.ADES1 = padTo("DENTISTA", 50);
    b.ADES2 = padTo("ORE 10", 50);
    auto r = reg.save(a, records::kNew, b, {});
    EXPECT_EQ(r.fail(), Fail::Invalid);
    EXPECT_NE(r.message().find("scadenza"), std::string::npos);
    b.ASCADENZA = Date::fromYmd(2026, 12, 20);
    b.ARIPETI = true;
    ASSERT_TRUE(reg.save(a, records::kNew, b, {}));
    auto lines = records::listLines(a, reg.def);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{"20-12-2026", "DENTISTA ORE 10", "Ripetizione"}));
    a.close();
}

}  // namespace
