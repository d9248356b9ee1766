// "Certificazione Ritenuta d'Acconto": for each supplier with tax withheld
// in the period, one certificate page (more when its rows do not fit the
// form's table) listing the documents, and the company as withholding agent.
// Routine codes: CERT2_RAC -> computeCertificatePages.
#pragma once

#include <string>
#include <vector>

#include "reports/report.h"
#include "rt/decimal.h"

namespace ctb::reports {

// The values of the dialog.
struct CertificateRequest {
    int NPER = 1;          // 1 "Complessivo", 2 "Fatture di" (a month), 3 "Fatture dal" (a range)
    int AMESE = 0, AANNO = 0;
    Date AINIZ, AFINE;
    bool NSNG = false;     // "Singolo Fornitore"
    int ACODFOR = 0;       // the chosen supplier
};

struct CertificateRow {
    int supplier = 0;
    Date date;             // the document date
    Decimal taxable, vat, total, notSubject, withheld, paid;
    std::string reference; // "123 del 10-01-26", or empty without a document number
};

// The company as withholding agent (its AZIENDE record).
struct WithholdingAgent {
    std::string name, street, town, fiscalCode, vatNumber;
};

// A supplier certified, as its form shows it: from its FORNITO record (all
// empty when missing), and the year of its last document.
struct CertifiedSupplier {
    int code = 0;
    std::string name, town, street, fiscalCode;
    std::string year;
};

// Every figure the certificates show.
struct Certificates {
    std::vector<CertifiedSupplier> suppliers;   // in order of first appearance
    std::vector<CertificateRow> rows;           // in order of registration date and entry
    std::vector<std::string> warnings;          // entries left out, named
    WithholdingAgent agent;
};

// The certificates of the company for the request: every entry of the
// period with a row on the company's withholding account; its VAT lines
// (rows "C") give the taxable amount and the VAT, its first row on the
// suppliers' account the supplier, its debit rows on the withholding account
// the tax withheld (an entry with none is dropped).  An entry with tax
// withheld but no supplier row is not certified and is named in a warning.
// Fails (Fail::Invalid) with the alert's text when the account is not set
// or nothing is to be printed.
[[nodiscard]] Result<Certificates> certificateRows(const company::Company& c, const CertificateRequest& r,
                                                   const Progress& progress = {});

// The company `c` as agent, from AZIENDE of the program folder found by its
// code (all empty when missing).
WithholdingAgent withholdingAgent(const company::Company& c);

// The pages: one form per supplier, continued on a further form after the
// twelve rows its table holds.  Fonts: 0 Lucida Console 12 (the form),
// 1 Arial 14 bold (title), 2 Lucida Console 10 bold (data).
Report certificatePages(const Certificates& c);

// The certificates of ui::printCertificates without the printer: computed, then laid out.
[[nodiscard]] Result<Report> computeCertificatePages(const company::Company& c, const CertificateRequest& r,
                                       const Progress& progress = {});

// The rows of one supplier's form.
inline constexpr int kCertificateRowsPerForm = 12;

}  // namespace ctb::reports
