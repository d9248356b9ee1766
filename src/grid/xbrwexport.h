// Exporting a grid's rows: into a spreadsheet workbook opened with the
// desktop's spreadsheet program (TXBrowse::ToExcel) or with LibreOffice Calc
// (TXBrowse::ToCalc, which can also save the sheet as PDF, XLS or HTML),
// into a new table file (TXBrowse::ToDbf) and into a printed report
// (TXBrowse::Report).  The grid members are declared in xbrowse.h; this
// header holds the module state, the spreadsheet words and formats and the
// hooks through which the outside programs are found and started.
//
// Invariants:
//  - The workbook is written cell by cell with the cell's type: numbers
//    as numbers with the column's number format, dates as dates, logicals
//    as logicals, everything else as text.  A text is never read as a
//    formula (one starting with "=" stays that text).
//  - Texts go from the code page they are shown in (the column font's:
//    Windows-1252, or 850 for an OEM font) straight to the file's Unicode;
//    no other code page is ever involved.
//  - No export reads, clears or fills the clipboard.
//  - A missing spreadsheet program is remembered for the program's run and
//    the other one is tried; with neither every attempt says so.
//  - Outside programs start from an argument vector, never through a shell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dbf/engine.h"
#include "rt/result.h"
#include "rt/value.h"

namespace ctb::grid {

// Module-wide export state, kept for the program's run.
struct XbrwExportState {
    Value lExcel;                       // nil unknown, true found, false missing
    Value lCalc;                        // the same for Calc
    Value nExcelLanguage;               // nil until looked up; 0 while a Calc export runs
    std::string cTrue = "=(1=1)", cFalse = "=(1=0)";
    std::string cSumText;               // start of the sum formula ("" none)
    bool lEnglish = false;              // formats in English notation
};
XbrwExportState& xbrwExportState();
// Forgets what was learnt (tests, or after installing a program).
void resetXbrwExport();

// The outside programs.  Replace the members to play them (tests).
struct SheetPrograms {
    // A desktop program opens .xlsx files (xdg-open with a handler).
    std::function<bool()> excelPresent;
    // LibreOffice (soffice) is installed.
    std::function<bool()> calcPresent;
    // Starts a program detached: false when it could not start.
    std::function<bool(const std::vector<std::string>& argv)> start;
    // Runs a program and waits: its exit code, -1 when missing.
    std::function<int(const std::vector<std::string>& argv)> run;
    // The desktop has a program with windows that opens the file.
    std::function<bool(const std::string& file)> opener;
    // Tells the user (a box): `alert` when the sheet does not open.
    std::function<void(const std::string& text, bool alert)> tell;
};
SheetPrograms& sheetPrograms();
SheetPrograms realSheetPrograms();

// Folder of the exported workbooks (default: a folder of the program's in
// the system's temporary folder); set for tests.
std::string xbrwExportDir();
void setXbrwExportDir(const std::string& dir);

// The spreadsheet's words by its language id (user-interface language
// number); without an id the desktop's language is used.  Only while the
// id is unknown.
void SETEXCELLANGUAGE(std::optional<int> languageId = {});
// Language id of a locale name ("it_IT.UTF-8" -> 1040), 0 when unknown.
int languageIdOfLocale(const std::string& locale);

// Number format of a program picture ("@E 999,999.99" -> "#,##0.00" in
// English notation, "#.##0,00" otherwise).  english: the state's flag when
// not given.
std::string CLP2XLNUMPIC(const std::string& picture, std::optional<bool> english = {});
// Calc's number format of a picture: "#,##0" and the picture's decimals.
std::string calcNumberFormat(const std::string& picture);

// Checks the structure of a new table and puts it in its stored form
// (names upper case, the widths of dates, logicals and memos).  A field at
// fault is Fail::Invalid with what is wrong and its row ("Riga 2: ..."),
// and `badRow` is set to that row (from 1).  Names: 1 to 10 letters,
// digits or "_", starting with a letter, each once; types C N D L M; C
// 1-254 wide, N 1-20 with at most 15 decimals and two places before them.
[[nodiscard]] Status checkDbfStructure(std::vector<dbf::FieldInfo>& fields, long* badRow = nullptr);
// The structure window: one row per field (name, type, width, decimals)
// edited in a grid; "&Crea" takes it once it passes the check (a fault is
// told and its row selected, the window stays), "&Annulla" gives up.
bool editDbfStructure(const std::string& title, std::vector<dbf::FieldInfo>& fields);

// The new table shown read-only in a grid of its own ("&Chiudi" closes it).
void viewDbfTable(const std::string& file);

// What ToDbf asks with its prompt on (tests put their own).
struct DbfPrompts {
    // Shows the structure titled file + ":STRUCTURE", which may be changed;
    // false gives up.  Default: the structure window (editDbfStructure).
    std::function<bool(const std::string& title, std::vector<dbf::FieldInfo>& fields)> editStructure;
    // Shows the new table, after "View ...?".  Default: viewDbfTable;
    // none: the question is not asked.
    std::function<void(const std::string& file)> viewTable;
};
DbfPrompts& dbfPrompts();

// Progress of an export: (done, total); false stops it.
using ExportProgress = std::function<bool(long n, long total)>;

}  // namespace ctb::grid
