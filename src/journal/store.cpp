#include "journal/store.h"

#include <cstdio>

#include "company/fields.h"

namespace ctb::journal {

using namespace ctb::company;

HeaderFields::HeaderFields(const dbf::Area& a)
    : bound_(headerLayout().bind(a)), PNTNUM(bound_.index("PNTNUM")), PNTDEL(bound_.index("PNTDEL")) {}

RowFields::RowFields(const dbf::Area& a)
    : bound_(rowLayout().bind(a)), PNTNUM(bound_.index("PNTNUM")), PNTDEL(bound_.index("PNTDEL")),
      PROGNUM(bound_.index("PROGNUM")), PROTNUM(bound_.index("PROTNUM")) {}

company::FieldValues headerValues(const HeaderRecord& h) {
    return {{"IDREG", Value(h.IDREG)},     {"PROTNUM", Value(h.PROTNUM)}, {"PNTNUM", Value(h.PNTNUM)},
            {"PNTDEL", Value(h.PNTDEL)},   {"CODCAU", Value(h.CODCAU)},   {"REGNUM", Value(h.REGNUM)},
            {"REGTIP", Value(h.REGTIP)},   {"DOCDEL", Value(h.DOCDEL)},   {"DOCNUM", Value(h.DOCNUM)},
            {"DOCTOT", Value(h.DOCTOT)},   {"CLIFOR", Value(h.CLIFOR)},   {"IMPORTO", Value(h.IMPORTO)},
            {"NOTE", Value(h.NOTE)},       {"APPUNTI", Value(h.APPUNTI)}};
}

company::FieldValues rowValues(const RowRecord& r) {
    return {{"PROGNUM", Value(r.PROGNUM)}, {"PROTNUM", Value(r.PROTNUM)}, {"PNTNUM", Value(r.PNTNUM)},
            {"PNTDEL", Value(r.PNTDEL)},   {"CODCAU", Value(r.CODCAU)},   {"REGNUM", Value(r.REGNUM)},
            {"REGTIP", Value(r.REGTIP)},   {"POS", Value(r.POS)},         {"CONTO", Value(r.CONTO)},
            {"SEGNO", Value(r.SEGNO)},     {"CLIFOR", Value(r.CLIFOR)},   {"IMPORTO", Value(r.IMPORTO)},
            {"DESCR", Value(r.DESCR)},     {"CODIVA", Value(r.CODIVA)},   {"ALIIVA", Value(r.ALIIVA)},
            {"IMPOSTA", Value(r.IMPOSTA)}, {"INDEDU", Value(r.INDEDU)},   {"IVANON", Value(r.IVANON)},
            {"IVASOSP", Value(r.IVASOSP)}, {"IVAINCA", Value(r.IVAINCA)}};
}

company::FieldValues entryMatch(Date pntdel, int pntnum) {
    return {{"PNTDEL", Value(pntdel)}, {"PNTNUM", Value(pntnum)}};
}

std::vector<uint32_t> entryRecords(dbf::Area& a, int dateIdx, int numIdx, Date pntdel, int pntnum) {
    std::vector<uint32_t> out;
    if (!a.seek(Value(entryKey(pntdel, pntnum)), false)) return out;
    for (; !a.eof() && fDate(a, dateIdx) == pntdel && fInt(a, numIdx) == pntnum; a.skip())
        out.push_back(a.recNo());
    return out;
}

}  // namespace ctb::journal
