#include "books/ui/routines.h"

#include "rt/routines.h"

namespace ctb::books::ui {

void registerBooksRoutines() {}

}  // namespace ctb::books::ui
