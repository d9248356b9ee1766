#include "reports/ui/routines.h"

#include "rt/routines.h"

namespace ctb::reports::ui {

void registerReportRoutines() {}

}  // namespace ctb::reports::ui
