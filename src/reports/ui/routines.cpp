#include "reports/ui/routines.h"

#include "reports/ui/reports.h"
#include "rt/routines.h"

namespace ctb::reports::ui {

void registerReportRoutines() {
    registerRoutine("BILA_BRW", [](std::span<const Value>) { return Value(BILA_BRW()); });
    registerRoutine("RIE_IRPEF", [](std::span<const Value>) { return Value(RIE_IRPEF()); });
    registerRoutine("RIE_IRAP", [](std::span<const Value>) { return Value(RIE_IRAP()); });
    registerRoutine("STA_ALLCF", [](std::span<const Value>) { return Value(STA_ALLCF()); });
    registerRoutine("CERT_RAC", [](std::span<const Value>) { return Value(CERT_RAC()); });
}

}  // namespace ctb::reports::ui
