#include "journal/store.h"

#include <cstdio>

#include "company/fields.h"

namespace ctb::journal {

using namespace ctb::company;

std::string entryKey(Date pntdel, int pntnum) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%6d", pntnum);
    return pntdel.dtos() + buf;
}

HeaderFields::HeaderFields(const dbf::Area& a)
    : PNTNUM(a.fieldIndex("PNTNUM")), PNTDEL(a.fieldIndex("PNTDEL")),
      IDREG(a.fieldIndex("IDREG")), PROTNUM(a.fieldIndex("PROTNUM")),
      CODCAU(a.fieldIndex("CODCAU")), REGNUM(a.fieldIndex("REGNUM")),
      REGTIP(a.fieldIndex("REGTIP")), DOCDEL(a.fieldIndex("DOCDEL")),
      DOCNUM(a.fieldIndex("DOCNUM")), DOCTOT(a.fieldIndex("DOCTOT")),
      CLIFOR(a.fieldIndex("CLIFOR")), IMPORTO(a.fieldIndex("IMPORTO")),
      NOTE(a.fieldIndex("NOTE")), DCTIP(a.fieldIndex("DCTIP")), DCNUM(a.fieldIndex("DCNUM")),
      DCDEL(a.fieldIndex("DCDEL")), DCCF(a.fieldIndex("DCCF")),
      APPUNTI(a.fieldIndex("APPUNTI")) {}

HeaderRecord HeaderFields::read(const dbf::Area& a) const {
    HeaderRecord h;
    h.IDREG = fInt(a, IDREG);
    h.PROTNUM = fInt(a, PROTNUM);
    h.PNTNUM = fInt(a, PNTNUM);
    h.PNTDEL = fDate(a, PNTDEL);
    h.CODCAU = fInt(a, CODCAU);
    h.REGNUM = fInt(a, REGNUM);
    h.REGTIP = fText(a, REGTIP);
    h.DOCDEL = fDate(a, DOCDEL);
    h.DOCNUM = fText(a, DOCNUM);
    h.DOCTOT = fNum(a, DOCTOT);
    h.CLIFOR = fInt(a, CLIFOR);
    h.IMPORTO = fNum(a, IMPORTO);
    h.NOTE = fText(a, NOTE);
    h.DCTIP = fText(a, DCTIP);
    h.DCNUM = fText(a, DCNUM);
    h.DCDEL = fDate(a, DCDEL);
    h.DCCF = fInt(a, DCCF);
    h.APPUNTI = fText(a, APPUNTI);
    return h;
}

void HeaderFields::write(dbf::Area& a, const HeaderRecord& h) const {
    // A blank record already holds zeros, blanks and empty dates: only what
    // differs is written.
    auto n = [&](int idx, long long v) { if (v) a.put(idx, num(v)); };
    auto d = [&](int idx, const Decimal& v) { if (!v.isZero()) a.put(idx, Value(v)); };
    auto t = [&](int idx, const std::string& v) { if (!isBlank(v)) a.put(idx, Value(v)); };
    auto dt = [&](int idx, Date v) { if (!v.empty()) a.put(idx, Value(v)); };
    n(IDREG, h.IDREG);
    n(PROTNUM, h.PROTNUM);
    n(PNTNUM, h.PNTNUM);
    dt(PNTDEL, h.PNTDEL);
    n(CODCAU, h.CODCAU);
    n(REGNUM, h.REGNUM);
    t(REGTIP, h.REGTIP);
    dt(DOCDEL, h.DOCDEL);
    t(DOCNUM, h.DOCNUM);
    d(DOCTOT, h.DOCTOT);
    n(CLIFOR, h.CLIFOR);
    d(IMPORTO, h.IMPORTO);
    t(NOTE, h.NOTE);
    if (!h.APPUNTI.empty()) a.put(APPUNTI, Value(h.APPUNTI));
}

