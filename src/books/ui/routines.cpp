#include "books/ui/routines.h"

#include "books/ui/books.h"
#include "rt/routines.h"

namespace ctb::books::ui {

void registerBooksRoutines() {
    registerRoutine("STA_PNT", [](std::span<const Value>) { return Value(STA_PNT()); });
    registerRoutine("STA_RGIVA", [](std::span<const Value>) { return Value(STA_RGIVA()); });
    registerRoutine("STA_LBGIO", [](std::span<const Value>) { return Value(STA_LBGIO()); });
    registerRoutine("STA_COSRI", [](std::span<const Value>) { return Value(STA_COSRI()); });
}

}  // namespace ctb::books::ui
