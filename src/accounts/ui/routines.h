// The master registers' windows in the routine table: customers and
// suppliers, chart of accounts, posting reasons, VAT codes and VAT
// registers (the menus call them by name).
#pragma once

namespace ctb::accounts::ui {

void registerRegisterRoutines();

}  // namespace ctb::accounts::ui
