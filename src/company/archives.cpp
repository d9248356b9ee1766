#include "company/archives.h"

namespace ctb::company {

Status GEN_AZICDX(const Company& c, ArchiveCounts* counts) {
    const UsingCompany in(c);
    return GEN_AZICDX(counts);
}

Status VER_PNOTA(const Company& c, const dbf::Progress& progress) {
    const UsingCompany in(c);
    return VER_PNOTA(progress);
}

}  // namespace ctb::company
