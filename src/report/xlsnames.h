// The pieces of the report export to a spreadsheet that depend on nothing
// but text: the spreadsheet mask of a display picture and the file name of
// a report's export.
#pragma once

#include <string>
#include <string_view>

namespace ctb::report {

// The spreadsheet mask for a display picture and a value type: "C" ->
// "General"; "N" -> "#,##0." followed by one "0" per character after the
// picture's first "." (blanks trimmed), else "#,##0"; "D" -> "dd/mm/yyyy";
// any other type -> "General".
std::string CHANGEPICTURE(std::string_view picture, char type);

// The export file of a report named `name`: trimmed, upper case, only the
// part before the first " - ", blanks become "_", ':' '/' '"' removed, then
// ".XLS".  Also removed: '\' and control characters, and a leading '.', so
// that the name never leaves the current folder or makes a hidden file.
std::string xlsFileName(std::string_view name);

}  // namespace ctb::report
