// A company as a bookkeeper would have it after a year, for the tests and
// benchmarks of the windows and prints: a chart of accounts of a few
// hundred accounts on three levels, posting reasons for sales, purchases,
// credit notes, retail receipts, collections and payments with their VAT
// registers, VAT codes 22, 10, 4, exempt and 22 with 50 % not deductible,
// customers and suppliers with valid fiscal codes and VAT numbers, and N
// entries over the year posted through the posting engine.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <utility>
#include <string>

#include "rt/date.h"
#include "rt/result.h"

namespace ctb::bench {

struct GenOptions {
    int entries = 1000;
    int customers = 500;
    int suppliers = 200;
    int year = 2026;
    unsigned seed = 1;
    std::string name = "ROSSI & BIANCHI COMMERCIO SRL";
};

struct GenReport {
    long code = 0;           // the company created
    int posted = 0;          // entries posted
    int accounts = 0;        // postable accounts of the chart
    double seconds = 0;      // the whole generation
    double postingSeconds = 0;
};

// Creates the company in the program folder PRG_DIR (through the companies
// register's own creation) and fills it.  The current folder and company
// are left as they were before.
[[nodiscard]] Result<GenReport> generateCompany(const GenOptions& opt);

// What "Verifica Archivi" and the journal's own balance find in the company
// folder `folder`: every index rebuilt without a problem, the record
// counts, every entry balanced.  Empty when consistent, else the problems.
struct Consistency {
    long customers = -1, suppliers = -1, accounts = -1, reasons = -1, vatCodes = -1, entries = -1;
    std::string problems;
};
Consistency checkCompany(const std::string& folder);

// The set-up every benchmark on the generated company shares: the program
// folder `programFolder` (made when missing) with its settings, the company
// generated there with `entries` entries when it holds none yet, company 1
// selected and the journal routines entered.  Message boxes are written to
// stderr.  Stops the program with a message on failure; `who` names the
// benchmark in it.
void openGeneratedCompany(const std::filesystem::path& programFolder, int entries, const char* who = "bench");

// The arguments of a benchmark on the generated company: [entries = 100000]
// [program folder = `defaultFolder`], the folder made absolute.  Standard
// output is set to go out line by line.
struct CompanyArgs {
    int entries;
    std::filesystem::path folder;
};
CompanyArgs companyArgs(int argc, char** argv, const char* defaultFolder);

// The journal's rows per account, and per counterpart on the control
// account `control` (trimmed codes), read in one pass of the open company.
struct JournalRowCounts {
    std::map<std::string, long> perAccount;
    std::map<int, long> perCustomer;
};
JournalRowCounts journalRowCounts(const std::string& control);

// The date and number of the open company's last entry with a VAT register
// (the one the entry dialog's benchmarks show); nullopt when none.
std::optional<std::pair<Date, int>> lastVatEntry();

// Gives every record of `table` without an export code one made of
// `prefix` and its code (the generated company has none, and the export
// leaves such entries out); false when a record could not be written.
[[nodiscard]] bool giveExportCodes(const char* table, const char* codeField, const char* expField,
                                   const char* prefix);

}  // namespace ctb::bench
