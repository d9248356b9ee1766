// The settings of a company, typed: its heading, the accounting and VAT
// choices, the control accounts and the posting reasons of the closing and
// of collections and payments.  Read once from the company's record when the
// company is opened (company/context.h keeps them with its folder), the
// stored letters and blank-padded codes turned into the choices and account
// codes below; the named globals AZI_*, CNT_*, PAP_* are filled from them,
// in the stored form again, for the column expressions and the stored .MEM
// files, which use names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/vocabulary.h"
#include "rt/decimal.h"

namespace ctb::company {

// The kind of accounting (CNT_TPCNT: "S", "O"; blank when not chosen).
enum class AccountingKind { NotSet, Simplified, Ordinary };
// How often VAT is settled (CNT_TPLIQ: "T", "M").
enum class SettlementFrequency { NotSet, Quarterly, Monthly };
// How the receipts' VAT is found (CNT_TPCOR: "S" separated from each
// receipt, "V" ventilated over the month's purchases).
enum class ReceiptsMode { NotSet, Separation, Ventilation };

struct CompanySettings {
    // The heading of prints (AZI_DES, AZI_VIA, AZI_CIT, AZI_PIVA, AZI_CF).
    std::string name = "Nessuna Azienda Selezionata";
    std::string street, town, vatNumberLine, fiscalCodeLine;

    // The accounting and VAT choices.
    std::optional<bool> vatManaged;     // CNT_GSIVA "S" / "N"; none when not chosen
    AccountingKind accountingKind = AccountingKind::NotSet;        // CNT_TPCNT
    SettlementFrequency settlementFrequency = SettlementFrequency::NotSet;   // CNT_TPLIQ
    ReceiptsMode receiptsMode = ReceiptsMode::NotSet;              // CNT_TPCOR
    bool proRata = false;               // CNT_PRORAT "S": the deduction is pro rata
    Decimal nonDeductibleVat;           // CNT_IVNON
    Decimal minimumVat;                 // CNT_IVMIN: the least VAT paid at a settlement
    long proRataPercent = 0;            // CNT_RATPER

    // Accounts (empty when not set).
    records::AccountCode customersAccount;     // CNT_CONCLI: customers' control account
    records::AccountCode suppliersAccount;     // CNT_CONFOR: suppliers' control account
    records::AccountCode purchaseVatAccount;   // CNT_CONIVA
    records::AccountCode salesVatAccount;      // CNT_CONIVV
    records::AccountCode receiptsAccount;      // CNT_CONCOR
    records::AccountCode withholdingAccount;   // CNT_CONRIT
    // The groups of the cash and bank accounts: the first three characters
    // of their codes, without blanks ("" when not set).
    std::string cashGroup;                     // CNT_MASCAS
    std::string bankGroup;                     // CNT_MASBAN

    // The closing: the profit/loss account, the opening account and reason.
    records::AccountCode resultAccount;                   // CNT_APERIS
    records::AccountCode openingAccount;                  // CNT_APECNT
    long openingReason = 0;                               // CNT_APECAU
    std::string openingReasonText = std::string(40, ' '); // CNT_APEDCA

    // Collections from customers and payments to suppliers.
    long collectionReason = 0;                            // PAP_CAUINC
    std::string collectionText = std::string(40, ' ');    // PAP_DESINC
    records::AccountCode collectionAllowanceAccount;      // PAP_CONACL
    records::AccountCode collectionCashAccount;           // PAP_CONCCL
    long paymentReason = 0;                               // PAP_CAUPAG
    std::string paymentText = std::string(40, ' ');       // PAP_DESPAG
    records::AccountCode paymentAllowanceAccount;         // PAP_CONAFR
    records::AccountCode paymentCashAccount;              // PAP_CONCFR

    bool ventilation() const { return receiptsMode == ReceiptsMode::Ventilation; }

    // The named globals filled from these settings, in their stored form
    // (never read back: the program reads the settings of its company's
    // context).
    void publish() const;
};

// The choices from the letters a company record stores, and back.  A letter
// is taken as stored (blanks around it disregarded); any other content is
// no choice (NotSet, false), as the company dialog allows only these.
AccountingKind accountingKindOf(std::string_view stored);
SettlementFrequency settlementFrequencyOf(std::string_view stored);
ReceiptsMode receiptsModeOf(std::string_view stored);
bool yesOf(std::string_view stored);   // "S"
std::optional<bool> yesNoOf(std::string_view stored);   // "S", "N"; none otherwise
std::string letterOf(AccountingKind k);
std::string letterOf(SettlementFrequency f);
std::string letterOf(ReceiptsMode m);
std::string letterOf(bool yes);        // "S" or "N"
std::string letterOf(std::optional<bool> yes);   // " " for none
// An account of the settings from its stored field (blanks around it
// disregarded).
records::AccountCode settingAccountOf(std::string_view stored);

}  // namespace ctb::company
