/*
 * Builds and holds the company context. The constructor makes the folder absolute and ends the
 * home with "/"; inFolder copies a context into another folder; path and open turn a table name
 * into a file under that folder. A function-local static holds the current company: makeCurrent
 * replaces it and current reads it. settingsOf turns a company record's stored fields into
 * CompanySettings, and updateCurrentSettings stores them in that slot before publishing them.
 */
#include "company/context.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "company/aziende.h"
#include "company/azisel.h"
#include "rt/paths.h"
#include "rt/text.h"

namespace ctb::company {

namespace fs = std::filesystem;

namespace {

// An empty folder stands for the working folder. After normalising, a trailing separator leaves an
// empty filename ("/data/x/" stays "/data/x/"), so parent_path drops it to "/data/x". A root with
// no relative part is kept as it is.
fs::path absoluteFolder(const fs::path& folder) {
    fs::path p = absolutePath(folder.empty() ? fs::path(".") : folder).lexically_normal();
    if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

// Built on first use as a default Company: code 0, with empty folder and home.
Company& currentSlot() {
    static Company c;
    return c;
}

}  // namespace

Company::Company(long code, const fs::path& folder, CompanySettings settings, std::string home)
    : code_(code), folder_(absoluteFolder(folder)), home_(std::move(home)), settings_(std::move(settings)) {
    // With no home given, the folder's own text is used. The next line adds the "/" only when it
    // is missing, so "/data/acme" becomes "/data/acme/".
    if (home_.empty()) home_ = folder_.string();
    if (home_.back() != '/') home_.push_back('/');
}

Company Company::inFolder(const fs::path& folder, std::string archive) const {
    // The whole context is copied, so code, settings and home carry over; only the folder and the
    // archive label change.
    Company c = *this;
    c.folder_ = absoluteFolder(folder);
    c.archive_ = std::move(archive);
    return c;
}

fs::path Company::path(std::string_view file) const {
    std::string name(file);
    // Backslashes become "/" so that a name written as "SUB\\FILE" joins as two path parts.
    for (char& ch : name)
        if (ch == '\\') ch = '/';
    fs::path given = folder_ / name;
    // A table named without its extension ("PRINOTA2") that is there as
    // NAME.DBF keeps the name as given, as the search below ends for it, but
    // without listing the folder at every open of the table.
    std::error_code ec;
    // For example, "PRINOTA" with PRINOTA.DBF present returns folder/PRINOTA unchanged. An error
    // from exists counts as not found and falls through to resolvePath.
    if (!given.has_extension() && fs::exists(fs::path(given) += ".DBF", ec)) return given;
    return resolvePath(given);
}

dbf::Area Company::open(std::string_view table, bool exclusive, const tables::RetryRule& rule, bool withIndex) const {
    return tables::openTable(path(table).string(), exclusive, rule, withIndex);
}

int folderUnusable(const fs::path& folder) {
    const fs::path p = resolvePath(folder);
    struct stat st {};
    // The errno of the failed stat is the answer (ENOENT for a missing folder). An existing
    // non-folder gives ENOTDIR, and a folder must also be searchable (X_OK).
    if (::stat(p.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    return ::access(p.c_str(), X_OK) == 0 ? 0 : errno;
}

CompanySettings settingsOf(const AziendaRecord& r) {
    CompanySettings s;
    s.name = companyName(r);
    s.street = r.AVIA;
    // Each part is trimmed before joining, and the outer trim removes the blank an empty first or
    // last part leaves: an empty CAP gives "ROMA RM", not " ROMA RM".
    s.town = alltrim(alltrim(r.ACAP) + " " + alltrim(r.ACITTA) + " " + alltrim(r.APROV));
    // A blank field gives an empty line rather than the label alone.
    s.vatNumberLine = isBlank(r.APIVA) ? std::string() : alltrim("Partita IVA: " + r.APIVA);
    s.fiscalCodeLine = isBlank(r.ACODFISC) ? std::string() : alltrim("Codice Fiscale: " + r.ACODFISC);
    // yesNoOf keeps anything other than "S"/"N" as unset, while proRata below counts only "S" as
    // yes.
    s.vatManaged = yesNoOf(r.AGESIVA);
    s.nonDeductibleVat = r.AIVANON;
    s.minimumVat = r.AIVAMIN;
    s.accountingKind = accountingKindOf(r.ATIPCNT);
    s.settlementFrequency = settlementFrequencyOf(r.ATIPLIQ);
    s.receiptsMode = receiptsModeOf(r.ATIPCOR);
    s.customersAccount = settingAccountOf(r.ACONCLI);
    s.suppliersAccount = settingAccountOf(r.ACONFOR);
    s.purchaseVatAccount = settingAccountOf(r.ACONIVA);
    s.salesVatAccount = settingAccountOf(r.ACONIVV);
    s.receiptsAccount = settingAccountOf(r.ACONCOR);
    s.withholdingAccount = settingAccountOf(r.ACONRIT);
    s.cashGroup = alltrim(r.AMASCAS);
    s.bankGroup = alltrim(r.AMASBAN);
    s.proRata = yesOf(r.APRORAT);
    s.proRataPercent = r.ARATPER;
    s.resultAccount = settingAccountOf(r.AAPERIS);
    s.openingAccount = settingAccountOf(r.AAPECNT);
    s.openingReason = r.AAPECAU;
    s.openingReasonText = r.AAPEDCA;
    s.collectionReason = r.ACAUINC;
    s.collectionText = r.ADESINC;
    s.collectionAllowanceAccount = settingAccountOf(r.ACONACL);
    s.collectionCashAccount = settingAccountOf(r.ACONCCL);
    s.paymentReason = r.ACAUPAG;
    s.paymentText = r.ADESPAG;
    s.paymentAllowanceAccount = settingAccountOf(r.ACONAFR);
    s.paymentCashAccount = settingAccountOf(r.ACONCFR);
    return s;
}

const Company& current() { return currentSlot(); }

void makeCurrent(Company c) { currentSlot() = std::move(c); }

void updateCurrentSettings(const CompanySettings& s) {
    // The slot is replaced first; the globals are then published from the same settings.
    currentSlot().settings() = s;
    s.publish();
}

}  // namespace ctb::company
