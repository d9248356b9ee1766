// The companies register (prefix "AZI_") and the company selection: the
// list window "Archivio Aziende", the five-tab company dialog, its save
// (with the creation and removal of the company folder), the search, the
// list print, the source-company question of a new company, and
// "Seleziona Azienda" with its search prompt and picker.  The work itself
// is company/aziende.h and company/azisel.h; these are the windows.
// Routine codes: AZI_BRW -> companiesWindow, AZI_GET -> companyDialog, AZI_REG -> saveCompany, AZI_REPL -> storeCompany, AZI_STA -> printCompanyList, AZI_COPY -> chooseCompanyToCopy, AZI_SEL -> chooseCompany.
#pragma once

#include <string>

#include "registers/register.h"

namespace ctb::company::ui {

// companiesWindow: the list window; true.
bool companiesWindow();
// companyDialog: the company dialog in mode 1-4; false in modes 2-4 when the list
// has no current record.
bool companyDialog(int nMode, const registers::DescPtr& d);
// saveCompany: the save of the open dialog (modes 1-3): a new company is
// checked here and created, with its folder, once the dialog and every
// window of the frame have closed; a change goes through the register's
// save and refreshes the current company's settings; a delete asks first
// and removes the record and the folder as one operation.  True when the
// dialog may close.
bool saveCompany(int nMode, const registers::DescPtr& d);
// storeCompany: the dialog's buffer into the current record of cAlias (locked);
// the current company's settings follow when it is its record.
bool storeCompany(const std::string& cAlias, const registers::DescPtr& d);
// printCompanyList: the list print.
bool printCompanyList(const registers::DescPtr& d, bool lPreview);
// chooseCompanyToCopy: the company to copy the base archives from (0 = none).
long chooseCompanyToCopy();
// chooseCompany: "Seleziona Azienda"; true when a company was chosen and made
// current.
bool chooseCompany();

// Enters AZI_BRW, AZI_GET, AZI_REG, AZI_REPL, AZI_SRC, AZI_STA, AZI_SEL, AZI_COPY,
// AZI_DEL and the domain's AZI_INFO, AZI_CF, AZI_CHK, AZI_VARCHK, AZI_DIR
// in the routine table, and the closing of the company's windows.
void registerAziendeRoutines();

}  // namespace ctb::company::ui
