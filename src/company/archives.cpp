/*
 * Thin wrappers that run the table maintenance on one company's folder, whichever company is
 * current. The two-argument rebuild passes the default maintenance interface.
 * rebuildJournalIndexes still numbers the rows after a failed PNOTA rebuild, and it reports a
 * numbering failure ahead of the rebuild failure, which carries no message.
 */
#include "company/archives.h"

namespace ctb::company {

Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts) {
    return tables::rebuildCompanyIndexes(c.folder(), counts, tables::maintenanceUi());
}

Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts, const tables::MaintenanceUi& ui) {
    return tables::rebuildCompanyIndexes(c.folder(), counts, ui);
}

Status rebuildJournalIndexes(const Company& c, const dbf::Progress& progress) {
    const bool rebuilt = tables::runRebuild("PNOTA", c.folder(), progress) >= 0;
    Status numbered = tables::numberJournalRows(c.folder(), progress);
    if (!numbered) return numbered;
    if (!rebuilt) return Status::failed(Fail::Io, {});
    return Status::done();
}

Status numberJournalRows(const Company& c, const dbf::Progress& progress) {
    return tables::numberJournalRows(c.folder(), progress);
}

}  // namespace ctb::company
