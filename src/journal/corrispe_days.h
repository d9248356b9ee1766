// The day grid of the monthly retail receipts, without windows: the cells
// of a day, which amounts Enter edits in turn, a typed amount put into its
// day (the day total kept as the sum under "S"), the month total, and the
// checks of the two dialogs.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "journal/receipts.h"

namespace ctb::journal {

// "dd-mm-yyyy" + two blanks + the first three letters of the weekday name
// ("01-03-2026  Dom").
std::string receiptDayLabel(Date d);

// The six cells of a day: its label, then the day total and the four VAT
// code amounts with `picture` (PZ_IMP: a zero shows blank).
std::vector<std::string> receiptDayCells(const ReceiptDay& day, const std::string& picture);

// The grid columns (from 1: the date) that Enter edits on a day, in turn:
// under "V" the day total (2); under "S" the columns 3-6 whose VAT code is
// set (greater than 0) and whose header is not empty.
std::vector<int> receiptEditColumns(const ReceiptsMonth& m, const std::array<std::string, 4>& headers);

// The amount of a grid column typed on a day: column 2 sets the day total;
// columns 3-6 set a VAT code's amount, the day total becoming the sum of
// the four.  Returns the month total after it.
Decimal setReceiptAmount(ReceiptsMonth& m, size_t day, int column, const Decimal& amount);
// The amount a grid column of a day holds (2: the total, 3-6: the codes).
Decimal receiptAmount(const ReceiptsMonth& m, size_t day, int column);

// T_COR: the sum of the day totals.
Decimal receiptsTotal(const ReceiptsMonth& m);

// A VAT code's description as a grid header: each word with its first
// letter in capitals and the rest in small letters ("ALIQUOTA 22%" ->
// "Aliquota 22%"), in the Windows code page.
std::string capitalizedWords(std::string_view s);

// The first dialog's check: "Non sono stati specificati tutti i dati" when
// the posting reason, the month or the year is missing, else empty.
std::string receiptsChoiceError(const ReceiptsMonth& m);
// The second dialog's check before posting: an empty text when the month
// can be registered, else why not (registration date, register number,
// first VAT code under "S").
std::string receiptsRegistrationError(const ReceiptsMonth& m);

}  // namespace ctb::journal
