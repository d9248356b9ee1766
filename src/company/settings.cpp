/*
 * Converts settings between the letters the company record stores and their typed values, and
 * publishes a CompanySettings into the named globals. publish walks two tables. kBindings pairs
 * each global name with one member pointer, and the kind of that pointer (text, amount, number or
 * account) decides how the value is wrapped. kStoredForms pairs each name with a function that
 * gives the stored letter or padded group. The readers trim the stored text and map unknown
 * letters to NotSet or nullopt; letterOf writes them back as a blank.
 */
#include "company/settings.h"

#include <utility>

#include "rt/globals.h"
#include "rt/text.h"

namespace ctb::company {

namespace {

using records::AccountCode;
using records::kAccountCodeWidth;

// The width of a group code (CNT_MASCAS, CNT_MASBAN).
constexpr size_t kGroupWidth = 3;

// Every setting with the global it is published under, in its stored form.
struct Binding {
    // Each entry of kBindings sets exactly one member pointer. publish tests text, then amount,
    // then number, and treats an entry with none of these as an account.
    const char* name;
    std::string CompanySettings::* text = nullptr;
    Decimal CompanySettings::* amount = nullptr;
    long CompanySettings::* number = nullptr;
    AccountCode CompanySettings::* account = nullptr;
};

// Aggregate order decides which member an entry fills: the nullptr placeholders put
// &proRataPercent into number and the account members into account. Moving an entry's pointer
// would change the Value type its global receives.
const Binding kBindings[] = {
    {"AZI_DES", &CompanySettings::name},
    {"AZI_VIA", &CompanySettings::street},
    {"AZI_CIT", &CompanySettings::town},
    {"AZI_PIVA", &CompanySettings::vatNumberLine},
    {"AZI_CF", &CompanySettings::fiscalCodeLine},
    {"CNT_IVNON", nullptr, &CompanySettings::nonDeductibleVat},
    {"CNT_IVMIN", nullptr, &CompanySettings::minimumVat},
    {"CNT_CONCLI", nullptr, nullptr, nullptr, &CompanySettings::customersAccount},
    {"CNT_CONFOR", nullptr, nullptr, nullptr, &CompanySettings::suppliersAccount},
    {"CNT_CONIVA", nullptr, nullptr, nullptr, &CompanySettings::purchaseVatAccount},
    {"CNT_CONIVV", nullptr, nullptr, nullptr, &CompanySettings::salesVatAccount},
    {"CNT_CONCOR", nullptr, nullptr, nullptr, &CompanySettings::receiptsAccount},
    {"CNT_CONRIT", nullptr, nullptr, nullptr, &CompanySettings::withholdingAccount},
    {"CNT_RATPER", nullptr, nullptr, &CompanySettings::proRataPercent},
    {"CNT_APERIS", nullptr, nullptr, nullptr, &CompanySettings::resultAccount},
    {"CNT_APECNT", nullptr, nullptr, nullptr, &CompanySettings::openingAccount},
    {"CNT_APECAU", nullptr, nullptr, &CompanySettings::openingReason},
    {"CNT_APEDCA", &CompanySettings::openingReasonText},
    {"PAP_CAUINC", nullptr, nullptr, &CompanySettings::collectionReason},
    {"PAP_DESINC", &CompanySettings::collectionText},
    {"PAP_CONACL", nullptr, nullptr, nullptr, &CompanySettings::collectionAllowanceAccount},
    {"PAP_CONCCL", nullptr, nullptr, nullptr, &CompanySettings::collectionCashAccount},
    {"PAP_CAUPAG", nullptr, nullptr, &CompanySettings::paymentReason},
    {"PAP_DESPAG", &CompanySettings::paymentText},
    {"PAP_CONAFR", nullptr, nullptr, nullptr, &CompanySettings::paymentAllowanceAccount},
    {"PAP_CONCFR", nullptr, nullptr, nullptr, &CompanySettings::paymentCashAccount},
};

// The choices and the groups, published as the company record stores them.
using StoredForm = std::string (*)(const CompanySettings&);
// Lambdas without captures convert to the plain function pointer StoredForm. The groups are padded
// to kGroupWidth so they match the record's three-character field.
const std::pair<const char*, StoredForm> kStoredForms[] = {
    {"CNT_GSIVA", [](const CompanySettings& s) { return letterOf(s.vatManaged); }},
    {"CNT_TPCNT", [](const CompanySettings& s) { return letterOf(s.accountingKind); }},
    {"CNT_TPLIQ", [](const CompanySettings& s) { return letterOf(s.settlementFrequency); }},
    {"CNT_TPCOR", [](const CompanySettings& s) { return letterOf(s.receiptsMode); }},
    {"CNT_PRORAT", [](const CompanySettings& s) { return letterOf(s.proRata); }},
    {"CNT_MASCAS", [](const CompanySettings& s) { return padTo(s.cashGroup, kGroupWidth); }},
    {"CNT_MASBAN", [](const CompanySettings& s) { return padTo(s.bankGroup, kGroupWidth); }},
};

}  // namespace

// Only the exact uppercase letters are recognised after trimming: "s" or a blank gives NotSet.
AccountingKind accountingKindOf(std::string_view stored) {
    const std::string l = alltrim(stored);
    return l == "S" ? AccountingKind::Simplified : l == "O" ? AccountingKind::Ordinary : AccountingKind::NotSet;
}

// "T" is quarterly, "M" is monthly, and anything else is NotSet.
SettlementFrequency settlementFrequencyOf(std::string_view stored) {
    const std::string l = alltrim(stored);
    return l == "T" ? SettlementFrequency::Quarterly
           : l == "M" ? SettlementFrequency::Monthly
                      : SettlementFrequency::NotSet;
}

ReceiptsMode receiptsModeOf(std::string_view stored) {
    const std::string l = alltrim(stored);
    return l == "S" ? ReceiptsMode::Separation : l == "V" ? ReceiptsMode::Ventilation : ReceiptsMode::NotSet;
}

// Anything but "S", including a blank, is no. yesNoOf keeps blank or unknown text apart as
// nullopt, so it writes back as " ".
bool yesOf(std::string_view stored) { return alltrim(stored) == "S"; }

std::optional<bool> yesNoOf(std::string_view stored) {
    const std::string l = alltrim(stored);
    if (l == "S" || l == "N") return l == "S";
    return std::nullopt;
}

// NotSet is written as a single blank, which reads back as NotSet again.
std::string letterOf(AccountingKind k) {
    return k == AccountingKind::Simplified ? "S" : k == AccountingKind::Ordinary ? "O" : " ";
}

std::string letterOf(SettlementFrequency f) {
    return f == SettlementFrequency::Quarterly ? "T" : f == SettlementFrequency::Monthly ? "M" : " ";
}

std::string letterOf(ReceiptsMode m) {
    return m == ReceiptsMode::Separation ? "S" : m == ReceiptsMode::Ventilation ? "V" : " ";
}

std::string letterOf(bool yes) { return yes ? "S" : "N"; }

// nullopt gives a blank; a value gives "S" or "N".
std::string letterOf(std::optional<bool> yes) { return yes ? letterOf(*yes) : " "; }

// Built from the trimmed text; publish pads it back to kAccountCodeWidth.
AccountCode settingAccountOf(std::string_view stored) { return AccountCode(alltrim(stored)); }

// Each call sets every global, so changing one setting republishes all of them, the bindings first
// and then the stored forms.
void CompanySettings::publish() const {
    Globals& g = globals();
    for (const Binding& b : kBindings) {
        if (b.text) g.set(b.name, Value(this->*b.text));
        else if (b.amount) g.set(b.name, Value(this->*b.amount));
        else if (b.number) g.set(b.name, Value(static_cast<int64_t>(this->*b.number)));
        else g.set(b.name, Value((this->*b.account).padded(kAccountCodeWidth)));
    }
    // Each function is given the whole settings and returns the text exactly as the record stores
    // it.
    for (const auto& [name, stored] : kStoredForms) g.set(name, Value(stored(*this)));
}

}  // namespace ctb::company
