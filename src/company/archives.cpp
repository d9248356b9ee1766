#include "company/archives.h"

namespace ctb::company {

Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts) {
    const UsingCompany in(c);
    return tables::rebuildCompanyIndexes(counts);
}

Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts, const tables::MaintenanceUi& ui) {
    const UsingCompany in(c);
    return tables::rebuildCompanyIndexes(counts, ui);
}

Status rebuildJournalIndexes(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    const bool rebuilt = tables::runRebuild("PNOTA", progress) >= 0;
    Status numbered = tables::numberJournalRows(progress);
    if (!numbered) return numbered;
    if (!rebuilt) return Status::failed(Fail::Io, {});
    return Status::done();
}

Status numberJournalRows(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    return tables::numberJournalRows(progress);
}

}  // namespace ctb::company
