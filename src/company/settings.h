// The settings of a company, typed: its heading, the accounting and VAT
// choices, the control accounts and the posting reasons of the closing and
// of collections and payments.  Read once from the company's record when the
// company is opened (company/context.h keeps them with its folder); the
// named globals AZI_*, CNT_*, PAP_* are filled from them for the column
// expressions and the stored .MEM files, which use names.
#pragma once

#include <string>

#include "rt/decimal.h"

namespace ctb::company {

struct CompanySettings {
    // The heading of prints (AZI_DES, AZI_VIA, AZI_CIT, AZI_PIVA, AZI_CF).
    std::string name = "Nessuna Azienda Selezionata";
    std::string street, town, vatNumberLine, fiscalCodeLine;

    // One-letter choices, the letter as stored.
    std::string vatManaged = " ";       // CNT_GSIVA
    std::string accountingKind = " ";   // CNT_TPCNT: "S" simplified, "O" ordinary
    std::string settlementPeriod = " "; // CNT_TPLIQ: "T" quarterly, "M" monthly
    std::string receiptsMode = " ";     // CNT_TPCOR: "S" separation, "V" ventilation
    std::string proRata = std::string(6, ' ');   // CNT_PRORAT: "S" when the deduction is pro rata
    Decimal nonDeductibleVat;           // CNT_IVNON
    Decimal minimumVat;                 // CNT_IVMIN: the least VAT paid at a settlement
    long proRataPercent = 0;            // CNT_RATPER

    // Accounts, as stored (six characters, blank when not set).
    std::string customersAccount = std::string(6, ' ');   // CNT_CONCLI: customers' control account
    std::string suppliersAccount = std::string(6, ' ');   // CNT_CONFOR: suppliers' control account
    std::string purchaseVatAccount = std::string(6, ' '); // CNT_CONIVA
    std::string salesVatAccount = std::string(6, ' ');    // CNT_CONIVV
    std::string receiptsAccount = std::string(6, ' ');    // CNT_CONCOR
    std::string withholdingAccount = std::string(6, ' '); // CNT_CONRIT
    std::string cashGroup = std::string(3, ' ');          // CNT_MASCAS
    std::string bankGroup = std::string(3, ' ');          // CNT_MASBAN

    // The closing: the profit/loss account, the opening account and reason.
    std::string resultAccount = std::string(6, ' ');      // CNT_APERIS
    std::string openingAccount = std::string(6, ' ');     // CNT_APECNT
    long openingReason = 0;                               // CNT_APECAU
    std::string openingReasonText = std::string(40, ' '); // CNT_APEDCA

    // Collections from customers and payments to suppliers.
    long collectionReason = 0;                                  // PAP_CAUINC
    std::string collectionText = std::string(40, ' ');          // PAP_DESINC
    std::string collectionAllowanceAccount = std::string(6, ' ');  // PAP_CONACL
    std::string collectionCashAccount = std::string(6, ' ');    // PAP_CONCCL
    long paymentReason = 0;                                     // PAP_CAUPAG
    std::string paymentText = std::string(40, ' ');             // PAP_DESPAG
    std::string paymentAllowanceAccount = std::string(6, ' ');  // PAP_CONAFR
    std::string paymentCashAccount = std::string(6, ' ');       // PAP_CONCFR

    bool ventilation() const { return receiptsMode == "V" || receiptsMode == "v"; }

    // The named globals filled from these settings (never read back: the
    // program reads the settings of its company's context).
    void publish() const;
};

}  // namespace ctb::company
