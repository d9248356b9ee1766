// The VAT settlement: the periodic settlement of a month or quarter (and the
// analytic December advance), its register mode for the VAT register print,
// the annual settlement, the historic advance and the carry of small debts.
// Each run reads the journal, computes its figures in exact decimals, writes
// its pages as print items, stores its result in the year's progressive
// totals and, under ventilation, replaces the period's ventilation entry.
// No window: the dialog and the preview are the window side's.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "company/locking.h"
#include "rt/date.h"
#include "rt/decimal.h"
#include "rt/result.h"
#include "vat/pages.h"
#include "vat/prgiva.h"

namespace ctb::vat {

// The company settings a settlement reads (CNT_*), once per run.
struct SettlementSettings {
    bool simplified = false;        // CNT_TPCNT "S"
    bool quarterly = false;         // CNT_TPLIQ "T"
    bool ventilation = false;       // CNT_TPCOR "V"
    std::string receiptsAccount;    // CNT_CONCOR: receipts posted gross, to ventilate
    std::string salesVatAccount;    // CNT_CONIVV
    bool prorata = false;           // CNT_PRORAT "S"
    Decimal prorataPct;             // CNT_RATPER: deductible percentage
    Decimal minimum;                // CNT_IVMIN: minimum amount payable
    std::string title;              // PRG_TIT: caption of the boxes
    static SettlementSettings read();
};

// Suspended (deferred, not yet collected) VAT of one register.
struct Suspended {
    std::string tip;
    int reg = 0;
    Decimal vat;
};

// The settlement run values: what the dialog chose.
struct SettlementRun {
    std::string ATIPLIQ = "P";   // "P" periodic, "A" annual
    int AANNO = 0;
    int NMESE = 0;               // 1..12, 13 analytic advance, 14 historic advance
    int NTRIM = 0;               // 1..4, 5 analytic advance, 6 historic advance
    Decimal AIVACMP;             // credit offset against other taxes in the period
    Decimal AIVANON;             // VAT of the year due and not paid (annual)
    int N_PAG = 1;               // number of the next page printed
    int N_ANNO = 0;              // year printed after it, 0 none
    Date L_INI, L_FIN;           // window of deferred VAT counted by collection date
    std::vector<Suspended> SOSP_X;
    Decimal I_SOSP, A_SOSP, V_SOSP;
};

extern const std::array<const char*, 14> LQ_MESE;
extern const std::array<const char*, 6> LQ_TRIM;

// The run values the dialog starts with for `today`.
SettlementRun defaultRun(Date today, const SettlementSettings& s);

// LIQIVA_PRE without the fields: the buffer of AANNO (zeros when the year
// has no record) and AIVACMP for the chosen period (kept for the advances;
// the twelve offsets summed for the annual settlement).
[[nodiscard]] Result<VatProgressives> LIQIVA_PRE(SettlementRun& run, const SettlementSettings& s);

// ---- figures ---------------------------------------------------------------

struct Bucket {   // one (register type, register, VAT code)
    std::string tip;
    int reg = 0;
    int code = 0;
    std::string des;
    Decimal taxable, vat, nonDeduct;
};
struct CodeRow {   // code summary
    int code = 0;
    std::string des;
    Decimal acq, ven, cor;
};
struct PrivateRow {   // sales to customers (private when without VAT number)
    int customer = 0;
    std::string piva;
    int reg = 0;
    int code = 0;
    Decimal taxable, vat;
};
struct VentRow {   // ventilation by VAT code
    int code = 0;
    int rate = 0;
    Decimal taxable, vat, total, quota, gross, taxShare, vatShare;
    std::string des;
};

struct Figures {
    std::vector<Bucket> purchases, sales, receipts;
    std::vector<int> regA, regV, regC;
    std::vector<CodeRow> summary;
    std::vector<PrivateRow> privates;
    std::vector<VentRow> VNT_X;
    Decimal NCORLRD, NTOTVNT;
    Decimal R_PRE, R_ACQ, R_VEN, R_COR;
    Decimal T_SALDO, T_RIPOR, T_INT, T_VER, NLQIMP;
    bool credit = false;    // the run ended with a credit
};

// A box the window shows after the run, in order.
struct Notice {
    enum class Kind { Info, Alert, Stop };
    Kind kind = Kind::Info;
    std::string text;   // Windows code page
};

struct SettlementOutcome {
    Figures fig;
    std::string title;                  // TMSG, the print job's document name
    std::vector<PrintPage> pages;
    std::vector<Notice> notices;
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
    company::RetryRule rule{true, 5.0, 0.1, 1.0};
};

// The period of a periodic run: title, dates, slot and ventilation identifier.
struct Period {
    std::string title;
    Date from, to;           // registration dates that count
    Date NVINI, NVFIN;       // ventilation purchases window; NVFIN the period end
    int slot = 0;            // progressive slot 1..12 (months) or 1..4; 0 none
    bool advance = false;    // analytic advance
    int idreg = 0;           // ventilation entry identifier
};
[[nodiscard]] Result<Period> periodOf(const SettlementRun& run, const SettlementSettings& s);

// LIQ2_PER: the periodic settlement.  Fails (nothing printed, stored or
// posted) with the Part's stop messages; the outcome's notices tell what
// was not done after the pages were printed.
[[nodiscard]] Result<SettlementOutcome> LIQ2_PER(SettlementRun& run, const SettlementSettings& s,
                                                 const RunOptions& opt = {});
// LIQ2_PER in register mode: the settlement pages of `from`..`to` printed on
// the caller's pages (its numbering goes on); nothing stored or posted.
[[nodiscard]] Result<Figures> LIQ2_PER_REG(SettlementRun& run, const SettlementSettings& s, Date from, Date to,
                                           PageWriter& w, const RunOptions& opt = {});
// The settlement pages' header, footer and page-break test (a print that
// adds the settlement pages to its own job starts a writer with these).
PageWriter::Triple settlementTriple();
// LIQ2_ANN: the annual settlement.
[[nodiscard]] Result<SettlementOutcome> LIQ2_ANN(SettlementRun& run, const SettlementSettings& s,
                                                 const RunOptions& opt = {});
// LIQ2_STO: the historic advance (88 % of the last period of the year before).
[[nodiscard]] Result<SettlementOutcome> LIQ2_STO(SettlementRun& run, const SettlementSettings& s,
                                                 const RunOptions& opt = {});

// LIQ_MINIMO's figure: the small debts of the year's earlier periods still
// unpaid, carried into `period` (month 1..13, or quarter 1..5).
Decimal LIQ_MINIMO(const VatProgressives& b, int period, bool quarterly, const Decimal& minimum);

// Fields of the progressive record the annual settlement keeps for itself:
// TOTCMP holds the last period's own debit the annual result replaced, and
// TOTINT is 1 while the last slot holds the annual result (so that running
// the annual settlement again counts that period's payment, not its own
// result, among the VAT paid in the year).
inline constexpr const char* kAnnualMarkField = "TOTINT";
inline constexpr const char* kReplacedDebitField = "TOTCMP";

}  // namespace ctb::vat
