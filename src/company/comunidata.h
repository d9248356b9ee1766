// Italy's municipalities as shipped with the program (share/comuni.csv):
// reading the data file and filling the municipalities table COMUNI of the
// program folder with it when the table holds no record.
#pragma once

#include <string>
#include <vector>

#include "company/comuni.h"
#include "rt/result.h"

namespace ctb::company {

// The data file used to fill an empty table; empty (the default) fills
// nothing.  The window layer sets it to the file of the program's resource
// folder at start-up.
std::string& comuniDataFile();

// Reads the data file: a first line of field names, then one municipality a
// line, "CODICE;COMUNE;PROV;CAP;CODREG;CODPRV;CODCOM" in UTF-8.  The
// records come back in the Windows code page, the name in capitals with
// its accents and cut to the field's 30 characters.  A malformed line fails
// the whole file with its line number: nothing half-read is ever stored.
Result<std::vector<ComuneBuffer>> readComuniData(const std::string& file);

// Fills COMUNI from `file` when the table exists and holds no record, as
// one operation: the records are written to a table of their own, which
// replaces the empty one whole, and the index is built after.  A kill
// leaves the empty table (filled at the next start) or the full one.
// Returns the municipalities added: 0 when the table already holds
// records, is missing or is in use by another station.
Result<long> fillComuni(const std::string& file);

}  // namespace ctb::company