RowFields::RowFields(const dbf::Area& a)
    : PNTNUM(a.fieldIndex("PNTNUM")), PNTDEL(a.fieldIndex("PNTDEL")),
      PROGNUM(a.fieldIndex("PROGNUM")), PROTNUM(a.fieldIndex("PROTNUM")),
      CODCAU(a.fieldIndex("CODCAU")), REGNUM(a.fieldIndex("REGNUM")),
      REGTIP(a.fieldIndex("REGTIP")), POS(a.fieldIndex("POS")), CONTO(a.fieldIndex("CONTO")),
      SEGNO(a.fieldIndex("SEGNO")), CLIFOR(a.fieldIndex("CLIFOR")),
      IMPORTO(a.fieldIndex("IMPORTO")), DESCR(a.fieldIndex("DESCR")),
      CODIVA(a.fieldIndex("CODIVA")), ALIIVA(a.fieldIndex("ALIIVA")),
      IMPOSTA(a.fieldIndex("IMPOSTA")), INDEDU(a.fieldIndex("INDEDU")),
      IVANON(a.fieldIndex("IVANON")), IVASOSP(a.fieldIndex("IVASOSP")),
      IVAINCA(a.fieldIndex("IVAINCA")) {}

RowRecord RowFields::read(const dbf::Area& a) const {
    RowRecord r;
    r.PROGNUM = fInt(a, PROGNUM);
    r.PROTNUM = fInt(a, PROTNUM);
    r.PNTNUM = fInt(a, PNTNUM);
    r.PNTDEL = fDate(a, PNTDEL);
    r.CODCAU = fInt(a, CODCAU);
    r.REGNUM = fInt(a, REGNUM);
    r.REGTIP = fText(a, REGTIP);
    r.POS = fText(a, POS);
    r.CONTO = fText(a, CONTO);
    r.SEGNO = fText(a, SEGNO);
    r.CLIFOR = fInt(a, CLIFOR);
    r.IMPORTO = fNum(a, IMPORTO);
    r.DESCR = fText(a, DESCR);
    r.CODIVA = fInt(a, CODIVA);
    r.ALIIVA = fInt(a, ALIIVA);
    r.IMPOSTA = fNum(a, IMPOSTA);
    r.INDEDU = fInt(a, INDEDU);
    r.IVANON = fNum(a, IVANON);
    r.IVASOSP = fBool(a, IVASOSP);
    r.IVAINCA = fDate(a, IVAINCA);
    return r;
}

void RowFields::write(dbf::Area& a, const RowRecord& r) const {
    auto n = [&](int idx, long long v) { if (v) a.put(idx, num(v)); };
    auto d = [&](int idx, const Decimal& v) { if (!v.isZero()) a.put(idx, Value(v)); };
    auto t = [&](int idx, const std::string& v) { if (!isBlank(v)) a.put(idx, Value(v)); };
    auto dt = [&](int idx, Date v) { if (!v.empty()) a.put(idx, Value(v)); };
    n(PROGNUM, r.PROGNUM);
    n(PROTNUM, r.PROTNUM);
    n(PNTNUM, r.PNTNUM);
    dt(PNTDEL, r.PNTDEL);
    n(CODCAU, r.CODCAU);
    n(REGNUM, r.REGNUM);
    t(REGTIP, r.REGTIP);
    t(POS, r.POS);
    t(CONTO, r.CONTO);
    t(SEGNO, r.SEGNO);
    n(CLIFOR, r.CLIFOR);
    d(IMPORTO, r.IMPORTO);
    t(DESCR, r.DESCR);
    n(CODIVA, r.CODIVA);
    n(ALIIVA, r.ALIIVA);
    d(IMPOSTA, r.IMPOSTA);
    n(INDEDU, r.INDEDU);
    d(IVANON, r.IVANON);
    if (r.IVASOSP) a.put(IVASOSP, Value(true));
    dt(IVAINCA, r.IVAINCA);
}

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
