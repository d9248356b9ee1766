// "Certificazione Ritenuta d'Acconto": for each supplier with tax withheld
// in the period, one certificate page (more when its rows do not fit the
// form's table) listing the documents, and the company as withholding agent.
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

struct Certificates {
    std::vector<int> suppliers;           // in order of first appearance
    std::vector<CertificateRow> rows;     // in order of registration date and entry
    std::vector<std::string> warnings;    // entries left out, named
};

// The company as withholding agent (its AZIENDE record).
struct WithholdingAgent {
    std::string name, street, town, fiscalCode, vatNumber;
};

// The rows to certify: every entry of the period with a row on the
// withholding account CNT_CONRIT; its VAT lines (rows "C") give the
// taxable amount and the VAT, its first row on CNT_CONFOR the supplier,
// its debit rows on CNT_CONRIT the tax withheld (an entry with none is
// dropped).  An entry with tax withheld but no supplier row is not
// certified and is named in a warning.  Fails (Fail::Invalid) with the
// alert's text when the account is not set or nothing is to be printed.
[[nodiscard]] Result<Certificates> certificateRows(const CertificateRequest& r, const Progress& progress = {});

// The agent from AZIENDE of the program folder, found by AZI_COD (all empty
// when missing).
WithholdingAgent withholdingAgent();

// The pages: one form per supplier, continued on a further form after the
// twelve rows its table holds.  Fonts: 0 Lucida Console 12 (the form),
// 1 Arial 14 bold (title), 2 Lucida Console 10 bold (data).
Report certificatePages(const Certificates& c, const WithholdingAgent& agent);

// CERT2_RAC without the printer.
[[nodiscard]] Result<Report> CERT2_RAC(const CertificateRequest& r, const Progress& progress = {});

// The rows of one supplier's form.
inline constexpr int kCertificateRowsPerForm = 12;

}  // namespace ctb::reports
