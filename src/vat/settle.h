// The VAT settlement: the periodic settlement of a month or quarter (and the
// analytic December advance), its register mode for the VAT register print,
// the annual settlement, the historic advance and the carry of small debts.
// Each run reads the journal, computes its figures in exact decimals (every
// figure its pages show, in `Figures`), lays its pages out of them as print
// items, stores its result in the year's progressive totals and, under
// ventilation, replaces the period's ventilation entry.
// No window: the dialog and the preview are the window side's.
// Routine codes: LIQIVA_PRE -> prepareRun, LIQ2_PER -> settlePeriod, LIQ2_PER_REG -> settleRangeOnPages, LIQ2_ANN -> settleYear, LIQ2_STO -> historicAdvance, LIQ_MINIMO -> smallDebtsCarried.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "company/context.h"
#include "tables/locking.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"
#include "vat/pages.h"
#include "vat/prgiva.h"

namespace ctb::vat {

// The company settings a settlement works with, read once per run from the
// company's typed settings.
struct SettlementSettings {
    bool simplified = false;        // CNT_TPCNT "S"
    bool quarterly = false;         // CNT_TPLIQ "T"
    bool ventilation = false;       // CNT_TPCOR "V"
    std::string receiptsAccount;    // CNT_CONCOR: receipts posted gross, to ventilate
    std::string salesVatAccount;    // CNT_CONIVV
    bool prorata = false;           // CNT_PRORAT "S"
    Decimal prorataPct;             // CNT_RATPER: deductible percentage
    Decimal minimum;                // CNT_IVMIN: minimum amount payable
    static SettlementSettings of(const company::CompanySettings& c);
};

// Suspended (deferred, not yet collected) VAT of one register.
struct Suspended {
    std::string tip;
    int reg = 0;
    Decimal vat;
};

// What a run settles: the periods of the year, or the year.
enum class SettlementMode { Periodic, Annual };

// What a periodic run settles: a month (a quarter for a quarterly company),
// the December advance computed on the period's VAT, or the historic
// advance computed on the year before.
enum class PeriodKind { Regular, AnalyticAdvance, HistoricAdvance };
struct SettlementPeriod {
    PeriodKind kind = PeriodKind::Regular;
    int number = 0;   // Regular: month 1..12, or quarter 1..4 for a quarterly company
    bool operator==(const SettlementPeriod&) const = default;
};
inline SettlementPeriod regularPeriod(int number) { return {PeriodKind::Regular, number}; }

// The period's place in the dialog's list (LQ_MESE, or LQ_TRIM for a
// quarterly company), from 0, and the period at a place of that list.
int periodChoice(const SettlementPeriod& p, bool quarterly);
SettlementPeriod periodAtChoice(int index, bool quarterly);

// The settlement run values: what the dialog chose.
struct SettlementRun {
    SettlementMode mode = SettlementMode::Periodic;
    int year = 0;
    SettlementPeriod period;
    Decimal creditOffset;        // VAT credit offset against other taxes in the period (F24)
    Decimal unpaidVat;           // VAT of the year due and not paid (annual)
    int nextPage = 1;            // number of the next page printed
    int pageYear = 0;            // year printed after it, 0 none
    Date deferredFrom, deferredTo;   // window of deferred VAT counted by collection date
};

extern const std::array<const char*, 14> LQ_MESE;
extern const std::array<const char*, 6> LQ_TRIM;

// The run values the dialog starts with for `today`.
SettlementRun defaultRun(Date today, const SettlementSettings& s);

// prepareRun without the fields: the progressive totals of the run's year
// (zeros when the year has no record) and the credit offset for the chosen
// period (kept for the advances;
// the twelve offsets summed for the annual settlement).
[[nodiscard]] Result<VatProgressives> prepareRun(const company::Company& c, SettlementRun& run,
                                                 const SettlementSettings& s);

// ---- figures ---------------------------------------------------------------

struct Bucket {   // one (register type, register, VAT code)
    std::string tip;
    int reg = 0;
    int code = 0;
    std::string description;
    Decimal taxable, vat, nonDeduct;
};
struct CodeRow {   // code summary: the VAT of each kind of register
    int code = 0;
    std::string description;
    Decimal purchases, sales, receipts;
};
struct PrivateRow {   // sales to customers (private when without VAT number)
    int customer = 0;
    std::string vatNumber;
    int reg = 0;
    int code = 0;
    Decimal taxable, vat;
};
struct VentRow {   // ventilation by VAT code
    int code = 0;
    int rate = 0;
    Decimal taxable, vat, total, quota, gross, taxShare, vatShare;
    std::string description;
};

// Sales without VAT number of one code in a sales register.
struct PrivateLine {
    int code = 0;
    Decimal taxable, vat;
};

// One register's part of the pages: the codes it shows and their totals.
struct RegisterSection {
    std::string tip;
    int reg = 0;
    std::vector<Bucket> rows;               // the codes shown, in the register's order
    Decimal taxable, vat, nonDeduct;        // totals of the rows shown
    Decimal suspended;                      // VAT suspended in the period (purchases and sales)
    std::vector<PrivateLine> privates;      // sales registers: sales to private customers by code,
    Decimal privateTaxable, privateVat;     //   empty when they sum to nothing
};

// Every figure a settlement's pages show, computed before they are drawn.
struct Figures {
    std::vector<Bucket> purchases, sales, receipts;
    std::vector<int> purchaseRegisters, saleRegisters, receiptRegisters;
    std::vector<RegisterSection> purchaseSections, saleSections, receiptSections;
    std::vector<CodeRow> summary;
    CodeRow totals;                     // the summary's totals as summed (code 0)
    std::vector<PrivateRow> privates;
    std::vector<VentRow> ventilationRows;   // purchases for resale by code, in the order the journal met them
    VentRow ventTotals;                 // totals of the ventilation rows shown (no code, rate or quota)
    std::vector<Suspended> suspendedByRegister;   // suspended VAT of the period by register
    Decimal purchasesSuspended, salesSuspended;   // of the purchases and of the sales registers shown
    Decimal grossReceipts;              // the receipts posted gross, to ventilate
    Decimal resaleTotal;                // taxable + VAT of the purchases for resale the receipts are split on
    // The final summary.  salesVat is the sales VAT with the receipts',
    // purchasesVat the deductible purchases VAT (the pro-rata share when it
    // applies); in register mode both stay the summary's totals; for the
    // historic advance they are the reference period's debit and credit.
    // receiptsVat is the receipts' VAT (the summary's receipts column).
    Decimal creditCarried;              // credit carried from the period before (the year's opening credit)
    Decimal purchasesVat, salesVat, receiptsVat;
    bool ventilation = false;           // the receipts are ventilated
    bool quarterly = false;             // quarterly company: interest on the amount due
    bool prorata = false;               // only a share of the purchases VAT is deductible
    Decimal prorataPct;                 //   that share, in percent
    Decimal periodVat;                  // VAT of the period alone: credit when periodCredit, else debit
    bool periodCredit = false;
    Decimal advancePaid;                // the December advance counted (0: not counted)
    Decimal offset;                     // credit offset against other taxes (the run's)
    Decimal balance;                    // the run's result: the credit, or the VAT due
    Decimal unpaidCarried;              // small debts of earlier periods not paid, carried into this one
    Decimal interest;                   // quarterly: 1 % on the amount due
    Decimal vatPaid;                    // annual: the VAT paid in the year
    Decimal payable;                    // the VAT due the run settles (0 in credit); the historic advance's amount
    Decimal totalDue;                   // quarterly: balance + unpaidCarried + interest
    Decimal minimum;                    // CNT_IVMIN when the amount due stays below it, else 0
    bool credit = false;    // the run ended with a credit
};

struct SettlementOutcome {
    Figures fig;
    std::string title;                  // TMSG, the print job's document name
    std::vector<PrintPage> pages;
    Notices notices;                    // the boxes the window shows after the run, in order
    VatProgressives buffer;             // as the run left it
    bool stored = false;                // the progressive record was written
    int ventilationPosted = 0;          // ventilation entries written (0 or 1)
    int ventilationRemoved = 0;         // earlier ones taken out
};

struct RunOptions {
    bool printerReady = true;   // the print job has a device: else nothing is stored
    // The posting-reason picker for the ventilation entry, when the
    // remembered receipts posting reason is missing (nullopt: none chosen).
    std::function<std::optional<int>()> pickReason;
    std::function<void(int percent)> progress;
    tables::RetryRule rule{true, 5.0, 0.1, 1.0};
};

// The period of a periodic run: title, dates, slot and ventilation identifier.
struct Period {
    std::string title;
    Date from, to;           // registration dates that count
    // Purchases for resale counted by the ventilation: from the start of the
    // year to the period's end.
    Date resaleFrom, resaleTo;
    int slot = 0;            // progressive slot 1..12 (months) or 1..4; 0 none
    bool advance = false;    // analytic advance
    int ventilationId = 0;   // ventilation entry identifier (IDREG)
};
[[nodiscard]] Result<Period> periodOf(const SettlementRun& run, const SettlementSettings& s);

// The runs below work on company `c`: its tables, and its heading on the
// pages; `s` is the reading of its settings the run uses
// (SettlementSettings::of(c.settings()), or the dialog's).
//
// settlePeriod: the periodic settlement.  Fails (nothing printed, stored or
// posted) with its stop messages; the outcome's notices tell what
// was not done after the pages were printed.
[[nodiscard]] Result<SettlementOutcome> settlePeriod(const company::Company& c, SettlementRun& run,
                                                 const SettlementSettings& s, const RunOptions& opt = {});
// settlePeriod in register mode: the settlement pages of `from`..`to` printed on
// the caller's pages (its numbering goes on); nothing stored or posted.
[[nodiscard]] Result<Figures> settleRangeOnPages(const company::Company& c, SettlementRun& run,
                                           const SettlementSettings& s, Date from, Date to, PageWriter& w,
                                           const RunOptions& opt = {});
// The settlement pages' header (the company's `heading` lines), footer and
// page-break test (a print that adds the settlement pages to its own job
// starts a writer with these).
PageWriter::Triple settlementTriple(std::vector<std::string> heading);
// settleYear: the annual settlement.
[[nodiscard]] Result<SettlementOutcome> settleYear(const company::Company& c, SettlementRun& run,
                                                 const SettlementSettings& s, const RunOptions& opt = {});
// historicAdvance: the historic advance (88 % of the last period of the year before).
[[nodiscard]] Result<SettlementOutcome> historicAdvance(const company::Company& c, SettlementRun& run,
                                                 const SettlementSettings& s, const RunOptions& opt = {});

// smallDebtsCarried's figure: the small debts of the year's earlier periods still
// unpaid, carried into `period` (the analytic advance comes after November,
// or after the third quarter).
Decimal smallDebtsCarried(const VatProgressives& b, const SettlementPeriod& period, bool quarterly, const Decimal& minimum);

// ---- the pages, laid out from the figures -------------------------------------

// The periodic settlement's pages (its sections and the final summary).
void periodicPages(const Figures& f, const std::string& title, PageWriter& w);
// The annual settlement's pages.
void annualPages(const Figures& f, const std::string& title, PageWriter& w);
// The historic advance's page.
void historicPages(const Figures& f, const std::string& title, PageWriter& w);
// The sections of a range in register mode, on a page of their own in the caller's job.
void registerModePages(const Figures& f, Date from, Date to, PageWriter& w);

// The fields of the progressive record the annual settlement keeps for
// itself (VatProgressives::annualMark and replacedDebit), as a store names
// them: so that running the annual settlement again counts the last
// period's payment, not its own result, among the VAT paid in the year.
inline constexpr const char* kAnnualMarkField = "TOTINT";
inline constexpr const char* kReplacedDebitField = "TOTCMP";

}  // namespace ctb::vat
