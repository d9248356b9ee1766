// "Bilancio Contabile" (the balance sheet and the income statement) and the
// income-tax summaries "Riepilogo IRPEF" / "Riepilogo IRAP": the balances
// summed from the journal rows by the chart of accounts, and their pages in
// two columns, each computed into a value of its figures and laid out from
// it.
// Routine codes: BILA2_BRW -> computeBalancePages, RIE2_IRPEF -> computeSummaryPages.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "reports/report.h"
#include "rt/decimal.h"

namespace ctb::reports {

// One record of the chart with the balance summed on it.  A normal asset,
// cost, liability or revenue balance is positive: "A", "C" and "O" add the
// debit rows and take off the credit ones, "P" and "R" the other way round.
struct AccountTotal {
    std::string category;   // CATBIL
    std::string code;       // CODCON
    std::string text;       // DESGRU of a group record, DESCON of an account
    Decimal amount;
    int percent = 100;      // the share counted by an income-tax summary
};

// The category lists in code order and their totals (the sums of their
// group records: an account is inside its group's figure).
struct BalanceFigures {
    std::vector<AccountTotal> assets, liabilities, costs, revenues;
    Decimal TATT, TPAS, TCOS, TRIC, TMEM;   // TMEM: memorandum accounts, never printed
};

// Which share of each row is summed: all of it, or the account's IRPEF or
// IRAP percentage (each weighted row rounded to the cent before it is added).
enum class Share { Whole, Irpef, Irap };

// Sums the period's rows of the company's PRINOTA2 on the accounts and
// groups of its PIACON.  A row reaches the record of its account and the
// group record of its first three characters + "000"; a row posted on a
// group code reaches that group once.  A row on an account missing from the
// chart still reaches its group (unweighted).
[[nodiscard]] Result<BalanceFigures> sumBalance(const company::Company& c, const Period& period, Share share,
                                                const Progress& progress = {});

// "1.01.001" for "101001".
std::string printedCode(const std::string& code);

// ---- the statements as their pages show them -----------------------------------------------

// One column of a two-column statement: its heading, its accounts (those at
// 0 are not printed), its total.
struct Column {
    std::string heading;
    std::vector<AccountTotal> lines;
    std::string totalLabel;
    Decimal total;
};

// The profit or loss that brings the sides level: on the left or the right
// column, its label and amount, then "TOTALE A PAREGGIO" with `even`.
struct Outcome {
    bool left = false;
    std::string label;
    Decimal amount;
    Decimal even;
};

// A statement in two columns: a title, a section heading, the two columns,
// the outcome (none when the sides are level) and a closing line centred
// below the columns (when not empty).
struct TwoColumnPage {
    std::string title;
    std::string section;
    Column left, right;
    std::optional<Outcome> outcome;
    std::string closing;
};

// The income statement of the figures: costs against revenues, a profit on
// the costs' side, a loss on the revenues'.
TwoColumnPage incomeStatement(const std::string& title, const std::string& section, const BalanceFigures& f);

// The values of the "Bilancio Contabile" dialog.
struct BalanceRequest {
    int NPER = 1;        // 1 "Bilancio al", 2 "Bilancio dal"
    Date ADATA;          // kind 1
    Date AINIZ, AFINE;   // kind 2
    int N_PAG = 1;       // the first page's number
    int N_ANNO = 0;      // printed after the page number
    bool NSQA = false;   // true: the imbalance is not printed
};

// "BILANCIO CONTABILE AL dd-mm-yyyy" or "BILANCIO CONTABILE DAL ... AL ...".
std::string balanceTitle(const BalanceRequest& r);
Period balancePeriod(const BalanceRequest& r);

// The balance's result side: the imbalance is the amount by which the two
// sides of the balance sheet (with the profit or loss) differ.
Decimal balanceImbalance(const BalanceFigures& f);

// Every figure the pages of "Bilancio Contabile" show.
struct BalanceReport {
    std::string title;
    std::vector<std::string> company;   // the heading lines of every numbered page
    int firstPage = 1, year = 0;        // the page numbers: from `firstPage`, "/year" when not 0
    // The balance sheet (a loss on the assets' side, a profit on the
    // liabilities', the imbalance line as its closing when printed) and the
    // income statement (a profit on the costs' side, a loss on the revenues').
    TwoColumnPage sheet, income;
    Decimal imbalance;
    // When the imbalance is printed: the lines of the entries out of balance
    // (balanceErrors), on pages of their own headed with `printed`.
    std::vector<std::string> errors;
    Date printed;
};

// The figures of "Bilancio Contabile" for the request.
[[nodiscard]] Result<BalanceReport> balanceReport(const company::Company& c, const BalanceRequest& r,
                                                  const Progress& progress = {});

// The pages of the figures: the balance sheet's page(s), the income
// statement's and the error pages.  Fonts: 0 Arial 11, 1 Arial 11 bold,
// 2 Arial 12 (page header), 3 Lucida Console 10 (error pages).
Report balancePages(const BalanceReport& b);

// The statements of ui::printBalance without the printer: computed, then laid out.
[[nodiscard]] Result<Report> computeBalancePages(const company::Company& c, const BalanceRequest& r,
                                       const Progress& progress = {});

// BILA_ERR's lines for the period: rows on codes missing from the chart
// and entries whose debit and credit differ, in order of date and entry.
[[nodiscard]] Result<std::vector<std::string>> balanceErrors(const company::Company& c, const Period& period,
                                                             const Progress& progress = {});

// The values of the "Riepilogo IRPEF" / "Riepilogo IRAP" dialogs.
struct SummaryRequest {
    int NPER = 1;        // 1 "Riepilogo al", 2 "Riepilogo dal"
    Date ADATA;
    Date AINIZ, AFINE;
};

// Every figure the pages of an income-tax summary show: the income
// statement weighted by the accounts' IRPEF (kind 1) or IRAP (kind 2) share,
// pages numbered from 1 with the year of the (first) date.
struct SummaryReport {
    std::string title;
    std::vector<std::string> company;
    int year = 0;
    TwoColumnPage income;
};
[[nodiscard]] Result<SummaryReport> summaryReport(const company::Company& c, int kind, const SummaryRequest& r,
                                                  const Progress& progress = {});
// The summary's pages, in the balance's fonts.
Report summaryPages(const SummaryReport& s);

// The summary of ui::printTaxSummary without the printer: computed, then laid out.
[[nodiscard]] Result<Report> computeSummaryPages(const company::Company& c, int kind, const SummaryRequest& r,
                                        const Progress& progress = {});

}  // namespace ctb::reports
