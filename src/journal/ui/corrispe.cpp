#include "journal/ui/corrispe.h"

#include "rt/routines.h"

namespace ctb::journal::ui {

void registerReceiptsRoutines() {}

}  // namespace ctb::journal::ui
