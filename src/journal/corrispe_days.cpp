/*
 * Works out the cells, editable columns, amounts and checks of the monthly receipts grid straight
 * from a ReceiptsMonth, keeping no state of its own. The setter and the reader share one column
 * numbering: 2 is the day total and 3 to 6 index the four VAT-code amounts. setReceiptAmount
 * returns receiptsTotal, so the caller can refresh the month total after each typed amount.
 */
#include "journal/corrispe_days.h"

#include "rt/picture.h"
#include "rt/text.h"

namespace ctb::journal {

std::string receiptDayLabel(Date d) {
    if (d.empty()) return {};
    static const char* days[] = {"Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab"};
    // dow() counts Sunday as 1, as the "01-03-2026  Dom" example bears out, so (1 + 6) % 7 = 0
    // picks "Dom" and 7 (Saturday) gives 6, "Sab".
    return d.toString() + "  " + days[(d.dow() + 6) % 7];
}

std::vector<std::string> receiptDayCells(const ReceiptDay& day, const std::string& picture) {
    std::vector<std::string> cells{receiptDayLabel(day.date), transform(Value(day.total), picture)};
    for (const Decimal& a : day.amounts) cells.push_back(transform(Value(a), picture));
    return cells;
}

std::vector<int> receiptEditColumns(const ReceiptsMonth& m, const std::array<std::string, 4>& headers) {
    if (sameText(m.mode, "V")) return {2};
    std::vector<int> cols;
    for (int k = 0; k < 4; ++k)
        if (m.vatCodes[size_t(k)] > 0 && !isBlank(headers[size_t(k)])) cols.push_back(k + 3);
    return cols;
}

Decimal setReceiptAmount(ReceiptsMonth& m, size_t day, int column, const Decimal& amount) {
    // A day or column out of range changes nothing, but the month total is still returned.
    if (day < m.days.size()) {
        ReceiptDay& d = m.days[day];
        if (column == 2) {
            // Under "V" only the total is typed; the four amounts are left as they were and need
            // not add up to it.
            d.total = amount;
        } else if (column >= 3 && column <= 6) {
            d.amounts[size_t(column - 3)] = amount;
            Decimal sum;
            // The total is rebuilt from all four amounts, so a retyped amount replaces its old
            // value rather than adding to it: with 10, 0, 5, 0, typing 7 in column 3 gives a total
            // of 12.
            for (const Decimal& a : d.amounts) sum += a;
            d.total = sum;
        }
    }
    return receiptsTotal(m);
}

Decimal receiptAmount(const ReceiptsMonth& m, size_t day, int column) {
    if (day >= m.days.size()) return {};
    if (column == 2) return m.days[day].total;
    if (column >= 3 && column <= 6) return m.days[day].amounts[size_t(column - 3)];
    return {};
}

Decimal receiptsTotal(const ReceiptsMonth& m) {
    Decimal t;
    for (const ReceiptDay& d : m.days) t += d.total;
    return t;
}

std::string capitalizedWords(std::string_view s) {
    std::string out(s);
    bool start = true;
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(start ? upperChar(u) : lowerChar(u));
        // Only a blank starts a new word, so each letter right after a blank becomes a capital and
        // every other letter becomes small.
        start = c == ' ';
    }
    return out;
}

std::string receiptsChoiceError(const ReceiptsMonth& m) {
    if (m.causale <= 0 || m.month <= 0 || m.year <= 0) return "Non sono stati specificati tutti i dati";
    return {};
}

std::string receiptsRegistrationError(const ReceiptsMonth& m) {
    if (m.regDate.empty()) return "Indicare la data di registrazione.";
    if (m.regNum <= 0) return "Indicare il numero del registro IVA dei corrispettivi.";
    if (!sameText(m.mode, "V") && m.vatCodes[0] <= 0) return "Indicare il primo codice IVA.";
    return {};
}

}  // namespace ctb::journal
