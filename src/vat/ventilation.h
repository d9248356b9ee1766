// Ventilation entries: under ventilation the VAT found by the settlement in
// the period's gross receipts moves from the receipts account to the sales
// VAT account by one generated journal entry per period, marked in IDREG
// with the period, which the next run of the period replaces.
// Routine codes: LQVA_REGVENT -> replaceVentilationEntry, LQVA_DELVENT -> removeVentilationEntry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tables/locking.h"
#include "journal/entry.h"
#include "rt/result.h"
#include "vat/settle.h"

namespace ctb::vat {

// The identifier of the period: months 1..12, 13 the analytic advance of a
// monthly company; quarters 51..54, 55 the advance of a quarterly company.
int ventilationId(const SettlementRun& run, bool quarterly);
// "Ventilazione di MARZO 2026", "Ventilazione del 2^ TRIMESTRE 2026" ...
std::string ventilationNote(const SettlementRun& run, bool quarterly);

// The ventilation entry of the period in company `co` (no table written):
// one debit/credit pair per code with receipts VAT, under the posting reason
// the company's receipts remember (else the one picked); nullopt when there
// is no receipts VAT.
std::optional<journal::EntryBuffer> ventilationEntry(const company::Company& co, const SettlementRun& run,
                                                     const SettlementSettings& s, Date nvfin,
                                                     const std::vector<CodeRow>& summary,
                                                     const std::function<std::optional<int>()>& pickReason);

struct VentilationResult {
    int posted = 0;
    int removed = 0;
    std::string message;   // "Prima nota della ventilazione ... memorizzata !" when posted
};

// Finishes, in company `c`, what stations that died left half-done in its
// journal (a replacement of a period's entry with its progressive totals):
// the settlement calls it before it reads the year's progressive record and
// the period's entry it replaces.
void finishLeftVentilations(const company::Company& c, const tables::RetryRule& rule);

// replaceVentilationEntry with the replacement, in company `c`: the period's earlier entry (identifier
// and date) and the new one change in one operation, whole or absent after
// a crash; with no receipts VAT the earlier entry is only removed.  With
// `store` (prepared by the settlement, its record locked) the progressive
// totals are written in that same operation, and the store is let go.
// Nothing changes on a failure (busy records, journal refused).
[[nodiscard]] Result<VentilationResult> replaceVentilationEntry(const company::Company& c, const SettlementRun& run,
                                                     const SettlementSettings& s, Date nvfin,
                                                     const std::vector<CodeRow>& summary,
                                                     const std::function<std::optional<int>()>& pickReason = {},
                                                     const tables::RetryRule& rule = tables::quickRule(true),
                                                     ProgressivesStore* store = nullptr);
// removeVentilationEntry: removes the period's ventilation entry dated `date`.
[[nodiscard]] Result<VentilationResult> removeVentilationEntry(const company::Company& c, const SettlementRun& run,
                                                     const SettlementSettings& s, Date date,
                                                     const tables::RetryRule& rule = tables::quickRule(true));

}  // namespace ctb::vat
