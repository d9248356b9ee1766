// The appointments due in the next ten days: the horizon's both ends,
// yearly appointments moved to their next date (across the year end, and
// 29 February in a common year), the order of the stored dates.
#include <gtest/gtest.h>

#include "company/agenda.h"
#include "tables/genarc.h"
#include "tables/schema.h"
#include "support/temp_company.h"

using namespace ctb;
using namespace ctb::company;
using namespace ctb::tables;

namespace {

Date d(const char* text) { return *Date::parse(text); }

TEST(Agenda, NextYearlyDate) {
    struct Case {
        const char *stored, *today, *next;
    };
    for (const Case& c : std::vector<Case>{{"03-01-2020", "27-12-2026", "03-01-2027"},   // across the year end
                                           {"20-12-2019", "15-12-2026", "20-12-2026"},
                                           {"15-12-2019", "15-12-2026", "15-12-2026"},   // today
                                           {"29-02-2024", "20-02-2026", "28-02-2026"},   // common year
                                           {"29-02-2024", "20-02-2028", "29-02-2028"}}) {
        EXPECT_EQ(nextYearly(d(c.stored), d(c.today)), d(c.next)) << c.stored << " " << c.today;
    }
    EXPECT_TRUE(nextYearly(Date(), d("15-12-2026")).empty());
}

class AgendaDue : public ::testing::Test {
protected:
    void SetUp() override {
        company.emplace();
        const TableDef* t = findTable("IMPEGNI");
        ASSERT_GE(createTable(*t, {}, true), 1);
    }
    void add(const char* due, bool yearly, const char* des1, const char* des2 = "") {
        ctb::testing::addRecord(agendaFile(), {{"SCADENZA", Value(d(due))},
                                               {"RIPETI", Value(yearly)},
                                               {"DES1", Value(std::string(des1))},
                                               {"DES2", Value(std::string(des2))}});
    }
    std::vector<std::string> due(const char* today) {
        EXPECT_TRUE(rebuildIndex(*findTable("IMPEGNI"), {}).ok());
        std::vector<std::string> out;
        for (const DueAppointment& a : dueAppointments(d(today))) out.push_back(a.due.toString() + " " + a.text);
        return out;
    }
    std::optional<ctb::testing::TempCompany> company;
};

TEST_F(AgendaDue, TheNextTenDaysWithYearlyOnesMoved) {
    add("25-12-2026", false, "ten days", "from today");
    add("15-12-2026", false, "  today  ");
    add("26-12-2026", false, "eleven days");
    add("14-12-2026", false, "yesterday");
    add("20-12-2023", true, "yearly", "three years ago");
    add("03-01-2020", true, "new year");   // not within ten days of 15 December
    add("20-12-2026", false, "");
    EXPECT_EQ(due("15-12-2026"), (std::vector<std::string>{"20-12-2026 yearly three years ago", "15-12-2026 today ",
                                                           "20-12-2026  ", "25-12-2026 ten days from today"}));
    EXPECT_EQ(imminentTitle(d("15-12-2026")), "IMPEGNI IMMINENTI dal 15-12-2026 al 25-12-2026");
}

TEST_F(AgendaDue, YearlyAcrossTheYearEndAndLeapDay) {
    add("03-01-2020", true, "new year");
    add("29-02-2024", true, "leap day");
    add("30-12-2026", false, "end of year");
    // Late in December, 3 January is listed at its date of next year.
    EXPECT_EQ(due("27-12-2026"), (std::vector<std::string>{"03-01-2027 new year ", "30-12-2026 end of year "}));
    // 29 February in a common year falls on the 28th.
    EXPECT_EQ(due("20-02-2026"), (std::vector<std::string>{"28-02-2026 leap day "}));
    EXPECT_TRUE(due("01-06-2026").empty());
}

}  // namespace
