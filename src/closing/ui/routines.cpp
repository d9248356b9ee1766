#include "closing/ui/routines.h"

#include "rt/routines.h"

namespace ctb::closing::ui {

void registerClosingRoutines() {}

}  // namespace ctb::closing::ui
