/*
 * Enters four routine codes in the routine table, each bound to a lambda that ignores its
 * arguments, runs one book dialog and returns the dialog's bool as a Value.
 */
#include "books/ui/routines.h"

#include "books/ui/books.h"
#include "rt/routines.h"

namespace ctb::books::ui {

void registerBooksRoutines() {
    registerRoutine("STA_PNT", [](std::span<const Value>) { return Value(journalListingDialog()); });
    registerRoutine("STA_RGIVA", [](std::span<const Value>) { return Value(vatRegistersPrintDialog()); });
    registerRoutine("STA_LBGIO", [](std::span<const Value>) { return Value(journalBookDialog()); });
    registerRoutine("STA_COSRI", [](std::span<const Value>) { return Value(costsRevenuesBookDialog()); });
}

}  // namespace ctb::books::ui
