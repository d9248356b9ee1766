#include "company/archives.h"

namespace ctb::company {

Status rebuildCompanyIndexes(const Company& c, ArchiveCounts* counts) {
    const UsingCompany in(c);
    return rebuildCompanyIndexes(counts);
}

Status numberJournalRows(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    return numberJournalRows(progress);
}

}  // namespace ctb::company
