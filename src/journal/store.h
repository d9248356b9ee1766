// Reading and writing the journal's records in open work areas, with the
// field indexes looked up once per area.
#pragma once

#include <string>

#include "company/intent.h"
#include "dbf/engine.h"
#include "journal/records.h"

namespace ctb::journal {

// Key of an entry in order 1 of both tables: date as YYYYMMDD followed by
// the entry number right-aligned in six characters.
std::string entryKey(Date pntdel, int pntnum);

class HeaderFields {
public:
    HeaderFields() = default;
    explicit HeaderFields(const dbf::Area& a);
    HeaderRecord read(const dbf::Area& a) const;
    // Writes every field of the record into the current (locked or new) record.
    void write(dbf::Area& a, const HeaderRecord& h) const;
    int PNTNUM = -1, PNTDEL = -1;

private:
    int IDREG = -1, PROTNUM = -1, CODCAU = -1, REGNUM = -1, REGTIP = -1, DOCDEL = -1,
        DOCNUM = -1, DOCTOT = -1, CLIFOR = -1, IMPORTO = -1, NOTE = -1, DCTIP = -1,
        DCNUM = -1, DCDEL = -1, DCCF = -1, APPUNTI = -1;
};

class RowFields {
public:
    RowFields() = default;
    explicit RowFields(const dbf::Area& a);
    RowRecord read(const dbf::Area& a) const;
    void write(dbf::Area& a, const RowRecord& r) const;
    int PNTNUM = -1, PNTDEL = -1, PROGNUM = -1, PROTNUM = -1;

private:
    int CODCAU = -1, REGNUM = -1, REGTIP = -1, POS = -1, CONTO = -1, SEGNO = -1,
        CLIFOR = -1, IMPORTO = -1, DESCR = -1, CODIVA = -1, ALIIVA = -1, IMPOSTA = -1,
        INDEDU = -1, IVANON = -1, IVASOSP = -1, IVAINCA = -1;
};

// The records as the intent log holds them: every field the writers above
// write, by name; and the fields that identify an entry in both tables.
company::FieldValues headerValues(const HeaderRecord& h);
company::FieldValues rowValues(const RowRecord& r);
company::FieldValues entryMatch(Date pntdel, int pntnum);

// Record numbers of the headers (or rows) of one entry in an area whose
// controlling order is order 1.
std::vector<uint32_t> entryRecords(dbf::Area& a, int dateIdx, int numIdx, Date pntdel, int pntnum);

}  // namespace ctb::journal
