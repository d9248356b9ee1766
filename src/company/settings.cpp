#include "company/settings.h"

#include "rt/globals.h"

namespace ctb::company {

CompanySettings CompanySettings::read() {
    const Globals& g = globals();
    return {g.text("PRG_TIT"), g.text("CNT_CONCLI"), g.text("CNT_CONFOR"), g.text("CNT_TPCOR")};
}

}  // namespace ctb::company
