/*
 * Registers the master registers' window routines by calling each register's own registration in
 * turn: customers and suppliers, chart, reasons, VAT.
 */
#include "accounts/ui/routines.h"

#include "accounts/ui/causali.h"
#include "accounts/ui/codiva.h"
#include "accounts/ui/piacon.h"
#include "company/ui/clienti.h"

namespace ctb::accounts::ui {

void registerRegisterRoutines() {
    company::ui::registerClientiRoutines();
    registerChartRoutines();
    registerCausaliRoutines();
    registerVatRoutines();
}

}  // namespace ctb::accounts::ui
