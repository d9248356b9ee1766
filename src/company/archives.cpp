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

Status numberJournalRows(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    return tables::numberJournalRows(progress);
}

}  // namespace ctb::company
