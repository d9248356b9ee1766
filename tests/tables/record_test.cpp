// The record layout: checked against the catalogue when built, and the one
// source of reading, writing and the overflow check.
#include <gtest/gtest.h>

#include "tables/genarc.h"
#include "tables/record.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::tables;

namespace {

struct Reg {
    int REGANNO = 0;
    int REGNUM = 0;
    std::string REGTIP;
    int REGPROT = 0;
    Decimal wrongKind;
};

const RecordLayout<Reg>& regLayout() {
    static const RecordLayout<Reg> layout("REGIVA", {
        {"REGANNO", &Reg::REGANNO}, {"REGNUM", &Reg::REGNUM},
        {"REGTIP", &Reg::REGTIP, "read only in this test"}, {"REGPROT", &Reg::REGPROT}});
    return layout;
}

}  // namespace

TEST(RecordLayout, MistakesAreCaughtWhenTheLayoutIsBuilt) {
    // A misspelt name, a field mapped twice, a member of the wrong kind, an
    // unknown table: each is an error at once, never a silent 0 or "".
    EXPECT_THROW(RecordLayout<Reg>("REGIVA", {{"REGPROTO", &Reg::REGPROT}}), std::logic_error);
    EXPECT_THROW(RecordLayout<Reg>("REGIVA", {{"REGNUM", &Reg::REGNUM}, {"REGNUM", &Reg::REGANNO}}),
                 std::logic_error);
    EXPECT_THROW(RecordLayout<Reg>("REGIVA", {{"REGTIP", &Reg::REGNUM}}), std::logic_error);
    EXPECT_THROW(RecordLayout<Reg>("REGIVA", {{"REGNUM", &Reg::wrongKind}, {"REGTIP", &Reg::REGNUM}}),
                 std::logic_error);
    EXPECT_THROW(RecordLayout<Reg>("NOTABLE", {{"REGNUM", &Reg::REGNUM}}), std::logic_error);
    EXPECT_NO_THROW(regLayout());
    EXPECT_THROW((void)regLayout().bind(dbf::Area()).index("REGPRO"), std::logic_error);
}

TEST(RecordLayout, WritesReadsAndChecksWidths) {
    ctb::testing::TempCompany company;
    ctb::testing::ProgressBoxes prompts;
    ASSERT_GT(runCreate("REGIVA", company.company(), true), 0);
    dbf::Area a = dbf::open("REGIVA");
    ASSERT_TRUE(a.used());
    const auto bound = regLayout().bind(a);
    ASSERT_TRUE(bound.ok()) << bound.missing();

    Reg r{2026, 3, "V", 41, {}};
    ASSERT_TRUE(a.append());
    ASSERT_TRUE(bound.write(a, r));
    Reg back = bound.read(a);
    EXPECT_EQ(back.REGANNO, 2026);
    EXPECT_EQ(back.REGNUM, 3);
    EXPECT_EQ(back.REGPROT, 41);
    EXPECT_EQ(back.REGTIP, " ") << "a field marked read-only is never written";

    // Overwriting an existing record writes blanks too; skipping them is
    // only for a record just appended.
    r.REGPROT = 0;
    ASSERT_TRUE(bound.write(a, r, true));
    EXPECT_EQ(bound.read(a).REGPROT, 41);
    ASSERT_TRUE(bound.write(a, r));
    EXPECT_EQ(bound.read(a).REGPROT, 0);

    r.REGPROT = 1234567;   // N 6
    const Status refused = regLayout().fits(r);
    EXPECT_EQ(refused.fail, Fail::Invalid);
    EXPECT_EQ(refused.message, "il valore 1234567 non entra nel campo REGPROT di REGIVA (N 6: al massimo 999999)");
    r.REGPROT = 999999;
    EXPECT_TRUE(regLayout().fits(r));
    a.close();
}
