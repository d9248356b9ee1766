// Enters the routines of the statutory books (journal listing, VAT registers, general journal book, cost and revenue listing) in the routine table, so their menu
// items reach them.
#pragma once

namespace ctb::books::ui {

void registerBooksRoutines();

}  // namespace ctb::books::ui
