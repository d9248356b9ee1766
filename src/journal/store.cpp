/*
 * Binds the journal's record layouts to open dbf work areas, looking up the key field indexes once
 * when bound. The same records are also turned into field name and value lists for the intent log.
 * entryRecords collects the record numbers of one entry by seeking its key and walking while date
 * and number still match.
 */
#include "journal/store.h"

#include <cstdio>

#include "tables/fields.h"

namespace ctb::journal {

using namespace ctb::tables;

// bound_ is declared first, so it is bound before the indexes are read from it.
HeaderFields::HeaderFields(const dbf::Area& a)
    : bound_(headerLayout().bind(a)), PNTNUM(bound_.index("PNTNUM")), PNTDEL(bound_.index("PNTDEL")) {}

RowFields::RowFields(const dbf::Area& a)
    : bound_(rowLayout().bind(a)), PNTNUM(bound_.index("PNTNUM")), PNTDEL(bound_.index("PNTDEL")),
      PROGNUM(bound_.index("PROGNUM")), PROTNUM(bound_.index("PROTNUM")) {}

// Built in place: an entry's values are made for its intent and its checks
// at every posting.
tables::FieldValues headerValues(const HeaderRecord& h) {
    // Fourteen values: the DC fields are left out, matching headerLayout, which marks them as
    // never written.
    tables::FieldValues v;
    v.reserve(14);
    auto add = [&](const char* name, Value x) { v.emplace_back(name, std::move(x)); };
    add("IDREG", Value(h.IDREG));
    add("PROTNUM", Value(h.PROTNUM));
    add("PNTNUM", Value(h.PNTNUM));
    add("PNTDEL", Value(h.PNTDEL));
    add("CODCAU", Value(h.CODCAU));
    add("REGNUM", Value(h.REGNUM));
    add("REGTIP", Value(h.REGTIP));
    add("DOCDEL", Value(h.DOCDEL));
    add("DOCNUM", Value(h.DOCNUM));
    add("DOCTOT", Value(h.DOCTOT));
    add("CLIFOR", Value(h.CLIFOR));
    add("IMPORTO", Value(h.IMPORTO));
    add("NOTE", Value(h.NOTE));
    add("APPUNTI", Value(h.APPUNTI));
    return v;
}

tables::FieldValues rowValues(const RowRecord& r) {
    // All twenty row fields, in the order rowLayout lists them.
    tables::FieldValues v;
    v.reserve(20);
    auto add = [&](const char* name, Value x) { v.emplace_back(name, std::move(x)); };
    add("PROGNUM", Value(r.PROGNUM));
    add("PROTNUM", Value(r.PROTNUM));
    add("PNTNUM", Value(r.PNTNUM));
    add("PNTDEL", Value(r.PNTDEL));
    add("CODCAU", Value(r.CODCAU));
    add("REGNUM", Value(r.REGNUM));
    add("REGTIP", Value(r.REGTIP));
    add("POS", Value(r.POS));
    add("CONTO", Value(r.CONTO));
    add("SEGNO", Value(r.SEGNO));
    add("CLIFOR", Value(r.CLIFOR));
    add("IMPORTO", Value(r.IMPORTO));
    add("DESCR", Value(r.DESCR));
    add("CODIVA", Value(r.CODIVA));
    add("ALIIVA", Value(r.ALIIVA));
    add("IMPOSTA", Value(r.IMPOSTA));
    add("INDEDU", Value(r.INDEDU));
    add("IVANON", Value(r.IVANON));
    add("IVASOSP", Value(r.IVASOSP));
    add("IVAINCA", Value(r.IVAINCA));
    return v;
}

// The two fields that, together, pick one entry in either table.
tables::FieldValues entryMatch(Date pntdel, int pntnum) {
    return {{"PNTDEL", Value(pntdel)}, {"PNTNUM", Value(pntnum)}};
}

// Requires order 1 to be controlling, so an entry's records sit together in key order. A failed
// seek gives an empty list. The walk moves the area's record pointer and leaves it past the entry.
std::vector<uint32_t> entryRecords(dbf::Area& a, int dateIdx, int numIdx, Date pntdel, int pntnum) {
    std::vector<uint32_t> out;
    if (!a.seek(Value(entryKey(pntdel, pntnum)), false)) return out;
    for (; !a.eof() && fDate(a, dateIdx) == pntdel && fInt(a, numIdx) == pntnum; a.skip())
        out.push_back(a.recNo());
    return out;
}

}  // namespace ctb::journal
