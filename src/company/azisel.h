// The current company: at most one at a time, remembered between runs in
// "AZIENDA.MEM" of the program folder, kept as the current company context
// (company/context.h: its folder, its settings typed; the folder handed to
// the windows through CompanyUi::useFolder), its registry data and
// settings copied into the named globals AZI_*, CNT_* and PAP_* that
// expressions, prints and the callers not yet given a context read.
//
// Nothing here opens a window: the status bar, the closing of the frame's
// windows and the background picture go through companyUi(), which the
// window layer fills in; messages are returned (Told: notices, a failure's
// message) for the window to show (company/ui/aziende.h enters the
// routines AZI_CHK, AZI_VARCHK and AZI_DIR, which show them).
// Routine codes: AZI_INFO -> companyLabel, AZI_CF -> currentPartyKind, AZI_DIR -> openCompany, AZI_CHK -> restoreLastCompany, AZI_VARCHK -> checkCompanySettings, AZI_DEL -> removeCompany.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "company/aziende.h"
#include "rt/result.h"

namespace ctb::company {

// The window side of a change of company (all optional).
struct CompanyUi {
    std::function<void()> closeAllWindows;                         // every window inside the frame
    // The windows over the current company's tables (those of the program
    // folder, the companies register among them, stay).
    std::function<void()> closeCompanyWindows;
    // The status bar's company caption and folder (and whatever else shows
    // the company: menus, bar buttons).
    std::function<void(const std::string& caption, const std::string& folder)> showCompany;
    std::function<void(const std::string& picture)> background;    // "SFONDO<n>.BMP" found
    // The folder of the company now current (the program's with none): the
    // windows' tables named without a folder are read there.
    std::function<void(const std::filesystem::path& folder)> useFolder;
};
CompanyUi& companyUi();

// "Nessuna Azienda Selezionata" when code is not above 0, else the code as
// the code picture shows it, " - " and the name, trimmed.
std::string companyLabel(long code, const std::string& name);
// "CLI" when either account is the customers' control account, else "FOR"
// when either is the suppliers', else "NOP".
std::string currentPartyKind(const std::string& account1, const std::string& account2);

// The company name as the globals and the status bar hold it: DESAZI and
// DESAGG trimmed, joined by a blank (the bytes as stored, no conversion).
std::string companyName(const AziendaRecord& r);
// The current company's settings from the record, and the globals AZI_DES
// ... PAP_CONCFR from them (not AZI_COD, AZI_DBF).
void loadCompanyGlobals(const AziendaRecord& r);

// openCompany: makes a company current: the values, "AZIENDA.MEM", the status
// bar, the frame's windows closed, the current context, and for a code above
// 0 the company's missing tables with the recovery of its intent log
// (prepareCompanyTables, whose notices it passes on; before them, a warning when
// "AZIENDA.MEM" could not be written).  When the folder cannot be made
// current, or a damaged table of it was left as it is, nothing of the
// company stays: no company is current, the program folder is the data
// folder, the file is erased, and the failure says why.
[[nodiscard]] Told openCompany(long code, const std::string& name);

// restoreLastCompany: the program-folder tables (the repair of a damaged one offered:
// its notices), then the company of "AZIENDA.MEM" with its settings (a
// folder without CLIENTI.DBF: no company).  Also finishes what a killed
// creation or removal of a company left.  Never fails.
[[nodiscard]] Told restoreLastCompany();

// The lines of the settings of the current company left empty, each ended
// by "\r", in the order the selection lists them (UTF-8).
std::string missingSettings();
// checkCompanySettings: one warning notice with the missing settings; fails (with
// nothing to tell) without a company.
[[nodiscard]] Told checkCompanySettings();

// No company current: the start values, the program folder handed to the
// windows, the status bar, "AZIENDA.MEM" erased.
void noCompany();

// The file "AZIENDA.MEM" of the program folder.
std::string aziendaMemFile();

// Company selection after the choice (chooseCompany step 5 without windows):
// openCompany, then as restoreLastCompany the program folder's tables and the company
// entered with its record's settings (the chosen one, also when
// "AZIENDA.MEM" could not be written), checkCompanySettings (their notices in that
// order), the archive-year mark cleared.  A code that is not a stored company is
// refused with its cause ("Azienda N inesistente") and changes nothing.
[[nodiscard]] Told selectCompany(long code, const std::string& name);

// removeCompany: deletes company `code` (record and folder as one
// operation, refused while anybody else has it open), then leaves no
// company current.  The text to show afterwards ("Azienda Cancellata !"
// and where year archives were kept) or the failure.
[[nodiscard]] Result<std::string> removeCompany(long code);

// Enters AZI_INFO and AZI_CF in the routine table.
void registerCompanyRoutines();

}  // namespace ctb::company
