#include "company/settings.h"

#include <functional>

#include "rt/globals.h"

namespace ctb::company {

namespace {

// Every setting with the global it is published under.
struct Binding {
    const char* name;
    std::string CompanySettings::* text = nullptr;
    Decimal CompanySettings::* amount = nullptr;
    long CompanySettings::* number = nullptr;
};

const Binding kBindings[] = {
    {"AZI_DES", &CompanySettings::name},
    {"AZI_VIA", &CompanySettings::street},
    {"AZI_CIT", &CompanySettings::town},
    {"AZI_PIVA", &CompanySettings::vatNumberLine},
    {"AZI_CF", &CompanySettings::fiscalCodeLine},
    {"CNT_GSIVA", &CompanySettings::vatManaged},
    {"CNT_IVNON", nullptr, &CompanySettings::nonDeductibleVat},
    {"CNT_IVMIN", nullptr, &CompanySettings::minimumVat},
    {"CNT_TPCNT", &CompanySettings::accountingKind},
    {"CNT_TPLIQ", &CompanySettings::settlementPeriod},
    {"CNT_TPCOR", &CompanySettings::receiptsMode},
    {"CNT_CONCLI", &CompanySettings::customersAccount},
    {"CNT_CONFOR", &CompanySettings::suppliersAccount},
    {"CNT_CONIVA", &CompanySettings::purchaseVatAccount},
    {"CNT_CONIVV", &CompanySettings::salesVatAccount},
    {"CNT_CONCOR", &CompanySettings::receiptsAccount},
    {"CNT_CONRIT", &CompanySettings::withholdingAccount},
    {"CNT_MASCAS", &CompanySettings::cashGroup},
    {"CNT_MASBAN", &CompanySettings::bankGroup},
    {"CNT_PRORAT", &CompanySettings::proRata},
    {"CNT_RATPER", nullptr, nullptr, &CompanySettings::proRataPercent},
    {"CNT_APERIS", &CompanySettings::resultAccount},
    {"CNT_APECNT", &CompanySettings::openingAccount},
    {"CNT_APECAU", nullptr, nullptr, &CompanySettings::openingReason},
    {"CNT_APEDCA", &CompanySettings::openingReasonText},
    {"PAP_CAUINC", nullptr, nullptr, &CompanySettings::collectionReason},
    {"PAP_DESINC", &CompanySettings::collectionText},
    {"PAP_CONACL", &CompanySettings::collectionAllowanceAccount},
    {"PAP_CONCCL", &CompanySettings::collectionCashAccount},
    {"PAP_CAUPAG", nullptr, nullptr, &CompanySettings::paymentReason},
    {"PAP_DESPAG", &CompanySettings::paymentText},
    {"PAP_CONAFR", &CompanySettings::paymentAllowanceAccount},
    {"PAP_CONCFR", &CompanySettings::paymentCashAccount},
};

}  // namespace

void CompanySettings::publish() const {
    Globals& g = globals();
    for (const Binding& b : kBindings) {
        if (b.text) g.set(b.name, Value(this->*b.text));
        else if (b.amount) g.set(b.name, Value(this->*b.amount));
        else g.set(b.name, Value(static_cast<int64_t>(this->*b.number)));
    }
}

}  // namespace ctb::company
