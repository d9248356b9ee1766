/*
 * Registers five routine names, each bound to a lambda that ignores its arguments, opens the
 * matching annual-report dialog and returns that dialog's boolean result as a Value.
 */
#include "reports/ui/routines.h"

#include "reports/ui/reports.h"
#include "rt/routines.h"

namespace ctb::reports::ui {

void registerReportRoutines() {
    registerRoutine("BILA_BRW", [](std::span<const Value>) { return Value(balanceDialog()); });
    registerRoutine("RIE_IRPEF", [](std::span<const Value>) { return Value(irpefSummaryDialog()); });
    registerRoutine("RIE_IRAP", [](std::span<const Value>) { return Value(irapSummaryDialog()); });
    registerRoutine("STA_ALLCF", [](std::span<const Value>) { return Value(annualListDialog()); });
    registerRoutine("CERT_RAC", [](std::span<const Value>) { return Value(certificatesDialog()); });
}

}  // namespace ctb::reports::ui
