// The company settings the accounting code reads, taken from the named
// globals (set when the program starts and a company is opened) once per
// operation, so one posting sees one set of values.
#pragma once

#include <string>

namespace ctb::company {

struct CompanySettings {
    std::string title;              // PRG_TIT: caption of the messages
    std::string customersAccount;   // CNT_CONCLI: customers' control account
    std::string suppliersAccount;   // CNT_CONFOR: suppliers' control account
    std::string receiptsMode;       // CNT_TPCOR: "V" for ventilation of retail receipts

    static CompanySettings read();
};

}  // namespace ctb::company
