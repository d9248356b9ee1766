// "Bilancio Contabile" (the balance sheet and the income statement) and the
// income-tax summaries "Riepilogo IRPEF" / "Riepilogo IRAP": the balances
// summed from the journal rows by the chart of accounts, and their pages in
// two columns.
#pragma once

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

// Sums the period's rows of PRINOTA2 on the accounts and groups of PIACON.
// A row reaches the record of its account and the group record of its
// first three characters + "000"; a row posted on a group code reaches
// that group once.  A row on an account missing from the chart still
// reaches its group (unweighted).
[[nodiscard]] Result<BalanceFigures> sumBalance(const Period& period, Share share, const Progress& progress = {});

// "1.01.001" for "101001".
std::string printedCode(const std::string& code);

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

// BILA2_BRW without the printer: the balance-sheet page(s), the income
// statement's and, when the imbalance is printed and not 0, the pages of
// BILA_ERR.  Fonts: 0 Arial 11, 1 Arial 11 bold, 2 Arial 12 (page header),
// 3 Lucida Console 10 (error pages).
[[nodiscard]] Result<Report> BILA2_BRW(const BalanceRequest& r, const Progress& progress = {});

// BILA_ERR's lines for the period: rows on codes missing from the chart
// and entries whose debit and credit differ, in order of date and entry.
[[nodiscard]] Result<std::vector<std::string>> balanceErrors(const Period& period, const Progress& progress = {});

// The values of the "Riepilogo IRPEF" / "Riepilogo IRAP" dialogs.
struct SummaryRequest {
    int NPER = 1;        // 1 "Riepilogo al", 2 "Riepilogo dal"
    Date ADATA;
    Date AINIZ, AFINE;
};

// RIE2_IRPEF without the printer: kind 1 IRPEF, 2 IRAP; the weighted
// income statement, pages numbered from 1 with the year of the (first) date.
[[nodiscard]] Result<Report> RIE2_IRPEF(int kind, const SummaryRequest& r, const Progress& progress = {});

}  // namespace ctb::reports
