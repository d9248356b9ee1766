// Measures of the browse's list report.
#include <gtest/gtest.h>

#include "browse/listreport.h"

using namespace ctb::browse;

TEST(ListReport, ColumnCharactersAreBroughtBetween74And111) {
    // 40 characters in all are widened by 74 / 40.
    EXPECT_EQ(reportColumnChars({70, 140, 70}, 7), (std::vector<int>{18, 37, 18}));
    // Within the bounds nothing changes.
    EXPECT_EQ(reportColumnChars({350, 350}, 7), (std::vector<int>{50, 50}));
    // 150 characters are narrowed by 111 / 150.
    EXPECT_EQ(reportColumnChars({700, 350}, 7), (std::vector<int>{74, 37}));
    // Missing widths count as 80 pixels.
    EXPECT_EQ(reportColumnChars({0, 0}, 8), (std::vector<int>{37, 37}));
    // Columns narrower than a character, or a font of no width: no division
    // by zero, every column still gets its share of the 74 characters.
    EXPECT_EQ(reportColumnChars({2, 3}, 7), (std::vector<int>{37, 37}));
    EXPECT_EQ(reportColumnChars({50, 50}, 0), (std::vector<int>{37, 37}));
    EXPECT_TRUE(reportColumnChars({}, 7).empty());
}

TEST(ListReport, CellsThatReadAsNumbers) {
    for (const char* yes : {"12", " 1.234,56", "-12,50", "1,234.56", "+3", "1.234,50-", "0"})
        EXPECT_TRUE(readsAsNumber(yes)) << yes;
    for (const char* no : {"", "  ", "-", "ABC", "12A", "1..2", "1,,2", "12-34", "2+2", "01-01-2024", ".,"})
        EXPECT_FALSE(readsAsNumber(no)) << no;
}
