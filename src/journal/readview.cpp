#include "journal/readview.h"

#include "tables/locking.h"
#include "dbf/engine.h"
#include "journal/pnota.h"

namespace ctb::journal {

JournalView::JournalView(const company::Company& c) { open(c.path("PRINOTA").string()); }

JournalView::JournalView(const company::Company& c, dbf::ReadView::Index index) {
    open(c.path("PRINOTA").string(), index);
}

void JournalView::open(const std::string& journal, dbf::ReadView::Index index) {
    if (dbf::ReadView::active()) {
        view_.emplace();   // joins the view already open
        return;
    }
    (void)publishOpenGroups();   // a failure left their entries to the recovery, which it told
    view_.emplace(dbf::resolveFile(journal, "DBF"), off_t(tables::NumberingLock::kOffset), index);
}

}  // namespace ctb::journal
