// The municipalities table COMUNI of the program folder (name, province,
// postcode, cadastral code, statistical codes), shared by every company:
// its edit buffer and the exact-name lookup behind every city field.
#pragma once

#include <optional>
#include <string>

#include "tables/record.h"
#include "records/register.h"
#include "dbf/engine.h"
#include "rt/result.h"

namespace ctb::company {

// The register edit buffer of a municipality: one member per field, named
// "A" + the field name; blanks of the field's width when new.
struct ComuneBuffer {
    std::string ACODICE = std::string(4, ' ');
    std::string ACOMUNE = std::string(30, ' ');
    std::string APROV = std::string(2, ' ');
    std::string ACAP = std::string(5, ' ');
    std::string ACODREG = std::string(2, ' ');
    std::string ACODPRV = std::string(3, ' ');
    std::string ACODCOM = std::string(3, ' ');
};
const tables::RecordLayout<ComuneBuffer>& comuneLayout();

// "COMUNI" of the program folder (PRG_DIR).
std::string comuniFile();

// The municipalities as a register: the table of the program folder as it
// is now, the cadastral code typed by the user and never shared, the
// columns of the list window, the picker (name, province, postcode, code)
// and the list print.
records::Register<ComuneBuffer> comuniRegister();

// Reads the current record into the buffer; writes the buffer into the
// current record (locked or just appended): failed when the table lacks a
// field or a field could not be written.
ComuneBuffer readComune(const dbf::Area& a);
[[nodiscard]] Status writeComune(dbf::Area& a, const ComuneBuffer& b);

// The city lookup's seek: name order, soft seek of the trimmed text.
// True when the record found has exactly that trimmed name (the table then
// stands on it); otherwise the table stands on the next name, or on the
// last record when the text sorts after every name.
bool seekCity(dbf::Area& a, const std::string& text);

// The municipality named exactly `name` (trimmed), looked up with seekCity
// in the table of the program folder (opened for reading and closed
// again); nothing when it is not there or the table cannot be opened.
std::optional<ComuneBuffer> findCity(const std::string& name);

}  // namespace ctb::company
