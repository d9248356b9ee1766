/*
 * Shared helpers of the reports: opening a company table for one read in record order, looking up
 * the journal's field positions once per area, and labelling an entry for warnings.
 */
#include "reports/report.h"

#include "tables/locking.h"
#include "rt/codepage.h"

namespace ctb::reports {

Result<dbf::Area> openForReading(const company::Company& c, const char* table, const char* what) {
    dbf::Area a = c.open(table, false, tables::RetryRule{false, 2.0, 0.05});
    if (!a.used()) return tables::openFailed(std::string(what) + " ");
    (void)a.setOrder(0);   // record order: every report sums, the order of the rows does not matter
    return a;
}

JournalFields::JournalFields(const dbf::Area& a)
    : PNTDEL(a.fieldIndex("PNTDEL")), PNTNUM(a.fieldIndex("PNTNUM")), CONTO(a.fieldIndex("CONTO")),
      SEGNO(a.fieldIndex("SEGNO")), CLIFOR(a.fieldIndex("CLIFOR")), POS(a.fieldIndex("POS")),
      CODIVA(a.fieldIndex("CODIVA")), ALIIVA(a.fieldIndex("ALIIVA")), IMPORTO(a.fieldIndex("IMPORTO")),
      IMPOSTA(a.fieldIndex("IMPOSTA")) {}

std::string entryLabel(int number, Date date) {
    std::string n = std::to_string(number);
    // Numbers of fewer than six digits get leading spaces, so 42 becomes "    42" and the label
    // starts "Reg.N.     42 del "; longer numbers are kept whole.
    if (n.size() < 6) n.insert(0, 6 - n.size(), ' ');
    return "Reg.N. " + n + " del " + date.toString();
}

}  // namespace ctb::reports
