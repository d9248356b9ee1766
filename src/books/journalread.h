// Reading the journal for the statutory books: the entries of a date range in
// journal order (registration date, entry number) with their rows, and the
// descriptions the prints look up (customers, suppliers, accounts, posting
// reasons, VAT codes), each table read once per print.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "company/context.h"
#include "journal/records.h"
#include "rt/date.h"
#include "rt/result.h"

namespace ctb::books {

// Trimmed descriptions by code.  A code that is not stored gives "".
struct Names {
    std::unordered_map<int, std::string> customers;   // DESCLI + " " + DESAGG
    std::unordered_map<int, std::string> suppliers;   // DESFOR + " " + DESAGG
    std::unordered_map<std::string, std::string> accounts;   // trimmed CODCON -> DESCON
    std::unordered_map<int, std::string> reasons;     // CODCAU -> DESCAU
    struct Rate {
        int rate = 0;
        std::string des;
    };
    std::unordered_map<int, Rate> rates;              // CODIVA -> ALIQUOTA, DESIVA

    enum Which { Customers = 1, Suppliers = 2, Accounts = 4, Reasons = 8, Rates = 16, All = 31 };
    // Fails when one of the tables asked for cannot be read (named, with
    // why): a print without its names is never made.
    [[nodiscard]] static Result<Names> load(const company::Company& c, int which);

    const std::string* customer(int code) const;
    const std::string* supplier(int code) const;
    const std::string* account(const std::string& code) const;   // code trimmed here
    const std::string* reason(int code) const;
};

// Called once per entry of the range, in journal order, with the entry's
// rows in their stored order; false stops the reading.
using EntryFn = std::function<bool(const journal::HeaderRecord&, const std::vector<journal::RowRecord>&)>;

// The fields of the records that a reader fills (the others stay blank);
// null: every field of the journal's layouts.
struct EntryFields {
    const tables::RecordLayout<journal::HeaderRecord>* header = nullptr;
    const tables::RecordLayout<journal::RowRecord>* rows = nullptr;
};

// Reads the entries with PNTDEL from `from` to `to` (either may be empty: an
// open end).  `wanted` (optional) picks the headers whose rows are read; the
// others are passed over.  `progress` gets 0..100.  Fails with an Italian
// message when a table cannot be read.
[[nodiscard]] Status readEntries(const company::Company& c, Date from, Date to, const EntryFn& fn,
                                 const std::function<bool(const journal::HeaderRecord&)>& wanted = {},
                                 const std::function<void(int)>& progress = {}, const EntryFields& fields = {});

// The company's control accounts, trimmed.
std::string customersAccount(const company::Company& c);
std::string suppliersAccount(const company::Company& c);

// The date as the book prints it ("dd-mm-yyyy"), "" when empty.
std::string dateText(Date d);

}  // namespace ctb::books
