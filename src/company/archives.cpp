#include "company/archives.h"

namespace ctb::company {

Status rebuildCompanyIndexes(const Company& c, tables::ArchiveCounts* counts) {
    const UsingCompany in(c);
    return tables::rebuildCompanyIndexes(counts);
}

Status numberJournalRows(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    return tables::numberJournalRows(progress);
}

}  // namespace ctb::company
