// "Allegato Clienti/Fornitori": for a period, the customers (or suppliers)
// whose control account has rows in the journal, with the taxable, exempt
// and VAT amounts of their documents and the total, sorted by name.
// Routine codes: STA3_ALLCF -> computeAnnualPages.
#pragma once

#include <string>
#include <vector>

#include "reports/report.h"
#include "rt/decimal.h"

namespace ctb::reports {

struct AnnualRow {
    int code = 0;
    std::string name;
    Decimal taxable, exempt, vat, total;
};

struct AnnualRequest {
    Date D_INI, D_FIN;
    std::string AALLCF;   // "C" customers, "F" suppliers
};

// TMSG: "ALLEGATO CLIENTI DAL dd-mm-yyyy AL dd-mm-yyyy" (or FORNITORI).
std::string annualTitle(const AnnualRequest& r);

// The rows of the list.  Each entry of the period with a row on the
// company's control account (its customers' or suppliers' account) counts
// once, for the code of its first such row: its VAT lines (rows "C"),
// wherever they stand in the entry, add the taxable amount (rate not 0) or
// the exempt one (rate 0) and the VAT; the non-deductible share moved to the
// cost ("Z" rows) is not counted again.  A row on the debit side (customers)
// or the credit side (suppliers) counts with the minus sign.  Sorted by name.
[[nodiscard]] Result<std::vector<AnnualRow>> annualRows(const company::Company& c, const AnnualRequest& r,
                                                        const Progress& progress = {});

// Every figure the list's pages show: the title, the company lines, the
// rows and the grand totals (taxable, exempt, VAT, total).
struct AnnualList {
    std::string title;
    std::vector<std::string> company;
    std::vector<AnnualRow> rows;
    Decimal totals[4];
};
// The list of the given rows: the totals summed.
AnnualList annualList(std::string title, std::vector<std::string> company, std::vector<AnnualRow> rows);
[[nodiscard]] Result<AnnualList> annualList(const company::Company& c, const AnnualRequest& r,
                                            const Progress& progress = {});

// The list's pages (INT_ALLCF, PAG_ALLCF, PIE_ALLCF), no page numbers.
// Fonts: 0 Arial 10, 1 Arial 11 bold, 2 Arial 12 bold (title).
Report annualPages(const AnnualList& list);

// The annual list of ui::printAnnualList without the printer: computed, then laid out.
[[nodiscard]] Result<Report> computeAnnualPages(const company::Company& c, const AnnualRequest& r,
                                        const Progress& progress = {});

}  // namespace ctb::reports
