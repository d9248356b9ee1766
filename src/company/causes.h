// The real cause of a refused whole-company operation (the year-end
// closing, the removal of a company, the index rebuild, the renumberings,
// the choice of a company or of an archived year): the folder cannot be
// written, the company is not stored, or who else is inside (the station
// slots, tables/stations.h).
#pragma once

#include <string>

#include "rt/result.h"
#include "tables/stations.h"

namespace ctb::company {

// Whether the folder and its tables (.DBF, .CDX, .FPT) can be written;
// Fail::Io when not: "La cartella <folder> non si pu\xF2 scrivere (<cause>)"
// or "L'archivio <file> non si pu\xF2 scrivere (<cause>)", code page text.
// A folder that does not exist gives its cause as well.
[[nodiscard]] Status folderWritable(const std::string& folder);

// Whether `code` is a stored company.  When it is not: Fail::Invalid
// "Azienda <code> inesistente" for a code that is not a company code (not
// above 0, beyond six digits) or names no record; Fail::Gone "Azienda
// <code> gi\xE0 cancellata da un altro utente" only when a deleted record of
// that code is still in AZIENDE; when AZIENDE cannot be read, Fail::Busy
// or Fail::Io with the cause.  Code page text.
[[nodiscard]] Status companyStored(long long code);

// A company code of AZIENDE: above 0 and at most six digits.
inline bool validCompanyCode(long long code) { return code > 0 && code <= 999999; }

}  // namespace ctb::company
