// The dialogs of the annual reports and the playing of a report's pages on
// the printer with the preview.
// Routine codes: BILA_BRW -> balanceDialog, BILA2_BRW -> printBalance, RIE_IRPEF -> irpefSummaryDialog, RIE_IRAP -> irapSummaryDialog, RIE2_IRPEF -> printTaxSummary, STA_ALLCF -> annualListDialog, STA3_ALLCF -> printAnnualList, CERT_RAC -> certificatesDialog, CERT2_RAC -> printCertificates.
#pragma once

#include "reports/allcf.h"
#include "reports/balance.h"
#include "reports/certificates.h"

namespace ctb::reports::ui {

// Opens a print job named after the report (preview on), creates its fonts
// with the OEM character set and plays the pages.  False when the printer
// has no device context (nothing printed).
bool printReport(const Report& r);

// "Bilancio Contabile": the dialog; returns true.
bool balanceDialog();
// Computes with a progress box and prints; false when the printer cannot be opened.
bool printBalance(const BalanceRequest& r);

// "Riepilogo IRPEF" / "Riepilogo IRAP": the dialogs; return true.
bool irpefSummaryDialog();
bool irapSummaryDialog();
bool printTaxSummary(int kind, const SummaryRequest& r);

// "Allegato Clienti/Fornitori": the dialog; returns true.
bool annualListDialog();
bool printAnnualList(const AnnualRequest& r);

// "Certificazione Ritenuta d'Acconto": the dialog; returns true.
bool certificatesDialog();
// False (after its message) when there is nothing to print or the printer cannot be opened.
bool printCertificates(const CertificateRequest& r);

}  // namespace ctb::reports::ui
