// The dialogs of the annual reports and the playing of a report's pages on
// the printer with the preview.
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
bool BILA_BRW();
// Computes with a progress box and prints; false when the printer cannot be opened.
bool BILA2_BRW(const BalanceRequest& r);

// "Riepilogo IRPEF" / "Riepilogo IRAP": the dialogs; return true.
bool RIE_IRPEF();
bool RIE_IRAP();
bool RIE2_IRPEF(int kind, const SummaryRequest& r);

// "Allegato Clienti/Fornitori": the dialog; returns true.
bool STA_ALLCF();
bool STA3_ALLCF(const AnnualRequest& r);

// "Certificazione Ritenuta d'Acconto": the dialog; returns true.
bool CERT_RAC();
// False (after its message) when there is nothing to print or the printer cannot be opened.
bool CERT2_RAC(const CertificateRequest& r);

}  // namespace ctb::reports::ui
