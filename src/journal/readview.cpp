#include "journal/readview.h"

#include "tables/locking.h"
#include "dbf/engine.h"
#include "journal/pnota.h"

namespace ctb::journal {

JournalView::JournalView() {
    if (dbf::ReadView::active()) {
        view_.emplace();   // joins the view already open
        return;
    }
    (void)publishOpenGroups();   // a failure left their entries to the recovery, which it told
    view_.emplace(dbf::resolveFile("PRINOTA", "DBF"), off_t(company::NumberingLock::kOffset));
}

}  // namespace ctb::journal
