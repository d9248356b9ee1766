// The receipts' day grid without windows: the cells of a day, the amounts
// Enter edits under "S" and "V", the day and month totals in exact
// decimals, the headers and the dialogs' checks.
#include <gtest/gtest.h>

#include "journal/corrispe_days.h"
#include "rt/codepage.h"

using namespace ctb;
using namespace ctb::journal;

namespace {

// Exact decimals, so the sums below compare with no binary rounding.
Decimal dec(const char* s) { return *Decimal::parse(s); }

TEST(ReceiptDays, CellsShowTheDateWithItsWeekdayAndTheAmounts) {
    // March 2026 has 31 days, and the registration date defaults to the month's last day.
    ReceiptsMonth m = receiptsMonth(3, 2026);
    ASSERT_EQ(m.days.size(), 31u);
    EXPECT_EQ(m.regDate, Date::fromYmd(2026, 3, 31));
    EXPECT_EQ(receiptDayLabel(m.days[0].date), "01-03-2026  Dom");
    EXPECT_EQ(receiptDayLabel(m.days[1].date), "02-03-2026  Lun");
    EXPECT_EQ(receiptDayLabel(m.days[6].date), "07-03-2026  Sab");
    (void)setReceiptAmount(m, 1, 3, dec("1234.5"));
    // The picture gives dot thousands and comma decimals, so 1234.5 shows as 1.234,50.
    auto cells = receiptDayCells(m.days[1], "@EZ 999,999,999.99");
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(alltrim(cells[1]), "1.234,50");
    EXPECT_EQ(alltrim(cells[2]), "1.234,50");
    EXPECT_EQ(alltrim(cells[3]), "") << "a zero amount shows blank";
    // 2028 is a leap year, so February has 29 cells.
    EXPECT_EQ(receiptsMonth(2, 2028).days.size(), 29u);
}

TEST(ReceiptDays, EnterEditsTheDayTotalOrTheAmountsOfTheCodesSet) {
    ReceiptsMonth m = receiptsMonth(5, 2026);
    m.vatCodes = {22, 10, 0, 4};
    const std::array<std::string, 4> headers{"Aliquota 22%", "Aliquota 10%", "", ""};
    m.mode = "S";
    // Code 3 is not set; code 4 is set but its column has no header.
    EXPECT_EQ(receiptEditColumns(m, headers), (std::vector<int>{3, 4}));
    m.mode = "V";
    // Under "V" only column 2, the day total, is typed.
    EXPECT_EQ(receiptEditColumns(m, headers), (std::vector<int>{2}));
}

TEST(ReceiptDays, TheDayTotalIsTheSumOfItsCodesAndTheMonthTotalOfItsDays) {
    ReceiptsMonth m = receiptsMonth(5, 2026);
    m.mode = "S";
    // Each call returns the month total: 100, then 100 + 55 = 155.
    EXPECT_EQ(setReceiptAmount(m, 0, 3, dec("100.00")), dec("100.00"));
    EXPECT_EQ(setReceiptAmount(m, 0, 4, dec("55.00")), dec("155.00"));
    EXPECT_EQ(m.days[0].total, dec("155.00"));
    // Index 30 is 31 May, the month's last day.
    EXPECT_EQ(setReceiptAmount(m, 30, 3, dec("0.10")), dec("155.10"));
    EXPECT_EQ(setReceiptAmount(m, 30, 3, dec("0.20")), dec("155.20")) << "a retyped amount replaces the old one";
    EXPECT_EQ(receiptAmount(m, 0, 4), dec("55.00"));
    // A zero amount clears code 4's 55: 155.20 - 55 = 100.20.
    EXPECT_EQ(setReceiptAmount(m, 0, 4, Decimal()), dec("100.20"));
    // Under "V" the day total is typed as it stands.
    ReceiptsMonth v = receiptsMonth(5, 2026);
    v.mode = "V";
    (void)setReceiptAmount(v, 3, 2, dec("1200.33"));
    // Column 2 under "V" is the day total itself: 1200.33 + 0.01 across days 3 and 4.
    EXPECT_EQ(setReceiptAmount(v, 4, 2, dec("0.01")), dec("1200.34"));
    EXPECT_EQ(setReceiptAmount(v, 99, 2, dec("5")), dec("1200.34")) << "a day past the month changes nothing";
}

TEST(ReceiptDays, HeadersAndChecks) {
    EXPECT_EQ(capitalizedWords("ALIQUOTA 22% ORDINARIA"), "Aliquota 22% Ordinaria");
    EXPECT_EQ(capitalizedWords(cp1252("ESENTE ART.10 ATTIVITÀ")), cp1252("Esente Art.10 Attività"));

    ReceiptsMonth m = receiptsMonth(11, 2026);
    // A fresh month has no posting reason, so the check fails.
    EXPECT_EQ(receiptsChoiceError(m), "Non sono stati specificati tutti i dati") << "no posting reason";
    m.causale = 7;
    EXPECT_EQ(receiptsChoiceError(m), "");
    // Month 0 fails the same check even with a reason set.
    m.month = 0;
    EXPECT_EQ(receiptsChoiceError(m), "Non sono stati specificati tutti i dati");

    ReceiptsMonth r = receiptsMonth(11, 2026);
    r.mode = "S";
    r.vatCodes[0] = 22;
    // A VAT code is set under "S", so a register number is required.
    EXPECT_NE(receiptsRegistrationError(r), "") << "no register";
    r.regNum = 2;
    EXPECT_EQ(receiptsRegistrationError(r), "");
    // An empty registration date is refused as well.
    r.regDate = Date();
    EXPECT_NE(receiptsRegistrationError(r), "");
}

}  // namespace
