// Reading and writing the journal's records in open work areas, with the
// field indexes looked up once per area.
#pragma once

#include <string>

#include "tables/intent.h"
#include "dbf/engine.h"
#include "tables/keys.h"
#include "tables/record.h"
#include "journal/records.h"

namespace ctb::journal {

// Key of an entry in order 1 of both tables (tables/keys.h).
using tables::entryKey;

// The header layout bound to an open PRINOTA area.
class HeaderFields {
    // First: the field indexes below are read from it.
    tables::RecordLayout<HeaderRecord>::Bound bound_;

public:
    HeaderFields() = default;
    explicit HeaderFields(const dbf::Area& a);
    HeaderRecord read(const dbf::Area& a) const { return bound_.read(a); }
    // Writes the record into the current record, just appended (blank
    // values are left as the new record holds them); false when a field
    // could not be written (error raised).
    [[nodiscard]] bool write(dbf::Area& a, const HeaderRecord& h) const { return bound_.write(a, h, true); }
    // Whether the current record holds what write() wrote.
    bool holds(const dbf::Area& a, const HeaderRecord& h) const { return bound_.holds(a, h); }
    int PNTNUM = -1, PNTDEL = -1;

};

// The row layout bound to an open PRINOTA2 area.
class RowFields {
    // First: the field indexes below are read from it.
    tables::RecordLayout<RowRecord>::Bound bound_;

public:
    RowFields() = default;
    explicit RowFields(const dbf::Area& a);
    RowRecord read(const dbf::Area& a) const { return bound_.read(a); }
    // As HeaderFields::write.
    [[nodiscard]] bool write(dbf::Area& a, const RowRecord& r) const { return bound_.write(a, r, true); }
    bool holds(const dbf::Area& a, const RowRecord& r) const { return bound_.holds(a, r); }
    int PNTNUM = -1, PNTDEL = -1, PROGNUM = -1, PROTNUM = -1;

};

// The records as the intent log holds them: every field the writers above
// write, by name; and the fields that identify an entry in both tables.
tables::FieldValues headerValues(const HeaderRecord& h);
tables::FieldValues rowValues(const RowRecord& r);
tables::FieldValues entryMatch(Date pntdel, int pntnum);

// Record numbers of the headers (or rows) of one entry in an area whose
// controlling order is order 1.
std::vector<uint32_t> entryRecords(dbf::Area& a, int dateIdx, int numIdx, Date pntdel, int pntnum);

}  // namespace ctb::journal
